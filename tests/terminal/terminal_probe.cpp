// A small program on the real terminal host, for the real-terminal tests
// and the measurements. It draws coloured cells, shows the mouse cursor,
// writes each clicked cell and plays a short note, and ends on Esc with 0.
// Keys choose other ways out:
//   r  run-time error 201         s  a real segmentation fault
//   t  std::terminate()           x  an exception out of the program
//   a  abort()
//   w  waits 60 s (WaitMs)        e  ends like the demo's EXIT: rows 3-25
//                                    cleared, the cursor at row 3
//   h  hides the text cursor      p  plays 30 notes of 40 ms (keys queue up)
// Other keys are logged on row 21 as "character.scan" in the order read.
//
// Options: --pid-file F   writes the process id to F when drawn
//          --trace F      writes "<monotonic us> <on> <divisor>" per speaker
//                         change (for the latency measurement)
//          --notes        plays three notes and ends, never drawing
//          --lines        writes two console lines and ends
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "forwarding_host.h"
#include "platform/console.h"
#include "platform/emulated_pc.h"
#include "platform/host.h"
#include "platform/interrupts.h"
#include "platform/monotonic_clock.h"
#include "platform/runtime.h"
#include "platform/speaker.h"
#include "platform/terminal_host.h"

namespace {

using namespace platform;

// Passes everything to the real host and logs when the speaker changes.
class TracingHost final : public tonekit_test::ForwardingHost {
 public:
  TracingHost(std::unique_ptr<Host> inner, FILE* trace) : ForwardingHost(std::move(inner)), trace_(trace) {}
  void SpeakerChanged(std::int64_t at_us, bool on, std::uint16_t divisor) override {
    std::fprintf(trace_, "%lld %d %u\n", static_cast<long long>(MonotonicUs()), on ? 1 : 0,
                 unsigned{divisor});
    std::fflush(trace_);
    Inner().SpeakerChanged(at_us, on, divisor);
  }

 private:
  FILE* trace_;
};

void Mouse(std::uint16_t function, Registers& r) {
  r.ax = function;
  Intr(0x33, r);
}

void At(int column, int row, std::uint8_t attr, std::string_view text) {
  GoToCell(column, row);
  SetTextAttr(attr);
  WriteText(text);
}

void Note(std::uint16_t hz, std::uint16_t ms) {
  SpeakerOn(hz);
  WaitMs(ms);
  SpeakerOff();
}

void DrawScreen() {
  SetTextAttr(0x07);
  ClearWindow();
  At(1, 1, 0x4F, " TERMINAL PROBE ");
  // The 16 foreground colours on black, the 8 backgrounds, and blink.
  for (int c = 0; c < 16; ++c) At(1 + c, 2, static_cast<std::uint8_t>(c), "\xdb");
  for (int c = 0; c < 8; ++c) At(1 + c, 3, static_cast<std::uint8_t>(c << 4 | 15), "x");
  At(1, 4, 0x8E, "B");
  At(1, 5, 0x07, "\xb0\xb1\xb2\xdb\xde\xfe \xc9\xcd\xbb \x82");
  At(1, 7, 0x07, "Esc ends; r s t x a w e h p: other ways out");
  SetTextAttr(0x07);
  GoToCell(1, 9);
}

void Idle(const char* pid_file) {
  DrawScreen();
  Registers r;
  Mouse(0, r);
  Mouse(1, r);
  if (pid_file != nullptr) {
    WaitMs(1);  // a flush: the screen is drawn before anyone is told
    if (FILE* f = std::fopen(pid_file, "w")) {
      std::fprintf(f, "%d\n", static_cast<int>(getpid()));
      std::fclose(f);
    }
  }
  int clicks = 0;
  bool was_down = false;
  std::string keys;
  for (;;) {
    Mouse(3, r);
    const bool down = r.bx != 0;
    if (down && !was_down) {
      const int column = r.cx / 8 + 1, row = r.dx / 8 + 1;
      const unsigned buttons = r.bx;
      // The note first: once the line shows, the probe polls again. A click
      // made during the note is lost, as on the PC; a held button clicks
      // again, as the demo's key train.
      Note(440, 30);
      char line[80];
      std::snprintf(line, sizeof line, "click %d at %d,%d buttons %u", ++clicks, column, row, buttons);
      At(1, 20, 0x1E, line);
      ClearToLineEnd();
      SetTextAttr(0x07);
      was_down = false;
    } else {
      was_down = down;
    }
    if (!KeyWaiting()) continue;
    const std::uint8_t c = ReadKeyChar();
    switch (c) {
      case 27:
        return;
      case 'r':
        RunError(kRangeCheckError);
      case 's': {
        // A page nobody may touch: a real fault, not undefined behaviour.
        void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int*>(page) = 1;
        break;
      }
      case 't':
        std::terminate();
      case 'x':
        throw std::runtime_error("probe: thrown out of the program");
      case 'a':
        std::abort();
      case 'w':
        At(1, 22, 0x07, "waiting");
        WaitMs(60000);
        break;
      case 'e':
        SetTextAttr(0x07);
        Mouse(2, r);
        SetWindow(1, 3, 80, 25);
        ClearWindow();
        SetWindow(1, 1, 80, 25);
        GoToCell(1, 3);
        return;
      case 'h': {
        Registers v;
        v.ax = 0x0100;
        v.cx = 0x2120;
        Intr(0x10, v);
        break;
      }
      case 'p':
        At(1, 22, 0x07, "playing");
        for (int i = 0; i < 30; ++i) Note(static_cast<std::uint16_t>(300 + 10 * i), 40);
        At(1, 22, 0x07, "played ");
        break;
      default: {
        std::uint8_t scan = 0;
        if (c == 0) scan = ReadKeyChar();
        keys += std::to_string(c) + "." + std::to_string(scan) + " ";
        if (keys.size() > 70) keys.erase(0, keys.size() - 70);
        At(1, 21, 0x07, keys);
        ClearToLineEnd();
        break;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const char* pid_file = nullptr;
  const char* trace = nullptr;
  bool notes = false, lines = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--pid-file") == 0 && i + 1 < argc)
      pid_file = argv[++i];
    else if (std::strcmp(argv[i], "--trace") == 0 && i + 1 < argc)
      trace = argv[++i];
    else if (std::strcmp(argv[i], "--notes") == 0)
      notes = true;
    else if (std::strcmp(argv[i], "--lines") == 0)
      lines = true;
  }
  std::unique_ptr<Host> host = MakeTerminalHost(KeyboardInput::kLeftAlone);
  if (trace != nullptr) {
    FILE* f = std::fopen(trace, "w");
    if (f == nullptr) return 2;
    host = std::make_unique<TracingHost>(std::move(host), f);
  }
  return RunProgram(*host, [&] {
    if (notes) {
      for (const std::uint16_t hz : {std::uint16_t{440}, std::uint16_t{550}, std::uint16_t{660}})
        Note(hz, 60);
      return;
    }
    if (lines) {
      WriteLine("first line \x82");
      WriteLine("second line");
      return;
    }
    if (!pc::MouseDriverInstalled()) {
      WriteLine("no mouse driver");
      return;
    }
    Idle(pid_file);
  });
}
