#pragma once
// What the game model asks of characters and the player before those classes
// join: each answer refuses and says so once in the log.

class GAME;
class GAME_ENTITY;

// The game's player as an entity; null until the player joins the game model.
GAME_ENTITY* GetGamePlayer(GAME* game);
// A character puts down everything it carries; false until characters join.
bool DropCarriedItems(GAME_ENTITY* character);
