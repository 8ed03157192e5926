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
#include "tests/support/temp_folder.h"
#include "ui/interface_2d.h"
#include "ui/interface_input.h"
#include "ui/interface_root.h"

constexpr int INTERFACE_TEST_WIDTH = 320;
constexpr int INTERFACE_TEST_HEIGHT = 240;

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
    INTERFACE_2D_FIXTURE(int32_t tileColumns, int32_t tileRows) : m_Frame(tileColumns, tileRows) {}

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
        if (!renderer->CreateDevice(nullptr, INTERFACE_TEST_WIDTH, INTERFACE_TEST_HEIGHT, 0x605))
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
    TEMP_FOLDER m_Files;
    std::unique_ptr<FILEREADER_FOLDER> m_Source;
    std::unique_ptr<INTERFACE_2D> m_Interface;
    std::vector<std::string> m_Boxes;
};
