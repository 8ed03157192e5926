#pragma once
// SPEECH_EVENT_PLAYER: reads a speech-timing file (".tsf", XML: the speech's
// text, its sound file and timed word and mouth-shape events), answers and
// changes its properties, hands out every event as a 24-byte record, and can
// play the speech's own sound while a thread of its own fires the events at
// their times. Timing files come with games, so every value read is checked.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "audio/sound_stream.h"
#include "characters/speech_timing.h"
#include "platform/xml/xml_dom.h"

// The longest file name and property value the player takes.
constexpr int TSF_NAME_SIZE = 260;
// More events than this in one file are refused rather than allocated.
constexpr int TSF_MAX_EVENTS = 1000000;

// Called on the event thread, with the player's lock held: user word, event
// id, first and second parameter. It may stop, play or restart the player,
// never unload or destroy it.
using SPEECH_EVENT_CALLBACK = void (*)(void* user, int id, uint32_t first, uint32_t second);

class SPEECH_EVENT_PLAYER : public SOUND_STREAM
{
public:
  explicit SPEECH_EVENT_PLAYER(AUDIO_MANAGER* manager);
  ~SPEECH_EVENT_PLAYER() override;

  // The stream's load; the player's own thread does the worker's part (it
  // refills streamed sounds), so streamed loads are taken too. A loaded
  // sound starts the event thread.
  HRESULT Load(const char* name, FILEREADER* reader, bool isStatic) override;
  // Ends the event thread, unloads the sound and lets the timing file go.
  void Unload() override;
  void ResetSettings() override;

  // Reads the timing file through the reader; fails while a sound is loaded.
  virtual bool LoadTsf(const char* name, FILEREADER* reader);
  // The sound named by "AudioFile", loaded through the reader. The name must
  // be a bare file name (no folder, drive or ".."): it comes from game data.
  virtual HRESULT LoadAudioFromTsf(FILEREADER* reader, bool isStatic);
  // Only position 0: the speech and its events from the beginning.
  virtual bool RestartSpeech(int32_t position);
  // Every event as a record; the caller frees the array with std::free.
  // 0 and null without a loaded file, when "Events" is empty or holds more
  // than TSF_MAX_EVENTS events.
  virtual int GetAllEvents(SPEECH_TIMING_EVENT** events);

  // The named element of "Properties" as text, at most size characters with
  // the terminator; its length, 0 when missing.
  int GetTsfProperty(const char* name, char* buffer, int size);
  bool SetTsfProperty(const char* name, const char* value);
  // Writes the document back to the file it was read from (a file of a
  // folder source; others cannot be written).
  bool SaveTsf();
  const char* GetTsfFilename() const { return m_TsfFilename; }

  void SetEventCallback(SPEECH_EVENT_CALLBACK callback, void* user);

  // One event element into its record; false without a record or element.
  // Attribute values are decimal integers; a missing one, or one that is not
  // a number or lies outside 32 bits, reads as 0.
  static bool ParseTsfEvent(const XML_ELEMENT& element, SPEECH_TIMING_EVENT* record);

protected:
  void EventThreadLoop();
  // One pass of the event thread, under m_Lock.
  void FireNextEvent();
  void StartEventThread();
  // Ends the event thread and waits for it (not with m_Lock held: the
  // thread may be waiting for it). From the thread itself it only asks it
  // to end; the next start or the destructor waits for it.
  void StopEventThread();
  // Lets the timing file go: the current event, the list, "Script", the
  // document, in that order.
  void ReleaseDocument();

  char m_TsfFilename[TSF_NAME_SIZE] = {};
  SPEECH_EVENT_CALLBACK m_EventCallback = nullptr;
  void* m_CallbackUser = nullptr;
  std::unique_ptr<XML_DOCUMENT> m_Document;
  XML_ELEMENT m_Script;
  XML_NODE_LIST m_EventList;
  XML_ELEMENT m_CurrentEvent;
  // Where SaveTsf writes: the file's path on disk, when its source has one.
  std::string m_TsfPath;
  bool m_Started = false;
  std::thread m_EventThread;
  // The event thread's wake-up to end.
  std::condition_variable m_EventSignal;
};
