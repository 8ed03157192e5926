// The screen controller: a visual media object's picture on a texture slot
// of the prop's own mesh.
#include "objects/billboard_controller.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/app_frame.h"
#include "core/method_table.h"
#include "core/property.h"
#include "game/choice_lists.h"
#include "game/game.h"
#include "game/game_entity.h"
#include "render/texture.h"
#include "scene/mesh.h"
#include "render/renderer.h"
#include "scene/scene_node.h"

namespace
{
bool IsVisualMediaKind(int type)
{
  // Images and popups, videos, views.
  return type == 1 || type == 3 || type == 4;
}
} // namespace

BILLBOARD_CONTROLLER::BILLBOARD_CONTROLLER(GAME_ENTITY* owner) : CONTROLLER(owner, CONTROLLER_BILLBOARD) {}

BILLBOARD_CONTROLLER::~BILLBOARD_CONTROLLER()
{
  // The mesh gets its own texture back and loses the overlay layer, so
  // nothing it holds outlives the display.
  RestoreSlot();
  ApplyOverlay(nullptr);
  ForgetMedia();
  LeaveProperties();
}

void BILLBOARD_CONTROLLER::LeaveProperties()
{
  if (m_State)
    m_State->RemoveCallback(this);
  if (m_VisualMediaName)
    m_VisualMediaName->RemoveCallback(this);
  m_State = nullptr;
  m_VisualMediaName = nullptr;
  m_IsEmissive = nullptr;
  m_IsTransparent = nullptr;
  m_TextureIndex = nullptr;
}

bool BILLBOARD_CONTROLLER::Initialise()
{
  if (!m_Owner)
    return false;
  SCENE_NODE* node = m_Owner->GetModel();
  if (node && !node->GetMesh() && node->GetChildCount() > 0)
    node = node->GetChild(0);
  if (!node || !node->GetMesh())
  {
    APP_FRAME::ReportError("Billboard object has no mesh!");
    return false;
  }
  // A plain mesh node's levels are never shared: its mesh is its own already.
  if (!node->HasKind(NODE_KIND_MESH) && !node->MakeMeshUnique())
  {
    APP_FRAME::ReportError("Couldn't make billboard object mesh unique");
    return false;
  }
  m_Mesh = node->GetMesh();
  if (!m_Mesh)
  {
    APP_FRAME::ReportError("Billboard object has no mesh!");
    return false;
  }

  PROPERTY_MANAGER& properties = m_Owner->GetProperties();
  m_State = properties.Find("State");
  if (m_State)
  {
    m_State->ClearChoices();
    m_State->AddChoice(TYPED_VALUE("On"));
    m_State->AddChoice(TYPED_VALUE("Off"));
    m_State->AddCallback(this);
  }
  m_IsEmissive = properties.Find("Is Emmisive");
  m_IsTransparent = properties.Find("Is Transparent");
  m_TextureIndex = properties.Find("Texture Index");
  m_VisualMediaName = properties.Find("Visual Media Name");
  if (m_VisualMediaName)
    m_VisualMediaName->AddCallback(this);
  if (!m_State || !m_IsEmissive || !m_IsTransparent || !m_TextureIndex || !m_VisualMediaName)
  {
    LeaveProperties();
    m_Mesh = nullptr;
    ReportMissingProperty();
    return false;
  }

  if (GAME_OBJECT* media = FindVisualMedia(m_VisualMediaName->GetValue().GetText()))
    WatchMedia(media);
  ApplyState();
  const PROPERTY MEDIA_ARGUMENT("Visual Media Name", TYPED_VALUE(PLEASE_CHOOSE));
  METHOD_TABLE& methods = m_Owner->GetMethodTable();
  RegisterMethod(methods, "Display Media", "%s starts displaying %s", this, &BILLBOARD_CONTROLLER::DisplayMedia,
                 {&MEDIA_ARGUMENT});
  RegisterMethod(methods, "Stop", "%s stops displaying media", this, &BILLBOARD_CONTROLLER::StopMedia);
  return true;
}

void BILLBOARD_CONTROLLER::Reset()
{
  if (m_State)
    m_State->SetValue(TYPED_VALUE("Off"));
}

int BILLBOARD_CONTROLLER::OnPropertyChangeCallback(PROPERTY* property)
{
  if (!property)
    return 0;
  if (property == m_VisualMediaName)
    BindMedia();
  else if (property == m_State)
  {
    if (!m_Busy)
      ApplyState();
  }
  else if (property == m_MediaName && m_VisualMediaName)
  {
    // The media was renamed: the billboard keeps showing it under its new name.
    const char* name = m_MediaName->GetValue().GetText();
    m_VisualMediaName->SetValue(TYPED_VALUE(name ? name : ""));
  }
  return 0;
}

int BILLBOARD_CONTROLLER::OnPropertyDestroyCallback(PROPERTY* property)
{
  if (!property)
    return 0;
  if (property == m_MediaName)
  {
    // The media object is going away.
    m_MediaName = nullptr;
    m_Media = nullptr;
    m_MediaPlayer = nullptr;
  }
  if (property == m_State)
    m_State = nullptr;
  if (property == m_VisualMediaName)
    m_VisualMediaName = nullptr;
  if (property == m_IsEmissive)
    m_IsEmissive = nullptr;
  if (property == m_IsTransparent)
    m_IsTransparent = nullptr;
  if (property == m_TextureIndex)
    m_TextureIndex = nullptr;
  return 0;
}

int BILLBOARD_CONTROLLER::FillPropertyChoices(PROPERTY* property)
{
  if (!property || property != m_VisualMediaName)
    return 0;
  property->ClearChoices();
  property->AddChoice(TYPED_VALUE(PLEASE_CHOOSE));
  GAME* game = m_Owner ? m_Owner->GetGame() : nullptr;
  POINTER_ARRAY<GAME_OBJECT>* media = game ? game->GetKindList(KIND_MEDIA) : nullptr;
  if (media)
    for (GAME_OBJECT* object : *media)
      // Listed by the name FindVisualMedia looks up: a visual medium's
      // GetName answers its caption.
      if (object && IsVisualMediaKind(object->GetMediaType()) && object->GetRegisteredName())
        property->AddChoice(TYPED_VALUE(object->GetRegisteredName()));
  return 1;
}

GAME_OBJECT* BILLBOARD_CONTROLLER::FindVisualMedia(const char* name) const
{
  GAME* game = m_Owner ? m_Owner->GetGame() : nullptr;
  if (!game || !name || !*name)
    return nullptr;
  GAME_OBJECT* object = game->FindObject(name);
  if (!object || object->GetKind() != KIND_MEDIA || !IsVisualMediaKind(object->GetMediaType()))
    return nullptr;
  // Only media that can hand over pictures are shown.
  return dynamic_cast<BILLBOARD_MEDIA*>(object) ? object : nullptr;
}

void BILLBOARD_CONTROLLER::WatchMedia(GAME_OBJECT* media)
{
  m_Media = media;
  m_MediaPlayer = dynamic_cast<BILLBOARD_MEDIA*>(media);
  m_MediaName = media ? media->GetProperties().Find("Name") : nullptr;
  if (m_MediaName)
    m_MediaName->AddCallback(this);
}

void BILLBOARD_CONTROLLER::ForgetMedia()
{
  if (m_MediaName)
    m_MediaName->RemoveCallback(this);
  m_MediaName = nullptr;
  m_Media = nullptr;
  m_MediaPlayer = nullptr;
}

bool BILLBOARD_CONTROLLER::BindMedia()
{
  GAME_OBJECT* media = FindVisualMedia(m_VisualMediaName ? m_VisualMediaName->GetValue().GetText() : nullptr);
  if (!media)
    return false;
  if (media == m_Media)
    return true;
  const bool wasDisplaying = m_Displaying;
  StopDisplaying();
  ForgetMedia();
  WatchMedia(media);
  if (wasDisplaying)
    StartDisplaying();
  return true;
}

bool BILLBOARD_CONTROLLER::ApplyState()
{
  const char* text = m_State ? m_State->GetValue().GetText() : nullptr;
  // Only "On" exactly: "on" is left alone, as the data spells its choices.
  if (text && std::strcmp(text, "On") == 0)
    return StartDisplaying();
  return StopDisplaying();
}

void BILLBOARD_CONTROLLER::WriteState(const char* text)
{
  if (!m_State)
    return;
  m_Busy = true;
  m_State->SetValue(TYPED_VALUE(text));
  m_Busy = false;
}

bool BILLBOARD_CONTROLLER::StartDisplaying()
{
  if (m_Displaying)
    return true;
  m_Displaying = true;
  WriteState("On");
  if (m_MediaPlayer)
    m_MediaPlayer->Play();
  return true;
}

bool BILLBOARD_CONTROLLER::StopDisplaying()
{
  if (!m_Displaying)
    return true;
  m_Displaying = false;
  WriteState("Off");
  if (m_MediaPlayer)
    m_MediaPlayer->Stop();
  return true;
}

int BILLBOARD_CONTROLLER::DisplayMedia(PROPERTY* mediaName)
{
  const char* name = mediaName ? mediaName->GetValue().GetText() : nullptr;
  // The argument's untouched default names no media: like an empty one, it
  // starts the media already named rather than unnaming it.
  if (name && *name && std::strcmp(name, PLEASE_CHOOSE) != 0 && m_VisualMediaName)
    m_VisualMediaName->SetValue(TYPED_VALUE(name));
  return StartDisplaying() ? 1 : 0;
}

int BILLBOARD_CONTROLLER::StopMedia()
{
  return StopDisplaying() ? 1 : 0;
}

int BILLBOARD_CONTROLLER::GetTextureIndex() const
{
  if (!m_TextureIndex)
    return -1;
  // Read as text, so that a number kept as text serves too; anything that is
  // not a whole number in int range means no slot.
  const char* text = m_TextureIndex->GetValue().GetText();
  if (!text || !*text)
    return -1;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || !std::isfinite(value) || value < -1.0 || value > 1.0e6)
    return -1;
  return int(value);
}

int BILLBOARD_CONTROLLER::GetTextureSlot() const
{
  const int index = GetTextureIndex();
  // The overlay's own entry never takes the picture.
  if (!m_Mesh || index < 0 || index >= m_Mesh->m_Textures.GetCount() || index == m_OverlaySlot)
    return -1;
  return index;
}

void BILLBOARD_CONTROLLER::RestoreSlot()
{
  if (!m_SavedTaken || !m_Mesh)
    return;
  if (m_SavedSlot >= 0 && m_SavedSlot < m_Mesh->m_Textures.GetCount())
  {
    TEXTURE*& current = m_Mesh->m_Textures[m_SavedSlot];
    if (current != m_SavedTexture)
    {
      if (current)
        ReleaseTextureHold(current);
      // The saved texture's reference is the mesh's again.
      current = m_SavedTexture;
    }
    else if (m_SavedTexture)
      ReleaseTextureHold(m_SavedTexture);
  }
  else if (m_SavedTexture)
    ReleaseTextureHold(m_SavedTexture);
  m_SavedTexture = nullptr;
  m_SavedTaken = false;
  m_SavedSlot = -1;
}

void BILLBOARD_CONTROLLER::ShowPicture(TEXTURE* picture, int slot)
{
  // A slot changed while a picture was shown gets its own texture back first.
  if (m_SavedTaken && m_SavedSlot != slot)
    RestoreSlot();
  if (slot < 0)
    return;
  if (!picture)
  {
    // Stopped (or never shown): the mesh's own texture is back in place.
    if (!m_Displaying)
      RestoreSlot();
    return;
  }
  TEXTURE*& current = m_Mesh->m_Textures[slot];
  if (!m_SavedTaken)
  {
    // Kept with the mesh's reference until the display stops.
    m_SavedTexture = current;
    current = nullptr;
    m_SavedTaken = true;
    m_SavedSlot = slot;
  }
  if (current == picture)
    return;
  if (current)
    ReleaseTextureHold(current);
  picture->AddRef();
  picture->SetMarks(BILLBOARD_TEXTURE_MARK);
  current = picture;
}

void BILLBOARD_CONTROLLER::ApplyFlags(int material)
{
  if (!m_Mesh)
    return;
  if (m_IsEmissive && m_IsEmissive->GetValue().AsBool())
    m_Mesh->m_Flags |= BILLBOARD_MESH_EMISSIVE;
  else
    m_Mesh->m_Flags &= ~BILLBOARD_MESH_EMISSIVE;
  if (material < 0 || material >= m_Mesh->m_Subsets.GetCount() || !m_Mesh->m_Subsets[material])
    return;
  MESH_SUBSET& subset = *m_Mesh->m_Subsets[material];
  if (m_IsTransparent && m_IsTransparent->GetValue().AsBool())
  {
    m_Mesh->m_Flags |= BILLBOARD_MESH_TRANSPARENT;
    subset.m_Flags |= BILLBOARD_MATERIAL_TRANSPARENT;
  }
  else
  {
    m_Mesh->m_Flags &= ~BILLBOARD_MESH_TRANSPARENT;
    subset.m_Flags &= ~BILLBOARD_MATERIAL_TRANSPARENT;
  }
}

void BILLBOARD_CONTROLLER::ApplyOverlay(TEXTURE* overlay, int material)
{
  if (!m_Mesh)
    return;
  const int subsets = m_Mesh->m_Subsets.GetCount();
  // The layer added to another material (the index changed) leaves it first.
  if (m_OverlayMaterial >= 0 && (m_OverlayMaterial != material || !overlay))
  {
    if (m_OverlayMaterial < subsets && m_Mesh->m_Subsets[m_OverlayMaterial])
    {
      std::vector<TEXTURE_LAYER>& layers = m_Mesh->m_Subsets[m_OverlayMaterial]->m_Layers;
      if (layers.size() == 2)
        layers.pop_back();
    }
    const int count = m_Mesh->m_Textures.GetCount();
    if (m_OverlaySlot >= 0 && m_OverlaySlot < count)
    {
      if (TEXTURE* old = m_Mesh->m_Textures[m_OverlaySlot])
        ReleaseTextureHold(old);
      // Only the last entry leaves the list: the others keep their numbers.
      if (m_OverlaySlot == count - 1)
        m_Mesh->m_Textures.RemoveAt(m_OverlaySlot);
      else
        m_Mesh->m_Textures[m_OverlaySlot] = nullptr;
    }
    m_OverlayMaterial = -1;
    m_OverlaySlot = -1;
  }
  if (!overlay || material < 0 || material >= subsets || !m_Mesh->m_Subsets[material])
    return;
  std::vector<TEXTURE_LAYER>& layers = m_Mesh->m_Subsets[material]->m_Layers;
  if (m_OverlayMaterial < 0)
  {
    // A material of the mesh's own with two layers is left as it is.
    if (layers.size() != 1)
      return;
    const int slot = m_Mesh->m_Textures.GetCount();
    if (m_Mesh->m_Textures.Append(overlay) != slot + 1)
      return;
    overlay->AddRef();
    TEXTURE_LAYER layer;
    layer.m_Flags = BILLBOARD_OVERLAY_LAYER_FLAGS;
    layer.m_TextureIndex = slot;
    layer.m_TexCoordSet = 0;
    layers.push_back(layer);
    m_OverlayMaterial = material;
    m_OverlaySlot = slot;
    return;
  }
  TEXTURE*& current = m_Mesh->m_Textures[m_OverlaySlot];
  if (current != overlay)
  {
    overlay->AddRef();
    if (current)
      ReleaseTextureHold(current);
    current = overlay;
  }
}

bool BILLBOARD_CONTROLLER::Update(float seconds)
{
  (void)seconds;
  if (!IsEnabled() || !m_Mesh)
    return true;
  if (!m_Media)
    BindMedia();
  TEXTURE* picture = nullptr;
  TEXTURE* overlay = nullptr;
  if (m_MediaPlayer && m_Displaying)
  {
    picture = m_MediaPlayer->GetTexture();
    overlay = m_MediaPlayer->GetOverlayTexture();
  }
  ShowPicture(picture, GetTextureSlot());
  const int material = GetTextureIndex();
  ApplyFlags(material);
  ApplyOverlay(overlay, material);
  return true;
}
