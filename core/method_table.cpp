#include "core/method_table.h"

#include <cstring>

#include "core/diagnostics.h"
#include "core/sorted_names.h"

namespace
{
const char* MethodKey(const OBJECT_METHOD* method)
{
  return method->GetKey();
}
} // namespace

void OBJECT_METHOD::SetName(const char* name)
{
  m_Name = name ? name : "";
  // Folded in place: no second text is made for the key.
  m_Key.assign(m_Name);
  FoldInPlace(m_Key);
}

int OBJECT_METHOD::GetArgumentCount() const
{
  switch (m_Flags & ~HIDDEN_MARK)
  {
  case 2: return 1;
  case 4: return 2;
  case 8: return 3;
  case 16: return 4;
  case 32: return 5;
  case 64: return 6;
  default: return 0;
  }
}

VASK_OBJECT* OBJECT_METHOD::GetOwner() const
{
  return m_Table ? m_Table->GetOwner() : nullptr;
}

int OBJECT_METHOD::Dispatch(OBJECT_METHOD* method, PROPERTY* a1, PROPERTY* a2, PROPERTY* a3, PROPERTY* a4, PROPERTY* a5,
                            PROPERTY* a6)
{
  if (!method)
    return 0;
  switch (method->GetArgumentCount())
  {
  case 1: return method->Invoke1(a1);
  case 2: return method->Invoke2(a1, a2);
  case 3: return method->Invoke3(a1, a2, a3);
  case 4: return method->Invoke4(a1, a2, a3, a4);
  case 5: return method->Invoke5(a1, a2, a3, a4, a5);
  case 6: return method->Invoke6(a1, a2, a3, a4, a5, a6);
  default: return method->Invoke0();
  }
}

METHOD_TABLE::~METHOD_TABLE()
{
  m_Sorted.Clear();
  m_Methods.DeleteAll();
}


bool METHOD_TABLE::Add(std::unique_ptr<OBJECT_METHOD> method)
{
  if (!method)
    return false;
  if (m_Methods.Contains(method.get()))
  {
    method.release(); // already ours: the table keeps owning it
    return false;
  }
  // One search finds both a taken name and the place of a new one.
  // Both sides are folded keys: they compare byte by byte.
  const char* key = method->GetKey();
  int index = PartitionPoint(m_Sorted, [key](const OBJECT_METHOD* other) { return CompareKeys(other->GetKey(), key) < 0; });
  if (index < m_Sorted.GetCount() && CompareKeys(m_Sorted[index]->GetKey(), key) == 0)
  {
    // The first registration keeps the name (controllers register in type
    // order); a clash would otherwise go unnoticed by the game's author.
    LogMessage("Method \"%s\" is already registered; the later one is ignored\n", method->GetName());
    return false;
  }
  int before = m_Methods.GetCount();
  if (m_Methods.Append(method.get()) == before)
    return false;
  if (!m_Sorted.InsertAt(index, method.get()))
  {
    m_Methods.RemoveAt(before);
    return false;
  }
  method.release();
  return true;
}

OBJECT_METHOD* METHOD_TABLE::Find(const char* name) const
{
  if (!name)
    return nullptr;
  int index = LowerBoundByKey(m_Sorted, name, MethodKey);
  if (index < m_Sorted.GetCount() && CompareFolded(m_Sorted[index]->GetKey(), name) == 0)
    return m_Sorted[index];
  return nullptr;
}

int METHOD_TABLE::Invoke(const char* name, PROPERTY* a1, PROPERTY* a2, PROPERTY* a3, PROPERTY* a4, PROPERTY* a5,
                         PROPERTY* a6)
{
  return OBJECT_METHOD::Dispatch(Find(name), a1, a2, a3, a4, a5, a6);
}

int METHOD_TABLE::MarkAll()
{
  for (OBJECT_METHOD* method : m_Methods)
    method->SetFlags(method->GetFlags() | OBJECT_METHOD::HIDDEN_MARK);
  return m_Methods.GetCount();
}
