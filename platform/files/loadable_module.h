#pragma once
// Parts of the platform layers whose backing libraries are large and seldom
// needed (video decoding, HTTP) are built as modules of their own and loaded
// the first time they are used, so that a program that never plays a video or
// reads over the network does not pay for loading those libraries at start.

// The named entry of the module file `fileName` (for example
// "libvarnel_media.so"), loaded on the first call and kept for the life of
// the process. The module is looked for beside the running executable first,
// then in the folder the build put it in. Null when it cannot be loaded; the
// loader's reason is then written to standard error, prefixed by `layer`.
// Callers ask once and keep the answer.
void* FindModuleEntry(const char* fileName, const char* entryName, const char* layer);
