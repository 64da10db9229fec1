// The piano's screen and main loop. One thread: the loop reads the keys
// and the mouse, works out the note that sounds, and waits a few
// milliseconds of program time, so the times of the typed-key hold are the
// speaker's own.
#include "tonekit/piano_program.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "effects/effects.h"
#include "platform/console.h"
#include "platform/emulated_pc.h"
#include "platform/interrupts.h"
#include "platform/runtime.h"
#include "platform/speaker.h"

namespace tonekit::piano {
namespace {

using platform::kBlack, platform::kBlue, platform::kGreen, platform::kLightGrey, platform::kRed,
    platform::kWhite, platform::kYellow;
constexpr std::uint8_t kDarkGrey = 8;  // the colour of silent keys

constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kUpScan = 0x48;
constexpr std::uint8_t kDownScan = 0x50;
constexpr std::uint8_t kLeftScan = 0x4B;
constexpr std::uint8_t kRightScan = 0x4D;

// Between looks at the keyboard and the mouse: the longest a key waits.
constexpr std::int64_t kPollMs = 2;

// The keyboard picture: 52 white keys from A (note 0) in 0-based cell
// columns 11..62, black keys on cell row 8 right of every white A, C, D, F
// and G, white keys on row 9, their letters on row 10.
constexpr int kFirstKeyColumn = 11;
constexpr int kWhiteKeys = 52;
constexpr int kBlackKeyRow = 8;
constexpr int kWhiteKeyRow = 9;
constexpr std::array<int, 7> kWhiteSemitones = {0, 2, 3, 5, 7, 8, 10};  // A B C D E F G above A
constexpr std::string_view kWhiteLetters = "ABCDEFG";

constexpr int WhiteNote(int white) {
  return white / 7 * 12 + kWhiteSemitones[static_cast<std::size_t>(white % 7)];
}
constexpr bool HasBlackKey(int white) {
  const char letter = kWhiteLetters[static_cast<std::size_t>(white % 7)];
  return white + 1 < kWhiteKeys && letter != 'B' && letter != 'E';
}

// The note a 0-based cell of the picture plays.
std::optional<int> NoteAtCell(int column, int row) {
  const int white = column - kFirstKeyColumn;
  if (row == kWhiteKeyRow && white >= 0 && white < kWhiteKeys) return WhiteNote(white);
  if (row == kBlackKeyRow && white >= 1 && white < kWhiteKeys && HasBlackKey(white - 1))
    return WhiteNote(white - 1) + 1;
  return std::nullopt;
}

struct KeyCell {
  int column, row;
};
KeyCell CellOf(int note) {
  for (int white = 0; white < kWhiteKeys; ++white) {
    if (WhiteNote(white) == note) return {kFirstKeyColumn + white, kWhiteKeyRow};
    if (HasBlackKey(white) && WhiteNote(white) + 1 == note)
      return {kFirstKeyColumn + white + 1, kBlackKeyRow};
  }
  return {0, 0};
}

// The character a key's cell shows: on the black-key row a white key's top
// is a full block, a black key the right half block; white keys are shaded.
char KeyCharacter(int column, int row) {
  if (row == kWhiteKeyRow) return '\xB2';
  const int white = column - kFirstKeyColumn;
  return white >= 1 && HasBlackKey(white - 1) ? '\xDE' : '\xDB';
}

void SetColours(std::uint8_t foreground, std::uint8_t background) {
  platform::SetForeground(foreground);
  platform::SetBackground(background);
}

// Writes at a 0-based cell.
void WriteAt(int column, int row, std::string_view text) {
  platform::GoToCell(column + 1, row + 1);
  platform::WriteText(text);
}

void DrawKey(int note, bool pressed) {
  const KeyCell cell = CellOf(note);
  SetColours(pressed ? kYellow : kWhite, kBlack);
  WriteAt(cell.column, cell.row, std::string(1, KeyCharacter(cell.column, cell.row)));
}

// Mouse driver functions behind interrupt 0x33.
constexpr std::uint8_t kMouseInterrupt = 0x33;
enum MouseFunction : std::uint16_t { kReset = 0, kShowCursor = 1, kReadState = 3 };

platform::Registers CallMouse(std::uint16_t function) {
  platform::Registers regs;
  regs.ax = function;
  platform::Intr(kMouseInterrupt, regs);
  return regs;
}

// The note the mouse holds down on the picture, if any. With no driver the
// registers come back as they went, with no button.
std::optional<int> MouseNote() {
  const platform::Registers regs = CallMouse(kReadState);
  if (regs.bx == 0) return std::nullopt;
  return NoteAtCell(regs.cx / 8, regs.dx / 8);
}

constexpr std::array<std::string_view, 2> kLegendTitles = {"  Lower: ", "  Upper: "};
// kPianoKeys lists the lower rows' keys first.
constexpr std::size_t kFirstUpperKey = 17;
static_assert(kPianoKeys[kFirstUpperKey].us_key == 'q');

class Piano {
 public:
  // What sounded, and the tempo it is written at: kept by the caller, so
  // that it outlives a Ctrl-C.
  struct Take {
    Recording recording;
    int tempo = 0;
    std::int64_t end_ms = 0;
  };

  Piano(const PianoOptions& options, Take* take)
      : options_(options), typed_(options.repeat_delay_ms), take_(take) {
    if (take_ != nullptr) take_->tempo = options.tempo;
  }

  void Run() {
    DrawScreen();
    CallMouse(kReset);
    CallMouse(kShowCursor);
    for (;;) {
      // What sounds is settled after every read that may have brought
      // something, so that a read which then waits for input never holds
      // back a change already seen.
      mouse_note_ = MouseNote();
      Update();
      if (!releases_ && platform::KeyReleasesReported()) {
        releases_ = true;  // from now on the reports play the keys
        typed_ = TypedKeyHold(options_.repeat_delay_ms);
        DrawOctave();
      }
      // While a typed key's end is ahead, no read may block past it.
      const bool timed = typed_.Deadline().has_value();
      if (timed) Busy();
      while (platform::KeyWaiting()) {
        Busy();
        if (!Key(platform::ReadKeyChar())) return Leave();
        Update();
        Busy();
      }
      if (timed) Busy();
      while (const auto report = platform::ReadKeyReport()) {
        Report(*report);
        Update();
        Busy();
      }
      const std::int64_t now = Update();
      // A typed key's end ahead: wait for it in short steps. Else the
      // platform's idle poll blocks until input comes, costing nothing.
      if (const auto deadline = typed_.Deadline())
        platform::WaitMs(static_cast<std::uint16_t>(std::clamp<std::int64_t>(*deadline - now, 0, kPollMs)));
    }
  }

  // The note that sounds now, from the mouse, else the keys; returns the
  // time it was settled at.
  std::int64_t Update() {
    const std::int64_t now = NowMs();
    typed_.Expire(now);
    const auto keys_note = releases_ ? held_.SoundingNote() : typed_.SoundingNote();
    Sound(mouse_note_ ? mouse_note_ : keys_note);
    return now;
  }

 private:
  // The platform takes a few reads in a row that find nothing new for an
  // idle program, and blocks the next one until input comes. Once a read
  // has found something, the reads that handle it must not block: a wait
  // of 0 ms starts a new count.
  static void Busy() { platform::WaitMs(0); }

  static std::int64_t NowMs() { return platform::pc::TimelineUs() / 1000; }

  // False for the key that leaves.
  bool Key(std::uint8_t character) {
    if (character == kEsc) return false;
    if (character == 0) {
      Busy();
      const std::uint8_t scan = platform::ReadKeyChar();
      if ((scan == kUpScan || scan == kDownScan) && keys_.ShiftOctave(scan == kUpScan ? 1 : -1)) {
        DrawOctave();
        DrawLegend();
      }
      if ((scan == kLeftScan || scan == kRightScan) && take_ != nullptr) {
        take_->tempo = std::clamp(take_->tempo + (scan == kRightScan ? kTempoStep : -kTempoStep),
                                  kLowestRecordTempo, kHighestRecordTempo);
        DrawTempo();
      }
      return true;
    }
    const auto semitone = KeyMap::Semitone(0, character);
    if (!semitone || releases_) return true;  // reported keys play by their reports
    if (const auto note = keys_.Note(*semitone)) {
      typed_.Typed(UsKey(*semitone), *note, NowMs());
    } else {
      silent_key_ = true;  // said on the status row until the next note
      DrawStatus();
    }
    return true;
  }

  // A press sounds until its release, the last key pressed winning.
  void Report(const platform::KeyReport& report) {
    const auto semitone = KeyMap::Semitone(report.base_key, report.key_code);
    if (!semitone) return;
    const int key = UsKey(*semitone);
    switch (report.event) {
      case platform::KeyReport::Event::kPress:
        if (const auto note = keys_.Note(*semitone)) {
          held_.Press(key, *note);
        } else {
          silent_key_ = true;
          DrawStatus();
        }
        break;
      case platform::KeyReport::Event::kRepeat:
        break;
      case platform::KeyReport::Event::kRelease:
        held_.Release(key);
        break;
    }
  }

  // The US character of the first piano key with this semitone: "," and
  // "q" are one key to the hold.
  static int UsKey(int semitone) {
    for (const PianoKey& k : kPianoKeys)
      if (k.semitone == semitone) return k.us_key;
    return 0;
  }

  void Sound(std::optional<int> note) {
    if (take_ != nullptr) take_->end_ms = NowMs();
    if (note == sounding_) return;
    if (take_ != nullptr) take_->recording.Sounding(note, NowMs());
    if (sounding_) DrawKey(*sounding_, false);
    sounding_ = note;
    if (note) {
      platform::SpeakerOn(FrequencyHz(*note));
      DrawKey(*note, true);
      silent_key_ = false;
    } else {
      platform::SpeakerOff();
    }
    DrawStatus();
  }

  void DrawScreen() {
    platform::SetBackground(kBlack);
    platform::ClearWindow();
    effects::CursorSwitch(0);
    SetColours(kWhite, kRed);
    WriteLine(0, "  TONEKIT Piano: play the notes of the TONEKIT library on the PC speaker");
    SetColours(kYellow, kBlue);
    WriteLine(1, "  Esc leaves. Up and Down move the octave.");
    SetColours(kLightGrey, kBlack);
    WriteAt(11, 3, "Play with the two rows of keys below, or hold a mouse");
    WriteAt(11, 4, "button on a key of the keyboard.");
    for (int white = 0; white < kWhiteKeys; ++white) {
      const int column = kFirstKeyColumn + white;
      SetColours(kWhite, kBlack);
      WriteAt(column, kBlackKeyRow, std::string(1, KeyCharacter(column, kBlackKeyRow)));
      WriteAt(column, kWhiteKeyRow, std::string(1, KeyCharacter(column, kWhiteKeyRow)));
      platform::SetForeground(kGreen);
      WriteAt(column, kWhiteKeyRow + 1, std::string(1, kWhiteLetters[static_cast<std::size_t>(white % 7)]));
    }
    DrawStatus();
    DrawOctave();
    DrawLegend();
    DrawTempo();
  }

  // A whole row in the current colours.
  static void WriteLine(int row, std::string_view text) {
    WriteAt(0, row, text);
    platform::ClearToLineEnd();
  }

  void DrawStatus() {
    SetColours(kWhite, kBlack);
    std::string text = "  Sounding: ";
    if (sounding_) {
      text += NoteName(*sounding_) + "  " + std::to_string(FrequencyHz(*sounding_)) + " Hz";
    } else {
      text += silent_key_ ? "- (that key lies outside the notes)" : "-";
    }
    WriteLine(12, text);
  }

  void DrawOctave() {
    SetColours(kLightGrey, kBlack);
    std::string text = "  Octave " + std::to_string(keys_.octave()) + ": Z plays ";
    const auto z = keys_.Note(0);
    text += z ? NoteName(*z) : "nothing";
    WriteLine(13, text);
    text = releases_ ? std::string("  Mode: key releases reported: a key sounds while it is held")
                     : "  Mode: typed keys (no key releases): a tap sounds " +
                           std::to_string(options_.repeat_delay_ms) + " ms";
    WriteLine(14, text);
  }

  void DrawTempo() {
    if (take_ == nullptr) return;
    SetColours(kLightGrey, kBlack);
    WriteLine(19, "  Recording at tempo " + std::to_string(take_->tempo) + " (Left and Right change it)");
  }

  // The computer keys of both rows, dim where they play nothing.
  void DrawLegend() {
    for (std::size_t row = 0; row < kLegendTitles.size(); ++row) {
      SetColours(kLightGrey, kBlack);
      WriteLine(16 + static_cast<int>(row), kLegendTitles[row]);
      const std::size_t first = row == 0 ? 0 : kFirstUpperKey;
      const std::size_t end = row == 0 ? kFirstUpperKey : kPianoKeys.size();
      for (std::size_t i = first; i < end; ++i) {
        const PianoKey& k = kPianoKeys[i];
        platform::SetForeground(keys_.Note(k.semitone) ? std::uint8_t{kWhite} : kDarkGrey);
        const char key =
            k.us_key >= 'a' && k.us_key <= 'z' ? static_cast<char>(k.us_key - 'a' + 'A') : k.us_key;
        platform::WriteText(std::string{key, ' '});
      }
    }
  }

  void Leave() {
    platform::SpeakerOff();
    effects::CursorSwitch(1);
    SetColours(kLightGrey, kBlack);
    platform::ClearWindow();
  }

  PianoOptions options_;
  KeyMap keys_;
  TypedKeyHold typed_;
  HeldKeys held_;
  bool releases_ = false;  // the keyboard reports releases
  Take* take_;
  std::optional<int> mouse_note_;
  std::optional<int> sounding_;
  bool silent_key_ = false;
};

}  // namespace

int RunPiano(platform::Host& host, const PianoOptions& options, std::string* recorded_score) {
  Piano::Take take;
  Piano::Take* const taking = recorded_score != nullptr ? &take : nullptr;
  const int exit_code = platform::RunProgram(host, [&] { Piano(options, taking).Run(); });
  if (recorded_score != nullptr)
    *recorded_score = ScoreText(Quantize(take.recording.Notes(take.end_ms), take.tempo), take.tempo);
  return exit_code == platform::kBreakExitCode ? kPianoInterruptExitCode : exit_code;
}

}  // namespace tonekit::piano
