#pragma once
// The sample's effects and the props that spark or blow up: a glowing
// teleporter in room two with an exploding crate beside it for the ray gun
// to shoot, and behind the start in room one a fountain and an arc of
// lightning between two posts. The particle textures the effects draw with,
// the crate's and posts' models and the palette entries go into the
// dataset; the objects into the game.

#include "core/vector3.h"

class GAME;

// The particle textures, read from the effects' kind folder.
constexpr const char* SAMPLE_SPRITE_TEXTURE = "pointsprite.tga";
constexpr const char* SAMPLE_CLOUD_TEXTURE = "pointsprite_clouds2.tga";
constexpr unsigned SAMPLE_SPRITE_SIZE = 32;
constexpr unsigned SAMPLE_CLOUD_SIZE = 64;

// The palette entries, by file name.
constexpr const char* SAMPLE_TELEPORTER_ENTRY = "teleporter.effect";
constexpr const char* SAMPLE_FOUNTAIN_ENTRY = "fountain.effect";
constexpr const char* SAMPLE_EXPLODING_ENTRY = "explodingcrate.aprop";
constexpr const char* SAMPLE_ARC_ENTRY = "arcposts.aprop";
// Files written beside the active props.
constexpr const char* SAMPLE_EXPLODING_MODEL = "explodingcrate.obj";
constexpr const char* SAMPLE_ARC_MODEL = "arcposts.obj";
// The posts' tops, the sub-objects the arc joins.
constexpr const char* SAMPLE_ARC_ORIGIN = "Arc Start";
constexpr const char* SAMPLE_ARC_TARGET = "Arc End";

// The objects' names in the game.
constexpr const char* SAMPLE_TELEPORTER_NAME = "Teleporter";
constexpr const char* SAMPLE_FOUNTAIN_NAME = "Fountain";
constexpr const char* SAMPLE_EXPLODING_NAME = "Exploding Crate";
constexpr const char* SAMPLE_ARC_NAME = "Arc";
// What a shot must take away before the crate blows up.
constexpr int SAMPLE_EXPLODING_RESISTANCE = 10;
// Where the crate stands (its middle), beside the teleporter: more than the
// blast's metre from it.
constexpr VECTOR3 SAMPLE_EXPLODING_AT(-13.8f, 0.4f, 39.5f);

// Writes the particle textures, models and palette entries below
// `dataFolder` (folders made when missing); false when any cannot be written.
bool WriteSampleEffects(const char* dataFolder);

// The particle textures as written: a soft round blob, and a cloudy one
// (white, the shape in the alpha channel, top row first).
unsigned SampleSpriteAlpha(unsigned x, unsigned y);
unsigned SampleCloudAlpha(unsigned x, unsigned y);

// Adds the effects and the two props to a game being built (its dataset
// loaded as the application's). One that cannot be made leaves the game
// without it (said on stderr). Returns how many were added.
int AddSampleEffects(GAME& game);
