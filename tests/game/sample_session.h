#pragma once
// What a test of the written sample game needs around it: temporary files
// in a folder of its own, an application frame, message boxes recorded, and
// the sample's dataset loaded as the application's. Everything is put back
// when the session ends, a failed assertion included.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/app_frame.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game_test_support.h"
#include "tests/game/sample_location_map.h"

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
  std::optional<std::string> m_KeptTemp;
  APP_FRAME m_Frame;
  BOX_RECORDER m_Boxes;
  DATASET m_Dataset;
};
