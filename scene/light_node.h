#pragma once
// A scene node carrying a whole light description (D3DLIGHT9), kept
// consistent with the node's position and orientation. Its kind bit
// (NODE_KIND_LIGHT) comes from the stored kind word.

// The stream result codes of the file reader clash with the window layer's
// macros unless the reader comes first.
#include "core/file_reader.h"
#include "platform/graphics/d3d9.h"
#include "scene/scene_node.h"

class LIGHT_NODE : public SCENE_NODE
{
public:
    LIGHT_NODE();

    int Save(BINARY_FILE& out) override;
    // Goes on whatever the children's loads answer.
    int Load(FILEREADER& in, FILEREADER& textureSource) override;

    // 1 point, 2 spot, 3 directional; other values are ignored.
    void SetType(int type);
    void SetPoint(const VECTOR3& position, float range, const D3DCOLORVALUE& diffuse, const D3DCOLORVALUE& specular,
                  const D3DCOLORVALUE& ambient, float attenuation0, float attenuation1, float attenuation2);
    void SetSpot(const VECTOR3& position, const VECTOR3& direction, float range, const D3DCOLORVALUE& diffuse,
                 const D3DCOLORVALUE& specular, const D3DCOLORVALUE& ambient, float falloff, float theta, float phi,
                 float attenuation0, float attenuation1, float attenuation2);
    void SetDirectional(const VECTOR3& direction, const D3DCOLORVALUE& diffuse, const D3DCOLORVALUE& specular,
                        const D3DCOLORVALUE& ambient, float attenuation0, float attenuation1, float attenuation2);
    // Aims the node along the direction in one step and stores the direction
    // as given in the light.
    void SetDirection(const VECTOR3& direction);
    // AimAt, then the light direction = the normalised forward row.
    void AimLight(const VECTOR3& target, const VECTOR3& up, float dt);
    void SetLightRotation(const MATRIX& rotation);
    // The rotation's forward (z) row, made unit length: where the light points.
    VECTOR3 GetForward() const;

    VECTOR3 m_BoundsMin;
    VECTOR3 m_BoundsMax;
    float m_Multiplier = 1.0f;
    float m_AttenuationStart = 0.0f;
    D3DLIGHT9 m_Light = {};

private:
    void SetColours(const D3DCOLORVALUE& diffuse, const D3DCOLORVALUE& specular, const D3DCOLORVALUE& ambient,
                    float attenuation0, float attenuation1, float attenuation2);
    // The light position and the node position both become the position.
    void SetLightPosition(const VECTOR3& position);
    void DirectionFromForwardRow();
};
static_assert(sizeof(D3DLIGHT9) == 104);
