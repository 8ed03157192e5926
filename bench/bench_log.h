#pragma once
// Keeps the diagnostic log quiet while a benchmark runs, counting what would
// have gone to it (a run that reports nothing it should not is checked by it).
#include "core/diagnostics.h"

class MESSAGE_COUNT
{
public:
    MESSAGE_COUNT()
    {
        SetLogMessageHook([this](const char*) { ++m_Count; });
    }
    ~MESSAGE_COUNT() { SetLogMessageHook({}); }
    MESSAGE_COUNT(const MESSAGE_COUNT&) = delete;
    MESSAGE_COUNT& operator=(const MESSAGE_COUNT&) = delete;

    int m_Count = 0;
};
