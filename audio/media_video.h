#pragma once
// MEDIA_VIDEO: a movie played into a texture with its sound, once or
// looping. Plays are counted: only the first "Play" starts it and only the
// matching last "Stop" stops it; a stop that hides the medium ends them all.
// The movie is opened when the medium first plays, not when the game loads
// it: opening a movie starts the media back-end, which most games reach late
// or never.
#include <string>

#include "audio/media_visual.h"

class MOVIE_TEXTURE;

class MEDIA_VIDEO : public MEDIA_VISUAL
{
public:
  explicit MEDIA_VIDEO(GAME* game);

  int OnPropertyChangeCallback(PROPERTY* property) override;
  int OnPropertyDestroyCallback(PROPERTY* property) override;
  bool Initialise() override;
  void Destroy() override;
  TEXTURE* GetIconTexture() override;
  bool Update(float seconds) override;
  bool Play() override;
  bool Stop() override;
  bool LoadFile(const char* name) override;
  TEXTURE* GetTexture() override;

  int GetPlayCount() const { return m_PlayCount; }
  bool HasLoadFailed() const { return m_LoadFailed != 0; }
  MOVIE_TEXTURE* GetMovie() const { return m_Movie; }

protected:
  ~MEDIA_VIDEO() override;

  MOVIE_TEXTURE* m_Movie = nullptr; // one reference
  PROPERTY* m_LoopProperty = nullptr;
  int m_LoadFailed = 0;
  int m_PlayCount = 0;

private:
  bool IsLooping() const;
  // "Duration" counts only for a looping video.
  void ShowDurationByLoop();
  // Copies a file out of an archive into the player's temporary folder,
  // where movies play from; the copy's name in that folder, empty on failure.
  std::string CopyOutOfArchive(FILEREADER* source, const char* file);
  void DeleteCopiedFile();
  // Opens the movie of the last name given to LoadFile, if one waits.
  bool OpenPendingFile();

  std::string m_PendingFile; // named by LoadFile, opened when first played
  std::string m_CopiedFile; // system path of the copy this medium made
  TEXTURE* m_DefaultIcon = nullptr; // one reference; made when first asked for
};
