// A variable of the test process's environment, set or removed for one
// scope and given back as it was afterwards, however the test leaves the
// scope: the platforms read the environment of the process itself (the
// drive variables), and a test that left one behind would change the tests
// after it.
#pragma once

#include <optional>
#include <string>

namespace dtw::testing {

class ScopedEnvironment {
 public:
  // Sets name to value; a value of std::nullopt removes the variable.
  ScopedEnvironment(std::string name, const std::optional<std::string>& value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> before_;
};

}  // namespace dtw::testing
