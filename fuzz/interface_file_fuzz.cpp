// An interface file from anywhere: the parse either builds a tree or fails
// with a message, and never reads past the text it was given.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/interface_element.h"
#include "ui/interface_file.h"
#include "ui/interface_root.h"

namespace
{

void Check(INTERFACE_ELEMENT* element, int depth)
{
    // Nesting and texts stay within the reader's bounds.
    if (depth > 2 * INTERFACE_DEPTH_LIMIT + 2)
        __builtin_trap();
    for (const char* text : {element->GetName(), element->GetTooltip()})
        if (text && std::string(text).size() > INTERFACE_TEXT_LIMIT)
            __builtin_trap();
    for (size_t i = 0; i < element->GetScreenCount(); ++i)
        Check(element->GetScreen(i), depth + 1);
    for (size_t i = 0; i < element->GetControlCount(); ++i)
        Check(element->GetControl(i), depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact copy, with nothing after the text to run into.
    const std::vector<char> text(data, data + size);
    std::string message;
    {
        auto root = std::make_unique<INTERFACE_ROOT>(800, 600);
        const int result = ReadInterfaceText(*root, text.data(), text.size(), 1, &message);
        if (result != 0 && result != 1)
            __builtin_trap();
        if (!result && message.empty())
            __builtin_trap();
        if (result)
        {
            Check(root.get(), 0);
            // The extension variant over the same text, into the first screen.
            ReadInterfaceExtensionText(*root, text.data(), text.size(), 0, &message);
        }
    }
    ClearElementIds();
    return 0;
}
