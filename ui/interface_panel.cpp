/*
 * Switches a panel between pages by hiding and showing screens found by id. The page set keeps
 * ids, not pointers, and looks the elements up again on each switch; the panel wraps that switch
 * in its leave and enter hooks.
 */
#include "ui/interface_panel.h"

PAGE_SET::PAGE_SET(int pageCount) : m_PageCount(pageCount > 0 ? pageCount : 0)
{
    m_ScreenIds.assign(size_t(m_PageCount), 0);
}

int PAGE_SET::SetPageScreen(int page, int32_t screenId)
{
    if (!IsValidPage(page))
        return 0;
    m_ScreenIds[size_t(page)] = screenId;
    return 1;
}

int32_t PAGE_SET::GetPageScreen(int page) const { return IsValidPage(page) ? m_ScreenIds[size_t(page)] : 0; }

INTERFACE_ELEMENT* PAGE_SET::FindScreen(int32_t screenId) const
{
    if (screenId == 0)
        return nullptr;
    if (m_ScopeElementId == -1)
        return FindElementById(screenId);
    INTERFACE_ELEMENT* scope = FindElementById(m_ScopeElementId);
    return scope ? scope->FindById(screenId) : nullptr;
}

int32_t PAGE_SET::ShowPage(int page)
{
    // The array has one id per page: anything else is refused.
    if (!IsValidPage(page))
        return 0;
    for (int other = 0; other < m_PageCount; ++other)
        if (other != page)
            if (INTERFACE_ELEMENT* screen = FindScreen(m_ScreenIds[size_t(other)]))
                screen->Show(0);
    // An id without an element shows nothing, yet the page still becomes current and its id is
    // returned.
    if (INTERFACE_ELEMENT* screen = FindScreen(m_ScreenIds[size_t(page)]))
        screen->Show(1);
    m_CurrentPage = page;
    return m_ScreenIds[size_t(page)];
}

int INTERFACE_PANEL::SetPage(int page)
{
    if (!m_Pages.IsValidPage(page))
        return 0;
    // Runs while the old page is still current; its result is ignored, so it cannot stop the
    // change.
    OnLeavePage(m_Pages.GetPage());
    m_Pages.ShowPage(page);
    return OnEnterPage(m_Pages.GetPage());
}
