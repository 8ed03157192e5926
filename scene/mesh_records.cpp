/*
 * Reads and writes the binary records that make up a mesh, and converts normals and weights to and
 * from their compact stored forms. Readers check counts before sizing their arrays, and return
 * false as soon as a read fails or a value is out of range, which leaves the record partly filled.
 * Writers emit the fields in the order the readers expect, so a layout change has to be made on
 * both sides. Subsets keep their indices in a Direct3D buffer that is locked for copying, and
 * their face and vertex numbers are checked by a separate call once the mesh's totals are known.
 */
#include "scene/mesh_records.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/binary_file.h"
#include "scene/chunk_input.h"
#include "scene/geometry.h"
#include "scene/mesh_services.h"

namespace
{

// Bounds on chunk counts beyond what the remaining bytes already limit.
constexpr int32_t MAX_LAYERS = 64;
// At 4 bytes an index this limit comes to 2^30 bytes, so the buffer length still fits a 32-bit
// UINT.
constexpr int32_t MAX_INDICES = 1 << 28;

} // namespace

// Maps -1..1 to a signed byte: 1.0 scales to 127.5 and gives 127, -1.0 gives -127, and 0.5 scales
// to 63.75 and gives 63.
int8_t QuantiseNormalComponent(float value)
{
    // The first test below is written as a negation so that NaN, which fails comparisons, also
    // returns there and never reaches the integer cast, where it would be undefined.
    const float scaled = value * 127.5f;
    // Truncation toward zero; clamp so that out-of-range normals do not wrap.
    if (!(scaled > -128.0f))
        return -128;
    if (scaled >= 127.0f)
        return 127;
    return int8_t(int(scaled));
}

// Multiplies by the inverse of the same scale, so a round trip is close but not exact: 1.0 is
// stored as 127 and comes back as about 0.996. The result may need normalising where unit length
// matters.
float DequantiseNormalComponent(int8_t value)
{
    return float(value) * (1.0f / 127.5f);
}

// Maps 0..1 to 0..65535 by truncation, so 0.5 becomes 32767. Negative weights and NaN become 0,
// and weights above 1 become 65535.
uint16_t QuantiseWeight(float weight)
{
    const float scaled = weight * 65535.0f;
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 65535.0f)
        return 65535;
    return uint16_t(uint32_t(scaled));
}

// The result lies between 0 and 1, whatever 16 bits were stored.
float DequantiseWeight(uint16_t value)
{
    return float(value) * (1.0f / 65535.0f);
}

// Takes 15 bytes a vertex: 12 of position and 3 of normal. The arrays are sized up front, so
// callers must have checked the count against the remaining bytes, and it must not be negative.
bool ReadPositionsAndNormals(CHUNK_INPUT& in, int count, std::vector<VECTOR3>& positions,
                             std::vector<VECTOR3>& normals)
{
    positions.assign(size_t(count), VECTOR3());
    normals.assign(size_t(count), VECTOR3());
    for (int i = 0; i < count; ++i)
        if (!in.Vector(positions[size_t(i)]) || !ReadQuantisedNormal(in, normals[size_t(i)]))
            return false;
    return true;
}

// Writes exactly `count` rows even when an array is shorter, filling in default vectors, so the
// data always agrees with the count the caller has written.
void WritePositionsAndNormals(BINARY_FILE& out, const std::vector<VECTOR3>& positions,
                              const std::vector<VECTOR3>& normals, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        const VECTOR3 p = i < positions.size() ? positions[i] : VECTOR3();
        out.WriteFloat(p.x);
        out.WriteFloat(p.y);
        out.WriteFloat(p.z);
        WriteQuantisedNormal(out, i < normals.size() ? normals[i] : VECTOR3());
    }
}

// One influence: a bone index (a palette index, never negative) and a weight.
bool ReadBoneWeight(CHUNK_INPUT& in, int& bone, float& weight)
{
    int8_t index = 0;
    uint16_t value = 0;
    if (!in.Byte(index) || !in.Word(value))
        return false;
    // The byte is signed, so stored values from 128 up arrive negative and are refused. Usable
    // bone indices run from 0 to 127.
    if (index < 0)
        return in.Fail();
    bone = index;
    weight = DequantiseWeight(value);
    return true;
}

void WriteQuantisedNormal(BINARY_FILE& out, const VECTOR3& normal)
{
    out.WriteChar(char(QuantiseNormalComponent(normal.x)));
    out.WriteChar(char(QuantiseNormalComponent(normal.y)));
    out.WriteChar(char(QuantiseNormalComponent(normal.z)));
}

bool ReadQuantisedNormal(CHUNK_INPUT& in, VECTOR3& normal)
{
    int8_t v[3];
    if (!in.Bytes(v, 3))
        return false;
    normal.Set(DequantiseNormalComponent(v[0]), DequantiseNormalComponent(v[1]), DequantiseNormalComponent(v[2]));
    return true;
}

// Does not check the corner indices; `positions` must cover the face's three vertices. The radius
// is passed already squared.
bool MESH_FACE::IntersectsSphere(const VECTOR3* positions, const VECTOR3& centre, float radiusSquared) const
{
    return TriangleTouchesSphere(positions[m_Vertices[0]], positions[m_Vertices[1]], positions[m_Vertices[2]], centre,
                                 radiusSquared);
}

// ---- MESH_SUBSET ----

MESH_SUBSET::~MESH_SUBSET()
{
    ReleaseIndexBuffer();
}

// Existing layers are reset as well, even when the count does not change. A negative count gives
// no layers.
void MESH_SUBSET::SetLayerCount(int n)
{
    m_Layers.assign(size_t(std::max(n, 0)), TEXTURE_LAYER{});
}

// On a bad index `out` keeps its former contents, so callers must test the result.
bool MESH_SUBSET::GetLayer(int index, TEXTURE_LAYER& out) const
{
    if (index < 0 || index >= GetLayerCount())
        return false;
    out = m_Layers[size_t(index)];
    return true;
}

// Compares draw state only: flags, values and the layers in order. Triangle counts, index format
// and the indices themselves are not compared.
bool MESH_SUBSET::IsBatchCompatible(const MESH_SUBSET& other) const
{
    if (m_ByteFlag != other.m_ByteFlag || m_SecondByte != other.m_SecondByte || m_Flags != other.m_Flags ||
        m_Values[0] != other.m_Values[0] || m_Values[1] != other.m_Values[1] || m_Layers.size() != other.m_Layers.size())
        return false;
    for (size_t i = 0; i < m_Layers.size(); ++i)
        if (!(m_Layers[i] == other.m_Layers[i]))
            return false;
    return true;
}

// Can be called repeatedly, as the pointer is cleared after the release. The index count is left
// alone, so a caller that drops the buffer for good must deal with that field itself.
void MESH_SUBSET::ReleaseIndexBuffer()
{
    if (m_IndexBuffer)
        m_IndexBuffer->Release();
    m_IndexBuffer = nullptr;
    m_IndexCapacity = 0;
}

// Uses the current index format, which must be set beforehand: 6 indices take 12 bytes at 16 bits
// and 24 at 32 bits. The old buffer is released first, so its contents are lost even if creation
// fails. Sets the capacity but not the index count.
bool MESH_SUBSET::CreateIndexBuffer(int count)
{
    ReleaseIndexBuffer();
    const UINT length = UINT(std::max(count, 0)) * (Is32Bit() ? 4u : 2u);
    if (CreateMeshIndexBuffer(length, D3DUSAGE_WRITEONLY, Is32Bit() ? D3DFMT_INDEX32 : D3DFMT_INDEX16,
                              D3DPOOL_MANAGED, &m_IndexBuffer) != D3D_OK ||
        !m_IndexBuffer)
        return false;
    m_IndexCapacity = std::max(count, 0);
    return true;
}

// Fills the subset in stream order. Face numbers and indices are only stored here; CheckBounds
// must approve them before they are used to look up faces or vertices.
bool MESH_SUBSET::Read(CHUNK_INPUT& in)
{
    int32_t layerCount = 0;
    if (!in.Int(m_Flags) || !in.Int(m_Values[0]) || !in.Int(m_Values[1]) || !in.Int(m_TriangleCount) ||
        !in.Count(layerCount, MAX_LAYERS, 12))
        return false;
    // The layer count was limited using 12 bytes a layer, the size of the three integers read
    // below.
    SetLayerCount(layerCount);
    for (TEXTURE_LAYER& layer : m_Layers)
        if (!in.Int(layer.m_Flags) || !in.Int(layer.m_TextureIndex) || !in.Int(layer.m_TexCoordSet))
            return false;
    if (!ReadIndexBuffer(in))
        return false;
    int32_t faceNumbers = 0;
    if (!in.Count(faceNumbers, 65536, 2))
        return false;
    m_FaceNumbers.resize(size_t(faceNumbers));
    for (uint16_t& face : m_FaceNumbers)
    {
        int16_t value = 0;
        if (!in.Short(value))
            return false;
        // The cast undoes the signed read: face 40000 arrives as -25536 and becomes 40000 again.
        face = uint16_t(value);
    }
    // The triangle count is the primitive count of the draw: it may not ask
    // for more indices than the buffer holds.
    if (m_TriangleCount < 0 || int64_t(m_TriangleCount) * 3 > m_IndexCount)
        return in.Fail();
    int32_t flag = 0;
    if (!in.Int(flag))
        return false;
    // Any nonzero integer becomes 1, so the narrowing to a byte cannot turn a value such as 256
    // into 0.
    m_ByteFlag = uint8_t(flag != 0);
    return true;
}

// The format is read before the count because it gives the bytes per index, needed both to limit
// the count and to size the buffer.
bool MESH_SUBSET::ReadIndexBuffer(CHUNK_INPUT& in)
{
    int32_t count = 0;
    if (!in.Int(m_IndexFormat))
        return false;
    const int width = Is32Bit() ? 4 : 2;
    if (!in.Count(count, MAX_INDICES, width))
        return false;
    m_IndexCount = count;
    if (!CreateIndexBuffer(count))
        return in.Fail();
    void* data = nullptr;
    if (m_IndexBuffer->Lock(0, 0, &data, 0) != D3D_OK || !data)
        return in.Fail();
    // The result is kept rather than returned at once, so the buffer is unlocked even when the
    // data runs short.
    const bool good = in.Bytes(data, int64_t(count) * width);
    m_IndexBuffer->Unlock();
    return good;
}

// Scans the face list and then the locked indices, stopping at the first bad one. A subset without
// indices passes without needing a buffer.
bool MESH_SUBSET::CheckBounds(int faceCount, int vertexCount) const
{
    for (uint16_t face : m_FaceNumbers)
        if (int(face) >= faceCount)
            return false;
    if (m_IndexCount == 0)
        return true;
    // Every index must name a vertex of the mesh: the draws and the
    // renumbering trust them.
    void* data = nullptr;
    if (!m_IndexBuffer || m_IndexBuffer->Lock(0, 0, &data, D3DLOCK_READONLY) != D3D_OK || !data)
        return false;
    bool good = true;
    for (int i = 0; good && i < m_IndexCount; ++i)
    {
        uint32_t index;
        if (Is32Bit())
            std::memcpy(&index, static_cast<uint8_t*>(data) + 4 * i, 4);
        else
        {
            uint16_t shortIndex;
            std::memcpy(&shortIndex, static_cast<uint8_t*>(data) + 2 * i, 2);
            index = shortIndex;
        }
        // The unsigned comparison also rejects 32-bit patterns that would be negative as signed
        // numbers. With 100 vertices, 99 passes and 100 fails.
        good = index < uint32_t(vertexCount);
    }
    // Reached after a bad index too, since the loop ends through its condition instead of
    // returning with the buffer locked.
    m_IndexBuffer->Unlock();
    return good;
}

// Writes format, count and raw indices, as ReadIndexBuffer expects. If the buffer cannot be locked
// it writes a count of 0, so the fields that follow still line up, and reports the loss by
// returning false.
bool MESH_SUBSET::WriteIndexBuffer(BINARY_FILE& out) const
{
    out.WriteInt(m_IndexFormat);
    const int width = Is32Bit() ? 4 : 2;
    void* data = nullptr;
    if (m_IndexCount > 0 && (!m_IndexBuffer || m_IndexBuffer->Lock(0, 0, &data, D3DLOCK_READONLY) != D3D_OK || !data))
    {
        out.WriteInt(0);
        return false;
    }
    out.WriteInt(m_IndexCount);
    // With no indices the buffer was never locked, so both the copy and the unlock are skipped.
    if (m_IndexCount > 0)
    {
        out.Write(data, int64_t(m_IndexCount) * width);
        m_IndexBuffer->Unlock();
    }
    return true;
}

bool MESH_SUBSET::Write(BINARY_FILE& out) const
{
    out.WriteInt(m_Flags);
    out.WriteInt(m_Values[0]);
    out.WriteInt(m_Values[1]);
    out.WriteInt(m_TriangleCount);
    out.WriteInt(int32_t(m_Layers.size()));
    for (const TEXTURE_LAYER& layer : m_Layers)
    {
        out.WriteInt(layer.m_Flags);
        out.WriteInt(layer.m_TextureIndex);
        out.WriteInt(layer.m_TexCoordSet);
    }
    // A failure here does not stop the record: the remaining fields are still written and the
    // result is returned at the end.
    const bool indices = WriteIndexBuffer(out);
    out.WriteInt(int32_t(m_FaceNumbers.size()));
    for (uint16_t face : m_FaceNumbers)
        out.WriteShort(int16_t(face));
    out.WriteInt(m_ByteFlag);
    return indices;
}

// ---- MESH_SKIN ----

bool MESH_SKIN::Read(CHUNK_INPUT& in, int vertexCount)
{
    int32_t count = 0;
    // The smallest vertex: one count byte, a position and a normal.
    if (!in.Count(count, vertexCount, 1 + 12 + 3))
        return false;
    if (count != vertexCount)
        return in.Fail();
    m_VertexCount = count;
    m_Entries.assign(size_t(count), SKIN_ENTRY{});
    for (SKIN_ENTRY& entry : m_Entries)
    {
        int8_t influences = 0;
        if (!in.Byte(influences))
            return false;
        // The influence count is a signed byte, so a negative one is refused and at most 127
        // influences are read for a vertex.
        if (influences < 0)
            return in.Fail();
        for (int j = 0; j < influences; ++j)
        {
            int bone = 0;
            float weight = 0.0f;
            // Influences beyond the fourth are still read, though not stored, to keep the stream
            // in step. With six, the first four are kept with their weights as stored, not
            // rescaled to make up for the lost two.
            if (!ReadBoneWeight(in, bone, weight))
                return false;
            // More than four influences is malformed: at most four are kept.
            if (j < MAX_INFLUENCES)
            {
                entry.m_Bones[j] = int16_t(bone);
                entry.m_Weights[j] = weight;
            }
        }
        entry.m_InfluenceCount = std::min<int>(influences, MAX_INFLUENCES);
    }
    return ReadPositionsAndNormals(in, count, m_RestPositions, m_RestNormals);
}

// The vertex count and the number of entries must be equal: the header is written from one, the
// rows from the other.
bool MESH_SKIN::Write(BINARY_FILE& out) const
{
    out.WriteInt(m_VertexCount);
    for (const SKIN_ENTRY& entry : m_Entries)
    {
        out.WriteChar(char(entry.m_InfluenceCount));
        for (int j = 0; j < entry.m_InfluenceCount; ++j)
        {
            // Bones are stored in one byte, and ReadBoneWeight refuses anything above 127 on the
            // way back in.
            out.WriteChar(char(entry.m_Bones[j]));
            out.WriteWord(QuantiseWeight(entry.m_Weights[j]));
        }
    }
    WritePositionsAndNormals(out, m_RestPositions, m_RestNormals, m_Entries.size());
    return true;
}

// Looks only at the influences in use, so the zeros in unused slots do not count as bone 0.
int MESH_SKIN::GetHighestBone() const
{
    int highest = -1;
    for (const SKIN_ENTRY& entry : m_Entries)
        for (int j = 0; j < entry.m_InfluenceCount; ++j)
            highest = std::max<int>(highest, entry.m_Bones[j]);
    return highest;
}

// ---- WEIGHTED_VERTEX_GROUP ----

void WEIGHTED_VERTEX_GROUP::Clear()
{
    m_Count = 0;
    m_Influences = 0;
    m_Positions.clear();
    m_Normals.clear();
    m_Pairs.clear();
}

// Reads the bone pairs for the whole group first, then its positions and normals. More than four
// influences is an error here, whereas the skin record drops the extra ones.
bool WEIGHTED_VERTEX_GROUP::Read(CHUNK_INPUT& in, int vertexLimit)
{
    int32_t count = 0, influences = 0;
    if (!in.Count(count, vertexLimit, 15) || !in.Int(influences))
        return false;
    if (influences < 0 || influences > MAX_INFLUENCES)
        return in.Fail();
    // Repeats the size check now that the influence count is known and before the pairs are
    // allocated. 100 vertices with 2 influences need 100 * (15 + 6) = 2100 bytes.
    if (int64_t(count) * (15 + 3 * influences) > in.GetRemaining())
        return in.Fail();
    m_Count = uint32_t(count);
    m_Influences = uint32_t(influences);
    m_Pairs.assign(size_t(count) * size_t(influences), BONE_WEIGHT{});
    for (BONE_WEIGHT& pair : m_Pairs)
    {
        int bone = 0;
        if (!ReadBoneWeight(in, bone, pair.m_Weight))
            return false;
        pair.m_Bone = bone;
    }
    return ReadPositionsAndNormals(in, count, m_Positions, m_Normals);
}

// The pair list must hold m_Count * m_Influences items, because the reader works out its length
// from those two numbers.
bool WEIGHTED_VERTEX_GROUP::Write(BINARY_FILE& out) const
{
    out.WriteInt(int32_t(m_Count));
    out.WriteInt(int32_t(m_Influences));
    for (const BONE_WEIGHT& pair : m_Pairs)
    {
        out.WriteChar(char(pair.m_Bone));
        out.WriteWord(QuantiseWeight(pair.m_Weight));
    }
    WritePositionsAndNormals(out, m_Positions, m_Normals, m_Count);
    return true;
}

// ---- WEIGHTED_VERTEX_SET ----

bool WEIGHTED_VERTEX_SET::Read(CHUNK_INPUT& in, uint32_t version, int vertexCount)
{
    char name[771];
    int32_t count = 0;
    if (!in.String(name, int(sizeof(name))) || !in.Count(count, INT_MAX / 8, 8))
        return false;
    m_Name = name;
    m_Vertices.assign(size_t(count), 0);
    m_Weights.assign(size_t(count), 0.0f);
    for (int i = 0; i < count; ++i)
    {
        if (!in.Int(m_Vertices[size_t(i)]) || !in.Float(m_Weights[size_t(i)]))
            return false;
        // Checked while loading, so that later code can index the mesh's vertices with these
        // numbers.
        if (m_Vertices[size_t(i)] < 0 || m_Vertices[size_t(i)] >= vertexCount)
            return in.Fail();
    }
    // The trailing vector is present only from version 8 on. For older data it is reset, so a
    // reused object does not keep an earlier value.
    if (version >= 8)
        return in.Vector(m_Vector);
    m_Vector = VECTOR3();
    return true;
}

// Always writes the trailing vector, so the surrounding data must be marked as version 8 or later
// to be read back correctly. The weight list must be at least as long as the vertex list.
bool WEIGHTED_VERTEX_SET::Write(BINARY_FILE& out) const
{
    out.WriteString(m_Name.c_str());
    out.WriteInt(int32_t(m_Vertices.size()));
    for (size_t i = 0; i < m_Vertices.size(); ++i)
    {
        out.WriteInt(m_Vertices[i]);
        out.WriteFloat(m_Weights[i]);
    }
    out.WriteFloat(m_Vector.x);
    out.WriteFloat(m_Vector.y);
    out.WriteFloat(m_Vector.z);
    return true;
}
