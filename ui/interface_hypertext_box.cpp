#include "ui/interface_hypertext_box.h"

#include "core/diagnostics.h"

namespace
{

// Once per program, so that a box drawn every frame does not fill the trace.
void ReportMissingHypertext()
{
    static bool s_Reported = false;
    if (s_Reported)
        return;
    s_Reported = true;
    LogMessage("HYPERTEXTBOX_CONTROL: hypertext boxes are not drawn yet");
}

} // namespace

HYPERTEXTBOX_CONTROL::HYPERTEXTBOX_CONTROL()
{
    AddFlags(ELEMENT_HYPERTEXTBOX);
    SetCanHaveFocus(1);
}

HYPERTEXTBOX_CONTROL::~HYPERTEXTBOX_CONTROL() = default;

int HYPERTEXTBOX_CONTROL::Draw(void*, int, int, int)
{
    ReportMissingHypertext();
    return 0;
}

void HYPERTEXTBOX_CONTROL::SetScrollPosition(int32_t)
{
}
