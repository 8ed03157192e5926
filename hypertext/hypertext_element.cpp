// The element classes: what they copy and what they share.
#include "hypertext/hypertext_element.h"
#include "hypertext/hypertext_view.h"

const std::string& HypertextEmptyText()
{
    // A function-local static lives until the program ends, so GetLinkTarget can hand out a
    // reference to it for elements that hold no link string of their own.
    static const std::string empty;
    return empty;
}

const std::string& HYPERTEXT_ELEMENT::GetLinkTarget() const
{
    return HypertextEmptyText();
}

HYPERTEXT_FONT* GetHypertextElementFont(const HYPERTEXT_ELEMENT* element)
{
    if (!element)
        return nullptr;
    // The type value alone decides the static_cast, which checks nothing at run time, so a class
    // may return HT_TEXT_RUN or HT_BREAK only if it really is that class.
    if (element->GetType() == HT_TEXT_RUN)
        return static_cast<const HYPERTEXT_TEXT_RUN*>(element)->GetFont();
    if (element->GetType() == HT_BREAK)
        return static_cast<const HYPERTEXT_BREAK*>(element)->GetFont();
    return nullptr;
}

// SplitTextRun and NormaliseRunWidths copy a run to carry its font and link over to the piece cut
// off, then replace the text and width, which here still describe the whole run.
HYPERTEXT_TEXT_RUN::HYPERTEXT_TEXT_RUN(const HYPERTEXT_TEXT_RUN& source)
    : HYPERTEXT_ELEMENT(source), m_Text(source.m_Text), m_LinkTarget(source.m_LinkTarget), m_Font(source.m_Font),
      m_Width(source.m_Width), m_Ascent(source.m_Ascent), m_Descent(source.m_Descent)
{
}

HYPERTEXT_PICTURE::HYPERTEXT_PICTURE(const HYPERTEXT_PICTURE& source)
    : HYPERTEXT_ELEMENT(source), m_Data(source.m_Data), m_LinkTarget(source.m_LinkTarget), m_Width(source.m_Width),
      m_Height(source.m_Height)
{
}

HYPERTEXT_BREAK::HYPERTEXT_BREAK(const HYPERTEXT_BREAK& source)
    : HYPERTEXT_ELEMENT(source), m_Kind(source.m_Kind), m_Font(source.m_Font), m_Width(source.m_Width),
      m_Ascent(source.m_Ascent), m_Descent(source.m_Descent), m_LinkTarget(source.m_LinkTarget)
{
}

HYPERTEXT_ALIGNMENT::HYPERTEXT_ALIGNMENT(const HYPERTEXT_ALIGNMENT& source)
    : HYPERTEXT_ELEMENT(source), m_Value(source.m_Value), m_Text(source.m_Text)
{
}

std::unique_ptr<HYPERTEXT_TEXT_RUN> HYPERTEXT_VIEW::NewTextRun(const std::string& text, HYPERTEXT_FONT* font)
{
    if (!font)
        return nullptr;
    auto run = std::make_unique<HYPERTEXT_TEXT_RUN>();
    run->m_Text = text;
    run->SetFont(font);
    // Layout reads this stored width, so code that changes m_Text later must measure again.
    run->m_Width = MeasureText(text, *font);
    run->m_Ascent = GetFontAscent(*font);
    run->m_Descent = GetFontDescent(*font);
    return run;
}
