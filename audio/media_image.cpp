#include "audio/media_image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "app/app_frame.h"
#include "core/file_reader.h"
#include "core/file_system_utils.h"
#include "core/folder_source.h"
#include "core/path_utils.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/palette_entry.h"
#include "game/user_data.h"
#include "render/renderer.h"
#include "render/texture.h"

namespace
{
// Mipmapped, managed, with alpha: a picture drawn over the game view.
constexpr uint32_t IMAGE_LOAD_FLAGS = TEXTURE_LOAD_MIPS | TEXTURE_LOAD_COMMON | TEXTURE_LOAD_ALPHA | TEXTURE_LOAD_MANAGED;

constexpr UINT ICON_SIZE = 32;

} // namespace

TEXTURE* MakeDefaultMediaIcon(int mediaType)
{
  if (!g_Renderer || !g_Renderer->GetDevice() || (mediaType != MEDIA_TYPE_IMAGE && mediaType != MEDIA_TYPE_VIDEO))
    return nullptr;
  TEXTURE* icon = g_Renderer->CreateNamedTexture(nullptr, TEXTURE_KIND_TEXTURE, TEXTURE_CREATE_BACKBUFFER_FORMAT,
                                                 D3DFMT_UNKNOWN, D3DPOOL_MANAGED, 0, ICON_SIZE, ICON_SIZE, 0);
  if (!icon || !icon->GetResource())
  {
    ReleaseTextureHold(icon);
    return nullptr;
  }
  // Two plain tiles tell the kinds apart in lists.
  const bool image = mediaType == MEDIA_TYPE_IMAGE;
  icon->FillColour(image ? 0.3f : 0.6f, image ? 0.6f : 0.3f, 0.8f, 1.0f);
  return icon;
}

MEDIA_IMAGE::MEDIA_IMAGE(GAME* game) : MEDIA_VISUAL(game)
{
  m_MediaType = MEDIA_TYPE_IMAGE;
}

MEDIA_IMAGE::~MEDIA_IMAGE() = default;

bool MEDIA_IMAGE::Initialise()
{
  if (!MEDIA_VISUAL::Initialise())
    return false;
  m_DurationProperty = GetProperties().AddDefault("Duration", TYPED_VALUE(int32_t(4)));
  if (!m_DurationProperty)
  {
    ReportMissingProperty();
    return false;
  }
  return FinishShownKindInitialise();
}

void MEDIA_IMAGE::Destroy()
{
  ReleaseTextureHold(m_Texture);
  m_Texture = nullptr;
  ReleaseTextureHold(m_DefaultIcon);
  m_DefaultIcon = nullptr;
  MEDIA_VISUAL::Destroy();
}

TEXTURE* MEDIA_IMAGE::GetIconTexture()
{
  if (TEXTURE* icon = GAME_OBJECT::GetIconTexture())
    return icon;
  if (!m_DefaultIcon)
    m_DefaultIcon = MakeDefaultMediaIcon(MEDIA_TYPE_IMAGE);
  return m_DefaultIcon;
}

bool MEDIA_IMAGE::Update(float seconds)
{
  if (!GAME_OBJECT::Update(seconds))
    return false;
  if (!CountDownTimer(seconds))
    EndPlay();
  return true;
}

bool MEDIA_IMAGE::Play()
{
  MarkPlaying();
  return true;
}

bool MEDIA_IMAGE::Stop()
{
  MarkStopped();
  return true;
}

bool MEDIA_IMAGE::LoadFile(const char* name)
{
  if (!name || !*name || !g_Renderer)
    return false;
  std::string file;
  FILEREADER* source = FindVisualMediaFile(m_Game, name, PALETTE_IMAGE, USER_DATA_IMAGE, file);
  if (!source)
    return false;
  // Past the texture cache: another object's picture of the same name is
  // never shared or replaced.
  TEXTURE* texture = g_Renderer->LoadTextureEx(IMAGE_LOAD_FLAGS, file.c_str(), true, D3DFMT_UNKNOWN, source);
  if (!texture)
    return false;
  // The renderer answers a picture that does not decode with its blank
  // stand-in (and a hold on it): the medium keeps what it showed, or none.
  if (texture == g_Renderer->GetBlankTexture())
  {
    ReleaseTextureHold(texture);
    return false;
  }
  // An uncached texture comes without a holder.
  texture->AddRef();
  ReleaseTextureHold(m_Texture);
  m_Texture = texture;
  return true;
}
