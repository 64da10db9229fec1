// Running shell commands, quoting words for them, polling with a timeout,
// and scratch files: what the tests of real programs share.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace tonekit_test {

// Runs `command` through the shell; its standard output, and the exit
// status in `status` when given (-1 when a signal ended it).
std::string Shell(const std::string& command, int* status = nullptr);

// One shell word that stands for `text` exactly.
std::string Quote(const std::string& text);

// Polls `condition` every 20 ms until it holds or `timeout` passes.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
// The file's size in bytes; 0 when there is none.
std::int64_t FileSize(const std::string& path);
// Writes `text` to `path` and makes it executable.
void WriteScript(const std::string& path, const std::string& text);

// A scratch directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace tonekit_test
