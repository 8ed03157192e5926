/*
 * Layers base and extra properties in a scratch set first, so the target takes the combined result
 * in one merge.
 */
#include "core/prototype_source.h"

#include "core/property_manager.h"

void PROTOTYPE_SOURCE::FillProperties(PROPERTY_MANAGER& target)
{
  PROPERTY_MANAGER* base = GetBaseProperties();
  PROPERTY_MANAGER* extra = GetExtraProperties();
  if (!base && !extra)
    return;
  PROPERTY_MANAGER merged;
  if (base)
    merged.Merge(*base, false);
  if (extra)
    merged.Assign(*extra);
  target.Merge(merged, true);
}
