#include "audio/speech_event_player.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/diagnostics.h"
#include "core/file_reader.h"
#include "core/file_reader_names.h"
#include "core/read_limits.h"

namespace
{
constexpr int32_t TSF_EVENT_START = 1;

bool Fail(const char* what)
{
  LogMessage("SPEECH_EVENT_PLAYER: %s\n", what);
  return false;
}

// The leading decimal integer of a text, read as the runtime's text-to-number
// conversion reads it (blanks, a sign, digits up to the first other
// character). A value that does not fit in 32 bits reads as 0, as does a
// text without digits: a hostile file gets no large number through.
int32_t ParseDecimal(const char* text)
{
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n')
    ++text;
  bool negative = false;
  if (*text == '+' || *text == '-')
    negative = *text++ == '-';
  int64_t value = 0;
  bool digits = false;
  for (; *text >= '0' && *text <= '9'; ++text)
  {
    digits = true;
    value = value * 10 + (*text - '0');
    if (value > int64_t(INT32_MAX) + 1)
      return 0;
  }
  if (!digits)
    return 0;
  if (negative)
    value = -value;
  if (value > INT32_MAX || value < INT32_MIN)
    return 0;
  return int32_t(value);
}

// The attributes an event may have, gathered in one pass over the element;
// the first of a repeated name counts, a missing one reads 0.
enum TSF_ATTRIBUTE
{
  TSF_ID,
  TSF_TIME,
  TSF_LENGTH,
  TSF_START,
  TSF_DURATION,
  TSF_NEXT_VISEME,
  TSF_THIS_VISEME,
  TSF_ATTRIBUTE_COUNT
};

constexpr const char* TSF_ATTRIBUTE_NAMES[TSF_ATTRIBUTE_COUNT] = {"Id",       "Time",       "Length",    "Start",
                                                                  "Duration", "NextViseme", "ThisViseme"};

struct TSF_EVENT_VALUES
{
  int32_t m_Values[TSF_ATTRIBUTE_COUNT] = {};
  bool m_Seen[TSF_ATTRIBUTE_COUNT] = {};
};

bool TakeEventAttribute(void* user, const char* name, const char* value)
{
  auto* values = static_cast<TSF_EVENT_VALUES*>(user);
  for (int i = 0; i < TSF_ATTRIBUTE_COUNT; ++i)
  {
    if (!values->m_Seen[i] && std::strcmp(name, TSF_ATTRIBUTE_NAMES[i]) == 0)
    {
      values->m_Seen[i] = true;
      values->m_Values[i] = ParseDecimal(value);
      break;
    }
  }
  return true;
}

// "AudioFile" is game data: only a file of the folder the caller reads from.
bool IsPlainFileName(const char* name)
{
  return name && *name && !std::strpbrk(name, "\\/:") && !std::strstr(name, "..") && std::strcmp(name, ".") != 0;
}
} // namespace

SPEECH_EVENT_PLAYER::SPEECH_EVENT_PLAYER(AUDIO_MANAGER* manager) : SOUND_STREAM(manager, false)
{
  // The event thread is made when a sound loads, not here: a player that
  // only reads timing files never has one.
}

SPEECH_EVENT_PLAYER::~SPEECH_EVENT_PLAYER()
{
  // A load on the worker runs this object's own load: the worker ends
  // before anything of it goes.
  StopWorker();
  SPEECH_EVENT_PLAYER::Unload();
  // Asked to end from its own callback, the thread may still be winding up.
  if (m_EventThread.joinable())
    m_EventThread.join();
}

HRESULT SPEECH_EVENT_PLAYER::Load(const char* name, FILEREADER* reader, bool isStatic)
{
  HRESULT result = E_FAIL;
  {
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    if (m_Loaded)
    {
      Fail("the sound is already loaded");
      return E_FAIL;
    }
    m_Static = isStatic;
    // The buffer's load: on failure it unloads, which lets the timing file
    // go as well.
    result = SOUND_BUFFER::Load(name, reader, isStatic);
  }
  if (SUCCEEDED(result))
    StartEventThread();
  return result;
}

void SPEECH_EVENT_PLAYER::Unload()
{
  StopEventThread();
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  SOUND_STREAM::Unload();
  ReleaseDocument();
  m_Started = false;
}

void SPEECH_EVENT_PLAYER::ResetSettings()
{
  SOUND_STREAM::ResetSettings();
  ReleaseDocument();
}

void SPEECH_EVENT_PLAYER::ReleaseDocument()
{
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  m_CurrentEvent = XML_ELEMENT();
  m_EventList = XML_NODE_LIST();
  m_Script = XML_ELEMENT();
  m_Document.reset();
}

bool SPEECH_EVENT_PLAYER::LoadTsf(const char* name, FILEREADER* reader)
{
  if (IsLoaded())
    return Fail("a timing file cannot be read while the sound is loaded");
  bool loaded = false;
  {
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    ReleaseDocument();
    m_TsfPath.clear();
    if (!name || !*name || !reader)
      Fail("no timing file to read");
    else if (std::strlen(name) >= size_t(TSF_NAME_SIZE))
      Fail("the timing file's name is too long");
    else if (!reader->OpenFile(name, FILE_MODE_BINARY, 0))
      LogMessage("SPEECH_EVENT_PLAYER: %s cannot be opened\n", name);
    else
    {
      // The whole file as one text, up to its first NUL; the document takes
      // the block over.
      const int64_t size = reader->GetSize();
      char* data = size >= 0 && IsWithinWholeReadLimit(uint64_t(size), name) ? reader->DetachData() : nullptr;
      reader->Close();
      std::unique_ptr<XML_DOCUMENT> document = data ? CreateXmlDocument() : nullptr;
      if (!document)
        std::free(data);
      const bool parsed = document && document->LoadXmlOwned(data, strnlen(data, size_t(size)));
      if (parsed)
      {
        m_Document = std::move(document);
        m_Script = m_Document->SelectSingleNode("Script");
        XML_ELEMENT events = m_Script ? m_Script.SelectSingleNode("Events") : XML_ELEMENT();
        if (events)
        {
          m_EventList = events.GetChildNodes();
          std::strcpy(m_TsfFilename, name);
          // Only folder sources give a path that lies inside their folder;
          // other sources answer the name itself, which must not become a
          // path to write to.
          const int kind = reader->GetType();
          char* path = kind == FILEREADER_KIND_FOLDER || kind == FILEREADER_KIND_DISK ? reader->GetFullPath(name) : nullptr;
          if (path)
          {
            m_TsfPath = path;
            std::free(path);
          }
          loaded = true;
        }
        else
          LogMessage("SPEECH_EVENT_PLAYER: %s has no \"Script\" with \"Events\"\n", name);
      }
      else if (document)
        LogMessage("SPEECH_EVENT_PLAYER: %s does not parse\n", name);
    }
  }
  if (!loaded && !IsLoaded())
    Unload();
  return loaded;
}

int SPEECH_EVENT_PLAYER::GetTsfProperty(const char* name, char* buffer, int size)
{
  if (buffer && size > 0)
    *buffer = '\0';
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  if (!m_Script || !name)
    return 0;
  const XML_ELEMENT properties = m_Script.SelectSingleNode("Properties");
  const XML_ELEMENT element = properties ? properties.SelectSingleNode(name) : XML_ELEMENT();
  if (!element)
    return 0;
  const std::string text = element.GetText();
  if (buffer && size > 0)
  {
    const size_t copied = std::min(text.size(), size_t(size) - 1);
    std::memcpy(buffer, text.data(), copied);
    buffer[copied] = '\0';
  }
  return int(std::min<size_t>(text.size(), INT_MAX));
}

bool SPEECH_EVENT_PLAYER::SetTsfProperty(const char* name, const char* value)
{
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  if (!m_Script || !name)
    return false;
  const XML_ELEMENT properties = m_Script.SelectSingleNode("Properties");
  XML_ELEMENT element = properties ? properties.SelectSingleNode(name) : XML_ELEMENT();
  return element && element.SetText(value ? value : "");
}

bool SPEECH_EVENT_PLAYER::SaveTsf()
{
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  if (!m_Document)
    return Fail("no timing file to save");
  if (m_TsfPath.empty())
    return Fail("the timing file's source cannot be written");
  if (!m_Document->Save(m_TsfPath.c_str()))
    return Fail("the timing file cannot be written");
  return true;
}

int SPEECH_EVENT_PLAYER::GetAllEvents(SPEECH_TIMING_EVENT** events)
{
  if (!events)
    return 0;
  *events = nullptr;
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  if (!m_EventList)
    return 0;
  // A cursor of its own: the event thread's place in the list stays put.
  XML_NODE_LIST list = m_EventList;
  list.Reset();
  const int count = list.GetLength();
  if (count <= 0)
    return 0;
  // Checked before anything is allocated.
  if (count > TSF_MAX_EVENTS)
  {
    Fail("the timing file holds too many events");
    return 0;
  }
  auto* records = static_cast<SPEECH_TIMING_EVENT*>(std::calloc(size_t(count), sizeof(SPEECH_TIMING_EVENT)));
  if (!records)
  {
    ReportOutOfMemory(__FILE__, __LINE__);
    return 0;
  }
  for (int i = 0; i < count; ++i)
    ParseTsfEvent(list.NextNode(), &records[i]);
  *events = records;
  return count;
}

bool SPEECH_EVENT_PLAYER::ParseTsfEvent(const XML_ELEMENT& element, SPEECH_TIMING_EVENT* record)
{
  if (!record || !element)
    return false;
  TSF_EVENT_VALUES values;
  element.VisitAttributes(&TakeEventAttribute, &values);
  *record = SPEECH_TIMING_EVENT();
  const int16_t id = int16_t(uint16_t(uint32_t(values.m_Values[TSF_ID])));
  record->m_Kind = uint16_t(id);
  record->m_TimeMs = uint64_t(int64_t(values.m_Values[TSF_TIME]));
  if (id == SPEECH_EVENT_WORD)
  {
    record->m_Param1 = uint32_t(values.m_Values[TSF_LENGTH]);
    record->m_Param2 = uint32_t(values.m_Values[TSF_START]);
  }
  else if (id == SPEECH_EVENT_VISEME)
  {
    const uint32_t duration = uint32_t(values.m_Values[TSF_DURATION]);
    const uint32_t next = uint32_t(values.m_Values[TSF_NEXT_VISEME]);
    record->m_Param1 = (duration << 16) | (next & 0xFFFFu);
    record->m_Param2 = uint32_t(values.m_Values[TSF_THIS_VISEME]) & 0xFFFFu;
  }
  return true;
}

HRESULT SPEECH_EVENT_PLAYER::LoadAudioFromTsf(FILEREADER* reader, bool isStatic)
{
  char name[TSF_NAME_SIZE] = {};
  const int length = GetTsfProperty("AudioFile", name, TSF_NAME_SIZE);
  if (length <= 0)
  {
    Fail("the timing file names no sound");
    return E_FAIL;
  }
  if (length >= TSF_NAME_SIZE)
  {
    Fail("the timing file's sound name is too long");
    return E_FAIL;
  }
  if (!IsPlainFileName(name))
  {
    LogMessage("SPEECH_EVENT_PLAYER: the sound \"%s\" is not a plain file name\n", name);
    return E_FAIL;
  }
  return Load(name, reader, isStatic);
}

bool SPEECH_EVENT_PLAYER::RestartSpeech(int32_t position)
{
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  if (!IsLoaded() || position != 0)
    return false;
  const bool wasPlaying = SOUND_BUFFER::IsPlaying() != 0;
  if (wasPlaying)
    SOUND_BUFFER::Stop();
  Rewind();
  if (!SeekSource(0))
    return Fail("the speech's sound cannot be sought to its start");
  {
    std::lock_guard<std::mutex> positionGuard(m_PositionLock);
    m_Wraps = 0;
    m_OffsetMs = 0;
  }
  if (FAILED(FillBuffer()))
    return Fail("the speech's buffer cannot be filled");
  m_EventList.Reset();
  m_CurrentEvent = XML_ELEMENT();
  if (wasPlaying)
    return SUCCEEDED(SOUND_STREAM::Play(0, 0));
  return true;
}

void SPEECH_EVENT_PLAYER::SetEventCallback(SPEECH_EVENT_CALLBACK callback, void* user)
{
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  m_EventCallback = callback;
  m_CallbackUser = user;
}

void SPEECH_EVENT_PLAYER::StartEventThread()
{
  // One asked to end from its own callback is finished off first.
  if (m_EventThread.joinable())
    m_EventThread.join();
  {
    std::lock_guard<std::mutex> guard(m_EventLock);
    m_Event = false;
  }
  m_EventThread = std::thread(&SPEECH_EVENT_PLAYER::EventThreadLoop, this);
}

void SPEECH_EVENT_PLAYER::StopEventThread()
{
  if (!m_EventThread.joinable())
    return;
  {
    std::lock_guard<std::mutex> guard(m_EventLock);
    m_Event = true;
  }
  m_EventSignal.notify_all();
  if (m_EventThread.get_id() != std::this_thread::get_id())
    m_EventThread.join();
}

void SPEECH_EVENT_PLAYER::EventThreadLoop()
{
  std::chrono::milliseconds wait(0);
  {
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    wait = std::chrono::milliseconds(m_WaitMs);
  }
  for (;;)
  {
    {
      std::unique_lock<std::mutex> lock(m_EventLock);
      if (m_EventSignal.wait_for(lock, wait, [this] { return m_Event; }))
        return;
    }
    FireNextEvent();
  }
}

void SPEECH_EVENT_PLAYER::FireNextEvent()
{
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  DWORD status = 0;
  if (!m_Buffer || FAILED(m_Buffer->GetStatus(&status)))
    return;
  if (!(status & DSBSTATUS_PLAYING) && !m_Started)
    return;

  SPEECH_TIMING_EVENT event;
  bool waiting = false;
  if (!m_CurrentEvent && m_EventList)
    m_CurrentEvent = m_EventList.NextNode();
  if (m_CurrentEvent)
  {
    if (!ParseTsfEvent(m_CurrentEvent, &event))
    {
      m_CurrentEvent = XML_ELEMENT();
      return;
    }
    waiting = true;
    if (int16_t(event.m_Kind) == TSF_EVENT_START)
      m_Started = true;
  }

  int32_t position = UpdatePosition();
  if (position <= 0)
    return;
  // At most one event a pass. A negative time, as an unsigned value, is
  // never reached.
  if (waiting && event.m_TimeMs <= uint64_t(position))
  {
    if (m_EventCallback)
    {
      m_EventCallback(m_CallbackUser, int(int16_t(event.m_Kind)), event.m_Param1, event.m_Param2);
      position = UpdatePosition();
    }
    m_CurrentEvent = XML_ELEMENT();
    if (event.m_Kind == SPEECH_EVENT_END)
    {
      if (m_Buffer)
        m_Buffer->Stop();
      m_Playing = false;
      m_Started = false;
      return;
    }
  }

  // The worker's part, also once every event has fired (a streamed speech
  // would otherwise replay its ring and never end at its play length), and
  // only while the sound plays: a stopped cursor never reaches the end.
  if (!m_Buffer || FAILED(m_Buffer->GetStatus(&status)) || !(status & DSBSTATUS_PLAYING) || position <= 0)
    return;
  if (m_PlayLength != 0 && double(m_PlayLength - position) < 1.5 * double(m_WaitMs))
  {
    // This thread is the speech's own: it waits out the approach to the end
    // under m_Lock.
    for (uint32_t wait = StartCloseIn(position); m_ClosingIn; wait = CloseInOnEnd())
    {
      std::this_thread::sleep_for(std::chrono::milliseconds(wait));
      if (IsEnding())
      {
        m_ClosingIn = false;
        return;
      }
    }
    return;
  }
  if (m_Streaming && FAILED(FillBuffer()))
    Fail("the speech's ring cannot be refilled");
}
