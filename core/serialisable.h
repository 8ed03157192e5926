#pragma once
// The base of everything stored in the object text format: it writes itself
// through an OBJECT_WRITER and reads itself back from a text.

class OBJECT_WRITER;

class SERIALISABLE
{
public:
  virtual ~SERIALISABLE() = default;
  virtual bool Write(OBJECT_WRITER& writer) = 0;
  virtual bool Read(const char* text) = 0;
};
