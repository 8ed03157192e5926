#pragma once
// The hypertext box as the interface file makes it: an element with its
// rectangle, flags, tooltip and text-control words, so that the tree keeps
// its place and id. Its document, layout and drawing come with the hypertext
// control; until then it draws nothing and says so once in the trace.

#include "ui/interface_element.h"
#include "ui/text_control_interface.h"

class HYPERTEXTBOX_CONTROL : public INTERFACE_ELEMENT, public TEXT_CONTROL_INTERFACE
{
public:
    // Kind flag set; it can have the focus, as text controls can.
    HYPERTEXTBOX_CONTROL();
    ~HYPERTEXTBOX_CONTROL() override;

    // Draws nothing: 0.
    int Draw(void* context, int x, int y, int force) override;

    // No document: no lines to scroll.
    void SetScrollPosition(int32_t line) override;
    int32_t GetScrollPosition() const override { return 0; }
    int32_t GetLineCount() const override { return 0; }
    int32_t GetVisibleLineCount() const override { return 0; }
};
