#include "core/name_property.h"

#include "core/global_tables.h"
#include "core/object_directory.h"
#include "core/vask_object.h"

const char* const NAME_PROPERTY_NAME = NAME_TEXT;

NAME_PROPERTY::NAME_PROPERTY(VASK_OBJECT* owner, const std::string& name, uint32_t flags, int32_t tag)
    : PROPERTY(NAME_PROPERTY_NAME, TYPED_VALUE(name), flags, tag), m_Owner(owner)
{
}

NAME_PROPERTY::~NAME_PROPERTY()
{
  if (m_Directory)
    m_Directory->Unregister(this);
  if (m_Owner)
    m_Owner->ForgetNameProperty(this);
}
