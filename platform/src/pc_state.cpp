// Boot, flush and input polling of the emulated PC, and its input sink.
#include "pc_state.h"

#include <algorithm>

#include "platform/emulated_pc.h"
#include "platform/interrupts.h"
#include "platform/runtime.h"

namespace platform::detail {
namespace {

PcState state;

// A program that polls this many times in a row without waiting and without
// finding anything new is idle: the next poll blocks in the host.
constexpr int kIdlePollsBeforeBlocking = 3;
constexpr std::int64_t kIdleWaitUs = 50'000;
// Farther behind than this, program time gives up its own timeline and
// follows the host's clock (after a stall, or after the program idled).
constexpr std::int64_t kLateUs = 20'000;

class Sink final : public InputSink {
 public:
  // `busy`: the input arrived while the program was busy in a wait (a note,
  // a song, a slide), not polling. A press then counts only while its
  // button is still down, as the PC's driver reports the buttons as they
  // are at the read; a press and release while polling (a tap within one
  // poll) is latched, so the next read still sees it down once.
  explicit Sink(bool busy) : busy_(busy) {}
  bool received = false;

  void Key(std::uint8_t character, std::uint8_t scan_code) override {
    received = true;
    auto& pc = Pc();
    // A full buffer drops the newest key, as the PC BIOS does.
    if (pc.key_count == pc.keys.size()) return;
    pc.keys[(pc.key_head + pc.key_count) % pc.keys.size()] =
        static_cast<std::uint16_t>(scan_code << 8 | character);
    ++pc.key_count;
  }
  void KeyReleasesReported() override {
    received = true;
    Pc().key_releases_reported = true;
  }
  void KeyReported(const KeyReport& report) override {
    received = true;
    auto& pc = Pc();
    if (pc.report_count == pc.reports.size()) return;
    pc.reports[(pc.report_head + pc.report_count) % pc.reports.size()] = report;
    ++pc.report_count;
  }
  void MouseMoved(int column, int row) override {
    received = true;
    Place(column, row);
  }
  void MousePressed(int button, int column, int row) override {
    received = true;
    Place(column, row);
    if (button < 0 || button > 2) return;
    Pc().mouse.buttons_down |= static_cast<std::uint16_t>(1 << button);
    if (!busy_) Pc().mouse.buttons_latched |= static_cast<std::uint16_t>(1 << button);
  }
  void MouseReleased(int button, int column, int row) override {
    received = true;
    Place(column, row);
    if (button < 0 || button > 2) return;
    Pc().mouse.buttons_down &= static_cast<std::uint16_t>(~(1 << button));
  }
  void MouseReleaseAll() override {
    received = true;
    Pc().mouse.buttons_down = 0;
  }

 private:
  bool busy_;

  static void Place(int column, int row) {
    auto& m = Pc().mouse;
    const int x = std::clamp(column, 0, kScreenColumns - 1) * 8;
    const int y = std::clamp(row, 0, kScreenRows - 1) * 8;
    if (x != m.x || y != m.y || !m.position_reported) Pc().dirty = true;
    m.position_reported = true;
    m.x = x;
    m.y = y;
  }
};

bool Pump(bool busy = false) {
  Sink sink(busy);
  state.host->PumpInput(sink);
  return sink.received;
}

}  // namespace

PcState& Pc() { return state; }

void BootPc(Host& host) {
  state = PcState{};
  state.host = &host;
  state.running = true;
  state.mouse.installed = host.MouseDriverInstalled();
  ResetMemory(state.mouse.installed);
  state.cells.Fill(Cell{' ', 0x07});
  // The start-up attribute is taken from the screen under the cursor.
  state.text_attr = state.cells.At(state.cursor_x, state.cursor_y).attr;
  state.timeline_us = host.NowUs();
}

void Flush() {
  if (!state.dirty || state.host == nullptr || state.shut_down) return;
  state.dirty = false;
  const bool ok = state.host->Present(pc::CurrentDisplay());
  if (!ok && !state.reporting) {
    state.reporting = true;  // the report could not be shown there either
    RunError(kDiskWriteError);
  }
}

void PollInput() {
  if (state.host == nullptr) return;
  Flush();
  if (Pump()) {
    state.idle_polls = 0;
    return;
  }
  if (++state.idle_polls < kIdlePollsBeforeBlocking) return;
  // Input already taken in and not yet read is not idleness: the program
  // will read it next.
  if (state.key_count > 0 || state.have_pending_scan || state.report_count > 0) return;
  state.host->WaitForInput(kIdleWaitUs);
  state.timeline_us = std::max(state.timeline_us, state.host->NowUs());
  state.from_idle = true;
  if (Pump()) state.idle_polls = 0;
}

void PumpAfterWait() {
  if (state.host != nullptr) Pump(true);
}

std::int64_t ProgramNow() {
  const std::int64_t now = state.host->NowUs();
  if (state.from_idle) {
    // What the program does on input (a note on a click) is at the clock's
    // time, however long it took to get there since the input came: the
    // host places it as early as it can.
    state.from_idle = false;
    state.timeline_us = std::max(state.timeline_us, now);
  } else if (now > state.timeline_us + kLateUs) {
    state.timeline_us = now;
  }
  return state.timeline_us;
}

}  // namespace platform::detail
