#pragma once
// Process-wide constant tables and static records of the engine core, and the
// fixed order in which the program's single global objects are built and
// destroyed.
//
// Start-up / shut-down order (slot numbers below). The core's own items are
// plain constant or static storage, ready before main runs; the single
// objects of the other subsystems hook into their slot with
// RegisterGlobalObject, and the application calls ConstructGlobalObjects at
// start and DestroyGlobalObjects at exit:
//    1-3  constant texts "True", "False", "Name"          (core: constants)
//    4    the renderer                                     (renderer)
//    5    bone matrix palette                              (core: static storage)
//    6    a list of the renderer                           (renderer)
//    7    the post-processing manager                      (renderer)
//    8    two light geometry buffers                       (core: static storage)
//    9    the input library                                (input)
//   10    tile rotation tables                             (core: computed)
//   11    the graphics library                             (2D surfaces)
//   12    the animation clip cache                         (characters)
//   13-15 two pairs of words, a list, a map                (2D interface)
//   16    named colours                                    (core: constants)
//   17    lists of the world runtime, world compiler, characters
//   18    the sound format converter                       (audio and media)
//   19    lists of the world compiler and 2D surfaces
// Destruction runs the first-use destructors first (newest first), then the
// slots in reverse: so the renderer goes after the post-processing manager
// and the input library.

#include <cstdint>

#include "core/matrix.h"

// Constant texts.
inline constexpr const char* TRUE_TEXT = "True";
inline constexpr const char* FALSE_TEXT = "False";
inline constexpr const char* NAME_TEXT = "Name";

// Named colours, 32-bit ARGB, in table order (choices of colour properties).
struct NAMED_COLOUR
{
    const char* m_Name;
    uint32_t m_Colour;
};

constexpr int NAMED_COLOUR_COUNT = 15;
constexpr int NAMED_COLOUR_WHITE = 1;
extern const NAMED_COLOUR g_NamedColours[NAMED_COLOUR_COUNT];

// The colour of a name compared without regard to case; White's colour for an
// unknown (or null) name.
uint32_t FindNamedColour(const char* name);
// The table index of a name without regard to case; -1 when unknown.
int FindNamedColourIndex(const char* name);
// The name at a table index; null outside 0 .. 14.
const char* GetNamedColourName(int index);

// Tile rotation tables, for tile rotation index 0..3 (180, 90, 0 and 270
// degrees): cosine, sine and negated sine of each angle rounded to a float
// first. A tile's vertical rotation takes (0,0) and (2,2) = cosine, (0,2) =
// sine and (2,0) = negated sine. Note the cosine of index 1 is -4.371139e-08,
// not 0.
constexpr int TILE_ROTATION_COUNT = 4;
extern float g_TileRotationCos[TILE_ROTATION_COUNT];
extern float g_TileRotationSin[TILE_ROTATION_COUNT];
extern float g_TileRotationNegSin[TILE_ROTATION_COUNT];
// Computes the three tables (they are also computed before main).
void BuildTileRotationTables();

// The bone matrix palette of software skinning and node drawing.
constexpr int BONE_PALETTE_SIZE = 256;
extern MATRIX g_BoneMatrixPalette[BONE_PALETTE_SIZE];

// Two buffers of 16 records of 48 bytes for light geometry gathering; the
// renderer gives the records their meaning.
struct LIGHT_GEOMETRY_RECORD
{
    float m_Values[12];
};
static_assert(sizeof(LIGHT_GEOMETRY_RECORD) == 48);
constexpr int LIGHT_GEOMETRY_RECORDS = 16;
extern LIGHT_GEOMETRY_RECORD g_LightGeometryBuffers[2][LIGHT_GEOMETRY_RECORDS];

enum GLOBAL_OBJECT_SLOT
{
    GLOBAL_SLOT_RENDERER = 4,
    GLOBAL_SLOT_RENDERER_LIST = 6,
    GLOBAL_SLOT_POST_PROCESS_MANAGER = 7,
    GLOBAL_SLOT_INPUT_LIBRARY = 9,
    GLOBAL_SLOT_GRAPHICS_LIBRARY = 11,
    GLOBAL_SLOT_CLIP_CACHE = 12,
    GLOBAL_SLOT_INTERFACE_WORDS = 13,
    GLOBAL_SLOT_INTERFACE_LIST = 14,
    GLOBAL_SLOT_INTERFACE_MAP = 15,
    GLOBAL_SLOT_SUBSYSTEM_LISTS = 17,
    GLOBAL_SLOT_SOUND_CONVERTER = 18,
    GLOBAL_SLOT_LATE_LISTS = 19,
    GLOBAL_SLOT_COUNT = 20,
};

using GLOBAL_HOOK = void (*)();

// Hooks a subsystem's single object into its slot; several hooks in one slot
// run in registration order (and are destroyed in reverse). Either hook may
// be null. False for a slot that is not one of the above.
bool RegisterGlobalObject(GLOBAL_OBJECT_SLOT slot, GLOBAL_HOOK construct, GLOBAL_HOOK destroy);
// Objects made on first use register their destructor when made; they are
// destroyed before the slots, newest first.
void RegisterFirstUseDestructor(GLOBAL_HOOK destroy);
// Runs the construct hooks in slot order (once; a second call does nothing).
void ConstructGlobalObjects();
// Runs the first-use destructors, then the destroy hooks of the constructed
// slots in reverse order.
void DestroyGlobalObjects();
// Tests start clean: forgets every hook without running it.
void ResetGlobalObjects();
