// A speech-timing file from anywhere, read by the speech event player: a
// load either fails and leaves nothing readable, or gives at most the bounded
// number of events, each record filled only in the fields its kind has, the
// same on every read; properties fit their buffers; a changed property reads
// back; the sound it names is only ever a bare file name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "audio/speech_event_player.h"
#include "tests/support/bytes_reader.h"

namespace
{
void Check(bool condition)
{
  if (!condition)
    __builtin_trap();
}

int ReadEvents(SPEECH_EVENT_PLAYER& player, SPEECH_TIMING_EVENT** records)
{
  const int count = player.GetAllEvents(records);
  Check(count >= 0 && count <= TSF_MAX_EVENTS);
  Check((count > 0) == (*records != nullptr));
  for (int i = 0; i < count; ++i)
  {
    const SPEECH_TIMING_EVENT& record = (*records)[i];
    Check(record.m_Reserved == 0 && record.m_Stream == 0);
    if (record.m_Kind == SPEECH_EVENT_VISEME)
      Check(record.m_Param2 <= 0xFFFFu);
    else if (record.m_Kind != SPEECH_EVENT_WORD)
      Check(record.m_Param1 == 0 && record.m_Param2 == 0);
  }
  return count;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  INPUT_FILE_READER reader(data, size);
  // No sound device: the player only reads.
  SPEECH_EVENT_PLAYER player(nullptr);
  const bool loaded = player.LoadTsf("input.tsf", &reader);

  SPEECH_TIMING_EVENT* first = nullptr;
  const int count = ReadEvents(player, &first);
  if (!loaded)
    Check(count == 0);
  SPEECH_TIMING_EVENT* second = nullptr;
  Check(ReadEvents(player, &second) == count);
  if (count > 0)
    Check(std::memcmp(first, second, sizeof(SPEECH_TIMING_EVENT) * size_t(count)) == 0);
  std::free(first);
  std::free(second);

  for (const char* name : {"Text", "AudioFile", "AudioSource"})
  {
    char buffer[TSF_NAME_SIZE];
    std::memset(buffer, 'x', sizeof buffer);
    const int length = player.GetTsfProperty(name, buffer, TSF_NAME_SIZE);
    Check(length >= 0 && std::memchr(buffer, '\0', sizeof buffer) != nullptr);
    Check(size_t(length) >= std::strlen(buffer));
    if (!loaded)
      Check(length == 0);
  }
  if (player.SetTsfProperty("Text", "changed"))
  {
    char buffer[16];
    Check(loaded && player.GetTsfProperty("Text", buffer, sizeof buffer) == 7 && std::strcmp(buffer, "changed") == 0);
  }

  // Whatever the file names, no sound loads without a device; the name's
  // check runs first.
  Check(player.LoadAudioFromTsf(&reader, true) < 0);
  Check(player.IsLoaded() == 0);
  return 0;
}
