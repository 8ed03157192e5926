#pragma once
// Animated props of the scene tools: every "TM_ANIMATION" block of an ".ASE"
// scene read into a node track, with the nodes' parent links. Unlike the
// animation system's clip loader, rotation samples here are relative: each
// one turns the rotation of the samples before it, the first sample is the
// rest pose and makes no key, and times use a fixed 4800 ticks per second
// whatever the scene's frame speed. The player itself never reads these.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/quaternion.h"
#include "core/vector3.h"

class FILEREADER;

// Seconds per tick of the props' fixed time base (1 / 4800).
constexpr float ASE_PROP_SECONDS_PER_TICK = 0.00020833334f;
// The folder under which props are looked for when no source folder is set.
constexpr const char* ASE_PROP_FOLDER = "Props";

// One node's animation, in engine axes.
struct NODE_TRACK
{
    std::string m_Name; // the "NODE_NAME" inside the block; empty until read
    int32_t m_Index = -1;
    std::vector<QUATERNION> m_RotationKeys;
    std::vector<float> m_RotationKeyTimes; // seconds, one per rotation key
    std::vector<VECTOR3> m_Positions;
    std::vector<float> m_PositionKeyTimes; // seconds, one per position
};

// One animated node of a file and its place in the hierarchy. The links point
// into the PROP_ANIMATION that holds the node.
struct ANIMATED_NODE
{
    std::string m_ParentName; // empty: none
    std::string m_NodeName;
    const NODE_TRACK* m_Track = nullptr; // null when its block could not be read
    ANIMATED_NODE* m_Parent = nullptr;
    std::vector<ANIMATED_NODE*> m_Children;
};

// Everything read from one file: one track entry and one node per
// "TM_ANIMATION" block, both in file order (m_Nodes[i] belongs to block i).
// Owns the tracks and the nodes; moving it keeps the links valid.
struct PROP_ANIMATION
{
    std::vector<std::unique_ptr<NODE_TRACK>> m_Tracks; // null: the block could not be read
    std::vector<std::unique_ptr<ANIMATED_NODE>> m_Nodes;

    PROP_ANIMATION() = default;
    PROP_ANIMATION(const PROP_ANIMATION&) = delete;
    PROP_ANIMATION& operator=(const PROP_ANIMATION&) = delete;
    PROP_ANIMATION(PROP_ANIMATION&&) = default;
    PROP_ANIMATION& operator=(PROP_ANIMATION&&) = default;
};

// Reads the block that starts at the first "{" of `text` (the text just
// after a "TM_ANIMATION" keyword) up to its matching "}". Inside the block a
// keyword ends at a space or line end, so "*NODE_NAME\t" is no keyword. A
// sample with a value that is not finite is skipped. Null when the text ends
// inside the block (or has no block), or when memory runs out.
std::unique_ptr<NODE_TRACK> ReadAsePropNodeTrack(const char* text);

// The same over a whole scene text: one entry and one node per block (a
// block inside another's, or after one never closed, is part of that one);
// a node takes the last "NODE_PARENT" seen, its own or an earlier node's. Each node
// with a parent name is linked under the first node of that name, unless
// that would make it its own ancestor. Null when memory runs out.
std::unique_ptr<PROP_ANIMATION> ParseAsePropTracks(const char* text);

// Reads the file-name part of `fileName` from `source` (null: the working
// folder on disk): when `sourceFolder` is set and not empty, the name as
// given, else "<sourceFolder>\<file>"; without a source folder
// "Props\<file>". Null, printing nothing, when no file opens.
std::unique_ptr<PROP_ANIMATION> LoadAsePropTracks(const char* fileName, const char* sourceFolder,
                                                  FILEREADER* source);
