#include "worldcompiler/ase_prop_tracks.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <numeric>
#include <unordered_map>

#include "core/ase_text.h"
#include "core/disk_source.h"
#include "core/file_reader.h"
#include "core/matrix.h"
#include "core/path_utils.h"

namespace
{

// Relative rotation samples: the first is the rest pose, every later one
// turns the rotation gathered so far.
class ROTATION_ACCUMULATOR
{
public:
    // False for the rest pose, which makes no key.
    bool Add(const VECTOR3& axis, float angle, QUATERNION& key)
    {
        QUATERNION turn;
        turn.SetFromAxisAngle(axis, angle);
        if (m_First)
        {
            m_First = false;
            return false;
        }
        MatrixMultiply(m_Accumulated, turn.ToMatrix(), m_Accumulated);
        key.SetFromMatrix(m_Accumulated);
        return true;
    }

private:
    MATRIX m_Accumulated; // identity
    bool m_First = true;
};

void ReadRotationSample(const char* value, NODE_TRACK& track, ROTATION_ACCUMULATOR& rotation)
{
    float v[5]; // time, axis x, y, z, angle
    if (!ReadAseFloats(value, v, 5))
        return;
    VECTOR3 axis(v[1], v[2], v[3]);
    axis.Normalise();
    QUATERNION key;
    if (!rotation.Add(AseToEngine(axis), v[4], key))
        return;
    track.m_RotationKeys.push_back(key);
    track.m_RotationKeyTimes.push_back(v[0] * ASE_PROP_SECONDS_PER_TICK);
}

void ReadPositionSample(const char* value, NODE_TRACK& track)
{
    float v[4]; // time, x, y, z
    if (!ReadAseFloats(value, v, 4))
        return;
    track.m_Positions.push_back(AseToEngine(VECTOR3(v[1], v[2], v[3])));
    track.m_PositionKeyTimes.push_back(v[0] * ASE_PROP_SECONDS_PER_TICK);
}

// Sets of nodes joined by parent links, so that a link that would close a
// loop is found without walking the chains.
class NODE_SETS
{
public:
    explicit NODE_SETS(size_t count) : m_Leader(count) { std::iota(m_Leader.begin(), m_Leader.end(), size_t(0)); }

    size_t Find(size_t i)
    {
        while (m_Leader[i] != i)
        {
            m_Leader[i] = m_Leader[m_Leader[i]];
            i = m_Leader[i];
        }
        return i;
    }
    void Join(size_t a, size_t b) { m_Leader[Find(a)] = Find(b); }

private:
    std::vector<size_t> m_Leader;
};

// Links each node with a parent name under the first node of that name. A
// node is linked once, while it is still the root of its own tree, so the
// link closes a loop exactly when the parent is already in that tree.
void LinkNodes(std::vector<std::unique_ptr<ANIMATED_NODE>>& nodes)
{
    std::unordered_map<std::string, size_t> firstByName;
    for (size_t i = 0; i < nodes.size(); ++i)
        firstByName.try_emplace(nodes[i]->m_NodeName, i);
    NODE_SETS sets(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        ANIMATED_NODE& node = *nodes[i];
        if (node.m_ParentName.empty())
            continue;
        const auto found = firstByName.find(node.m_ParentName);
        if (found == firstByName.end() || sets.Find(found->second) == sets.Find(i))
            continue;
        ANIMATED_NODE& parent = *nodes[found->second];
        parent.m_Children.push_back(&node);
        node.m_Parent = &parent;
        sets.Join(i, found->second);
    }
}

} // namespace

std::unique_ptr<NODE_TRACK> ReadAsePropNodeTrack(const char* text)
{
    if (!text)
        return nullptr;
    const char* after = FindAseBlockEnd(text);
    if (!after)
        return nullptr;
    try
    {
        // The block on its own, so that no value is read past its close.
        const char* open = std::strchr(text, '{');
        const std::string block(open + 1, after - 1);
        auto track = std::make_unique<NODE_TRACK>();
        ROTATION_ACCUMULATOR rotation;
        ASE_KEYWORD_SCAN scan(block.c_str(), nullptr, ASE_KEYWORD_ENDS_AT_SPACE);
        ASE_KEYWORD keyword;
        while (scan.Next(keyword))
        {
            if (keyword.Is("NODE_NAME"))
                track->m_Name = ReadAseQuotedName(keyword.m_Value);
            else if (keyword.Is("CONTROL_ROT_SAMPLE"))
                ReadRotationSample(keyword.m_Value, *track, rotation);
            else if (keyword.Is("CONTROL_POS_SAMPLE"))
                ReadPositionSample(keyword.m_Value, *track);
        }
        return track;
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

std::unique_ptr<PROP_ANIMATION> ParseAsePropTracks(const char* text)
{
    if (!text)
        return nullptr;
    try
    {
        auto animation = std::make_unique<PROP_ANIMATION>();
        std::string nodeName;
        std::string parentName;
        // The end of the last animation block read (the end of the text when
        // it was not closed). A block inside it belongs to it: only a broken
        // file nests them, and reading each again would take time growing
        // with the square of the text.
        const char* blockEnd = text;
        // Every keyword is seen, those inside the animation blocks too: a
        // "NODE_NAME" there names the current node again.
        ASE_KEYWORD_SCAN scan(text);
        ASE_KEYWORD keyword;
        const char* star = nullptr;
        while (scan.Next(keyword, &star))
        {
            if (keyword.Is("NODE_NAME"))
                nodeName = ReadAseQuotedName(keyword.m_Value);
            else if (keyword.Is("NODE_PARENT"))
                parentName = ReadAseQuotedName(keyword.m_Value);
            else if (keyword.Is("TM_ANIMATION") && star >= blockEnd)
            {
                const char* end = FindAseBlockEnd(keyword.m_Value);
                blockEnd = end ? end : keyword.m_Value + std::strlen(keyword.m_Value);
                auto& track = animation->m_Tracks.emplace_back(ReadAsePropNodeTrack(keyword.m_Value));
                auto node = std::make_unique<ANIMATED_NODE>();
                node->m_ParentName = parentName;
                node->m_NodeName = nodeName;
                node->m_Track = track.get();
                animation->m_Nodes.push_back(std::move(node));
            }
        }
        LinkNodes(animation->m_Nodes);
        return animation;
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

std::unique_ptr<PROP_ANIMATION> LoadAsePropTracks(const char* fileName, const char* sourceFolder,
                                                  FILEREADER* source)
{
    if (!fileName)
        return nullptr;
    const bool hasFolder = sourceFolder && *sourceFolder;
    const std::string built = std::string(hasFolder ? sourceFolder : ASE_PROP_FOLDER) + "\\" + GetFileName(fileName);

    FILEREADER_DISK workingFolder(".");
    if (!source)
        source = &workingFolder;
    // Two rounds, for sources that fail now and then.
    bool opened = false;
    for (int round = 0; round < 2 && !opened; ++round)
        opened = (hasFolder && source->OpenFile(fileName, FILE_MODE_BINARY, 0)) ||
                 source->OpenFile(built.c_str(), FILE_MODE_BINARY, 0);
    if (!opened)
        return nullptr;
    const std::unique_ptr<char, decltype(&std::free)> text(source->DetachData(), &std::free);
    if (!text)
        return nullptr;
    return ParseAsePropTracks(text.get());
}
