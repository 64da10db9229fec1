// Environments for the programs the tests start: NAME=value words where a
// later word for a name replaces an earlier one (getenv would find the
// first), and a word that is a bare NAME removes it.
#pragma once

#include <string>
#include <vector>

namespace tonekit_test {

// `base` with `overrides` applied in order.
std::vector<std::string> Overridden(std::vector<std::string> base, const std::vector<std::string>& overrides);

// This process's own environment, as NAME=value words.
std::vector<std::string> ProcessEnvironment();

// A variable of this process set (or, with no value, unset) for a scope,
// and put back as it was at its end.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const std::string& name, const char* value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  bool was_set_ = false;
  std::string old_value_;
};

}  // namespace tonekit_test
