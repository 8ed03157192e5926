#pragma once
// Tells whether another copy of a program runs: each copy holds an advisory
// lock on a file named after it in $XDG_RUNTIME_DIR, else in the user's own
// folder "varnel-<user id>" of the temporary folder ($TMPDIR, else /tmp),
// which only that user may write into. The lock goes with the process, so a
// copy that crashed holds none, and another user's copy is never seen.

#include <string>

class INSTANCE_LOCK
{
public:
  INSTANCE_LOCK() = default;
  ~INSTANCE_LOCK() { Release(); }
  INSTANCE_LOCK(const INSTANCE_LOCK&) = delete;
  INSTANCE_LOCK& operator=(const INSTANCE_LOCK&) = delete;

  enum RESULT
  {
    TAKEN,            // this object holds the lock
    HELD_ELSEWHERE,   // another copy holds it
    UNAVAILABLE,      // the lock file cannot be made or locked (bad name, folder not writable or not the user's own...)
  };
  // Takes the lock of `name` (a plain file name: letters, digits, '.', '_',
  // '-') and tells how it went.
  RESULT TryAcquire(const char* name);
  // True when this object now holds the lock (TryAcquire answered TAKEN).
  bool Acquire(const char* name) { return TryAcquire(name) == TAKEN; }
  void Release();
  bool IsHeld() const { return m_Handle >= 0; }

  // The lock file's host path for a name.
  static std::string GetLockPath(const char* name);

private:
  int m_Handle = -1;
};
