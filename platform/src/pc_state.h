// Internal state of the emulated PC: one instance for the whole program.
#pragma once

#include <array>
#include <cstdint>

#include "platform/host.h"

namespace platform::detail {

struct MouseDriverState {
  bool installed = false;
  int x = 0, y = 0;  // virtual pixels
  std::uint16_t buttons_down = 0;
  std::uint16_t buttons_latched = 0;  // pressed while polling since the last read
  int show_count = -1;
  bool position_reported = false;  // the host told a position since the reset
};

struct PcState {
  Host* host = nullptr;
  bool running = false;
  bool shut_down = false;
  bool in_run_program = false;
  bool reporting = false;  // writing a run-time error or "^C": no re-checks

  // Screen and console.
  ScreenCells cells{};
  int win_x1 = 0, win_y1 = 0, win_x2 = kScreenColumns - 1, win_y2 = kScreenRows - 1;  // 0-based inclusive
  int cursor_x = 0, cursor_y = 0;                                                     // 0-based screen cell
  std::uint8_t text_attr = 0x07;
  std::uint16_t cursor_shape = 0x0607;
  // Anything to present since the last flush; nothing at boot, so the screen
  // shows whatever the host had until the program draws.
  bool dirty = false;

  // Keyboard buffer of (scan << 8 | character) words.
  std::array<std::uint16_t, 15> keys{};
  std::size_t key_head = 0, key_count = 0;
  std::uint8_t pending_scan = 0;
  bool have_pending_scan = false;
  // Key reports, from a host that reports releases.
  bool key_releases_reported = false;
  std::array<KeyReport, 32> reports{};
  std::size_t report_head = 0, report_count = 0;

  // Timer channel 2 and the speaker gate.
  std::uint16_t timer_divisor = 0;
  bool speaker_gate = false;

  MouseDriverState mouse;

  // Program time and the idle detector.
  std::int64_t timeline_us = 0;
  int idle_polls = 0;
  // The program blocked for input since its last stamp of program time: the
  // next stamp is the host's clock then.
  bool from_idle = false;
};

PcState& Pc();

// Resets every piece of the emulated PC for a new program on `host`.
void BootPc(Host& host);
// Presents the display when anything changed since the last flush.
void Flush();
// Polls the host for input; blocks briefly when the program keeps polling
// without anything new and without waiting in between.
void PollInput();
// Takes in what arrived during a wait, as the PC's keyboard and mouse
// interrupts did while the program was busy.
void PumpAfterWait();
// Program time now, stamped drift-free.
std::int64_t ProgramNow();
// Ctrl-Break check of console writes and key reads.
void CheckBreak();
// Console output without the break check, for the error report and "^C";
// false when it could not be written.
bool WriteRaw(const char* text, std::size_t length);
void ResetMemory(bool mouse_installed);

}  // namespace platform::detail
