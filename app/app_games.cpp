// Opening games: from a file, a package, an executable's appended data or a
// web folder to a new current game, with the dataset reloaded for packages;
// the game of the command line; the loading-screen thread and the dataset's
// progress; the stock objects' files.

#include <strings.h>

#include <cstring>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/stock_objects.h"
#include "core/appended_source.h"
#include "core/diagnostics.h"
#include "core/game_memory.h"
#include "core/folder_source.h"
#include "core/path_utils.h"
#include "core/string_utils.h"
#include "core/zip_source.h"
#include "game/choice_lists.h"
#include "game/game.h"
#include "game/game_object_factory.h"
#include "platform/files/files.h"
#include "render/renderer.h"
#include "ui/gpi_widget.h"
#include "ui/interface_element.h"

namespace
{
// The view a game lays the window out for.
constexpr int GAME_VIEW_WIDTH = 1024;
constexpr int GAME_VIEW_HEIGHT = 768;

bool ReadGameFlag(GAME* game, const char* name)
{
  PROPERTY* property = game ? game->GetProperties().Find(name) : nullptr;
  return property && property->GetValue().AsBool();
}

// Failures to open a game are told to the user with the file and the reason.
void ReportOpenFailure(const char* name, const char* problem)
{
  APP_FRAME::ReportError("Couldn't open the game \"%s\": %s", name && *name ? name : "(no name)", problem);
}

bool IsPackagedKind(int kind)
{
  return kind == FILEREADER_KIND_ZIP || kind == FILEREADER_KIND_ZIP_CLONE || kind == FILEREADER_KIND_APPENDED;
}
} // namespace

void APP::ReleaseGames()
{
  // The selection holds a reference into the game, and the mode's
  // conversation points at its player and a character.
  m_Interface.SetSelectedObject(nullptr);
  m_Interface.SetInteractionMode(INTERACTION_NONE);
  m_Interface.SetModeTarget(nullptr);
  if (m_CurrentGame)
    m_CurrentGame->RemoveAllFromWorld();
  // The game page may still be shown (a next game that cannot start leaves
  // it so) and must not read the statistics of a player that is gone.
  m_Interface.GetGamePlayingPane().ForgetGameProperties();
  m_GameWorld.Unload();
  m_GameWorld.SetGame(nullptr);
  if (m_CurrentGame)
    m_CurrentGame->Release();
  m_CurrentGame = nullptr;
  if (m_LoadedGame)
    m_LoadedGame->Release();
  m_LoadedGame = nullptr;
}

int APP::LoadGamePackage(const char* name)
{
  FILEREADER_COMPOSITE& sources = m_Interface.GetFileSources();
  // The package is opened and its game found before anything of the open
  // game is let go.
  std::unique_ptr<FILEREADER_ZIP> package;
  if (!sources.HasName(name))
  {
    package = std::make_unique<FILEREADER_ZIP>();
    if (!package->SetSource(name))
    {
      ReportOpenFailure(name, "the package could not be opened or fetched");
      return 0;
    }
    if (!package->FileExists(PACKAGED_GAME_FILE))
    {
      ReportOpenFailure(name, "the package holds no game");
      return 0;
    }
  }
  if (ShouldStopOpening())
    return 0;
  if (ReplaceDataset(name, std::move(package)))
    return 1;
  ReportOpenFailure(name, "the package's assets could not be read");
  return 0;
}

int APP::ReplaceDataset(const char* name, std::unique_ptr<FILEREADER_ZIP> package)
{
  FILEREADER_COMPOSITE& sources = m_Interface.GetFileSources();
  // The old game's objects come from the dataset that is replaced.
  ReleaseGames();
  AddListenerOnce();
  m_Dataset.Clear();
  // Only the previous game's package leaves the interface's sources: the
  // interface's own archive stays for its images.
  if (m_GameArchiveMember)
  {
    sources.RemoveSource(m_GameArchiveMember);
    m_GameArchiveMember = nullptr;
  }
  if (package)
  {
    FILEREADER_ZIP* member = package.get();
    if (sources.AddSource(member, true))
    {
      package.release();
      m_GameArchiveMember = member;
    }
  }
  const bool loaded = m_Dataset.Load(name);
  m_Dataset.RemoveListener(this);
  if (!loaded || !m_Dataset.GetSourceCount())
  {
    AbandonGamePackage();
    return 0;
  }
  return 1;
}

void APP::AbandonGamePackage()
{
  m_Dataset.Clear();
  if (m_GameArchiveMember)
    m_Interface.GetFileSources().RemoveSource(m_GameArchiveMember);
  m_GameArchiveMember = nullptr;
}

void APP::AddListenerOnce()
{
  m_Dataset.RemoveListener(this);
  m_Dataset.AddListener(this);
}

int APP::OpenGame(const char* name, FILEREADER* reader)
{
  const std::string given = name ? name : "";
  // Each game that passes the memory bound is told so once.
  RearmGameMemoryMessage();
  m_Interface.SetSelectedObject(nullptr);
  m_Interface.SetModeTarget(nullptr);
  PLAYER_DISPLAY* display = m_Interface.GetPlayerDisplay();
  const int shownBefore = display->GetPage();
  display->SetPage(PLAYER_DISPLAY::PAGE_LOADING);
  // Two frames, so that the loading page shows.
  Render(0.0f);
  Render(0.0f);
  // A game that cannot be opened (the user has been told why) leaves the
  // loading page for the page shown before, or for the start page when no
  // game is left to show.
  auto GoBack = [&] {
    if (m_CurrentGame && shownBefore != PLAYER_DISPLAY::PAGE_LOADING)
    {
      display->SetPage(shownBefore);
      return 0;
    }
    display->SetPage(PLAYER_DISPLAY::PAGE_START);
    m_Interface.SetPage(INTERFACE_PAGE_START);
    return 0;
  };

  // Where the game text comes from.
  std::unique_ptr<FILEREADER> source;
  std::string fileName;
  std::string path = given;
  bool packaged = false;
  // The folder of a plain game that holds its dataset's folders.
  std::string dataFolder;
  if (reader)
  {
    source.reset(reader->Clone());
    if (!source)
    {
      ReportOpenFailure(given.c_str(), "its source could not be read");
      return GoBack();
    }
    fileName = given;
    packaged = IsPackagedKind(source->GetType());
  }
  else if (IsWebAddress(given.c_str()))
  {
    packaged = true;
  }
  else
  {
    if (given.empty())
    {
      ReportOpenFailure(given.c_str(), "no file was named");
      return GoBack();
    }
    path = GamePathOfName(given.c_str());
    // Opening takes what a rule's "Load Game" may hand over, and nothing else.
    if (!IsOpenableGameFile(path.c_str()))
    {
      ReportOpenFailure(given.c_str(),
                        IsRegularFile(path.c_str()) ? "it is no game file" : "the file could not be opened");
      return GoBack();
    }
    // An executable carries a game when its data ends with the trailer,
    // whatever its name.
    if (HasAppendedArchive(path.c_str()))
    {
      packaged = true;
    }
    else
    {
      std::string folder = path.substr(0, size_t(GetFileName(path.c_str()) - path.c_str()));
      while (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/'))
        folder.pop_back();
      if (folder.empty())
        folder = GetCurrentFolder();
      fileName = GetFileName(path.c_str());
      if (StartsWithZipSignature(path.c_str()))
      {
        packaged = true;
      }
      else
      {
        auto folderSource = std::make_unique<FILEREADER_FOLDER>();
        if (!folderSource->SetSource(folder.c_str()))
        {
          ReportOpenFailure(given.c_str(), "its folder could not be found");
          return GoBack();
        }
        source = std::move(folderSource);
        if (DATASET::IsDataFolder(folder.c_str()))
          dataFolder = folder;
      }
    }
  }

  // A dataset loaded by this open goes again when the open fails.
  bool newDataset = false;
  auto Abandon = [&] {
    // Clones go before the package they read.
    source.reset();
    if (newDataset)
      AbandonGamePackage();
    return GoBack();
  };
  if (packaged)
  {
    m_Options.SetOption(APP_OPTIONS::OPTION_DISKMODE, TYPED_VALUE(false));
    const char* datasetName = m_Dataset.GetName();
    if (!path.empty() && (!datasetName || strcasecmp(datasetName, path.c_str()) != 0))
    {
      if (!LoadGamePackage(path.c_str()))
        return GoBack();
      newDataset = true;
    }
    fileName = PACKAGED_GAME_FILE;
    FILEREADER* datasetReader = m_Dataset.GetSourceCount() ? m_Dataset.GetSource(0) : nullptr;
    source.reset(datasetReader ? datasetReader->Clone() : nullptr);
    if (!source)
    {
      ReportOpenFailure(given.c_str(), "no package is open");
      return Abandon();
    }
    // The interface's images may come from the package too.
    FILEREADER_COMPOSITE& sources = m_Interface.GetFileSources();
    if (datasetReader->GetType() != FILEREADER_KIND_COMPOSITE && !sources.IsSameSource(datasetReader))
    {
      FILEREADER* member = datasetReader->Clone();
      if (member && sources.AddSource(member, true))
      {
        if (!m_GameArchiveMember)
          m_GameArchiveMember = member;
      }
      else
      {
        delete member;
      }
    }
  }
  else if (!dataFolder.empty())
  {
    // A plain game saved beside its dataset's folders takes its objects from
    // there, as a package takes them from itself: without them every object
    // of the game is missing and its world is black.
    m_Options.SetOption(APP_OPTIONS::OPTION_DISKMODE, TYPED_VALUE(true));
    const char* datasetName = m_Dataset.GetName();
    if (!datasetName || strcasecmp(datasetName, dataFolder.c_str()) != 0)
    {
      if (ShouldStopOpening())
        return GoBack();
      // The folder is read in disk mode whatever the options of the
      // application the dataset would otherwise follow.
      m_Dataset.SetDiskMode(1);
      const int replaced = ReplaceDataset(dataFolder.c_str(), nullptr);
      m_Dataset.SetDiskMode(-1);
      if (!replaced)
      {
        ReportOpenFailure(given.c_str(), "the dataset beside it could not be read");
        return GoBack();
      }
      newDataset = true;
    }
  }
  if (ShouldStopOpening())
    return Abandon();

  // The whole text is read, and the game made from it, before the open game
  // is let go.
  if (!source->OpenFile(fileName.c_str(), FILE_MODE_BINARY))
  {
    ReportOpenFailure(given.c_str(), "the file could not be opened");
    return Abandon();
  }
  if (ShouldStopOpening())
    return Abandon();
  const char* data = source->GetData();
  if (!data)
  {
    ReportOpenFailure(given.c_str(), "the file could not be read");
    return Abandon();
  }
  const std::string text(data);
  source.reset();
  if (INTERFACE_ELEMENT* pane = FindElementById(ID_GAME_SCREEN))
    pane->RestoreDefinedRect();
  if (ShouldStopOpening())
    return Abandon();
  GAME* game = GAME::CreateFromText(&m_GameWorld, text.c_str());
  if (!game)
  {
    // A quit during the read ends it without a message.
    if (!ShouldStopOpening())
      ReportOpenFailure(given.c_str(), "it holds no game that can be read");
    return Abandon();
  }
  if (ShouldStopOpening())
  {
    game->Release();
    return Abandon();
  }

  m_Interface.GetTileMap().Clear();
  m_Interface.GetTileMap().ResetView();
  m_Interface.SetPage(INTERFACE_PAGE_START);
  ReleaseGames();
  m_LoadedGame = game;
  game->AddRef();
  m_CurrentGame = game;
  m_GameWorld.SetGame(game);
  // The world the game names is loaded only now that the old one is gone.
  game->LoadWorld();

  FitLocationsIntoTileMap(game);
  m_Interface.LoadGraphics();
  ResizeWindow(GAME_VIEW_WIDTH, GAME_VIEW_HEIGHT);
  // The widgets' screens shown by "Active", placed, and with their own images.
  if (POINTER_ARRAY<GAME_OBJECT>* widgets = game->GetKindList(KIND_GPI_WIDGET))
    for (GAME_OBJECT* object : *widgets)
      if (auto* widget = dynamic_cast<GPI_WIDGET*>(object))
      {
        widget->UpdateVisibility();
        widget->PlaceScreen();
        widget->RestoreScreenImages();
      }

  if (m_LastGameName.empty() || strcasecmp(m_LastGameName.c_str(), given.c_str()) != 0)
  {
    m_LastGameName = given;
    if (strcasecmp(given.c_str(), AUTOSAVE_GAME_NAME) != 0 && !given.empty())
      SafeStrCopy(g_GamePath, given.c_str(), sizeof g_GamePath);
  }
  if (ReadGameFlag(game, "Maximise in player") && !(g_Renderer && g_Renderer->m_FullScreen))
    ToggleFullScreen();
  if (ReadGameFlag(game, "Start immediately in player"))
    StartGame(game);
  else
    m_Interface.GetPlayerDisplay()->SetPage(PLAYER_DISPLAY::PAGE_READY);
  m_StartGameFailed = false;
  return 1;
}

int APP::OpenStartGame()
{
  if (m_StartGameName.empty())
    return 0;
  // A path longer than the game path holds would be cut to another file.
  if (m_StartGameName.size() >= size_t(GAME_PATH_SIZE))
  {
    ReportError("The game named on the command line was not opened: its name is longer than %d characters",
                GAME_PATH_SIZE - 1);
    return 0;
  }
  return OpenGame(m_StartGameName.c_str(), nullptr);
}

int APP::InstantiateGame(const char* text)
{
  GAME* game = GAME::CreateFromText(&m_GameWorld, text);
  if (!game)
  {
    ReportError("Failed to instantiate game");
    return 0;
  }
  m_Interface.SetSelectedObject(nullptr);
  if (m_CurrentGame)
  {
    m_CurrentGame->RemoveAllFromWorld();
    m_CurrentGame->Release();
  }
  m_CurrentGame = game;
  m_GameWorld.SetGame(game);
  game->LoadWorld();
  return StartGame(game);
}

void APP::StartLoadingThread()
{
  StopLoadingThread();
  m_LoadingStop = 0;
  // The thread only waits while the main thread loads: drawing belongs to the
  // main thread, whose context the renderer uses.
  m_LoadingThread = std::thread([this] {
    std::unique_lock<std::mutex> lock(m_LoadingLock);
    m_LoadingWake.wait(lock, [this] { return m_LoadingStop.load() != 0; });
    m_LoadingStop = 0;
  });
}

void APP::StopLoadingThread()
{
  if (!m_LoadingThread.joinable())
    return;
  {
    std::lock_guard<std::mutex> lock(m_LoadingLock);
    m_LoadingStop = 1;
  }
  m_LoadingWake.notify_one();
  m_LoadingThread.join();
}

void APP::DrawLoadingPicture()
{
  if (!m_LoadingPicture || !g_Renderer || !g_Renderer->BeginScene(0.0f))
    return;
  const RECT whole = {0, 0, LONG(g_Renderer->GetBackBufferWidth()), LONG(g_Renderer->GetBackBufferHeight())};
  g_Renderer->DrawTextureRect(m_LoadingPicture, &whole, nullptr, nullptr, false, false);
  g_Renderer->EndScene();
  g_Renderer->Present();
}

void APP::ReleaseLoadingPicture()
{
  if (m_LoadingPicture && g_Renderer)
    g_Renderer->ReleaseTexture(m_LoadingPicture);
  m_LoadingPicture = nullptr;
}

void APP::OnDatasetProgress(DATASET*)
{
  DrawLoadingPicture();
}

void APP::CollectStockObjectFiles(FILE_LIST& names, POINTER_ARRAY<FILEREADER>& sources)
{
  FILEREADER* datasetReader = m_Dataset.GetSourceCount() ? m_Dataset.GetSource(0) : nullptr;
  for (int index = 0; index < STOCK_OBJECT_COUNT; ++index)
  {
    const char* name = GetStockObjectName(index);
    bool listed = false;
    for (int i = 0; i < names.GetCount() && !listed; ++i)
      listed = strcasecmp(names.GetAt(i), name) == 0;
    if (listed)
      continue;
    names.Append(strdup(name));
    sources.Append(datasetReader);
  }
  for (int index = 0; index < STOCK_OBJECT_COUNT; ++index)
    if (SCENE_NODE* node = GetStockObject(index))
      CollectNodeTextureFiles(node, names, sources, datasetReader);
}
