#pragma once
// The one bound on what a game makes the player hold in memory as a whole:
// its textures and the polygons of its world. Each file a game carries is
// small and each read of it is bounded (core/read_limits.h), but a few
// kilobytes of picture or a short list of tile placements can still ask for
// gigabytes once decoded or built. Every such load asks here first, with
// what it would hold and what it needs only while it works, and is refused
// before anything is allocated when that does not fit beside what is held.
// The player's option "GameMemory" (megabytes) sets the bound.

#include <cstdint>

// Room for the largest textures a device makes (8192 texels a side, about
// 341 MB with their lower levels) and a world of some hundred thousand
// polygons, yet far from what exhausts a player's machine.
constexpr uint64_t DEFAULT_GAME_MEMORY_LIMIT = uint64_t(1024) << 20;

// What one polygon of a world built from tiles costs at the peak of the
// build: the tile's brush and face, the written world file and the loaded
// world (a build of 1.05 million polygons peaked at 2.17 GB).
constexpr uint64_t WORLD_POLYGON_BYTES = 2048;

// The player's option that sets the bound, in megabytes.
inline constexpr const char* GAME_MEMORY_OPTION = "GameMemory";

uint64_t GetGameMemoryLimit();
// 0 puts the default back.
void SetGameMemoryLimit(uint64_t bytes);
// The bytes held now by loads that asked here.
uint64_t GetGameMemoryHeld();

// Whether a load that will hold `held` bytes, and needs `working` bytes more
// only while it runs, fits beside what is held already.
bool FitsGameMemory(uint64_t held, uint64_t working);
void HoldGameMemory(uint64_t bytes);
void ReturnGameMemory(uint64_t bytes);

// True the first time it is asked after the bound was set or the message
// re-armed: a game that passes the bound is told so once, not once per file.
bool TakeGameMemoryMessage();
// A new game gets its own message, and its pictures are weighed afresh.
void RearmGameMemoryMessage();

// The pictures (by file name, in any case) refused for the bound in this
// game, with what each asked for: asked for again while that still does not
// fit, a picture is refused at once rather than read and weighed once more
// on every request; once memory has been given back so that it fits, it is
// read again.
void NoteRefusedPicture(const char* name, uint64_t held, uint64_t working);
bool IsRefusedPicture(const char* name);
