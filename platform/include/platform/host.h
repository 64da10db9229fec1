// The host interface: what the emulated PC needs from the machine it runs on.
// The hosts implement it: the virtual host (tests), the terminal host (the
// user's terminal and sound card) and the headless ones (the sound host,
// which plays without a terminal, and the render host, which writes files).
// No library calls a host directly; the platform services do.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

// The text screen's cells, row-major from the top row, as the PC's text
// video memory lays them out.
class ScreenCells {
 public:
  static constexpr int kColumns = kScreenColumns;
  static constexpr int kRows = kScreenRows;

  static constexpr bool Contains(int column, int row) {
    return column >= 0 && column < kColumns && row >= 0 && row < kRows;
  }
  // The cell at 0-based `column` and `row`, which Contains.
  Cell& At(int column, int row) { return cells_[Index(column, row)]; }
  const Cell& At(int column, int row) const { return cells_[Index(column, row)]; }

  void Fill(const Cell& cell) { cells_.fill(cell); }
  // Every cell in screen order.
  auto begin() { return cells_.begin(); }
  auto end() { return cells_.end(); }
  auto begin() const { return cells_.begin(); }
  auto end() const { return cells_.end(); }

  friend bool operator==(const ScreenCells&, const ScreenCells&) = default;

 private:
  static constexpr std::size_t Index(int column, int row) {
    return static_cast<std::size_t>(row * kColumns + column);
  }

  static constexpr int kCells = kColumns * kRows;
  std::array<Cell, static_cast<std::size_t>(kCells)> cells_{};
};

// What the screen shows at a flush.
struct Display {
  const ScreenCells* cells = nullptr;
  int cursor_column = 0;  // 0-based screen cell of the hardware cursor
  int cursor_row = 0;
  bool cursor_visible = true;           // from the cursor shape
  std::uint16_t cursor_shape = 0x0607;  // start line << 8 | end line
  bool mouse_cursor_visible = false;    // the mouse driver's text cursor
  int mouse_column = 0;                 // 0-based cell under the pointer
  int mouse_row = 0;
  // The host has told where the pointer is since the driver's reset: until
  // then the position is the driver's reset position, which no pointer
  // shows, so a host draws no cursor there.
  bool mouse_position_known = false;
};

// A key's press, auto-repeat or release, from a terminal that reports them:
// the key's code (lower case for letters) and, where the terminal reports
// it, the key at its place on the US layout (0 otherwise).
struct KeyReport {
  enum class Event : std::uint8_t { kPress, kRepeat, kRelease };
  Event event = Event::kPress;
  char32_t key_code = 0;
  char32_t base_key = 0;
  std::uint8_t modifiers = 0;  // bit 0 Shift, 1 Alt, 2 Ctrl, 3 Super
  friend bool operator==(const KeyReport&, const KeyReport&) = default;
};

// Where a host delivers input.
class InputSink {
 public:
  virtual ~InputSink() = default;
  // A key into the BIOS keyboard buffer: its character (0 for a key
  // without one) and its scan code.
  virtual void Key(std::uint8_t character, std::uint8_t scan_code) = 0;
  // Mouse, in 0-based cells (the driver turns them into virtual pixels and
  // clamps them). button: 0 left, 1 right, 2 middle.
  virtual void MouseMoved(int column, int row) = 0;
  virtual void MousePressed(int button, int column, int row) = 0;
  virtual void MouseReleased(int button, int column, int row) = 0;
  virtual void MouseReleaseAll() = 0;
  // From a host that reports releases: told once it does, then each press,
  // repeat and release (a press or repeat comes as a Key too). By default
  // nothing listens.
  virtual void KeyReleasesReported() {}
  virtual void KeyReported(const KeyReport& report) { static_cast<void>(report); }
};

class Host {
 public:
  virtual ~Host() = default;

  // Asked once at boot: does a mouse driver sit behind interrupt 0x33?
  virtual bool MouseDriverInstalled() = 0;

  // The host's clock in microseconds, monotonic, starting near 0 at boot.
  virtual std::int64_t NowUs() = 0;
  // Blocks until the program's deadline_us is due: NowUs() >= deadline_us,
  // or up to the host's own margin before it where the host places speaker
  // changes ahead of the clock (the sound card); the program's time goes on
  // at deadline_us exactly. Never busy-waits.
  virtual void SleepUntil(std::int64_t deadline_us) = 0;
  // The program polled and found nothing new several times in a row: block
  // until input may have arrived or timeout_us passes.
  virtual void WaitForInput(std::int64_t timeout_us) = 0;
  // Delivers all input that has arrived, without blocking.
  virtual void PumpInput(InputSink& sink) = 0;
  // Ctrl-Break was pressed (checked at console writes and key reads).
  virtual bool BreakRequested() = 0;

  // A flush point: the program waits, polls or ends. Returns false when the
  // output could not be written.
  virtual bool Present(const Display& display) = 0;
  // Text written to standard output through the console, in code page 437,
  // line ends as "\r\n". Returns false when the write failed.
  virtual bool ConsoleOutput(std::string_view text) = 0;
  // A report that could not be written to standard output (the run-time
  // error report, "^C"), for standard error: one line, no line end. By
  // default it goes to the process's standard error as it is.
  virtual void ErrorOutput(std::string_view line);
  // The speaker gate or the timer divisor changed at program time at_us
  // (drift-free: consecutive waits add up exactly).
  virtual void SpeakerChanged(std::int64_t at_us, bool on, std::uint16_t divisor) = 0;

  // The program ends with exit_code; the host restores what it took.
  virtual void Shutdown(int exit_code) = 0;
};

}  // namespace platform
