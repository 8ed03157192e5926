// The clipboard and the search join with the rich text reading and writing
// work. Until then each of these refuses plainly, and says so once in the
// trace, so that no caller takes an empty copy or a failed paste for success.
#include "core/diagnostics.h"
#include "hypertext/hypertext_view.h"

namespace
{
constexpr const char* OWNER = "hypertext view";
} // namespace

int32_t HYPERTEXT_VIEW::CopyRangeToClipboard(int32_t, int32_t)
{
    // SEAM: clipboard copy.
    static bool said = false;
    LogMissingOnce(said, OWNER, "copying to the clipboard");
    return 0;
}

int32_t HYPERTEXT_VIEW::CopySelection()
{
    // SEAM: clipboard copy.
    static bool said = false;
    LogMissingOnce(said, OWNER, "copying the selection");
    return 0;
}

int32_t HYPERTEXT_VIEW::CopyPictureToClipboard()
{
    // SEAM: clipboard copy of a picture.
    static bool said = false;
    LogMissingOnce(said, OWNER, "copying a picture to the clipboard");
    return 0;
}

int32_t HYPERTEXT_VIEW::PasteClipboard()
{
    // SEAM: clipboard paste.
    static bool said = false;
    LogMissingOnce(said, OWNER, "pasting from the clipboard");
    return 0;
}

int32_t HYPERTEXT_VIEW::PasteDib(SURFACE*)
{
    // SEAM: clipboard picture paste.
    static bool said = false;
    LogMissingOnce(said, OWNER, "pasting a picture from the clipboard");
    return 0;
}

bool HYPERTEXT_VIEW::FindText(const char*)
{
    // SEAM: text search.
    static bool said = false;
    LogMissingOnce(said, OWNER, "searching the text");
    return false;
}
