#include "app/player_app.h"

#include <cstdlib>
#include <memory>

#include "core/appended_source.h"
#include "core/packed_archive.h"
#include "core/property.h"
#include "core/string_utils.h"
#include "game/game.h"
#include "platform/files/files.h"
#include "render/renderer.h"
#include "ui/interface_2d.h"
#include "ui/interface_hypertext_box.h"

PLAYER_APP::PLAYER_APP()
{
  m_WindowStyle = WS_POPUP | WS_CLIPCHILDREN;
}

PLAYER_APP::~PLAYER_APP()
{
  Shutdown(1);
}

void PLAYER_APP::Close(const char* question)
{
  // The camera's pictures are offered before the window (and with it the
  // device that holds them) goes.
  m_Interface.GetGamePlayingPane().OfferToSavePictures();
  APP::Close(question);
}

int PLAYER_APP::OnActivate(int state)
{
  bool wasActive = IsActive();
  int result = APP::OnActivate(state);
  // The cursor's display count moves only with a change of state, so that
  // repeated requests cannot let it drift.
  if (IsActive() != wasActive)
    ShowCursor(wasActive);
  if (state)
    PlaceWindow();
  return result;
}

int PLAYER_APP::InitialiseOptions()
{
  if (!APP::InitialiseOptions())
    return 0;
  m_Options.SetOption(APP_OPTIONS::OPTION_STRETCH, TYPED_VALUE(false));
  return 1;
}

LRESULT PLAYER_APP::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
  if (message == WM_SIZE)
  {
    OnResize(LOWORD(static_cast<uintptr_t>(lParam)), HIWORD(static_cast<uintptr_t>(lParam)), 0);
    return 0;
  }
  // The close box and the session's end close the way the program does.
  if (message == WM_CLOSE)
  {
    Close(nullptr);
    return 1;
  }
  return APP::OnMessage(message, wParam, lParam);
}

std::string PLAYER_APP::BuildArgumentText(const char* commandLine) const
{
  std::string text = commandLine ? commandLine : "";
  char* archive = ExtractArgumentEndingWith(text.c_str(), ".dat");
  bool named = archive != nullptr;
  std::free(archive);
  text += " -windowed";
  if (named)
    return text;
  if (!m_ExecutablePath.empty() && HasAppendedArchive(m_ExecutablePath.c_str()))
  {
    text += " \"" + m_ExecutablePath + "\"";
    return text;
  }
  std::string interface = PLAYER_INTERFACE_NAME;
  if (!PathExists(interface.c_str()))
  {
    std::string folder = m_ExecutablePath;
    size_t separator = folder.find_last_of('\\');
    folder = separator == std::string::npos ? std::string() : folder.substr(0, separator + 1);
    interface = folder + PLAYER_INTERFACE_NAME;
  }
  text += " \"" + interface + "\"";
  return text;
}

HYPERTEXTBOX_CONTROL* PLAYER_APP::GetAboutBox()
{
  return dynamic_cast<HYPERTEXTBOX_CONTROL*>(FindElementById(ID_HYPERTEXTBOX_ABOUT));
}

std::string PLAYER_APP::GetReadmePath(const std::string& archiveName)
{
  const size_t separator = archiveName.find_last_of("/\\");
  if (separator == std::string::npos)
    return PLAYER_README_NAME;
  return archiveName.substr(0, separator + 1) + PLAYER_README_NAME;
}

std::string PLAYER_APP::DescribeMissingInterface() const
{
  if (!m_NamedInterface.empty())
    return "The interface archive \"" + m_NamedInterface +
           "\" named on the command line was not found. Name one that exists, or leave it out to use \"" +
           PLAYER_INTERFACE_NAME + "\" from the current folder or from beside the player.";
  std::string programFolder = m_ExecutablePath;
  const size_t separator = programFolder.find_last_of('\\');
  programFolder = separator == std::string::npos ? std::string() : programFolder.substr(0, separator);
  return std::string("The interface archive \"") + PLAYER_INTERFACE_NAME + "\" was looked for in the current folder (" +
         GetCurrentFolder() + ") and beside the player (" + programFolder +
         ") and is in neither. Name one on the command line (varnel-player path/to/" + PLAYER_INTERFACE_NAME +
         " game.playvarnel), or put one beside the player, where building the player puts the sample's.";
}

int PLAYER_APP::InitialiseInterface()
{
  // Without an archive the interface has nothing to start from: the user is
  // told what is missing rather than how the interface failed.
  if (GetInterfaceSourceName().empty() && !m_Interface.GetFileSources().FileExists(INTERFACE_FILE_NAME))
  {
    SetStartupFailureReason(DescribeMissingInterface());
    return 0;
  }
  if (!APP::InitialiseInterface())
    return 0;
  INTERFACE_FONT* font = &m_Interface.GetTextFont();
  if (HYPERTEXTBOX_CONTROL* about = GetAboutBox())
  {
    // Read-only, without the focus.
    ConfigureHypertextBox(about, font, 1, nullptr, nullptr, nullptr, 0);
    // A clone reads the file without moving the interface's own sources.
    std::unique_ptr<FILEREADER> files(m_Interface.GetFileSources().Clone());
    if (files && files->OpenFile("about.html", FILE_MODE_BINARY))
    {
      const int64_t size = files->GetSize();
      std::string text;
      if (size > 0)
      {
        text.resize(size_t(size));
        text.resize(files->Read(text.data(), 1, text.size()));
      }
      // The page's pictures come from the interface archive, open only while
      // the page is read: the box keeps no pointer to it afterwards.
      ARCHIVE_FILE pictures;
      if (pictures.Open(GetInterfaceSourceName().c_str()))
        about->SetPictureArchive(&pictures);
      about->SetText(text.c_str(), HT_FORMAT_HTML);
      about->SetPictureArchive(nullptr);
      files->Close();
    }
  }
  // The start page's text comes from disk beside the archive; without the
  // file the box stays empty.
  if (auto* readme = dynamic_cast<HYPERTEXTBOX_CONTROL*>(FindElementById(ID_HYPERTEXTBOX_README)))
  {
    readme->SetInsertionFont(font);
    readme->LoadFile(GetReadmePath(GetInterfaceSourceName()).c_str());
  }
  return 1;
}

int PLAYER_APP::Initialise(HINSTANCE instance, const char* commandLine, int withWindow)
{
  SetCommandLine(instance, commandLine);
  char* named = ExtractArgumentEndingWith(commandLine ? commandLine : "", ".dat");
  m_NamedInterface = named ? named : "";
  std::free(named);
  std::string text = BuildArgumentText(commandLine);
  return APP::Initialise(instance, text.c_str(), withWindow);
}

int PLAYER_APP::HandleGameEnd()
{
  // In full screen Escape only leaves full screen, unless the current game's
  // "Esc quits player in fullscreen" says otherwise (no game: it does not).
  PROPERTY* escQuits = m_CurrentGame ? m_CurrentGame->GetProperties().Find("Esc quits player in fullscreen") : nullptr;
  if (g_Renderer && g_Renderer->m_FullScreen && !(escQuits && escQuits->GetValue().AsBool()))
    return ToggleFullScreen();
  return APP::HandleGameEnd();
}

int PLAYER_APP::ResetAndStartGame()
{
  // The player restarts a game from its file, as it was first opened.
  if (m_LastGameName.empty())
    return APP::ResetAndStartGame();
  const std::string name = m_LastGameName;
  const int opened = OpenGame(name.c_str(), nullptr);
  // A game that starts at once is running again by now (its page is the
  // game's): only one that waits for its start shows the ready page.
  PLAYER_DISPLAY* display = m_Interface.GetPlayerDisplay();
  if (m_Interface.GetTileMap().GetPlacementCount() > 0 && display->GetPage() != PLAYER_DISPLAY::PAGE_GAME)
    display->SetPage(PLAYER_DISPLAY::PAGE_READY);
  return opened;
}

void PLAYER_APP::GetClientArea(RECT* area)
{
  // The rectangle of the interface's view element once the interface exists.
  APP::GetClientArea(area);
}

void PLAYER_APP::GetViewArea(RECT* area)
{
  // The interface's display pane once it exists; without one the view's size.
  if (area)
    *area = {0, 0, VIEW_WIDTH, VIEW_HEIGHT};
}

int PLAYER_APP::ResizeWindow(int width, int height)
{
  SetWindowPos(m_Window, HWND_TOP, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return OnResize(width, height, 1);
}

int PLAYER_APP::OnResize(int width, int height, int force)
{
  if (width == 0 && height == 0)
    return 0;
  bool fullScreen = g_Renderer && g_Renderer->m_FullScreen;
  if (!force && g_Renderer && width == g_Renderer->GetBackBufferWidth() &&
      height == g_Renderer->GetBackBufferHeight() && fullScreen == m_ResizedFullScreen)
    return 0;
  m_ResizedFullScreen = fullScreen;
  // The display pane takes the new size and, in a window, the frame's pieces
  // are laid out around the view; both come with the interface.
  if (g_Renderer && g_Renderer->GetDevice())
    g_Renderer->SetDisplaySize(width, height);
  return 1;
}

SIZE PLAYER_APP::AddFrameSize(SIZE size)
{
  // The frame's edges are interface elements: without them the size stands.
  return size;
}

int PLAYER_APP::ToggleFullScreen()
{
  int result = APP::ToggleFullScreen();
  // The frame shows in a window and hides in full screen (unless "nosurround"),
  // and back in a window the view takes the display pane's size: both come
  // with the interface.
  return result;
}
