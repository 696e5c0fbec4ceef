/*
 * Saves a variable's value, sets the new one and has the destructor put the old one back;
 * std::nullopt stands for a variable that does not exist, so one absent before is removed again.
 */
#include "tests/support/scoped_environment.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace dtw::testing {
namespace {

#ifdef _WIN32
// The Windows platform reads the wide environment; the tests name their
// values in UTF-8.
std::wstring wide(const std::string& text) {
  // The conversion fails on a length of zero, so empty text never reaches it.
  if (text.empty()) return {};
  int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring converted(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), converted.data(),
                      length);
  return converted;
}

std::optional<std::string> current(const std::string& name) {
  std::wstring value(32767, L'\0');  // the largest a variable can hold
  // A variable set to nothing also gives length 0 and may leave the last error as it was, so an
  // older ERROR_ENVVAR_NOT_FOUND must be cleared first.
  SetLastError(ERROR_SUCCESS);
  DWORD length =
      GetEnvironmentVariableW(wide(name).c_str(), value.data(), static_cast<DWORD>(value.size()));
  if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  value.resize(length);
  int bytes = WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(value.size()), nullptr,
                                  0, nullptr, nullptr);
  std::string converted(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(value.size()), converted.data(),
                      bytes, nullptr, nullptr);
  return converted;
}

void put(const std::string& name, const std::optional<std::string>& value) {
  SetEnvironmentVariableW(wide(name).c_str(), value ? wide(*value).c_str() : nullptr);
}
#else
std::optional<std::string> current(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  // Copied at once, because a later setenv may overwrite what getenv points to.
  return std::string(value);
}

void put(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}
#endif

}  // namespace

// name_ is declared first, so before_ reads it already filled; the old value must be taken before
// put replaces it.
ScopedEnvironment::ScopedEnvironment(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)), before_(current(name_)) {
  put(name_, value);
}

ScopedEnvironment::~ScopedEnvironment() {
  put(name_, before_);
}

}  // namespace dtw::testing
