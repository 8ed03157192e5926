/*
 * Adds two widgets to a game: a lamp that a click lights, and a strip for subtitles. The lamp's
 * two pictures are written to the widget folder first, because they are later looked up as user
 * data and embedded in the game. While the widgets are made, a temporary screen and file source
 * fill in for whichever of the two is not already there. Both are locals of AddSampleWidgets, so
 * they last only for that call.
 */
#include "tools/sample_widgets.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/folder_source.h"
#include "game/dataset.h"
#include "game/game.h"
#include "game/game_object_factory.h"
#include "game/rule.h"
#include "game/user_data.h"
#include "platform/graphics/image_codec.h"
#include "tools/sample_game_objects.h"
#include "ui/game_playing_interface.h"
#include "ui/gpi_widget.h"
#include "ui/interface_screen.h"

namespace
{
constexpr uint32_t PICTURE_SIZE = 16;

// Fills a square of PICTURE_SIZE by PICTURE_SIZE, 256 pixels, with the one colour and encodes it
// in memory. The file is opened only once encoding has worked, so a failed encode leaves an
// earlier picture untouched.
bool WritePicture(const std::filesystem::path& path, uint32_t colour)
{
    const std::vector<uint32_t> pixels(size_t(PICTURE_SIZE) * PICTURE_SIZE, colour);
    std::vector<uint8_t> bytes;
    if (!EncodeImage(IMAGE_FILE_KIND::TGA, pixels.data(), PICTURE_SIZE, PICTURE_SIZE, true, bytes))
        return false;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(file);
}

// The name and settings are created as properties before InitialiseFrom runs, and registration is
// tried only if that succeeds. On failure the widget is released here and null comes back, so a
// caller has nothing to clean up.
GPI_WIDGET* AddWidget(GAME& game, const char* name, const SAMPLE_SETTINGS& settings)
{
    auto* widget = static_cast<GPI_WIDGET*>(CreateGameObject(&game, KIND_GPI_WIDGET));
    if (!widget)
        return nullptr;
    widget->GetProperties().Create("Name", TYPED_VALUE(name));
    for (const auto& [key, value] : settings)
        widget->GetProperties().Create(key, value);
    if (!widget->InitialiseFrom(nullptr) || !widget->RegisterWithGame())
    {
        std::fprintf(stderr, "sample: cannot make the widget \"%s\"\n", name);
        widget->Release();
        return nullptr;
    }
    return widget;
}
} // namespace

bool AddSampleWidgets(GAME& game, const char* dataFolder)
{
    if (!dataFolder)
        return false;
    const std::filesystem::path folder = std::filesystem::path(dataFolder) / GetPaletteKindFolder(PALETTE_WIDGET);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // An existing folder is no error. The checks stop at the first failure, and returning here is
    // simple because neither the screen nor the file source has been replaced yet.
    if (error || !WritePicture(folder / SAMPLE_LAMP_OFF_PICTURE, SAMPLE_LAMP_OFF_COLOUR) ||
        !WritePicture(folder / SAMPLE_LAMP_ON_PICTURE, SAMPLE_LAMP_ON_COLOUR))
    {
        std::fprintf(stderr, "sample: cannot write the lamp's pictures into %s\n", folder.string().c_str());
        return false;
    }

    // Widgets belong to the game screen, and their pictures are the game's
    // user data found through the interface's files: while the game is
    // written without an interface, a bare game screen and the widgets'
    // folder stand in for them.
    std::unique_ptr<SCREEN> gameScreen;
    if (!FindElementById(GAME_PLAYING_SCREEN_ID))
    {
        gameScreen = std::make_unique<SCREEN>();
        gameScreen->SetName("ID_SCREEN_GAME");
        gameScreen->SetId(GAME_PLAYING_SCREEN_ID);
        RegisterElementId(gameScreen.get());
    }
    DATASET::HOOKS& hooks = DATASET::GetHooks();
    const auto keptSource = hooks.m_InterfaceSource;
    FILEREADER_FOLDER pictures(folder.string().c_str());
    // The lambda holds a reference to the local reader, so the hook must be cleared before this
    // function returns; don't add an early return between here and that reset.
    if (!keptSource)
        hooks.m_InterfaceSource = [&pictures]() -> FILEREADER* { return &pictures; };

    GPI_WIDGET* lamp = AddWidget(game, SAMPLE_LAMP_WIDGET_NAME,
                                 {{"Screen", TYPED_VALUE(GPI_CUSTOM_SCREEN)},
                                  {"Position X", TYPED_VALUE(int32_t(SAMPLE_LAMP_X))},
                                  {"Position Y", TYPED_VALUE(int32_t(SAMPLE_LAMP_Y))},
                                  {"Size X", TYPED_VALUE(int32_t(SAMPLE_LAMP_SIZE))},
                                  {"Size Y", TYPED_VALUE(int32_t(SAMPLE_LAMP_SIZE))}});
    // Without a lamp this stays false to the end, yet the subtitle widget is still attempted.
    bool ok = lamp != nullptr;
    if (lamp)
    {
        // Set as the editor sets them: each picture becomes the game's user data.
        lamp->GetProperties().Find("State 0")->SetValue(TYPED_VALUE(SAMPLE_LAMP_OFF_PICTURE));
        lamp->GetProperties().Find("State 1")->SetValue(TYPED_VALUE(SAMPLE_LAMP_ON_PICTURE));
        // The game carries their bytes, read now while the folder stands in.
        for (const char* picture : {SAMPLE_LAMP_OFF_PICTURE, SAMPLE_LAMP_ON_PICTURE})
        {
            // The entry is looked up by picture name and type, so both states have to be set
            // before this loop.
            const int index = FindUserData(&game, picture, GPI_WIDGET_IMAGE_TYPE);
            auto* data = dynamic_cast<USER_DATA*>(game.GetKindList(KIND_USER_DATA)->GetAt(index));
            ok = data && data->EmbedFile() && ok;
        }
        // Cause and effect both name the lamp: when its Clicked equals True, its State becomes
        // "State 1", the one given the lit picture above. This rule only lights the lamp; it
        // doesn't turn it off again.
        ok = AddSampleRule(game, "Lamp widget clicked",
                           {{"Description", TYPED_VALUE("Clicking the lamp lights it")},
                            {"Type", TYPED_VALUE("Attribute On Object")},
                            {"Cause Entity", TYPED_VALUE(SAMPLE_LAMP_WIDGET_NAME)},
                            {"Cause Property", TYPED_VALUE("Clicked")},
                            {"Property Comparison", TYPED_VALUE("equals")},
                            {"Cause Property Level", TYPED_VALUE("True")},
                            {"Effect Entity", TYPED_VALUE(SAMPLE_LAMP_WIDGET_NAME)},
                            {"Effect Method", TYPED_VALUE("Set Property")},
                            {"Effect Method Parameter", TYPED_VALUE("State")},
                            {"Effect Method Parameter 2", TYPED_VALUE("State 1")}}) != nullptr;
    }
    // AddWidget comes before `ok` in the condition so that it runs even after an earlier failure.
    // The strip covers 112 to 912 across and 600 to 648 down.
    ok = AddWidget(game, SAMPLE_SUBTITLE_WIDGET_NAME,
                   {{"Screen", TYPED_VALUE(GPI_SUBTITLE_SCREEN)},
                    {"Position X", TYPED_VALUE(int32_t(112))},
                    {"Position Y", TYPED_VALUE(int32_t(600))},
                    {"Size X", TYPED_VALUE(int32_t(800))},
                    {"Size Y", TYPED_VALUE(int32_t(48))},
                    {"Subtitle Size", TYPED_VALUE(int32_t(14))}}) &&
         ok;

    // Only a source installed here is removed; one that was already set was never replaced.
    if (!keptSource)
        hooks.m_InterfaceSource = nullptr;
    return ok;
}
