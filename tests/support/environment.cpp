// NAME=value words and scoped variables.
#include "environment.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

namespace tonekit_test {

// Edits lists of NAME=value words for child programs, and changes this process's own variables for
// a scope. Overridden and ProcessEnvironment work on copies; ScopedEnvironment saves the old value
// when made and restores it when destroyed.
std::vector<std::string> Overridden(std::vector<std::string> base,
                                    const std::vector<std::string>& overrides) {
  for (const std::string& word : overrides) {
    const auto equals = word.find('=');
    // With the = included, an override of A leaves AB=1 alone; for a bare NAME, substr takes the
    // whole word.
    const std::string prefix = word.substr(0, equals) + "=";
    std::erase_if(base, [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    if (equals != std::string::npos) base.push_back(word);
  }
  return base;
}

std::vector<std::string> ProcessEnvironment() {
  std::vector<std::string> words;
  for (char** e = environ; *e != nullptr; ++e) words.emplace_back(*e);
  return words;
}

ScopedEnvironment::ScopedEnvironment(const std::string& name, const char* value) : name_(name) {
  if (const char* old = getenv(name.c_str())) {
    was_set_ = true;
    // Copied, because the setenv below may invalidate the pointer.
    old_value_ = old;
  }
  if (value != nullptr) {
    setenv(name.c_str(), value, 1);
  } else {
    unsetenv(name.c_str());
  }
}

ScopedEnvironment::~ScopedEnvironment() {
  if (was_set_) {
    setenv(name_.c_str(), old_value_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

}  // namespace tonekit_test
