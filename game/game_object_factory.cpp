/*
 * Maps kind numbers to fixed facts and to the functions that make objects. Each lookup goes
 * through GetKindInfo, the one range check, and answers with a neutral value when the number is no
 * kind. CreateGameObject takes the creation function from the same row.
 */
#include "game/game_object_factory.h"

#include <new>

#include "characters/character.h"
#include "core/diagnostics.h"
#include "game/group.h"
#include "game/location.h"
#include "game/rule.h"
#include "game/trigger.h"
#include "game/user_data.h"
#include "objects/door.h"
#include "objects/pickup.h"
#include "objects/prop.h"
#include "objects/special_effect.h"
#include "ui/gpi_widget.h"

namespace
{
// Gives each class a plain function of one signature, so that its address can stand in the table.
template <class CLASS>
GAME_OBJECT* Make(GAME* game)
{
  // nothrow turns a failed allocation into null, which the caller receives after the log line.
  GAME_OBJECT* object = new (std::nothrow) CLASS(game);
  if (!object)
    LogMessage("Out of memory: %s line %d", __FILE__, __LINE__);
  return object;
}

// Kinds whose classes live in later folders have no creation function until
// those classes join.
const GAME_KIND_INFO GAME_KIND_TABLE[GAME_KIND_COUNT] = {
    {"LOCATION", &Make<LOCATION>, 0, 0, true, 0xF0FB5826u, 2},
    {"CHARACTER", &Make<CHARACTER>, 8, 1, true, 0xF0F871BAu, 10},
    {"PROP", &Make<PROP>, 1, 2, true, 0xF0FFFB82u, 3},
    {"DOOR", &Make<DOOR>, 3, 3, true, 0xF07A96FFu, 4},
    {"ACTIVE_PROP", &Make<ACTIVE_PROP>, 4, 4, true, 0xF0B0EC99u, 5},
    {"PICKUP", &Make<PICKUP>, 2, 5, true, 0xF0EFBBEEu, 6},
    {"TRIGGER", &Make<TRIGGER>, 5, 6, true, 0xF0FFCEABu, 7},
    {"N/A", nullptr, PALETTE_KIND_NONE, 7, false, 0xF0F1EEFFu, 0},
    {"MEDIA", nullptr, PALETTE_KIND_NONE, WORLD_KIND_NONE, true, 0xF0F7FAE0u, 9},
    {"RULE", &Make<RULE>, PALETTE_KIND_NONE, WORLD_KIND_NONE, true, 0xF0A000D6u, 8},
    {"N/A", nullptr, PALETTE_KIND_NONE, WORLD_KIND_NONE, false, 0xF0E0FAF7u, 0},
    {"USER_DATA", &CreateUserData, PALETTE_KIND_NONE, WORLD_KIND_NONE, true, 0xF0BBBBBAu, 1},
    {"SPECIAL_EFFECT", &Make<SPECIAL_EFFECT>, 9, 8, true, 0xF0FFAD3Bu, 11},
    {"GPI_WIDGET", &Make<GPI_WIDGET>, 11, WORLD_KIND_NONE, true, 0xF0808080u, 12},
    {"GROUP", &Make<GROUP>, PALETTE_KIND_NONE, WORLD_KIND_NONE, true, 0xF0FFFFFFu, 13},
};

// Positions here start at 0 but m_SavePosition starts at 1: KIND_LOCATION is entry 1 and its row
// says 2. Both must change together.
constexpr int SAVE_ORDER[SAVED_KIND_COUNT] = {
    KIND_USER_DATA, KIND_LOCATION,  KIND_PROP,      KIND_DOOR,           KIND_ACTIVE_PROP,
    KIND_PICKUP,    KIND_TRIGGER,   KIND_RULE,      KIND_MEDIA,          KIND_CHARACTER,
    KIND_SPECIAL_EFFECT, KIND_GPI_WIDGET, KIND_GROUP,
};
} // namespace

const GAME_KIND_INFO* GetKindInfo(int kind)
{
  return kind >= 0 && kind < GAME_KIND_COUNT ? &GAME_KIND_TABLE[kind] : nullptr;
}

const char* GetKindTag(int kind)
{
  const GAME_KIND_INFO* info = GetKindInfo(kind);
  return info ? info->m_Tag : "N/A";
}

int GetKindPaletteKind(int kind)
{
  const GAME_KIND_INFO* info = GetKindInfo(kind);
  return info ? info->m_PaletteKind : PALETTE_KIND_NONE;
}

int GetKindWorldKind(int kind)
{
  const GAME_KIND_INFO* info = GetKindInfo(kind);
  // The fallback makes IsWorldObject false for an unknown kind.
  return info ? info->m_WorldKind : WORLD_KIND_NONE;
}

bool IsKindDeletable(int kind)
{
  const GAME_KIND_INFO* info = GetKindInfo(kind);
  return info && info->m_Deletable;
}

uint32_t GetKindColour(int kind)
{
  const GAME_KIND_INFO* info = GetKindInfo(kind);
  // As ARGB, 0 is fully transparent.
  return info ? info->m_Colour : 0;
}

int GetSavedKindAt(int position)
{
  // -1 because 0 is itself a kind, KIND_LOCATION.
  return position >= 0 && position < SAVED_KIND_COUNT ? SAVE_ORDER[position] : -1;
}

GAME_OBJECT* CreateGameObject(GAME* game, int kind)
{
  const GAME_KIND_INFO* info = GetKindInfo(kind);
  if (!info || !info->m_Create)
  {
    // The player and the game are refused silently, as are numbers without a row. KIND_MEDIA has a
    // row but no function, so it is logged.
    if (info && kind != KIND_PLAYER && kind != KIND_GAME)
      LogMessage("CreateGameObject(): objects of kind %s cannot be made in this program", info->m_Tag);
    return nullptr;
  }
  return info->m_Create(game);
}
