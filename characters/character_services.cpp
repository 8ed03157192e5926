// What the game model asks of characters and the player before those classes
// join: refused, and said once in the diagnostic trace.
#include "characters/character_services.h"

#include "characters/character_motion.h"
#include "core/diagnostics.h"
#include "game/game_entity.h"
#include "game/game_object_factory.h"

namespace
{
bool g_SaidPlayer = false;
bool g_SaidDropCarried = false;
} // namespace

GAME_ENTITY* GetGamePlayer(GAME* game)
{
  (void)game;
  LogMissingOnce(g_SaidPlayer, "CHARACTERS", "the player object");
  return nullptr;
}

bool DropCarriedItems(GAME_ENTITY* character)
{
  (void)character;
  LogMissingOnce(g_SaidDropCarried, "CHARACTERS", "dropping carried items");
  return false;
}

CHARACTER_MOTION* GetCharacterMotion(GAME_ENTITY* entity)
{
  if (!entity || entity->GetKind() != KIND_CHARACTER)
    return nullptr;
  return dynamic_cast<CHARACTER_MOTION*>(entity);
}
