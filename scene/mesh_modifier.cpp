/*
 * Loads, saves and applies modifiers that deform a weighted vertex set of a mesh.
 * CreateMeshModifier reads the kind and lets the object read the rest, binding it to its set by
 * name. Both Update methods hand ApplyOffsets a function giving each vertex its offset; it gathers
 * the bones, locks the vertices if the mesh has no skin, restores the rest shape if asked, then
 * moves vertices and bones. Positions are looked for in a fixed order: built groups, then the
 * skin, then unskinned vertex data.
 */
#include "core/file_reader.h" // before the device headers: see mesh_records.h
#include "scene/mesh_modifier.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <strings.h>

#include "core/binary_file.h"
#include "render/renderer.h"
#include "scene/bone_node.h"
#include "scene/chunk_input.h"
#include "scene/mesh.h"

namespace
{

bool ReadFlag(CHUNK_INPUT& in, bool& flag)
{
    int16_t value = 0;
    if (!in.Short(value))
        return false;
    flag = value != 0;
    return true;
}

// The group of vertex v (by subtracting the group counts) and its index in it.
bool FindGroupVertex(MESH& mesh, int vertex, WEIGHTED_VERTEX_GROUP*& group, int& index)
{
    // With group counts 3 and 5, vertex 4 fails 4 < 3, then passes 4 < 8 and gives the second
    // group, index 1.
    int first = 0;
    for (WEIGHTED_VERTEX_GROUP& candidate : mesh.m_Groups)
    {
        if (vertex < first + int(candidate.m_Count))
        {
            group = &candidate;
            index = vertex - first;
            return true;
        }
        first += int(candidate.m_Count);
    }
    return false;
}

} // namespace

// CollectAffectedBones uses positions in this list as the bone numbers of skin entries, so a
// change to the order of the walk changes which bones it picks.
void CollectBones(SCENE_NODE* root, POINTER_ARRAY<BONE_NODE>& out)
{
    if (!root)
        return;
    if (root->HasKind(NODE_KIND_BONE))
        if (auto* bone = dynamic_cast<BONE_NODE*>(root))
            out.Append(bone);
    for (SCENE_NODE* child : root->GetChildren())
        CollectBones(child, out);
}

MESH_MODIFIER* CreateMeshModifier(CHUNK_INPUT& in, POINTER_ARRAY<WEIGHTED_VERTEX_SET>& weightedSets, MESH* mesh)
{
    int32_t kind = -1;
    if (!in.Int(kind))
        return nullptr;
    MESH_MODIFIER* modifier = nullptr;
    if (kind == MODIFIER_KIND_SCALE)
        modifier = new (std::nothrow) SCALE_MODIFIER();
    else if (kind == MODIFIER_KIND_INFLATE)
        modifier = new (std::nothrow) INFLATE_MODIFIER();
    // A modifier that fails part way through its fields is deleted, so a half-read one never
    // reaches the caller, who owns the result. An unknown kind leaves the rest of its data unread.
    if (modifier && !modifier->Read(in, weightedSets, mesh))
    {
        delete modifier;
        modifier = nullptr;
    }
    return modifier;
}

bool MESH_MODIFIER::Read(CHUNK_INPUT& in, POINTER_ARRAY<WEIGHTED_VERTEX_SET>& weightedSets, MESH* mesh)
{
    char name[MESH_NAME_BUFFER], setName[MESH_NAME_BUFFER];
    if (!in.String(name, int(sizeof(name))) || !in.String(setName, int(sizeof(setName))) ||
        !ReadFlag(in, m_InputScalesStrength) || !in.Float(m_Strength) || !in.Float(m_Minimum) ||
        !in.Float(m_Maximum))
        return false;
    m_Name = name;
    m_SetName = setName;
    m_Mesh = mesh;
    m_WeightedSet = nullptr;
    // The first set with this name wins. No match is not an error: the set stays null and
    // ApplyOffsets then does nothing. Set and mesh are only borrowed, so both must outlive the
    // modifier's use of them.
    for (WEIGHTED_VERTEX_SET* set : weightedSets)
        if (set && set->m_Name == m_SetName)
        {
            m_WeightedSet = set;
            break;
        }
    return true;
}

bool MESH_MODIFIER::Write(BINARY_FILE& out) const
{
    out.WriteInt(m_Kind);
    out.WriteString(m_Name.c_str());
    // A bound set is saved under its present name, so a rename carries over; without one, the name
    // that was read goes back out.
    out.WriteString(m_WeightedSet ? m_WeightedSet->m_Name.c_str() : m_SetName.c_str());
    out.WriteShort(m_InputScalesStrength ? 1 : 0);
    out.WriteFloat(m_Strength);
    out.WriteFloat(m_Minimum);
    out.WriteFloat(m_Maximum);
    return true;
}

bool SCALE_MODIFIER::Read(CHUNK_INPUT& in, POINTER_ARRAY<WEIGHTED_VERTEX_SET>& weightedSets, MESH* mesh)
{
    // The fields must be read in the order Write puts them out, base fields first, so a change to
    // one needs the same change in the other.
    if (!MESH_MODIFIER::Read(in, weightedSets, mesh) || !in.Vector(m_Pivot) || !in.Vector(m_AxisFactors) ||
        !in.Int(m_PivotRelative))
        return false;
    for (MODIFIER_AXIS& axis : m_Axes)
        if (!ReadFlag(in, axis.m_FollowsInput) || !in.Float(axis.m_Minimum) || !in.Float(axis.m_Maximum))
            return false;
    return true;
}

bool SCALE_MODIFIER::Write(BINARY_FILE& out) const
{
    MESH_MODIFIER::Write(out);
    for (const VECTOR3* v : {&m_Pivot, &m_AxisFactors})
    {
        out.WriteFloat(v->x);
        out.WriteFloat(v->y);
        out.WriteFloat(v->z);
    }
    out.WriteInt(m_PivotRelative);
    for (const MODIFIER_AXIS& axis : m_Axes)
    {
        out.WriteShort(axis.m_FollowsInput ? 1 : 0);
        out.WriteFloat(axis.m_Minimum);
        out.WriteFloat(axis.m_Maximum);
    }
    return true;
}

// ---- vertex and bone access ----

VECTOR3 MESH_MODIFIER::GetRestPosition(int vertex) const
{
    MESH& mesh = *m_Mesh;
    // A vertex number out of range gives a default vector. The cast to size_t turns a negative one
    // into a huge value, so one comparison covers both ends.
    if (mesh.m_GroupsBuilt)
        return size_t(vertex) < mesh.m_GroupOrderPositions.size() ? mesh.m_GroupOrderPositions[size_t(vertex)]
                                                                  : VECTOR3();
    if (mesh.m_Skin)
    {
        // MoveVertex writes into m_RestPositions, so the saved copy, when there is one, is what
        // still holds the undeformed shape.
        const std::vector<VECTOR3>& rest =
            mesh.m_Skin->m_SavedRestPositions.empty() ? mesh.m_Skin->m_RestPositions : mesh.m_Skin->m_SavedRestPositions;
        return size_t(vertex) < rest.size() ? rest[size_t(vertex)] : VECTOR3();
    }
    return size_t(vertex) < mesh.m_PositionCache.size() ? mesh.m_PositionCache[size_t(vertex)] : VECTOR3();
}

VECTOR3 MESH_MODIFIER::GetRestNormal(int vertex, const uint8_t* vertexData) const
{
    MESH& mesh = *m_Mesh;
    WEIGHTED_VERTEX_GROUP* group = nullptr;
    int index = 0;
    if (mesh.m_GroupsBuilt && FindGroupVertex(mesh, vertex, group, index))
        return group->m_Normals[size_t(index)];
    if (size_t(vertex) < mesh.m_VertexRestNormals.size())
        return mesh.m_VertexRestNormals[size_t(vertex)];
    if (mesh.m_Skin && size_t(vertex) < mesh.m_Skin->m_RestNormals.size())
        return mesh.m_Skin->m_RestNormals[size_t(vertex)];
    if (vertexData && vertex >= 0 && vertex < mesh.m_VertexCount)
        return mesh.GetVertexNormal(vertexData, vertex);
    return VECTOR3();
}

void MESH_MODIFIER::MoveVertex(int vertex, const VECTOR3& offset, bool fromRest, uint8_t* vertexData)
{
    MESH& mesh = *m_Mesh;
    auto moveOne = [&](int v) {
        if (v < 0 || v >= mesh.m_VertexCount)
            return;
        const VECTOR3 rest = GetRestPosition(v);
        WEIGHTED_VERTEX_GROUP* group = nullptr;
        int index = 0;
        VECTOR3* target = nullptr;
        VECTOR3 current;
        if (mesh.m_GroupsBuilt && FindGroupVertex(mesh, v, group, index))
            target = &group->m_Positions[size_t(index)];
        else if (mesh.m_Skin && size_t(v) < mesh.m_Skin->m_RestPositions.size())
            target = &mesh.m_Skin->m_RestPositions[size_t(v)];
        if (target)
            *target = fromRest ? rest + offset : *target + offset;
        else if (vertexData)
        {
            current = mesh.GetVertexPosition(vertexData, v);
            mesh.SetVertexPosition(vertexData, v, fromRest ? rest + offset : current + offset);
        }
    };
    moveOne(vertex);
    // Split vertices take the offset worked out for the main vertex, so they move in step with it,
    // but each starts from its own position.
    if (mesh.m_HasSplitLists && size_t(vertex) < mesh.m_SplitLists.size())
        for (uint16_t split : mesh.m_SplitLists[size_t(vertex)].m_Vertices)
            moveOne(split);
}

void MESH_MODIFIER::ResetToRest(uint8_t* vertexData, POINTER_ARRAY<BONE_NODE>& bones)
{
    MESH& mesh = *m_Mesh;
    if (mesh.m_GroupsBuilt)
    {
        // m_GroupOrderPositions runs through the groups in turn, so vertex i of a group sits at
        // first + i. Vertices past the end of that array keep their position.
        int first = 0;
        for (WEIGHTED_VERTEX_GROUP& group : mesh.m_Groups)
        {
            for (uint32_t i = 0; i < group.m_Count; ++i)
                if (size_t(first) + i < mesh.m_GroupOrderPositions.size())
                    group.m_Positions[i] = mesh.m_GroupOrderPositions[size_t(first) + i];
            first += int(group.m_Count);
        }
    }
    else if (mesh.m_Skin && !mesh.m_Skin->m_SavedRestPositions.empty())
        mesh.m_Skin->m_RestPositions = mesh.m_Skin->m_SavedRestPositions;
    else if (vertexData && mesh.m_HasPositionCache)
        for (int v = 0; v < mesh.m_VertexCount; ++v)
            mesh.SetVertexPosition(vertexData, v, mesh.m_PositionCache[size_t(v)]);
    for (BONE_NODE* bone : bones)
    {
        bone->SetPosition(bone->m_RestPosition);
        bone->SetBindOffset(VECTOR3());
    }
}

int MESH_MODIFIER::CollectAffectedBones(POINTER_ARRAY<BONE_NODE>& bones, std::vector<float>& weights,
                                        POINTER_ARRAY<BONE_NODE>& allBones) const
{
    bones.Clear();
    weights.clear();
    allBones.Clear();
    if (!m_Mesh || !m_WeightedSet)
        return 0;
    SCENE_NODE* root = m_Mesh->m_OwnerNode;
    while (root && root->m_Parent)
        root = root->m_Parent;
    CollectBones(root, allBones);
    // These two bones bound the range: only bones listed strictly between them count, whichever
    // comes first. Without both, no affected bones are returned, yet allBones stays filled, so
    // BeginUpdate can still reset them.
    int head = -1, shoulder = -1;
    for (int i = 0; i < allBones.GetCount(); ++i)
    {
        const char* name = allBones[i]->GetName();
        if (name && head < 0 && strcasecmp(name, "Head1") == 0)
            head = i;
        if (name && shoulder < 0 && strcasecmp(name, "RShoulder") == 0)
            shoulder = i;
    }
    if (head < 0 || shoulder < 0)
        return 0;
    std::vector<float> totals(size_t(allBones.GetCount()), 0.0f);
    const MESH_SKIN* skin = m_Mesh->m_Skin;
    float sum = 0.0f;
    for (size_t e = 0; e < m_WeightedSet->m_Vertices.size(); ++e)
    {
        const int v = m_WeightedSet->m_Vertices[e];
        sum += m_WeightedSet->m_Weights[e];
        if (!skin || v < 0 || size_t(v) >= skin->m_Entries.size())
            continue;
        const SKIN_ENTRY& entry = skin->m_Entries[size_t(v)];
        for (int j = 0; j < entry.m_InfluenceCount; ++j)
        {
            const int bone = entry.m_Bones[j];
            if (bone > std::min(head, shoulder) && bone < std::max(head, shoulder) && bone < allBones.GetCount())
                totals[size_t(bone)] += entry.m_Weights[j];
        }
    }
    const float average = m_WeightedSet->m_Vertices.empty() ? 0.0f : sum / float(m_WeightedSet->m_Vertices.size());
    const float largest = *std::max_element(totals.begin(), totals.end());
    // Zero means that no vertex of the set follows a bone in the range. Returning here also keeps
    // the loop below from dividing by zero.
    if (largest <= 0.0f)
        return 0;
    // The most followed bone gets three times the average set weight and the others a part of
    // that. With totals 2 and 1 and an average of 0.5, the shares are 1.5 and 0.75.
    for (size_t i = 0; i < totals.size(); ++i)
        if (totals[i] > 0.0f)
        {
            bones.Append(allBones[int(i)]);
            weights.push_back(totals[i] / largest * average * 3.0f);
        }
    return bones.GetCount();
}

void MESH_MODIFIER::MoveBones(POINTER_ARRAY<BONE_NODE>& bones, const std::vector<float>& weights, float amount)
{
    const VECTOR3 centre = m_WeightedSet ? m_WeightedSet->m_Vector : VECTOR3();
    for (int i = 0; i < bones.GetCount(); ++i)
    {
        BONE_NODE* bone = bones[i];
        // Worked out from the rest position, not the current one, so repeated calls don't add up
        // for bones even when vertices move cumulatively. m_OffsetVector is added in full whatever
        // the amount.
        VECTOR3 direction = bone->m_RestPosition - centre;
        direction.Normalise();
        const VECTOR3 offset = bone->m_OffsetVector + direction * (amount * weights[size_t(i)]);
        bone->SetPosition(bone->m_RestPosition + offset);
        bone->SetBindOffset(offset);
    }
}

uint8_t* MESH_MODIFIER::BeginUpdate(bool resetFirst, POINTER_ARRAY<BONE_NODE>& bones, std::vector<float>& weights,
                                    POINTER_ARRAY<BONE_NODE>& allBones)
{
    // Must come before the reset, which needs allBones. The reset takes the whole tree's bones,
    // not just the affected ones, so bones moved by another modifier go back too.
    CollectAffectedBones(bones, weights, allBones);
    // A skinned mesh is not moved through its vertex buffer, so it needs no lock and gets null.
    // EndUpdate unlocks only for a non-null pointer, which keeps the two calls paired.
    uint8_t* data = m_Mesh->m_Skin ? nullptr : m_Mesh->LockVertices();
    if (resetFirst)
        ResetToRest(data, allBones);
    return data;
}

void MESH_MODIFIER::EndUpdate(uint8_t* vertexData, float input)
{
    if (vertexData)
        m_Mesh->UnlockVertices();
    m_Input = input;
}

template <typename OFFSET>
void MESH_MODIFIER::ApplyOffsets(float input, bool resetFirst, float boneAmount, OFFSET offsetOf)
{
    if (!m_Mesh || !m_WeightedSet)
        return;
    POINTER_ARRAY<BONE_NODE> bones, allBones;
    std::vector<float> weights;
    uint8_t* data = BeginUpdate(resetFirst, bones, weights, allBones);
    for (size_t e = 0; e < m_WeightedSet->m_Vertices.size(); ++e)
    {
        const int v = m_WeightedSet->m_Vertices[e];
        // Weights are matched to vertices by index, so m_Weights must be at least as long as
        // m_Vertices.
        MoveVertex(v, offsetOf(v, m_WeightedSet->m_Weights[e], data), resetFirst, data);
    }
    MoveBones(bones, weights, boneAmount);
    EndUpdate(data, input);
}

void INFLATE_MODIFIER::Update(float input, bool resetFirst)
{
    // At the default range an input of 0.5 gives d = 0.5, and a vertex of weight 0.5 moves by 0.25
    // times its normal. A negative input moves it the other way.
    const float d = MapInput(input);
    ApplyOffsets(input, resetFirst, d,
                 [&](int v, float w, const uint8_t* data) { return GetRestNormal(v, data) * (d * w); });
}

void SCALE_MODIFIER::Update(float input, bool resetFirst)
{
    const float g = MapInput(input);
    float mapped[3];
    for (int a = 0; a < 3; ++a)
        mapped[a] = MESH_MODIFIER::MapInput(input, m_Axes[a].m_Minimum, m_Axes[a].m_Maximum);
    ApplyOffsets(input, resetFirst, g, [&](int v, float w, const uint8_t*) {
        // Strength is relative growth: with axis factors of 1, 0 leaves a vertex alone and -1 puts
        // it on the pivot. For strength 0.5, position 4 and pivot 2 the offset is 1, so the vertex
        // ends at 5. Without m_InputScalesStrength the weight acts only through the pivot.
        const float strength = m_Strength + (m_InputScalesStrength ? g * w : 0.0f);
        VECTOR3 pivot = m_Pivot;
        float* p[3] = {&pivot.x, &pivot.y, &pivot.z};
        for (int a = 0; a < 3; ++a)
            if (m_Axes[a].m_FollowsInput)
                *p[a] += mapped[a] * w;
        VECTOR3 position = GetRestPosition(v);
        // The pivot is then measured from m_SphereCentre. The result is a displacement, so the
        // centre need not be added back.
        if (m_PivotRelative)
            position -= m_Mesh->m_SphereCentre;
        VECTOR3 offset = (position - pivot) * strength;
        offset.MultiplyComponents(offset, m_AxisFactors);
        return offset;
    });
}

void SCALE_MODIFIER::DrawDebug()
{
    IDirect3DDevice9* device = g_Renderer ? g_Renderer->GetDevice() : nullptr;
    if (!device || !m_Mesh)
        return;
    struct LINE_VERTEX
    {
        float x, y, z;
        DWORD colour;
    };
    static const DWORD colours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    LINE_VERTEX lines[6];
    for (int a = 0; a < 3; ++a)
    {
        // Each axis gets one line showing how far the input can shift the pivot. With a pivot x of
        // 2 and a range of -1 to 1, the x line runs from 1 to 3.
        VECTOR3 low = m_Pivot, high = m_Pivot;
        float* l[3] = {&low.x, &low.y, &low.z};
        float* h[3] = {&high.x, &high.y, &high.z};
        *l[a] += MESH_MODIFIER::MapInput(-1.0f, m_Axes[a].m_Minimum, m_Axes[a].m_Maximum);
        *h[a] += MESH_MODIFIER::MapInput(1.0f, m_Axes[a].m_Minimum, m_Axes[a].m_Maximum);
        lines[2 * a] = {low.x, low.y, low.z, colours[a]};
        lines[2 * a + 1] = {high.x, high.y, high.z, colours[a]};
    }
    g_Renderer->SetLighting(FALSE);
    g_Renderer->SetTexture(nullptr, 0);
    g_Renderer->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    // Without an owner node the lines use whatever world transform the device already has.
    if (m_Mesh->m_OwnerNode)
        device->SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DMATRIX*>(&m_Mesh->m_OwnerNode->m_WorldMatrix));
    device->DrawPrimitiveUP(D3DPT_LINELIST, 3, lines, sizeof(LINE_VERTEX));
}
