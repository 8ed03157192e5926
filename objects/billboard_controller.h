#pragma once
// BILLBOARD_CONTROLLER: turns a prop into a screen. The current picture of a
// visual media object is shown on one texture slot ("Texture Index") of the
// prop's own copy of its mesh, optionally glowing ("Is Emmisive") and
// see-through ("Is Transparent"), with the media's overlay text as a second
// texture layer of that slot's material. Rules start and stop the display
// ("Display Media", "Stop") or set the prop's "State" to "On" or "Off".

#include <cstdint>

#include "objects/controller.h"

class GAME_OBJECT;
class MESH;
class SCENE_NODE;
class TEXTURE;

// What a billboard asks of the media object it shows. The visual media
// classes (images, videos, views) implement it; a game object of the media
// kind without it is not shown.
class BILLBOARD_MEDIA
{
public:
  virtual ~BILLBOARD_MEDIA() = default;
  virtual bool Play() = 0;
  virtual bool Stop() = 0;
  // The current picture; null while there is none.
  virtual TEXTURE* GetTexture() = 0;
  // The overlay-text picture; null without one.
  virtual TEXTURE* GetOverlayTexture() = 0;
};

// Mesh flags the billboard drives and the renderer reads.
constexpr uint32_t BILLBOARD_MESH_EMISSIVE = 0x400;
constexpr uint32_t BILLBOARD_MESH_TRANSPARENT = 0x100;
// The material flag of a see-through billboard.
constexpr int32_t BILLBOARD_MATERIAL_TRANSPARENT = 4;
// The first value of the overlay's texture layer.
constexpr int32_t BILLBOARD_OVERLAY_LAYER_FLAGS = 0x700;
// The kind-word mark of a media picture shown in a mesh slot.
constexpr uint32_t BILLBOARD_TEXTURE_MARK = 0x80;

class BILLBOARD_CONTROLLER : public CONTROLLER
{
public:
  explicit BILLBOARD_CONTROLLER(GAME_ENTITY* owner);
  ~BILLBOARD_CONTROLLER() override;

  bool Initialise() override;
  bool Update(float seconds) override;
  void Reset() override;
  bool AddToWorld() override { return false; }
  bool RemoveFromWorld() override { return false; }
  int OnPropertyChangeCallback(PROPERTY* property) override;
  int OnPropertyDestroyCallback(PROPERTY* property) override;
  // "Visual Media Name": "Please choose..." and the game's visual media.
  int FillPropertyChoices(PROPERTY* property);

  // The media object of the name when it is a visual media object; null
  // otherwise.
  GAME_OBJECT* FindVisualMedia(const char* name) const;
  // Binds the media "Visual Media Name" names; false when there is none.
  bool BindMedia();
  bool ApplyState();
  bool StartDisplaying();
  bool StopDisplaying();

  // Rule method handlers.
  int DisplayMedia(PROPERTY* mediaName);
  int StopMedia();

  bool IsDisplaying() const { return m_Displaying; }
  GAME_OBJECT* GetMedia() const { return m_Media; }
  MESH* GetMesh() const { return m_Mesh; }
  TEXTURE* GetSavedTexture() const { return m_SavedTexture; }

private:
  // "Texture Index" as a slot of the mesh's textures; -1 for none.
  int GetTextureSlot() const;
  int GetTextureIndex() const;
  // The picture into the slot (the mesh's own texture kept aside), or the
  // own texture back once the display stopped.
  void ShowPicture(TEXTURE* picture, int slot);
  void RestoreSlot();
  void ApplyFlags(int material);
  // The overlay as the second layer of the material; null takes it away.
  void ApplyOverlay(TEXTURE* overlay, int material = -1);
  // Writes "State" without reacting to it.
  void WriteState(const char* text);
  void WatchMedia(GAME_OBJECT* media);
  void ForgetMedia();
  void LeaveProperties();

  PROPERTY* m_State = nullptr;
  PROPERTY* m_IsEmissive = nullptr;
  PROPERTY* m_IsTransparent = nullptr;
  PROPERTY* m_VisualMediaName = nullptr;
  PROPERTY* m_TextureIndex = nullptr;
  GAME_OBJECT* m_Media = nullptr;
  BILLBOARD_MEDIA* m_MediaPlayer = nullptr;
  PROPERTY* m_MediaName = nullptr;
  TEXTURE* m_SavedTexture = nullptr;
  // Set while the slot shows pictures and the saved texture is the slot's own.
  bool m_SavedTaken = false;
  int m_SavedSlot = -1;
  // The material that got the overlay layer and the overlay's texture slot.
  int m_OverlayMaterial = -1;
  int m_OverlaySlot = -1;
  bool m_Displaying = false;
  bool m_Busy = false;
  MESH* m_Mesh = nullptr;
};
