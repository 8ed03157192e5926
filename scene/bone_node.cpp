#include "scene/bone_node.h"

#include <algorithm>
#include <cmath>

#include "core/binary_file.h"
#include "core/file_reader.h"
#include "scene/chunk_input.h"

BONE_NODE::BONE_NODE()
{
    m_Kind = NODE_KIND_BONE;
}

int BONE_NODE::Save(BINARY_FILE& out)
{
    SaveTransform(out);
    SCENE_NODE::Save(out);
    out.WriteInt(m_BoneFlags);
    out.WriteFloat(m_Length);
    for (const VECTOR3* v : {&m_MinimumAngles, &m_MaximumAngles})
    {
        out.WriteFloat(v->x);
        out.WriteFloat(v->y);
        out.WriteFloat(v->z);
    }
    out.WriteUChar(m_StoredFlag);
    out.WriteFloat(m_StoredValue);
    for (const auto& row : m_BoneOffset.m)
        for (float value : row)
            out.WriteFloat(value);
    return SaveChildren(out);
}

int BONE_NODE::Load(FILEREADER& in, FILEREADER& textureSource)
{
    if (!LoadTransform(in) || !SCENE_NODE::Load(in, textureSource))
        return 0;
    CHUNK_INPUT input(in);
    if (!input.Int(m_BoneFlags) || !input.Float(m_Length) || !input.Vector(m_MinimumAngles) ||
        !input.Vector(m_MaximumAngles) || !input.UByte(m_StoredFlag) || !input.Float(m_StoredValue) ||
        !input.Matrix(m_BoneOffset))
        return 0;
    m_BindMatrix = m_BoneOffset;
    m_BindMatrix.InvertAffine();
    m_RestPosition = m_Position;
    return LoadChildren(in, textureSource, true);
}

void BONE_NODE::SetBindOffset(const VECTOR3& offset)
{
    m_OffsetVector = offset;
    MATRIX moved = m_BindMatrix;
    moved.SetTranslation(moved.GetTranslation() + offset);
    moved.InvertAffine();
    m_BoneOffset = moved;
}

void BONE_NODE::ClampAngles()
{
    VECTOR3 angles;
    m_Rotation.GetEulerAngles(angles);
    float* values[3] = {&angles.x, &angles.y, &angles.z};
    const float minimum[3] = {m_MinimumAngles.x, m_MinimumAngles.y, m_MinimumAngles.z};
    const float maximum[3] = {m_MaximumAngles.x, m_MaximumAngles.y, m_MaximumAngles.z};
    for (int i = 0; i < 3; ++i)
    {
        float& a = *values[i];
        if (std::max(a, minimum[i]) >= maximum[i])
            a = maximum[i];
        else if (a <= minimum[i])
            a = minimum[i];
    }
    m_Rotation.FromEulerAngles(angles);
}

void BONE_NODE::GetPaletteMatrix(MATRIX& out) const
{
    MatrixMultiply(out, m_BoneOffset, m_WorldMatrix);
}

float UsableBoneLength(const SCENE_NODE* node)
{
    const auto* bone = dynamic_cast<const BONE_NODE*>(node);
    const float length = bone ? bone->m_Length : 0.0f;
    return std::isfinite(length) && length > 0.0f ? length : 0.0f;
}
