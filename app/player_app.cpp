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
#include "ui/interface_root.h"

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
  // The interface laid itself out for the whole back buffer: the frame's
  // pieces take their places around the view in the window as it is.
  RECT client = {0, 0, 0, 0};
  if (m_Window && GetClientRect(m_Window, &client))
    OnResize(client.right - client.left, client.bottom - client.top, 1);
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

namespace
{
// The order the frame's pieces are shown and hidden in.
constexpr int32_t FRAME_IDS[] = {ID_FRAME_TOP_LEFT,    ID_FRAME_TOP_RIGHT,         ID_FRAME_BOTTOM_LEFT,
                                 ID_FRAME_BOTTOM_RIGHT, ID_FRAME_TOP,               ID_FRAME_LEFT,
                                 ID_FRAME_RIGHT,        ID_FRAME_BOTTOM_LEFT_PIECE, ID_FRAME_BOTTOM_RIGHT_PIECE,
                                 ID_FRAME_BOTTOM_CENTRE};

// A piece the interface lacks takes no room and is left out.
int32_t WidthOf(const INTERFACE_ELEMENT* element)
{
  return element ? element->GetWidth() : 0;
}

int32_t HeightOf(const INTERFACE_ELEMENT* element)
{
  return element ? element->GetHeight() : 0;
}

void MoveBy(INTERFACE_ELEMENT* element, int dx, int dy)
{
  if (element)
    element->MoveTo(element->GetLeft() + dx, element->GetTop() + dy, 0);
}

void SetWidth(INTERFACE_ELEMENT* element, int width)
{
  if (element)
    element->SetSize(width, element->GetHeight());
}

void SetHeight(INTERFACE_ELEMENT* element, int height)
{
  if (element)
    element->SetSize(element->GetWidth(), height);
}
} // namespace

void PLAYER_APP::ShowFrame(int show)
{
  for (int32_t id : FRAME_IDS)
    if (INTERFACE_ELEMENT* piece = FindElementById(id))
      piece->Show(show);
}

SIZE PLAYER_APP::LayOutFrame(int width, int height)
{
  INTERFACE_ELEMENT* topLeft = FindElementById(ID_FRAME_TOP_LEFT);
  INTERFACE_ELEMENT* top = FindElementById(ID_FRAME_TOP);
  INTERFACE_ELEMENT* topRight = FindElementById(ID_FRAME_TOP_RIGHT);
  INTERFACE_ELEMENT* left = FindElementById(ID_FRAME_LEFT);
  INTERFACE_ELEMENT* right = FindElementById(ID_FRAME_RIGHT);
  INTERFACE_ELEMENT* bottomLeft = FindElementById(ID_FRAME_BOTTOM_LEFT);
  INTERFACE_ELEMENT* bottomLeftPiece = FindElementById(ID_FRAME_BOTTOM_LEFT_PIECE);
  INTERFACE_ELEMENT* bottomCentre = FindElementById(ID_FRAME_BOTTOM_CENTRE);
  INTERFACE_ELEMENT* bottomRightPiece = FindElementById(ID_FRAME_BOTTOM_RIGHT_PIECE);
  INTERFACE_ELEMENT* bottomRight = FindElementById(ID_FRAME_BOTTOM_RIGHT);

  // The top edge takes the width between its corners; the right corner and
  // edge follow its change.
  const int topWidth = width - WidthOf(topLeft) - WidthOf(topRight);
  const int dx = top ? topWidth - top->GetWidth() : 0;
  SetWidth(top, topWidth);
  MoveBy(topRight, dx, 0);
  // The left edge takes the height between its corners; the bottom row
  // follows its change.
  const int leftHeight = height - HeightOf(topLeft) - HeightOf(bottomLeft);
  const int dy = left ? leftHeight - left->GetHeight() : 0;
  SetHeight(left, leftHeight);
  SetHeight(right, height - HeightOf(topRight) - HeightOf(bottomRight));
  MoveBy(right, dx, 0);
  MoveBy(bottomLeft, 0, dy);
  MoveBy(bottomRight, dx, dy);
  // The bottom row: the centre piece keeps its width and the pieces beside
  // it share what is left, end to end from the left corner; the right one
  // takes the odd pixel, so that no gap opens before the right corner.
  const int half = (width - WidthOf(bottomCentre)) / 2;
  SetWidth(bottomLeftPiece, half - WidthOf(bottomLeft));
  SetWidth(bottomRightPiece, width - half - WidthOf(bottomCentre) - WidthOf(bottomRight));
  int x = bottomLeft ? bottomLeft->GetRight() : bottomLeftPiece ? bottomLeftPiece->GetLeft() : 0;
  for (INTERFACE_ELEMENT* piece : {bottomLeftPiece, bottomCentre, bottomRightPiece})
    if (piece)
    {
      piece->MoveTo(x, piece->GetTop() + dy, 0);
      x = piece->GetRight();
    }
  return SIZE{width - WidthOf(left) - WidthOf(right), height - HeightOf(bottomLeftPiece) - HeightOf(top)};
}

void PLAYER_APP::GetClientArea(RECT* area)
{
  // The rectangle of the game's screen once the interface has one.
  const INTERFACE_ELEMENT* screen = FindElementById(ID_GAME_SCREEN);
  if (!screen)
  {
    APP::GetClientArea(area);
    return;
  }
  if (area)
    *area = screen->GetScreenRect();
}

void PLAYER_APP::GetViewArea(RECT* area)
{
  // The interface's display pane once it exists; without one the view's size.
  if (!area)
    return;
  const INTERFACE_ELEMENT* pane = m_Interface.GetGamePlayingPane().GetDisplayScreen();
  *area = pane ? pane->GetScreenRect() : RECT{0, 0, VIEW_WIDTH, VIEW_HEIGHT};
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
  const bool fullScreen = g_Renderer && g_Renderer->m_FullScreen;
  if (!force && g_Renderer && width == g_Renderer->GetBackBufferWidth() &&
      height == g_Renderer->GetBackBufferHeight() && fullScreen == m_ResizedFullScreen)
    return 0;
  m_ResizedFullScreen = fullScreen;
  // The root covers the window: a drag of the resize grip sizes the window
  // from the root's size.
  if (INTERFACE_ROOT* root = m_Interface.GetRoot())
    root->SetRect(RECT{0, 0, width, height});
  INTERFACE_ELEMENT* pane = m_Interface.GetGamePlayingPane().GetDisplayScreen();
  if (pane)
  {
    pane->ApplyDefinedRect();
    pane->SetSize(width, height);
  }
  // In a window the frame keeps its place around the view; in full screen,
  // or when the game asks for the whole window, the view takes all of it.
  SIZE view = {width, height};
  const bool fillsWindow = fullScreen || (m_CurrentGame && m_CurrentGame->FillsWindowInPlayer());
  if (!fillsWindow)
    view = LayOutFrame(width, height);
  m_Interface.Resize(view.cx, view.cy, fillsWindow ? 1 : 0);
  for (int32_t id : ID_VIEW_LAYERS)
    if (INTERFACE_ELEMENT* layer = FindElementById(id))
      layer->SetSize(view.cx, view.cy);
  if (g_Renderer && g_Renderer->GetDevice())
    g_Renderer->SetDisplaySize(width, height);
  return 1;
}

SIZE PLAYER_APP::AddFrameSize(SIZE size)
{
  // The left and right edges, the top edge and the bottom row.
  size.cx += WidthOf(FindElementById(ID_FRAME_LEFT)) + WidthOf(FindElementById(ID_FRAME_RIGHT));
  size.cy += HeightOf(FindElementById(ID_FRAME_TOP)) + HeightOf(FindElementById(ID_FRAME_BOTTOM_RIGHT_PIECE));
  return size;
}

int PLAYER_APP::ToggleFullScreen()
{
  const int result = APP::ToggleFullScreen();
  const bool fullScreen = g_Renderer && g_Renderer->m_FullScreen;
  // The frame shows in a window and hides in full screen.
  if (!m_Options.GetOption(APP_OPTIONS::OPTION_NOSURROUND).AsBool())
    ShowFrame(fullScreen ? 0 : 1);
  if (fullScreen)
    return result;
  // Back in a window the view takes the size the display pane is defined
  // with, and the window that size with its frame around it.
  const INTERFACE_ELEMENT* pane = m_Interface.GetGamePlayingPane().GetDisplayScreen();
  SIZE view = {VIEW_WIDTH, VIEW_HEIGHT};
  if (pane && pane->HasDefinedRect())
    view = SIZE{pane->GetDefinedRect().right - pane->GetDefinedRect().left,
                pane->GetDefinedRect().bottom - pane->GetDefinedRect().top};
  const SIZE window = AddFrameSize(view);
  ResizeWindow(window.cx, window.cy);
  return result;
}
