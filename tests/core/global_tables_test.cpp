/*
 * Checks the core's constant tables and the registry that constructs and destroys global objects
 * by slot. The table tests read shared global data and compare it with written-out values. The
 * registry test works through callbacks that append to s_events, so the order of calls can be
 * compared as a list. The registry outlives a single test, which is why the fixture resets it both
 * before and after.
 */
#include "core/global_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(GLOBAL_TABLES_TEST, NamedColours)
{
    EXPECT_EQ(FindNamedColour("grey"), 0xF0BBBBBAu);
    EXPECT_EQ(FindNamedColour("ORANGE"), 0xF0FFAD3Bu);
    // An unknown name and a null pointer both give this fallback colour; the index lookup answers
    // an unknown name with -1 instead.
    EXPECT_EQ(FindNamedColour("Mauve"), 0xF0FFFFFFu);
    EXPECT_EQ(FindNamedColour(nullptr), 0xF0FFFFFFu);
    EXPECT_EQ(FindNamedColourIndex("lilac"), 11);
    EXPECT_EQ(FindNamedColourIndex("Mauve"), -1);
    // Position in this list is the index, so Lilac at place 11 agrees with the lookup above; valid
    // indexes run from 0 to 14.
    const char* order[] = {"Black", "White",  "Red",  "Green", "Blue", "Grey", "Yellow", "Cream",
                           "Lavender", "Peach", "Purple", "Lilac", "Cyan", "Pink", "Orange"};
    for (int i = 0; i < NAMED_COLOUR_COUNT; ++i)
    {
        EXPECT_STREQ(GetNamedColourName(i), order[i]);
        EXPECT_EQ(g_NamedColours[i].m_Colour >> 24, 0xF0u);
    }
    EXPECT_EQ(GetNamedColourName(15), nullptr);
    EXPECT_EQ(GetNamedColourName(-1), nullptr);
    EXPECT_STREQ(TRUE_TEXT, "True");
    EXPECT_STREQ(FALSE_TEXT, "False");
    EXPECT_STREQ(NAME_TEXT, "Name");
}

TEST(GLOBAL_TABLES_TEST, TileRotationTables)
{
    // Built before main; the float-rounded angles leave tiny non-zero values.
    const float cosines[] = {-1.0f, -4.371139e-08f, 1.0f, 1.192488e-08f};
    const float sines[] = {-8.742278e-08f, 1.0f, 0.0f, -1.0f};
    for (int i = 0; i < TILE_ROTATION_COUNT; ++i)
    {
        EXPECT_FLOAT_EQ(g_TileRotationCos[i], cosines[i]) << i;
        EXPECT_FLOAT_EQ(g_TileRotationSin[i], sines[i]) << i;
        EXPECT_EQ(g_TileRotationNegSin[i], -g_TileRotationSin[i]);
    }
    EXPECT_NE(g_TileRotationCos[1], 0.0f);
    // The sine here is 0, so its negation is -0.0f. Comparing with == treats both zeros as equal,
    // so only the sign bit shows the difference.
    EXPECT_TRUE(std::signbit(g_TileRotationNegSin[2]));
    BuildTileRotationTables();
    EXPECT_FLOAT_EQ(g_TileRotationCos[3], 1.192488e-08f);
}

TEST(GLOBAL_TABLES_TEST, StaticRecords)
{
    EXPECT_EQ(sizeof(g_BoneMatrixPalette), 256u * 64u);
    EXPECT_EQ(sizeof(g_LightGeometryBuffers), 2u * 16u * 48u);
}

// Static storage lets the callbacks below append to it without capturing anything.
std::vector<std::string> s_events;

class GLOBAL_OBJECTS_TEST : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetGlobalObjects();
        s_events.clear();
    }
    void TearDown() override { ResetGlobalObjects(); }
};

TEST_F(GLOBAL_OBJECTS_TEST, BuiltInSlotOrderAndDestroyedInReverse)
{
    // Registered input first and renderer second, yet construction must follow the slots:
    // renderer, post, input.
    EXPECT_TRUE(RegisterGlobalObject(GLOBAL_SLOT_INPUT_LIBRARY, [] { s_events.push_back("+input"); },
                                     [] { s_events.push_back("-input"); }));
    EXPECT_TRUE(RegisterGlobalObject(GLOBAL_SLOT_RENDERER, [] { s_events.push_back("+renderer"); },
                                     [] { s_events.push_back("-renderer"); }));
    EXPECT_TRUE(RegisterGlobalObject(GLOBAL_SLOT_POST_PROCESS_MANAGER, [] { s_events.push_back("+post"); },
                                     [] { s_events.push_back("-post"); }));
    // A null constructor is accepted and adds no event. Two objects may share this slot, and the
    // later one is destroyed first.
    EXPECT_TRUE(RegisterGlobalObject(GLOBAL_SLOT_SUBSYSTEM_LISTS, nullptr, [] { s_events.push_back("-list1"); }));
    EXPECT_TRUE(RegisterGlobalObject(GLOBAL_SLOT_SUBSYSTEM_LISTS, nullptr, [] { s_events.push_back("-list2"); }));
    EXPECT_FALSE(RegisterGlobalObject(GLOBAL_OBJECT_SLOT(5), [] {}, [] {}));  // the core's own slot
    EXPECT_FALSE(RegisterGlobalObject(GLOBAL_OBJECT_SLOT(20), [] {}, [] {}));

    ConstructGlobalObjects();
    ConstructGlobalObjects();  // once only
    EXPECT_EQ(s_events, (std::vector<std::string>{"+renderer", "+post", "+input"}));

    s_events.clear();
    // These destructors run before those of the slots, again with the last registered first.
    RegisterFirstUseDestructor([] { s_events.push_back("-first"); });
    RegisterFirstUseDestructor([] { s_events.push_back("-second"); });
    DestroyGlobalObjects();
    EXPECT_EQ(s_events, (std::vector<std::string>{"-second", "-first", "-list2", "-list1", "-input", "-post",
                                                  "-renderer"}));
    s_events.clear();
    DestroyGlobalObjects();
    EXPECT_TRUE(s_events.empty());
}

}  // namespace
