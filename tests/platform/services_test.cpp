// Speaker, delay, keyboard buffer, interrupts, the mouse driver, the
// run-time error report, Ctrl-Break and program end, on the virtual host.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/emulated_pc.h"
#include "platform/interrupts.h"
#include "platform/runtime.h"
#include "platform/speaker.h"
#include "platform/virtual_host.h"

namespace {

using namespace platform;

TEST(Speaker, DivisorAndRecordedTimeline) {
  VirtualHost host;
  RunProgram(host, [] {
    SpeakerOn(440);
    EXPECT_EQ(pc::TimerDivisor(), 2711);  // 1193180 div 440
    WaitMs(100);
    SpeakerOn(18);  // below 19 Hz nothing changes
    EXPECT_EQ(pc::TimerDivisor(), 2711);
    SpeakerOn(4192);
    WaitMs(7);
    SpeakerOff();
    WaitMs(0);
    SpeakerOn(10);  // stays silent
    EXPECT_FALSE(pc::SpeakerGateOn());
  });
  const auto& log = host.SpeakerLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].at_us, 0);
  EXPECT_TRUE(log[0].on);
  EXPECT_DOUBLE_EQ(log[0].FrequencyHz(), 1193182.0 / 2711);
  EXPECT_EQ(log[1].at_us, 100'000);
  EXPECT_EQ(log[1].divisor, 284);  // 1193180 div 4192
  EXPECT_EQ(log[2].at_us, 107'000);
  EXPECT_FALSE(log[2].on);
}

TEST(Keyboard, BufferHoldsFifteenKeysAndSplitsScanCodes) {
  VirtualHost host;
  host.ScriptText(0, "abcdefghijklmnopq");  // 17 keys: the last two are dropped
  host.ScriptKey(5, 0, 0x48);               // up arrow, typed later
  RunProgram(host, [] {
    ASSERT_TRUE(KeyWaiting());
    EXPECT_EQ(pc::KeysBuffered(), 15u);
    std::string typed;
    for (int i = 0; i < 15; ++i) typed += static_cast<char>(ReadKeyChar());
    EXPECT_EQ(typed, "abcdefghijklmno");
    EXPECT_EQ(ReadKeyChar(), 0);  // waits for the arrow
    EXPECT_TRUE(KeyWaiting());
    EXPECT_EQ(ReadKeyChar(), 0x48);
    EXPECT_FALSE(KeyWaiting());
  });
  EXPECT_GE(host.ClockUs(), 5000);
}

TEST(Interrupts, VectorsVideoBiosAndIret) {
  VirtualHost host;
  RunProgram(host, [] {
    Registers r;
    r.ax = 0x3510;  // get the video BIOS vector
    Intr(0x21, r);
    EXPECT_NE(r.es, 0);
    EXPECT_NE(PeekByte(r.es, r.bx), 0xCF);

    r = {};
    r.ax = 0x0100;
    r.cx = 0x2120;
    Intr(0x10, r);
    EXPECT_EQ(pc::CursorShape(), 0x2120);
    EXPECT_FALSE(pc::CurrentDisplay().cursor_visible);
    r.cx = 0x0607;
    Intr(0x10, r);
    EXPECT_TRUE(pc::CurrentDisplay().cursor_visible);
    r.cx = 0x0705;  // start below end hides it
    Intr(0x10, r);
    EXPECT_FALSE(pc::CurrentDisplay().cursor_visible);

    // An unused vector points at an IRET: registers come back unchanged.
    Registers before;
    before.ax = 0x1234;
    before.si = 7;
    Registers after = before;
    Intr(0x60, after);
    EXPECT_EQ(after.ax, before.ax);
    EXPECT_EQ(after.si, before.si);
    r = {};
    r.ax = 0x3560;
    Intr(0x21, r);
    EXPECT_EQ(PeekByte(r.es, r.bx), 0xCF);
  });
}

TEST(MouseDriver, FunctionsZeroToThree) {
  VirtualHost host;
  host.ScriptMouse(0, 11, 9, 1);    // left button down at cell (11, 9)
  host.ScriptMouse(10, 90, 40, 0);  // released, pointer beyond the screen
  host.ScriptTap(20, 3, 4, 1);      // right button tapped during a wait: lost
  host.ScriptTap(100, 5, 6, 1);     // and again while the program polls
  RunProgram(host, [] {
    auto call = [](std::uint16_t ax) {
      Registers r;
      r.ax = ax;
      Intr(0x33, r);
      return r;
    };
    Registers r = call(0);
    EXPECT_EQ(r.ax, 0xFFFF);
    EXPECT_FALSE(pc::CurrentDisplay().mouse_position_known) << "the reset position is no pointer's";
    EXPECT_EQ(pc::MouseShowCount(), -1);
    call(1);
    call(1);  // the count stops at 0
    EXPECT_EQ(pc::MouseShowCount(), 0);
    EXPECT_TRUE(pc::CurrentDisplay().mouse_cursor_visible);
    call(2);
    EXPECT_FALSE(pc::CurrentDisplay().mouse_cursor_visible);

    r = call(3);
    EXPECT_EQ(r.bx, 1);
    EXPECT_EQ(r.cx, 88);
    EXPECT_EQ(r.dx, 72);
    EXPECT_TRUE(pc::CurrentDisplay().mouse_position_known);
    WaitMs(10);
    r = call(3);
    EXPECT_EQ(r.bx, 0);
    EXPECT_EQ(r.cx, 632);  // clamped
    EXPECT_EQ(r.dx, 192);
    WaitMs(10);
    r = call(3);
    EXPECT_EQ(r.bx, 0) << "a press released during a wait is not seen afterwards";
    EXPECT_EQ(r.cx, 24) << "but the pointer moved";
    // Polling: the second tap arrives within one poll and is seen down once.
    for (int i = 0; i < 20 && r.bx == 0; ++i) r = call(3);
    EXPECT_EQ(r.bx, 2);
    EXPECT_EQ(r.cx, 40);
    r = call(3);
    EXPECT_EQ(r.bx, 0);
    r = call(0);
    EXPECT_FALSE(pc::CurrentDisplay().mouse_position_known);
    EXPECT_EQ(call(3).cx, 320) << "the driver's own reset position, as it was";
  });
}

TEST(MouseDriver, AbsentDriverVectorIsAnIret) {
  VirtualHost host;
  host.SetMouseDriverInstalled(false);
  RunProgram(host, [] {
    Registers r;
    r.ax = 0x3533;
    Intr(0x21, r);
    EXPECT_EQ(PeekByte(r.es, r.bx), 0xCF);
    r = {};
    r.ax = 3;
    r.bx = 0x5555;
    Intr(0x33, r);
    EXPECT_EQ(r.ax, 3);
    EXPECT_EQ(r.bx, 0x5555);
  });
}

TEST(RunTimeError, ReportFormExitCodeAndStableLocation) {
  auto run = [](auto body) {
    VirtualHost host;
    const int code = RunProgram(host, body);
    return std::pair{code, host.ConsoleText()};
  };
  const std::regex form(R"(Runtime error (\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n)");
  std::smatch m;

  auto [code, text] = run([] { RunError(kDivisionByZero); });
  EXPECT_EQ(code, 200);
  ASSERT_TRUE(std::regex_match(text, m, form)) << text;
  EXPECT_EQ(m[1], "200");

  auto narrow = [] {
    WriteText("x");
    (void)Narrow<std::int16_t>(40000u);
    WriteText("never");
  };
  auto [code2, text2] = run(narrow);
  auto [code3, text3] = run(narrow);
  EXPECT_EQ(code2, 201);
  const std::string report2 = text2.substr(1);
  ASSERT_TRUE(std::regex_match(report2, m, form)) << text2;
  EXPECT_EQ(text2, text3);  // the same call site gives the same location
  EXPECT_NE(text2.substr(1), RunErrorReport(201, CodeLocation::Here()) + "\r\n");
}

// The report that cannot be written where standard output goes is written
// to standard error; what the program wrote is not.
TEST(RunTimeError, FailedWriteToStandardOutput) {
  VirtualHost host;
  host.FailOutputFrom(100);
  const int code = RunProgram(host, [] {
    WriteLine("fine");
    WaitMs(100);
    WriteLine("lost");
    ADD_FAILURE() << "a failed write must end the program";
  });
  EXPECT_EQ(code, kDiskWriteError);
  EXPECT_EQ(host.ConsoleText(), "fine\r\n");
  EXPECT_TRUE(
      std::regex_match(host.ErrorText(), std::regex("Runtime error 101 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n")))
      << host.ErrorText();
}

TEST(RunTimeError, ReportOnStandardErrorWhenStandardOutputCannotTakeIt) {
  VirtualHost host;
  host.FailOutputFrom(0);
  EXPECT_EQ(RunProgram(host, [] { RunError(kDivisionByZero); }), kDivisionByZero);
  EXPECT_EQ(host.ConsoleText(), "");
  EXPECT_TRUE(
      std::regex_match(host.ErrorText(), std::regex("Runtime error 200 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n")))
      << host.ErrorText();
}

TEST(CtrlBreak, NoticedAtTheNextConsoleWriteOrKeyRead) {
  for (bool at_write : {true, false}) {
    VirtualHost host;
    host.ScriptKey(0, 'k');
    host.ScriptBreak(50);
    const int code = RunProgram(host, [&] {
      WaitMs(40);
      WriteText("a");  // before the break
      WaitMs(40);
      SpeakerOn(440);  // neither the speaker nor a wait notices it
      if (at_write) {
        WriteText("b");
      } else {
        EXPECT_TRUE(KeyWaiting());
        ReadKeyChar();
      }
      ADD_FAILURE() << "Ctrl-Break must end the program";
    });
    EXPECT_EQ(code, kBreakExitCode);
    EXPECT_EQ(host.ConsoleText(), "a^C\r\n");
    EXPECT_TRUE(host.WasShutDown());
  }
}

TEST(ProgramEnd, HaltEndsWithItsCodeAndIdlePollingTerminates) {
  VirtualHost host;
  host.ScriptKey(1234, 27);
  const int code = RunProgram(host, [] {
    while (!KeyWaiting()) {
    }
    Halt(ReadKeyChar() == 27 ? 7 : 1);
  });
  EXPECT_EQ(code, 7);
  EXPECT_EQ(host.ExitCode(), 7);
  EXPECT_EQ(host.ClockUs(), 1'234'000);  // idle polls advanced exactly to the key
}

TEST(ProgramEnd, AProgramThatNeverEndsHitsTheTimeLimit) {
  VirtualHost host;
  host.SetTimeLimitMs(1000);
  EXPECT_THROW(RunProgram(host,
                          [] {
                            for (;;) KeyWaiting();
                          }),
               VirtualTimeLimit);
  EXPECT_TRUE(host.WasShutDown());
}

TEST(Timeline, WaitsAddUpExactly) {
  VirtualHost host;
  RunProgram(host, [] {
    for (int i = 0; i < 1000; ++i) WaitMs(3);
    EXPECT_EQ(pc::TimelineUs(), 3'000'000);
  });
}

// A host whose clock moves on at every look, as a real one does while the
// program works, and whose timed waits end early, as the sound card's do.
class MovingClockHost final : public Host {
 public:
  static constexpr std::int64_t kLookUs = 1000;
  static constexpr std::int64_t kWakeEarlyUs = 8000;

  struct Change {
    std::int64_t at_us;
    std::int64_t clock_then_us;  // the host's clock at the program's last look
  };
  const std::vector<Change>& Changes() const { return changes_; }

  bool MouseDriverInstalled() override { return false; }
  std::int64_t NowUs() override {
    last_look_us_ = now_us_;
    now_us_ += kLookUs;
    return last_look_us_;
  }
  void SleepUntil(std::int64_t deadline_us) override {
    now_us_ = std::max(now_us_, deadline_us - kWakeEarlyUs);
  }
  void WaitForInput(std::int64_t timeout_us) override { now_us_ += timeout_us; }
  void PumpInput(InputSink&) override {}
  bool BreakRequested() override { return false; }
  bool Present(const Display&) override { return true; }
  bool ConsoleOutput(std::string_view) override { return true; }
  void SpeakerChanged(std::int64_t at_us, bool, std::uint16_t) override {
    changes_.push_back({at_us, last_look_us_});
  }
  void Shutdown(int) override {}

 private:
  std::int64_t now_us_ = 0;
  std::int64_t last_look_us_ = 0;
  std::vector<Change> changes_;
};

// What the program does on input while it idles is at the clock's time when
// it does it (the host places that as early as it can); a timed change is at
// its deadline exactly, counted from there, however early the wait ended.
TEST(Timeline, AChangeFromIdleIsAtTheClockAndATimedOneAtItsDeadline) {
  MovingClockHost host;
  RunProgram(host, [] {
    for (int i = 0; i < 4; ++i) KeyWaiting();  // idle: the last polls block
    SpeakerOn(440);
    WaitMs(100);
    SpeakerOff();
    WaitMs(30);
    SpeakerOn(880);
  });
  const auto& changes = host.Changes();
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].at_us, changes[0].clock_then_us);
  EXPECT_EQ(changes[1].at_us, changes[0].at_us + 100'000);
  EXPECT_EQ(changes[2].at_us, changes[0].at_us + 130'000);
  // Ahead of the clock by the early wake-up, less the looks since.
  EXPECT_GT(changes[2].at_us, changes[2].clock_then_us);
}

TEST(MouseDriver, ShowingAShownCursorDrawsNothing) {
  VirtualHost host;
  host.ScriptKey(1000, 27);
  int presents_while_idle = -1;
  RunProgram(host, [&] {
    Registers r;
    r.ax = 0;
    Intr(0x33, r);
    WriteText("screen");
    int presents_before = 0;
    for (bool first = true; !KeyWaiting(); first = false) {
      r.ax = 1;  // an idle loop shows the cursor on every pass
      Intr(0x33, r);
      if (first) {
        KeyWaiting();  // the first flush draws the text and the cursor
        presents_before = host.Presents();
      }
    }
    presents_while_idle = host.Presents() - presents_before;
  });
  EXPECT_EQ(presents_while_idle, 0);
}

}  // namespace
