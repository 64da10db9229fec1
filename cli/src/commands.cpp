/*
 * Plays checked scores through a host that owns the sound output, and prints the table of notes.
 * Play adds up the total time, then hands RunOnSoundCard a body that walks the scores step by
 * step, showing each step on a progress line before playing it. RunOnSoundCard makes the host,
 * runs the body as a program on it and turns interrupts and device failures into exit codes.
 * Whatever the body finds out comes back through captured variables, since it returns nothing.
 */
#include "commands.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <iostream>
#include <string_view>

#include "platform/runtime.h"
#include "platform/sound_host.h"
#include "platform/speaker.h"
#include "tonekit/tonekit.h"

namespace tonekit_cli {
namespace {

using tonekit::score::Score;
using tonekit::score::Step;

// Repeats after a partial write, and drops the rest of the text on an error.
void WriteStderr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(STDERR_FILENO, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Whole seconds, rounded down, and no hours: 125900 ms gives 2:05 and 3725000 ms gives 62:05.
std::string Clock(std::uint64_t ms) {
  char text[32];
  const std::uint64_t s = ms / 1000;
  std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64, s / 60, s % 60);
  return text;
}

// One line on stderr, rewritten in place at each step: what plays, elapsed /
// total, and the note sounding ("rest" in a silence); written only when it
// changes.
class ProgressLine {
 public:
  // When not shown, Show and Clear write nothing, so callers need no test of their own.
  explicit ProgressLine(bool shown) : shown_(shown) {
    // Kept within the terminal's width: a wrapped line cannot be rewritten.
    winsize size{};
    if (shown_ && ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) width_ = size.ws_col;
  }
  void Show(const std::string& what, std::string_view note, std::uint64_t elapsed_ms,
            std::uint64_t total_ms) {
    if (!shown_) return;
    std::string times = "  " + Clock(elapsed_ms) + " / " + Clock(total_ms);
    if (!note.empty()) times += "  " + std::string(note);
    // The times and the note are kept whole and the title is cut to fit, with one column left free
    // at the end. At width 80, "  0:05 / 2:05  c" takes 16, which leaves 63 for the title. A
    // terminal too narrow for the times gets no title, and the test keeps the unsigned subtraction
    // from wrapping round.
    const std::size_t room = width_ > times.size() + 1 ? width_ - times.size() - 1 : 0;
    std::string line = "\r\033[K" + what.substr(0, room) + times;
    if (line == last_) return;
    WriteStderr(line);
    last_ = std::move(line);
  }
  void Clear() {
    if (shown_ && !last_.empty()) WriteStderr("\r\033[K");
    // Forgotten so that the next Show writes its line even if the text is the same as before.
    last_.clear();
  }

 private:
  bool shown_;
  std::size_t width_ = 80;
  std::string last_;
};

}  // namespace

// A title step matches neither test and takes no time.
void PlayStep(const Step& step) {
  if (step.kind == Step::Kind::kTone) tonekit::PlayTone(step.frequency_hz, step.duration_ms);
  if (step.kind == Step::Kind::kSilence) tonekit::PlaySilence(step.duration_ms);
}

void PrintNotes(std::ostream& out) {
  struct Row {
    std::string name;
    std::uint16_t frequency_hz;
  };
  std::vector<Row> rows;
  // Tries every mark, letter and accidental; combinations that the note table does not know give
  // no frequency and are left out.
  for (const char* mark : {"-3", "-2", "-1", "", "+1", "+2", "+3", "+4"})
    for (const char letter : std::string_view("cdefgab"))
      for (const char* accidental : {"", "#", "b"}) {
        std::string name = std::string(1, letter) + mark + accidental;
        if (const auto hz = tonekit::NoteFrequencyHz(name)) rows.push_back({std::move(name), *hz});
      }
  // Stable, so names that share a frequency stay in the order in which they were built.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return a.frequency_hz < b.frequency_hz; });
  out << "name   table Hz  divisor  true Hz\n";
  for (const Row& row : rows) {
    // The division drops its remainder, as a divisor is a whole number; this is why the true
    // frequency in the last column differs from the table's.
    const unsigned divisor = platform::kDivisorDividend / row.frequency_hz;
    char line[80];
    std::snprintf(line, sizeof line, "%-5s  %8u  %7u  %9.3f\n", row.name.c_str(), row.frequency_hz, divisor,
                  static_cast<double>(platform::kTimerClockHz) / divisor);
    out << line;
  }
}

int Play(Inputs& inputs, const PlayOptions& options) {
  const auto errors = inputs.Errors();
  for (const std::string& e : errors) std::cerr << e << '\n';
  if (!errors.empty()) return kExitBadInput;

  // Summed before playing, so the total on the progress line covers all inputs, not just the
  // current one.
  std::uint64_t total_ms = 0;
  for (const Score& score : inputs.scores()) total_ms += score.total_ms();
  ProgressLine progress(!options.quiet && isatty(STDERR_FILENO) == 1);
  std::optional<tonekit::score::Diagnostic> changed;
  const int exit_code = RunOnSoundCard(
      options.allow_silent, options.sound,
      [&] {
        std::uint64_t elapsed_ms = 0;
        for (Score& score : inputs.scores()) {
          std::string what = score.title().empty() ? score.name() : score.title();
          if (options.print_titles && !score.title().empty()) {
            // Takes the progress line away first, so the title does not land on the same terminal
            // line.
            progress.Clear();
            std::cout << score.title() << std::endl;
          }
          changed = score.ForEachStep([&](const Step& step) {
            if (step.kind == Step::Kind::kTitle) what = step.text;
            const std::string_view note = step.kind == Step::Kind::kTone      ? std::string_view(step.text)
                                          : step.kind == Step::Kind::kSilence ? "rest"
                                                                              : "";
            // Shown before the step plays, so the elapsed time is that of the step's start: a
            // first step of 500 ms shows 0:00, and the next one starts from 500.
            progress.Show(what, note, elapsed_ms, total_ms);
            PlayStep(step);
            elapsed_ms += step.duration_ms;
          });
          // A score that fails part way ends the whole run; later scores are not played.
          if (changed) return;
        }
      },
      [&] { progress.Clear(); });
  // An interrupt or a lost device keeps its own exit code and takes precedence over this one.
  if (changed && exit_code == 0) {
    std::cerr << changed->ToString() << '\n';
    return kExitBadInput;
  }
  return exit_code;
}

int RunOnSoundCard(bool allow_silent, const platform::sound::SoundSettings& sound,
                   const std::function<void()>& body, const std::function<void()>& ended) {
  const auto host = platform::MakeSoundHost(sound);
  if (const std::string failure = host->PcSpeakerFailure(); !failure.empty())
    std::cerr << "tonekit: " << failure << " Playing on the sound card.\n";
  // Noted before the run, so that a failure reason found afterwards can be told from a device that
  // was absent from the start and allowed by allow_silent.
  const bool had_device = host->FailureReason().empty();
  if (!had_device && !allow_silent) {
    std::cerr << "tonekit: no sound: " << host->FailureReason() << " (--allow-silent plays without it)\n";
    return kExitNoSound;
  }
  const int exit_code = platform::RunProgram(*host, body);
  // Called before the notices and errors below, so that a caller can clear its progress line ahead
  // of them.
  if (ended) ended();
  for (const std::string& notice : host->Notices()) std::cerr << "tonekit: " << notice << '\n';
  // Tested before the device failure, so an interrupted run reports the interrupt even if the
  // device was lost too.
  if (exit_code == platform::kInterruptExitCode || host->Interrupted()) return platform::kInterruptExitCode;
  if (had_device && !host->FailureReason().empty()) {
    std::cerr << "tonekit: the sound device failed: " << host->FailureReason() << '\n';
    return kExitNoSound;
  }
  return exit_code;
}

}  // namespace tonekit_cli
