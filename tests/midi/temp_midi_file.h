// A MIDI file of its own for a test, written from bytes and removed after.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace midi_files {

class TempMidiFile {
 public:
  explicit TempMidiFile(const std::vector<std::uint8_t>& bytes)
      : path_(std::filesystem::temp_directory_path() /
              ("tonekit-midi-test-" + std::to_string(getpid()) + "-" + std::to_string(next_++) + ".mid")) {
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  TempMidiFile(const TempMidiFile&) = delete;
  TempMidiFile& operator=(const TempMidiFile&) = delete;
  ~TempMidiFile() { std::filesystem::remove(path_); }
  std::string path() const { return path_.string(); }

 private:
  static inline int next_ = 0;
  std::filesystem::path path_;
};

}  // namespace midi_files
