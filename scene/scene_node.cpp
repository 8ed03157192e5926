/*
 * Implements the nodes of a scene tree: links and ownership, world transforms, bounds, ray and
 * sphere tests, pose hand-over and binary records. A parent owns its children and deletes them.
 * Setters change the local position, rotation or scale and mark the node;
 * UpdateTreeWorldTransforms then derives the world matrices from the root down, and the ray and
 * hierarchy bounds passes read those stored matrices, so the update has to come first. GetMesh is
 * how the shared passes reach geometry. Saving and loading follow the same field order, with
 * children nested inside their parent's record.
 */
#include "scene/scene_node.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

#include "core/binary_file.h"
#include "core/file_reader.h"
#include "scene/chunk_input.h"
#include "scene/geometry.h"
#include "scene/mesh.h"
#include "scene/mesh_services.h"
#include "scene/object_file.h"
#include "scene/pose.h"
#include "scene/skinning.h"

namespace
{

constexpr int NAME_BUFFER = 1024;
// Nesting of node records in one file: deeper data would exhaust the stack.
constexpr int MAX_NODE_DEPTH = 256;
// The least bytes a child record takes: its kind word, transform and header.
constexpr int64_t MIN_CHILD_RECORD = 4 + 88 + 64 + 4 + 1 + 12 + 16;

// Counts the LoadChildren calls now in progress across the nested nodes of one load. It is a
// single shared counter, so it presumes one load at a time.
int s_LoadDepth = 0;

// The copy comes from malloc, so its owner must release it with free, as SetName and the
// destructor do.
char* DuplicateName(const char* name)
{
    if (!name)
        return nullptr;
    const size_t length = std::strlen(name);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy)
        std::memcpy(copy, name, length + 1);
    return copy;
}

void WriteMatrix(BINARY_FILE& out, const MATRIX& m)
{
    for (const auto& row : m.m)
        for (float value : row)
            out.WriteFloat(value);
}

// The world matrix a node would get, without storing it: true with `out` the
// unscaled world matrix, false for a node that keeps its stored matrix.
bool ComputeWorldMatrix(const SCENE_NODE& node, const MATRIX& parentMatrix, MATRIX& out)
{
    if (node.m_Kind & NODE_KIND_DERIVED_TRANSFORM)
    {
        MATRIX world;
        MatrixMultiplyRotation(world, node.m_Rotation, parentMatrix);
        VECTOR3 translation = node.m_Position;
        // The offset goes through the parent's stored matrix, which includes scale, while the
        // rotation above uses the unscaled one. With an unrotated parent at x = 5 scaled by 2, a
        // child at x = 1 lands at 7. The parent's m_WorldMatrix must therefore be current before
        // its children are computed.
        if (node.m_Parent)
            TransformPoint(translation, node.m_Position, node.m_Parent->m_WorldMatrix);
        world.SetTranslation(translation);
        out = world;
        return true;
    }
    if (node.m_Kind & NODE_KIND_WORLD_SPACE)
    {
        out.SetIdentity();
        return true;
    }
    return false;
}

bool WalkTree(SCENE_NODE* node, const MATRIX& parentMatrix, const VECTOR3& parentScale, bool force)
{
    VECTOR3 scale;
    node->m_Scale.MultiplyComponents(scale, parentScale);
    // The result is passed to the children as their force flag, so one stale node refreshes its
    // whole subtree even where the children carry no mark.
    const bool recompute = force || (node->m_TransformFlags & TRANSFORM_OUT_OF_DATE);
    MATRIX matrix = parentMatrix;
    if (recompute)
    {
        // On success for a derived node, matrix now holds its unscaled world matrix, ready for the
        // children. A node that keeps its stored matrix returns false here and ends the walk.
        if (!node->UpdateWorldTransform(matrix, scale))
            return false;
    }
    else if (!ComputeWorldMatrix(*node, parentMatrix, matrix))
        matrix = node->m_WorldMatrix;
    bool all = true;
    for (int i = 0; i < node->GetChildCount() && all; ++i)
        all = WalkTree(node->GetChild(i), matrix, scale, recompute);
    return all;
}

} // namespace

// ---- construction and tree links ----

SCENE_NODE::SCENE_NODE() = default;

SCENE_NODE::~SCENE_NODE()
{
    // Only the root the pose was captured from owns it: a detached subtree
    // must not free its former tree's pose.
    if (m_Pose && !m_Parent && (m_Pose->m_Count == 0 || m_Pose->m_Bones[0].m_Node == this))
        delete m_Pose;
    m_Pose = nullptr;
    if (m_Parent)
        m_Parent->m_Children.Remove(this);
    m_Parent = nullptr;
    // A child's destructor removes it from this list through its m_Parent, so the loop takes slot
    // 0 until nothing is left. Stepping an index through the shrinking list would skip children.
    while (m_Children.GetCount() > 0)
    {
        SCENE_NODE* child = m_Children[0];
        if (child->m_Parent != this)
        {
            // A child that no longer names this node must still leave the list.
            m_Children.RemoveAt(0);
            child->m_Parent = nullptr;
        }
        delete child;
    }
    m_Children.Clear();
    std::free(m_Name);
    m_Name = nullptr;
}

// Copies the node's own state; its children and its pose stay as they were.
void SCENE_NODE::CopyFrom(const SCENE_NODE& other)
{
    if (this == &other)
        return;
    m_TransformFlags = other.m_TransformFlags;
    m_Position = other.m_Position;
    m_Rotation = other.m_Rotation;
    m_Scale = other.m_Scale;
    m_TurnTime = other.m_TurnTime;
    m_WorldMatrix = other.m_WorldMatrix;
    m_WorldScale = other.m_WorldScale;
    m_Kind = other.m_Kind;
    // Duplicated, not shared, because each node frees its own name.
    SetName(other.m_Name);
    m_Parent = other.m_Parent;
    m_Quaternion = other.m_Quaternion;
    m_BoneIndex = other.m_BoneIndex;
}

// The base node has no mesh. The bounds, ray, sphere and texture passes take null as nothing to do
// here and go on to the children.
MESH* SCENE_NODE::GetMesh()
{
    return nullptr;
}

int SCENE_NODE::MakeMeshUnique()
{
    return 0;
}

// Changes the local position and marks the node; GetWorldPosition keeps giving the old place until
// the world transform is next updated.
void SCENE_NODE::SetPosition(const VECTOR3& position)
{
    m_Position = position;
    m_TransformFlags |= TRANSFORM_CHANGED;
}

void SCENE_NODE::SetRotation(const MATRIX& rotation)
{
    m_Rotation.CopyRotation(rotation);
    m_TransformFlags |= TRANSFORM_CHANGED;
}

void SCENE_NODE::SetScale(const VECTOR3& scale)
{
    m_Scale = scale;
    m_TransformFlags |= TRANSFORM_CHANGED;
}

void SCENE_NODE::SetName(const char* name)
{
    // Copied before the old name is freed, so passing the node's own m_Name works. A null name, or
    // a failed allocation, leaves the node unnamed.
    char* copy = DuplicateName(name);
    std::free(m_Name);
    m_Name = copy;
}

// Moves the node from its old parent's list to the new one; null detaches it, and the caller then
// has to delete it. The new parent must not be the node itself or one of its descendants, since a
// ring would make the recursive walks endless. Local values are kept, so the world position
// generally changes at the next update.
void SCENE_NODE::SetParent(SCENE_NODE* parent)
{
    if (m_Parent)
        m_Parent->m_Children.Remove(this);
    m_Parent = parent;
    if (parent && !parent->m_Children.Contains(this))
        parent->m_Children.Append(this);
}

void SCENE_NODE::GetWorldPosition(VECTOR3& out) const
{
    out = m_WorldMatrix.GetTranslation();
}

// Searches depth first, a node before its children, ignoring case; with duplicate names the first
// in that order wins. An unnamed node cannot match, but its children are still searched.
SCENE_NODE* FindNodeByName(SCENE_NODE* node, const char* name)
{
    if (!node || !name)
        return nullptr;
    if (node->m_Name && strcasecmp(node->m_Name, name) == 0)
        return node;
    for (SCENE_NODE* child : node->GetChildren())
        if (SCENE_NODE* found = FindNodeByName(child, name))
            return found;
    return nullptr;
}

// Climbs the parent links from node, so the cost is its depth. A node does not count as its own
// descendant.
bool IsDescendantNode(SCENE_NODE* root, SCENE_NODE* node)
{
    if (!root || !node)
        return false;
    for (SCENE_NODE* up = node->m_Parent; up; up = up->m_Parent)
        if (up == root)
            return true;
    return false;
}

// ---- transforms ----

void SCENE_NODE::DeriveTransformsFromLocal()
{
    // World-space nodes are left out because ComputeWorldMatrix tests the derived bit first, and
    // setting it would take them off the identity matrix.
    if (!HasKind(NODE_KIND_WORLD_SPACE))
        m_Kind |= NODE_KIND_DERIVED_TRANSFORM;
    for (SCENE_NODE* child : GetChildren())
        if (child)
            child->DeriveTransformsFromLocal();
}

// For a derived node parentMatrix is also an output: it returns the unscaled world matrix for the
// children, while the node stores the scaled one.
bool SCENE_NODE::UpdateWorldTransform(MATRIX& parentMatrix, const VECTOR3& scale)
{
    MATRIX world;
    if (!ComputeWorldMatrix(*this, parentMatrix, world))
        return false;
    if (m_Kind & NODE_KIND_DERIVED_TRANSFORM)
    {
        // Taken before scaling because scale travels down separately as a product. With a parent
        // scale of 2 and a child scale of 3 the child gets 6; a scaled matrix here would make it
        // 12.
        parentMatrix = world;
        world.ScaleRows(scale);
    }
    m_WorldMatrix = world;
    m_TransformFlags &= ~TRANSFORM_OUT_OF_DATE;
    return true;
}

// Expects the top of a tree, since rotation and scale start from identity and one. It returns
// false at the first node that cannot be updated; nodes already passed keep their new matrices.
bool UpdateTreeWorldTransforms(SCENE_NODE* root, bool force)
{
    if (!root)
        return false;
    return WalkTree(root, MATRIX(), VECTOR3(1.0f, 1.0f, 1.0f), force);
}

// Turns the node's third axis towards the target, spreading the turn over m_TurnTime, which each
// call reduces by dt; once that reaches zero the node faces the target at once. The target is
// compared with the local position, so it must be given in the parent's space.
void SCENE_NODE::AimAt(const VECTOR3& target, const VECTOR3& up, float dt)
{
    m_TurnTime -= dt;
    VECTOR3 d = target - m_Position;
    VECTOR3 forward;
    if (m_TurnTime <= 0.0f)
    {
        forward = d;
        forward.Normalise();
    }
    else
    {
        d.Normalise();
        const VECTOR3 current = m_Rotation.GetRow(2);
        const VECTOR3 axis = CrossProduct(current, d);
        // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN,
        // so it is clamped.
        const float cosine = std::fmax(-1.0f, std::fmin(1.0f, DotProduct(current, d)));
        const float angle = std::acos(cosine) * dt / m_TurnTime;
        MATRIX turn;
        turn.FromAxisAngle(axis, angle);
        TransformNormal(forward, current, turn);
    }
    // Removes the part of up that lies along forward, leaving a right angle between them. An up
    // parallel to forward would leave a zero vector, so callers must avoid that.
    VECTOR3 u = up - forward * DotProduct(forward, up);
    u.Normalise();
    const VECTOR3 right = CrossProduct(u, forward);
    m_Rotation.SetIdentity();
    m_Rotation.SetRow(0, right);
    m_Rotation.SetRow(1, u);
    m_Rotation.SetRow(2, forward);
    m_TransformFlags |= TRANSFORM_CHANGED;
}

SCENE_NODE* SCENE_NODE::InsertRootNode(bool recentre, const char* name)
{
    const VECTOR3 position = m_Position;
    // The position is taken out before the forced update so the bounds below are measured about
    // the node's own origin; the new root receives it further down.
    m_Position = VECTOR3();
    m_TransformFlags |= TRANSFORM_CHANGED;
    UpdateTreeWorldTransforms(this, true);

    auto* root = new (std::nothrow) GROUP_NODE();
    if (!root)
        return nullptr;
    char rootName[NAME_BUFFER];
    std::snprintf(rootName, sizeof(rootName), "%s Root", name ? name : "");
    root->SetName(rootName);
    root->m_Kind |= NODE_KIND_DERIVED_TRANSFORM;

    if (recentre)
    {
        // The box starts inverted so the first point sets both ends. If no mesh adds a point,
        // min.y stays above max.y and the test below leaves the position alone. A y range of 0 to
        // 2 gives a position of -1, centring the content on the root's height.
        VECTOR3 min(FLT_MAX, FLT_MAX, FLT_MAX), max(-FLT_MAX, -FLT_MAX, -FLT_MAX);
        ComputeHierarchyBounds(this, min, max);
        if (min.y <= max.y)
            m_Position.Set(0.0f, -(min.y + max.y) * 0.5f, 0.0f);
        m_TransformFlags |= TRANSFORM_CHANGED;
    }
    m_Parent = root;
    root->m_Children.Append(this);
    root->m_Position = position;
    root->m_Rotation.CopyRotation(m_Rotation);
    root->m_Scale = m_WorldScale;
    root->m_TransformFlags |= TRANSFORM_CHANGED;
    MATRIX identity;
    // The root has taken over this rotation, so it is cleared here; otherwise it would be applied
    // twice.
    m_Rotation.CopyRotation(identity);
    return root;
}

// ---- bounds, rays and spheres ----

int SCENE_NODE::AccumulateBounds(const MATRIX& parentMatrix, const VECTOR3& parentScale, VECTOR3& min, VECTOR3& max,
                                 int useStoredMatrix)
{
    MATRIX matrix = parentMatrix;
    VECTOR3 scale = m_Scale;
    MESH* mesh = GetMesh();
    // Skinned vertices are widened as they stand, without the node's matrix, so such a node skips
    // the world update below.
    const bool skinned = mesh && mesh->IsSkinned();
    if (!useStoredMatrix)
    {
        m_Scale.MultiplyComponents(scale, parentScale);
        if (!skinned)
        {
            const uint32_t flags = m_TransformFlags;
            UpdateWorldTransform(matrix, scale);
            // The bounds pass leaves the out-of-date mark for the renderer.
            m_TransformFlags = flags;
        }
    }
    else
        scale.Set(1.0f, 1.0f, 1.0f);

    if (mesh)
    {
        if (skinned && mesh->m_Skin && mesh->m_SkinStamp != -1)
        {
            // Skinned first so that the positions read next match the current bones.
            SkinMesh(mesh);
            if (const VECTOR3* positions = mesh->GetPositions())
                for (int i = 0; i < mesh->GetVertexCount(); ++i)
                    WidenBounds(min, max, positions[i]);
        }
        else if (const VECTOR3* positions = mesh->GetPositions())
        {
            for (int i = 0; i < mesh->GetVertexCount(); ++i)
            {
                VECTOR3 p;
                TransformPoint(p, positions[i], m_WorldMatrix);
                WidenBounds(min, max, p);
            }
        }
    }
    // Children compute their own matrices even when this node used its stored one, because the
    // flag is passed on as zero.
    for (SCENE_NODE* child : m_Children)
        child->AccumulateBounds(matrix, scale, min, max, 0);
    return m_Children.GetCount();
}

// Widens the box it is given and does not reset it, so the caller starts with an inverted one, as
// InsertRootNode does. It reads the stored world matrices, which must be up to date.
void ComputeHierarchyBounds(SCENE_NODE* node, VECTOR3& min, VECTOR3& max)
{
    if (!node)
        return;
    if (MESH* mesh = node->GetMesh())
    {
        if (mesh->IsSkinned() && mesh->HasPositionCache())
        {
            const VECTOR3* positions = mesh->GetPositions();
            for (int i = 0; i < mesh->GetVertexCount(); ++i)
                WidenBounds(min, max, positions[i]);
        }
        else if (mesh->m_BoxMin.x <= mesh->m_BoxMax.x)
        {
            // Each corner is transformed and widened, since rotation can make any of them the
            // extreme. The result encloses the mesh but may be loose: a unit cube turned 45
            // degrees about y becomes about 1.41 wide.
            for (const VECTOR3& corner : mesh->m_BoxCorners)
            {
                VECTOR3 p;
                TransformPoint(p, corner, node->m_WorldMatrix);
                WidenBounds(min, max, p);
            }
        }
    }
    for (SCENE_NODE* child : node->GetChildren())
        ComputeHierarchyBounds(child, min, max);
}

// Finds the nearest crossing between the segment and the mesh's active faces. A hit pulls end back
// to the crossing and sets distance to its length from start, so later calls with the same
// variables look for something nearer.
bool SCENE_NODE::IntersectMesh(MESH& mesh, const VECTOR3& start, VECTOR3& end, float& distance, int flags,
                               VECTOR3* normalOut, SCENE_NODE** nodeOut)
{
    const VECTOR3* positions = mesh.GetPositions();
    if (!positions || mesh.GetFaceCount() == 0)
        return false;
    const bool local = !mesh.IsSkinned();
    VECTOR3 s = start, e = end;
    if (local)
    {
        // Moving two points into mesh space is cheaper than moving every vertex out to the world.
        // Skinned meshes are tested with the points as given. A matrix with no inverse, such as
        // one with a zero scale, yields no hit.
        MATRIX inverse = m_WorldMatrix;
        if (!inverse.InvertAffine())
            return false;
        TransformPoint(s, start, inverse);
        TransformPoint(e, end, inverse);
        // Measured again because scale changes lengths: in a node scaled by 2, a world segment of
        // 10 is 5 here, and the comparison below uses mesh units.
        distance = PointDistance(e, s);
    }
    bool hit = false;
    VECTOR3 normal;
    for (int f = 0; f < mesh.GetFaceCount(); ++f)
    {
        if (!mesh.IsFaceActive(f))
            continue;
        const MESH_FACE& face = mesh.m_Faces[size_t(f)];
        const VECTOR3& a = positions[face.m_Vertices[0]];
        const VECTOR3& b = positions[face.m_Vertices[1]];
        const VECTOR3& c = positions[face.m_Vertices[2]];
        // Reject by one axis before any plane is computed.
        const float sv[3] = {s.x, s.y, s.z}, ev[3] = {e.x, e.y, e.z};
        const float av[3] = {a.x, a.y, a.z}, bv[3] = {b.x, b.y, b.z}, cv[3] = {c.x, c.y, c.z};
        bool outside = false;
        for (int axis = 0; axis < 3 && !outside; ++axis)
        {
            const float low = std::fmin(sv[axis], ev[axis]), high = std::fmax(sv[axis], ev[axis]);
            // If all three corners lie beyond the same end of the segment's range on one axis, it
            // cannot cross. For a range of 0 to 2, corners at 3, 4 and 5 are rejected.
            outside = (av[axis] < low && bv[axis] < low && cv[axis] < low) ||
                      (av[axis] > high && bv[axis] > high && cv[axis] > high);
        }
        if (outside)
            continue;
        PLANE plane;
        plane.FromPoints(a, b, c);
        const float dS = plane.DistanceTo(s), dE = plane.DistanceTo(e);
        // Both ends on the same side means no crossing. Past this test the signs differ, so dS -
        // dE below cannot be zero.
        if ((dS < 0.0f) == (dE < 0.0f))
            continue;
        // A start on the positive side meets the front of the face, otherwise the back; the flags
        // choose which of them count.
        if (dS > 0.0f ? !(flags & RAY_FRONT_FACES) : !(flags & RAY_BACK_FACES))
            continue;
        // Interpolates to the plane: with dS = 3 and dE = -1 the crossing lies 3/4 of the way
        // along.
        const VECTOR3 h = s + (e - s) * (dS / (dS - dE));
        if (!PointInTriangleInclusive(h, a, b, c))
            continue;
        const float d = PointDistance(h, s);
        if (d < distance)
        {
            // Shortening the segment lets the axis test discard more of the remaining faces. At
            // equal distance the earlier face stays.
            e = h;
            distance = d;
            hit = true;
            normal = plane.GetNormal();
            if (nodeOut)
                *nodeOut = this;
        }
    }
    if (local)
    {
        TransformPoint(end, e, m_WorldMatrix);
        if (hit && normalOut)
            TransformNormal(*normalOut, normal, m_WorldMatrix);
        // Back in world units, which the caller and the next node's test expect.
        distance = PointDistance(end, start);
    }
    else
    {
        end = e;
        if (hit && normalOut)
            *normalOut = normal;
    }
    return hit;
}

int SCENE_NODE::IntersectRay(const VECTOR3& start, VECTOR3& end, float& distance, int flags, VECTOR3* normalOut,
                             SCENE_NODE** nodeOut)
{
    const VECTOR3 original = start;
    bool hit = false;
    if (MESH* mesh = GetMesh())
        hit = IntersectMesh(*mesh, original, end, distance, flags, normalOut, nodeOut);
    // The same end and distance go to each child, so a child reports a hit when it beats what was
    // found so far, and the final values describe the nearest hit in the subtree.
    for (SCENE_NODE* child : m_Children)
        if (child->IntersectRay(original, end, distance, flags, normalOut, nodeOut))
            hit = true;
    return hit ? 1 : 0;
}

int SCENE_NODE::IntersectsSphere(const VECTOR3& centre, float radiusSquared, int useScaled)
{
    return IntersectsSphereRecursive(centre, radiusSquared, useScaled);
}

// Stops at the first face touched. Positions are used without the world matrix, so the centre must
// be in the same space as the vertices. The radius comes squared: 0.25 for a radius of 0.5. With
// useScaled set, the positions made by ScaleCollisionShape are preferred when the mesh has them.
int SCENE_NODE::IntersectsSphereRecursive(const VECTOR3& centre, float radiusSquared, int useScaled)
{
    if (MESH* mesh = GetMesh())
    {
        const VECTOR3* positions = useScaled && mesh->GetScaledPositions() ? mesh->GetScaledPositions()
                                                                           : mesh->GetPositions();
        if (positions)
            for (const MESH_FACE& face : mesh->m_Faces)
                if (face.IntersectsSphere(positions, centre, radiusSquared))
                    return 1;
    }
    for (SCENE_NODE* child : m_Children)
        if (child->IntersectsSphereRecursive(centre, radiusSquared, useScaled))
            return 1;
    return 0;
}

// Gives every subset of each mesh reached one more sphere-map layer and returns how many nodes
// changed. A node that cannot generate the coordinates returns at once, which leaves out its
// subtree too.
int SCENE_NODE::AddEnvironmentTexture(const char* name, FILEREADER* source)
{
    if (!name || !CanGenerateSphereMapCoordinates())
        return 0;
    int changed = 0;
    if (MESH* mesh = GetMesh())
        if (TEXTURE* texture = LoadMeshTexture(name, source))
        {
            TEXTURE_LAYER layer;
            layer.m_Flags = TEXTURE_LAYER_SPHERE_MAP;
            layer.m_TextureIndex = mesh->AppendTexture(texture, name);
            for (MESH_SUBSET* subset : mesh->m_Subsets)
                if (subset)
                    subset->m_Layers.push_back(layer);
            changed = 1;
        }
    for (SCENE_NODE* child : m_Children)
        changed += child->AddEnvironmentTexture(name, source);
    return changed;
}

int SCENE_NODE::RemoveEnvironmentTexture()
{
    if (!CanGenerateSphereMapCoordinates())
        return 0;
    int changed = 0;
    if (MESH* mesh = GetMesh())
    {
        int texture = -1;
        for (MESH_SUBSET* subset : mesh->m_Subsets)
        {
            if (!subset)
                continue;
            // Searches from the back, so the most recently added layer goes first. The flags must
            // match exactly; a layer with other bits set as well is kept.
            const auto last = std::find_if(subset->m_Layers.rbegin(), subset->m_Layers.rend(),
                                           [](const TEXTURE_LAYER& l) { return l.m_Flags == TEXTURE_LAYER_SPHERE_MAP; });
            if (last == subset->m_Layers.rend())
                continue;
            texture = std::max(texture, last->m_TextureIndex);
            // A reverse iterator's base is one element past the one it names, so stepping once
            // more before taking base gives the layer itself. For two layers with the match last,
            // base is the end and the stepped base is index 1.
            subset->m_Layers.erase(std::next(last).base());
        }
        // The texture goes with its layers when it is the last of the list
        // and no layer still names it.
        const auto named = [&](int index) {
            for (MESH_SUBSET* subset : mesh->m_Subsets)
                if (subset)
                    for (const TEXTURE_LAYER& l : subset->m_Layers)
                        if (l.m_TextureIndex == index)
                            return true;
            return false;
        };
        // Removing a texture from the middle would shift the indices stored in other layers, so
        // one that is not last stays in the list.
        if (texture >= 0 && texture == mesh->m_Textures.GetCount() - 1 && !named(texture))
        {
            if (TEXTURE* t = mesh->m_Textures.GetAt(texture))
                ReleaseMeshTexture(t);
            mesh->m_Textures.RemoveAt(texture);
            // Keeps the names in step with the textures, index for index.
            mesh->m_TextureNames.resize(size_t(texture));
        }
        changed = texture >= 0 ? 1 : 0;
    }
    for (SCENE_NODE* child : m_Children)
        changed += child->RemoveEnvironmentTexture();
    return changed;
}

void SCENE_NODE::ScaleCollisionShape(const VECTOR3& scale)
{
    ScaleCollisionShapeRecursive(scale);
}

// Passes the same scale to every mesh below; the nodes' own scales are not multiplied in.
void SCENE_NODE::ScaleCollisionShapeRecursive(const VECTOR3& scale)
{
    if (MESH* mesh = GetMesh())
        mesh->BuildScaledPositions(scale);
    for (SCENE_NODE* child : m_Children)
        child->ScaleCollisionShapeRecursive(scale);
}

PLANE* ComputeBoxFacePlanes(const VECTOR3 corners[8])
{
    // The result lives in one static array: the caller must not free it, and the next call
    // overwrites it. The order of the corners in each triple decides which way that plane faces.
    static PLANE planes[6];
    static const int triples[6][3] = {{0, 1, 2}, {0, 4, 1}, {2, 1, 5}, {7, 3, 2}, {3, 7, 4}, {5, 4, 7}};
    for (int i = 0; i < 6; ++i)
        planes[i].FromPoints(corners[triples[i][0]], corners[triples[i][1]], corners[triples[i][2]]);
    return planes;
}

// ---- pose hand-over ----

void SCENE_NODE::StorePoseBone(POSE_BONE& bone)
{
    bone.m_Node = this;
    bone.m_Position = m_Position;
    bone.m_Rotation.SetFromMatrix(m_Rotation);
    bone.m_Scale = m_Scale;
    // Assigned rather than added, so any value still waiting in the record is dropped;
    // ApplyPoseBone then leaves the node alone until a new one is flagged.
    bone.m_Flags = POSE_CAPTURED;
}

void SCENE_NODE::ApplyPoseBone(POSE_BONE& bone)
{
    if (bone.m_Flags & POSE_POSITION)
    {
        m_Position = bone.m_Position;
        m_TransformFlags |= TRANSFORM_CHANGED;
    }
    if (bone.m_Flags & POSE_SCALE)
    {
        m_Scale = bone.m_Scale;
        m_TransformFlags |= TRANSFORM_CHANGED;
    }
    if (bone.m_Flags & POSE_ROTATION)
        bone.m_Rotation.ToMatrix(m_Rotation);
    // Cleared once delivered, so a later ApplyPose does not overwrite a position set directly in
    // the meantime. Other flags stay.
    bone.m_Flags &= ~(POSE_POSITION | POSE_SCALE | POSE_ROTATION);
}

void SCENE_NODE::ApplyPose(POSE* pose)
{
    // Null stands for the node's own pose; with neither there is nothing to apply.
    if (!pose)
        pose = m_Pose;
    if (!pose)
        return;
    // As a rule every record was applied and cleared already this frame:
    // only those holding values reach their node.
    for (int i = 0; i < pose->m_Count; ++i)
    {
        POSE_BONE& bone = pose->m_Bones[i];
        if (bone.m_Flags & (POSE_POSITION | POSE_SCALE | POSE_ROTATION))
            if (SCENE_NODE* node = bone.m_Node)
                node->ApplyPoseBone(bone);
    }
}

// Applies the bone and builds the scaled world matrix in one step, whatever the node's kind.
// parentMatrix must be unscaled, and the parent's stored matrix must already be current because
// the translation goes through it.
void SCENE_NODE::UpdateWorldFromPose(POSE_BONE& bone, const MATRIX& parentMatrix, const VECTOR3& parentScale)
{
    ApplyPoseBone(bone);
    MatrixMultiplyRotation(m_WorldMatrix, m_Rotation, parentMatrix);
    VECTOR3 translation = m_Position;
    if (m_Parent)
        TransformPoint(translation, m_Position, m_Parent->m_WorldMatrix);
    m_WorldMatrix.SetTranslation(translation);
    VECTOR3 scale;
    m_Scale.MultiplyComponents(scale, parentScale);
    m_WorldMatrix.ScaleRows(scale);
}

// ---- binary records ----

int SCENE_NODE::SaveTransform(BINARY_FILE& out)
{
    WriteVectorFloats(out, m_Position);
    WriteMatrix(out, m_Rotation);
    WriteVectorFloats(out, m_Scale);
    return 1;
}

int SCENE_NODE::LoadTransform(FILEREADER& in)
{
    CHUNK_INPUT input(in);
    // Reads in SaveTransform's order and stops at the first failure, leaving the fields already
    // read changed.
    return input.Vector(m_Position) && input.Matrix(m_Rotation) && input.Vector(m_Scale) ? 1 : 0;
}

int SCENE_NODE::Save(BINARY_FILE& out)
{
    WriteMatrix(out, m_WorldMatrix);
    out.WriteInt(int32_t(m_Kind));
    // A null name is stored as this word, so an unnamed node comes back from the file with it as
    // its name.
    out.WriteString(m_Name ? m_Name : "UNNAMED");
    WriteVectorFloats(out, m_WorldScale);
    out.WriteFloat(m_Quaternion.x);
    out.WriteFloat(m_Quaternion.y);
    out.WriteFloat(m_Quaternion.z);
    out.WriteFloat(m_Quaternion.w);
    return 1;
}

int SCENE_NODE::Load(FILEREADER& in, FILEREADER&)
{
    CHUNK_INPUT input(in);
    uint32_t kind = 0;
    char name[NAME_BUFFER];
    if (!input.Matrix(m_WorldMatrix) || !input.UInt(kind) || !input.String(name, int(sizeof(name))) ||
        !input.Vector(m_WorldScale) || !input.Quaternion(m_Quaternion))
        return 0;
    // Kind and name are taken over after the whole record has been read, so a short record leaves
    // both as they were.
    m_Kind = kind;
    SetName(name);
    return 1;
}

int SCENE_NODE::SaveChildren(BINARY_FILE& out)
{
    int result = 1;
    out.WriteInt(m_Children.GetCount());
    for (SCENE_NODE* child : m_Children)
    {
        // The kind goes ahead of the record because the loader needs it to choose the class before
        // it can read the rest. A failed child does not stop the loop, so the number of records
        // attempted still matches the count.
        out.WriteInt(int32_t(child->m_Kind));
        if (!child->Save(out))
            result = 0;
    }
    return result;
}

int SCENE_NODE::LoadChildren(FILEREADER& in, FILEREADER& textureSource, bool stopOnFailure)
{
    CHUNK_INPUT input(in);
    int32_t count = 0;
    if (!input.Count(count, INT32_MAX, MIN_CHILD_RECORD))
        return 0;
    // A node without children passes even at the limit, since it goes no deeper.
    if (count > 0 && s_LoadDepth >= MAX_NODE_DEPTH)
        return 0;
    ++s_LoadDepth;
    int result = 1;
    for (int i = 0; i < count; ++i)
    {
        uint32_t kind = 0;
        if (!input.UInt(kind))
        {
            result = 0;
            break;
        }
        SCENE_NODE* child = CreateChildNodeOfKind(kind);
        if (!child)
        {
            result = 0;
            break;
        }
        // Linked before its record is read, so a child that fails to load already belongs to this
        // node and is freed with it.
        child->m_Parent = this;
        m_Children.Append(child);
        if (!child->Load(in, textureSource) && stopOnFailure)
        {
            result = 0;
            break;
        }
    }
    // Every exit from the loop is a break, so the depth is lowered on failure too; a return inside
    // the loop would leave it too high for later loads.
    --s_LoadDepth;
    return result;
}

// ---- GROUP_NODE ----

GROUP_NODE::GROUP_NODE()
{
    m_Kind = NODE_KIND_GROUP;
}

int GROUP_NODE::Save(BINARY_FILE& out)
{
    // The local transform comes first, then the common record, then the children; Load depends on
    // this order.
    SaveTransform(out);
    SCENE_NODE::Save(out);
    return SaveChildren(out);
}

int GROUP_NODE::Load(FILEREADER& in, FILEREADER& textureSource)
{
    // The kind read here replaces the one set by the constructor.
    if (!LoadTransform(in) || !SCENE_NODE::Load(in, textureSource))
        return 0;
    return LoadChildren(in, textureSource, true);
}
