#include "platform/window/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// The folder of the lock files: the session's runtime folder, else a folder
// of the user's own below the temporary folder, so that no other user's copy
// (nor another user's test run) counts as one of this user's.
struct LOCK_FOLDER
{
  std::string m_Path;
  bool m_UsersOwn = false; // below the shared temporary folder: made and checked here
};

LOCK_FOLDER FindLockFolder()
{
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime)
    return {runtime, false};
  const char* temp = std::getenv("TMPDIR");
  std::string path = (temp && *temp) ? temp : "/tmp";
  if (path.back() != '/')
    path += '/';
  path += "varnel-" + std::to_string(getuid());
  return {path, true};
}

// The user's own folder is made on first use, and used only while it is a
// real folder of this user that nobody else can write into: anyone can make
// a folder of that name in the shared temporary folder first.
bool PrepareLockFolder(const LOCK_FOLDER& folder)
{
  if (!folder.m_UsersOwn)
    return true;
  if (mkdir(folder.m_Path.c_str(), 0700) != 0 && errno != EEXIST)
    return false;
  struct stat info = {};
  return lstat(folder.m_Path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Opens the lock file and tries to lock it; the handle, or -1 with the reason.
int TryLock(const char* name, INSTANCE_LOCK::RESULT& result)
{
  result = INSTANCE_LOCK::UNAVAILABLE;
  if (!IsPlainName(name))
    return -1;
  if (!PrepareLockFolder(FindLockFolder()))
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
  std::string path = FindLockFolder().m_Path;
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
