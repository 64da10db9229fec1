// A file written whole or not at all: into a temporary file beside it,
// renamed over it only once complete.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace tonekit_cli {

// A temporary file beside `path`, removed unless Keep() renames it over it.
class TemporaryBeside {
 public:
  explicit TemporaryBeside(const std::string& path) : target_(path) {
    const std::filesystem::path p(path);
    temporary_ = (p.parent_path() / ("." + p.filename().string() + ".XXXXXX")).string();
    fd_ = mkstemp(temporary_.data());
    if (fd_ < 0) {
      error_ = std::strerror(errno);
      return;
    }
    // The permissions a new file gets, not mkstemp's private ones.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
  }
  ~TemporaryBeside() {
    if (fd_ >= 0 && !kept_) unlink(temporary_.c_str());
  }
  int fd() const { return fd_; }
  const std::string& error() const { return error_; }
  bool Keep() {
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
      error_ = std::strerror(errno);
      return false;
    }
    return kept_ = true;
  }

 private:
  std::string target_;
  std::string temporary_;
  std::string error_;
  int fd_ = -1;
  bool kept_ = false;
};

}  // namespace tonekit_cli
