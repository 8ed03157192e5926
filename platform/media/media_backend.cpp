/*
 * Looks up the media module's entry through a function-local static, so the result, null included,
 * is kept for good.
 */
#include "platform/media/media_backend.h"

#include "platform/files/loadable_module.h"

MEDIA_BACKEND* GetMediaBackend()
{
    static MEDIA_BACKEND* const backend = [] {
        using ENTRY = MEDIA_BACKEND* (*)();
        auto entry = reinterpret_cast<ENTRY>(FindModuleEntry("libvarnel_media.so", MEDIA_BACKEND_ENTRY, "media"));
        return entry ? entry() : nullptr;
    }();
    return backend;
}
