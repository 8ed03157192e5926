#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "core/ase_text.h"
#include "scene/mesh_copy_stream.h"
#include "worldcompiler/ase_prop_tracks.h"

namespace
{

// One node turned three times about the file's z axis by 0.5 rad and moved,
// at ticks 0, 160 and 320.
const char* const DOOR_SCENE = R"(*SCENE {
	*SCENE_FRAMESPEED 25
	*SCENE_TICKSPERFRAME 192
}
*GEOMOBJECT {
	*NODE_NAME "Door"
	*NODE_PARENT "Frame"
	*NODE_TM {
		*NODE_NAME "Door"
		*TM_ROW0 1.0000 0.0000 0.0000
		*TM_ROTANGLE 0.0000
	}
	*TM_ANIMATION {
		*NODE_NAME "Door"
		*CONTROL_POS_TRACK {
			*CONTROL_POS_SAMPLE 0	1.0000	2.0000	3.0000
			*CONTROL_POS_SAMPLE 160	1.0000	2.0000	4.0000
			*CONTROL_POS_SAMPLE 320	-1.5000	0.0000	0.0000
		}
		*CONTROL_ROT_TRACK {
			*CONTROL_ROT_SAMPLE 0	0.0000	0.0000	1.0000	0.5000
			*CONTROL_ROT_SAMPLE 160	0.0000	0.0000	2.0000	0.5000
			*CONTROL_ROT_SAMPLE 320	0.0000	0.0000	1.0000	0.5000
		}
	}
}
)";

std::unique_ptr<PROP_ANIMATION> Parse(const std::string& text)
{
    return ParseAsePropTracks(text.c_str());
}

// The text of a node with one animation block of the given samples.
std::string Node(const std::string& name, const std::string& parentLine, const std::string& samples)
{
    return "*GEOMOBJECT {\n\t*NODE_NAME \"" + name + "\"\n" + parentLine + "\t*TM_ANIMATION {\n\t\t*NODE_NAME \"" +
           name + "\"\n" + samples + "\t}\n}\n";
}

void ExpectRotationAboutY(const QUATERNION& key, float angle)
{
    // Either sign of a quaternion names the same rotation.
    const float sign = key.w < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(sign * key.x, 0.0f, 1e-5f);
    EXPECT_NEAR(sign * key.y, std::sin(angle / 2.0f), 1e-5f);
    EXPECT_NEAR(sign * key.z, 0.0f, 1e-5f);
    EXPECT_NEAR(sign * key.w, std::cos(angle / 2.0f), 1e-5f);
}

TEST(ASE_PROP_TRACKS, RelativeRotationsMakeAKeyFromTheSecondSampleOn)
{
    auto animation = Parse(DOOR_SCENE);
    ASSERT_TRUE(animation);
    ASSERT_EQ(animation->m_Tracks.size(), 1u);
    const NODE_TRACK& track = *animation->m_Tracks[0];
    EXPECT_EQ(track.m_Name, "Door");
    EXPECT_EQ(track.m_Index, -1);

    // The fixed base of 4800 ticks per second, whatever the scene says.
    ASSERT_EQ(track.m_RotationKeys.size(), 2u);
    ASSERT_EQ(track.m_RotationKeyTimes.size(), 2u);
    EXPECT_NEAR(track.m_RotationKeyTimes[0], 0.0333333f, 1e-6f);
    EXPECT_NEAR(track.m_RotationKeyTimes[1], 0.0666667f, 1e-6f);
    // The file's z is the engine's y; the unnormalised axis counts as unit;
    // the second key holds both turns.
    ExpectRotationAboutY(track.m_RotationKeys[0], 0.5f);
    ExpectRotationAboutY(track.m_RotationKeys[1], 1.0f);

    ASSERT_EQ(track.m_Positions.size(), 3u);
    ASSERT_EQ(track.m_PositionKeyTimes.size(), 3u);
    EXPECT_FLOAT_EQ(track.m_PositionKeyTimes[0], 0.0f);
    EXPECT_NEAR(track.m_PositionKeyTimes[1], 0.0333333f, 1e-6f);
    EXPECT_NEAR(track.m_PositionKeyTimes[2], 0.0666667f, 1e-6f);
    EXPECT_EQ(track.m_Positions[0], VECTOR3(1.0f, 3.0f, 2.0f));
    EXPECT_EQ(track.m_Positions[1], VECTOR3(1.0f, 4.0f, 2.0f));
    EXPECT_EQ(track.m_Positions[2], VECTOR3(-1.5f, 0.0f, 0.0f));

    ASSERT_EQ(animation->m_Nodes.size(), 1u);
    const ANIMATED_NODE& node = *animation->m_Nodes[0];
    EXPECT_EQ(node.m_NodeName, "Door");
    EXPECT_EQ(node.m_ParentName, "Frame");
    EXPECT_EQ(node.m_Track, &track);
    EXPECT_EQ(node.m_Parent, nullptr); // no node of that name is animated
}

TEST(ASE_PROP_TRACKS, KeywordsInsideTheBlockEndOnlyAtASpaceOrLineEnd)
{
    const std::string samples = "\t\t*CONTROL_POS_SAMPLE\t0\t1.0\t2.0\t3.0\n"
                                "\t\t*NODE_NAME\t\"Inner\"\n"
                                "\t\t*CONTROL_POS_SAMPLE 160 4.0 5.0 6.0\n";
    auto track = ReadAsePropNodeTrack((" {\n" + samples + "}\n").c_str());
    ASSERT_TRUE(track);
    EXPECT_EQ(track->m_Name, "");
    ASSERT_EQ(track->m_Positions.size(), 1u);
    EXPECT_EQ(track->m_Positions[0], VECTOR3(4.0f, 6.0f, 5.0f));

    // Outside the blocks the tab ends the keyword as usual: the scene scan
    // names the node "Outer" from the tabbed line before the block, then
    // "Inner" from the one inside it.
    auto animation = Parse("*NODE_NAME\t\"Outer\"\n*TM_ANIMATION {\n" + samples + "}\n*TM_ANIMATION {\n}\n");
    ASSERT_TRUE(animation);
    ASSERT_EQ(animation->m_Nodes.size(), 2u);
    EXPECT_EQ(animation->m_Nodes[0]->m_NodeName, "Outer");
    EXPECT_EQ(animation->m_Nodes[1]->m_NodeName, "Inner");
}

TEST(ASE_PROP_TRACKS, SamplesThatCannotBeReadAreSkipped)
{
    struct CASE
    {
        const char* m_Sample;
        size_t m_Positions;
        size_t m_Rotations;
    };
    const std::string huge(60, '9'); // beyond any float
    const CASE cases[] = {
        {"*CONTROL_POS_SAMPLE 0 1 2", 1, 0},     // a missing value reads as 0
        {"*CONTROL_POS_SAMPLE 0 1 2 3e5", 1, 0}, // no exponent: 3
        // A zero axis turns nothing, and the key is still made.
        {"*CONTROL_ROT_SAMPLE 0 0 0 0 1\n*CONTROL_ROT_SAMPLE 1 0 0 0 1", 0, 1},
        {"*CONTROL_ROT_SAMPLE 0 1 0 0 1\n*CONTROL_ROT_SAMPLE 1 1 0 0 1", 0, 1},
        {"*CONTROL_SAMPLE 0 1 2 3", 0, 0},
    };
    for (const CASE& c : cases)
    {
        SCOPED_TRACE(c.m_Sample);
        auto track = ReadAsePropNodeTrack((std::string(" {\n") + c.m_Sample + "}").c_str());
        ASSERT_TRUE(track);
        EXPECT_EQ(track->m_Positions.size(), c.m_Positions);
        EXPECT_EQ(track->m_RotationKeys.size(), c.m_Rotations);
        for (const QUATERNION& key : track->m_RotationKeys)
            EXPECT_TRUE(IsFinite(key));
    }
    // A value beyond any float drops its sample.
    const std::string beyond[] = {"*CONTROL_POS_SAMPLE 0 " + huge + " 1 1",
                                  "*CONTROL_ROT_SAMPLE 0 1 0 0 1\n*CONTROL_ROT_SAMPLE 1 1 0 0 -" + huge};
    for (const std::string& sample : beyond)
    {
        auto track = ReadAsePropNodeTrack((" {\n" + sample + "\n}").c_str());
        ASSERT_TRUE(track);
        EXPECT_TRUE(track->m_Positions.empty());
        EXPECT_TRUE(track->m_RotationKeys.empty());
    }
}

TEST(ASE_PROP_TRACKS, ABlockTheTextEndsInsideGivesAnEmptyEntry)
{
    EXPECT_FALSE(ReadAsePropNodeTrack(" {\n*CONTROL_POS_SAMPLE 0 1 2 3\n"));
    EXPECT_FALSE(ReadAsePropNodeTrack(" no block at all"));
    EXPECT_FALSE(ReadAsePropNodeTrack(" { { }"));
    EXPECT_FALSE(ReadAsePropNodeTrack(nullptr));

    const std::string good = Node("Lid", "", "\t\t*CONTROL_POS_SAMPLE 0 1 2 3\n");
    auto animation = Parse(good + "*GEOMOBJECT {\n*NODE_NAME \"Cut\"\n*TM_ANIMATION {\n*CONTROL_POS_SAMPLE 0 1 2");
    ASSERT_TRUE(animation);
    ASSERT_EQ(animation->m_Tracks.size(), 2u);
    ASSERT_TRUE(animation->m_Tracks[0]);
    EXPECT_EQ(animation->m_Tracks[0]->m_Positions.size(), 1u);
    EXPECT_FALSE(animation->m_Tracks[1]);
    ASSERT_EQ(animation->m_Nodes.size(), 2u);
    EXPECT_EQ(animation->m_Nodes[1]->m_NodeName, "Cut");
    EXPECT_EQ(animation->m_Nodes[1]->m_Track, nullptr);

    // A block inside another (only a broken file nests them) is part of it,
    // and so is everything after a block that is never closed.
    auto nested = Parse("*TM_ANIMATION {\n*CONTROL_POS_SAMPLE 0 1 2 3\n"
                        "*TM_ANIMATION {\n*CONTROL_POS_SAMPLE 1 1 2 3\n}\n}\n"
                        "*TM_ANIMATION {\n*TM_ANIMATION {\n*TM_ANIMATION {\n}\n");
    ASSERT_TRUE(nested);
    ASSERT_EQ(nested->m_Tracks.size(), 2u);
    ASSERT_TRUE(nested->m_Tracks[0]);
    EXPECT_EQ(nested->m_Tracks[0]->m_Positions.size(), 2u);
    EXPECT_FALSE(nested->m_Tracks[1]);
    // So a long run of them is read once, not once per block.
    std::string open, deep;
    for (int i = 0; i < 100000; ++i)
        open += "*TM_ANIMATION {\n";
    deep = open + std::string(100000, '}');
    auto unclosed = Parse(open);
    ASSERT_TRUE(unclosed);
    EXPECT_EQ(unclosed->m_Tracks.size(), 1u);
    auto closed = Parse(deep);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->m_Tracks.size(), 1u);

    // Nothing animated: an empty result, not a failure.
    auto none = Parse("*SCENE {\n}\n");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->m_Tracks.empty());
    EXPECT_TRUE(none->m_Nodes.empty());
}

TEST(ASE_PROP_TRACKS, NodesWithoutTheirOwnParentKeepThePreviousOneAndAreLinked)
{
    const std::string sample = "\t\t*CONTROL_POS_SAMPLE 0 0 0 0\n";
    auto animation = Parse(Node("Frame", "", sample) + Node("Door", "\t*NODE_PARENT \"Frame\"\n", sample) +
                           Node("Handle", "", sample) + Node("Frame", "\t*NODE_PARENT \"Door\"\n", sample));
    ASSERT_TRUE(animation);
    ASSERT_EQ(animation->m_Nodes.size(), 4u);
    const ANIMATED_NODE& frame = *animation->m_Nodes[0];
    const ANIMATED_NODE& door = *animation->m_Nodes[1];
    const ANIMATED_NODE& handle = *animation->m_Nodes[2];
    const ANIMATED_NODE& secondFrame = *animation->m_Nodes[3];
    EXPECT_EQ(frame.m_ParentName, "");
    EXPECT_EQ(handle.m_ParentName, "Frame");
    EXPECT_EQ(frame.m_Parent, nullptr);
    EXPECT_EQ(door.m_Parent, &frame);
    EXPECT_EQ(handle.m_Parent, &frame);
    ASSERT_EQ(frame.m_Children.size(), 2u);
    EXPECT_EQ(frame.m_Children[0], &door);
    EXPECT_EQ(frame.m_Children[1], &handle);
    // The first node of a name is the parent.
    EXPECT_EQ(secondFrame.m_Parent, &door);
    EXPECT_EQ(door.m_Children.size(), 1u);
}

TEST(ASE_PROP_TRACKS, LinksThatWouldCloseALoopAreLeftOut)
{
    const std::string sample = "\t\t*CONTROL_POS_SAMPLE 0 0 0 0\n";
    auto animation = Parse(Node("A", "\t*NODE_PARENT \"B\"\n", sample) + Node("B", "\t*NODE_PARENT \"A\"\n", sample) +
                           Node("C", "\t*NODE_PARENT \"C\"\n", sample));
    ASSERT_TRUE(animation);
    ASSERT_EQ(animation->m_Nodes.size(), 3u);
    const ANIMATED_NODE& a = *animation->m_Nodes[0];
    const ANIMATED_NODE& b = *animation->m_Nodes[1];
    const ANIMATED_NODE& c = *animation->m_Nodes[2];
    EXPECT_EQ(a.m_Parent, &b);
    EXPECT_EQ(b.m_Parent, nullptr);
    EXPECT_EQ(c.m_Parent, nullptr);
    EXPECT_TRUE(c.m_Children.empty());
    EXPECT_EQ(b.m_ParentName, "A"); // the name stays as read
}

TEST(ASE_PROP_TRACKS, LoadLooksForTheNameThenTheSourceFolderOrProps)
{
    const std::string door = DOOR_SCENE;
    MESH_COPY_STREAM source("props");
    source.AddFile("Scenes/door.ase", door.data(), door.size());
    source.AddFile("Models\\door.ase", door.data(), door.size() / 2);
    source.AddFile("Props\\lid.ase", door.data(), door.size());

    // With a source folder: the name as given first, then the folder.
    auto asGiven = LoadAsePropTracks("Scenes/door.ase", "Models", &source);
    ASSERT_TRUE(asGiven);
    ASSERT_EQ(asGiven->m_Tracks.size(), 1u);
    EXPECT_TRUE(asGiven->m_Tracks[0]);
    auto inFolder = LoadAsePropTracks("Other\\door.ase", "Models", &source);
    ASSERT_TRUE(inFolder);
    ASSERT_EQ(inFolder->m_Tracks.size(), 1u);
    EXPECT_FALSE(inFolder->m_Tracks[0]); // the half file ends inside the block

    // Without one, only the props folder.
    EXPECT_TRUE(LoadAsePropTracks("Anything/lid.ase", "", &source));
    EXPECT_TRUE(LoadAsePropTracks("lid.ase", nullptr, &source));
    EXPECT_FALSE(LoadAsePropTracks("Scenes/door.ase", nullptr, &source));
    EXPECT_FALSE(LoadAsePropTracks("missing.ase", "Models", &source));
    EXPECT_FALSE(LoadAsePropTracks(nullptr, "Models", &source));
}

} // namespace

TEST(ASE_PROP_TRACKS, RunsOfStarsCostWorkInProportionToTheirLength)
{
    const std::string run(20000, '*');
    const std::string tabs = [] {
        std::string text;
        for (int i = 0; i < 10000; ++i)
            text += "\t*";
        return text;
    }();
    for (const std::string& text : {run, "*TM_ANIMATION {" + run + "}", "*TM_ANIMATION {" + tabs + "}"})
    {
        const size_t before = GetAseScanSteps();
        EXPECT_NE(ParseAsePropTracks(text.c_str()), nullptr);
        EXPECT_LE(GetAseScanSteps() - before, 4 * text.size()) << text.substr(0, 20);
    }
}
