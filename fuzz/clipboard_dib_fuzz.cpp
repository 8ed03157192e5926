// A picture pasted from the clipboard, over any bytes another program may put
// there as a packed DIB: the clipboard takes or refuses the block, and a view
// reading it must make a bounded surface or nothing, and paste a sound
// picture or insert nothing. Any breach traps.
//
// Input: the whole file is the block put on the clipboard as CF_DIB.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "fuzz/support/hypertext_page.h"
#include "image/surface.h"
#include "platform/window/clipboard.h"

namespace
{
// The caller's line: std::source_location is missing from the standard
// library that clang 14 builds with.
void Check(bool condition, unsigned line = __builtin_LINE())
{
    if (condition)
        return;
    std::fprintf(stderr, "clipboard picture check failed at line %u\n", line);
    __builtin_trap();
}

// Puts the bytes on the clipboard as CF_DIB; false when it refuses them.
bool PutDib(const uint8_t* data, size_t size)
{
    ResetClipboardForTests();
    if (size == 0 || !OpenClipboard(nullptr))
        return false;
    EmptyClipboard();
    HGLOBAL block = GlobalAlloc(GHND, size);
    bool taken = false;
    if (void* bytes = GlobalLock(block))
    {
        std::memcpy(bytes, data, size);
        GlobalUnlock(block);
        taken = SetClipboardData(CF_DIB, block) != nullptr;
        if (!taken)
            GlobalFree(block);
    }
    CloseClipboard();
    return taken;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!StartHypertextDisplay())
        return 0;
    const bool taken = PutDib(data, size);

    auto view = MakeHypertextView();
    auto page = MakeHypertextPage(200, 100);
    Check(page != nullptr);
    view->SetRenderSurface(page.get(), true);
    view->SetText("ab cd", HT_FORMAT_PLAIN, true);

    SURFACE surface;
    const int32_t result = view->PasteDib(&surface);
    Check(result == 0 || taken);
    if (result)
    {
        Check(surface.IsValid());
        Check(surface.m_Width > 0 && surface.m_Width <= SURFACE_MAX_SIDE);
        Check(surface.m_Height > 0 && surface.m_Height <= SURFACE_MAX_SIDE);
    }
    else
    {
        Check(!surface.IsValid());
    }
    surface.Release();

    // Pasted as a picture: one picture of the surface's size, or nothing.
    view->m_PicturesAllowed = 1;
    const int32_t before = view->GetLength();
    view->SetCaret(2);
    const int32_t inserted = view->PasteClipboard();
    Check(inserted == (result ? 1 : 0));
    Check(view->GetLength() == before + inserted);
    if (inserted)
    {
        // Copied back out and pasted again, the picture survives the trip.
        view->m_FocusedPicture = static_cast<HYPERTEXT_PICTURE*>(view->FindElementAt(2));
        Check(view->m_FocusedPicture && view->m_FocusedPicture->GetType() == HT_PICTURE);
        Check(view->CopyPictureToClipboard() != 0);
        SURFACE again;
        Check(view->PasteDib(&again) == 1);
        again.Release();
    }

    view->m_FocusedPicture = nullptr;
    view->SetRenderSurface(nullptr, false);
    view.Reset();
    page.reset();
    ResetClipboardForTests();
    return 0;
}
