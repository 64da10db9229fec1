// The byte sources: a file, a borrowed stream, a text.
#include "input.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <istream>

namespace tonekit::score::detail {
namespace {

// Owns the open file and closes it on destruction; copying is deleted because two owners would
// close it twice.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(std::FILE* file) : file_(file) {}
  ~FileSource() override { std::fclose(file_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  bool Rewind(std::string& error) override {
    if (std::fseek(file_, 0, SEEK_SET) == 0) return true;
    error = std::strerror(errno);
    return false;
  }
  std::size_t Read(char* buffer, std::size_t size, std::string& error) override {
    const std::size_t got = std::fread(buffer, 1, size, file_);
    // Bytes that arrived before a failure are still handed over without an error; only a read that
    // yields nothing reports one.
    if (got == 0 && std::ferror(file_)) error = std::strerror(errno);
    return got;
  }

 private:
  std::FILE* file_;
};

class StreamSource final : public ByteSource {
 public:
  StreamSource(std::istream& stream, std::istream::pos_type start) : stream_(stream), start_(start) {}

  bool Rewind(std::string& error) override {
    // A pass that ran to the end leaves the end and fail bits set, and seekg fails while the fail
    // bit is on.
    stream_.clear();
    if (stream_.seekg(start_)) return true;
    error = "the stream cannot be read again";
    return false;
  }
  std::size_t Read(char* buffer, std::size_t size, std::string& error) override {
    stream_.read(buffer, static_cast<std::streamsize>(size));
    // Reaching the end in mid-read also sets the fail bit, so only bad() counts as a failure;
    // gcount() still gives the bytes of a short last read.
    if (stream_.bad()) error = "the stream failed";
    return static_cast<std::size_t>(stream_.gcount());
  }

 private:
  std::istream& stream_;
  std::istream::pos_type start_;
};

class TextSource final : public ByteSource {
 public:
  explicit TextSource(std::string text) : text_(std::move(text)) {}

  bool Rewind(std::string&) override {
    next_ = 0;
    return true;
  }
  std::size_t Read(char* buffer, std::size_t size, std::string&) override {
    // Copies at most what remains, so next_ never passes the text's size, and at the end the
    // result is 0.
    const std::size_t got = text_.copy(buffer, size, next_);
    next_ += got;
    return got;
  }

 private:
  std::string text_;
  std::size_t next_ = 0;
};

}  // namespace

std::unique_ptr<ByteSource> OpenFileSource(const std::filesystem::path& path, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<FileSource>(file);
}

std::unique_ptr<ByteSource> OpenStreamSource(std::istream& stream, std::string& error) {
  // The start is wherever the stream stands now, not necessarily its first byte.
  const auto start = stream.tellg();
  if (start == std::istream::pos_type(-1)) {
    error = "the stream cannot be read twice (it does not seek)";
    return nullptr;
  }
  return std::make_unique<StreamSource>(stream, start);
}

std::unique_ptr<ByteSource> OpenTextSource(std::string text) {
  return std::make_unique<TextSource>(std::move(text));
}

// Peek calls this once the buffer is used up. An empty read, whether end or failure, sets ended_
// for good, so the source is not asked again; another pass takes a new Reader after Rewind.
bool Reader::Fill() {
  if (ended_) return false;
  next_ = 0;
  filled_ = source_.Read(buffer_.data(), buffer_.size(), error_);
  if (filled_ == 0) ended_ = true;
  return filled_ > 0;
}

}  // namespace tonekit::score::detail
