#pragma once
// Scene nodes: every visible thing is a tree of these. A node carries its
// local transform, the world matrix last computed for it, a kind word, a
// name, owned children and a link to its parent. Mesh nodes, bones, lights
// and cameras derive from SCENE_NODE (scene/mesh_node.h, scene/bone_node.h,
// scene/light_node.h, scene/camera_node.h); object files in
// scene/object_file.h.
//
// Matrices are row-major with points as row vectors and the translation in
// the fourth row (core/matrix.h).

#include <cstdint>

#include "core/matrix.h"
#include "core/plane.h"
#include "core/pointer_array.h"
#include "core/quaternion.h"
#include "core/vector3.h"

class BINARY_FILE;
class FILEREADER;
class MESH;
class POSE;
struct POSE_BONE;

// The kind word of a node (m_Kind).
enum NODE_KIND_FLAGS : uint32_t
{
    NODE_KIND_WORLD_SPACE = 0x0001,       // placed with the identity world matrix
    NODE_KIND_DERIVED_TRANSFORM = 0x0002, // world matrix recomputed from local transform and parent
    NODE_KIND_MESH = 0x0004,              // MESH_NODE
    NODE_KIND_KEYED_MESH = 0x0008,        // KEYED_MESH_NODE
    NODE_KIND_BONE = 0x0010,              // BONE_NODE
    NODE_KIND_GROUP = 0x0020,             // GROUP_NODE
    NODE_KIND_LIGHT = 0x0040,             // LIGHT_NODE
    NODE_KIND_CAMERA = 0x0080,            // CAMERA_NODE
    NODE_KIND_OWN_DRAW = 0x0100,          // the renderer draws it through the node's own drawing
    NODE_KIND_PARTICLE_EFFECT = 0x0200,   // the particle-effect node of the props subsystem
    NODE_KIND_POSE_WRITTEN = 0x4000,      // a pose was written since the tree was last drawn
};

// The transform flag word (m_TransformFlags).
constexpr uint32_t TRANSFORM_OUT_OF_DATE = 1; // local transform changed, world matrix stale
constexpr uint32_t TRANSFORM_MOVED = 2;       // changed at some time; the world update leaves it
constexpr uint32_t TRANSFORM_CHANGED = 3;     // what every change ORs in

// Flags of SCENE_NODE::IntersectRay.
constexpr int RAY_FRONT_FACES = 1; // faces whose plane has the start in front
constexpr int RAY_BACK_FACES = 2;  // faces with the start behind or on the plane
constexpr int RAY_BOTH_SIDES = 3;

// Base of every node; also used alone as a member of other classes.
class TRANSFORM
{
public:
    TRANSFORM() = default;
    virtual ~TRANSFORM() = default;

    uint32_t m_TransformFlags = TRANSFORM_OUT_OF_DATE;
    VECTOR3 m_Position{0.0f, 0.0f, 0.0f};
    MATRIX m_Rotation; // only the upper-left 3x3 is meaningful
    VECTOR3 m_Scale{1.0f, 1.0f, 1.0f};
    float m_TurnTime = 0.0f; // time left of a gradual turn (AimAt)
};

class SCENE_NODE : public TRANSFORM
{
public:
    SCENE_NODE();
    // Deletes the pose when it is the root, leaves its parent's list, deletes
    // its children front first, frees its name.
    ~SCENE_NODE() override;
    SCENE_NODE(const SCENE_NODE&) = delete;
    SCENE_NODE& operator=(const SCENE_NODE&) = delete;

    // Copies transform, world matrix, world scale, kind, name (duplicated),
    // the parent pointer, quaternion and bone index. Children and pose are
    // not copied and the copy does not join its parent's child list.
    virtual void CopyFrom(const SCENE_NODE& other);
    // The mesh the node shows; null for kinds without meshes.
    virtual MESH* GetMesh();
    // Gives the node a private copy of its mesh; 0 when not supported.
    virtual int MakeMeshUnique();
    // Writes the node header (world matrix, kind, name, world scale, quaternion).
    virtual int Save(BINARY_FILE& out);
    // Reads the node header; 1, or 0 when the data ends or is malformed.
    virtual int Load(FILEREADER& in, FILEREADER& textureSource);
    // Segment test of the node's mesh and subtree. `end` shrinks to the
    // nearest hit and `distance` to its distance from `start`. `flags`
    // selects accepted face sides (RAY_FRONT_FACES, RAY_BACK_FACES). True
    // when this node or a descendant was hit.
    virtual int IntersectRay(const VECTOR3& start, VECTOR3& end, float& distance, int flags, VECTOR3* normalOut,
                             SCENE_NODE** nodeOut);
    // Widens min/max by the subtree's geometry in world space; the number of
    // children. With useStoredMatrix the stored world matrices are used as
    // they are, else the world transforms are computed on the way down
    // (leaving the out-of-date mark for the renderer).
    virtual int AccumulateBounds(const MATRIX& parentMatrix, const VECTOR3& parentScale, VECTOR3& min, VECTOR3& max,
                                 int useStoredMatrix);

    // Local transform changes; each ORs TRANSFORM_CHANGED into the flags.
    void SetPosition(const VECTOR3& position);
    // Copies the upper-left 3x3 of the matrix; the rest of m_Rotation stays.
    void SetRotation(const MATRIX& rotation);
    void SetScale(const VECTOR3& scale);
    void MarkChanged() { m_TransformFlags |= TRANSFORM_CHANGED; }

    void SetName(const char* name);
    const char* GetName() const { return m_Name; }
    // Leaves the current parent's list, then joins the new parent's (null detaches).
    void SetParent(SCENE_NODE* parent);
    SCENE_NODE* GetParent() const { return m_Parent; }
    int GetChildCount() const { return m_Children.GetCount(); }
    SCENE_NODE* GetChild(int index) const { return m_Children.GetAt(index); }
    POINTER_ARRAY<SCENE_NODE>& GetChildren() { return m_Children; }
    const POINTER_ARRAY<SCENE_NODE>& GetChildren() const { return m_Children; }
    uint32_t GetKind() const { return m_Kind; }
    bool HasKind(uint32_t bits) const { return (m_Kind & bits) != 0; }

    // Puts a new GROUP_NODE named "<name> Root" above this node, which hands
    // it its position, rotation and world scale. With recentre the node is
    // moved so that its bounds are centred in y on the root. Null on failure.
    SCENE_NODE* InsertRootNode(bool recentre, const char* name);
    // The translation row of the world matrix.
    void GetWorldPosition(VECTOR3& out) const;
    VECTOR3 GetWorldPosition() const { return m_WorldMatrix.GetTranslation(); }
    // Turns the node towards a point, gradually while m_TurnTime lasts.
    void AimAt(const VECTOR3& target, const VECTOR3& up, float dt);

    // The world-transform step of the tree walk: with NODE_KIND_DERIVED_TRANSFORM
    // the world 3x3 = local rotation x parentMatrix, the translation = local
    // position through the parent's stored world matrix (the position itself
    // for a root); parentMatrix receives this unscaled world matrix; the stored
    // world matrix gets its rows scaled by `scale`. With NODE_KIND_WORLD_SPACE
    // alone: identity. Either clears TRANSFORM_OUT_OF_DATE and answers true;
    // otherwise nothing changes and the answer is false.
    bool UpdateWorldTransform(MATRIX& parentMatrix, const VECTOR3& scale);
    // Every node of the subtree that does not stand in world space takes its
    // world matrix from its local transform from now on, whatever its file
    // said: for a model placed and moved through its root.
    void DeriveTransformsFromLocal();

    // Sphere test of every face of the subtree's meshes (positions as stored,
    // scaled ones when useScaled and built).
    int IntersectsSphere(const VECTOR3& centre, float radiusSquared, int useScaled);
    int IntersectsSphereRecursive(const VECTOR3& centre, float radiusSquared, int useScaled);
    // Gives every mesh of the subtree the named texture (from the source) as
    // an environment map: each subset gets a sphere-mapped layer naming it.
    // Only where the device generates sphere-map coordinates; the number of
    // meshes changed.
    int AddEnvironmentTexture(const char* name, FILEREADER* source);
    // Takes the most recent environment-map layer from every subset of the
    // subtree's meshes again, and its texture; the number of meshes changed.
    int RemoveEnvironmentTexture();
    // Builds the scaled collision positions of every mesh of the subtree.
    void ScaleCollisionShape(const VECTOR3& scale);
    void ScaleCollisionShapeRecursive(const VECTOR3& scale);

    // Pose hand-over (scene/pose.h).
    void StorePoseBone(POSE_BONE& bone);
    void ApplyPoseBone(POSE_BONE& bone);
    // Applies every record of the pose (the node's own when null).
    void ApplyPose(POSE* pose);
    void UpdateWorldFromPose(POSE_BONE& bone, const MATRIX& parentMatrix, const VECTOR3& parentScale);

    // Binary records (scene/object_file.h has the whole-file operations).
    int SaveTransform(BINARY_FILE& out);
    int LoadTransform(FILEREADER& in);

    MATRIX m_WorldMatrix;                       // rows carry the accumulated scale
    VECTOR3 m_WorldScale{1.0f, 1.0f, 1.0f};     // stored with the node, saved and loaded
    uint32_t m_Kind = 0;                        // NODE_KIND_FLAGS
    char* m_Name = nullptr;                     // std::malloc'd; compared without regard to case
    POINTER_ARRAY<SCENE_NODE> m_Children;       // owned (deleted by the destructor)
    SCENE_NODE* m_Parent = nullptr;             // not owned
    POSE* m_Pose = nullptr;                     // shared by the tree; the root deletes it
    QUATERNION m_Quaternion{0.0f, 0.0f, 0.0f, 1.0f};
    int32_t m_BoneIndex = 0;                    // record index in the tree's POSE

protected:
    // Shared by the node classes' Save/Load: the child count and each child's
    // kind word and record. LoadChildren creates each child by kind; with
    // stopOnFailure the first failing child fails the whole load.
    int SaveChildren(BINARY_FILE& out);
    int LoadChildren(FILEREADER& in, FILEREADER& textureSource, bool stopOnFailure);
    // The mesh part of the ray test, in the node's space unless skinned.
    bool IntersectMesh(MESH& mesh, const VECTOR3& start, VECTOR3& end, float& distance, int flags,
                       VECTOR3* normalOut, SCENE_NODE** nodeOut);
};

// A node that only groups its children.
class GROUP_NODE : public SCENE_NODE
{
public:
    GROUP_NODE();
    int Save(BINARY_FILE& out) override;
    int Load(FILEREADER& in, FILEREADER& textureSource) override;
};

// Depth-first pre-order search by name without regard to case; null when none.
SCENE_NODE* FindNodeByName(SCENE_NODE* node, const char* name);
// True when `node` lies strictly below `root`.
bool IsDescendantNode(SCENE_NODE* root, SCENE_NODE* node);
// Widens min/max by the whole tree in world space using the stored world
// matrices (callers start with min = +FLT_MAX, max = -FLT_MAX).
void ComputeHierarchyBounds(SCENE_NODE* node, VECTOR3& min, VECTOR3& max);
// The tree walk from the identity and unit scale: a node is recomputed when
// `force` is set or its transform is out of date, and then all of its
// descendants are too; children are visited only while the updates succeed.
// True when all succeeded.
bool UpdateTreeWorldTransforms(SCENE_NODE* root, bool force);
// Kept around the recomputation of one node by a walk along a single branch
// (the root down to one node): such a walk leaves the node's other children
// as they were, so a node with children that was out of date stays marked,
// and the next walk of the whole tree recomputes everything below it (an
// entity moved, then a hand placed its gun: the meshes beside the skeleton
// follow). A node without children is wholly done by the walk.
class BRANCH_WALK_MARK
{
public:
    explicit BRANCH_WALK_MARK(SCENE_NODE& node)
        : m_Node(node), m_Kept(node.GetChildCount() > 0 ? node.m_TransformFlags & TRANSFORM_OUT_OF_DATE : 0)
    {
    }
    ~BRANCH_WALK_MARK() { m_Node.m_TransformFlags |= m_Kept; }
    BRANCH_WALK_MARK(const BRANCH_WALK_MARK&) = delete;
    BRANCH_WALK_MARK& operator=(const BRANCH_WALK_MARK&) = delete;

private:
    SCENE_NODE& m_Node;
    uint32_t m_Kept;
};
// The six face planes of a box through the corner triples (0, 1, 2),
// (0, 4, 1), (2, 1, 5), (7, 3, 2), (3, 7, 4), (5, 4, 7) of its eight corners
// (min x, min y, min z), (min x, max y, min z), (max x, max y, min z),
// (max x, min y, min z), then the same with max z; for such a box the
// normals point out of it. One static array, overwritten by each call.
PLANE* ComputeBoxFacePlanes(const VECTOR3 corners[8]);
inline PLANE* GetBoxFacePlanes(const VECTOR3 corners[8])
{
    return ComputeBoxFacePlanes(corners);
}
