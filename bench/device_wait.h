#pragma once
// Waits until a device has drawn everything asked of it: an event issued
// now, polled with a flush until it is met.
#include "platform/graphics/d3d9.h"

inline void WaitForEvent(IDirect3DQuery9* event)
{
    if (!event || FAILED(event->Issue(D3DISSUE_END)))
        return;
    BOOL done = FALSE;
    while (event->GetData(&done, sizeof done, D3DGETDATA_FLUSH) == S_FALSE)
    {
    }
}
