/*
 * Finds the network module's backend on first use and keeps the answer, even null, for later
 * calls.
 */
#include "platform/net/http_backend.h"

#include "platform/files/loadable_module.h"

HTTP_BACKEND* GetHttpBackend()
{
  static HTTP_BACKEND* const backend = [] {
    using ENTRY = HTTP_BACKEND* (*)();
    auto entry = reinterpret_cast<ENTRY>(FindModuleEntry("libvarnel_net.so", HTTP_BACKEND_ENTRY, "internet"));
    return entry ? entry() : nullptr;
  }();
  return backend;
}
