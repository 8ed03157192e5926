#pragma once
// What a user would read back from the interface's text: a hypertext box's
// words and the clipboard's text.

#include <memory>
#include <string>

#include "hypertext/hypertext_view.h"
#include "platform/window/clipboard.h"
#include "ui/interface_hypertext_box.h"

// A box's text as plain text, without the line end after its last line.
inline std::string ReadBoxPlainText(HYPERTEXTBOX_CONTROL& box)
{
  std::unique_ptr<char[]> text = box.GetDocumentText(HT_FORMAT_PLAIN);
  std::string plain = text ? text.get() : "";
  while (!plain.empty() && (plain.back() == '\n' || plain.back() == '\r'))
    plain.pop_back();
  return plain;
}

// The clipboard's text; "<closed>" when it cannot be opened, "<none>" when
// it holds no text.
inline std::string ReadClipboardText()
{
  if (!OpenClipboard(nullptr))
    return "<closed>";
  std::string text = "<none>";
  if (HANDLE data = GetClipboardData(CF_TEXT))
    if (const char* bytes = static_cast<const char*>(GlobalLock(data)))
    {
      text = bytes;
      GlobalUnlock(data);
    }
  CloseClipboard();
  return text;
}
