#pragma once
// The diagnostic trace of the whole system: allocation failures and the engine
// core's error texts are handed to it. It keeps nothing and prints nothing
// unless asked to show itself on standard error (the player does so for the
// game's maker, and for its unattended runs); tests can watch it through a
// hook.

#include <functional>

// Takes a printf-style format and its arguments; always answers 0.
int LogMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// What the user may want to read after a box that sums it up: one line on
// standard error, the player's log, and the same text to the trace. Always
// answers 0.
int LogNotice(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A part of the system that has not joined this player yet: says so once per
// flag in the trace ("<owner>: <what> is not part of this player yet"), then
// stays silent; the caller refuses the work either way.
void LogMissingOnce(bool& said, const char* owner, const char* what);

// Whether every trace text also shows on standard error, one line each with
// its paths as the user types them (texts that are only white space, such as
// a wiped progress line, show nothing). Off until set.
void ShowTraceOnStandardError(bool shown);

// Sees every formatted trace text (cut at 4095 characters); an empty function
// removes it. Only tests install one.
using LOG_MESSAGE_HOOK = std::function<void(const char* text)>;
void SetLogMessageHook(LOG_MESSAGE_HOOK hook);
