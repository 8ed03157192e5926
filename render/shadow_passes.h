#pragma once
// Stencil shadows: the state presets around drawing shadow volumes into the
// stencil buffer (depth-fail, one pass with two-sided stencil or two
// without), the drawing of one volume, and the caster lists that tie the
// volumes of one world entry's node tree to one light.

#include <cstdint>

#include "core/pointer_array.h"
#include "platform/graphics/d3d9.h"
#include "render/shadow_volume.h"

class DYNAMIC_LIGHT;
class MESH;
class SCENE_NODE;
class SHADOW_CASTER_LIST;

// Flags of SetStencilShadowFaces.
constexpr uint32_t STENCIL_SHADOW_TWO_SIDED = 0x10;
constexpr uint32_t STENCIL_SHADOW_DEPTH_FAIL = 0x20;
constexpr uint32_t STENCIL_SHADOW_SHADER_PATH = 0x40;
constexpr uint32_t STENCIL_SHADOW_SECOND_PASS = 0x100;

void BeginStencilShadowPass();
void SetStencilShadowFaces(uint32_t flags);
void EndStencilShadowPass();
void SetStencilShadowFacesFromFlags(bool depthFail, bool twoSided, bool secondPass);

// Whoever keeps a caster list besides its light (a world entry) is told
// when the light deletes it, so that no dangling list remains there.
class SHADOW_CASTER_HOLDER
{
public:
    virtual ~SHADOW_CASTER_HOLDER() = default;
    virtual void ForgetCasterList(SHADOW_CASTER_LIST* list) = 0;
};

// The shadow casters of one world entry for one light: the mesh nodes (not
// owned) and one volume per node that took part (owned).
class SHADOW_CASTER_LIST
{
public:
    SHADOW_CASTER_LIST() = default;
    // Tells the holder first, then deletes every volume.
    ~SHADOW_CASTER_LIST();
    SHADOW_CASTER_LIST(const SHADOW_CASTER_LIST&) = delete;
    SHADOW_CASTER_LIST& operator=(const SHADOW_CASTER_LIST&) = delete;

    // Records the casters of a node tree for a light, depth first.
    void AddNodeTree(SCENE_NODE* node, DYNAMIC_LIGHT* light);
    // The volume of a node in this list; null when the node has none.
    SHADOW_VOLUME* FindVolume(const SCENE_NODE* node) const;
    void SetHolder(SHADOW_CASTER_HOLDER* holder) { m_Holder = holder; }
    SHADOW_CASTER_HOLDER* GetHolder() const { return m_Holder; }

    POINTER_ARRAY<SCENE_NODE> m_Nodes;
    OWNING_POINTER_ARRAY<SHADOW_VOLUME> m_Volumes;

private:
    SHADOW_CASTER_HOLDER* m_Holder = nullptr;
};
