/*
 * Gives an application its main window, frame loop and message boxes. The options are defaults
 * overlaid by the stored command line, and they pick the window's size and style, so the command
 * line, the options, the window class and the window are set up in that order before the loop
 * runs. Each turn of the loop measures the time since the last one, updates the frame while
 * active, then pumps messages, which come back through the static WindowProc and g_AppFrame to
 * OnMessage. The active flag, changed in OnActivate, decides whether the loop works or sleeps.
 */
#include "app/app_frame.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/input_library.h"
#include "core/path_utils.h"
#include "core/processor.h"
#include "platform/files/files.h"
#include "platform/time/time.h"
#include "render/renderer.h"
#include "varnel_version.h"

APP_FRAME* g_AppFrame = nullptr;

namespace
{
// Room for a box's text and caption; longer texts are cut, never overrun.
constexpr size_t MESSAGE_TEXT_SIZE = 4096;
constexpr size_t MESSAGE_CAPTION_SIZE = 512;
constexpr size_t PRODUCT_TEXT_SIZE = 1024;
constexpr size_t PRODUCT_CAPTION_SIZE = 128;

// Shows a box with the system cursor visible while it is open.
int ShowBoxWithCursor(HWND owner, const char* text, const char* caption, uint32_t type)
{
  // ShowCursor moves a counter up and down, so the two calls must stay paired: a return between
  // them would leave the cursor's count one too high.
  ShowCursor(true);
  int pressed = MessageBox(owner, text, caption, type);
  ShowCursor(false);
  return pressed;
}

// Empty text counts as absent and gives null, so callers test only the pointer. The copy comes
// from strdup and is the caller's to free.
char* CopyText(const char* text)
{
  return (text && *text) ? strdup(text) : nullptr;
}
} // namespace

APP_FRAME::APP_FRAME()
{
  g_AppFrame = this;
}

APP_FRAME::~APP_FRAME()
{
  // Cleared before DestroyWindow, which calls WindowProc while it runs; that would otherwise reach
  // a frame already being destroyed. The test keeps the pointer of a frame constructed later.
  if (g_AppFrame == this)
    g_AppFrame = nullptr;
  // A window left by a failed start-up goes with the frame; its procedure no
  // longer reaches the frame. Messages left in the queue go too.
  if (m_Window && IsWindow(m_Window))
    DestroyWindow(m_Window);
  m_Window = nullptr;
  if (m_CaptureMode != 0)
    ReleaseCapture();
  DropQueuedMessages(nullptr);
}

// A null instance keeps the one already held. The "::" on GetExecutablePath picks the free
// function: without it the member getter would be called and m_ExecutablePath assigned to itself.
int APP_FRAME::SetCommandLine(HINSTANCE instance, const char* text)
{
  if (instance)
    m_Instance = instance;
  m_CommandLine = text ? text : "";
  // The executable's own file comes from the system, whatever the command line says.
  m_ExecutablePath = ::GetExecutablePath();
  return 1;
}

void APP_FRAME::Close(const char* question)
{
  // The question goes in as an argument, not as the format, so a percent sign in it is shown as it
  // stands.
  if (question)
    ShowMessage("%s", MB_ICONQUESTION | MB_YESNO, question);
  if (m_Window)
    DestroyWindow(m_Window);
}

int APP_FRAME::OnActivate(int state)
{
  bool activate = state != 0;
  // A repeated state stops here, so the mouse is acquired and released once per change.
  if (activate == IsActive())
    return 0;
  bool fullScreen = (m_Flags & FLAG_STARTED_FULL_SCREEN) != 0;
  if (activate)
  {
    // The reset comes before the active flag is set: if it fails, the frame stays inactive and a
    // later activation can try again. In full screen, having no renderer counts as a failure too.
    if (fullScreen && (!g_Renderer || !g_Renderer->ResetDevice(nullptr)))
    {
      ReportError("Failed to reset the renderer");
      return 0;
    }
    SetForegroundWindow(m_Window);
    g_InputLibrary.AcquireMouse();
    m_Flags |= FLAG_ACTIVE;
  }
  else
  {
    g_InputLibrary.UnacquireMouse();
    if (fullScreen)
    {
      ShowWindow(m_Window, SW_MINIMIZE);
      m_Minimised = 1;
      if (g_Renderer)
        g_Renderer->OnLostDevice();
    }
    m_Flags &= ~FLAG_ACTIVE;
  }
  return 1;
}

int APP_FRAME::Update(float)
{
  return 0;
}

uint32_t APP_FRAME::ReadFrameClock()
{
  return timeGetTime();
}

int APP_FRAME::GetVersion()
{
  char* version = GetFileVersionString();
  if (!version)
    return 0;
  // Reached only with a version in hand; on failure the earlier text stays.
  m_Version = version;
  std::free(version);
  return 1;
}

int APP_FRAME::InitialiseOptions()
{
  if (!m_Options.SetDefaults())
    return 0;
  // Switches go on after the defaults, which would otherwise overwrite them. SetCommandLine must
  // have run by now, or there are none to apply.
  m_Options.ApplyCommandLine(m_CommandLine.c_str());
  return 1;
}

int APP_FRAME::SetTempFolder(const char* folder)
{
  std::string path;
  if (folder)
  {
    path = folder;
  }
  else
  {
    path = GetTempFolder();
    if (path.empty())
      return 0;
    // The folder reader refuses a name that ends with a separator.
    std::vector<char> buffer(path.begin(), path.end());
    // The terminator makes the bytes a C string that can be shortened in place; the assignment
    // below then reads only up to the new end. A folder given by the caller is used as it is.
    buffer.push_back(0);
    StripTrailingSeparators(buffer.data());
    path = buffer.data();
  }
  m_TempReader = std::make_unique<FILEREADER_FOLDER>();
  m_TempReader->SetSource(path.c_str());
  m_TempWriter = std::make_unique<FILEWRITER_DISK>();
  m_TempWriter->SetSource(path.c_str());
  return m_TempReader && m_TempWriter ? 1 : 0;
}

LRESULT APP_FRAME::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
  if (message == MM_MIXM_LINE_CHANGE || message == MM_MIXM_CONTROL_CHANGE)
  {
    for (int i = 0; i < m_MixerListeners.GetCount(); ++i)
      m_MixerListeners.GetAt(i)->OnMixerMessage(message, wParam, lParam);
  }
  // Zero even for mixer messages, so WindowProc still hands them to the default procedure.
  return 0;
}

int APP_FRAME::RegisterWindowClass(const char* className, HICON icon)
{
  WNDCLASSEXA known = {};
  if (GetClassInfoExA(m_Instance, className, &known))
    return 1;
  m_WindowClass = {};
  m_WindowClass.cbSize = sizeof(WNDCLASSEXA);
  m_WindowClass.style = CS_BYTEALIGNWINDOW | CS_BYTEALIGNCLIENT | CS_HREDRAW | CS_VREDRAW;
  m_WindowClass.lpfnWndProc = &APP_FRAME::WindowProc;
  m_WindowClass.cbClsExtra = 0;
  m_WindowClass.cbWndExtra = 4;
  m_WindowClass.hInstance = m_Instance;
  m_WindowClass.hIcon = icon;
  m_WindowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  // With no brush the system does not erase the background before painting.
  m_WindowClass.hbrBackground = nullptr;
  m_WindowClass.lpszMenuName = nullptr;
  m_WindowClass.lpszClassName = className;
  m_WindowClass.hIconSm = nullptr;
  return RegisterClassExA(&m_WindowClass) != 0 ? 1 : 0;
}

int APP_FRAME::CreateMainWindow(const char* className)
{
  int width = m_Options.GetOption(APP_OPTIONS::OPTION_WIDTH).AsInt();
  int height = m_Options.GetOption(APP_OPTIONS::OPTION_HEIGHT).AsInt();
  RECT rect = {0, 0, width, height};
  int show = SW_SHOWMAXIMIZED;
  DWORD style = WS_POPUP | WS_SYSMENU;
  RECT desktop = {};
  if (m_Options.GetOption(APP_OPTIONS::OPTION_WINDOWED).AsBool() && GetWindowRect(GetDesktopWindow(), &desktop))
  {
    if (m_Options.GetOption(APP_OPTIONS::OPTION_STRETCH).AsBool())
    {
      style = WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU;
    }
    else
    {
      show = SW_SHOWNORMAL;
      DWORD frameStyle = m_WindowStyle ? m_WindowStyle : (WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN);
      // The rectangle grows from the client area to the whole window, then is centred. If 1024 x
      // 768 becomes 1030 x 796 on a 1920 x 1080 desktop, left is (1920 - 1030) / 2 = 445 and top
      // is (1080 - 796) / 2 = 142. If the call fails, the window stays at 0, 0.
      if (AdjustWindowRect(&rect, frameStyle, FALSE))
      {
        int outerWidth = rect.right - rect.left;
        int outerHeight = rect.bottom - rect.top;
        rect.left = (desktop.right - outerWidth) / 2;
        rect.top = (desktop.bottom - outerHeight) / 2;
        rect.right = rect.left + outerWidth;
        rect.bottom = rect.top + outerHeight;
      }
      style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    }
  }
  // A style preset by the application wins over the one chosen here.
  if (m_WindowStyle)
    style = m_WindowStyle;
  else
    m_WindowStyle = style;
  m_Window = CreateWindowExA(0, className, m_Title.c_str(), style, rect.left, rect.top, rect.right - rect.left,
                             rect.bottom - rect.top, nullptr, nullptr, m_Instance, nullptr);
  if (m_Window)
  {
    ShowWindow(m_Window, show);
    UpdateWindow(m_Window);
  }
  return m_Window ? 1 : 0;
}

LRESULT APP_FRAME::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  // Until FLAG_RUNNING is set, messages get only default handling. A non-zero answer from
  // OnMessage ends the matter here.
  if (g_AppFrame && (g_AppFrame->m_Flags & FLAG_RUNNING) && g_AppFrame->OnMessage(message, wParam, lParam))
    return 0;
  return DefWindowProcA(window, message, wParam, lParam);
}

int APP_FRAME::PumpMessages()
{
  if (!m_Window || !IsWindow(m_Window))
    return 0;
  MSG message;
  // All of the mouse's messages and then all of the keyboard's, so that
  // neither the pointer nor typing lags behind the frames: a typist's
  // characters all show in the next frame.
  const UINT INPUT_RANGES[][2] = {{WM_MOUSEFIRST, WM_MBUTTONDBLCLK}, {WM_KEYFIRST, WM_KEYLAST}};
  // With 3 mouse, 2 keyboard and 4 other messages waiting, one call dispatches 3 + 2 + 1 and
  // leaves 3.
  for (const auto& range : INPUT_RANGES)
    while (PeekMessageA(&message, m_Window, range[0], range[1], PM_REMOVE))
    {
      if (message.message == WM_QUIT)
        return 0;
      // For a key press this queues a character message, which lies in the keyboard range too, so
      // the same inner loop picks it up.
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  // Then one other message, so that the frame rate holds while messages queue.
  if (!PeekMessageA(&message, m_Window, 0, 0, PM_REMOVE))
    return 1;
  if (message.message == WM_QUIT)
    return 0;
  TranslateMessage(&message);
  DispatchMessageA(&message);
  return 1;
}

int APP_FRAME::RunMainLoop()
{
  // Read here so that the first frame is not measured from tick 0.
  m_LastTick = ReadFrameClock();
  if (!PumpMessages())
    return 0;
  uint32_t frames = 0;
  for (;;)
  {
    ++m_LoopTurns;
    uint32_t precision = SetSinglePrecision();
    uint32_t now = ReadFrameClock();
    // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 gives 32 ms.
    m_FrameTime = now - m_LastTick;
    m_LastTick = now;
    // After a stall of 1500 ms Update gets 0.2 s. The rest is dropped, not carried over, as
    // m_LastTick already holds the present time.
    if (m_FrameTime >= FRAME_TIME_CEILING)
      m_FrameTime = FRAME_TIME_CEILING;
    bool counted = true;
    if (IsActive() && m_Window)
    {
      float seconds = static_cast<float>(m_FrameTime) * 0.001f;
      if (seconds != 0.0f)
        Update(seconds);
      else
        counted = false; // a frame of 0 ms is no frame
    }
    RestoreFloatPrecision(precision);
    // The order of the tests matters: frames advances only for a counted turn with a limit set.
    // Once Close has destroyed the window, PumpMessages returns 0 and the loop ends.
    if (counted && m_FrameLimit != 0 && ++frames >= m_FrameLimit && m_Window)
    {
      OnFrameLimitReached();
      Close(nullptr);
    }
    std::this_thread::yield();
    // Inactive, nothing is updated or drawn: the loop sleeps until a message
    // comes rather than turn on nothing.
    if (!IsActive() && m_Window)
      WaitForMessage(m_Window);
    if (!PumpMessages())
      break;
  }
  return 0;
}

void APP_FRAME::Minimise()
{
  ShowWindow(m_Window, SW_MINIMIZE);
  m_Minimised = 1;
}

void APP_FRAME::SetMouseCapture(int mode, int value1, int value2)
{
  if (mode != m_CaptureMode)
  {
    if (mode == 0)
      ReleaseCapture();
    else
      SetCapture(m_Window);
    m_CaptureMode = mode;
  }
  // Stored even when the mode is unchanged, so a caller can refresh the values without capturing
  // again.
  m_CaptureValues[0] = value1;
  m_CaptureValues[1] = value2;
}

void APP_FRAME::AddMixerListener(MIXER_LISTENER* listener)
{
  // Skipping duplicates means a listener hears each message once. OnMessage calls through the
  // stored pointer, so a listener must be removed before it is destroyed.
  if (listener && m_MixerListeners.IndexOf(listener) < 0)
    m_MixerListeners.Append(listener);
}

void APP_FRAME::RemoveMixerListener(MIXER_LISTENER* listener)
{
  m_MixerListeners.Remove(listener);
}

std::string APP_FRAME::GetMessageCaption()
{
  char caption[MESSAGE_CAPTION_SIZE];
  if (!g_AppFrame || g_AppFrame->m_Title.empty())
    std::snprintf(caption, sizeof caption, "%s", "Halvern Application");
  else if (!g_AppFrame->m_Version.empty())
    std::snprintf(caption, sizeof caption, "%s - %s", g_AppFrame->m_Title.c_str(), g_AppFrame->m_Version.c_str());
  else
    std::snprintf(caption, sizeof caption, "%s", g_AppFrame->m_Title.c_str());
  return caption;
}

int APP_FRAME::MessageBoxV(const char* format, uint32_t type, va_list args)
{
  char text[MESSAGE_TEXT_SIZE];
  // A null format therefore shows an empty box.
  text[0] = 0;
  if (format)
    std::vsnprintf(text, sizeof text, format, args);
  std::string caption = GetMessageCaption();
  HWND owner = g_AppFrame ? g_AppFrame->m_Window : nullptr;
  return ShowBoxWithCursor(owner, text, caption.c_str(), type);
}

int APP_FRAME::ReportError(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  int pressed = MessageBoxV(format, MB_ICONERROR, args);
  va_end(args);
  return pressed;
}

int APP_FRAME::ShowMessage(const char* format, uint32_t type, ...)
{
  va_list args;
  va_start(args, type);
  int pressed = MessageBoxV(format, type, args);
  va_end(args);
  return pressed;
}

int MessageBoxWithProduct(const char* format, uint32_t type, ...)
{
  char text[PRODUCT_TEXT_SIZE];
  text[0] = 0;
  if (format)
  {
    va_list args;
    va_start(args, type);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
  }
  char caption[PRODUCT_CAPTION_SIZE];
  caption[0] = 0;
  char* product = GetProductNameString();
  char* version = GetFileVersionString();
  // Unless both texts are there, the caption stays empty. Freeing null does nothing, so neither
  // pointer is tested below.
  if (product && version)
    std::snprintf(caption, sizeof caption, "%s - %s", product, version);
  std::free(product);
  std::free(version);
  return ShowBoxWithCursor(nullptr, text, caption, type);
}

char* GetFileVersionString()
{
  return CopyText(VARNEL_FILE_VERSION);
}

char* GetProductNameString()
{
  return CopyText(VARNEL_PRODUCT_NAME);
}
