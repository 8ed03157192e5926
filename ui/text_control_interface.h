#pragma once
// What the text box and the hypertext box share: read-only, justification and
// single-line words from the interface file, and scrolling by lines.

#include <cstdint>

class TEXT_CONTROL_INTERFACE
{
public:
    virtual ~TEXT_CONTROL_INTERFACE() = default;

    virtual void SetReadOnly(int32_t value) { m_ReadOnly = value ? 1 : 0; }
    virtual int32_t IsReadOnly() const { return m_ReadOnly; }
    // The first visible line; the control draws again.
    virtual void SetScrollPosition(int32_t line) = 0;
    virtual int32_t GetScrollPosition() const = 0;
    virtual int32_t GetLineCount() const = 0;
    virtual int32_t GetVisibleLineCount() const = 0;

    void SetJustifyStyle(int32_t style) { m_Justify = style; }
    int32_t GetJustifyStyle() const { return m_Justify; }
    void SetSingleLine(int32_t on) { m_SingleLine = on ? 1 : 0; }
    int32_t IsSingleLine() const { return m_SingleLine; }

protected:
    int32_t m_ReadOnly = 0;
    int32_t m_Justify = 0;
    int32_t m_SingleLine = 0;
};
