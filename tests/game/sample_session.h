#pragma once
// What a test of the written sample game needs around it: temporary files
// in a folder of its own, an application frame, message boxes recorded, and
// the sample's dataset loaded as the application's. Everything is put back
// when the session ends, a failed assertion included.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/app_frame.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game_test_support.h"
#include "tests/game/sample_location_map.h"
#include "ui/game_playing_interface.h"
#include "ui/interface_screen.h"

class SAMPLE_SESSION
{
public:
  explicit SAMPLE_SESSION(const std::filesystem::path& tempFolder)
  {
    if (const char* old = std::getenv("TMPDIR"))
      m_KeptTemp = old;
    setenv("TMPDIR", tempFolder.c_str(), 1);
  }
  ~SAMPLE_SESSION()
  {
    SetApplicationDataset(nullptr);
    if (m_KeptTemp)
      setenv("TMPDIR", m_KeptTemp->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  SAMPLE_SESSION(const SAMPLE_SESSION&) = delete;
  SAMPLE_SESSION& operator=(const SAMPLE_SESSION&) = delete;

  // The frame's temporary folder and the dataset of `dataFolder`, made the
  // application's; false when either fails.
  bool Open(const std::filesystem::path& dataFolder)
  {
    if (!m_Frame.SetTempFolder(nullptr))
      return false;
    m_Dataset.SetDiskMode(1);
    if (!m_Dataset.Load(dataFolder.c_str()))
      return false;
    SetApplicationDataset(&m_Dataset);
    return true;
  }

  BOX_RECORDER& Boxes() { return m_Boxes; }
  DATASET& Dataset() { return m_Dataset; }

private:
  // The game's widgets join the game screen, and their pictures are found
  // among the interface's files: while the session lasts a bare game screen
  // and the dataset's widgets stand in for an interface (unless there is one).
  struct GAME_SCREEN_STAND_IN
  {
    explicit GAME_SCREEN_STAND_IN(SAMPLE_SESSION* session)
    {
      if (FindElementById(GAME_PLAYING_SCREEN_ID))
        return;
      m_Screen = std::make_unique<SCREEN>();
      m_Screen->SetName("ID_SCREEN_GAME");
      m_Screen->SetId(GAME_PLAYING_SCREEN_ID);
      RegisterElementId(m_Screen.get());
      if (!DATASET::GetHooks().m_InterfaceSource)
      {
        m_SourceSet = true;
        DATASET::GetHooks().m_InterfaceSource = [session]() -> FILEREADER* {
          return session->m_Dataset.GetKindSource(PALETTE_WIDGET);
        };
      }
    }
    ~GAME_SCREEN_STAND_IN()
    {
      if (m_SourceSet)
        DATASET::GetHooks().m_InterfaceSource = nullptr;
    }
    std::unique_ptr<SCREEN> m_Screen;
    bool m_SourceSet = false;
  };

  GAME_SCREEN_STAND_IN m_GameScreen{this};
  std::optional<std::string> m_KeptTemp;
  APP_FRAME m_Frame;
  BOX_RECORDER m_Boxes;
  DATASET m_Dataset;
};
