#pragma once
// A two-page panel of the game-playing interface meant for a scrolling text
// log. The interface file has no elements for it, so it finds none and shows
// nothing; its operations do nothing while its screen and box are missing.
#include <cstdint>

#include "ui/interface_panel.h"

class INTERFACE_2D;
class TEXTBOX_CONTROL;

class TEXT_LOG_PANEL : public INTERFACE_PANEL
{
public:
    explicit TEXT_LOG_PANEL(INTERFACE_2D* owner = nullptr) : INTERFACE_PANEL(2), m_Interface(owner) {}

    // Page 0 shows the log screen, page 1 hides it. Returns 1.
    int OnEnterPage(int page) override;
    int GetStartPage() override { return 1; }

    // Appends the text and a line end to the log box and shows page 0.
    void AppendLine(const char* text);
    // Empties the log box.
    void Clear();

    INTERFACE_ELEMENT* GetLogScreen() const { return m_LogScreen; }
    TEXTBOX_CONTROL* GetLogBox() const { return m_LogBox; }

private:
    INTERFACE_2D* m_Interface = nullptr; // not owned
    INTERFACE_ELEMENT* m_LogScreen = nullptr;
    int32_t m_Reserved = 0;
    TEXTBOX_CONTROL* m_LogBox = nullptr;
};
