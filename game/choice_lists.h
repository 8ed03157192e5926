#pragma once
// Choice lists of properties that name another object of the game, and small
// text and file helpers shared by the game classes and the characters.
//
// Every filler empties the property's choices, adds "Please choose..." (which
// also means "no object") and then the names of the objects it lists, in
// list order, from the current game.

#include "core/pointer_array.h"

class FILEREADER;
class GAME;
class GAME_OBJECT;
class GAME_OBJECT_LIST;
class PROPERTY;
class SCENE_NODE;
class TEXTBOX_CONTROL;

// The shared first choice and default of every object-naming property.
extern const char* const PLEASE_CHOOSE;

// The game the fillers read; the application points it at its current game.
GAME* GetChoicesGame();
void SetChoicesGame(GAME* game);

void FillEntityChoices(PROPERTY* property, GAME_OBJECT* leaveOut);
void FillWorldObjectChoices(PROPERTY* property, GAME_OBJECT* leaveOut);
void FillDestinationChoices(PROPERTY* property, GAME_OBJECT* leaveOut);
void FillActorChoices(PROPERTY* property, GAME_OBJECT* leaveOut);
void FillAllObjectChoices(PROPERTY* property);
void FillVisualMediaChoices(PROPERTY* property);
void FillSoundMediaChoices(PROPERTY* property);
void FillSpeechMediaChoices(PROPERTY* property);
void FillBillboardChoices(PROPERTY* property);
void FillGraspableChoices(PROPERTY* property, GAME_OBJECT* leaveOut);
void FillStartPositionChoices(PROPERTY* property, GAME_OBJECT* leaveOut);
void FillObjectListChoices(PROPERTY* property, const POINTER_ARRAY<GAME_OBJECT>& list);
void FillGameObjectListChoices(PROPERTY* property, const GAME_OBJECT_LIST& list);

// The media type of a media object from its "Type" text: 0 audio, 1 image or
// popup, 2 speech, 3 video, 4 view, 6 unknown.
int GetMediaTypeIndex(const char* typeText);

// Adds the files of the source whose file-name part matches the pattern (at
// most one "*", case ignored) as choices, each without its last `cut`
// characters. Existing choices stay.
void AddMatchingFileChoices(FILEREADER* source, PROPERTY* property, const char* pattern, int cut);
// Whether a file-name matches such a pattern.
bool MatchFilePattern(const char* name, const char* pattern);
// Ends the current line at its first CR or LF and returns the next line (CR
// LF and LF LF count as one break); null at the last line.
char* SplitNextLine(char* text);
bool FileExistsInSource(FILEREADER* source, const char* fileName);
// The texture file names of the node's meshes, depth first, each once, with
// `source` appended to `sources` beside each new name.
void CollectNodeTextureFiles(SCENE_NODE* node, POINTER_ARRAY<char>& names, POINTER_ARRAY<FILEREADER>& sources,
                             FILEREADER* source);
// Whether a name typed for an object may be taken: not empty, none of the
// reserved texts, and no other object of the owner's game has it.
bool IsAcceptableObjectName(GAME* game, const GAME_OBJECT* owner, const char* text);
// Ties a text box to a name property: the box shows the name (unless it is
// being typed in) and each change of its text renames the property's object
// when the name may be taken, the box white, or leaves it and turns the box
// red. Without a property the box is let go: no handler, grey, disabled.
void BindNameTextBox(TEXTBOX_CONTROL* box, PROPERTY* property);
// A new text (std::free) "folder\name", or a copy of the name without a
// folder; null without a name.
char* JoinFolderAndName(const char* folder, const char* name);
