// The text-log panel of the game-playing interface.
#include "ui/text_log_panel.h"

#include <memory>
#include <string>

#include "ui/interface_text_box.h"

int TEXT_LOG_PANEL::OnEnterPage(int page)
{
    // Pages other than 0 and 1 leave the screen as it is.
    if (m_LogScreen)
    {
        if (page == 0)
            m_LogScreen->Show(1);
        else if (page == 1)
            m_LogScreen->Show(0);
    }
    return 1;
}

// The box is rewritten whole on each call: old text, new text and a line end, with null for either
// text counting as empty.
void TEXT_LOG_PANEL::AppendLine(const char* text)
{
    if (!m_LogBox)
        return;
    std::unique_ptr<char[]> old = m_LogBox->GetText();
    std::string joined = old ? old.get() : "";
    joined += text ? text : "";
    joined += "\n";
    m_LogBox->SetText(joined.c_str());
    SetPage(0);
}

void TEXT_LOG_PANEL::Clear()
{
    if (m_LogBox)
        m_LogBox->SetText("");
}
