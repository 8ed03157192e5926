/*
 * Keeps all options in one property set that is read by position for the engine options and
 * searched by name for the rest. SetDefaults fills the positions first; ReadOptionsFile and
 * ApplyCommandLine then overwrite values in place and add no entries, so an option must exist
 * before either runs. Lookups that miss return a reference to one shared static value instead of
 * failing.
 */
#include "app/app_options.h"

#include <strings.h>

#include <string>
#include <vector>

#include "core/string_utils.h"
#include "core/text_file_buffer.h"

namespace
{
struct ENGINE_OPTION
{
  const char* m_Name;
  TYPED_VALUE m_Default;
};

// The position in this table is the option's index, so the rows must keep the order of
// APP_OPTIONS::OPTION: row 8, "width", is OPTION_WIDTH. The type of the default also matters,
// because ApplyCommandLine switches only bools.
const std::vector<ENGINE_OPTION>& EngineOptions()
{
  static const std::vector<ENGINE_OPTION> options = {
    {"windowed", TYPED_VALUE(false)},
    {"refrast", TYPED_VALUE(false)},
    {"waitvbl", TYPED_VALUE(false)},
    {"stretch", TYPED_VALUE(true)},
    {"devmode", TYPED_VALUE(false)},
    {"diskmode", TYPED_VALUE(false)},
    {"syscur", TYPED_VALUE(false)},
    {"pfdebug", TYPED_VALUE(false)},
    {"width", TYPED_VALUE(int32_t(1024))},
    {"height", TYPED_VALUE(int32_t(768))},
    {"maxframedelta", TYPED_VALUE(int32_t(200))},
    {"autosave", TYPED_VALUE(int32_t(60))},
    {"archive", TYPED_VALUE("Data\\default.dat")},
    {"ascfile", TYPED_VALUE("default.asc")},
    {"autosavepath", TYPED_VALUE("")},
    {"loadsavepath", TYPED_VALUE("")},
    {"nosurround", TYPED_VALUE(false)},
  };
  return options;
}
} // namespace

const TYPED_VALUE& APP_OPTIONS::GetEmptyValue()
{
  static const TYPED_VALUE empty(false);
  return empty;
}

PROPERTY_MANAGER& APP_OPTIONS::Properties()
{
  // Creating the set on demand lets AddOption work before SetDefaults and after Destroy. The other
  // methods test the pointer and leave it null.
  if (!m_Properties)
    m_Properties = std::make_unique<PROPERTY_MANAGER>();
  return *m_Properties;
}

int APP_OPTIONS::SetDefaults()
{
  PROPERTY_MANAGER& properties = Properties();
  int index = 0;
  for (const ENGINE_OPTION& option : EngineOptions())
    properties.Create(option.m_Name, option.m_Default, 0, index++);
  // The test is on the total count, so a set holding more than the 17 engine options gives 0.
  return properties.GetCount() == ENGINE_OPTION_COUNT ? 1 : 0;
}

const TYPED_VALUE& APP_OPTIONS::GetOption(int index) const
{
  // Named options past index 16 are out of reach here, and the count check covers a set that has
  // fewer entries than the enum.
  if (!m_Properties || index < 0 || index >= ENGINE_OPTION_COUNT || index >= m_Properties->GetCount())
    return GetEmptyValue();
  return m_Properties->GetAt(index)->GetValue();
}

void APP_OPTIONS::SetOption(int index, const TYPED_VALUE& value)
{
  if (!m_Properties || index < 0 || index >= ENGINE_OPTION_COUNT || index >= m_Properties->GetCount())
    return;
  m_Properties->GetAt(index)->SetValue(value);
}

const TYPED_VALUE& APP_OPTIONS::FindOption(const char* name) const
{
  PROPERTY* option = m_Properties && name ? m_Properties->Find(name) : nullptr;
  return option ? option->GetValue() : GetEmptyValue();
}

PROPERTY* APP_OPTIONS::AddOption(const char* name, const TYPED_VALUE& value)
{
  return Properties().Create(name, value, 0, -1);
}

int APP_OPTIONS::ReadOptionsFile(const char* path)
{
  TEXT_FILE_BUFFER text;
  if (!m_Properties || !path || !text.LoadFile(path, true))
    return 0;
  // The file is parsed into a set of its own and matched from this side, so its unknown keys are
  // dropped.
  PROPERTY_MANAGER file;
  file.ParseKeyValueText(text.GetData());
  for (int i = 0; i < m_Properties->GetCount(); ++i)
  {
    PROPERTY* option = m_Properties->GetAt(i);
    if (PROPERTY* value = file.Find(option->GetName()))
      option->SetValue(value->GetValue());
  }
  return 1;
}

void APP_OPTIONS::ApplyCommandLine(const char* text)
{
  if (!m_Properties || !text || !text[0] || !text[1])
    return;
  // Only arguments outside quotes can be switches: a quoted one is a path.
  for (const COMMAND_ARGUMENT& given : SplitCommandLine(text))
  {
    const std::string& argument = given.m_Text;
    if (given.m_Quoted || argument.size() < 2 || argument[0] != '-')
      continue;
    for (int i = 0; i < m_Properties->GetCount(); ++i)
    {
      PROPERTY* option = m_Properties->GetAt(i);
      // "-windowed" is compared from its second character, as "windowed". A switch can only set
      // true; "stretch", on by default, cannot be turned off this way.
      if (option->GetValueKind() == VTYPE_BOOL && strcasecmp(argument.c_str() + 1, option->GetName()) == 0)
        option->SetValue(TYPED_VALUE(true));
    }
  }
}

void APP_OPTIONS::Destroy()
{
  m_Properties.reset();
}
