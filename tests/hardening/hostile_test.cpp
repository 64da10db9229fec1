// The real demo under hostile conditions: a megabyte of garbage input while
// it idles and while a song plays, a terminal too small and resized back, the
// terminal closed under it, no sound card, and standard output that is no
// terminal or cannot be written. Each has one clear outcome.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "demo_run.h"
#include "hostile_input.h"
#include "pty_process.h"
#include "sgr_mouse.h"
#include "shell.h"

extern char** environ;

namespace hardening_test {
namespace {

using namespace std::chrono_literals;
using tonekit_test::PtyProcess;
using tonekit_test::ReadFile;
using tonekit_test::SgrClick;
using tonekit_test::TempDir;
using tonekit_test::WaitUntil;

constexpr std::size_t kMegabyte = 1 << 20;
// Any-motion mouse tracking goes on when the main loop shows the mouse
// cursor: the demo has drawn its screen and waits for the user.
constexpr const char* kMouseCursorShown = "\x1b[?1003h";

// A megabyte of garbage may raise the peak a little (buffers reach their
// size); a second megabyte may not raise it much more: nothing in the demo
// grows with the input it was sent.
#ifdef TONEKIT_SANITIZED
// AddressSanitizer keeps freed memory in quarantine and its own bookkeeping
// besides; the quarantine is kept small for these runs.
constexpr std::int64_t kFloodGrowthKb = 48 * 1024;
constexpr std::int64_t kSecondFloodGrowthKb = 8 * 1024;
#else
constexpr std::int64_t kFloodGrowthKb = 8 * 1024;
constexpr std::int64_t kSecondFloodGrowthKb = 2 * 1024;
#endif

// What /proc says about a process.
struct ProcessState {
  char state = '?';  // 'Z' once it has ended, '?' when gone
  std::int64_t cpu_ticks = 0;
  std::int64_t peak_resident_kb = -1;
  std::int64_t bytes_read = -1;
};

ProcessState Inspect(int pid) {
  ProcessState s;
  const std::string dir = "/proc/" + std::to_string(pid);
  const std::string stat = ReadFile(dir + "/stat");
  const auto close_paren = stat.rfind(')');
  if (close_paren == std::string::npos) return s;
  std::istringstream fields(stat.substr(close_paren + 2));
  std::vector<std::string> f;
  for (std::string word; fields >> word;) f.push_back(word);
  if (f.size() > 12) {
    s.state = f[0][0];
    s.cpu_ticks = std::stoll(f[11]) + std::stoll(f[12]);  // utime + stime
  }
  std::istringstream status(ReadFile(dir + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) s.peak_resident_kb = std::stoll(line.substr(6));
  std::istringstream io(ReadFile(dir + "/io"));
  for (std::string line; std::getline(io, line);)
    if (line.rfind("rchar:", 0) == 0) s.bytes_read = std::stoll(line.substr(6));
  return s;
}

bool Running(int pid) {
  const char state = Inspect(pid).state;
  return state != 'Z' && state != '?';
}

// Sends `bytes` as a terminal would, in writes of at most 2 KiB that never
// cut an escape sequence, each once the demo has read nearly all before it:
// a write then lands whole in the terminal's input buffer, so no sequence
// is ever split by a pause long enough to count as a lone Esc. Returns
// false if the demo ends or stops reading.
bool Flood(PtyProcess& pty, const std::string& bytes) {
  constexpr std::size_t kWrite = 2048;
  const int pid = pty.pid();
  const std::int64_t start = Inspect(pid).bytes_read;
  std::size_t sent = 0;
  auto caught_up = [&](std::size_t slack) {
    return WaitUntil([&] {
      const auto s = Inspect(pid);
      return s.state == 'Z' ||
             s.bytes_read - start + static_cast<std::int64_t>(slack) >= static_cast<std::int64_t>(sent);
    });
  };
  while (sent < bytes.size()) {
    if (!caught_up(kWrite) || !Running(pid)) return false;
    // Cut just before an Esc, where a sequence starts.
    std::size_t end = std::min(sent + kWrite, bytes.size());
    if (end < bytes.size()) {
      const std::size_t esc = bytes.rfind('\x1b', end);
      if (esc != std::string::npos && esc > sent) end = esc;
    }
    pty.Write(bytes.substr(sent, end - sent));
    sent = end;
  }
  return caught_up(0) && Running(pid);
}

// Esc, again every so often: a flood may have filled the keyboard buffer,
// which drops keys while full.
int EscUntilEnded(PtyProcess& pty) {
  WaitUntil(
      [&] {
        pty.Write("\x1b");
        std::this_thread::sleep_for(100ms);
        return !Running(pty.pid());
      },
      20s);
  return pty.Wait();
}

void ExpectBoundedFloods(PtyProcess& pty, std::uint32_t seed) {
  const int pid = pty.pid();
  const std::int64_t before = Inspect(pid).peak_resident_kb;
  ASSERT_TRUE(Flood(pty, HostileInput(kMegabyte, seed))) << "the demo stopped during the first megabyte";
  const std::int64_t after_one = Inspect(pid).peak_resident_kb;
  ASSERT_TRUE(Flood(pty, HostileInput(kMegabyte, seed + 1))) << "the demo stopped during the second megabyte";
  const std::int64_t after_two = Inspect(pid).peak_resident_kb;
  std::printf("peak resident KiB: %lld before, %lld after 1 MiB, %lld after 2 MiB\n",
              static_cast<long long>(before), static_cast<long long>(after_one),
              static_cast<long long>(after_two));
  EXPECT_LT(after_one - before, kFloodGrowthKb) << "peak resident KiB: " << before << " -> " << after_one;
  EXPECT_LT(after_two - after_one, kSecondFloodGrowthKb)
      << "peak resident KiB: " << after_one << " -> " << after_two;
}

TEST(HostileInput, GarbageWhileIdleLeavesTheDemoRunningInBoundedMemory) {
  PtyProcess pty(DemoOnPty());
  ASSERT_TRUE(pty.WaitForOutput(kMouseCursorShown));
  ExpectBoundedFloods(pty, 1);
  EXPECT_EQ(EscUntilEnded(pty), 0);
  EXPECT_EQ(pty.Settings(), FreshTerminalSettings());
}

TEST(HostileInput, GarbageWhileASongPlaysLeavesTheDemoRunningInBoundedMemory) {
  PtyProcess pty(DemoOnPty());
  ASSERT_TRUE(pty.WaitForOutput(kMouseCursorShown));
  pty.Write(SgrClick(20, 19));  // SONG2: 12.7 s
  ASSERT_TRUE(pty.WaitForOutput("Hollerstamm"));
  ExpectBoundedFloods(pty, 3);
  EXPECT_TRUE(Running(pty.pid()));
  EXPECT_EQ(EscUntilEnded(pty), 0);
  EXPECT_EQ(pty.Settings(), FreshTerminalSettings());
}

}  // namespace
}  // namespace hardening_test

namespace hardening_test {
namespace {

TEST(HostileTerminal, TooSmallShowsTheNoticeIgnoresClicksAndResizingBackRedraws) {
  DemoRun run;
  ASSERT_TRUE(run.WaitReady()) << run.Describe();
  Tmux& t = run.tmux();
  t.Resize(60, 20);
  ASSERT_TRUE(WaitUntil([&] { return t.ScreenContains("at least 80 columns"); })) << run.Describe();
  EXPECT_TRUE(t.ScreenContains("60 columns and 20 rows"));
  // A click where EXIT would be, on the notice: it means nothing.
  run.Click(3, 19);
  t.Resize(79, 25);
  ASSERT_TRUE(WaitUntil([&] { return t.ScreenContains("79 columns and 25 rows"); })) << run.Describe();
  t.Resize(80, 25);
  ASSERT_TRUE(WaitUntil([&] { return t.ScreenContains(" SONG3"); })) << run.Describe();
  EXPECT_FALSE(t.ScreenContains("at least 80"));
  // Input after the click is read after it: the demo still runs once the
  // mouse cursor has followed a later move.
  run.MoveTo(50, 13);
  ASSERT_TRUE(run.WaitMouseCursorAt(50, 13)) << run.Describe();
  EXPECT_FALSE(run.Ended()) << run.Describe();
  run.Click(3, 19);
  ASSERT_TRUE(run.WaitEnd());
  EXPECT_EQ(run.ExitStatus(), 0);
  run.ExpectTerminalAsBefore();
}

// Waits for the end of a process that is not reaped yet, and takes the
// processor time it used from its remains.
std::int64_t CpuTicksAtEnd(PtyProcess& pty) {
  std::int64_t ticks = -1;
  WaitUntil(
      [&] {
        const auto s = Inspect(pty.pid());
        ticks = s.cpu_ticks;
        return s.state == 'Z';
      },
      30s);
  return ticks;
}

struct Closing {
  const char* name;
  bool during_song;
  bool hangup_ignored;
  int status;
};

void PrintTo(const Closing& c, std::ostream* os) { *os << c.name; }

class ClosedTerminal : public testing::TestWithParam<Closing> {};

// The terminal window closes: the demo gets SIGHUP, restores what it can
// and dies of it. Started under nohup it notices the dead terminal itself:
// its next write fails, the checked write's run-time error. Either way it
// ends soon, without spinning on the dead terminal meanwhile.
TEST_P(ClosedTerminal, EndsTheDemoWithoutSpinning) {
  const Closing& c = GetParam();
  auto options = DemoOnPty();
  options.ignore_hangup = c.hangup_ignored;
  PtyProcess pty(options);
  ASSERT_TRUE(pty.WaitForOutput(kMouseCursorShown));
  if (c.during_song) {
    pty.Write(SgrClick(20, 19));
    ASSERT_TRUE(pty.WaitForOutput("Hollerstamm"));
  }
  const std::int64_t ticks_before = Inspect(pty.pid()).cpu_ticks;
  pty.Hangup();
  const std::int64_t ticks = CpuTicksAtEnd(pty);
  EXPECT_EQ(pty.Wait(), c.status);
  // The rest of a song at most: far less than a spinning core would take.
  EXPECT_LT(ticks - ticks_before, 3 * sysconf(_SC_CLK_TCK)) << "processor ticks after the hangup";
}

const Closing kClosings[] = {
    {"WhileIdle", false, false, 128 + SIGHUP},
    {"DuringASong", true, false, 128 + SIGHUP},
    {"WhileIdleUnderNohup", false, true, 101},
    {"DuringASongUnderNohup", true, true, 101},
};

INSTANTIATE_TEST_SUITE_P(HostileTerminal, ClosedTerminal, testing::ValuesIn(kClosings),
                         [](const testing::TestParamInfo<Closing>& p) { return std::string(p.param.name); });

// No sound card: the demo runs and plays silently, and once the terminal is
// restored says once why there was no sound.
TEST(HostileTerminal, NoAudioDeviceRunsSilentAndSaysSoOnceAfterTheRestore) {
  PtyProcess pty(DemoOnPty({"SDL_AUDIODRIVER=nonexistent"}));
  ASSERT_TRUE(pty.WaitForOutput(kMouseCursorShown));
  pty.Write(SgrClick(14, 10));  // the white key C: a note plays
  std::this_thread::sleep_for(200ms);
  pty.Write("\x1b");
  EXPECT_EQ(pty.Wait(), 0);
  // The terminal's side reads on its own: let it catch up.
  EXPECT_TRUE(pty.WaitForOutput("no sound"));
  const std::string out = pty.Output();
  const std::size_t restore = out.rfind("\x1b[?25h");
  ASSERT_NE(restore, std::string::npos);
  const std::size_t line = out.find("no sound");
  ASSERT_NE(line, std::string::npos) << "nothing said about the sound";
  EXPECT_GT(line, restore) << "said before the terminal was restored";
  EXPECT_EQ(out.find("no sound", line + 1), std::string::npos) << "said more than once";
  EXPECT_NE(out.find("nonexistent", line), std::string::npos) << "and why: " << out.substr(line);
}

}  // namespace
}  // namespace hardening_test

namespace hardening_test {
namespace {

constexpr const char* kNoMouseMessage =
    "Sorry, this program requires a mouse!\nTry compiling TONEDEMO for a demo of TONEKIT\n";
constexpr const char* kWriteFailureReport = "Runtime error 101 at ";

// Where standard input and output point for a run without a terminal.
enum class Stream { kNull, kFile, kClosedPipe, kFull, kClosed };

struct PlainCase {
  const char* name;
  Stream in, out;
  int status;
  const char* written;                // to the file standard output goes to, or nullptr
  const char* errors;                 // what standard error starts with ("" for nothing)
  const char* known_fault = nullptr;  // why the case is skipped for now
};

void PrintTo(const PlainCase& c, std::ostream* os) { *os << c.name; }

// Runs the demo without a terminal; its exit status, or 128 + the signal
// that ended it.
int RunPlain(const PlainCase& c, const TempDir& dir) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int pipe_fds[2] = {-1, -1};
  auto route = [&](Stream stream, int fd) {
    switch (stream) {
      case Stream::kNull:
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
        break;
      case Stream::kFile:
        posix_spawn_file_actions_addopen(&actions, fd, (dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        break;
      case Stream::kClosedPipe:
        if (pipe(pipe_fds) == 0) {
          close(pipe_fds[0]);  // nobody will ever read it
          posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], fd);
        }
        break;
      case Stream::kFull:
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/full", O_WRONLY, 0);
        break;
      case Stream::kClosed:
        posix_spawn_file_actions_addclose(&actions, fd);
        break;
    }
  };
  route(c.in, 0);
  route(c.out, 1);
  posix_spawn_file_actions_addopen(&actions, 2, (dir / "errors").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> env = DemoEnvironment();
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = TONEKIT_DEMO;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (pipe_fds[1] >= 0) close(pipe_fds[1]);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return tonekit_test::ShellStatus(status);
}

class PlainOutput : public testing::TestWithParam<PlainCase> {};

// Without a terminal there is no mouse: the demo prints its message as
// plain lines. Where the message cannot be written, the failed write is
// the run-time error, reported on standard error; never a silent success,
// never death by SIGPIPE.
TEST_P(PlainOutput, NoMouseMessageOrTheWriteFailure) {
  const PlainCase& c = GetParam();
  if (c.known_fault != nullptr) GTEST_SKIP() << c.known_fault;
  TempDir dir;
  EXPECT_EQ(RunPlain(c, dir), c.status);
  if (c.written != nullptr) {
    EXPECT_EQ(ReadFile(dir / "out"), c.written);
  }
  const std::string errors = ReadFile(dir / "errors");
  if (*c.errors == '\0') {
    EXPECT_EQ(errors, "");
  } else {
    EXPECT_EQ(errors.rfind(c.errors, 0), 0u) << errors;
  }
}

const PlainCase kPlainCases[] = {
    {"ToAFile", Stream::kNull, Stream::kFile, 0, kNoMouseMessage, ""},
    {"ToAClosedPipe", Stream::kNull, Stream::kClosedPipe, 101, nullptr, kWriteFailureReport},
    {"ToAFullDevice", Stream::kNull, Stream::kFull, 101, nullptr, kWriteFailureReport},
    {"Closed", Stream::kNull, Stream::kClosed, 101, nullptr, kWriteFailureReport},
    // With standard input closed too, no file the demo opens later may take
    // standard output's place.
    {"ClosedAndInputClosed", Stream::kClosed, Stream::kClosed, 101, nullptr, kWriteFailureReport},
};

INSTANTIATE_TEST_SUITE_P(HostileTerminal, PlainOutput, testing::ValuesIn(kPlainCases),
                         [](const testing::TestParamInfo<PlainCase>& p) {
                           return std::string(p.param.name);
                         });

// Standard output to a file from a terminal: no mouse either, and the
// terminal is left alone.
TEST(HostileTerminal, OutputToAFileFromATerminalLeavesTheTerminalAlone) {
  DemoOptions options;
  options.redirect = "> out";
  DemoRun run(options);
  ASSERT_TRUE(run.WaitEnd()) << run.Describe();
  EXPECT_EQ(run.ExitStatus(), 0);
  EXPECT_EQ(ReadFile(run.Path("out")), kNoMouseMessage);
  EXPECT_EQ(run.Stderr(), "");
  run.ExpectTerminalAsBefore();
}

}  // namespace
}  // namespace hardening_test
