#pragma once
// Mesh modifiers: named shape controls stored with a mesh. Each acts on one
// weighted vertex set of its mesh and, for a skinned head, on the head bones
// those vertices follow: kind 0 scales the region about a pivot, kind 1
// pushes it out along the vertex normals.

#include <cstdint>
#include <string>
#include <vector>

#include "core/pointer_array.h"
#include "core/vector3.h"

class BINARY_FILE;
class BONE_NODE;
class CHUNK_INPUT;
class MESH;
class SCENE_NODE;
class WEIGHTED_VERTEX_SET;

enum MESH_MODIFIER_KIND : int32_t
{
    MODIFIER_KIND_SCALE = 0,
    MODIFIER_KIND_INFLATE = 1,
};

class MESH_MODIFIER
{
public:
    explicit MESH_MODIFIER(int32_t kind) : m_Kind(kind) {}
    virtual ~MESH_MODIFIER() = default;
    MESH_MODIFIER(const MESH_MODIFIER&) = delete;
    MESH_MODIFIER& operator=(const MESH_MODIFIER&) = delete;

    // Shapes the mesh for an input in -1 .. 1 (from rest when resetFirst).
    virtual void Update(float input, bool resetFirst) = 0;
    // The fields after the kind; the weighted set is looked up by name.
    virtual bool Read(CHUNK_INPUT& in, POINTER_ARRAY<WEIGHTED_VERTEX_SET>& weightedSets, MESH* mesh);
    // The kind and the fields.
    virtual bool Write(BINARY_FILE& out) const;
    virtual void DrawDebug() {}

    // Input -1 maps to the minimum, 0 to 0, +1 to the maximum.
    float MapInput(float x) const { return MapInput(x, m_Minimum, m_Maximum); }
    static float MapInput(float x, float minimum, float maximum) { return x < 0.0f ? -(x * minimum) : x * maximum; }

    // Puts every vertex and the listed bones back to rest.
    void ResetToRest(uint8_t* vertexData, POINTER_ARRAY<BONE_NODE>& bones);
    // The head bones the weighted set's vertices follow, with their share
    // of the movement; the number of affected bones.
    int CollectAffectedBones(POINTER_ARRAY<BONE_NODE>& bones, std::vector<float>& weights,
                             POINTER_ARRAY<BONE_NODE>& allBones) const;

    int32_t GetKind() const { return m_Kind; }
    const char* GetName() const { return m_Name.c_str(); }
    const char* GetSetName() const { return m_SetName.c_str(); }

    WEIGHTED_VERTEX_SET* m_WeightedSet = nullptr;
    MESH* m_Mesh = nullptr;
    float m_Input = 0.0f;
    std::string m_Name;
    std::string m_SetName; // as stored, kept when no set matches
    bool m_InputScalesStrength = false;
    float m_Strength = 0.0f;
    float m_Minimum = -1.0f;
    float m_Maximum = 1.0f;

protected:
    // Moves vertex v (and its split vertices) by an offset: added when
    // cumulative, else set as rest + offset. `vertexData` is the locked
    // buffer when positions live there.
    void MoveVertex(int vertex, const VECTOR3& offset, bool fromRest, uint8_t* vertexData);
    VECTOR3 GetRestPosition(int vertex) const;
    // From the groups, the skin, or else the locked vertex data.
    VECTOR3 GetRestNormal(int vertex, const uint8_t* vertexData) const;
    // Moves the affected bones away from the set's centre by amount x share.
    void MoveBones(POINTER_ARRAY<BONE_NODE>& bones, const std::vector<float>& weights, float amount);
    // The common frame of the updates: collect bones, lock when needed, reset.
    uint8_t* BeginUpdate(bool resetFirst, POINTER_ARRAY<BONE_NODE>& bones, std::vector<float>& weights,
                         POINTER_ARRAY<BONE_NODE>& allBones);
    void EndUpdate(uint8_t* vertexData, float input);
    // The frame of both updates: each vertex of the set moves by
    // offsetOf(vertex, weight, vertex data), the bones by boneAmount.
    template <typename OFFSET>
    void ApplyOffsets(float input, bool resetFirst, float boneAmount, OFFSET offsetOf);

    int32_t m_Kind;
};

struct MODIFIER_AXIS
{
    bool m_FollowsInput = false;
    float m_Minimum = -1.0f;
    float m_Maximum = 1.0f;
};

class SCALE_MODIFIER : public MESH_MODIFIER
{
public:
    SCALE_MODIFIER() : MESH_MODIFIER(MODIFIER_KIND_SCALE) {}
    void Update(float input, bool resetFirst) override;
    bool Read(CHUNK_INPUT& in, POINTER_ARRAY<WEIGHTED_VERTEX_SET>& weightedSets, MESH* mesh) override;
    bool Write(BINARY_FILE& out) const override;
    void DrawDebug() override;

    MODIFIER_AXIS m_Axes[3];
    VECTOR3 m_Pivot{0.0f, 0.0f, 0.0f};
    VECTOR3 m_AxisFactors{1.0f, 1.0f, 1.0f};
    int32_t m_PivotRelative = 0;
};

class INFLATE_MODIFIER : public MESH_MODIFIER
{
public:
    INFLATE_MODIFIER() : MESH_MODIFIER(MODIFIER_KIND_INFLATE) {}
    void Update(float input, bool resetFirst) override;
};

// Reads the kind and creates and reads a modifier; null for an unknown kind
// or malformed data.
MESH_MODIFIER* CreateMeshModifier(CHUNK_INPUT& in, POINTER_ARRAY<WEIGHTED_VERTEX_SET>& weightedSets, MESH* mesh);
// Every BONE_NODE of a tree in depth-first pre-order.
void CollectBones(SCENE_NODE* root, POINTER_ARRAY<BONE_NODE>& out);
