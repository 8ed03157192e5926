#include "platform/window/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

namespace
{
bool IsPlainName(const char* name)
{
  if (!name || !*name)
    return false;
  for (const char* p = name; *p; ++p)
  {
    char c = *p;
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                 c == '_' || c == '-';
    if (!plain)
      return false;
  }
  return name[0] != '.';
}

std::string LockFolder()
{
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime)
    return runtime;
  const char* temp = std::getenv("TMPDIR");
  if (temp && *temp)
    return temp;
  return "/tmp";
}

// Opens the lock file and tries to lock it; -1 when held elsewhere or on failure.
int TryLock(const char* name)
{
  if (!IsPlainName(name))
    return -1;
  std::string path = INSTANCE_LOCK::GetLockPath(name);
  int handle = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (handle < 0)
    return -1;
  if (flock(handle, LOCK_EX | LOCK_NB) != 0)
  {
    close(handle);
    return -1;
  }
  return handle;
}
} // namespace

std::string INSTANCE_LOCK::GetLockPath(const char* name)
{
  std::string path = LockFolder();
  if (path.back() != '/')
    path += '/';
  path += name ? name : "";
  path += ".lock";
  return path;
}

bool INSTANCE_LOCK::Acquire(const char* name)
{
  if (m_Handle >= 0)
    return true;
  m_Handle = TryLock(name);
  return m_Handle >= 0;
}

void INSTANCE_LOCK::Release()
{
  if (m_Handle >= 0)
  {
    close(m_Handle);
    m_Handle = -1;
  }
}
