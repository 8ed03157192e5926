#pragma once
// What the game model asks of characters and the player before those classes
// join: each answer refuses and says so once in the log.

class GAME;
class GAME_ENTITY;

// The game's player as an entity once it has joined the game (been
// initialised); null before, and without a game.
GAME_ENTITY* GetGamePlayer(GAME* game);
// A character puts down everything it carries; false for an entity that is
// no character.
bool DropCarriedItems(GAME_ENTITY* character);
