#pragma once
// The sample game's media, made in code and written with the system's own
// writers: a looping Ogg tune that starts with the game, a WAV chime the lamp
// widget plays when clicked, the guide's welcome (a speech with its timing
// file and sound) said as the game starts, a conversation (two lines the
// player may say to the guide, and his answers), a map that pops up with a
// grey-level hotspot picture and a caption, and a short film the map's first
// region plays, and the cards that say what the deciding rules did. The
// files go into the kind folders of the data (sounds and
// timing files with the audio, pictures with the images, the film with the
// videos) and the game carries each as its user data.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/sample_game_objects.h"

class GAME;

// The media objects, by name.
constexpr const char* SAMPLE_MUSIC_MEDIUM = "Theme Music";
constexpr const char* SAMPLE_CHIME_MEDIUM = "Lamp Chime";
constexpr const char* SAMPLE_MAP_MEDIUM = "Map Popup";
constexpr const char* SAMPLE_FILM_MEDIUM = "Corridor Film";

// Their files.
constexpr const char* SAMPLE_MUSIC_FILE = "SampleTheme.ogg";
constexpr const char* SAMPLE_CHIME_FILE = "SampleChime.wav";
constexpr const char* SAMPLE_MAP_FILE = "SampleMap.png";
constexpr const char* SAMPLE_MAP_HOTSPOT_FILE = "SampleMapHotspot.png";
constexpr const char* SAMPLE_FILM_FILE = "SampleFilm.avi";

// The music: 44.1 kHz stereo, a loop of this many milliseconds.
constexpr int SAMPLE_MUSIC_RATE = 44100;
constexpr int SAMPLE_MUSIC_MILLISECONDS = 3200;
// The chime: 22.05 kHz mono 16-bit PCM.
constexpr int SAMPLE_CHIME_RATE = 22050;
constexpr int SAMPLE_CHIME_MILLISECONDS = 400;

// The speeches: 11.025 kHz mono 16-bit PCM, each with its timing file (the
// same name ending ".tsf") naming the sound beside it.
constexpr int SAMPLE_SPEECH_RATE = 11025;
// Where a line's words fall: the first after the lead-in, each character
// lasting the same, a pause between words and a tail after the last.
constexpr int SAMPLE_SPEECH_LEAD_MS = 100;
constexpr int SAMPLE_SPEECH_CHARACTER_MS = 55;
constexpr int SAMPLE_SPEECH_GAP_MS = 80;
constexpr int SAMPLE_SPEECH_TAIL_MS = 150;
// The timing files' "AudioSource": recorded, not made by text-to-speech.
constexpr const char* SAMPLE_SPEECH_SOURCE = "Recorded";

struct SAMPLE_SPEECH_LINE
{
  const char* m_Name;  // the medium's name
  const char* m_Stem;  // the files: stem + ".tsf" and stem + ".wav"
  const char* m_Text;  // what is said
  bool m_PlayerLine;   // the player's to say to the guide, from the start
};

inline constexpr SAMPLE_SPEECH_LINE SAMPLE_SPEECH_LINES[] = {
    {"Guide Welcome", "SampleWelcome", "Welcome! Come through the corridor and find me.", false},
    {"Ask The Way", "SampleAskWay", "Which way is the second room?", true},
    {"Say Hello", "SampleHello", "Hello there, guide.", true},
    {"Way Answer", "SampleWayAnswer", "Straight down the corridor. Here is a map.", false},
    {"Hello Answer", "SampleHelloAnswer", "Hello to you too, traveller.", false},
};
constexpr int SAMPLE_SPEECH_LINE_COUNT = int(sizeof(SAMPLE_SPEECH_LINES) / sizeof(SAMPLE_SPEECH_LINES[0]));
// Which line is which.
inline constexpr const SAMPLE_SPEECH_LINE& SAMPLE_WELCOME_LINE = SAMPLE_SPEECH_LINES[0];
inline constexpr const SAMPLE_SPEECH_LINE& SAMPLE_ASK_WAY_LINE = SAMPLE_SPEECH_LINES[1];
inline constexpr const SAMPLE_SPEECH_LINE& SAMPLE_HELLO_LINE = SAMPLE_SPEECH_LINES[2];
inline constexpr const SAMPLE_SPEECH_LINE& SAMPLE_WAY_ANSWER_LINE = SAMPLE_SPEECH_LINES[3];
inline constexpr const SAMPLE_SPEECH_LINE& SAMPLE_HELLO_ANSWER_LINE = SAMPLE_SPEECH_LINES[4];

// The map: a picture of the two rooms and the corridor, shown as a pop-up
// for a few seconds with its caption. The hotspot picture has the same size;
// its grey levels number the regions (0 none).
constexpr int SAMPLE_MAP_WIDTH = 96;
constexpr int SAMPLE_MAP_HEIGHT = 64;
constexpr int SAMPLE_MAP_DURATION = 6;
constexpr const char* SAMPLE_MAP_CAPTION = "Room one, the corridor and room two";
constexpr unsigned SAMPLE_MAP_ROOM_ONE_COLOUR = 0xFF3060C0u;
constexpr unsigned SAMPLE_MAP_CORRIDOR_COLOUR = 0xFFC0A040u;
constexpr unsigned SAMPLE_MAP_ROOM_TWO_COLOUR = 0xFF40A050u;
constexpr unsigned SAMPLE_MAP_BORDER_COLOUR = 0xFF202020u;
// Grey levels of the hotspot's regions: room one (which plays the film) and
// room two.
constexpr int SAMPLE_MAP_ROOM_ONE_REGION = 1;
constexpr int SAMPLE_MAP_ROOM_TWO_REGION = 2;
// The rooms' columns of the map (the corridor between them); rows inside the
// border of two texels.
constexpr int SAMPLE_MAP_BORDER = 2;
constexpr int SAMPLE_MAP_ROOM_ONE_END = 40;   // columns [2, 40)
constexpr int SAMPLE_MAP_ROOM_TWO_START = 56; // columns [56, 94)

// The film: lossless frames of flat colour bars moving across.
constexpr int SAMPLE_FILM_WIDTH = 64;
constexpr int SAMPLE_FILM_HEIGHT = 48;
constexpr int SAMPLE_FILM_FRAMES = 40;
constexpr int SAMPLE_FILM_FPS = 20;

// The cards that tell the learner what a deciding rule did: each pops up
// for a few seconds, a flat picture of its colour (of the map's size) with
// its words over it. Winning, the half minute for reaching room two and the
// countdown's end each have one.
struct SAMPLE_MESSAGE_CARD
{
  const char* m_Name;  // the medium's name
  const char* m_File;  // its picture
  const char* m_Text;  // its words
  unsigned m_Colour;   // the picture's colour, 0xAARRGGBB
};
inline constexpr SAMPLE_MESSAGE_CARD SAMPLE_MESSAGE_CARDS[] = {
    {"Won Message", "SampleWon.png", "You survived thirty seconds: you have won! Play on until the clock runs out.",
     0xFF207A34u},
    {"Room Two Message", "SampleRoomTwo.png", "You reached room two: half a minute more on the clock.", 0xFF284E96u},
    {"Time Up Message", "SampleTimeUp.png", "Time is up: the game is over.", 0xFF9A2424u},
};
inline constexpr const SAMPLE_MESSAGE_CARD& SAMPLE_WON_CARD = SAMPLE_MESSAGE_CARDS[0];
inline constexpr const SAMPLE_MESSAGE_CARD& SAMPLE_ROOM_TWO_CARD = SAMPLE_MESSAGE_CARDS[1];
inline constexpr const SAMPLE_MESSAGE_CARD& SAMPLE_TIME_UP_CARD = SAMPLE_MESSAGE_CARDS[2];
// Seconds a card stays up; the game ends once the time-up card has been up
// this long.
constexpr int SAMPLE_MESSAGE_DURATION = 5;

// The rules that tie the media to the game. The game's one start rule also
// gives the player his extra minute: the music, the guide's welcome and the
// player's two lines joining his list are its further effects (the lines
// after the welcome, so that the guide's speaking opens no conversation).
constexpr const char* SAMPLE_START_RULE = "Start the clock";
constexpr const char* SAMPLE_CHIME_RULE = "Lamp chimes";
constexpr const char* SAMPLE_ASK_WAY_RULE = "Guide answers the way";
constexpr const char* SAMPLE_MAP_RULE = "Map pops up";
constexpr const char* SAMPLE_HELLO_RULE = "Guide answers hello";
constexpr const char* SAMPLE_FILM_RULE = "Map plays the film";
// The countdown at zero: the time-up card, and a few seconds later the end
// of the game.
constexpr const char* SAMPLE_TIME_UP_RULE = "Time is up";
constexpr const char* SAMPLE_GAME_END_RULE = "The game ends";

// The timing file of a line as XML text: its text, its sound and where that
// came from, then a start event, a word event per word with a viseme event
// for each of its letters, and an end event.
std::string MakeSampleSpeechTiming(const SAMPLE_SPEECH_LINE& line);
// The generated voice of a line: interleaved 16-bit samples at
// SAMPLE_SPEECH_RATE, as long as its timing file says.
std::vector<int16_t> MakeSampleSpeechSound(const SAMPLE_SPEECH_LINE& line);
// A line's length in milliseconds (its end event's time).
int SampleSpeechMilliseconds(const SAMPLE_SPEECH_LINE& line);

// The start rule's effects after its first, by their indexed names: the
// music plays, the guide says his welcome, and the player's lines are added
// to his list.
SAMPLE_SETTINGS SampleMediaStartEffects();
// A rule's second effect (index 1): the card pops up.
SAMPLE_SETTINGS SampleCardEffect(const SAMPLE_MESSAGE_CARD& card);

// Writes every media file below `dataFolder` (kind folders made when
// missing); false (said on stderr) when any cannot be written.
bool WriteSampleMediaFiles(const char* dataFolder);

// Writes the files, then adds the media and their rules to a game being
// built (its dataset the application's, loaded from `dataFolder`, with the
// guide and the lamp widget already in it). Media the game cannot make are
// left out with the rules that name them (said on stderr), and the rest of
// the game stays playable; false only when the files cannot be written.
bool AddSampleMedia(GAME& game, const char* dataFolder);
