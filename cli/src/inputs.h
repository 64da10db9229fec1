// The inputs of one command: score files, standard input and texts, each
// read through its check pass before anything sounds.
#pragma once

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tonekit/midi.h"
#include "tonekit/score.h"

namespace tonekit_cli {

// The language a --mml or --score flag forces; nullopt: by the extension.
using ForcedLanguage = std::optional<tonekit::score::Language>;

// What errors and progress call standard input.
inline constexpr const char* kStdinName = "<stdin>";

class Inputs {
 public:
  Inputs() = default;
  Inputs(Inputs&&) = default;
  Inputs& operator=(Inputs&&) = default;
  ~Inputs();

  // "-" is standard input, spooled to a temporary file first so both passes
  // can read it. A .mid or .midi file is read as MIDI, one voice of it as
  // `midi` chooses, unless a language is forced.
  void AddFile(const std::string& path, ForcedLanguage language,
               const tonekit::score::MidiOptions& midi = {});
  void AddText(std::string text, ForcedLanguage language);
  void AddBuiltinSong(int number);

  // Every error of every input, as "FILE:LINE:COLUMN: error: ...".
  std::vector<std::string> Errors() const;
  std::vector<tonekit::score::Score>& scores() { return scores_; }

 private:
  std::vector<std::string> refused_;
  std::vector<tonekit::score::Score> scores_;
  // Streams the scores read from (spooled standard input); they outlive them.
  std::vector<std::unique_ptr<std::ifstream>> streams_;
};

}  // namespace tonekit_cli
