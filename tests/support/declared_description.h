// What a test compares of an object's declarations: its property set and its
// method table as everything observable of them, in one text each.
#pragma once

#include <cctype>
#include <string>
#include <vector>

#include "core/method_table.h"
#include "core/object_memory_writer.h"
#include "core/property_manager.h"

// Everything observable of a set: each property in order, which one each
// spelling of each name finds, and the written text.
inline std::string DescribeSet(const PROPERTY_MANAGER& set)
{
  std::string text;
  std::vector<std::string> spellings;
  for (int i = 0; i < set.GetCount(); ++i)
  {
    const PROPERTY* property = set.GetAt(i);
    text += std::string(property->GetName()) + "|" + std::to_string(int(property->GetValueKind())) + "|" +
            property->GetValue().AsText() + "|" + std::to_string(property->GetFlags()) + "|" +
            std::to_string(property->GetTag()) + "|" + std::to_string(property->GetCallbackCount()) + "\n";
    std::string upper = property->GetName();
    for (char& c : upper)
      c = char(std::toupper(static_cast<unsigned char>(c)));
    spellings.push_back(property->GetName());
    spellings.push_back(upper);
  }
  spellings.push_back("missing");
  for (const std::string& spelling : spellings)
  {
    const PROPERTY* found = set.Find(spelling);
    int index = -1;
    for (int i = 0; i < set.GetCount(); ++i)
      if (set.GetAt(i) == found)
        index = i;
    text += spelling + "->" + std::to_string(index) + "\n";
  }
  OBJECT_MEMORY_WRITER writer;
  writer.SetIndented(true);
  const_cast<PROPERTY_MANAGER&>(set).Write(writer);
  return text + writer.GetText();
}

// Each method in order with its texts, flags and stored arguments, and which
// one each spelling of each name finds.
inline std::string DescribeTable(const METHOD_TABLE& table)
{
  std::string text;
  for (int i = 0; i < table.GetCount(); ++i)
  {
    const OBJECT_METHOD* method = table.GetAt(i);
    text += std::string(method->GetName()) + "|" + method->GetSentence() + "|" + std::to_string(method->GetFlags());
    for (int a = 1; a <= method->GetArgumentCount(); ++a)
      text += "|" + method->GetArgument(a)->GetValue().AsText();
    text += "\n";
  }
  for (int i = 0; i < table.GetCount(); ++i)
  {
    std::string lower = table.GetAt(i)->GetName();
    for (char& c : lower)
      c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string& spelling : {std::string(table.GetAt(i)->GetName()), lower})
    {
      const OBJECT_METHOD* found = table.Find(spelling.c_str());
      text += spelling + "->" + (found ? found->GetName() : "none") + "\n";
    }
  }
  return text + "missing->" + (table.Find("missing") ? "found" : "none");
}
