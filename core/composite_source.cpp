/*
 * Presents several readers as one by forwarding each call to a member. Open chooses the member and
 * keeps it in m_Current, and the data calls then go straight there until Close clears it; with no
 * current member they give a fallback value instead. m_Members holds the search order and m_Owned
 * the ones to delete, so a source leaves both together. The merged name list is dropped when the
 * members change.
 */
#include "core/composite_source.h"

FILEREADER_COMPOSITE::~FILEREADER_COMPOSITE()
{
  // Closing comes first because m_Current may be an owned member that the next line deletes.
  FILEREADER_COMPOSITE::Close();
  m_Owned.DeleteAll();
  m_Members.Clear();
}

int FILEREADER_COMPOSITE::AddSource(FILEREADER* source, bool owned)
{
  if (!source || !source->GetName())
    return 0;
  // A source already owned is accepted without a second entry, so it cannot be deleted twice.
  if (m_Owned.Contains(source))
    return 1;
  m_Members.Append(source);
  if (owned)
    m_Owned.Append(source);
  // The merged list is made again when it is next asked for: a copy of a
  // source of many entries that never lists them copies none of them.
  FreeFileList();
  return 1;
}

int FILEREADER_COMPOSITE::RemoveSource(FILEREADER* source)
{
  if (!source || !m_Members.Contains(source))
    return 0;
  // m_Current must not outlive its member: Close still calls into it, so this comes before the
  // delete.
  if (m_Current == source)
    Close();
  m_Members.Remove(source);
  if (m_Owned.Remove(source))
    delete source;
  // BuildFileList adds to a list that exists, so the old one goes first or the removed member's
  // names would stay.
  FreeFileList();
  BuildFileList();
  return 1;
}

void FILEREADER_COMPOSITE::MergeFileList(FILEREADER* member)
{
  if (!m_FileList)
    m_FileList = new FILE_LIST;
  FILE_LIST* list = member ? member->GetFileList() : nullptr;
  if (!list)
    return;
  // Copies, so that a member that builds its list anew leaves ours intact.
  for (int i = 0; i < list->GetCount(); ++i)
    AppendToFileList(list->GetAt(i));
}

FILEREADER* FILEREADER_COMPOSITE::FindMember(const char* name)
{
  // Backwards, so that a member added later hides the same name in an earlier one.
  for (int i = m_Members.GetCount() - 1; i >= 0; --i)
    if (m_Members.GetAt(i)->FileExists(name))
      return m_Members.GetAt(i);
  return nullptr;
}

int FILEREADER_COMPOSITE::FileExists(const char* name)
{
  return FindMember(name) != nullptr;
}

char* FILEREADER_COMPOSITE::GetFullPath(const char* name)
{
  FILEREADER* member = FindMember(name);
  return member ? member->GetFullPath(name) : nullptr;
}

intptr_t FILEREADER_COMPOSITE::Open(const char* name, int mode, uint32_t flags)
{
  if (FILEREADER* member = FindMember(name))
  {
    // The member that lists the name decides alone: when it fails to open the file, the others are
    // not tried.
    const intptr_t result = member->OpenFile(name, mode, flags);
    if (result)
      m_Current = member;
    return result;
  }
  for (int i = 0; i < m_Members.GetCount(); ++i)
  {
    FILEREADER* member = m_Members.GetAt(i);
    if (const intptr_t result = member->OpenFile(name, mode, flags))
    {
      m_Current = member;
      return result;
    }
  }
  return 0;
}

int FILEREADER_COMPOSITE::BuildFileList()
{
  if (!m_FileList)
    m_FileList = new FILE_LIST;
  for (int i = 0; i < m_Members.GetCount(); ++i)
    MergeFileList(m_Members.GetAt(i));
  return m_Members.GetCount();
}

int FILEREADER_COMPOSITE::CanOpen(const char* name)
{
  for (int i = 0; i < m_Members.GetCount(); ++i)
    if (m_Members.GetAt(i)->CanOpen(name))
      return 1;
  return 0;
}

int FILEREADER_COMPOSITE::IsSameSource(FILEREADER_BASE* other)
{
  if (!other)
    return 0;
  // Another composite asks its own members in turn, so two composites match when any pair of their
  // members does.
  for (int i = 0; i < m_Members.GetCount(); ++i)
    if (other->IsSameSource(m_Members.GetAt(i)))
      return 1;
  return 0;
}

int FILEREADER_COMPOSITE::HasName(const char* text) const
{
  for (int i = 0; i < m_Members.GetCount(); ++i)
    if (m_Members.GetAt(i)->HasName(text))
      return 1;
  return 0;
}

int FILEREADER_COMPOSITE::Detach()
{
  Close();
  while (m_Members.GetCount() > 0)
    RemoveSource(m_Members.GetAt(m_Members.GetCount() - 1));
  // The last removal left an empty list behind; without it the next GetFileList builds anew.
  FreeFileList();
  m_SourceName.clear();
  return 1;
}

void FILEREADER_COMPOSITE::Close()
{
  if (m_Current)
    m_Current->Close();
  m_Current = nullptr;
  FILEREADER::Close();
}

int FILEREADER_COMPOSITE::Rewind()
{
  return m_Current ? m_Current->Rewind() : 0;
}

FILEREADER* FILEREADER_COMPOSITE::Clone()
{
  auto* clone = new FILEREADER_COMPOSITE;
  CopySettingsTo(*clone);
  if (GetName())
    clone->SetSource(GetName());
  for (int i = 0; i < m_Members.GetCount(); ++i)
  {
    FILEREADER* member = m_Members.GetAt(i)->Clone();
    if (!member)
      continue;
    // The clone owns the copies. AddSource refuses a source without a name, and a copy it did not
    // take has no other owner.
    if (!member->GetName() || !clone->AddSource(member, true))
      delete member;
  }
  return clone;
}

char* FILEREADER_COMPOSITE::GetData()
{
  return m_Current ? m_Current->GetData() : nullptr;
}

int64_t FILEREADER_COMPOSITE::GetSize()
{
  return m_Current ? m_Current->GetSize() : 0;
}

int64_t FILEREADER_COMPOSITE::GetRemaining()
{
  return m_Current ? m_Current->GetRemaining() : 0;
}

char* FILEREADER_COMPOSITE::DetachData()
{
  // The data is taken before Close, which would free a block that the member still holds.
  char* data = m_Current ? m_Current->DetachData() : nullptr;
  Close();
  return data;
}

int FILEREADER_COMPOSITE::UngetByte(int c)
{
  return m_Current ? m_Current->UngetByte(c) : c;
}

int FILEREADER_COMPOSITE::ReadByte()
{
  return m_Current ? m_Current->ReadByte() : 0;
}

int16_t FILEREADER_COMPOSITE::ReadShort()
{
  return m_Current ? m_Current->ReadShort() : 0;
}

int32_t FILEREADER_COMPOSITE::ReadInt()
{
  return m_Current ? m_Current->ReadInt() : 0;
}

float FILEREADER_COMPOSITE::ReadFloat()
{
  return m_Current ? m_Current->ReadFloat() : 0.0f;
}

double FILEREADER_COMPOSITE::ReadDouble()
{
  return m_Current ? m_Current->ReadDouble() : 0.0;
}

size_t FILEREADER_COMPOSITE::Read(void* dst, size_t size, size_t count)
{
  return m_Current ? m_Current->Read(dst, size, count) : 0;
}

int64_t FILEREADER_COMPOSITE::ReadText(char* dst, int64_t n)
{
  return m_Current ? m_Current->ReadText(dst, n) : -1;
}

int FILEREADER_COMPOSITE::Seek(int32_t low, int32_t high, int origin)
{
  return m_Current ? m_Current->Seek(low, high, origin) : 0;
}

int64_t FILEREADER_COMPOSITE::Tell()
{
  return m_Current ? m_Current->Tell() : 0;
}
