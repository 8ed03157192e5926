/*
 * Keeps a Direct3D light description in step with the scene node that carries it. The typed
 * setters choose the light type first, then give position and direction to both node and light,
 * and leave colours and attenuation to one shared helper. Turning runs the other way: the node is
 * aimed or rotated, then the light direction is read back from its rotation. Save and Load stream
 * the same fields in the same order, the light as raw bytes.
 */
#include "scene/light_node.h"

#include <cfloat>
#include <cstring>

#include "core/binary_file.h"
#include "core/file_reader.h"
#include "scene/chunk_input.h"

LIGHT_NODE::LIGHT_NODE()
{
    // The box starts inside out, so the first point it is widened by becomes both corners.
    m_BoundsMin.Set(FLT_MAX, FLT_MAX, FLT_MAX);
    m_BoundsMax.Set(-FLT_MAX, -FLT_MAX, -FLT_MAX);
}

int LIGHT_NODE::Save(BINARY_FILE& out)
{
    // Load reads back in exactly this order, so a field added or moved here must change there too.
    SaveTransform(out);
    SCENE_NODE::Save(out);
    out.WriteFloat(m_Multiplier);
    out.WriteFloat(m_AttenuationStart);
    out.Write(&m_Light, sizeof(m_Light));
    return SaveChildren(out);
}

int LIGHT_NODE::Load(FILEREADER& in, FILEREADER& textureSource)
{
    if (!LoadTransform(in) || !SCENE_NODE::Load(in, textureSource))
        return 0;
    CHUNK_INPUT input(in);
    // The raw bytes replace the whole light, type and direction included; the direction is not
    // worked out again from the loaded rotation.
    if (!input.Float(m_Multiplier) || !input.Float(m_AttenuationStart) || !input.Bytes(&m_Light, sizeof(m_Light)))
        return 0;
    // A child whose own load fails is kept going past; a child record of no
    // known kind (or a broken child list) fails this node.
    return LoadChildren(in, textureSource, false) ? 1 : 0;
}

void LIGHT_NODE::SetType(int type)
{
    if (type >= 1 && type <= 3)
        m_Light.Type = D3DLIGHTTYPE(type);
}

void LIGHT_NODE::SetLightPosition(const VECTOR3& position)
{
    m_Light.Position = {position.x, position.y, position.z};
    SCENE_NODE::SetPosition(position);
}

void LIGHT_NODE::SetColours(const D3DCOLORVALUE& diffuse, const D3DCOLORVALUE& specular, const D3DCOLORVALUE& ambient,
                            float attenuation0, float attenuation1, float attenuation2)
{
    m_Light.Diffuse = diffuse;
    m_Light.Specular = specular;
    m_Light.Ambient = ambient;
    m_Light.Attenuation0 = attenuation0;
    m_Light.Attenuation1 = attenuation1;
    m_Light.Attenuation2 = attenuation2;
}

void LIGHT_NODE::SetPoint(const VECTOR3& position, float range, const D3DCOLORVALUE& diffuse,
                          const D3DCOLORVALUE& specular, const D3DCOLORVALUE& ambient, float attenuation0,
                          float attenuation1, float attenuation2)
{
    m_Light.Type = D3DLIGHT_POINT;
    SetLightPosition(position);
    m_Light.Range = range;
    SetColours(diffuse, specular, ambient, attenuation0, attenuation1, attenuation2);
}

void LIGHT_NODE::SetSpot(const VECTOR3& position, const VECTOR3& direction, float range,
                         const D3DCOLORVALUE& diffuse, const D3DCOLORVALUE& specular, const D3DCOLORVALUE& ambient,
                         float falloff, float theta, float phi, float attenuation0, float attenuation1,
                         float attenuation2)
{
    m_Light.Type = D3DLIGHT_SPOT;
    // The position must be set before the direction, because SetDirection aims at m_Position +
    // direction: from (1, 0, 0) along (0, 0, 5) the target is (1, 0, 5).
    SetLightPosition(position);
    SetDirection(direction);
    m_Light.Range = range;
    SetColours(diffuse, specular, ambient, attenuation0, attenuation1, attenuation2);
    m_Light.Falloff = falloff;
    m_Light.Theta = theta;
    m_Light.Phi = phi;
}

void LIGHT_NODE::SetDirectional(const VECTOR3& direction, const D3DCOLORVALUE& diffuse,
                                const D3DCOLORVALUE& specular, const D3DCOLORVALUE& ambient, float attenuation0,
                                float attenuation1, float attenuation2)
{
    // Position and range keep their earlier values; Direct3D ignores both for a directional light.
    m_Light.Type = D3DLIGHT_DIRECTIONAL;
    SetDirection(direction);
    SetColours(diffuse, specular, ambient, attenuation0, attenuation1, attenuation2);
}

void LIGHT_NODE::DirectionFromForwardRow()
{
    const VECTOR3 forward = GetForward();
    m_Light.Direction = {forward.x, forward.y, forward.z};
}

VECTOR3 LIGHT_NODE::GetForward() const
{
    VECTOR3 forward = m_Rotation.GetRow(2);
    forward.Normalise();
    return forward;
}

void LIGHT_NODE::SetDirection(const VECTOR3& direction)
{
    m_TurnTime = 0.0f;
    AimLight(m_Position + direction, VECTOR3(0.0f, 1.0f, 0.0f), 0.0f);
    // Overwrites the unit vector AimLight has just stored, so (0, 0, 5) keeps its length in the
    // light.
    m_Light.Direction = {direction.x, direction.y, direction.z};
}

void LIGHT_NODE::AimLight(const VECTOR3& target, const VECTOR3& up, float dt)
{
    AimAt(target, up, dt);
    DirectionFromForwardRow();
}

void LIGHT_NODE::SetLightRotation(const MATRIX& rotation)
{
    SetRotation(rotation);
    DirectionFromForwardRow();
}
