#include "audio/media_video.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "app/app_frame.h"
#include "audio/media_image.h"
#include "core/disk_source.h"
#include "core/file_reader.h"
#include "core/file_system_utils.h"
#include "core/folder_source.h"
#include "core/path_utils.h"
#include "game/palette_entry.h"
#include "game/user_data.h"
#include "platform/files/files.h"
#include "render/movie_texture.h"
#include "render/renderer.h"

namespace
{
// Movies play from files on disk: a folder source serves them as they are,
// an archive's must be copied out first.
bool PlaysFromDisk(FILEREADER* source)
{
  const int kind = source->GetType();
  return kind == FILEREADER_KIND_FOLDER || kind == FILEREADER_KIND_DISK;
}

// The extension of a file, letters and digits only (it picks the decoder).
std::string SafeExtension(const char* file)
{
  const char* extension = GetFileExtension(file);
  std::string safe;
  for (const char* c = extension; c && *c && safe.size() < 8; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c)))
      safe += *c;
  return safe.empty() ? "avi" : safe;
}
} // namespace

MEDIA_VIDEO::MEDIA_VIDEO(GAME* game) : MEDIA_VISUAL(game)
{
  m_MediaType = MEDIA_TYPE_VIDEO;
}

MEDIA_VIDEO::~MEDIA_VIDEO() = default;

bool MEDIA_VIDEO::IsLooping() const
{
  return m_LoopProperty && m_LoopProperty->GetValue().AsBool();
}

void MEDIA_VIDEO::ShowDurationByLoop()
{
  if (!m_DurationProperty)
    return;
  const uint32_t flags = m_DurationProperty->GetFlags();
  m_DurationProperty->SetFlags(IsLooping() ? flags & ~PROPERTY::HIDDEN : flags | PROPERTY::HIDDEN);
}

int MEDIA_VIDEO::OnPropertyChangeCallback(PROPERTY* property)
{
  // A new file may load where the last one failed.
  if (property && property == m_FilenameProperty && !m_InternalFilenameChange)
    m_LoadFailed = 0;
  const int result = MEDIA_VISUAL::OnPropertyChangeCallback(property);
  if (property && property == m_LoopProperty)
  {
    if (m_Movie)
      m_Movie->SetLoop(IsLooping());
    ShowDurationByLoop();
  }
  return result;
}

int MEDIA_VIDEO::OnPropertyDestroyCallback(PROPERTY* property)
{
  if (property && property == m_LoopProperty)
    m_LoopProperty = nullptr;
  return MEDIA_VISUAL::OnPropertyDestroyCallback(property);
}

bool MEDIA_VIDEO::Initialise()
{
  if (!MEDIA_VISUAL::Initialise())
    return false;
  m_DurationProperty = GetProperties().AddDefault("Duration", TYPED_VALUE(int32_t(0)));
  if (m_DurationProperty)
    m_LoopProperty = GetProperties().AddDefault("Loop video", TYPED_VALUE(true));
  if (!m_DurationProperty || !m_LoopProperty)
  {
    ReportMissingProperty();
    return false;
  }
  m_LoopProperty->AddCallback(this);
  ShowDurationByLoop();
  if (m_TimerProperty)
    m_TimerProperty->SetFlags(m_TimerProperty->GetFlags() | PROPERTY::HIDDEN);
  return FinishShownKindInitialise();
}

void MEDIA_VIDEO::Destroy()
{
  if (m_Movie)
  {
    m_Movie->Stop();
    ReleaseTextureHold(m_Movie);
    m_Movie = nullptr;
  }
  if (m_LoopProperty)
  {
    m_LoopProperty->RemoveCallback(this);
    m_LoopProperty = nullptr;
  }
  DeleteCopiedFile();
  ReleaseTextureHold(m_DefaultIcon);
  m_DefaultIcon = nullptr;
  MEDIA_VISUAL::Destroy();
}

TEXTURE* MEDIA_VIDEO::GetIconTexture()
{
  if (!m_DefaultIcon)
    m_DefaultIcon = MakeDefaultMediaIcon(MEDIA_TYPE_VIDEO);
  return m_DefaultIcon;
}

TEXTURE* MEDIA_VIDEO::GetTexture()
{
  return m_Movie;
}

bool MEDIA_VIDEO::Update(float seconds)
{
  if (!GAME_OBJECT::Update(seconds))
    return false;
  if (IsLooping())
  {
    if (!m_DurationProperty || m_DurationProperty->GetValue().AsInt() <= 0 || CountDownTimer(seconds))
      return true;
  }
  else if (m_Movie && m_Movie->IsPlaying())
    return true;
  EndPlay();
  return true;
}

bool MEDIA_VIDEO::Play()
{
  if (m_PlayCount++ > 0)
    return true;
  OpenPendingFile();
  if (m_Movie)
  {
    m_Movie->Stop();
    m_Movie->Rewind();
    m_Movie->Play();
  }
  MarkPlaying();
  return true;
}

bool MEDIA_VIDEO::Stop()
{
  // A shown video stops only to be hidden (the "Stop" rule method, a
  // dismissing click, the end of its play): that ends every nested play, or
  // the hidden movie would go on with its sound.
  if (IsShown() && m_PlayCount > 1)
    m_PlayCount = 1;
  if (m_PlayCount-- == 1)
  {
    if (m_Movie)
    {
      m_Movie->Stop();
      m_Movie->Rewind();
    }
    MarkStopped();
  }
  if (m_PlayCount < 0)
    m_PlayCount = 0;
  return true;
}

bool MEDIA_VIDEO::LoadFile(const char* name)
{
  if (m_LoadFailed || !name || !*name || !g_Renderer)
    return false;
  m_PendingFile = name;
  // A playing medium shows the new file's movie at once, as it always did.
  return m_PlayCount > 0 ? OpenPendingFile() : true;
}

bool MEDIA_VIDEO::OpenPendingFile()
{
  if (m_PendingFile.empty())
    return m_Movie != nullptr;
  const std::string name = std::move(m_PendingFile);
  m_PendingFile.clear();
  if (m_LoadFailed || !g_Renderer)
    return false;
  std::string file;
  FILEREADER* source = FindVisualMediaFile(m_Game, name.c_str(), PALETTE_VIDEO, USER_DATA_VIDEO, file);
  // A name that reaches no file of the game is not a failed load: the game
  // may name it again once the file is there.
  if (!source)
    return false;
  FILEREADER* reader = source;
  std::string copy;
  if (!PlaysFromDisk(source))
  {
    copy = CopyOutOfArchive(source, file.c_str());
    if (copy.empty())
      return false;
    reader = g_AppFrame->GetTempReader();
    file = GetFileName(copy.c_str());
  }

  TEXTURE* texture = g_Renderer->LoadTexture(file.c_str(), reader);
  auto* movie = dynamic_cast<MOVIE_TEXTURE*>(texture);
  if (!movie)
  {
    ReleaseTextureHold(texture);
    if (!copy.empty() && USER_DATA::IsPlayerTemporaryFile(copy.c_str()))
      DeleteFileAt(copy.c_str());
    m_LoadFailed = 1;
    return false;
  }
  // The cache answers the movie this medium holds for the same file: it
  // only starts again from the beginning.
  if (movie == m_Movie)
  {
    ReleaseTextureHold(movie);
    movie->Rewind();
  }
  else
  {
    ReleaseTextureHold(m_Movie);
    m_Movie = movie;
  }
  if (!copy.empty())
  {
    DeleteCopiedFile();
    m_CopiedFile = copy;
  }
  if (!m_Movie->HasAudio())
    m_Movie->RenderAudioStreams();
  m_Movie->SetLoop(IsLooping());
  return true;
}

std::string MEDIA_VIDEO::CopyOutOfArchive(FILEREADER* source, const char* file)
{
  FILEWRITER_DISK* writer = g_AppFrame ? g_AppFrame->GetTempWriter() : nullptr;
  if (!writer || !g_AppFrame->GetTempReader() || !source->OpenFile(file))
    return {};
  // The copy takes a new name the player makes in its temporary folder, so
  // no name from the game reaches the disk and nothing there is overwritten.
  char path[1024];
  const int handle =
    CreateSafeTemporaryFile(path, sizeof path, TEMP_FILE_PREFIX, SafeExtension(file).c_str(), nullptr, nullptr);
  if (handle < 0)
  {
    source->Close();
    return {};
  }
  const bool copied = writer->AdoptHandle(handle, GetFileName(path)) && source->CopyTo(writer);
  writer->Close();
  source->Close();
  if (!copied)
  {
    DeleteFileAt(path);
    return {};
  }
  return path;
}

void MEDIA_VIDEO::DeleteCopiedFile()
{
  if (!m_CopiedFile.empty() && USER_DATA::IsPlayerTemporaryFile(m_CopiedFile.c_str()))
    DeleteFileAt(m_CopiedFile.c_str());
  m_CopiedFile.clear();
}
