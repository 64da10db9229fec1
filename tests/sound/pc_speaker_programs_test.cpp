// The command and the demo on the PC speaker, with a FIFO standing in for
// the input device: the tone events they write, in order, stamped as they
// arrive; silence on the ways out a signal takes; the sound card when the
// device cannot be opened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "environment.h"
#include "exit_paths.h"
#include "pty_process.h"
#include "sgr_mouse.h"
#include "shell.h"

namespace {

using Clock = std::chrono::steady_clock;
using tonekit_test::PtyProcess;
using tonekit_test::ReadFile;
using tonekit_test::TempDir;
using tonekit_test::WaitUntil;

struct Arrival {
  std::int32_t hz;  // the SND_TONE value
  Clock::time_point at;
};

// Reads the FIFO's input_event records on a thread of its own as they come,
// checking each is EV_SND / SND_TONE. Opened before the program, so that the
// program's open finds a reader.
class ToneRecorder {
 public:
  explicit ToneRecorder(const std::string& path) {
    if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    thread_ = std::thread([this] { Run(); });
  }
  ~ToneRecorder() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }

  std::vector<Arrival> Arrivals() const {
    const std::lock_guard lock(mutex_);
    return arrivals_;
  }
  std::vector<std::int32_t> Values() const {
    std::vector<std::int32_t> values;
    for (const Arrival& a : Arrivals()) values.push_back(a.hz);
    return values;
  }
  bool WaitForTone() const {
    return WaitUntil([&] {
      for (const Arrival& a : Arrivals())
        if (a.hz != 0) return true;
      return false;
    });
  }
  int OtherRecords() const { return other_records_; }

 private:
  void Run() {
    std::string pending;
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      poll(&p, 1, 5);
      char buffer[4096];
      for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
        const auto now = Clock::now();
        pending.append(buffer, static_cast<std::size_t>(n));
        const std::lock_guard lock(mutex_);
        for (; pending.size() >= sizeof(input_event); pending.erase(0, sizeof(input_event))) {
          input_event event{};
          pending.copy(reinterpret_cast<char*>(&event), sizeof event);
          if (event.type != EV_SND || event.code != SND_TONE) ++other_records_;
          arrivals_.push_back({event.value, now});
        }
      }
    }
  }

  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> other_records_{0};
  mutable std::mutex mutex_;
  std::vector<Arrival> arrivals_;
  std::thread thread_;
};

std::vector<std::string> Environment(std::vector<std::string> extra) {
  std::vector<std::string> env = {"TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C.UTF-8"};
  if (const char* asan = std::getenv("ASAN_OPTIONS")) env.push_back(std::string("ASAN_OPTIONS=") + asan);
  return tonekit_test::Overridden(std::move(env), extra);
}

PtyProcess::Options Command(const std::vector<std::string>& arguments, std::vector<std::string> env,
                            const std::string& stderr_path) {
  PtyProcess::Options options;
  options.argv = {TONEKIT_COMMAND};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.env = Environment(std::move(env));
  options.stderr_path = stderr_path;
  return options;
}

// Each change as the note player makes it, in order, and no sound card
// meanwhile. (The arrivals' stamps tell how far apart they came, for a
// failure's message; a test asserts no time.)
TEST(PcSpeakerPrograms, PlaySendsEachChangeInOrder) {
  TempDir dir;
  const std::string fifo = dir / "speaker";
  ToneRecorder recorder(fifo);
  const std::string disk = dir / "disk.raw";
  PtyProcess play(
      Command({"play", "--quiet", "--speaker", "pc:" + fifo, "-e", "tempo 240; E a+1 c+1; rest E; E a+1"},
              {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + disk}, dir / "err"));
  ASSERT_EQ(play.Wait(), 0) << ReadFile(dir / "err");
  EXPECT_EQ(ReadFile(dir / "err"), "");
  EXPECT_FALSE(tonekit_test::FileExists(disk));
  ASSERT_TRUE(WaitUntil([&] { return recorder.Values().size() >= 7; }));

  // Silence at the open; each note is its tone, then off (the note player
  // switches off between notes); silence again at the end.
  const auto arrivals = recorder.Arrivals();
  std::string gaps;
  for (std::size_t i = 1; i < arrivals.size(); ++i)
    gaps += " " +
            std::to_string(
                std::chrono::duration_cast<std::chrono::milliseconds>(arrivals[i].at - arrivals[i - 1].at)
                    .count()) +
            " ms";
  const std::vector<std::int32_t> notes = {0, 440, 0, 524, 0, 440, 0};
  const auto values = recorder.Values();
  ASSERT_GE(values.size(), notes.size());
  EXPECT_EQ(std::vector<std::int32_t>(values.begin(), values.begin() + 7), notes) << "apart:" << gaps;
  for (std::size_t i = notes.size(); i < values.size(); ++i) EXPECT_EQ(values[i], 0) << i;
  EXPECT_EQ(recorder.OtherRecords(), 0);
}

// The speaker's FIFO with its reader, made before the program that opens it.
struct Speaker {
  TempDir dir;
  ToneRecorder recorder{dir / "speaker"};
};

// tonekit play of a long tone on the speaker, on a pty.
struct PlayOnSpeaker : Speaker, tonekit_test::PtyRun {
  PlayOnSpeaker()
      : PtyRun(Command({"play", "--quiet", "--speaker", "pc:" + dir / "speaker", "-e", "tempo 60; W a+1 x10"},
                       {}, dir / "err")) {}
};

tonekit_test::ExitPath<PlayOnSpeaker> SignalWhileATone(const char* name, int signal_number, int status) {
  return {name,
          [signal_number](PlayOnSpeaker& run) {
            ASSERT_TRUE(run.recorder.WaitForTone());
            run.Signal(signal_number);
          },
          status};
}

const tonekit_test::ExitPath<PlayOnSpeaker> kSignals[] = {
    SignalWhileATone("Sigterm", SIGTERM, 128 + SIGTERM),
    SignalWhileATone("Sigint", SIGINT, 130),
    SignalWhileATone("Sighup", SIGHUP, 128 + SIGHUP),
};

class Signals : public testing::TestWithParam<tonekit_test::ExitPath<PlayOnSpeaker>> {};

// Killed by a signal it can catch while a tone sounds: the speaker is
// silenced before the end, and the exit status is the signal's.
TEST_P(Signals, SilenceTheSpeakerBeforeTheEnd) {
  PlayOnSpeaker run;
  ASSERT_NO_FATAL_FAILURE(RunExitPath(run, GetParam()));
  ASSERT_TRUE(WaitUntil([&] { return run.recorder.Values().back() == 0; })) << run.recorder.Values().size();
}

INSTANTIATE_TEST_SUITE_P(PcSpeakerPrograms, Signals, testing::ValuesIn(kSignals),
                         tonekit_test::ExitPathName());

// A device that cannot be opened: one line saying why, then the sound card.
TEST(PcSpeakerPrograms, TheSoundCardPlaysWhenTheDeviceCannotBeOpened) {
  TempDir dir;
  const std::string disk = dir / "disk.raw";
  PtyProcess play(
      Command({"play", "--quiet", "-e", "tempo 240; S c"},
              {"TONEKIT_SPEAKER=pc:" + dir / "none", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + disk},
              dir / "err"));
  EXPECT_EQ(play.Wait(), 0);
  EXPECT_EQ(ReadFile(dir / "err"), "tonekit: Cannot open the PC speaker " + dir / "none" +
                                       ": No such file or directory. Playing on the sound card.\n");
  EXPECT_NE(ReadFile(disk).find_first_not_of('\0'), std::string::npos);
}

// The demo with TONEKIT_SPEAKER: a held key sounds on the speaker; SIGTERM
// silences it, and a refused variable is said once after the end.
TEST(PcSpeakerPrograms, TheDemoPlaysAHeldKeyOnTheSpeaker) {
  TempDir dir;
  const std::string fifo = dir / "speaker";
  ToneRecorder recorder(fifo);
  PtyProcess::Options options;
  options.argv = {TONEKIT_DEMO};
  options.env = Environment({"TONEKIT_SPEAKER=pc:" + fifo, "TONEKIT_VOLUME=loud"});
  options.stderr_path = dir / "err";
  PtyProcess demo(options);
  ASSERT_TRUE(demo.WaitForOutput("See TONEDEMO"));
  // The left button held on the lowest white key, A at 28 Hz.
  demo.Write(tonekit_test::SgrMouse(0, 12, 10));
  ASSERT_TRUE(recorder.WaitForTone());
  kill(demo.pid(), SIGTERM);
  EXPECT_EQ(demo.Wait(), 128 + SIGTERM);
  ASSERT_TRUE(WaitUntil([&] { return recorder.Values().back() == 0; }));
  const auto values = recorder.Values();
  EXPECT_EQ(values.front(), 0);
  for (const std::int32_t hz : values) EXPECT_TRUE(hz == 0 || hz == 28) << hz;
  EXPECT_EQ(ReadFile(dir / "err"),
            "tonekit-demo: TONEKIT_VOLUME=\"loud\" is not a whole number from 0 to 100 (percent); used the "
            "default\n");
}

}  // namespace
