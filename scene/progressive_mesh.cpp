/*
 * Changes a mesh's triangle count in steps by collapsing edges and undoing the collapses. Each
 * record names two faces that vanish, the ends U and V of the collapsed edge, the vertex W that
 * replaces them, and the faces whose corners are renamed. m_RefinedCount splits m_Records: those
 * below it are undone and those from it on are applied, so Coarsen walks down from it and Refine
 * up. Both finish by rewriting the subsets' index buffers from the active faces. BuildLevels works
 * out the records from a plain mesh, and the chunk methods store and load them after the base
 * mesh's data.
 */
#include "scene/progressive_mesh.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <utility>

#include "core/binary_file.h"
#include "core/file_reader.h"
#include "scene/chunk_input.h"

namespace
{

// The least bytes of one record in the file: seven 16-bit values.
constexpr int64_t MIN_RECORD_BYTES = 14;

void Replace(MESH_FACE& face, uint16_t from, uint16_t to)
{
    for (uint16_t& v : face.m_Vertices)
        if (v == from)
            v = to;
}

bool ReadList(CHUNK_INPUT& in, std::vector<uint16_t>& list, int faceCount)
{
    // The count is held against the bytes left, two for each face number, before the list is
    // sized, so a damaged count cannot cause a large allocation for data that is not there.
    uint16_t count = 0;
    if (!in.Word(count) || int64_t(count) * 2 > in.GetRemaining())
        return in.Fail();
    list.resize(count);
    // Each number later indexes m_Faces without a further check, so one past the last face fails
    // the read here.
    for (uint16_t& face : list)
        if (!in.Word(face) || face >= faceCount)
            return in.Fail();
    return true;
}

void WriteList(BINARY_FILE& out, const std::vector<uint16_t>& list)
{
    // The count fits 16 bits: BuildLevels keeps at most 65535 faces and lists a face once per
    // vertex, and a list read from a file had a 16-bit count already.
    out.WriteWord(uint16_t(list.size()));
    for (uint16_t face : list)
        out.WriteWord(face);
}

} // namespace

PROGRESSIVE_MESH::PROGRESSIVE_MESH()
{
    m_Flags |= MESH_FLAG_PROGRESSIVE;
}

PROGRESSIVE_MESH::~PROGRESSIVE_MESH() = default;

bool PROGRESSIVE_MESH::IsFaceActive(int face) const
{
    return m_FaceSet.TestBit(face);
}

float PROGRESSIVE_MESH::GetDetail() const
{
    return m_Records.empty() ? 1.0f : float(m_RefinedCount) / float(m_Records.size());
}

int PROGRESSIVE_MESH::SetDetail(float detail)
{
    // The cast cuts toward zero, so the result depends on the side it is reached from. With 10
    // records and detail 0.75, the target is 7.5: from 4 refined, 3.5 becomes 3 steps up to 7;
    // from 9, -1.5 becomes 1 step down to 8. A detail outside 0 to 1 ends at the nearest limit,
    // because Coarsen and Refine stop there.
    const int k = int(float(m_Records.size()) * detail - float(m_RefinedCount));
    if (k < 0)
        return Coarsen(-k);
    if (k > 0)
        return Refine(k);
    return 1;
}

void PROGRESSIVE_MESH::SetMinimumDetail()
{
    Coarsen(m_RefinedCount);
}

void PROGRESSIVE_MESH::SetMaximumDetail()
{
    Refine(int(m_Records.size()) - m_RefinedCount);
}

// The vertex that survives needs no renaming, so its list is skipped. With U = 3, V = 8 and W = 8,
// faces of the first list have 3 turned into 8 and the second list is left alone; a W that is
// neither end renames through both lists.
void PROGRESSIVE_MESH::ApplyCollapse(const COLLAPSE_RECORD& record)
{
    if (record.m_W == record.m_V || record.m_W != record.m_U)
        for (uint16_t face : record.m_List1)
            Replace(m_Faces[face], record.m_U, record.m_W);
    if (record.m_W == record.m_U || record.m_W != record.m_V)
        for (uint16_t face : record.m_List2)
            Replace(m_Faces[face], record.m_V, record.m_W);
}

// Takes the same lists under the same conditions as ApplyCollapse, with the renaming turned round.
// The lists are needed because a collapse leaves W in faces that had it before as well as in
// renamed ones, and the corners alone no longer tell them apart.
void PROGRESSIVE_MESH::UndoCollapse(const COLLAPSE_RECORD& record)
{
    if (record.m_W == record.m_V || record.m_W != record.m_U)
        for (uint16_t face : record.m_List1)
            Replace(m_Faces[face], record.m_W, record.m_U);
    if (record.m_W == record.m_U || record.m_W != record.m_V)
        for (uint16_t face : record.m_List2)
            Replace(m_Faces[face], record.m_W, record.m_V);
}

int PROGRESSIVE_MESH::Coarsen(int steps)
{
    while (m_RefinedCount > 0 && steps > 0)
    {
        // The count drops before the record is read: with 4 records refined, this applies record 3
        // and leaves 3 refined. Collapses must be applied strictly in this order, since each
        // record's vertex numbers assume the state left by the one before.
        const COLLAPSE_RECORD& record = m_Records[size_t(--m_RefinedCount)];
        m_FaceSet.ClearBit(record.m_Face1);
        m_FaceSet.ClearBit(record.m_Face2);
        ApplyCollapse(record);
        m_ActiveFaceCount -= 2;
        --steps;
    }
    RebuildIndexBuffers();
    return 1;
}

int PROGRESSIVE_MESH::Refine(int steps)
{
    while (m_RefinedCount < int(m_Records.size()) && steps > 0)
    {
        // The mirror of Coarsen: with 4 records refined, this undoes record 4 and leaves 5
        // refined.
        const COLLAPSE_RECORD& record = m_Records[size_t(m_RefinedCount++)];
        m_FaceSet.SetBit(record.m_Face1);
        m_FaceSet.SetBit(record.m_Face2);
        UndoCollapse(record);
        m_ActiveFaceCount += 2;
        --steps;
    }
    // Runs even when no step was taken, so a call at the limit still refreshes the buffers.
    RebuildIndexBuffers();
    return 1;
}

void PROGRESSIVE_MESH::RebuildIndexBuffers()
{
    for (MESH_SUBSET* subset : m_Subsets)
    {
        // The active faces are counted first so that the buffer can be sized before it is locked.
        // The writing loop below applies the same test, so it never writes more than 3 * present
        // indices.
        int present = 0;
        for (uint16_t face : subset->m_FaceNumbers)
            if (face < m_Faces.size() && IsFaceActive(face))
                ++present;
        // A buffer made from the file's index count may be smaller than the
        // subset's face list: grow it rather than write past it.
        if ((!subset->m_IndexBuffer || subset->m_IndexCapacity < 3 * present) && !subset->CreateIndexBuffer(3 * present))
            continue;
        void* data = nullptr;
        // When the lock fails, the subset keeps its former index and triangle counts.
        if (subset->m_IndexBuffer->Lock(0, 0, &data, 0) != D3D_OK || !data)
            continue;
        int written = 0;
        for (uint16_t face : subset->m_FaceNumbers)
        {
            if (face >= m_Faces.size() || !IsFaceActive(face))
                continue;
            for (uint16_t v : m_Faces[face].m_Vertices)
            {
                // The element width must match the buffer's format, though the vertex numbers
                // themselves are 16-bit. Ten active faces give 30 indices and a triangle count of
                // 10.
                if (subset->Is32Bit())
                    static_cast<uint32_t*>(data)[written++] = v;
                else
                    static_cast<uint16_t*>(data)[written++] = v;
            }
        }
        subset->m_IndexBuffer->Unlock();
        subset->m_IndexCount = written;
        subset->m_TriangleCount = written / 3;
    }
}

// Marks every face present. m_RefinedCount is not touched, so the caller has to bring it into line
// with the full face set.
void PROGRESSIVE_MESH::ResetFaceSet()
{
    m_FaceSet.Free();
    m_FaceSet.SetSize(int(m_Faces.size()));
    m_FaceSet.SetAll();
    m_ActiveFaceCount = int(m_Faces.size());
}

int PROGRESSIVE_MESH::WriteMeshChunk(BINARY_FILE& out)
{
    // The base mesh must be written with every record undone, because ReadMeshChunk starts by
    // taking all records as refined. The mesh stays at that detail after the write.
    SetMaximumDetail();
    const int result = MESH::WriteMeshChunk(out);
    out.WriteInt(int32_t(m_Records.size()));
    for (const COLLAPSE_RECORD& record : m_Records)
    {
        for (uint16_t value : {record.m_Face1, record.m_Face2, record.m_U, record.m_V, record.m_W})
            out.WriteWord(value);
        WriteList(out, record.m_List1);
        WriteList(out, record.m_List2);
    }
    return result;
}

int PROGRESSIVE_MESH::ReadMeshChunk(SCENE_NODE* owner, FILEREADER& in, FILEREADER* textureSource)
{
    // The base mesh comes first: its face and vertex counts are the bounds for the record values
    // below.
    if (!MESH::ReadMeshChunk(owner, in, textureSource))
        return 0;
    m_Flags |= MESH_FLAG_PROGRESSIVE;
    CHUNK_INPUT input(in);
    int32_t count = 0;
    if (!input.Count(count, 65536, MIN_RECORD_BYTES))
        return 0;
    const int faces = GetFaceCount();
    m_Records.assign(size_t(count), COLLAPSE_RECORD{});
    for (COLLAPSE_RECORD& record : m_Records)
    {
        if (!input.Word(record.m_Face1) || !input.Word(record.m_Face2) || !input.Word(record.m_U) ||
            !input.Word(record.m_V) || !input.Word(record.m_W) || !ReadList(input, record.m_List1, faces) ||
            !ReadList(input, record.m_List2, faces))
            return 0;
        // These values index the faces and vertices without further checks once the records are in
        // use, so a record out of bounds fails the whole read.
        if (record.m_Face1 >= faces || record.m_Face2 >= faces || record.m_U >= m_VertexCount ||
            record.m_V >= m_VertexCount || record.m_W >= m_VertexCount)
            return 0;
    }
    // The full face set and m_RefinedCount = count must both be in place before Coarsen, which
    // clears two face bits and takes 2 off the active count for each record.
    ResetFaceSet();
    m_RefinedCount = count;
    // Applies every record and undoes it again, ending with all records refined and the index
    // buffers rewritten.
    Coarsen(count);
    Refine(count);
    return 1;
}

bool PROGRESSIVE_MESH::BuildLevels()
{
    // The collapse search needs the split lists to know which vertices must stay, and the cached
    // positions to measure costs.
    if (!m_HasSplitLists || !m_HasPositionCache)
        return false;

    // Degenerate faces go, and the subsets' face lists are renumbered.
    std::vector<int> newIndex(m_Faces.size(), -1);
    std::vector<MESH_FACE> kept;
    for (size_t f = 0; f < m_Faces.size(); ++f)
    {
        const uint16_t* v = m_Faces[f].m_Vertices;
        if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2])
            continue;
        // Maps old face numbers to new ones, with -1 for a dropped face: if face 1 of three is
        // degenerate, the map reads 0, -1, 1.
        newIndex[f] = int(kept.size());
        kept.push_back(m_Faces[f]);
    }
    // Face numbers are stored in 16 bits. The test comes before m_Faces is replaced, so a refusal
    // leaves the mesh unchanged.
    if (kept.size() > 65535)
        return false;
    m_Faces = std::move(kept);
    for (MESH_SUBSET* subset : m_Subsets)
    {
        std::vector<uint16_t> faces;
        for (uint16_t face : subset->m_FaceNumbers)
            if (face < newIndex.size() && newIndex[face] >= 0)
                faces.push_back(uint16_t(newIndex[face]));
        subset->m_FaceNumbers = std::move(faces);
    }
    // The planes go by face number, and the numbers have just changed.
    m_FacePlanes.clear();
    m_FacePlanesStale = 1;

    // Every face present.
    ResetFaceSet();
    const std::vector<VECTOR3>& positions = m_PositionCache;
    std::vector<COLLAPSE_RECORD> applied;

    // The edges between two faces, in a shuffled order: among collapses of
    // equal cost the first in this order wins. Edges that collapses make
    // later come after these, in vertex order.
    std::map<std::pair<int, int>, int> edgeOrder;
    {
        std::map<std::pair<int, int>, int> faceCounts;
        for (const MESH_FACE& face : m_Faces)
            for (int c = 0; c < 3; ++c)
            {
                const int a = face.m_Vertices[c], b = face.m_Vertices[(c + 1) % 3];
                // The smaller vertex number comes first in the key, so two faces that run along an
                // edge in opposite directions count for the same edge.
                ++faceCounts[{std::min(a, b), std::max(a, b)}];
            }
        std::vector<std::pair<int, int>> shuffled;
        for (const auto& [edge, count] : faceCounts)
            if (count == 2)
                shuffled.push_back(edge);
        const size_t count = shuffled.size();
        // Swaps two randomly picked places, as many times as there are edges, so the order depends
        // on the state of std::rand. The product is a double, which keeps it from overflowing an
        // int, and an empty list never reaches the division by count.
        for (size_t i = 0; i < count; ++i)
            std::swap(shuffled[size_t(int64_t(std::rand() * 33.3) % int64_t(count))],
                      shuffled[size_t(int64_t(std::rand() * 33.3) % int64_t(count))]);
        for (size_t i = 0; i < count; ++i)
            edgeOrder[shuffled[i]] = int(i);
    }

    // Collapse the cheapest allowed edge until none is allowed.
    for (;;)
    {
        // Both tables are built anew each round, because the last collapse renamed corners and
        // removed two faces.
        std::vector<std::vector<uint16_t>> users(static_cast<size_t>(m_VertexCount));
        std::map<std::pair<int, int>, std::vector<int>> edges;
        for (size_t f = 0; f < m_Faces.size(); ++f)
        {
            if (!IsFaceActive(int(f)))
                continue;
            const uint16_t* v = m_Faces[f].m_Vertices;
            for (int c = 0; c < 3; ++c)
            {
                users[v[c]].push_back(uint16_t(f));
                const int a = v[c], b = v[(c + 1) % 3];
                edges[{std::min(a, b), std::max(a, b)}].push_back(int(f));
            }
        }
        // A vertex on an edge of one face, or split from another, stays.
        std::vector<char> locked(static_cast<size_t>(m_VertexCount), 0);
        // Moving a vertex on an open edge would change the mesh's outline, so both ends are
        // locked. A locked vertex may still be the one another moves onto.
        for (const auto& [edge, faces] : edges)
            if (faces.size() == 1)
                locked[size_t(edge.first)] = locked[size_t(edge.second)] = 1;
        for (int v = 0; v < m_VertexCount && size_t(v) < m_SplitLists.size(); ++v)
            if (!m_SplitLists[size_t(v)].m_Vertices.empty())
                locked[size_t(v)] = 1;

        // Prices moving one vertex onto another as the sum of squared distances from the target to
        // the old planes of the faces that remain. Distances of 0.5 and 2 cost 0.25 + 4 = 4.25,
        // while a flat surrounding costs 0. The cost is meaningful only when the result is true.
        auto moveCost = [&](int from, int to, int faceA, int faceB, float& cost) {
            if (locked[size_t(from)])
                return false;
            cost = 0.0f;
            for (uint16_t f : users[size_t(from)])
            {
                // The two faces on the edge vanish with the collapse, so their change of shape
                // does not count.
                if (f == faceA || f == faceB)
                    continue;
                MESH_FACE moved = m_Faces[f];
                const VECTOR3 a = positions[moved.m_Vertices[0]], b = positions[moved.m_Vertices[1]],
                              c = positions[moved.m_Vertices[2]];
                PLANE old;
                old.FromPoints(a, b, c);
                Replace(moved, uint16_t(from), uint16_t(to));
                // A remaining face that would end up with two equal corners rules out the move.
                if (moved.m_Vertices[0] == moved.m_Vertices[1] || moved.m_Vertices[1] == moved.m_Vertices[2] ||
                    moved.m_Vertices[0] == moved.m_Vertices[2])
                    return false;
                const VECTOR3 n = CrossProduct(positions[moved.m_Vertices[1]] - positions[moved.m_Vertices[0]],
                                               positions[moved.m_Vertices[2]] - positions[moved.m_Vertices[0]]);
                // A negative product means the face would turn by more than a right angle and so
                // fold over.
                if (DotProduct(n, old.GetNormal()) < 0.0f)
                    return false;
                const float d = old.DistanceTo(positions[size_t(to)]);
                cost += d * d;
            }
            return true;
        };

        // Holds pointers into the edge map, which must not change until the choice is made.
        std::vector<std::pair<const std::pair<int, int>*, const std::vector<int>*>> candidates;
        for (const auto& [edge, faces] : edges)
            if (faces.size() == 2)
                candidates.emplace_back(&edge, &faces);
        // Edges missing from edgeOrder share one rank behind the rest: with 40 ordered edges the
        // ranks are 0 to 39 and new edges get 40. The sort has to be stable so that those keep the
        // map's vertex order.
        std::stable_sort(candidates.begin(), candidates.end(), [&](const auto& x, const auto& y) {
            const auto rank = [&](const std::pair<int, int>& edge) {
                const auto at = edgeOrder.find(edge);
                return at == edgeOrder.end() ? int(edgeOrder.size()) : at->second;
            };
            return rank(*x.first) < rank(*y.first);
        });
        float best = FLT_MAX;
        COLLAPSE_RECORD choice;
        bool found = false;
        for (const auto& [edgeAt, facesAt] : candidates)
        {
            const std::pair<int, int>& edge = *edgeAt;
            const std::vector<int>& faces = *facesAt;
            const int u = edge.first, v = edge.second;
            float cost;
            // Both directions are priced, since they disturb different faces and either end may be
            // locked. The strict comparison lets the earlier candidate win a tie, and U onto V win
            // over V onto U.
            if (moveCost(u, v, faces[0], faces[1], cost) && cost < best)
            {
                best = cost;
                choice.m_U = uint16_t(u), choice.m_V = uint16_t(v), choice.m_W = uint16_t(v);
                choice.m_Face1 = uint16_t(faces[0]), choice.m_Face2 = uint16_t(faces[1]);
                found = true;
            }
            if (moveCost(v, u, faces[0], faces[1], cost) && cost < best)
            {
                best = cost;
                choice.m_U = uint16_t(u), choice.m_V = uint16_t(v), choice.m_W = uint16_t(u);
                choice.m_Face1 = uint16_t(faces[0]), choice.m_Face2 = uint16_t(faces[1]);
                found = true;
            }
        }
        if (!found)
            break;
        choice.m_List1 = users[choice.m_U];
        choice.m_List2 = users[choice.m_V];
        // With their bits cleared, the two faces are left out of the next round's tables. Each
        // round removes two faces, so the loop must end.
        m_FaceSet.ClearBit(choice.m_Face1);
        m_FaceSet.ClearBit(choice.m_Face2);
        m_ActiveFaceCount -= 2;
        ApplyCollapse(choice);
        applied.push_back(std::move(choice));
    }

    // The first collapse applied becomes the last record; back to full detail.
    m_Records.assign(applied.rbegin(), applied.rend());
    // Every collapse has been applied at this point, which in terms of m_RefinedCount means none
    // is refined.
    m_RefinedCount = 0;
    // The extra step has no effect, as Refine stops at the last record; the index buffers are
    // rewritten even when no collapse was found.
    Refine(int(m_Records.size()) + 1);
    return true;
}
