/*
 * Builds the sample's palette entries, rules and placed objects. Rules come straight from the
 * factory and get their settings as properties, while placed objects are first written as a text
 * block in memory, which the game then parses. Both kinds are registered with the game last, and
 * one that fails to register is released and returned as null.
 */
#include "tools/sample_game_objects.h"

#include <cstdio>

#include "core/disk_source.h"
#include "core/object_memory_writer.h"
#include "core/property_manager.h"
#include "game/game.h"
#include "game/game_object_factory.h"
#include "game/rule.h"

bool WriteSamplePaletteEntry(const std::string& folder, const char* name, const SAMPLE_ENTRY_LINES& lines)
{
  FILEWRITER_DISK writer(folder.c_str());
  if (!writer.OpenFile(name, FILE_MODE_BINARY, 0))
    return false;
  bool ok = true;
  // The call stands before "&& ok", so a failed line doesn't stop the later ones, yet the result
  // stays false and the file is still closed.
  for (const auto& [key, value] : lines)
    ok = writer.Printf("%s=%s\r\n", key, value) > 0 && ok;
  writer.Close();
  return ok;
}

SAMPLE_SETTINGS SampleSettingsAt(float x, float y, float z)
{
  return {{"Position X", TYPED_VALUE(x)},
          {"Position Y", TYPED_VALUE(y)},
          {"Position Z", TYPED_VALUE(z)},
          {"Size", TYPED_VALUE(1.0f)}};
}

// Takes the first list by value, so the caller's own stays unchanged; the entries of `more` land
// after it in their given order.
SAMPLE_SETTINGS SampleSettingsWith(SAMPLE_SETTINGS settings, const SAMPLE_SETTINGS& more)
{
  settings.insert(settings.end(), more.begin(), more.end());
  return settings;
}

RULE* AddSampleRule(GAME& game, const char* name, const SAMPLE_SETTINGS& settings)
{
  auto* rule = static_cast<RULE*>(CreateGameObject(&game, KIND_RULE));
  if (!rule)
    return nullptr;
  rule->GetProperties().Create("Name", TYPED_VALUE(name), PROPERTY::HIDDEN);
  for (const auto& [key, value] : settings)
    rule->GetProperties().Create(key, value, PROPERTY::HIDDEN);
  // The properties must be in place before this; a rule that fails to initialise is never
  // registered.
  if (!rule->InitialiseFrom(nullptr) || !rule->RegisterWithGame())
  {
    std::fprintf(stderr, "sample: cannot make the rule \"%s\"\n", name);
    rule->Release();
    return nullptr;
  }
  return rule;
}

GAME_OBJECT* AddSamplePlacedObject(GAME& game, int kind, const char* dataFile, const char* name,
                                   const SAMPLE_SETTINGS& settings, const SAMPLE_ATTRIBUTES& attributes)
{
  PROPERTY_MANAGER properties;
  properties.Create("Name", TYPED_VALUE(name));
  for (const auto& [key, value] : settings)
    properties.Create(key, value);
  OBJECT_MEMORY_WRITER writer;
  // The block's order is kind tag, DATAFILE, properties, extra attributes, end; one failed write
  // keeps the text from being parsed.
  bool ok = writer.BeginObject(GetKindTag(kind));
  ok = writer.WriteAttribute("DATAFILE", dataFile) && ok;
  ok = properties.Write(writer) && ok;
  for (const auto& [key, value] : attributes)
    ok = writer.WriteAttribute(key, value) && ok;
  ok = writer.EndObject() && ok;
  GAME_OBJECT* object = ok ? game.CreateObjectFromText(writer.GetText().c_str()) : nullptr;
  if (!object)
  {
    std::fprintf(stderr, "sample: cannot make \"%s\" of %s\n", name, dataFile);
    return nullptr;
  }
  if (!object->RegisterWithGame())
  {
    object->Release();
    return nullptr;
  }
  return object;
}
