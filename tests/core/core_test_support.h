#pragma once
// Helpers shared by the core tests.

#include <filesystem>
#include <numbers>
#include <string>

#include "platform/files/files.h"

inline constexpr float PI = std::numbers::pi_v<float>;

// A host path (as a test folder gives it) in the form the file layer takes.
inline std::string SystemPath(const std::filesystem::path& host)
{
  return ToSystemPath(host.string());
}
