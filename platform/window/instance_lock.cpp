#include "platform/window/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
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

// Opens the lock file and tries to lock it; the handle, or -1 with the reason.
int TryLock(const char* name, INSTANCE_LOCK::RESULT& result)
{
  result = INSTANCE_LOCK::UNAVAILABLE;
  if (!IsPlainName(name))
    return -1;
  std::string path = INSTANCE_LOCK::GetLockPath(name);
  int handle = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (handle < 0)
    return -1;
  if (flock(handle, LOCK_EX | LOCK_NB) != 0)
  {
    // Only a lock that is taken means another copy; any other error is ours.
    if (errno == EWOULDBLOCK)
      result = INSTANCE_LOCK::HELD_ELSEWHERE;
    close(handle);
    return -1;
  }
  result = INSTANCE_LOCK::TAKEN;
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

INSTANCE_LOCK::RESULT INSTANCE_LOCK::TryAcquire(const char* name)
{
  if (m_Handle >= 0)
    return TAKEN;
  RESULT result = UNAVAILABLE;
  m_Handle = TryLock(name, result);
  return result;
}

void INSTANCE_LOCK::Release()
{
  if (m_Handle >= 0)
  {
    close(m_Handle);
    m_Handle = -1;
  }
}
