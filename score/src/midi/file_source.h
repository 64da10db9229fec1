// A MIDI file on disk, read where it is asked for, a chunk at a time: the
// reader's only edge to the file system.
#pragma once

#include <memory>
#include <string>

#include "midi/byte_source.h"

namespace tonekit::midi {

class FileSource final : public ByteSource {
 public:
  // The file at `path`, or null with the system's reason in `error`.
  static std::unique_ptr<FileSource> Open(const std::string& path, std::string& error);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::uint64_t Size() const override { return size_; }
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

  int fd_;
  std::uint64_t size_;
};

}  // namespace tonekit::midi
