// Feeds arbitrary text to the scene tools' animated-props reader: every
// track it keeps must be finite with one time per key, every node must hold
// its own block's track, and the parent links must form trees.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "scene/mesh_copy_stream.h"
#include "worldcompiler/ase_prop_tracks.h"

namespace
{
void Require(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckTrack(const NODE_TRACK& track)
{
    Require(track.m_RotationKeys.size() == track.m_RotationKeyTimes.size());
    Require(track.m_Positions.size() == track.m_PositionKeyTimes.size());
    for (const QUATERNION& key : track.m_RotationKeys)
        Require(IsFinite(key));
    for (const VECTOR3& position : track.m_Positions)
        Require(IsFinite(position));
    for (float time : track.m_RotationKeyTimes)
        Require(std::isfinite(time));
    for (float time : track.m_PositionKeyTimes)
        Require(std::isfinite(time));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MESH_COPY_STREAM source("fuzz");
    source.AddFile("Props\\input.ase", data, size);
    std::unique_ptr<PROP_ANIMATION> animation = LoadAsePropTracks("input.ase", nullptr, &source);
    Require(animation != nullptr);
    Require(animation->m_Nodes.size() == animation->m_Tracks.size());
    const size_t count = animation->m_Nodes.size();
    for (size_t i = 0; i < count; ++i)
    {
        const ANIMATED_NODE& node = *animation->m_Nodes[i];
        Require(node.m_Track == animation->m_Tracks[i].get());
        if (node.m_Track)
            CheckTrack(*node.m_Track);
        for (const ANIMATED_NODE* child : node.m_Children)
            Require(child->m_Parent == &node);
        // A chain of parents longer than the node count would be a loop.
        size_t depth = 0;
        for (const ANIMATED_NODE* up = node.m_Parent; up; up = up->m_Parent)
            Require(++depth <= count);
    }
    return 0;
}
