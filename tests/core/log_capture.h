#pragma once
// Collects what reaches the diagnostic trace while it lives.
#include <string>
#include <vector>

#include "core/diagnostics.h"

struct LOG_CAPTURE
{
  LOG_CAPTURE()
  {
    SetLogMessageHook([this](const char* text) {
      m_Lines.push_back(text);
      m_Text += text;
    });
  }
  ~LOG_CAPTURE() { SetLogMessageHook(nullptr); }
  LOG_CAPTURE(const LOG_CAPTURE&) = delete;
  LOG_CAPTURE& operator=(const LOG_CAPTURE&) = delete;

  // Each message as it came, and all of them run together.
  std::vector<std::string> m_Lines;
  std::string m_Text;
};
