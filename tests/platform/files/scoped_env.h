#pragma once
// Sets (or, with null, removes) an environment variable for the life of the
// object and puts the old value back after, so tests can point the temporary
// folder or the settings store somewhere of their own.

#include <cstdlib>
#include <string>

class SCOPED_ENV
{
public:
  SCOPED_ENV(const char* name, const char* value) : m_Name(name)
  {
    const char* old = std::getenv(name);
    m_Had = old != nullptr;
    if (old)
      m_Old = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~SCOPED_ENV()
  {
    if (m_Had)
      setenv(m_Name.c_str(), m_Old.c_str(), 1);
    else
      unsetenv(m_Name.c_str());
  }
  SCOPED_ENV(const SCOPED_ENV&) = delete;
  SCOPED_ENV& operator=(const SCOPED_ENV&) = delete;

private:
  std::string m_Name;
  std::string m_Old;
  bool m_Had = false;
};
