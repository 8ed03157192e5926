#pragma once
// The program's options: seventeen engine options known by index and the
// player's options known by name, each a typed value with a default. They
// come from the defaults, then the options file (key=value lines), then the
// command line's switches.

#include <memory>

#include "core/property_manager.h"
#include "core/typed_value.h"

class APP_OPTIONS
{
public:
  // The engine options, in the order of the set.
  enum OPTION : int
  {
    OPTION_WINDOWED = 0,
    OPTION_REFRAST = 1,
    OPTION_WAITVBL = 2,
    OPTION_STRETCH = 3,
    OPTION_DEVMODE = 4,
    OPTION_DISKMODE = 5,
    OPTION_SYSCUR = 6,
    OPTION_PFDEBUG = 7,
    OPTION_WIDTH = 8,
    OPTION_HEIGHT = 9,
    OPTION_MAXFRAMEDELTA = 10,
    OPTION_AUTOSAVE = 11,
    OPTION_ARCHIVE = 12,
    OPTION_ASCFILE = 13,
    OPTION_AUTOSAVEPATH = 14,
    OPTION_LOADSAVEPATH = 15,
    OPTION_NOSURROUND = 16,
    ENGINE_OPTION_COUNT = 17,
  };

  APP_OPTIONS() = default;
  virtual ~APP_OPTIONS() = default;
  APP_OPTIONS(const APP_OPTIONS&) = delete;
  APP_OPTIONS& operator=(const APP_OPTIONS&) = delete;

  // Creates the engine options with their defaults, in index order; 1 when the
  // set then holds exactly those.
  int SetDefaults();
  // The value of an engine option (the shared empty value for a bad index or
  // once the options are destroyed).
  const TYPED_VALUE& GetOption(int index) const;
  void SetOption(int index, const TYPED_VALUE& value);
  // The value of the option of that name (without regard to case), or the
  // shared empty value: false, 0, "".
  const TYPED_VALUE& FindOption(const char* name) const;
  // A named option (tag -1, flags 0).
  PROPERTY* AddOption(const char* name, const TYPED_VALUE& value);
  // Options take the values of the file's keys that name them; a file that
  // cannot be read changes nothing. 1 when the file was read.
  int ReadOptionsFile(const char* path);
  // Each switch of the command line, "-" and an option's name as a whole
  // argument outside quotes (without regard to case), turns that option on
  // when it is a bool.
  void ApplyCommandLine(const char* text);
  void Destroy();

  // The set itself; null once destroyed.
  PROPERTY_MANAGER* GetProperties() const { return m_Properties.get(); }

  // The value answered for options that do not exist.
  static const TYPED_VALUE& GetEmptyValue();

private:
  PROPERTY_MANAGER& Properties();

  std::unique_ptr<PROPERTY_MANAGER> m_Properties;
};
