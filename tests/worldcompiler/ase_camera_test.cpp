/*
 * Feeds camera text to ReadAseCamera and checks the record it adds to the global scene lists, then
 * runs one whole scene through BuildWorldFromAse to see what a refused camera does to the scan.
 * The reader is handed the text after the keyword, so the accepted samples begin at the opening
 * brace. Success returns the position just past the closing brace; a refusal returns null and
 * leaves the list as it was. The lists outlive a test, so the fixture empties them on both sides
 * of each one.
 */
#include "worldcompiler/ase_camera.h"

#include <gtest/gtest.h>

#include <string>

#include "scene/mesh_copy_stream.h"
#include "worldcompiler/ase_scene_reader.h"
#include "worldcompiler/compile_settings.h"
#include "worldcompiler/scene_lists.h"
#include "tests/worldcompiler/vector_expect.h"

namespace
{

class ASE_CAMERA : public ::testing::Test
{
protected:
    void SetUp() override { ClearSceneLists(); }
    void TearDown() override { ClearSceneLists(); }
};

const char* const TARGET_CAMERA = R"( {
    *NODE_NAME "Camera01"
    *CAMERA_TYPE Target
    *NODE_TM {
        *NODE_NAME "Camera01"
        *TM_ROW0 1 2 3
        *TM_ROW1 4 5 6
        *TM_ROW2 7 8 9
        *TM_ROW3 10 20 30
        *TM_POS 10 20 30
    }
    *NODE_TM {
        *NODE_NAME "Camera01.Target"
        *TM_ROW0 9 9 9
        *TM_POS 1 2 3
    }
    *CAMERA_SETTINGS {
        *TIMEVALUE 0
        *CAMERA_NEAR 1.5
        *CAMERA_FAR 1000
        *CAMERA_FOV 0.7854
        *CAMERA_TDIST 42
    }
})";

} // namespace

// Package points (x, y, z) reach the engine as (x, z, y); the third row of
// the rotation is negated besides.
TEST_F(ASE_CAMERA, TargetCameraTakesItsOwnTransformAndItsTargetsPosition)
{
    const std::string text = TARGET_CAMERA;
    EXPECT_EQ(ReadAseCamera(text.c_str()), text.c_str() + text.size());
    const SCENE_LISTS& lists = GetSceneLists();
    ASSERT_EQ(lists.m_Cameras.size(), 1u);
    const SCENE_CAMERA& camera = *lists.m_Cameras[0];
    EXPECT_EQ(camera.m_CameraName, "Camera01");
    EXPECT_EQ(camera.m_HasTarget, 1);
    ExpectNear(camera.m_Position, 10, 30, 20);
    ExpectNear(camera.m_TargetPosition, 1, 3, 2);
    ExpectNear(camera.m_Rotation.GetRow(0), 1, 3, 2);
    ExpectNear(camera.m_Rotation.GetRow(1), 4, 6, 5);
    // The file's row 7 8 9 becomes 7 9 8 by the axis swap and -7 -9 -8 by the extra negation; rows
    // 0 and 1 get the swap alone.
    ExpectNear(camera.m_Rotation.GetRow(2), -7, -9, -8);
    EXPECT_FLOAT_EQ(camera.m_Near, 1.5f);
    EXPECT_FLOAT_EQ(camera.m_Far, 1000.0f);
    EXPECT_FLOAT_EQ(camera.m_FieldOfView, 0.7854f);
    EXPECT_FLOAT_EQ(camera.m_TargetDistance, 42.0f);
}

TEST_F(ASE_CAMERA, FreeCameraHasNoTarget)
{
    ReadAseCamera(" { *NODE_NAME \"Free01\" *CAMERA_TYPE Free *NODE_TM { *TM_POS 1 2 3 } }");
    ASSERT_EQ(GetSceneLists().m_Cameras.size(), 1u);
    const SCENE_CAMERA& camera = *GetSceneLists().m_Cameras[0];
    EXPECT_EQ(camera.m_HasTarget, 0);
    ExpectNear(camera.m_Position, 1, 3, 2);
    // With a single NODE_TM there is nothing to take a target from, so the target position stays
    // at zero.
    ExpectNear(camera.m_TargetPosition, 0, 0, 0);
}

TEST_F(ASE_CAMERA, UnknownTypesAndCutBlocksGiveNoCamera)
{
    // In order: a type the reader does not know, a block whose outer brace is never closed, and
    // text with no block. The second has a valid type and position, so the missing brace alone
    // must refuse it.
    for (const char* text : {" { *CAMERA_TYPE Orbit *NODE_TM { *TM_POS 1 2 3 } }",
                             " { *CAMERA_TYPE Free *NODE_TM { *TM_POS 1 2 3 }", " *CAMERA_TYPE Free"})
    {
        EXPECT_EQ(ReadAseCamera(text), nullptr) << text;
        EXPECT_TRUE(GetSceneLists().m_Cameras.empty()) << text;
    }
}

// A camera the reader refuses is skipped; the scan goes on after it.
TEST_F(ASE_CAMERA, RefusedCameraDoesNotEndTheScan)
{
    ApplyCompileSettings(SCENE_COMPILE_SETTINGS());
    const std::string text = "*CAMERAOBJECT { *CAMERA_TYPE Orbit }\n*CAMERAOBJECT { *CAMERA_TYPE Free }\n"
                             "*LIGHTOBJECT { *LIGHT_TYPE Omni }\n";
    MESH_COPY_STREAM source("test");
    source.AddFile("Hall.ase", text.data(), text.size());
    ASE_SCENE_RECORDS read;
    ASSERT_TRUE(BuildWorldFromAse("Hall", "Hall.ase", read, SCENE_COMPILE_SETTINGS(), &source));
    // Only the Free camera is kept, and the light behind both cameras proves that the scan reached
    // the end.
    EXPECT_EQ(GetSceneLists().m_Cameras.size(), 1u);
    ASSERT_EQ(read.m_LightingSets.size(), 1u);
    EXPECT_EQ(read.m_LightingSets[0]->m_Lights.size(), 1u);
}
