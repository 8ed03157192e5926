#pragma once
// How a world is lit: lighting sets (static lights, lightmaps and their
// normal maps, an ambient colour, a brightness and a skybox) in groups of
// alternatives of which one is current, kept by the world's lighting
// library; and the world-file records they are read from.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/pointer_array.h"
#include "platform/graphics/d3d9.h"
#include "render/texture.h"
#include "scene/light_node.h"

class FILEREADER;
class WORLD;

// Whether lighting sets load a normal map beside each lightmap. Off by
// default; the application turns it on with its normal-mapping option.
void SetWorldNormalMapping(bool on);
bool IsWorldNormalMapping();

// Names read from a world file are cut off at this many characters; longer
// ones fail the read.
constexpr int WORLD_NAME_BUFFER = 256;

enum SKY_FACE
{
    SKY_UP,
    SKY_DOWN,
    SKY_LEFT,
    SKY_RIGHT,
    SKY_FRONT,
    SKY_BACK,
    SKY_FACE_COUNT
};
extern const char* const SKY_FACE_NAMES[SKY_FACE_COUNT];
extern const char* const SKY_EXTENSIONS[4];

class LIGHTING_SET
{
public:
    explicit LIGHTING_SET(WORLD* owner) : m_Owner(owner) {}
    // Gives every texture reference back and deletes the lights.
    ~LIGHTING_SET();
    LIGHTING_SET(const LIGHTING_SET&) = delete;
    LIGHTING_SET& operator=(const LIGHTING_SET&) = delete;

    // Name, lights, lightmaps and ambient colour; false on malformed input.
    bool Read(FILEREADER& reader, FILEREADER* textureSource);
    void Apply();
    void SetBrightness(float level, const D3DCOLORVALUE* colour);
    void ScaleLights(float red, float green, float blue);
    // False when there is no renderer or the texture cannot be made.
    bool CreateAmbientTexture();

    std::string m_Name;
    WORLD* m_Owner = nullptr;
    OWNING_POINTER_ARRAY<LIGHT_NODE> m_Lights;
    GROWABLE_ARRAY<D3DCOLORVALUE> m_LightColours;
    std::vector<std::string> m_LightmapNames;
    // The white texture, then one entry per distinct lightmap name, each
    // holding its own reference (entries of one texture share it).
    std::vector<TEXTURE*> m_Lightmaps;
    // The grey texture, then one normal map per lightmap (the renderer's
    // blank bump map where none is found); only while normal mapping is on.
    std::vector<TEXTURE*> m_NormalMaps;
    TEXTURE* m_AmbientTexture = nullptr;
    float m_Brightness = 1.0f;
    D3DCOLORVALUE m_Tint = {0.5f, 0.5f, 0.5f, 1.0f};
    D3DCOLORVALUE m_AmbientBase = {0.15f, 0.15f, 0.15f, 0.0f};
    D3DCOLORVALUE m_Ambient = {0.15f, 0.15f, 0.15f, 0.0f};
    const D3DMATERIAL9* m_MaterialRecord = nullptr;
    std::unique_ptr<TEXTURE> m_WhiteTexture;
    std::unique_ptr<TEXTURE> m_GreyTexture;
    TEXTURE* m_SkyKey = nullptr;
    TEXTURE* m_SkyFaces[SKY_FACE_COUNT] = {};
};

struct LIGHTING_GROUP
{
    OWNING_POINTER_ARRAY<LIGHTING_SET> m_Sets;
    LIGHTING_SET* m_Current = nullptr;
    int m_CurrentIndex = 0;
    std::string m_Name; // "Default" for the group of an older file
};

class LIGHTING_LIBRARY
{
public:
    explicit LIGHTING_LIBRARY(WORLD* owner) : m_Owner(owner) {}
    LIGHTING_LIBRARY(const LIGHTING_LIBRARY&) = delete;
    LIGHTING_LIBRARY& operator=(const LIGHTING_LIBRARY&) = delete;

    // The library of a current file; false for a group without sets or
    // malformed input (the groups read so far stay).
    bool Read(FILEREADER& reader, FILEREADER* textureSource);
    // Older files: a "Default" group of one "Default" set, its lightmap list
    // read at once.
    bool AddDefaultGroup(FILEREADER& reader, FILEREADER* textureSource);
    // Older files: the default set's ambient colour, then its static lights.
    bool SetDefaultAmbient(FILEREADER& reader, FILEREADER* textureSource, const D3DCOLORVALUE& colour);

    void Gather();
    bool SelectNext(int group);
    bool SelectByName(int group, const char* name);
    bool SetGroupBrightness(int group, float level, const D3DCOLORVALUE* colour);
    // Brightness of a group's current set by a colour's components.
    bool ScaleGroup(int group, float red, float green, float blue);
    void ApplyAll();
    void RecreateAmbientTextures();

    D3DCOLORVALUE GetAmbient(int group) const;
    float GetBrightness(int group) const;
    const D3DMATERIAL9* GetAmbientRecord(int group) const;
    TEXTURE* GetSkybox(int group) const;
    LIGHTING_SET* GetCurrentSet(int group) const;

    // Every distinct lightmap name of every set, each with `value`, into two
    // parallel lists.
    void CollectLightmapNames(std::vector<std::string>& names, std::vector<int>& values, int value) const;

    int GetGroupCount() const { return m_Groups.GetCount(); }
    LIGHTING_GROUP* GetGroup(int index) const { return m_Groups.GetAt(index); }

    WORLD* m_Owner = nullptr;
    bool m_Changed = true;
    OWNING_POINTER_ARRAY<LIGHTING_GROUP> m_Groups;
    std::vector<TEXTURE*> m_Lightmaps;  // gathered, not owned
    std::vector<TEXTURE*> m_NormalMaps; // gathered, not owned
    std::vector<LIGHT_NODE*> m_Lights;  // gathered, not owned
};

bool LoadWorldLights(FILEREADER& reader, LIGHTING_SET& set);
bool LoadWorldLightmaps(FILEREADER& reader, FILEREADER* textureSource, LIGHTING_SET& set);

// Loads the six faces "<base>_<face>.<ext>", trying the extensions in turn;
// false (faces found so far kept) when a face is found under none.
bool SetSkyboxTextures(LIGHTING_SET& set, FILEREADER* textureSource, TEXTURE* skyKey, const char* baseName);
// The names a skybox may need, each once, with `value` beside each.
void AddSkyboxTextureNames(std::vector<std::string>& names, std::vector<int>& values, int value, const char* baseName);
