#pragma once
// Mask layers (MSK): the work of the layer readers that needs only names and
// bytes, shared by the readers, the tests and the fuzz target.
#include <cstddef>
#include <cstdint>
#include <string>

#include "image/mask_spans.h"

// Splits a layer file name ("pics\Scene_L2.msk") into its folder part as given
// ("pics\") and the lower-case base name before the layer mark ("scene"). The
// mark is "_l" followed by a decimal number other than 0, starting before the
// file-name part's last '.'; the first such mark counts. False when the name
// carries no mark or no base name.
bool SplitMaskLayerName(const char* name, std::string& folder, std::string& base);

// Reads a layer's head and span records from its bytes into `spans` (each
// prepended). False, with `spans` left empty, unless the span bytes are the
// span count x 6, the records are all there and the layer's size is
// width x height.
bool ReadMaskLayer(const uint8_t* data, size_t size, int32_t width, int32_t height, MASK_SPAN_LIST& spans);
