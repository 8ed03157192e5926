#include "app/app.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/input_library.h"
#include "app/registry_settings.h"
#include "app/stock_objects.h"
#include "audio/audio_manager.h"
#include "audio/audio_services.h"
#include "characters/anim_caches.h"
#include "core/file_system_utils.h"
#include "core/http_source.h"
#include "core/path_utils.h"
#include "core/processor.h"
#include "core/string_utils.h"
#include "core/zip_source.h"
#include "core/appended_source.h"
#include "core/diagnostics.h"
#include "core/game_memory.h"
#include "image/graphics_library.h"
#include "objects/particle_effect.h"
#include "platform/files/files.h"
#include "platform/time/time.h"
#include "platform/window/virtual_keys.h"
#include "platform/window/window.h"
#include "render/movie_texture.h"
#include "render/renderer.h"
#include "world/pathfinder.h"
#include "world/world.h"
#include "world/world_batches.h"
#include "world/world_lighting.h"

APP* g_App = nullptr;
std::string g_StartFolder;
char g_GamePath[GAME_PATH_SIZE] = {};

namespace
{
constexpr const char* SECOND_COPY_QUESTION =
  "A copy of the application is already running.\nRunning more than one copy of the application is not advised, as "
  "it may lead to odd behaviour.\n\nDo you want to continue anyway?";

// The icon resource of the main window.
constexpr int MAIN_ICON_RESOURCE = 101;

// Keys the interface takes, by their index in this table.
constexpr uint32_t INTERFACE_KEYS[] = {0,         VK_LEFT, VK_RIGHT, VK_UP,    VK_DOWN, VK_DELETE,
                                       VK_PRIOR,  VK_NEXT, VK_HOME,  VK_END,   VK_INSERT, VK_BACK};

// The steps that have something to release, by their number. The dataset
// (14) joins them with its subsystem.
bool HasRelease(int step, int withWindow)
{
  switch (step)
  {
  case 1:  // options
  case 8:  // input library
  case 9:  // renderer
  case 10: // graphics library
  case 11: // audio manager
  case 15: // interface and stock objects
    return true;
  case 3: // window class
  case 5: // COM
    return withWindow != 0;
  default: return false;
  }
}

// Changes the level of detail of every listed texture that has a device object.
void StepTextureDetail(int change)
{
  if (!g_Renderer)
    return;
  for (const NAMED_TEXTURE& entry : g_Renderer->GetTextureList())
  {
    IDirect3DBaseTexture9* texture = entry.m_Texture ? entry.m_Texture->GetBaseTexture() : nullptr;
    if (!texture)
      continue;
    DWORD level = texture->GetLOD();
    if (change < 0 && level > 0)
      texture->SetLOD(level - 1);
    else if (change > 0)
      texture->SetLOD(level + 1);
  }
}
} // namespace

APP::APP()
{
  g_App = this;
  SetApplicationDataset(&m_Dataset);
  DATASET::HOOKS& hooks = DATASET::GetHooks();
  hooks.m_StopLoadingScreen = [] {
    if (g_App)
      g_App->StopLoadingThread();
  };
  hooks.m_InterfaceSource = []() -> FILEREADER* { return g_App ? &g_App->GetInterface().GetFileSources() : nullptr; };
  InstallDatasetActionHook();
}

APP::~APP()
{
  Shutdown(1);
  DeleteAudioManager();
  if (GetApplicationDataset() == &m_Dataset)
  {
    SetApplicationDataset(nullptr);
    RemoveDatasetActionHook();
  }
  // The hooks answer for the current application: they go with it, even
  // when someone else's dataset was made the application's meanwhile.
  if (g_App == this)
  {
    DATASET::GetHooks().m_StopLoadingScreen = nullptr;
    DATASET::GetHooks().m_InterfaceSource = nullptr;
    g_App = nullptr;
  }
}

const char* APP::GetStartupMessage(int counter)
{
  switch (counter)
  {
  case 0: return "Failed to get the application's version";
  case 1: return "Failed to initialise the application's options";
  case 2: return "Failed to initialise the interface file reader";
  case 3: return "Failed to register a window class";
  case 4: return "Failed to create the application's main window";
  case 5: return "Failed to initialise COM";
  case 7: return "Failed to initialise the maths library";
  case 8: return "Failed to initialise the input library";
  case 9: return "Failed to initialise the renderer";
  case 10: return "Failed to initialise the graphics library";
  case 11: return "Failed to initialise the audio manager";
  case 15: return "Failed to initialise interface";
  default: return nullptr;
  }
}

int APP::FindInterfaceKey(uint32_t virtualKey)
{
  for (int index = 1; index < static_cast<int>(sizeof INTERFACE_KEYS / sizeof INTERFACE_KEYS[0]); ++index)
    if (INTERFACE_KEYS[index] == virtualKey)
      return index;
  return 0;
}

bool APP::IsWebAddress(const char* name)
{
  return IsUrl(name, false);
}

int APP::Initialise(HINSTANCE instance, const char* text, int withWindow)
{
  SetTitle("Varnel Player");
  // Another copy holds the lock while it runs. A lock that cannot be made at
  // all (say, an unwritable runtime folder) says nothing about other copies.
  m_SecondCopyDeclined = false;
  INSTANCE_LOCK::RESULT lock = m_InstanceLock.TryAcquire(MAIN_WINDOW_CLASS);
  m_OtherCopyRunning = lock == INSTANCE_LOCK::HELD_ELSEWHERE;
  if (lock == INSTANCE_LOCK::UNAVAILABLE)
    LogMessage("The single-instance lock %s could not be made; other copies go unnoticed",
               INSTANCE_LOCK::GetLockPath(MAIN_WINDOW_CLASS).c_str());
  if (m_OtherCopyRunning && ShowMessage("%s", MB_ICONWARNING | MB_YESNO, SECOND_COPY_QUESTION) == IDNO)
  {
    m_SecondCopyDeclined = true;
    return 0;
  }
  // Archives on disk are streamed rather than read whole.
  FILEREADER_ZIP::SetReadArchivesWhole(false);
  m_Instance = withWindow ? instance : GetModuleHandleA(nullptr);
  m_CommandLine = text ? text : "";
  g_StartFolder = GetCurrentFolder();
  SetTempFolder(nullptr);
  // The loaded game becomes the current one here once games exist.
  timeBeginPeriod(1);
  m_TimerPeriodBegun = true;

  for (m_StepCounter = 0; m_StepCounter < STARTUP_COMPLETE - 1;)
  {
    if (!withWindow && m_StepCounter >= 3 && m_StepCounter <= 5)
    {
      m_StepCounter = 6;
      continue;
    }
    // The platform's own account of a failure (no display, a refused OpenGL
    // context) follows the step's message, so that the user learns why.
    ClearPlatformFailure();
    m_StartupFailureReason.clear();
    // The loading screen waits from here until start-up ends or the dataset
    // has loaded.
    if (m_StepCounter == 11)
    {
      StartLoadingThread();
      AddListenerOnce();
    }
    if (!RunStartupStep(m_StepCounter, withWindow))
    {
      StopLoadingThread();
      if (m_QuitRequested)
        return 1;
      std::string reason = m_StartupFailureReason.empty() ? GetPlatformFailure() : m_StartupFailureReason;
      if (reason.empty())
        ReportError("%s", GetStartupMessage(m_StepCounter));
      else
        ReportError("%s\n\n%s", GetStartupMessage(m_StepCounter), reason.c_str());
      return 0;
    }
    ++m_StepCounter;
    if (m_QuitRequested)
    {
      StopLoadingThread();
      return 1;
    }
  }
  ++m_StepCounter;

  if (!m_OtherCopyRunning)
    DeleteTempFilesWithPrefix(TEMP_FILE_PREFIX);
  // The game named on the command line; the game road opens it.
  m_StartGameName = ChooseStartGame(m_CommandLine.c_str());
  // Its result does not stop start-up: failures are reported, and kept for
  // the exit status.
  m_StartGameFailed = !m_StartGameName.empty() && !OpenStartGame() && !m_QuitRequested;
  StopLoadingThread();
  m_Flags |= FLAG_RUNNING | FLAG_ACTIVE;
  return 1;
}

int APP::RunStartupStep(int counter, int withWindow)
{
  switch (counter)
  {
  case 0: return GetVersion();
  case 1: return InitialiseOptions();
  case 2:
    GetDefaultSavePath();
    // The interface opens this source as its archive; a missing ".dat" file
    // opens nothing, and the step never fails.
    m_InterfaceSourceName = ChooseInterfaceSource(m_CommandLine.c_str());
    if (!m_InterfaceSourceName.empty())
      m_Interface.OpenInterfaceArchive(m_InterfaceSourceName.c_str());
    return 1;
  case 3: return RegisterWindowClass(MAIN_WINDOW_CLASS, LoadIconA(m_Instance, MAKEINTRESOURCEA(MAIN_ICON_RESOURCE)));
  case 4: return CreateMainWindow(MAIN_WINDOW_CLASS);
  case 5:
    // The stream and string interfaces are plain objects here: there is no
    // component library to start, and the step's result was never tested.
    return 1;
  case 7:
    // The interface's fonts get ready while the renderer is made. Only once
    // the window has started the video, which may fork (its D-Bus): a child
    // forked while the thread held a lock (the sanitizers' allocator) could
    // wait for it for good. The thread is done before the audio, which may
    // fork too.
    if (withWindow)
      PrepareInterfaceFonts();
    return DetectCpuFeatures();
  case 8: return g_InputLibrary.Initialise(m_Window, m_Instance);
  case 9: return InitialiseRenderer(nullptr);
  // The display object shows its own box when DirectDraw cannot be made.
  case 10: return g_GraphicsLibrary.Initialise(nullptr, 1);
  // The loading screen and the dataset listener follow the graphics library.
  case 11:
    AwaitInterfaceFonts();
    return CreateAudioManager();
  case 15:
  {
    // The interface looks for each of its pictures and pages as a loose file
    // before its archive; most are not loose, and each such look-up would
    // read the same folders again. Nothing is written there meanwhile.
    FOLDER_LISTING_SCOPE listings;
    return InitialiseInterface();
  }
  default: return 1;
  }
}

void APP::ReleaseStartupStep(int step, int withWindow)
{
  switch (step)
  {
  case 1: m_Options.Destroy(); break;
  case 3:
    if (withWindow)
      UnregisterClassA(MAIN_WINDOW_CLASS, m_Instance);
    break;
  case 5: break; // nothing was started (see the step)
  case 8: g_InputLibrary.Release(); break;
  case 9:
    if (g_Renderer)
      g_Renderer->Shutdown();
    break;
  case 10: g_GraphicsLibrary.Release(1); break;
  case 11: DeleteAudioManager(); break;
  case 15:
    m_Interface.Shutdown();
    ReleaseStockObjects();
    break;
  default: break;
  }
}

int APP::CreateAudioManager()
{
  DeleteAudioManager();
  // The manager keeps the device's failures to itself: without a device the
  // player runs silent.
  m_AudioManager.reset(new (std::nothrow) AUDIO_MANAGER(m_Window));
  if (!m_AudioManager)
    return 0;
  SetAudioManager(m_AudioManager.get());
  const char* state = m_AudioManager->HasDevice() ? "the sound device is open"
                                                  : "no sound device, sounds will not play";
  LogNotice("varnel-player: audio manager: %s", state);
  return 1;
}

void APP::DeleteAudioManager()
{
  // Sound loads look the manager up: they stop finding it before it goes.
  if (::GetAudioManager() == m_AudioManager.get())
    SetAudioManager(nullptr);
  m_AudioManager.reset();
}

int APP::InitialiseInterface()
{
  const int interface = m_Interface.Initialise();
  const int stock = LoadStockObjects(&m_Interface.GetFileSources());
  if (interface && stock)
    return 1;
  // The counter releases only the steps before a failed one: what this step
  // made goes now, while the renderer its images belong to still exists.
  m_Interface.Shutdown();
  ReleaseStockObjects();
  return 0;
}

void APP::Shutdown(int withWindow)
{
  m_Flags &= ~FLAG_ACTIVE;
  m_Interface.SetSelectedObject(nullptr);
  StopLoadingThread();
  ReleaseGames();
  m_Dataset.RemoveListener(this);
  // The dataset's sources may be clones of the interface's archives.
  m_Dataset.Clear();
  // The timer period began once; it ends once.
  if (m_TimerPeriodBegun)
  {
    timeEndPeriod(1);
    m_TimerPeriodBegun = false;
  }
  for (int step = m_StepCounter - 1; step >= 0; --step)
    if (HasRelease(step, withWindow))
      ReleaseStartupStep(step, withWindow);
  g_StartFolder.clear();
  m_NextGameName.clear();
  m_LastGameName.clear();
  m_StepCounter = 0;
  m_Flags &= ~FLAG_RUNNING;
  m_InstanceLock.Release();
}

int APP::InitialiseOptions()
{
  if (!m_Options.SetDefaults())
    return 0;
  m_Options.AddOption("Subtitles", TYPED_VALUE(false));
  m_Options.AddOption("OffscreenRender", TYPED_VALUE(false));
  m_Options.AddOption("DropShadows", TYPED_VALUE(false));
  m_Options.AddOption("PickupsInInventoryActivateTriggers", TYPED_VALUE(false));
  m_Options.AddOption("FlashRed", TYPED_VALUE(true));
  m_Options.AddOption("TileGridCols", TYPED_VALUE(int32_t(12)));
  m_Options.AddOption("TileGridRows", TYPED_VALUE(int32_t(9)));
  m_Options.AddOption("TrapCheck", TYPED_VALUE(0.1f));
  m_Options.AddOption("TrapJostle", TYPED_VALUE(1.0f));
  m_Options.AddOption("DrawUIModeOverlays", TYPED_VALUE(true));
  // What one game may make the player hold, in megabytes.
  m_Options.AddOption(GAME_MEMORY_OPTION, TYPED_VALUE(int32_t(DEFAULT_GAME_MEMORY_LIMIT >> 20)));
  // Where the interface's default archive is fetched from: nowhere unless set.
  m_Options.AddOption(INTERFACE_HOST_OPTION, TYPED_VALUE(""));

  // The options file: in the registry's folder, else the start folder, else
  // the current directory.
  char folder[772];
  std::string path;
  if (ReadRegistryString("Software\\Halvern\\Varnel Player", "PathOptions", folder, sizeof folder))
  {
    path = std::string(folder) + "\\VarnelPlayer.ini";
    if (!PathExists(path.c_str()))
      path.clear();
  }
  if (path.empty())
  {
    path = g_StartFolder + "\\VarnelPlayer.ini";
    if (!PathExists(path.c_str()))
      path = GetFullPath("VarnelPlayer.ini");
  }
  m_Options.ReadOptionsFile(path.c_str());
  m_Options.ApplyCommandLine(m_CommandLine.c_str());
  // A figure below 1 megabyte puts the default back.
  const int32_t megabytes = m_Options.FindOption(GAME_MEMORY_OPTION).AsInt();
  SetGameMemoryLimit(megabytes > 0 ? uint64_t(megabytes) << 20 : 0);
  return 1;
}

int APP::InitialiseAutoSave()
{
  m_AutoSaveSeconds = m_Options.GetOption(APP_OPTIONS::OPTION_AUTOSAVE).AsInt();
  return 1;
}

std::string APP::FormatGameArgument(const std::string& argument)
{
  if (IsUrl(argument.c_str(), true))
    return argument;
  // A path too long for the game path is left whole, never cut to another
  // file's name; opening refuses it.
  if (std::strlen(SkipUrlScheme(argument.c_str())) >= size_t(GAME_PATH_SIZE))
    return argument;
  char path[GAME_PATH_SIZE];
  FormatPath(path, sizeof path, "%s", SkipUrlScheme(argument.c_str()));
  return path;
}

std::string APP::FindPackagedArgument(const char* text) const
{
  std::string found;
  if (char* argument = ExtractArgumentEndingWith(text, ".exe"))
  {
    found = argument;
    std::free(argument);
    return found;
  }
  // The executable's own path has no ".exe" here: the text names it when the
  // executable carries a packaged game.
  if (!m_ExecutablePath.empty() && text && std::strstr(text, ("\"" + m_ExecutablePath + "\"").c_str()) &&
      HasAppendedArchive(m_ExecutablePath.c_str()))
    found = m_ExecutablePath;
  return found;
}

std::string APP::ChooseInterfaceSource(const char* text) const
{
  std::string name;
  if (char* archive = ExtractArgumentEndingWith(text, ".dat"))
  {
    if (PathExists(archive))
      name = archive;
    std::free(archive);
    return name;
  }
  if (char* game = ExtractArgumentEndingWith(text, ".playvarnel"))
  {
    name = FormatGameArgument(game);
    std::free(game);
    return name;
  }
  return FindPackagedArgument(text);
}

std::string APP::ChooseStartGame(const char* text) const
{
  std::string name;
  if (char* game = ExtractArgumentEndingWith(text, ".playvarnel"))
  {
    name = game;
    std::free(game);
  }
  else
  {
    name = FindPackagedArgument(text);
  }
  // A file the user named by another ending is still the game asked for.
  for (const COMMAND_ARGUMENT& argument : SplitCommandLine(text))
  {
    const std::string& given = argument.m_Text;
    const bool isSwitch = !argument.m_Quoted && !given.empty() && given[0] == '-';
    const bool isInterface = given.size() >= 4 && strcasecmp(given.c_str() + given.size() - 4, ".dat") == 0;
    if (!name.empty() || given.empty() || isSwitch || isInterface)
      continue;
    name = given;
  }
  return name.empty() ? name : FormatGameArgument(name);
}

void APP::GetDefaultSavePath()
{
  std::string saves = m_Options.GetOption(APP_OPTIONS::OPTION_LOADSAVEPATH).AsText();
  if (!saves.empty())
    FormatPath(g_GamePath, sizeof g_GamePath, "%s\\Untitled%s", saves.c_str(), ".playvarnel");
  else
    FormatPath(g_GamePath, sizeof g_GamePath, "%s\\%s\\Untitled%s", g_StartFolder.c_str(), "My Playvarnels",
               ".playvarnel");
}

const char* APP::GetLastGameFolder()
{
  static char folder[GAME_PATH_SIZE];
  folder[0] = 0;
  if (!g_GamePath[0])
    return folder;
  SafeStrCopy(folder, g_GamePath, sizeof folder);
  GetFolderPart(folder);
  return folder;
}

void APP::SetStatusMessage(const char* text, float seconds)
{
  if (!text || !*text)
    return;
  SafeStrCopy(m_StatusMessage, text, STATUS_MESSAGE_MAX + 1);
  m_StatusTime = seconds;
}

const char* APP::GetStatusMessage() const
{
  return m_StatusTime >= 0.0f ? m_StatusMessage : nullptr;
}

void APP::SetNextGame(const char* name)
{
  m_NextGameName = name ? name : "";
}

int APP::InitialiseRenderer(FILEREADER** readers)
{
  if (!g_Renderer)
    return 0;
  bool windowed = m_Options.GetOption(APP_OPTIONS::OPTION_WINDOWED).AsBool();
  g_Renderer->m_FullScreen = !windowed;
  uint32_t flags = 0x605;
  if (!windowed)
  {
    flags = 0x615;
    m_Flags |= FLAG_STARTED_FULL_SCREEN;
  }
  if (m_Options.GetOption(APP_OPTIONS::OPTION_WAITVBL).AsBool())
    flags |= RENDERER_WAIT_VBLANK;
  if (m_Options.GetOption(APP_OPTIONS::OPTION_REFRAST).AsBool())
    flags |= RENDERER_REFERENCE;
  FILEREADER* made[3] = {nullptr, nullptr, nullptr};
  if (!readers)
  {
    for (FILEREADER*& reader : made)
      reader = new FILEREADER_HTTP();
    readers = made;
  }
  RECT view;
  GetViewArea(&view);
  if (!g_Renderer->CreateDevice(m_Window, view.right - view.left, view.bottom - view.top, flags, readers[0],
                                readers[1], readers[2]))
  {
    for (FILEREADER* reader : made)
      delete reader;
    return 0;
  }
  g_Renderer->m_BoundsScale = false;
  // Movie files named as textures play through the media layer.
  InstallMovieTextures();
  // Object files may hold particle nodes; the renderer updates and draws them.
  InstallParticleEffects(g_Renderer);
  if (TEXTURE* blank = g_Renderer->FindTexture(BLANK_TEXTURE_NAME))
    blank->FillColour(1.0f, 1.0f, 1.0f, 1.0f);
  // Message boxes and file dialogs are windows of their own here, shown over
  // a full-screen window without a dialog mode of the device.
  return 1;
}

int APP::Update(float seconds)
{
  // The pathfinder refreshes a sector at most once per frame stamp.
  m_GameWorld.SetFrameStamp(timeGetTime());
  m_Interface.ProcessMouseInput(seconds);
  if (!m_Window)
    return 0;
  m_StatusTime -= seconds;
  m_Interface.Update(seconds);
  if (!m_Window)
    return 1;
  UpdateGame(seconds);
  Render(seconds);
  return 1;
}

int APP::Render(float seconds)
{
  if (!g_Renderer || !m_Window || !IsActive())
    return 0;
  // A reset is only due when the device is lost; any other failure of a
  // frame call leaves the device as it is.
  if (!g_Renderer->BeginScene(seconds))
  {
    if (!g_Renderer->IsLost())
      return 0;
    g_Renderer->ResetDevice(nullptr);
    if (!g_Renderer->BeginScene(seconds))
      return 0;
  }
  g_Renderer->Clear(0);
  // The interface draws every element; the game's view joins through its
  // display pane.
  m_Interface.Draw();
  g_Renderer->EndScene();
  if (!g_Renderer->Present() && g_Renderer->IsLost())
    g_Renderer->ResetDevice(nullptr);
  return 1;
}

LRESULT APP::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
  APP_FRAME::OnMessage(message, wParam, lParam);
  if (message >= WM_MOUSEFIRST && message <= WM_MBUTTONDBLCLK)
    return m_Interface.GetMouseInfo().HandleWindowMessage(message, wParam, lParam);
  switch (message)
  {
  case WM_DESTROY:
    OnActivate(0);
    Shutdown(1);
    m_Window = nullptr;
    PostQuitMessage(0);
    return 0;
  case WM_ACTIVATEAPP:
    OnActivate(static_cast<int>(wParam));
    return 1;
  case WM_KEYDOWN:
    if (HandleDevelopmentKey(static_cast<uint32_t>(wParam)))
      return 1;
    switch (wParam)
    {
    case VK_PAUSE: TogglePause(); break;
    case VK_ESCAPE: HandleGameEnd(); break;
    case VK_F6:
      if (m_Interface.GetInteractionMode() == INTERACTION_PLAYING)
        m_Interface.SetInteractionMode(INTERACTION_CAMERA);
      break;
    case VK_F10:
    case VK_F12: SaveScreenshot(); break;
    default:
      // A key of the interface's table goes to the interface as its index x 256.
      if (int index = FindInterfaceKey(static_cast<uint32_t>(wParam)))
        m_Interface.HandleKey(static_cast<uint32_t>(index) << 8);
      break;
    }
    return 1;
  case WM_CHAR:
    // The interface sees every character first; 'Y' silences the characters.
    m_Interface.HandleKey(static_cast<uint32_t>(wParam));
    if (wParam == 'Y' || wParam == 'y')
      StopCharactersSpeaking();
    else if (IsDevelopmentMode() && wParam == '+')
      StepLightmapBoost(+1);
    else if (IsDevelopmentMode() && wParam == '-')
      StepLightmapBoost(-1);
    return 1;
  default: return 0;
  }
}

bool APP::IsDevelopmentMode() const
{
  return m_Options.GetOption(APP_OPTIONS::OPTION_DEVMODE).AsBool();
}

bool APP::HandleDevelopmentKey(uint32_t key)
{
  // The views and switches for the game's maker: a learner playing the game
  // does not meet them, and Page Up, Page Down and Home go to the interface.
  if (!IsDevelopmentMode())
    return false;
  switch (key)
  {
  case VK_PRIOR: StepTextureDetail(-1); return true;
  case VK_NEXT: StepTextureDetail(+1); return true;
  case VK_HOME: ToggleLightmapCombine(); return true;
  case VK_F1:
    if (g_Renderer)
      g_Renderer->SetWireframe(g_Renderer->m_FillMode != D3DFILL_WIREFRAME);
    return true;
  case VK_F3:
    if (g_Renderer)
      g_Renderer->m_ShowNodeMarkers = !g_Renderer->m_ShowNodeMarkers;
    return true;
  case VK_F4:
    // Lightmap loading and the batches read it: a world loaded after the
    // flip brings its normal maps, and drawing bumps only with them.
    SetWorldNormalMapping(!IsWorldNormalMapping());
    return true;
  case VK_F5:
    if (g_Renderer)
      g_Renderer->m_ShowVertexNormals = !g_Renderer->m_ShowVertexNormals;
    return true;
  case VK_F7: CyclePathDebugView(); return true;
  case VK_F8: ToggleTriggerShapes(); return true;
  case VK_F11: StepPlayerMode(); return true;
  default: return false;
  }
}

void APP::GetClientArea(RECT* area)
{
  if (!area)
    return;
  if ((m_Flags & FLAG_STARTED_FULL_SCREEN) || !m_Window)
  {
    *area = {0, 0, VIEW_WIDTH, VIEW_HEIGHT};
    return;
  }
  RECT client = {0, 0, 0, 0};
  GetClientRect(m_Window, &client);
  *area = {0, 0, client.right - client.left, client.bottom - client.top};
}

void APP::GetViewArea(RECT* area)
{
  GetClientArea(area);
}

int APP::ResizeWindow(int width, int height)
{
  return OnResize(width, height, 1);
}

int APP::OnResize(int width, int height, int)
{
  // The interface lays itself out for the new size.
  return m_Interface.Resize(width, height, 0);
}

SIZE APP::AddFrameSize(SIZE size)
{
  return size;
}

int APP::ToggleFullScreen()
{
  if (g_Renderer)
    g_Renderer->m_FullScreen = !g_Renderer->m_FullScreen;
  return PlaceWindow();
}

int APP::SwitchFullScreen()
{
  return ToggleFullScreen();
}

int APP::PlaceWindow()
{
  int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  bool fullScreen = g_Renderer && g_Renderer->m_FullScreen;
  if (fullScreen || screenWidth <= VIEW_WIDTH)
  {
    MoveWindow(m_Window, 0, 0, screenWidth - 1, screenHeight - 1, TRUE);
    MoveWindow(m_Window, 0, 0, screenWidth, screenHeight, TRUE);
    ShowWindow(m_Window, SW_SHOW);
    SetWindowPos(m_Window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
  else
  {
    // The main window is made without a menu: a menu bar's height added here
    // would show as a band under the view.
    RECT rect = {0, 0, VIEW_WIDTH, VIEW_HEIGHT};
    AdjustWindowRect(&rect, m_WindowStyle, FALSE);
    MoveWindow(m_Window, (screenWidth - VIEW_WIDTH) / 2, (screenHeight - VIEW_HEIGHT) / 2, rect.right - rect.left,
               rect.bottom - rect.top, TRUE);
    ShowWindow(m_Window, IsIconic(m_Window) ? SW_RESTORE : SW_SHOW);
  }
  SetWindowPos(m_Window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  m_Minimised = 0;
  return 1;
}
