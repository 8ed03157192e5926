#pragma once
// An INTERFACE_2D on a headless device whose files are a temporary folder,
// with the frame's options as start-up leaves them (the system cursor, so
// that no cursor image has to be on file) and message boxes recorded.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/app_frame.h"
#include "core/folder_source.h"
#include "platform/window/message_box.h"
#include "platform/window/virtual_keys.h"
#include "render/renderer.h"
#include "tests/support/game_page_asc.h"
#include "tests/support/temp_folder.h"
#include "ui/interface_2d.h"
#include "ui/interface_input.h"
#include "ui/interface_root.h"

constexpr int INTERFACE_TEST_WIDTH = 320;
constexpr int INTERFACE_TEST_HEIGHT = 240;

// The whole game page, sized to the test window.
inline std::string GamePage()
{
    GAME_PAGE_ASC_OPTIONS options;
    options.m_Width = INTERFACE_TEST_WIDTH;
    options.m_Height = INTERFACE_TEST_HEIGHT;
    return GamePageScreenAsc(options);
}

// A rectangle as "left,top,right,bottom", for messages and comparisons.
inline std::string Show(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// Interface file text for the tests' own interfaces: an element's picture
// and sound lines, all "NONE", at the indent.
inline std::string InterfaceNoImages(const std::string& indent)
{
    std::string text;
    for (const char* key : {"*IMAGE_NORMAL", "*IMAGE_PRESSED", "*IMAGE_MOUSEOVER", "*SAMPLE_PRESS", "*SAMPLE_RELEASE",
                            "*SAMPLE_MOUSEOVER", "*SAMPLE_MOUSENOTOVER"})
        text += indent + key + " \"NONE\"\n";
    return text;
}

// A screen filling the test window, holding the controls' text.
inline std::string InterfaceScreen(const std::string& name, int id, int active, const std::string& controls,
                                   int controlCount)
{
    return "*SCREEN \"" + name + "\"\n\t*ID " + std::to_string(id) + "\n\t*ACTIVE " + std::to_string(active) +
           "\n\t*COLOURKEYED 0\n\t*MANUALDRAW 0\n\t*DIMENSIONS 0 0 " + std::to_string(INTERFACE_TEST_WIDTH) + " " +
           std::to_string(INTERFACE_TEST_HEIGHT) + "\n" + InterfaceNoImages("\t") + "\t*NUM_CONTROLS " +
           std::to_string(controlCount) + "\n" + controls + "\t*NUM_SCREENS 0\n";
}

class INTERFACE_TEST_FRAME : public APP_FRAME
{
public:
    INTERFACE_TEST_FRAME(int32_t tileColumns, int32_t tileRows)
    {
        m_Options.SetDefaults();
        m_Options.AddOption("TileGridCols", TYPED_VALUE(tileColumns));
        m_Options.AddOption("TileGridRows", TYPED_VALUE(tileRows));
        m_Options.AddOption(INTERFACE_HOST_OPTION, TYPED_VALUE(""));
        m_Options.SetOption(APP_OPTIONS::OPTION_SYSCUR, TYPED_VALUE(true));
    }
};

class INTERFACE_2D_FIXTURE : public ::testing::Test
{
protected:
    INTERFACE_2D_FIXTURE(int32_t tileColumns, int32_t tileRows, int deviceWidth = INTERFACE_TEST_WIDTH,
                         int deviceHeight = INTERFACE_TEST_HEIGHT)
        : m_Frame(tileColumns, tileRows), m_DeviceWidth(deviceWidth), m_DeviceHeight(deviceHeight)
    {
    }

    void SetUp() override
    {
        ResetInterfaceRoles();
        ResetInterfaceInputState();
        SetMessageBoxHook(
            [this](const char* text, const char*, uint32_t)
            {
                m_Boxes.emplace_back(text ? text : "");
                return IDOK;
            });
        DestroyGlobalRenderer();
        RENDERER* renderer = CreateGlobalRenderer();
        if (!renderer->CreateDevice(nullptr, m_DeviceWidth, m_DeviceHeight, 0x605))
            GTEST_SKIP() << "no graphics device";
    }
    void TearDown() override
    {
        m_Interface.reset();
        ReleaseKeysHeldForTests();
        SetMessageBoxHook({});
        DestroyGlobalRenderer();
    }

    // An interface whose files are the folder with `file` as its
    // "default.asc", initialised.
    bool Start(const std::string& file)
    {
        m_Files.WriteFile("default.asc", file);
        m_Source = std::make_unique<FILEREADER_FOLDER>(m_Files.Path().c_str());
        m_Interface = std::make_unique<INTERFACE_2D>(nullptr);
        m_Interface->AddFileSource(m_Source.get());
        return m_Interface->Initialise() != 0;
    }

    INTERFACE_TEST_FRAME m_Frame;
    int m_DeviceWidth;
    int m_DeviceHeight;
    TEMP_FOLDER m_Files;
    std::unique_ptr<FILEREADER_FOLDER> m_Source;
    std::unique_ptr<INTERFACE_2D> m_Interface;
    std::vector<std::string> m_Boxes;
};
