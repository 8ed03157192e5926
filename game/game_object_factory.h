#pragma once
// The kinds of game object and their fixed tables (block tag, palette list,
// world kind, deletability, colour, save order), and the factory that makes an
// empty object of a kind. A kind whose class has not joined the program yet has
// a null creation function and is refused.

#include <cstdint>

class GAME;
class GAME_OBJECT;

enum GAME_KIND : int
{
  KIND_LOCATION = 0,
  KIND_CHARACTER = 1,
  KIND_PROP = 2,
  KIND_DOOR = 3,
  KIND_ACTIVE_PROP = 4,
  KIND_PICKUP = 5,
  KIND_TRIGGER = 6,
  KIND_PLAYER = 7,
  KIND_MEDIA = 8,
  KIND_RULE = 9,
  KIND_GAME = 10,
  KIND_USER_DATA = 11,
  KIND_SPECIAL_EFFECT = 12,
  KIND_GPI_WIDGET = 13,
  KIND_GROUP = 14,
  GAME_KIND_COUNT = 15,
};

// Stored for kinds offered by no palette list and kinds outside the world.
constexpr int PALETTE_KIND_NONE = 14;
constexpr int WORLD_KIND_NONE = 10;
// Kinds written as blocks of their own, in the order of the game file.
constexpr int SAVED_KIND_COUNT = 13;

using GAME_OBJECT_CREATOR = GAME_OBJECT* (*)(GAME* game);

struct GAME_KIND_INFO
{
  const char* m_Tag;             // object block name; "N/A" for kinds without a block
  GAME_OBJECT_CREATOR m_Create;  // null: not made by the factory (yet)
  int32_t m_PaletteKind;
  int32_t m_WorldKind;
  bool m_Deletable;
  uint32_t m_Colour;             // ARGB
  int32_t m_SavePosition;        // 1..13; 0 for kinds not saved as a block
};

// The row of a kind, or null outside 0..14.
const GAME_KIND_INFO* GetKindInfo(int kind);
const char* GetKindTag(int kind);
int GetKindPaletteKind(int kind);
int GetKindWorldKind(int kind);
bool IsKindDeletable(int kind);
uint32_t GetKindColour(int kind);
// The kind saved at position 0..12 of the game file (USER_DATA first).
int GetSavedKindAt(int position);

// A new uninitialised object of the kind, owned by the game, reference count
// one; null for the player, media, the game, numbers outside 0..14, kinds whose
// class is not there and allocation failures.
GAME_OBJECT* CreateGameObject(GAME* game, int kind);

