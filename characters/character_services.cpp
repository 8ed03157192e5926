// What the game model asks of characters and the player before those classes
// join: refused, and said once in the diagnostic trace.
#include "characters/character_services.h"

#include "characters/character.h"
#include "characters/character_motion.h"
#include "characters/player.h"
#include "core/diagnostics.h"
#include "game/game.h"
#include "game/game_entity.h"
#include "game/game_object_factory.h"

GAME_ENTITY* GetGamePlayer(GAME* game)
{
  PLAYER* player = game ? game->GetPlayer() : nullptr;
  // A player that has not joined its game yet (never initialised) is not
  // there to be met.
  POINTER_ARRAY<GAME_OBJECT>* players = game ? game->GetKindList(KIND_PLAYER) : nullptr;
  return player && players && players->IndexOf(player) >= 0 ? player : nullptr;
}

bool DropCarriedItems(GAME_ENTITY* character)
{
  auto* owner = dynamic_cast<CHARACTER*>(character);
  if (!owner)
    return false;
  owner->DropCarriedItems();
  return true;
}

CHARACTER_MOTION* GetCharacterMotion(GAME_ENTITY* entity)
{
  if (!entity || entity->GetKind() != KIND_CHARACTER)
    return nullptr;
  return dynamic_cast<CHARACTER_MOTION*>(entity);
}
