/*
 * Turns each input of a command, be it a path, standard input, a text or a built-in song, into a
 * Score, kept in the order added. Standard input that cannot be spooled leaves a line in refused_
 * instead. Adding reports nothing by itself, so a caller has to ask Errors() before it uses
 * scores().
 */
#include "inputs.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "builtin_songs.h"

namespace tonekit_cli {
namespace {

using tonekit::score::FormatOfPath;
using tonekit::score::InputFormat;
using tonekit::score::Language;
using tonekit::score::Score;

std::filesystem::path TemporaryFolder() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

// Copies standard input to an unlinked temporary file and opens it for
// reading; null with `error` set when that fails.
std::unique_ptr<std::ifstream> SpoolStdin(std::string& error) {
  std::string path = (TemporaryFolder() / "tonekit-stdin-XXXXXX").string();
  const int fd = mkstemp(path.data());
  if (fd < 0) {
    error = std::string("cannot make a temporary file: ") + std::strerror(errno);
    return nullptr;
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    // A failed read makes this false too, so the write loop is skipped and both failures share the
    // cleanup below, where n tells which message fits.
    bool written = n > 0;
    // write may take fewer bytes than it was given: of 100 with 60 taken, the next call gets the
    // last 40. A result of 0 counts as failure, or the loop could spin forever.
    for (ssize_t at = 0; written && at < n;) {
      const ssize_t w = write(fd, buffer + at, static_cast<std::size_t>(n - at));
      if (w < 0 && errno == EINTR) continue;
      written = w > 0;
      at += w;
    }
    if (!written) {
      error = std::string(n < 0 ? "cannot read: " : "cannot spool: ") + std::strerror(errno);
      close(fd);
      unlink(path.c_str());
      return nullptr;
    }
  }
  close(fd);
  auto stream = std::make_unique<std::ifstream>(path, std::ios::binary);
  // Open, the file stays readable; gone from the folder, nothing is left
  // behind however the program ends.
  unlink(path.c_str());
  if (!*stream) {
    error = "cannot read back the spooled input";
    return nullptr;
  }
  return stream;
}

Language LanguageOf(std::string_view path, ForcedLanguage forced) {
  if (forced) return *forced;
  return FormatOfPath(path) == InputFormat::kMml ? Language::kMml : Language::kScore;
}

}  // namespace

Inputs::~Inputs() {
  // The scores go before the streams they read.
  scores_.clear();
}

void Inputs::AddFile(const std::string& path, ForcedLanguage language,
                     const tonekit::score::MidiOptions& midi) {
  if (path == "-") {
    std::string error;
    auto stream = SpoolStdin(error);
    if (stream == nullptr) {
      refused_.push_back(std::string(kStdinName) + ": error: " + error);
      return;
    }
    scores_.push_back(Score::FromStream(*stream, kStdinName, language.value_or(Language::kScore)));
    // Moving the pointer leaves the ifstream itself where it is, so the reference given to
    // FromStream stays good.
    streams_.push_back(std::move(stream));
    return;
  }
  // A forced language skips this branch, so a .mid file under --mml is read as text.
  if (!language && FormatOfPath(path) == InputFormat::kMidi) {
    scores_.push_back(Score::FromMidiFile(path, midi));
    return;
  }
  scores_.push_back(Score::FromFile(path, LanguageOf(path, language)));
}

void Inputs::AddText(std::string text, ForcedLanguage language) {
  scores_.push_back(Score::FromText(std::move(text), "-e", language.value_or(Language::kScore)));
}

void Inputs::AddBuiltinSong(int number) {
  scores_.push_back(Score::FromText(std::string(BuiltinSongText(number)),
                                    "song" + std::to_string(number) + ".tks", Language::kScore));
}

std::vector<std::string> Inputs::Errors() const {
  // Inputs that never became scores come first, whatever their place on the command line.
  std::vector<std::string> lines = refused_;
  for (const Score& score : scores_)
    for (const auto& e : score.errors()) lines.push_back(e.ToString());
  return lines;
}

}  // namespace tonekit_cli
