// A terminal that stops reading (a frozen window, a paused pane): the demo
// goes on without it. Every way out ends it at once with its usual status
// and the terminal's settings back, a held note stops on time, and once the
// terminal reads again it shows the whole screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "demo_run.h"
#include "exit_paths.h"
#include "pty_process.h"
#include "sgr_mouse.h"
#include "shell.h"

namespace hardening_test {
namespace {

using namespace std::chrono_literals;
using tonekit_test::FileSize;
using tonekit_test::PtyProcess;
using tonekit_test::SgrMouse;
using tonekit_test::TempDir;
using tonekit_test::WaitUntil;

// Bytes of SDL's disk file per second: 48 kHz, 16-bit mono.
constexpr std::int64_t kAudioBytesPerSecond = 48000 * 2;
// Generous against a loaded machine, and far below a stuck program.
constexpr auto kEndsAtOnce = 3s;

// The demo on a terminal that reads nothing, its sound in `audio`.
PtyProcess::Options Unread(const std::string& audio) {
  PtyProcess::Options options = DemoOnPty({"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio});
  options.reading = false;
  return options;
}

// Offset just past the last sample that is not silence, or 0.
std::int64_t EndOfSound(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  for (std::size_t i = bytes.size() & ~std::size_t{1}; i >= 2; i -= 2)
    if (bytes[i - 1] != 0 || bytes[i - 2] != 0) return static_cast<std::int64_t>(i);
  return 0;
}

// The demo on a terminal that reads nothing, and its sound file.
struct UnreadRun : tonekit_test::PtyRun {
  explicit UnreadRun(const std::string& audio_file) : PtyRun(Unread(audio_file)), audio(audio_file) {}
  std::string audio;
};

// The banner slides take 1.6 s of program time, which follows the sound
// device: once the device has taken 2.5 s of samples the main loop polls.
// (A click made during the slides is lost, as on the PC, and the driver's
// reset puts the pointer in the middle.)
bool MainLoopPolls(const std::string& audio) {
  return WaitUntil([&] { return FileSize(audio) >= kAudioBytesPerSecond * 5 / 2; });
}

// The main loop has read a click on SONG2 and the song plays.
void StartSong2(UnreadRun& run) {
  ASSERT_TRUE(MainLoopPolls(run.audio));
  run.pty().Write(SgrMouse(0, 20, 19) + SgrMouse(0, 20, 19, true));
  ASSERT_TRUE(WaitUntil([&] { return EndOfSound(run.audio) > 0; })) << "the song never sounded";
}

using Ending = tonekit_test::ExitPath<UnreadRun>;

class WaysOut : public testing::TestWithParam<Ending> {};

// Once the terminal's buffer is full, the demo is never held in a write: it
// goes on reading input, and a signal or Ctrl-C typed twice during a song
// ends it within the time the restore is given.
TEST_P(WaysOut, EndTheDemoAtOnce) {
  TempDir dir;
  UnreadRun run(dir / "audio.raw");
  ASSERT_TRUE(WaitUntil([&] { return run.pty().OutputBlocked(); }))
      << "the slides fill the terminal's buffer";
  // The terminal's settings afterwards: as it was made, a fresh terminal's.
  ASSERT_NO_FATAL_FAILURE(RunExitPath(run, GetParam()));
}

const Ending kEndings[] = {
    {"Sigterm", [](UnreadRun& r) { r.Signal(SIGTERM); }, 128 + SIGTERM, nullptr, kEndsAtOnce},
    {"Sighup", [](UnreadRun& r) { r.Signal(SIGHUP); }, 128 + SIGHUP, nullptr, kEndsAtOnce},
    {"Sigquit", [](UnreadRun& r) { r.Signal(SIGQUIT); }, 128 + SIGQUIT, nullptr, kEndsAtOnce},
    {"SigtermDuringASong",
     [](UnreadRun& r) {
       StartSong2(r);
       r.Signal(SIGTERM);
     },
     128 + SIGTERM, nullptr, kEndsAtOnce},
    // A song does not look at the keyboard: the second Ctrl-C, a second
    // after the first, ends it.
    {"CtrlCTwiceDuringASong",
     [](UnreadRun& r) {
       StartSong2(r);
       WaitUntil([&] {
         r.pty().Write("\x03");
         return r.Ended();
       });
     },
     255, nullptr, kEndsAtOnce},
};

INSTANTIATE_TEST_SUITE_P(UnreadTerminal, WaysOut, testing::ValuesIn(kEndings), tonekit_test::ExitPathName());

// The key train goes on while the button is held and stops with its
// release, though the terminal reads none of what the demo draws meanwhile.
TEST(UnreadTerminal, AHeldNoteStopsOnTime) {
  TempDir dir;
  const std::string audio = dir / "audio.raw";
  PtyProcess pty(Unread(audio));
  ASSERT_TRUE(WaitUntil([&] { return pty.OutputBlocked(); }));
  ASSERT_TRUE(MainLoopPolls(audio));
  pty.Write(SgrMouse(0, 14, 10));  // held on the white key C
  ASSERT_TRUE(WaitUntil([&] { return EndOfSound(audio) > 0; })) << "the main loop never played the key";
  const std::int64_t held = FileSize(audio);
  ASSERT_TRUE(WaitUntil([&] { return FileSize(audio) >= held + kAudioBytesPerSecond / 2; }));
  EXPECT_GT(EndOfSound(audio), held + kAudioBytesPerSecond / 4) << "the train goes on while held";
  pty.Write(SgrMouse(0, 14, 10, true));
  const std::int64_t released = FileSize(audio);
  ASSERT_TRUE(WaitUntil([&] { return FileSize(audio) >= released + kAudioBytesPerSecond; }));
  pty.Write("\x1b");
  EXPECT_EQ(pty.Wait(kEndsAtOnce), 0);
  // The note playing at the release (85 ms), the sound's way out (a buffer)
  // and the file's own buffering, with room to spare.
  EXPECT_LT(EndOfSound(audio), released + kAudioBytesPerSecond / 2)
      << (EndOfSound(audio) - released) * 1000 / kAudioBytesPerSecond << " ms of tone after the release";
}

// Stops the tmux server, so its panes are not read, until the scope ends.
class FrozenTmux {
 public:
  explicit FrozenTmux(const tonekit_test::Tmux& tmux)
      : server_(std::stoi(tmux.Run("display-message -p '#{pid}'"))) {
    kill(server_, SIGSTOP);
  }
  ~FrozenTmux() { Thaw(); }
  FrozenTmux(const FrozenTmux&) = delete;
  FrozenTmux& operator=(const FrozenTmux&) = delete;
  void Thaw() {
    if (server_ > 0) kill(server_, SIGCONT);
    server_ = -1;
  }

 private:
  int server_;
};

// A terminal that stops reading during the slides and reads again later
// ends up showing exactly the screen of a terminal that always read.
TEST(UnreadTerminal, CatchesUpWithTheWholeScreen) {
  tonekit_test::PaneGrid expected;
  {
    DemoRun reading;
    ASSERT_TRUE(reading.WaitReady()) << reading.Describe();
    expected = reading.tmux().Cells();
  }
  DemoRun run;
  std::string tty = run.tmux().Run("display-message -p -t pane '#{pane_tty}'");
  tty.erase(tty.find_last_not_of('\n') + 1);
  const int pane = open(tty.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(pane, 0) << tty;
  FrozenTmux frozen(run.tmux());
  ASSERT_TRUE(run.WaitStarted());
  // The slides fill the pane's buffer; a resize has the demo draw the whole
  // screen again, should they not.
  EXPECT_TRUE(WaitUntil([&] {
    run.Signal(SIGWINCH);
    pollfd p{pane, POLLOUT, 0};
    return poll(&p, 1, 0) == 0;
  })) << "the pane's buffer never filled";
  close(pane);
  frozen.Thaw();
  ASSERT_TRUE(run.WaitReady()) << run.Describe();
  WaitUntil([&] { return run.tmux().Cells() == expected; });
  const auto shown = run.tmux().Cells();
  ASSERT_EQ(shown.size(), expected.size());
  for (std::size_t row = 0; row < shown.size(); ++row)
    EXPECT_TRUE(shown[row] == expected[row]) << "row " << row + 1 << "\n" << run.Describe();
  run.tmux().Type("\x1b");
  ASSERT_TRUE(run.WaitEnd());
  EXPECT_EQ(run.ExitStatus(), 0);
  run.ExpectTerminalAsBefore();
}

}  // namespace
}  // namespace hardening_test
