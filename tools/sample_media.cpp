/*
 * Synthesises the sample's music, chime, spoken lines, map, message cards and film in code, writes
 * them under a data folder, then puts them into a game. AddSampleMedia drives it in a fixed order:
 * WriteSampleMediaFiles makes the files, CarryFile attaches them to the game, AddMedium makes the
 * media that name them, and rules then tie those media to properties such as "Clicked" or
 * "Spoken". A speech's timing file and its sound are computed separately but from the same word
 * layout (SplitWords, WordStartMs), which is what keeps the mouth shapes in step with the voice.
 * The tunes and pictures are pure functions of frame or texel position, with no state kept between
 * calls.
 */
#include "tools/sample_media.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/object_memory_writer.h"
#include "core/property_manager.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/game_object_factory.h"
#include "game/rule.h"
#include "game/user_data.h"
#include "platform/graphics/image_codec.h"
#include "platform/media/video_writer.h"
#include "tests/support/ogg_writer.h"
#include "tests/support/riff_writer.h"
#include "tools/sample_game_objects.h"
#include "tools/sample_movers.h"
#include "tools/sample_sounds.h"
#include "tools/sample_widgets.h"

namespace
{

// ---------------------------------------------------------------- the words

struct WORD_SPAN
{
  // Used directly as an index into the line's text, so it counts places in the raw text, before
  // any XML escaping.
  int m_Start;  // first character's place in the text
  int m_Length; // in characters
};

// The words of a line: runs of letters, digits and apostrophes.
std::vector<WORD_SPAN> SplitWords(const char* text)
{
  // Anything that is not a letter, digit or apostrophe only separates words and is dropped. "don't
  // go" gives {0, 5} and {6, 2}; a text with no words gives an empty list, which the callers must
  // cope with.
  std::vector<WORD_SPAN> words;
  const int length = int(std::char_traits<char>::length(text));
  for (int i = 0; i < length;)
  {
    // The cast matters: isalnum is undefined for a negative value, which a plain char above 127
    // can be.
    auto inWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '\''; };
    if (!inWord(text[i]))
    {
      ++i;
      continue;
    }
    const int start = i;
    while (i < length && inWord(text[i]))
      ++i;
    words.push_back({start, i - start});
  }
  return words;
}

// The mouth shape of a letter, in the numbering lip-sync uses (0 silence).
int VisemeOfLetter(char letter)
{
  // Both cases of a letter share a shape. The cast keeps a negative char out of tolower, where it
  // would be undefined.
  switch (std::tolower(static_cast<unsigned char>(letter)))
  {
  case 'a': return 2;
  case 'e': return 4;
  case 'i': case 'y': return 6;
  case 'o': return 8;
  case 'u': case 'w': return 7;
  case 'b': case 'm': case 'p': return 21;
  case 'f': case 'v': return 18;
  case 't': case 'd': case 'n': case 'l': return 19;
  case 's': case 'z': return 15;
  case 'r': return 13;
  case 'h': return 12;
  case 'c': case 'k': case 'g': case 'q': case 'x': return 20;
  case 'j': return 16;
  // Digits, apostrophes and other characters still get an open shape rather than 0, because 0
  // stands for silence and these characters take up speaking time like the letters do.
  default: return 1;
  }
}

// Start of a word in milliseconds, found by adding up the words before it, each with a gap after
// it. `index` may equal the number of words: for words of 3 and 5 letters, index 2 gives the lead
// plus 8 characters plus 2 gaps, which is one gap past the end of the last word.
// SampleSpeechMilliseconds relies on this.
int WordStartMs(const std::vector<WORD_SPAN>& words, size_t index)
{
  int time = SAMPLE_SPEECH_LEAD_MS;
  for (size_t i = 0; i < index; ++i)
    time += words[i].m_Length * SAMPLE_SPEECH_CHARACTER_MS + SAMPLE_SPEECH_GAP_MS;
  return time;
}

// ----------------------------------------------------------------- the sounds

// A two-bar tune over a soft fifth, each note faded in and out so that the
// loop's join does not click; the same on both channels.
std::vector<int16_t> MakeTheme()
{
  static const int NOTES[] = {67, 71, 74, 72, 71, 69, 67, 62};
  constexpr int NOTE_COUNT = int(sizeof NOTES / sizeof NOTES[0]);
  const int frames = SAMPLE_MUSIC_RATE * SAMPLE_MUSIC_MILLISECONDS / 1000;
  // Rounded down, so up to seven frames can be left over after the eighth note.
  const int noteFrames = frames / NOTE_COUNT;
  const int fadeFrames = SAMPLE_MUSIC_RATE * 12 / 1000;
  // Two samples for each frame, left and right interleaved.
  std::vector<int16_t> samples(size_t(frames) * 2);
  for (int i = 0; i < frames; ++i)
  {
    // The clamp gives the leftover frames to the last note. With 1003 frames a note has 125, and
    // frame 1000 would give note 8, one past the end of the table, without it.
    const int note = std::min(i / noteFrames, NOTE_COUNT - 1);
    const int within = i - note * noteFrames;
    const double fade = std::min(1.0, double(std::min(within, noteFrames - 1 - within)) / fadeFrames);
    const double t = double(i) / SAMPLE_MUSIC_RATE;
    const double local = double(within) / SAMPLE_MUSIC_RATE;
    // Each note's sine runs on time counted from the note's own start, so it begins at zero
    // whatever came before it. The melody reaches at most 0.25 and the drone 0.16, so their sum
    // stays within 0.41 of full level.
    const double melody = 0.25 * fade * std::sin(SAMPLE_TWO_PI * NoteFrequency(NOTES[note]) * local);
    // The drone runs the whole loop, which holds a whole number of its cycles.
    const double drone = 0.08 * (std::sin(SAMPLE_TWO_PI * 97.5 * t) + std::sin(SAMPLE_TWO_PI * 146.25 * t));
    // The drone is not shaped by the note fades, so it gets its own ramp, at the two ends of the
    // whole loop only.
    const double edge = std::min(1.0, double(std::min(i, frames - 1 - i)) / fadeFrames);
    const int16_t value = SampleFromLevel(melody + drone * edge);
    samples[size_t(i) * 2] = value;
    samples[size_t(i) * 2 + 1] = value;
  }
  return samples;
}

// A light two-tone ping.
std::vector<int16_t> MakeChime()
{
  const int frames = SAMPLE_CHIME_RATE * SAMPLE_CHIME_MILLISECONDS / 1000;
  std::vector<int16_t> samples(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i)
  {
    const double t = double(i) / SAMPLE_CHIME_RATE;
    // A 4 ms rise at the start and a 20 ms fall to exactly zero on the last frame. The decays
    // below only approach zero, so without the fall the sound would stop on a step.
    const double attack = std::min(1.0, t / 0.004);
    const double tail = std::min(1.0, double(frames - 1 - i) / (SAMPLE_CHIME_RATE * 0.02));
    // The higher tone starts weaker and dies away faster than the lower one. Together they start
    // from at most 0.5 of full level.
    const double value =
      0.3 * std::sin(SAMPLE_TWO_PI * 1318.5 * t) * std::exp(-t * 9.0) + 0.2 * std::sin(SAMPLE_TWO_PI * 1760.0 * t) * std::exp(-t * 12.0);
    samples[size_t(i)] = SampleFromLevel(value * attack * tail);
  }
  return samples;
}

// ---------------------------------------------------------------- the pictures

uint32_t MapColour(int x, int y)
{
  // Tested first so that the outer frame wins over the rooms, whose own tests look only at x and
  // would otherwise colour right up to the edge.
  const bool border = x < SAMPLE_MAP_BORDER || y < SAMPLE_MAP_BORDER || x >= SAMPLE_MAP_WIDTH - SAMPLE_MAP_BORDER ||
                      y >= SAMPLE_MAP_HEIGHT - SAMPLE_MAP_BORDER;
  if (border)
    return SAMPLE_MAP_BORDER_COLOUR;
  if (x < SAMPLE_MAP_ROOM_ONE_END)
    return SAMPLE_MAP_ROOM_ONE_COLOUR;
  if (x >= SAMPLE_MAP_ROOM_TWO_START)
    return SAMPLE_MAP_ROOM_TWO_COLOUR;
  // The corridor: a band across the middle, walls above and below it.
  const int middle = SAMPLE_MAP_HEIGHT / 2;
  // Strictly less than 8 on either side of the middle row makes the corridor 15 rows high, from
  // middle - 7 to middle + 7.
  return std::abs(y - middle) < 8 ? SAMPLE_MAP_CORRIDOR_COLOUR : SAMPLE_MAP_BORDER_COLOUR;
}

// The region a texel of the map belongs to, as its grey level.
uint32_t HotspotLevel(int x, int y)
{
  // Worked out from the visible map's colour rather than from coordinates, so the regions follow
  // the rooms whenever the layout changes. This holds only while the two room colours differ from
  // each other and from the border and corridor colours.
  const uint32_t colour = MapColour(x, y);
  const uint32_t level = colour == SAMPLE_MAP_ROOM_ONE_COLOUR   ? SAMPLE_MAP_ROOM_ONE_REGION
                         : colour == SAMPLE_MAP_ROOM_TWO_COLOUR ? SAMPLE_MAP_ROOM_TWO_REGION
                                                                : 0u;
  // The multiplication copies the level into all three colour channels, so level 5 becomes
  // 0xFF050505. A level must stay below 256, or it would carry into the next channel. Corridor,
  // walls and border come out as 0.
  return 0xFF000000u | level * 0x010101u;
}

// Fills a picture row by row from a function of x and y. The size is always the map's, also for
// the message cards, which keeps the map and its hotspot picture matching texel for texel.
bool WritePicture(const std::filesystem::path& path, const std::function<uint32_t(int, int)>& texel)
{
  std::vector<uint32_t> argb(size_t(SAMPLE_MAP_WIDTH) * SAMPLE_MAP_HEIGHT);
  for (int y = 0; y < SAMPLE_MAP_HEIGHT; ++y)
    for (int x = 0; x < SAMPLE_MAP_WIDTH; ++x)
      argb[size_t(y) * SAMPLE_MAP_WIDTH + size_t(x)] = texel(x, y);
  std::vector<uint8_t> bytes;
  // The file is touched only when the encoding has succeeded.
  return EncodeImage(IMAGE_FILE_KIND::PNG, argb.data(), SAMPLE_MAP_WIDTH, SAMPLE_MAP_HEIGHT, false, bytes) &&
         WriteBytesToFile(path.string(), bytes);
}

// Three flat bars, red, green and blue, sliding one texel a frame.
void FillFilmFrame(int frame, uint8_t* pixels, int width, int height, int pitch, void*)
{
  static const uint8_t BARS[3][4] = {{0x20, 0x20, 0xE0, 0xFF}, {0x20, 0xE0, 0x20, 0xFF}, {0xE0, 0x20, 0x20, 0xFF}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
    {
      // Multiplying before dividing spreads the three bars over the full width, and the remainder
      // brings the first bar in again at the right. At width 300, x 299 is bar 2 in frame 0; in
      // frame 1 it gives 300 * 3 / 300 = 3, which wraps to bar 0. The pattern therefore moves
      // left.
      const int bar = ((x + frame) * 3 / width) % 3;
      // Rows are stepped by the pitch and not by width * 4, since a row may be longer than its
      // pixels.
      std::copy(BARS[bar], BARS[bar] + 4, pixels + size_t(y) * size_t(pitch) + size_t(x) * 4);
    }
}

// Succeeds for a folder that is already there. create_directories returns false in that case, so
// the error code is what tells failure; passing it also keeps the call from throwing.
bool MakeFolder(const std::filesystem::path& folder)
{
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error)
    std::fprintf(stderr, "sample: cannot create %s: %s\n", folder.string().c_str(), error.message().c_str());
  return !error;
}

// Binary mode keeps line ends as written on Windows. The stream is closed before it is tested
// because buffered text may only reach the disk then, and a failure at that point would otherwise
// be missed. A file that could not be opened also ends up false here.
bool WriteText(const std::filesystem::path& path, const std::string& text)
{
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(text.data(), std::streamsize(text.size()));
  file.close();
  return bool(file);
}

// ------------------------------------------------------------------ the game

// A medium made from its own block, as a loaded game makes it, and joined to
// the game; null (said on stderr) when the game cannot make it.
GAME_OBJECT* AddMedium(GAME& game, const char* name, const SAMPLE_SETTINGS& settings)
{
  // The name goes in first and the caller's settings follow in their given order, so the settings
  // should not hold a "Name" of their own.
  PROPERTY_MANAGER properties;
  properties.Create("Name", TYPED_VALUE(name));
  for (const auto& [key, value] : settings)
    properties.Create(key, value);
  OBJECT_MEMORY_WRITER writer;
  // Each later step puts its call before `&& ok`, so it runs even after a failure and the object
  // begun is also ended. The text is used only if all three steps succeeded.
  bool ok = writer.BeginObject(GetKindTag(KIND_MEDIA));
  ok = properties.Write(writer) && ok;
  ok = writer.EndObject() && ok;
  GAME_OBJECT* medium = ok ? game.CreateObjectFromText(writer.GetText().c_str()) : nullptr;
  // An object that could not join the game is released here, so callers never get a pointer to one
  // the game does not hold.
  if (medium && !medium->RegisterWithGame())
  {
    medium->Release();
    medium = nullptr;
  }
  if (!medium)
    std::fprintf(stderr, "sample: cannot make the medium \"%s\"\n", name);
  return medium;
}

// The game carries the file as its user data of the type.
bool CarryFile(GAME& game, const char* name, int type)
{
  if (GetUserDataFile(&game, name, type, 1))
    return true;
  std::fprintf(stderr, "sample: the game cannot carry %s\n", name);
  return false;
}

// A rule that fires when an object's property takes a value, and again each
// time it takes it anew.
SAMPLE_SETTINGS WhenPropertyIs(const char* description, const char* entity, const char* property, const char* level,
                               const char* target, const char* method, const char* parameter)
{
  // The level is passed as text whatever the property's type, which is why a map region is turned
  // into a string before it gets here. "N/A" fills a parameter that the effect does not use.
  return {{"Description", TYPED_VALUE(description)},
          {"Type", TYPED_VALUE("Attribute On Object")},
          {"TriggerOnceOnly", TYPED_VALUE(true)},
          {"Cause Entity", TYPED_VALUE(entity)},
          {"Cause Property", TYPED_VALUE(property)},
          {"Property Comparison", TYPED_VALUE("equals")},
          {"Cause Property Level", TYPED_VALUE(level)},
          {"Effect Entity", TYPED_VALUE(target)},
          {"Effect Method", TYPED_VALUE(method)},
          {"Effect Method Parameter", TYPED_VALUE(parameter)},
          {"Effect Method Parameter 2", TYPED_VALUE("N/A")}};
}

// Escapes text for the inside of an XML element. It works on the source characters one at a time,
// so the ampersands it adds are not escaped again. Quotes are left alone, so the result does not
// suit an attribute value.
std::string Escaped(const char* text)
{
  std::string escaped;
  for (const char* c = text; *c; ++c)
    switch (*c)
    {
    case '<': escaped += "&lt;"; break;
    case '>': escaped += "&gt;"; break;
    case '&': escaped += "&amp;"; break;
    default: escaped += *c;
    }
  return escaped;
}
} // namespace

// Builds the timing file as one opening event at 0, then for each word a word event followed by
// one mouth event for each of its characters, and a closing event at the line's full length. The
// times come from WordStartMs, as they do in MakeSampleSpeechSound; changing the layout in only
// one of the two would put lips and voice out of step.
std::string MakeSampleSpeechTiming(const SAMPLE_SPEECH_LINE& line)
{
  const std::vector<WORD_SPAN> words = SplitWords(line.m_Text);
  std::string xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Script>\n  <Properties>\n";
  xml += "    <Text>" + Escaped(line.m_Text) + "</Text>\n";
  xml += "    <AudioFile>" + std::string(line.m_Stem) + ".wav</AudioFile>\n";
  xml += "    <AudioSource>" + std::string(SAMPLE_SPEECH_SOURCE) + "</AudioSource>\n";
  xml += "  </Properties>\n  <Events>\n    <Event Id=\"1\" Time=\"0\"/>\n";
  // Holds one event line at a time. The longest, the mouth event, has 68 fixed characters and four
  // numbers of at most 11, so it fits. The spoken text, whose length is open, goes straight into
  // the string instead.
  char event[160];
  for (size_t w = 0; w < words.size(); ++w)
  {
    const WORD_SPAN& word = words[w];
    const int start = WordStartMs(words, w);
    std::snprintf(event, sizeof event, "    <Event Id=\"5\" Time=\"%d\" Length=\"%d\" Start=\"%d\"/>\n", start,
                  word.m_Length, word.m_Start);
    xml += event;
    for (int c = 0; c < word.m_Length; ++c)
    {
      // The last character of a word leads into silence, since a gap or the end follows. "hi"
      // gives shape 12 followed by 6, then shape 6 followed by 0.
      const int next = c + 1 < word.m_Length ? VisemeOfLetter(line.m_Text[word.m_Start + c + 1]) : 0;
      std::snprintf(event, sizeof event,
                    "    <Event Id=\"8\" Time=\"%d\" Duration=\"%d\" NextViseme=\"%d\" ThisViseme=\"%d\"/>\n",
                    start + c * SAMPLE_SPEECH_CHARACTER_MS, SAMPLE_SPEECH_CHARACTER_MS, next,
                    VisemeOfLetter(line.m_Text[word.m_Start + c]));
      xml += event;
    }
  }
  std::snprintf(event, sizeof event, "    <Event Id=\"2\" Time=\"%d\"/>\n", SampleSpeechMilliseconds(line));
  xml += event;
  xml += "  </Events>\n</Script>\n";
  return xml;
}

// Full length of the line, used for both the closing event and the size of the sound. WordStartMs
// counts a gap after the last word too, so one gap is taken off before the tail is added: words of
// 3 and 5 letters give lead, 8 characters, 1 gap and tail. Without words there is no gap to
// remove, and the length is lead plus tail.
int SampleSpeechMilliseconds(const SAMPLE_SPEECH_LINE& line)
{
  const std::vector<WORD_SPAN> words = SplitWords(line.m_Text);
  return WordStartMs(words, words.size()) - (words.empty() ? 0 : SAMPLE_SPEECH_GAP_MS) + SAMPLE_SPEECH_TAIL_MS;
}

// A buzzing voice: a low pulse shaped by two resonances that move with each
// letter's mouth shape, silent between the words. The player's lines are
// pitched higher than the guide's.
std::vector<int16_t> MakeSampleSpeechSound(const SAMPLE_SPEECH_LINE& line)
{
  const std::vector<WORD_SPAN> words = SplitWords(line.m_Text);
  const int frames = SAMPLE_SPEECH_RATE * SampleSpeechMilliseconds(line) / 1000;
  // Starts as silence; the loop below writes only inside the words, so lead, gaps and tail stay
  // zero.
  std::vector<int16_t> samples(size_t(frames), 0);
  const double pitch = line.m_PlayerLine ? 180.0 : 115.0;
  for (size_t w = 0; w < words.size(); ++w)
  {
    const WORD_SPAN& word = words[w];
    const int begin = SAMPLE_SPEECH_RATE * WordStartMs(words, w) / 1000;
    const int count = SAMPLE_SPEECH_RATE * word.m_Length * SAMPLE_SPEECH_CHARACTER_MS / 1000;
    const int letterFrames = SAMPLE_SPEECH_RATE * SAMPLE_SPEECH_CHARACTER_MS / 1000;
    // The second condition keeps the writes inside the buffer whatever the roundings of begin,
    // count and frames add up to.
    for (int i = 0; i < count && begin + i < frames; ++i)
    {
      // letterFrames is rounded down once for each letter but count only once for the word, so the
      // division can run one past the last letter. With a rate of 22050 and 70 ms a letter, say,
      // three letters have 4630 frames and a letter 1543: frame 4629 gives 3 and is clamped to 2.
      const int letter = std::min(i / letterFrames, word.m_Length - 1);
      const int viseme = VisemeOfLetter(line.m_Text[word.m_Start + letter]);
      const double t = double(i) / SAMPLE_SPEECH_RATE;
      // For an "a", shape 2, the resonances are 430 and 1220 Hz; for an "m", shape 21, they are
      // 1190 and 1100 Hz. The remainder keeps the upper one between 1100 and 1460 Hz.
      const double low = 350.0 + 40.0 * viseme;
      const double high = 1100.0 + 60.0 * (viseme % 7);
      const double glottal = std::sin(SAMPLE_TWO_PI * pitch * t) + 0.5 * std::sin(SAMPLE_TWO_PI * 2.0 * pitch * t);
      // The first part reaches at most 0.27 (0.18 times a pulse of up to 1.5) and the second 0.06,
      // so the voice stays within a third of full level.
      const double value = 0.18 * glottal * (0.6 + 0.4 * std::sin(SAMPLE_TWO_PI * low * t)) +
                           0.06 * std::sin(SAMPLE_TWO_PI * high * t) * (0.5 + 0.5 * std::sin(SAMPLE_TWO_PI * pitch * t));
      // A 10 ms ramp at both ends of the word, so that it joins the surrounding silence without a
      // click.
      const double fade = std::min(1.0, double(std::min(i, count - 1 - i)) / (SAMPLE_SPEECH_RATE * 0.01));
      samples[size_t(begin + i)] = SampleFromLevel(value * fade);
    }
  }
  return samples;
}

// Makes the three folders first and gives up if one is missing, since the files would have nowhere
// to go. After that a failed file is reported and the rest are still written; the result is true
// only if every one succeeded. A null or empty folder name is refused.
bool WriteSampleMediaFiles(const char* dataFolder)
{
  if (!dataFolder || !*dataFolder)
    return false;
  const std::filesystem::path data(dataFolder);
  const std::filesystem::path audio = data / GetPaletteKindFolder(PALETTE_SFX);
  const std::filesystem::path images = data / GetPaletteKindFolder(PALETTE_IMAGE);
  const std::filesystem::path video = data / GetPaletteKindFolder(PALETTE_VIDEO);
  if (!MakeFolder(audio) || !MakeFolder(images) || !MakeFolder(video))
    return false;
  bool ok = true;
  // `written` is worked out before the call, so the order in the last line only makes sure that an
  // earlier failure is kept.
  auto check = [&ok](bool written, const std::filesystem::path& path) {
    if (!written)
      std::fprintf(stderr, "sample: cannot write %s\n", path.string().c_str());
    ok = written && ok;
  };
  // Low quality keeps the loop small; plain tones lose nothing audible.
  check(WriteBytesToFile((audio / SAMPLE_MUSIC_FILE).string(),
                         EncodeOggVorbis(MakeTheme(), SAMPLE_MUSIC_RATE, 2, 0.1f, 0x54484D45)),
        audio / SAMPLE_MUSIC_FILE);
  check(WriteBytesToFile((audio / SAMPLE_CHIME_FILE).string(),
                         BuildPcmWav(SAMPLE_CHIME_RATE, 1, 16, SamplesToBytes16(MakeChime()))),
        audio / SAMPLE_CHIME_FILE);
  for (const SAMPLE_SPEECH_LINE& line : SAMPLE_SPEECH_LINES)
  {
    const std::filesystem::path timing = audio / (std::string(line.m_Stem) + ".tsf");
    // Must keep the same stem plus ".wav" that MakeSampleSpeechTiming puts in its AudioFile
    // element, because the speech media name only the timing file.
    const std::filesystem::path sound = audio / (std::string(line.m_Stem) + ".wav");
    check(WriteText(timing, MakeSampleSpeechTiming(line)), timing);
    check(WriteBytesToFile(sound.string(),
                           BuildPcmWav(SAMPLE_SPEECH_RATE, 1, 16, SamplesToBytes16(MakeSampleSpeechSound(line)))),
          sound);
  }
  check(WritePicture(images / SAMPLE_MAP_FILE, MapColour), images / SAMPLE_MAP_FILE);
  check(WritePicture(images / SAMPLE_MAP_HOTSPOT_FILE, HotspotLevel), images / SAMPLE_MAP_HOTSPOT_FILE);
  // The card's function ignores the position and gives one flat colour. It refers to the loop's
  // card, which is fine because WritePicture is done with it before returning.
  for (const SAMPLE_MESSAGE_CARD& card : SAMPLE_MESSAGE_CARDS)
    check(WritePicture(images / card.m_File, [&card](int, int) { return uint32_t(card.m_Colour); }),
          images / card.m_File);
  const std::filesystem::path film = video / SAMPLE_FILM_FILE;
  check(WriteVideoFile(film.string().c_str(), SAMPLE_FILM_WIDTH, SAMPLE_FILM_HEIGHT, SAMPLE_FILM_FRAMES,
                       SAMPLE_FILM_FPS, VIDEO_CODEC_LOSSLESS, FillFilmFrame, nullptr, true),
        film);
  return ok;
}

// Returns false only when the files cannot be written. Later failures are told on stderr and still
// return true, so a caller cannot tell from the result whether the media and rules are complete.
// Guide and lamp must already be in the game, or the rules that need them are left out.
bool AddSampleMedia(GAME& game, const char* dataFolder)
{
  if (!WriteSampleMediaFiles(dataFolder))
    return false;

  // The game carries every file, as the editor makes it when a learner picks
  // them; the media find them as its user data.
  bool carried = CarryFile(game, SAMPLE_MUSIC_FILE, USER_DATA_AUDIO) &&
                 CarryFile(game, SAMPLE_CHIME_FILE, USER_DATA_AUDIO);
  // `carried` stands last so that each line is tried even after an earlier one failed, and one run
  // names more of the missing files. Within a pair, a failed timing file skips its sound.
  for (const SAMPLE_SPEECH_LINE& line : SAMPLE_SPEECH_LINES)
    carried = CarryFile(game, (std::string(line.m_Stem) + ".tsf").c_str(), USER_DATA_TSF) &&
              CarryFile(game, (std::string(line.m_Stem) + ".wav").c_str(), USER_DATA_AUDIO) && carried;
  carried = CarryFile(game, SAMPLE_MAP_FILE, USER_DATA_IMAGE) &&
            CarryFile(game, SAMPLE_MAP_HOTSPOT_FILE, USER_DATA_IMAGE) &&
            CarryFile(game, SAMPLE_FILM_FILE, USER_DATA_VIDEO) && carried;
  for (const SAMPLE_MESSAGE_CARD& card : SAMPLE_MESSAGE_CARDS)
    carried = CarryFile(game, card.m_File, USER_DATA_IMAGE) && carried;
  // One missing file is enough to leave out the media and the rules altogether, so no medium is
  // made that names a file the game lacks.
  if (!carried)
  {
    std::fprintf(stderr, "sample: the game is written without its media\n");
    return true;
  }

  // The game's own start rule plays the music, has the guide say his
  // welcome and offers the player's lines (SampleMediaStartEffects).
  const bool music = AddMedium(game, SAMPLE_MUSIC_MEDIUM,
                               {{"Type", TYPED_VALUE("Audio")},
                                {"Filename", TYPED_VALUE(SAMPLE_MUSIC_FILE)},
                                {"Audio Type", TYPED_VALUE("Looping")},
                                {"Audio Volume", TYPED_VALUE(0.6f)}}) != nullptr;
  const bool chime = AddMedium(game, SAMPLE_CHIME_MEDIUM,
                               {{"Type", TYPED_VALUE("Audio")},
                                {"Filename", TYPED_VALUE(SAMPLE_CHIME_FILE)},
                                {"Audio Type", TYPED_VALUE("Play Once")}}) != nullptr;
  // A speech names only its timing file: the sound and the text come from
  // it, as when a learner picks a recorded line.
  bool speeches = true;
  // All or nothing: every speech is tried, but a single failure leaves `speeches` false and drops
  // all the conversation rules below, since they refer to lines by name.
  for (const SAMPLE_SPEECH_LINE& line : SAMPLE_SPEECH_LINES)
    speeches = AddMedium(game, line.m_Name,
                         {{"Type", TYPED_VALUE("Speech")},
                          {"TSF Filename", TYPED_VALUE((std::string(line.m_Stem) + ".tsf").c_str())},
                          {"TTS Speech", TYPED_VALUE(false)},
                          {"Subtitle", TYPED_VALUE(true)}}) != nullptr &&
               speeches;
  const bool map = AddMedium(game, SAMPLE_MAP_MEDIUM,
                             {{"Type", TYPED_VALUE("Popup")},
                              {"Filename", TYPED_VALUE(SAMPLE_MAP_FILE)},
                              {"Hotspot Filename", TYPED_VALUE(SAMPLE_MAP_HOTSPOT_FILE)},
                              {"Display As", TYPED_VALUE("Pop Up")},
                              {"Overlay Text", TYPED_VALUE(SAMPLE_MAP_CAPTION)},
                              {"Overlay Colour", TYPED_VALUE("White")},
                              {"Click Dismiss", TYPED_VALUE(false)},
                              {"Duration", TYPED_VALUE(int32_t(SAMPLE_MAP_DURATION))}}) != nullptr;
  const bool film = AddMedium(game, SAMPLE_FILM_MEDIUM,
                              {{"Type", TYPED_VALUE("Video")},
                               {"Filename", TYPED_VALUE(SAMPLE_FILM_FILE)},
                               {"Display As", TYPED_VALUE("Pop Up")},
                               {"Loop video", TYPED_VALUE(false)}}) != nullptr;

  bool cards = true;
  for (const SAMPLE_MESSAGE_CARD& card : SAMPLE_MESSAGE_CARDS)
    cards = AddMedium(game, card.m_Name,
                      {{"Type", TYPED_VALUE("Popup")},
                       {"Filename", TYPED_VALUE(card.m_File)},
                       {"Display As", TYPED_VALUE("Pop Up")},
                       {"Overlay Text", TYPED_VALUE(card.m_Text)},
                       {"Overlay Colour", TYPED_VALUE("White")},
                       {"Click Dismiss", TYPED_VALUE(false)},
                       {"Duration", TYPED_VALUE(int32_t(SAMPLE_MESSAGE_DURATION))}}) != nullptr &&
            cards;

  // Kept in a variable because the rules below take a plain character pointer, which must stay
  // valid while each one is built.
  const std::string player = game.GetPlayerName();
  const bool guide = game.FindObject(SAMPLE_GUIDE_NAME) != nullptr;
  bool rules = true;
  // Tries the rule even when an earlier one failed, and remembers any failure for the message at
  // the end.
  auto rule = [&game, &rules](const char* name, const SAMPLE_SETTINGS& settings) {
    rules = AddSampleRule(game, name, settings) != nullptr && rules;
  };
  // Both ends of the rule must exist; a game without the lamp simply goes without it, and no
  // message is given.
  if (chime && game.FindObject(SAMPLE_LAMP_WIDGET_NAME))
    rule(SAMPLE_CHIME_RULE, WhenPropertyIs("Clicking the lamp chimes", SAMPLE_LAMP_WIDGET_NAME, "Clicked", "True",
                                           SAMPLE_CHIME_MEDIUM, "Play", "N/A"));
  if (speeches && guide)
  {
    // What the player says is answered by the guide: the rules on the
    // player's "Spoken" and the guide's "Heard" are what offer the player's
    // lines when talking to him.
    rule(SAMPLE_ASK_WAY_RULE, WhenPropertyIs("The guide tells the way", player.c_str(), "Spoken",
                                             SAMPLE_ASK_WAY_LINE.m_Name, SAMPLE_GUIDE_NAME, "Say",
                                             SAMPLE_WAY_ANSWER_LINE.m_Name));
    rule(SAMPLE_HELLO_RULE, WhenPropertyIs("The guide greets back", SAMPLE_GUIDE_NAME, "Heard",
                                           SAMPLE_HELLO_LINE.m_Name, SAMPLE_GUIDE_NAME, "Say",
                                           SAMPLE_HELLO_ANSWER_LINE.m_Name));
    // Waits for the same spoken line as the rule for the way, so one question brings both the
    // guide's answer and the map.
    if (map)
      rule(SAMPLE_MAP_RULE, WhenPropertyIs("The map shows the way", player.c_str(), "Spoken",
                                           SAMPLE_ASK_WAY_LINE.m_Name, SAMPLE_MAP_MEDIUM, "Play", "N/A"));
  }
  if (map && film)
  {
    // The region number is the grey level HotspotLevel paints for room one, so the rule and the
    // hotspot picture follow the same constant.
    const std::string region = std::to_string(SAMPLE_MAP_ROOM_ONE_REGION);
    rule(SAMPLE_FILM_RULE, WhenPropertyIs("Room one on the map plays the film", SAMPLE_MAP_MEDIUM, "Clicked",
                                          region.c_str(), SAMPLE_FILM_MEDIUM, "Play", "N/A"));
  }
  // The countdown at zero says that time is up, and once that has been read
  // the game ends (the player closes, offering the pictures taken).
  SAMPLE_SETTINGS timeUp = {{"Description", TYPED_VALUE("Say that time is up when the countdown reaches zero")},
                            {"Type", TYPED_VALUE("Attribute On Object")},
                            {"TriggerOnceOnly", TYPED_VALUE(true)},
                            {"Cause Entity", TYPED_VALUE(game.GetName())},
                            {"Cause Property", TYPED_VALUE("Current Countdown")},
                            {"Property Comparison", TYPED_VALUE("is less than or equals")},
                            {"Cause Property Level", TYPED_VALUE("0")},
                            {"Effect Entity", TYPED_VALUE(SAMPLE_TIME_UP_CARD.m_Name)},
                            {"Effect Method", TYPED_VALUE("Play")},
                            {"Effect Method Parameter", TYPED_VALUE("N/A")},
                            {"Effect Method Parameter 2", TYPED_VALUE("N/A")}};
  // Needs every card to have been made, not just the one it plays.
  if (cards)
    rule(SAMPLE_TIME_UP_RULE, timeUp);
  // Starts as a copy so that both rules wait for the same condition. The loop then replaces only
  // the description, the entity and the method. Keys are compared as whole texts, so "Effect
  // Method Parameter" is not taken for "Effect Method" and keeps its "N/A".
  SAMPLE_SETTINGS end = timeUp;
  for (auto& [key, value] : end)
    if (std::string_view(key) == "Description")
      value = TYPED_VALUE("End the game once the countdown has been at zero for a few seconds");
    else if (std::string_view(key) == "Effect Entity")
      value = TYPED_VALUE(game.GetName());
    else if (std::string_view(key) == "Effect Method")
      value = TYPED_VALUE("Quit Game");
  // The wait equals the card's own duration, so the game ends when the card has had its time.
  // Without cards there is nothing to read, and the delay is zero. Equal minimum and maximum leave
  // no spread in the delay.
  const float delay = cards ? float(SAMPLE_MESSAGE_DURATION) : 0.0f;
  end.push_back({"Minimum Delay", TYPED_VALUE(delay)});
  end.push_back({"Maximum Delay", TYPED_VALUE(delay)});
  rule(SAMPLE_GAME_END_RULE, end);
  if (!rules)
    std::fprintf(stderr, "sample: some of the media's rules are left out\n");
  // The start rule gets its effects from SampleMediaStartEffects, which lists them without looking
  // at the game, so this is where a missing name is noticed. Chime, map and film are not checked
  // because that rule does not use them.
  if (!music || !speeches || !guide)
    std::fprintf(stderr, "sample: the start rule names media or a guide the game does not have\n");
  return true;
}

// Settings to be added to a rule so that it also plays the card. They use the same index 1 as the
// music in SampleMediaStartEffects, so one rule cannot take both sets as they are.
SAMPLE_SETTINGS SampleCardEffect(const SAMPLE_MESSAGE_CARD& card)
{
  return {{"Effect Entity[1]", TYPED_VALUE(card.m_Name)},
          {"Effect Method[1]", TYPED_VALUE("Play")},
          {"Effect Method Parameter[1]", TYPED_VALUE("N/A")},
          {"Effect Method Parameter 2[1]", TYPED_VALUE("N/A")}};
}

// Gives effects 1 to 4 only, with no cause of their own, to be joined to a rule that has one. The
// names must match the media AddSampleMedia makes, and a new effect needs the next free index on
// all four of its keys.
SAMPLE_SETTINGS SampleMediaStartEffects()
{
  return {{"Effect Entity[1]", TYPED_VALUE(SAMPLE_MUSIC_MEDIUM)},
          {"Effect Method[1]", TYPED_VALUE("Play")},
          {"Effect Method Parameter[1]", TYPED_VALUE("N/A")},
          {"Effect Method Parameter 2[1]", TYPED_VALUE("N/A")},
          {"Effect Entity[2]", TYPED_VALUE(SAMPLE_GUIDE_NAME)},
          {"Effect Method[2]", TYPED_VALUE("Say")},
          {"Effect Method Parameter[2]", TYPED_VALUE(SAMPLE_WELCOME_LINE.m_Name)},
          {"Effect Method Parameter 2[2]", TYPED_VALUE("N/A")},
          // Offered only once the welcome has begun: a line the player could
          // say would open a conversation as the guide speaks.
          {"Effect Entity[3]", TYPED_VALUE(SAMPLE_ASK_WAY_LINE.m_Name)},
          {"Effect Method[3]", TYPED_VALUE("Add to Player List")},
          {"Effect Method Parameter[3]", TYPED_VALUE("N/A")},
          {"Effect Method Parameter 2[3]", TYPED_VALUE("N/A")},
          {"Effect Entity[4]", TYPED_VALUE(SAMPLE_HELLO_LINE.m_Name)},
          {"Effect Method[4]", TYPED_VALUE("Add to Player List")},
          {"Effect Method Parameter[4]", TYPED_VALUE("N/A")},
          {"Effect Method Parameter 2[4]", TYPED_VALUE("N/A")}};
}
