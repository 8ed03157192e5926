#pragma once
// A list of member sources seen as one: each file is opened from the member
// that holds it. A member that lists the name (the last added first) is
// preferred; a name that no member lists is tried in the members in the order
// they were added.

#include "core/file_reader.h"

class FILEREADER_COMPOSITE : public FILEREADER
{
public:
  FILEREADER_COMPOSITE() = default;
  ~FILEREADER_COMPOSITE() override;

  int GetType() const override { return FILEREADER_KIND_COMPOSITE; }
  // Adds a member (deleted by the composite when `owned`). False for a null
  // source or one without a source name.
  int AddSource(FILEREADER* source, bool owned);
  // Removes a member (deleting it when owned) and builds the file list anew.
  int RemoveSource(FILEREADER* source);
  // The last-added member whose FileExists accepts the name; null when none.
  FILEREADER* FindMember(const char* name);
  int GetMemberCount() const { return m_Members.GetCount(); }
  FILEREADER* GetMember(int index) const { return m_Members.GetAt(index); }
  FILEREADER* GetCurrentMember() const { return m_Current; }

  int FileExists(const char* name) override;
  char* GetFullPath(const char* name) override;
  intptr_t Open(const char* name, int mode, uint32_t flags) override;
  // Merges the members' file lists in member order, when the list is first
  // asked for after the members changed; the number of members.
  int BuildFileList() override;
  int CanOpen(const char* name) override;
  int IsSameSource(FILEREADER_BASE* other) override;
  int HasName(const char* text) const override;
  int Detach() override;
  void Close() override;
  int Rewind() override;
  FILEREADER* Clone() override;

  // Forwarded to the member that opened the current file.
  char* GetData() override;
  int64_t GetSize() override;
  int64_t GetRemaining() override;
  char* DetachData() override;
  int UngetByte(int c) override;
  int ReadByte() override;
  int16_t ReadShort() override;
  int32_t ReadInt() override;
  float ReadFloat() override;
  double ReadDouble() override;
  size_t Read(void* dst, size_t size, size_t count) override;
  int64_t ReadText(char* dst, int64_t n) override;
  int Seek(int32_t low, int32_t high, int origin) override;
  int64_t Tell() override;

private:
  void MergeFileList(FILEREADER* member);

  POINTER_ARRAY<FILEREADER> m_Members;
  FILEREADER* m_Current = nullptr;
  POINTER_ARRAY<FILEREADER> m_Owned;
};
