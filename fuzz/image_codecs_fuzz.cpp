// Feeds arbitrary bytes to the image readers: information, full decode, and
// the pixel conversion of whatever decoded.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/graphics/image_codec.h"
#include "platform/graphics/image_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    IMAGE_INFO info;
    ReadImageInfo(data, size, info);
    IMAGE image;
    if (DecodeImage(data, size, image)) {
        // A decoded picture holds exactly the texels its size promises.
        size_t planes = size_t(std::max(1u, image.info.depth)) * (image.info.resource == IMAGE_RESOURCE_KIND::CUBE ? 6 : 1);
        if (image.argb.size() != size_t(image.info.width) * image.info.height * planes)
            __builtin_trap();
        // Level 0 stored data must convert back without reading past its end.
        if (!image.stored.empty()) {
            const IMAGE_LEVEL& top = image.stored[0];
            std::vector<uint32_t> argb(size_t(top.width) * top.height);
            ConvertToArgb(image.info.format, top.bytes.data(), ImageRowPitch(image.info.format, top.width), top.width,
                          top.height, argb.data());
        }
    }
    return 0;
}
