/*
 * Holds the named colour table and the computed tile rotation tables, and runs the construct and
 * destroy hooks of the program's single global objects in a fixed order. Hooks gather in one
 * shared registry; construction walks them by slot number and notes their destroy hooks, and
 * destruction takes those notes from the end. Hooks should be registered before
 * ConstructGlobalObjects, because one added after a finished build does not run until a later
 * build.
 */
#include "core/global_tables.h"

#include <cmath>
#include <numbers>
#include <strings.h>
#include <vector>

const NAMED_COLOUR g_NamedColours[NAMED_COLOUR_COUNT] = {
    {"Black", 0xF0000000u},  {"White", 0xF0FFFFFFu},    {"Red", 0xF0FB5826u},   {"Green", 0xF0B0EC99u},
    {"Blue", 0xF07A96FFu},   {"Grey", 0xF0BBBBBAu},     {"Yellow", 0xF0FFFB82u}, {"Cream", 0xF0F7FAE0u},
    {"Lavender", 0xF0EFBBEEu}, {"Peach", 0xF0FFCEABu},  {"Purple", 0xF0A000D6u}, {"Lilac", 0xF0F1EEFFu},
    {"Cyan", 0xF0E0FAF7u},   {"Pink", 0xF0F871BAu},     {"Orange", 0xF0FFAD3Bu},
};

int FindNamedColourIndex(const char* name)
{
    if (!name)
        return -1;
    for (int i = 0; i < NAMED_COLOUR_COUNT; ++i)
        if (strcasecmp(g_NamedColours[i].m_Name, name) == 0)
            return i;
    return -1;
}

uint32_t FindNamedColour(const char* name)
{
    const int index = FindNamedColourIndex(name);
    // A null or unknown name arrives as -1 and is swapped for White's index before it can reach
    // the table; "GREY" finds index 5 and gives 0xF0BBBBBA.
    return g_NamedColours[index < 0 ? NAMED_COLOUR_WHITE : index].m_Colour;
}

const char* GetNamedColourName(int index)
{
    return (index >= 0 && index < NAMED_COLOUR_COUNT) ? g_NamedColours[index].m_Name : nullptr;
}

float g_TileRotationCos[TILE_ROTATION_COUNT];
float g_TileRotationSin[TILE_ROTATION_COUNT];
float g_TileRotationNegSin[TILE_ROTATION_COUNT];

void BuildTileRotationTables()
{
    const double pi = std::numbers::pi;
    const float angles[TILE_ROTATION_COUNT] = {float(pi), float(pi / 2.0), 0.0f, float(3.0 * pi / 2.0)};
    for (int i = 0; i < TILE_ROTATION_COUNT; ++i)
    {
        // The float-rounded angle is what makes the near-zero entries non-zero.
        const double angle = angles[i];
        g_TileRotationCos[i] = float(std::cos(angle));
        g_TileRotationSin[i] = float(std::sin(angle));
        g_TileRotationNegSin[i] = -g_TileRotationSin[i];
    }
}

namespace {

// Computed before main, so world code and tests can read them at any time.
const bool s_tileTablesBuilt = (BuildTileRotationTables(), true);

struct GLOBAL_HOOKS
{
    int m_Slot;
    GLOBAL_HOOK m_Construct;
    GLOBAL_HOOK m_Destroy;
};

struct GLOBAL_REGISTRY
{
    std::vector<GLOBAL_HOOKS> m_Hooks;
    std::vector<GLOBAL_HOOK> m_Constructed;  // destroy hooks, oldest first
    std::vector<GLOBAL_HOOK> m_FirstUse;
    // Stays set while a build stands and blocks a second one; both destroying and resetting clear
    // it.
    bool m_Built = false;
};

GLOBAL_REGISTRY& Registry()
{
    // A function-local static is made on the first call, so static initialisers in other source
    // files can register hooks whatever order the files are initialised in.
    static GLOBAL_REGISTRY registry;
    return registry;
}

bool IsHookSlot(int slot)
{
    switch (slot)
    {
    case GLOBAL_SLOT_RENDERER:
    case GLOBAL_SLOT_RENDERER_LIST:
    case GLOBAL_SLOT_POST_PROCESS_MANAGER:
    case GLOBAL_SLOT_INPUT_LIBRARY:
    case GLOBAL_SLOT_GRAPHICS_LIBRARY:
    case GLOBAL_SLOT_CLIP_CACHE:
    case GLOBAL_SLOT_INTERFACE_WORDS:
    case GLOBAL_SLOT_INTERFACE_LIST:
    case GLOBAL_SLOT_INTERFACE_MAP:
    case GLOBAL_SLOT_SUBSYSTEM_LISTS:
    case GLOBAL_SLOT_SOUND_CONVERTER:
    case GLOBAL_SLOT_LATE_LISTS:
        return true;
    default:
        return false;
    }
}

}  // namespace

MATRIX g_BoneMatrixPalette[BONE_PALETTE_SIZE];
LIGHT_GEOMETRY_RECORD g_LightGeometryBuffers[2][LIGHT_GEOMETRY_RECORDS];

bool RegisterGlobalObject(GLOBAL_OBJECT_SLOT slot, GLOBAL_HOOK construct, GLOBAL_HOOK destroy)
{
    if (!IsHookSlot(slot))
        return false;
    Registry().m_Hooks.push_back({int(slot), construct, destroy});
    return true;
}

void RegisterFirstUseDestructor(GLOBAL_HOOK destroy)
{
    if (destroy)
        Registry().m_FirstUse.push_back(destroy);
}

void ConstructGlobalObjects()
{
    GLOBAL_REGISTRY& registry = Registry();
    if (registry.m_Built)
        return;
    // Set before any hook runs, so a hook that calls this function again returns at once instead
    // of starting a nested build.
    registry.m_Built = true;
    // A hook registered while slot 7 is running still runs in this pass if it names slot 7 or
    // later; for slot 4 it comes too late.
    for (int slot = 1; slot < GLOBAL_SLOT_COUNT; ++slot)
    {
        // By index: a construct hook may register further hooks.
        for (size_t i = 0; i < registry.m_Hooks.size(); ++i)
        {
            // Copied by value: a construct hook that registers another can make the vector
            // reallocate, and a reference would dangle before m_Destroy is read.
            const GLOBAL_HOOKS hooks = registry.m_Hooks[i];
            if (hooks.m_Slot != slot)
                continue;
            if (hooks.m_Construct)
                hooks.m_Construct();
            if (hooks.m_Destroy)
                registry.m_Constructed.push_back(hooks.m_Destroy);
        }
    }
}

void DestroyGlobalObjects()
{
    GLOBAL_REGISTRY& registry = Registry();
    while (!registry.m_FirstUse.empty())
    {
        const GLOBAL_HOOK destroy = registry.m_FirstUse.back();
        // Taken off before the call, so the destructor may itself register another one, which this
        // loop then runs next.
        registry.m_FirstUse.pop_back();
        destroy();
    }
    while (!registry.m_Constructed.empty())
    {
        const GLOBAL_HOOK destroy = registry.m_Constructed.back();
        registry.m_Constructed.pop_back();
        destroy();
    }
    // m_Hooks is kept, so a later ConstructGlobalObjects builds the same objects again.
    registry.m_Built = false;
}

void ResetGlobalObjects()
{
    GLOBAL_REGISTRY& registry = Registry();
    registry.m_Hooks.clear();
    registry.m_Constructed.clear();
    registry.m_FirstUse.clear();
    registry.m_Built = false;
}
