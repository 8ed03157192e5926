// The shared part of the media that show something: how they are shown,
// their caption and its font, the hotspot picture that turns clicks into
// region numbers, dismissal, "Play On" and the caption texture of billboards.
#include "audio/media_visual.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>

#include "app/app_frame.h"
#include "core/diagnostics.h"
#include "core/file_reader.h"
#include "core/folder_source.h"
#include "core/global_tables.h"
#include "core/method_table.h"
#include "core/path_utils.h"
#include "core/property.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/palette_entry.h"
#include "game/user_data.h"
#include "platform/gdi/gdi.h"
#include "platform/graphics/d3d9.h"
#include "platform/graphics/d3dx_font.h"
#include "platform/graphics/d3dx_math.h"
#include "platform/graphics/d3dx_sprite.h"
#include "platform/graphics/font_face.h"
#include "render/renderer.h"
#include "render/texture.h"
#include "ui/interface_font.h"

namespace
{
constexpr const char* FULL_SCREEN = "Full Screen";
constexpr const char* POP_UP = "Pop Up";
constexpr const char* LEFT_JUSTIFIED = "Left Justified";
constexpr const char* CENTRE_JUSTIFIED = "Centre Justified";
constexpr const char* RIGHT_JUSTIFIED = "Right Justified";
constexpr const char* DEFAULT_FACE = "Arial";
constexpr int32_t DEFAULT_POINTS = 24;
// A size from the game data is kept to this range before a font is made of
// it: a font of a million points would take the glyph atlas with it.
constexpr int MIN_POINTS = 1;
constexpr int MAX_POINTS = 256;

constexpr uint32_t CAPTION_FORMAT_BITS = DT_WORDBREAK | DT_VCENTER;
constexpr D3DCOLOR CAPTION_BACKGROUND = 0xFF808080u;
constexpr D3DCOLOR CAPTION_WHITE = 0xFFFFFFFFu;

// The hotspot texture: one grey byte per texel, in the scratch pool, read by
// the processor.
constexpr uint32_t HOTSPOT_LOAD_FLAGS = TEXTURE_LOAD_SCRATCH | TEXTURE_LOAD_GIVEN_FORMAT;

// The palette kind of the dataset's pictures.
constexpr int IMAGE_PALETTE_KIND = PALETTE_IMAGE;

// A clone of the player's temporary folder reader, where the game's embedded
// copies of files are unpacked; null without one.
// Whether the file is one the player itself extracted into its temporary
// folder (the temporary folder may be shared: nothing else there is the
// game's).
bool IsExtractedCopy(FILEREADER* temp, const char* name)
{
  char* path = temp->GetFullPath(GetFileName(name));
  const bool extracted = path && USER_DATA::IsPlayerTemporaryFile(path);
  std::free(path);
  return extracted;
}
} // namespace

FILEREADER* FindVisualMediaFile(GAME* game, const char* name, int paletteKind, int userDataType, std::string& file)
{
  file.clear();
  if (!name || !*name)
    return nullptr;
  DATASET* dataset = GetApplicationDataset();
  FILEREADER* kindSource = dataset ? dataset->GetKindSource(paletteKind) : nullptr;
  const char* filePart = GetFileName(name);
  if (kindSource && dataset->HasObjectFile(filePart, paletteKind))
  {
    file = filePart;
    return kindSource;
  }
  // A path from the author's machine is taken into the game's user data by
  // its file name; the user data refuses names that leave its folders.
  const char* local = GetUserDataFile(game, name, userDataType, 1);
  if (!local || !*local)
    return nullptr;
  file = GetFileName(local);
  if (kindSource && kindSource->FileExists(local))
    return kindSource;
  FILEREADER_FOLDER* temp = g_AppFrame ? g_AppFrame->GetTempReader() : nullptr;
  if (temp && temp->FileExists(local) && IsExtractedCopy(temp, local))
    return temp;
  return nullptr;
}

MEDIA_VISUAL::MEDIA_VISUAL(GAME* game) : MEDIA_BASE(game) {}

MEDIA_VISUAL::~MEDIA_VISUAL()
{
  ReleaseDeviceObjects();
}

void MEDIA_VISUAL::ReleaseDeviceObjects()
{
  ReleaseTextureHold(m_HotspotTexture);
  m_HotspotTexture = nullptr;
  if (m_SubtitleFont)
    m_SubtitleFont->Release();
  m_SubtitleFont = nullptr;
  DropOverlayTexture();
}

// ---- initialisation ----

bool MEDIA_VISUAL::Initialise()
{
  if (!MEDIA_BASE::Initialise())
    return false;
  PROPERTY_MANAGER& properties = GetProperties();

  m_ClickedProperty = properties.AddDefault("Clicked", TYPED_VALUE(int32_t(0)), PROPERTY::READONLY | PROPERTY::HIDDEN);
  m_MouseOverProperty =
    properties.AddDefault("Mouse Over", TYPED_VALUE(int32_t(0)), PROPERTY::READONLY | PROPERTY::HIDDEN);
  m_DisplayAsProperty = properties.AddDefault("Display As", TYPED_VALUE(FULL_SCREEN), 0);
  if (!m_DisplayAsProperty)
  {
    ReportMissingProperty();
    return false;
  }
  m_DisplayAsProperty->ClearChoices();
  m_DisplayAsProperty->AddChoice(TYPED_VALUE(FULL_SCREEN));
  m_DisplayAsProperty->AddChoice(TYPED_VALUE(POP_UP));

  m_HotspotFilenameProperty =
    properties.AddDefault("Hotspot Filename", TYPED_VALUE(""), PROPERTY::HIDDEN | PROPERTY::PATHNAME);
  if (!m_HotspotFilenameProperty)
  {
    ReportMissingProperty();
    return false;
  }
  LoadHotspot(PropertyCText(m_HotspotFilenameProperty));

  // A medium's caption starts as its description, when it has one.
  const char* description = PropertyCText(properties.Find("Description"));
  m_OverlayTextProperty = properties.AddDefault("Overlay Text", TYPED_VALUE(description), PROPERTY::MULTILINE);

  m_OverlayColourProperty =
    properties.AddDefault("Overlay Colour", TYPED_VALUE(GetNamedColourName(NAMED_COLOUR_WHITE)), 0);
  if (!m_OverlayColourProperty)
  {
    ReportMissingProperty();
    return false;
  }
  m_OverlayColourProperty->ClearChoices();
  for (int i = 0; i < NAMED_COLOUR_COUNT; ++i)
    m_OverlayColourProperty->AddChoice(TYPED_VALUE(g_NamedColours[i].m_Name));

  m_TextAlignmentProperty = properties.AddDefault("Text Alignment", TYPED_VALUE(CENTRE_JUSTIFIED), 0);
  if (!m_TextAlignmentProperty)
  {
    LogMessage("Out of memory: %s line %d", "MEDIA_VISUAL", __LINE__);
    return false;
  }
  m_TextAlignmentProperty->ClearChoices();
  for (const char* choice : {LEFT_JUSTIFIED, CENTRE_JUSTIFIED, RIGHT_JUSTIFIED})
    m_TextAlignmentProperty->AddChoice(TYPED_VALUE(choice));

  m_TimerProperty = properties.AddDefault("Timer", TYPED_VALUE(0.0f), PROPERTY::HIDDEN);
  m_ClickDismissProperty = properties.AddDefault("Click Dismiss", TYPED_VALUE(true), 0);
  m_SubtitleFontProperty = properties.AddDefault("Subtitle Font", TYPED_VALUE(DEFAULT_FACE), 0);
  m_SubtitleSizeProperty = properties.AddDefault("Subtitle Size", TYPED_VALUE(DEFAULT_POINTS), 0);
  if (!m_TimerProperty || !m_ClickDismissProperty || !m_SubtitleFontProperty || !m_SubtitleSizeProperty)
  {
    ReportMissingProperty();
    return false;
  }
  m_TimerProperty->SetValue(TYPED_VALUE(0.0f));

  for (PROPERTY* watched : {m_ClickedProperty, m_MouseOverProperty, m_HotspotFilenameProperty, m_OverlayTextProperty,
                            m_TextAlignmentProperty, m_SubtitleFontProperty, m_SubtitleSizeProperty})
    if (watched)
      watched->AddCallback(this);

  // Without a graphics device (a tool writing games) nobody sees captions.
  if (!CreateSubtitleFont() && g_Renderer && g_Renderer->GetDevice())
    APP_FRAME::ReportError("Failed to create font");
  DropOverlayTexture();

  const PROPERTY PROP_ARGUMENT("Billboard Prop Name", TYPED_VALUE("Please choose..."));
  RegisterMethod(GetMethods(), "Play On", "%s plays on %s", this, &MEDIA_VISUAL::OnPlayOn, {&PROP_ARGUMENT});
  return true;
}

bool MEDIA_VISUAL::CreateSubtitleFont()
{
  if (m_SubtitleFont)
    m_SubtitleFont->Release();
  const int points =
    std::clamp(m_SubtitleSizeProperty ? int(m_SubtitleSizeProperty->GetValue().AsInt()) : DEFAULT_POINTS, MIN_POINTS,
               MAX_POINTS);
  m_SubtitleFont = CreateDeviceFont(m_SubtitleFontProperty ? PropertyCText(m_SubtitleFontProperty) : DEFAULT_FACE, points);
  return m_SubtitleFont != nullptr;
}

// ---- properties ----

int MEDIA_VISUAL::OnPropertyChangeCallback(PROPERTY* property)
{
  const int result = MEDIA_BASE::OnPropertyChangeCallback(property);
  if (!property || property == GetActiveProperty())
    return result;
  if (property == m_ClickedProperty)
  {
    // Only a click on a region dismisses: the return to 0 at the end of
    // every frame is no click.
    if (m_ClickDismissProperty && m_ClickDismissProperty->GetValue().AsBool() &&
        m_ClickedProperty->GetValue().AsInt() != 0)
      StopAndHide();
  }
  else if (property == m_HotspotFilenameProperty && !m_HotspotLoadGuard)
    LoadHotspot(PropertyCText(m_HotspotFilenameProperty));

  if (property == m_SubtitleSizeProperty || property == m_SubtitleFontProperty)
    CreateSubtitleFont();
  if (property == m_OverlayTextProperty || property == m_SubtitleSizeProperty || property == m_SubtitleFontProperty ||
      property == m_TextAlignmentProperty)
    DropOverlayTexture();
  return result;
}

int MEDIA_VISUAL::OnPropertyDestroyCallback(PROPERTY* property)
{
  for (PROPERTY** slot :
       {&m_OverlayTextProperty, &m_OverlayColourProperty, &m_TextAlignmentProperty, &m_ClickedProperty,
        &m_ClickDismissProperty, &m_MouseOverProperty, &m_TimerProperty, &m_DurationProperty,
        &m_HotspotFilenameProperty, &m_DisplayAsProperty, &m_SubtitleSizeProperty, &m_SubtitleFontProperty})
    if (*slot == property)
      *slot = nullptr;
  return MEDIA_BASE::OnPropertyDestroyCallback(property);
}

void MEDIA_VISUAL::FillChoices(PROPERTY* property)
{
  if (property && property == m_SubtitleFontProperty)
    FillTrueTypeFaceChoices(property);
}

bool MEDIA_VISUAL::FinishShownKindInitialise()
{
  METHOD_TABLE& table = GetMethods();
  RegisterMethod(table, "Play", "%s plays", this, &MEDIA_VISUAL::OnShowAndPlay);
  RegisterMethod(table, "Stop", "%s stops", this, &MEDIA_VISUAL::OnStopAndHide);
  LoadFile(GetFilenameText());
  BindStateProperty();
  ApplyState();
  return RegisterMethods();
}

void MEDIA_VISUAL::MarkPlaying()
{
  if (m_TimerProperty && m_DurationProperty)
    m_TimerProperty->SetValue(TYPED_VALUE(float(m_DurationProperty->GetValue().AsInt())));
  SetStateInternally("Playing");
  m_IsPlaying = true;
}

void MEDIA_VISUAL::MarkStopped()
{
  if (m_TimerProperty)
    m_TimerProperty->SetValue(TYPED_VALUE(0.0f));
  SetStateInternally("Stopped");
  m_IsPlaying = false;
}

bool MEDIA_VISUAL::CountDownTimer(float seconds)
{
  float timer = m_TimerProperty ? m_TimerProperty->GetValue().AsFloat() : 0.0f;
  if (timer <= 0.0f)
    return false;
  timer = std::max(0.0f, timer - seconds);
  m_TimerProperty->SetValue(TYPED_VALUE(timer));
  return timer > 0.0f;
}

void MEDIA_VISUAL::EndPlay()
{
  if (IsShown())
    StopAndHide();
  else
    Stop();
}

const char* MEDIA_VISUAL::GetName() const
{
  return PropertyCText(m_OverlayTextProperty);
}

void MEDIA_VISUAL::ResetEvents()
{
  if (m_ClickedProperty)
    m_ClickedProperty->SetValue(TYPED_VALUE(int32_t(0)));
  if (m_MouseOverProperty)
    m_MouseOverProperty->SetValue(TYPED_VALUE(int32_t(0)));
}

bool MEDIA_VISUAL::IsFullScreen() const
{
  return m_DisplayAsProperty && strcasecmp(PropertyCText(m_DisplayAsProperty), FULL_SCREEN) == 0;
}

const char* MEDIA_VISUAL::GetOverlayText() const
{
  return m_OverlayTextProperty ? PropertyCText(m_OverlayTextProperty) : nullptr;
}

uint32_t MEDIA_VISUAL::GetTextAlignment() const
{
  // Compared exactly: "left justified" in lower case is centred.
  const char* alignment = PropertyCText(m_TextAlignmentProperty);
  if (std::strcmp(alignment, LEFT_JUSTIFIED) == 0)
    return DT_LEFT;
  if (std::strcmp(alignment, RIGHT_JUSTIFIED) == 0)
    return DT_RIGHT;
  return DT_CENTER;
}

D3DCOLOR MEDIA_VISUAL::GetOverlayColour() const
{
  return FindNamedColour(m_OverlayColourProperty ? PropertyCText(m_OverlayColourProperty) : nullptr);
}

// ---- hotspot ----

bool MEDIA_VISUAL::LoadHotspot(const char* name)
{
  if (!name || !*name)
    return false;
  std::string file;
  FILEREADER* reader = FindVisualMediaFile(m_Game, name, IMAGE_PALETTE_KIND, USER_DATA_IMAGE, file);
  if (!reader)
  {
    APP_FRAME::ReportError(file.empty() ? "Failed to bundle and get filename for hotpot texture"
                                        : "Couldn't find hotpot texture on disk");
    return false;
  }

  ReleaseTextureHold(m_HotspotTexture);
  m_HotspotTexture = nullptr;
  if (!g_Renderer)
    return false;
  // Read past the texture cache: a picture of the same name shown in colour
  // elsewhere must not stand in for the grey levels.
  TEXTURE* texture = g_Renderer->LoadTextureEx(HOTSPOT_LOAD_FLAGS, file.c_str(), true, D3DFMT_L8, reader);
  if (!texture || texture == g_Renderer->GetBlankTexture())
  {
    if (texture)
      ReleaseTextureHold(texture);
    APP_FRAME::ReportError("Failed to load hotspot texture %s", name);
    return false;
  }
  HoldTexture(texture);
  m_HotspotTexture = texture;
  return true;
}

int MEDIA_VISUAL::GetHotspotValue(float u, float v)
{
  if (!(u >= 0.0f && u < 1.0f && v >= 0.0f && v < 1.0f))
    return 0;
  if (!m_HotspotTexture)
    return 1;
  const UINT width = m_HotspotTexture->GetWidth();
  const UINT height = m_HotspotTexture->GetHeight();
  D3DLOCKED_RECT locked = {};
  if (width == 0 || height == 0 || !m_HotspotTexture->Lock(0, 0, nullptr, &locked, D3DLOCK_READONLY) ||
      !locked.pBits)
    return 1;
  // A fraction just under 1 may round up to the size: keep to the last texel.
  const UINT column = std::min(UINT(std::floor(u * float(width))), width - 1);
  const UINT row = std::min(UINT(std::floor(v * float(height))), height - 1);
  const UINT bytes = std::max(1u, m_HotspotTexture->GetBytesPerTexel());
  const auto* texel = static_cast<const uint8_t*>(locked.pBits) + size_t(row) * size_t(locked.Pitch) +
                      size_t(column) * bytes;
  const int value = *texel;
  m_HotspotTexture->Unlock(0, 0);
  return value;
}

void MEDIA_VISUAL::SetClickedAt(float u, float v)
{
  if (m_ClickedProperty)
    m_ClickedProperty->SetValue(TYPED_VALUE(int32_t(GetHotspotValue(u, v))));
}

void MEDIA_VISUAL::SetMouseOverAt(float u, float v)
{
  if (m_MouseOverProperty)
    m_MouseOverProperty->SetValue(TYPED_VALUE(int32_t(GetHotspotValue(u, v))));
}

// ---- showing ----

bool MEDIA_VISUAL::ShowAndPlay()
{
  if (!Play())
    return false;
  m_Shown = 1;
  return true;
}

bool MEDIA_VISUAL::StopAndHide()
{
  if (!m_IsPlaying || !Stop())
    return false;
  m_Shown = 0;
  return true;
}

int MEDIA_VISUAL::OnPlayOn(PROPERTY* billboardPropName)
{
  const char* name = billboardPropName ? billboardPropName->GetValue().GetText() : nullptr;
  GAME_OBJECT* prop = m_Game ? FindObjectByName(m_Game->GetKindList(KIND_ACTIVE_PROP), name) : nullptr;
  OBJECT_METHOD* display = prop ? prop->GetMethodTable().Find("Display Media") : nullptr;
  if (!display)
    return 0;
  // The billboard finds media by the name the game knows them by.
  const char* own = GetRegisteredName();
  PROPERTY argument("Visual Media Name", TYPED_VALUE(own ? own : ""));
  return OBJECT_METHOD::Dispatch(display, &argument);
}

// ---- files ----

void MEDIA_VISUAL::CollectRequiredFiles(POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources)
{
  MEDIA_BASE::CollectRequiredFiles(names, sources);
  const char* text = PropertyCText(m_HotspotFilenameProperty);
  if (!*text)
    return;
  const char* local = GetUserDataFileIfPresent(m_Game, text, USER_DATA_IMAGE);
  AddRequiredFile(names, sources, local && *local ? local : text, GetKindFolder());
}

void MEDIA_VISUAL::Destroy()
{
  ReleaseDeviceObjects();
  MEDIA_BASE::Destroy();
}

// ---- the caption texture ----

void MEDIA_VISUAL::DropOverlayTexture()
{
  ReleaseTextureHold(m_OverlayTexture);
  m_OverlayTexture = nullptr;
}

void MEDIA_VISUAL::OnLostDevice()
{
  // A billboard may hold the caption as well: its render target goes now, or
  // the device cannot be reset; the holder takes the new one when it asks.
  if (m_OverlayTexture)
    m_OverlayTexture->ReleaseResource();
  DropOverlayTexture();
}

bool MEDIA_VISUAL::DrawCaption(const char* text)
{
  ID3DXSprite* sprite = g_Renderer->GetSprite();
  if (!m_SubtitleFont || !sprite || FAILED(sprite->Begin(D3DXSPRITE_ALPHABLEND)))
    return false;
  // The caption is laid out on a 1024 x 768 page squeezed into the texture.
  D3DXMATRIX transform;
  D3DXMatrixScaling(&transform, float(MEDIA_CAPTION_SIZE) / float(MEDIA_CAPTION_LAYOUT_WIDTH),
                    float(MEDIA_CAPTION_SIZE) / float(MEDIA_CAPTION_LAYOUT_HEIGHT), 1.0f);
  sprite->SetTransform(&transform);
  RECT area = {0, 0, MEDIA_CAPTION_LAYOUT_WIDTH, MEDIA_CAPTION_LAYOUT_HEIGHT};
  const DWORD format = GetTextAlignment() | CAPTION_FORMAT_BITS;
  const D3DCOLOR colour = GetOverlayColour();
  // White text gets a white twin behind it, a pixel down and right, which
  // thickens it on the billboard.
  if (colour == g_NamedColours[NAMED_COLOUR_WHITE].m_Colour)
    m_SubtitleFont->DrawTextA(sprite, text, -1, &area, format, CAPTION_WHITE);
  area.left -= 1;
  area.top -= 1;
  area.right -= 1;
  area.bottom -= 1;
  m_SubtitleFont->DrawTextA(sprite, text, -1, &area, format, colour);
  sprite->End();
  D3DXMatrixIdentity(&transform);
  sprite->SetTransform(&transform);
  return true;
}

TEXTURE* MEDIA_VISUAL::GetOverlayTexture()
{
  const char* text = GetOverlayText();
  if (m_OverlayTexture || !text || !*text)
    return m_OverlayTexture;
  IDirect3DDevice9* device = g_Renderer ? g_Renderer->GetDevice() : nullptr;
  if (!device)
    return nullptr;
  std::unique_ptr<TEXTURE> texture(g_Renderer->CreateRenderTexture(MEDIA_CAPTION_SIZE, MEDIA_CAPTION_SIZE, nullptr));
  if (!texture || !texture->GetTexture())
  {
    LogMessage("ERROR: Failed to create render target, probably because of old graphics card or drivers");
    return nullptr;
  }
  const D3DPRESENT_PARAMETERS& present = g_Renderer->GetPresentParameters();
  IDirect3DSurface9* depth = nullptr;
  if (FAILED(device->CreateDepthStencilSurface(MEDIA_CAPTION_SIZE, MEDIA_CAPTION_SIZE, present.AutoDepthStencilFormat,
                                               present.MultiSampleType, 0, TRUE, &depth, nullptr)) ||
      !depth)
  {
    LogMessage("ERROR: Failed to create depth stencil surface, despite successfully creating an offscreen render "
               "target");
    return nullptr;
  }
  bool drawn = false;
  IDirect3DSurface9* surface = nullptr;
  if (SUCCEEDED(texture->GetTexture()->GetSurfaceLevel(0, &surface)) && surface)
  {
    // Asked for while a frame is being drawn (a billboard drawn with the
    // world), the caption joins that scene instead of opening a second.
    const bool inScene = g_Renderer->IsInScene();
    if (inScene || g_Renderer->BeginScene(0.0f))
    {
      D3DVIEWPORT9 saved = {};
      device->GetViewport(&saved);
      device->SetRenderTarget(0, surface);
      device->SetDepthStencilSurface(depth);
      const D3DVIEWPORT9 whole = {0, 0, MEDIA_CAPTION_SIZE, MEDIA_CAPTION_SIZE, 0.0f, 1.0f};
      device->SetViewport(&whole);
      DWORD clear = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER;
      if (g_Renderer->HasStencil())
        clear |= D3DCLEAR_STENCIL;
      device->Clear(0, nullptr, clear, CAPTION_BACKGROUND, 1.0f, 0);
      drawn = DrawCaption(text);
      if (!inScene)
        g_Renderer->EndScene();
      device->SetRenderTarget(0, g_Renderer->GetBackBufferSurface());
      device->SetDepthStencilSurface(g_Renderer->GetDepthSurface());
      device->SetViewport(&saved);
    }
    surface->Release();
  }
  depth->Release();
  if (!drawn)
    return nullptr;
  DropOverlayTexture();
  m_OverlayTexture = texture.release();
  HoldTexture(m_OverlayTexture);
  return m_OverlayTexture;
}

GAME_OBJECT* FindObjectByName(POINTER_ARRAY<GAME_OBJECT>* list, const char* name)
{
  if (!list || !name)
    return nullptr;
  for (GAME_OBJECT* object : *list)
  {
    if (!object)
      continue;
    const char* own = object->GetRegisteredName();
    if (own && strcasecmp(own, name) == 0)
      return object;
  }
  return nullptr;
}
