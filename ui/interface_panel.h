#pragma once
// A panel: program logic that owns some screens of the interface by id,
// shows one of its pages (each a screen) at a time and reacts to the
// interface events of its elements.

#include <cstdint>
#include <vector>

#include "ui/interface_element.h"
#include "ui/interface_root.h"
#include "ui/interface_screen.h"

// The pages of a panel: one screen id per page (0: the page has no screen).
class PAGE_SET
{
public:
    explicit PAGE_SET(int pageCount);

    // Hides the other pages' screens, then shows this page's, so that a
    // screen shared by two pages ends up shown; the page becomes current.
    // Returns its screen id; a page outside the set is refused with 0 and
    // changes nothing.
    int32_t ShowPage(int page);
    // 0 when the page is not in the set, else stores the id and returns 1.
    int SetPageScreen(int page, int32_t screenId);
    // 0 for a page outside the set.
    int32_t GetPageScreen(int page) const;
    int32_t GetCurrentScreen() const { return GetPageScreen(m_CurrentPage); }
    int GetPage() const { return m_CurrentPage; }
    int GetPageCount() const { return m_PageCount; }
    bool IsValidPage(int page) const { return page >= 0 && page < m_PageCount; }
    // -1: screens are looked up in the element id table; otherwise below the
    // element with this id.
    void SetScopeElementId(int32_t id) { m_ScopeElementId = id; }
    int32_t GetScopeElementId() const { return m_ScopeElementId; }
    // The screen of an id as ShowPage finds it; null for id 0 or none.
    INTERFACE_ELEMENT* FindScreen(int32_t screenId) const;

private:
    std::vector<int32_t> m_ScreenIds;
    int32_t m_ScopeElementId = -1;
    int m_PageCount = 0;
    int m_CurrentPage = 0;
};

class INTERFACE_PANEL
{
public:
    explicit INTERFACE_PANEL(int pageCount) : m_Pages(pageCount) {}
    virtual ~INTERFACE_PANEL() = default;
    INTERFACE_PANEL(const INTERFACE_PANEL&) = delete;
    INTERFACE_PANEL& operator=(const INTERFACE_PANEL&) = delete;

    // Builds the panel from elements found by id; 0 on failure.
    virtual int Initialise() { return 1; }
    // Releases what Initialise made.
    virtual void Shutdown() {}
    // Non-zero when the panel used the event.
    virtual int HandleEvent(const INTERFACE_EVENT& event)
    {
        (void)event;
        return 0;
    }
    virtual void Update(float frameTime) { (void)frameTime; }
    // Before a page change, with the page being left.
    virtual int OnLeavePage(int page)
    {
        (void)page;
        return 1;
    }
    // After a page change, with the page now shown.
    virtual int OnEnterPage(int page)
    {
        (void)page;
        return 1;
    }
    virtual int GetStartPage() { return 0; }

    int GetPage() const { return m_Pages.GetPage(); }
    // Leaves the current page, shows the new one and enters it (even when it
    // is the current one); returns what OnEnterPage returns. A page outside
    // the set is refused with 0 and nothing is left or entered.
    int SetPage(int page);
    PAGE_SET& GetPageSet() { return m_Pages; }
    const PAGE_SET& GetPageSet() const { return m_Pages; }

protected:
    PAGE_SET m_Pages;
};
