#pragma once
// A character's head file (".head"): the head object stitched onto the body,
// the blink clip and the 22 mouth-shape (viseme) clips, one statement a line:
//   Object = <name>
//   Blink = <name>
//   Viseme <0..21> = <name>
// The words are compared with regard to case; any other line is ignored.

#include <string>

#include "characters/speech_timing.h"

class FILEREADER;

// The longest name a statement may give; a longer word is refused whole.
constexpr size_t HEAD_FILE_NAME_LIMIT = 772;

// How strongly each mouth shape moves the face, by viseme number.
extern const float VISEME_WEIGHTS[VISEME_COUNT];

// What a character keeps of its head file; an empty text is an unset name.
struct CHARACTER_HEAD
{
  std::string m_HeadObject;
  std::string m_Blink;
  std::string m_Visemes[VISEME_COUNT];

  // Whether every viseme has a name.
  bool HasAllVisemes() const;
};

// The file a "Head" value names: unchanged when it holds ".head", otherwise
// with its extension (if any) replaced by ".head".
std::string MakeHeadFileName(const char* name);

// Applies the statements of head-file text to the head: a later "Object" or
// "Blink" line replaces the earlier name (and leaves none when it gives none);
// a viseme line sets its slot when its number is 0 to 21.
void ReadCharacterHeadText(CHARACTER_HEAD& head, const char* text);

// Reads the head file of a name from the source. True when the file was read
// and all 22 viseme names are set; the names read stay stored either way.
bool LoadCharacterHead(CHARACTER_HEAD& head, const char* fileName, FILEREADER* source);
// The same from the character source of the application's dataset; false
// without one.
bool LoadCharacterHead(CHARACTER_HEAD& head, const char* fileName);
