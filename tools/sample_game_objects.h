#pragma once
// Objects of the sample game made the way a loaded game makes them, shared
// by the parts of the sample that add rooms, triggers, props and rules.

#include <string>
#include <utility>
#include <vector>

#include "core/typed_value.h"

class GAME;
class GAME_OBJECT;
class RULE;

using SAMPLE_SETTINGS = std::vector<std::pair<const char*, TYPED_VALUE>>;
using SAMPLE_ATTRIBUTES = std::vector<std::pair<const char*, const char*>>;
using SAMPLE_ENTRY_LINES = std::vector<std::pair<const char*, const char*>>;

// Writes a palette entry `name` into `folder` (a system path), one
// "key=value" line each, as the palette editor saves them; false when the
// file cannot be written whole.
bool WriteSamplePaletteEntry(const std::string& folder, const char* name, const SAMPLE_ENTRY_LINES& lines);

// The sample's box and cylinder models, a metre across.
constexpr const char* SAMPLE_BOX_MODEL = "metrebox.obj";
constexpr const char* SAMPLE_CYLINDER_MODEL = "metrecylinder.obj";
// The palette entry of the sample's trigger zones.
constexpr const char* SAMPLE_ZONE_ENTRY = "sample_zone.trigger";

// The settings of an object standing at (x, y, z) at the models' own size
// (they are built to scale).
SAMPLE_SETTINGS SampleSettingsAt(float x, float y, float z);

// `settings` followed by `more`.
SAMPLE_SETTINGS SampleSettingsWith(SAMPLE_SETTINGS settings, const SAMPLE_SETTINGS& more);

// A rule with the given hidden settings, initialised and registered with the
// game; null (said on stderr) when it cannot be made.
RULE* AddSampleRule(GAME& game, const char* name, const SAMPLE_SETTINGS& settings);

// An object of the palette entry `dataFile`, read from its own block as a
// saved game gives it, so that it keeps its entry and joins the game as a
// loaded one does; null (said on stderr) when it cannot be made.
GAME_OBJECT* AddSamplePlacedObject(GAME& game, int kind, const char* dataFile, const char* name,
                                   const SAMPLE_SETTINGS& settings, const SAMPLE_ATTRIBUTES& attributes = {});
