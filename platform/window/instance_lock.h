#pragma once
// Tells whether another copy of a program runs: each copy holds an advisory
// lock on a file named after it in $XDG_RUNTIME_DIR (else the temporary
// folder). The lock goes with the process, so a copy that crashed holds none.

#include <string>

class INSTANCE_LOCK
{
public:
  INSTANCE_LOCK() = default;
  ~INSTANCE_LOCK() { Release(); }
  INSTANCE_LOCK(const INSTANCE_LOCK&) = delete;
  INSTANCE_LOCK& operator=(const INSTANCE_LOCK&) = delete;

  // Takes the lock of `name` (a plain file name: letters, digits, '.', '_',
  // '-'). True when this object now holds it, false when another copy does or
  // the lock file cannot be made.
  bool Acquire(const char* name);
  void Release();
  bool IsHeld() const { return m_Handle >= 0; }

  // The lock file's host path for a name.
  static std::string GetLockPath(const char* name);

private:
  int m_Handle = -1;
};
