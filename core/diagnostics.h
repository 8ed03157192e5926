#pragma once
// The diagnostic trace of the whole system: allocation failures and the engine
// core's error texts are handed to it. It keeps nothing and prints nothing;
// tests can watch it through a hook.

#include <functional>

// Takes a printf-style format and its arguments; always answers 0.
int LogMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Sees every formatted trace text (cut at 4095 characters); an empty function
// removes it. Only tests install one.
using LOG_MESSAGE_HOOK = std::function<void(const char* text)>;
void SetLogMessageHook(LOG_MESSAGE_HOOK hook);
