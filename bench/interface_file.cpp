// The interface file reader over a generated file of 2,000 elements: 100
// screens, each with 16 buttons and a scroll bar of three parts (the goal is
// under 20 ms a parse, tree built and torn down).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "ui/interface_element.h"
#include "ui/interface_file.h"
#include "ui/interface_root.h"

namespace
{

// Builds one line for each of the four sample keys, each starting with `indent` and ending in a
// newline, so the result can be appended straight after an element's other keys.
std::string Samples(const std::string& indent)
{
    std::string text;
    for (const char* key : {"*SAMPLE_PRESS", "*SAMPLE_RELEASE", "*SAMPLE_MOUSEOVER", "*SAMPLE_MOUSENOTOVER"})
        text += indent + key + " \"NONE\"\n";
    return text;
}

// The element's own line sits at `indent` and its keys one tab deeper. The name goes between the
// quotes unescaped, so it must not hold a quote itself.
std::string Button(const std::string& name, int id, const std::string& indent)
{
    return indent + "*BUTTON \"" + name + "\"\n" + indent + "\t*ID " + std::to_string(id) + "\n" + indent +
           "\t*ACTIVE 1\n" + indent + "\t*COLOURKEYED 0\n" + indent + "\t*MANUALDRAW 0\n" + indent +
           "\t*DIMENSIONS 10 10 74 42\n" + indent + "\t*TOOLTIP \"Button " + std::to_string(id) + "\"\n" + indent +
           "\t*IMAGE_NORMAL \"art\\button_normal.png\"\n" + indent + "\t*IMAGE_PRESSED \"button_pressed.png\"\n" +
           indent + "\t*IMAGE_MOUSEOVER \"button_mouseover.png\"\n" + Samples(indent + "\t");
}

// `controls` and `screens` are finished text, already indented by the caller, and are pasted in
// after their count lines. The counts are not worked out from that text, so the caller has to keep
// the two in step.
std::string Screen(const std::string& name, int id, const std::string& indent, const std::string& controls,
                   int controlCount, const std::string& screens, int screenCount)
{
    return indent + "*SCREEN \"" + name + "\"\n" + indent + "\t*ID " + std::to_string(id) + "\n" + indent +
           "\t*ACTIVE 1\n" + indent + "\t*COLOURKEYED 0\n" + indent + "\t*MANUALDRAW 0\n" + indent +
           "\t*DIMENSIONS 0 0 640 480\n" + indent + "\t*IMAGE_NORMAL \"panel.png\"\n" + indent +
           "\t*IMAGE_PRESSED \"NONE\"\n" + indent + "\t*IMAGE_MOUSEOVER \"NONE\"\n" + Samples(indent + "\t") +
           indent + "\t*NUM_CONTROLS " + std::to_string(controlCount) + "\n" + controls + indent +
           "\t*NUM_SCREENS " + std::to_string(screenCount) + "\n" + screens;
}

// The bar nests its parts: two buttons as its controls, and one screen that holds the thumb button
// as its single control. All four parts carry ID 0, so only the bar itself uses up an id.
std::string ScrollBar(int id, const std::string& indent)
{
    const std::string inner = indent + "\t";
    const std::string parts = Button("ID_SCROLLBAR_BUTTON_DECREMENT", 0, inner) +
                              Button("ID_SCROLLBAR_BUTTON_INCREMENT", 0, inner);
    // The thumb is indented one tab more than the area that holds it.
    const std::string area = Screen("ID_SCROLLBAR_SCREEN_SCROLLAREA", 0, inner,
                                    Button("ID_SCROLLBAR_BUTTON_THUMB", 0, inner + "\t"), 1, "", 0);
    return indent + "*SCROLLBAR \"BAR" + std::to_string(id) + "\"\n" + indent + "\t*ID " + std::to_string(id) +
           "\n" + indent + "\t*ACTIVE 1\n" + indent + "\t*COLOURKEYED 0\n" + indent + "\t*MANUALDRAW 0\n" + indent +
           "\t*HORIZONTAL 0\n" + indent + "\t*DIMENSIONS 600 0 616 480\n" + indent + "\t*IMAGE_NORMAL \"NONE\"\n" +
           indent + "\t*IMAGE_PRESSED \"NONE\"\n" + indent + "\t*IMAGE_MOUSEOVER \"NONE\"\n" +
           Samples(indent + "\t") + indent + "\t*NUM_CONTROLS 2\n" + parts + indent + "\t*NUM_SCREENS 1\n" + area;
}

// 100 x (screen + 16 buttons + scroll bar + its 3 buttons and area) = 2,100 elements.
std::string GeneratedFile(int& elements)
{
    std::string screens;
    int id = 1;
    elements = 0;
    for (int s = 0; s < 100; ++s)
    {
        const int screenId = id++;
        std::string controls;
        // The comma puts the increment after the button's text is built, so name and ID agree: the
        // first screen has ID 1, its buttons 2 to 17, its bar 18, and the next screen starts at
        // 19.
        for (int b = 0; b < 16; ++b)
            controls += Button("BUTTON" + std::to_string(id), id, "\t"), ++id;
        controls += ScrollBar(id++, "\t");
        // The 17 controls are the 16 buttons and the scroll bar; the bar's parts are counted
        // inside the bar.
        screens += Screen("SCREEN" + std::to_string(screenId), screenId, "", controls, 17, "", 0);
        // Each pass adds 22, which makes 2,200 over the 100 screens.
        elements += 1 + 16 + 1 + 4;
    }
    // The screen count written here must match the loop's limit.
    return "*INTERFACE_ASCII\n*INTERFACE_VERSION 0x100\n*DIMENSIONS 0 0 1024 768\n*NUM_SCREENS 100\n" + screens;
}

void BM_InterfaceFileParse(benchmark::State& state)
{
    int elements = 0;
    const std::string text = GeneratedFile(elements);
    for (auto _ : state)
    {
        // A new root for each iteration keeps its construction and destruction inside the measured
        // time.
        auto root = std::make_unique<INTERFACE_ROOT>(1024, 768);
        std::string message;
        if (!ReadInterfaceText(*root, text.data(), text.size(), 1, &message))
        {
            state.SkipWithError(message.c_str());
            break;
        }
        benchmark::DoNotOptimize(root->GetScreenCount());
    }
    state.counters["elements"] = elements;
    state.counters["bytes"] = double(text.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_InterfaceFileParse)->Unit(benchmark::kMillisecond);

} // namespace
