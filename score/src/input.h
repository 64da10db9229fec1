// Reading an input byte by byte, more than once, with the line and column of
// each byte. Only a small buffer is held, whatever the input's size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>

namespace tonekit::score::detail {

// Bytes that can be read again from the start.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Back to the start. False, with the reason in `error`, when it cannot be.
  virtual bool Rewind(std::string& error) = 0;
  // Up to `size` bytes into `buffer`; 0 at the end, or on a failure with the
  // reason in `error`.
  virtual std::size_t Read(char* buffer, std::size_t size, std::string& error) = 0;
};

// Null with the reason in `error` when the file does not open.
std::unique_ptr<ByteSource> OpenFileSource(const std::filesystem::path& path, std::string& error);
// Null with the reason in `error` when the stream cannot tell its position.
std::unique_ptr<ByteSource> OpenStreamSource(std::istream& stream, std::string& error);
std::unique_ptr<ByteSource> OpenTextSource(std::string text);

struct Pos {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

class Reader {
 public:
  static constexpr int kEnd = -1;

  explicit Reader(ByteSource& source) : source_(source) {}

  // The next byte (0-255) or kEnd, without taking it.
  int Peek() {
    if (next_ == filled_ && !Fill()) return kEnd;
    return static_cast<unsigned char>(buffer_[next_]);
  }
  int Get() {
    const int c = Peek();
    if (c == kEnd) return c;
    ++next_;
    if (c == '\n') {
      ++pos_.line;
      pos_.column = 1;
    } else {
      ++pos_.column;
    }
    return c;
  }
  // Where the next byte stands.
  Pos where() const { return pos_; }
  // Why reading stopped early; empty at a true end.
  const std::string& error() const { return error_; }

 private:
  bool Fill();

  ByteSource& source_;
  std::array<char, 64 * 1024> buffer_{};
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
  Pos pos_{1, 1};
  std::string error_;
  bool ended_ = false;
};

}  // namespace tonekit::score::detail
