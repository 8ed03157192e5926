/*
 * Seals a box with six inward-facing squares and runs the scene leak check on it twice, first
 * without a start position and then with one inside the box. A log hook collects the messages, so
 * both runs are judged by their text as well as by the returned value. Planes, settings, scene
 * lists and the hook are state shared beyond the test, so it prepares them before the first run
 * and takes down the planes, lists and hook at the end.
 */
#include "worldcompiler/leak_check.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "worldcompiler/bsp_tree.h"
#include "worldcompiler/compile_settings.h"
#include "worldcompiler/poly_outline.h"
#include "worldcompiler/poly.h"
#include "worldcompiler/scene_lists.h"

namespace
{

// The six inward faces of the box [-5, 5]^3.
std::vector<std::unique_ptr<POLY>> MakeClosedBox()
{
    std::vector<std::unique_ptr<POLY>> faces;
    for (int axis = 0; axis < 3; ++axis)
        for (float side : {-5.0f, 5.0f})
        {
            // Facing into the box: wound the other way on the far side.
            VECTOR3 points[4];
            GetAxisRectangle(axis, side, -5, 5, -5, 5, side > 0, points);
            auto face = std::make_unique<POLY>();
            EXPECT_TRUE(face->SetPoints(points));
            EXPECT_GE(FindPolyPlane(*face), 0);
            faces.push_back(std::move(face));
        }
    return faces;
}

TEST(LEAK_CHECK, AClosedBoxHoldsItsStartAndTheSceneIsLeftAsItWas)
{
    ClearCompilerPlanes();
    ApplyCompileSettings(SCENE_COMPILE_SETTINGS());
    ClearSceneLists();
    // An extent of 15 leaves space outside the box, whose faces lie at 5.
    SetWorldExtent(15.0f);
    const auto faces = MakeClosedBox();
    POINTER_ARRAY<POLY> polygons;
    // The list takes raw pointers, so faces has to outlive it.
    for (const auto& face : faces)
        polygons.Append(face.get());
    std::string log;
    SetLogMessageHook([&log](const char* text) { log += text; });

    // Without a start there is nothing to flood from.
    EXPECT_FALSE(CheckSceneForLeaks(polygons));
    EXPECT_NE(log.find("ERROR - no start position to run the leak test from.\n"), std::string::npos);

    GetSceneLists().m_Starts.push_back(VECTOR3(1, 1, 1));
    log.clear();
    EXPECT_TRUE(CheckSceneForLeaks(polygons)) << log;
    EXPECT_EQ(log.find("LEAK ERROR"), std::string::npos) << log;
    EXPECT_EQ(log.find("BSP ERROR"), std::string::npos) << log;
    ASSERT_EQ(polygons.GetCount(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(polygons.GetAt(i)->GetCount(), 4);

    // The hook holds a reference to the local log, so it must go before log does.
    SetLogMessageHook({});
    ClearSceneLists();
    ClearCompilerPlanes();
}

} // namespace
