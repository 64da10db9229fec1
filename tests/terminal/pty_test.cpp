// The probe on a pseudo-terminal and on pipes: the exact bytes a session
// starts and ends with, a program that never draws writes nothing, plain
// text when there is no terminal, and dead terminals and pipes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "environment.h"
#include "exit_paths.h"
#include "pty_process.h"
#include "restore.h"
#include "sgr_mouse.h"
#include "shell.h"

namespace terminal_test {
namespace {

using namespace std::chrono_literals;
using namespace tonekit_test;

PtyProcess::Options Probe(std::vector<std::string> args, std::vector<std::string> env = {}) {
  PtyProcess::Options o;
  o.argv = {TERMINAL_PROBE};
  for (auto& a : args) o.argv.push_back(std::move(a));
  o.env = tonekit_test::Overridden(
      {"TERM=xterm", "LANG=C.UTF-8", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=/dev/null"}, env);
  return o;
}

// A 24-bit foreground set and its setting asked for, then the device
// attributes.
constexpr std::string_view kColourQuery = "\x1b[0;38;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m\x1b[c";

std::size_t Count(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
    ++n;
  return n;
}

TEST(Pty, ASessionStartsWithTheModesAndEndsWithTheRestore) {
  TempDir dir;
  PtyProcess p(Probe({"--pid-file", dir / "pid"}));
  const std::string settings_before = p.Settings();
  ASSERT_TRUE(WaitUntil([&] { return FileExists(dir / "pid"); }));
  EXPECT_NE(p.Settings(), settings_before) << "raw mode while it runs";
  p.Write("\x1b");
  EXPECT_EQ(p.Wait(), 0);
  const std::string out = p.Output();
  // TERM=xterm and nothing else says what the terminal is: it is asked
  // about its colours first.
  const std::string start = std::string(kColourQuery) + std::string(platform::terminal::kTakeOverModes) +
                            "\x1b[?2026h\x1b[0m\x1b[H\x1b[2J";
  EXPECT_EQ(out.substr(0, start.size()), start);
  // The probe ends with its text cursor at column 1, row 9, its last text
  // on row 7, and no mouse cursor drawn (the pointer never moved).
  const std::string restore =
      "\x1b[?1003l\x1b[?1002l\x1b[?1006l\x1b[?1004l\x1b[?2026l\x1b[0m\x1b[8;1H\x1b[J\x1b[?25h\x1b[9;1H";
  ASSERT_GE(out.size(), restore.size());
  EXPECT_EQ(out.substr(out.size() - restore.size()), restore);
  EXPECT_EQ(Count(out, "\x1b[?2026h"), Count(out, "\x1b[?2026l") - 1)
      << "every frame closed; one more in the restore";
  EXPECT_EQ(p.Settings(), settings_before);
}

// The answer decides: the screen is drawn again at the depth the terminal
// showed. The probe's title is white on red.
TEST(Pty, ATerminalThatSaysNothingIsAskedAndItsAnswerSetsTheColours) {
  const struct {
    const char* what;
    std::vector<std::string> env;
    std::string answer;
    const char* title_pen;
  } cases[] = {
      {"24-bit kept",
       {},
       "\x1bP1$r0;38:2::1:2:3m\x1b\\\x1b[?62;22c",
       "\x1b[0;38;2;255;255;255;48;2;170;0;0m"},
      {"a palette of 256", {}, "\x1bP1$r0;38;5;16m\x1b\\\x1b[?62c", "\x1b[0;38;5;231;48;5;124m"},
      // xterm says who it is: no question, 24-bit from the first frame.
      {"XTERM_VERSION", {"XTERM_VERSION=XTerm(379)"}, "", "\x1b[0;38;2;255;255;255;48;2;170;0;0m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    auto options = Probe({"--pid-file", dir / "pid"}, c.env);
    if (!c.answer.empty()) options.answers = {{"\x1b[c", c.answer}};
    PtyProcess p(options);
    ASSERT_TRUE(p.WaitForOutput(c.title_pen)) << p.Output();
    ASSERT_TRUE(WaitUntil([&] { return FileExists(dir / "pid"); }));
    p.Write("k\x1b");
    EXPECT_EQ(p.Wait(), 0);
    EXPECT_EQ(p.Output().find(std::string(kColourQuery)) != std::string::npos, !c.answer.empty());
  }
}

TEST(Pty, AProgramThatNeverDrawsWritesNothingToTheTerminal) {
  PtyProcess p(Probe({"--notes"}));
  const std::string before = p.Settings();
  EXPECT_EQ(p.Wait(), 0);
  EXPECT_EQ(p.Output(), "");
  EXPECT_EQ(p.Settings(), before);
}

// A program that only plays notes leaves the terminal's input alone: a line
// typed before it starts reaches the shell after it.
TEST(Pty, KeysTypedAheadOfAProgramThatOnlyPlaysNotesReachTheShellAfterIt) {
  TempDir dir;
  PtyProcess::Options options = Probe({});
  options.argv = {"/bin/sh", "-c",
                  "while [ ! -e " + dir / "go" + " ]; do sleep 0.02; done; " + TERMINAL_PROBE +
                      " --notes; read -r line; echo \"read:$line\""};
  PtyProcess p(options);
  p.Write("typed ahead\n");
  Shell("touch " + dir / "go");
  EXPECT_EQ(p.Wait(), 0);
  EXPECT_NE(p.Output().find("read:typed ahead"), std::string::npos) << p.Output();
}

TEST(Pty, ADumbTerminalGetsPlainTextAndNoMouse) {
  PtyProcess p(Probe({}, {"TERM=dumb"}));
  EXPECT_EQ(p.Wait(), 0);
  EXPECT_EQ(p.Output(), "no mouse driver\r\n") << "the terminal's own line end";
}

// The probe with standard output on a pipe; returns what it wrote.
std::string Piped(const std::string& args, int* status) {
  return Shell("env -u LC_ALL -u LC_CTYPE LANG=C.UTF-8 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null " +
                   std::string(TERMINAL_PROBE) + " " + args + " </dev/null",
               status);
}

TEST(Pipe, ConsoleTextAsPlainUtf8LinesOrNearestAscii) {
  int status = -1;
  EXPECT_EQ(Piped("--lines", &status), "first line é\nsecond line\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Shell("env LC_ALL=C SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null " +
                  std::string(TERMINAL_PROBE) + " --lines </dev/null"),
            "first line e\nsecond line\n");
  EXPECT_EQ(Piped("", &status), "no mouse driver\n") << "without a terminal there is no mouse";
  EXPECT_EQ(status, 0);
}

TEST(Pipe, AClosedPipeIsAWriteFailureReportedOnStderr) {
  int out[2], err[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  close(out[0]);  // nobody will read
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    execl(TERMINAL_PROBE, TERMINAL_PROBE, "--lines", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  std::string errors;
  char buffer[256];
  for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;)
    errors.append(buffer, static_cast<std::size_t>(n));
  close(err[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 101);
  EXPECT_EQ(errors.find("Runtime error 101 at "), 0u) << errors;
}

TEST(Pty, AClosedTerminalEndsTheProgram) {
  // Closing the terminal hangs up: the program restores what it can and
  // dies of SIGHUP. Under nohup it notices the dead terminal itself and
  // ends with the write-failure error, without spinning.
  for (const bool nohup : {false, true}) {
    TempDir dir;
    auto options = Probe({"--pid-file", dir / "pid"});
    options.ignore_hangup = nohup;
    options.stderr_path = dir / "stderr";
    PtyProcess p(options);
    ASSERT_TRUE(WaitUntil([&] { return FileExists(dir / "pid"); }));
    p.Hangup();
    EXPECT_EQ(p.Wait(), nohup ? 101 : 128 + SIGHUP) << (nohup ? "nohup" : "plain");
    if (nohup) {
      // It was ending by Ctrl-Break (nobody at the keyboard) when the write failed.
      EXPECT_EQ(ReadFile(dir / "stderr").substr(0, 24), "^C\nRuntime error 101 at ")
          << ReadFile(dir / "stderr");
    }
  }
}

// How SDL's disk driver's file behaves: a file, a FIFO nobody opens for
// reading (opening it for writing blocks), one opened for reading and never
// read (once full, every write blocks), or one not read for 2.5 s and then
// read again.
enum class DiskFile { kNone, kFifoWithoutReader, kFifoNeverRead, kFifoReadAgain };

struct SoundCase {
  const char* name;
  std::vector<std::string> env;  // "FIFO" stands for the FIFO's path
  DiskFile file;
  const char* reason;  // what the line after "because " says
};

void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.name; }

// Reads a FIFO until its writer closes it (or nothing comes for 10 s).
void Drain(int fd) {
  char buffer[64 * 1024];
  for (pollfd p{fd, POLLIN, 0}; poll(&p, 1, 10'000) > 0;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
  }
}

class NoSound : public testing::TestWithParam<SoundCase> {};

// No sound device, one that plays nothing, one that never opens and one
// that fails during the run: the program runs on without sound, and once
// the terminal is restored says once why there was none.
TEST_P(NoSound, IsSaidOnceAfterTheRestoreWhenTheSpeakerWasUsed) {
  const SoundCase& c = GetParam();
  TempDir dir;
  const std::string fifo = dir / "fifo";
  int reader = -1;
  if (c.file != DiskFile::kNone) {
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  }
  if (c.file == DiskFile::kFifoNeverRead || c.file == DiskFile::kFifoReadAgain)
    reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  std::vector<std::string> env = c.env;
  for (auto& e : env)
    if (e.ends_with("=FIFO")) e.replace(e.size() - 4, 4, fifo);
  PtyProcess p(Probe({"--pid-file", dir / "pid"}, env));
  ASSERT_TRUE(WaitUntil([&] { return FileExists(dir / "pid"); }));
  const auto click = [&] {
    p.Write(SgrClick(3, 3));  // a click plays a note
    return p.WaitForOutput("click 1");
  };
  // The device starts with the first tone, so a stall to be seen comes
  // after it; a device that never takes samples is found out at the first
  // tone too.
  if (c.file == DiskFile::kFifoReadAgain) {
    ASSERT_TRUE(click());
  }
  if (reader >= 0) {
    int queued = 0;  // the device has filled the FIFO: it takes no more
    ASSERT_TRUE(WaitUntil([&] { return ioctl(reader, FIONREAD, &queued) == 0 && queued >= 60 * 1024; }));
  }
  std::thread reading;
  if (c.file == DiskFile::kFifoReadAgain) {
    std::this_thread::sleep_for(2500ms);  // a stall of seconds: nothing to wait for but the time
    reading = std::thread([reader] { Drain(reader); });
  }
  if (c.file != DiskFile::kFifoReadAgain) {
    ASSERT_TRUE(click());
  }
  p.Write("\x1b");
  if (c.file == DiskFile::kFifoNeverRead) {
    // The device is given up at the end, and said so; what SDL's own file
    // buffer still holds is flushed at exit, which waits until the FIFO is
    // read again.
    EXPECT_TRUE(p.WaitForOutput("no sound"));
    Drain(reader);
  }
  EXPECT_EQ(p.Wait(), 0);
  if (reading.joinable()) reading.join();
  if (reader >= 0) close(reader);
  const std::string out = p.Output();
  // The restore ends by putting the cursor where the prompt is to come, on
  // a line of its own (the click's line left it in the middle of row 20).
  // (The terminal's output processing makes its "\r\n" "\r\r\n".)
  const std::size_t restored = out.find("H\r\r\n", out.rfind("\x1b[?25h\x1b["));
  ASSERT_NE(restored, std::string::npos);
  const std::string after = out.substr(restored + 4);
  EXPECT_EQ(after.rfind(std::string("terminal_probe: no sound, because ") + c.reason, 0), 0u) << after;
  EXPECT_TRUE(after.ends_with("\r\n")) << after;
  EXPECT_EQ(Count(out, "no sound"), 1u);
}

const SoundCase kSoundCases[] = {
    {"NoSuchDriver",
     {"SDL_AUDIODRIVER=no-such-driver"},
     DiskFile::kNone,
     "the sound system could not start (Audio target 'no-such-driver' not available)"},
    {"DummyDriver", {"SDL_AUDIODRIVER=dummy"}, DiskFile::kNone, "SDL's audio driver \"dummy\" plays nothing"},
    {"DiskFileFull",
     {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=/dev/full"},
     DiskFile::kNone,
     "the sound device was lost"},
    {"DiskFileNeverOpens",
     {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=FIFO"},
     DiskFile::kFifoWithoutReader,
     "the sound device did not open within 1 s"},
    {"DiskFileStopsTakingSamples",
     {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=FIFO"},
     DiskFile::kFifoNeverRead,
     "the sound device stopped responding"},
    {"DiskFileStallsForSeconds",
     {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=FIFO"},
     DiskFile::kFifoReadAgain,
     "the sound device stopped taking samples for 2."},
};

INSTANTIATE_TEST_SUITE_P(Pty, NoSound, testing::ValuesIn(kSoundCases),
                         [](const testing::TestParamInfo<SoundCase>& p) {
                           return std::string(p.param.name);
                         });

TEST(Pty, NoSoundIsNotSaidWhenNothingPlayed) {
  PtyProcess quiet(Probe({}, {"SDL_AUDIODRIVER=no-such-driver", "TERM=dumb"}));
  EXPECT_EQ(quiet.Wait(), 0);
  EXPECT_EQ(quiet.Output(), "no mouse driver\r\n");
}

}  // namespace
}  // namespace terminal_test

namespace terminal_test {
namespace {

using namespace tonekit_test;

// The probe on a pty, its pid written once it has taken the terminal.
struct Scratch {
  TempDir dir;
};
struct ProbeOnPty : Scratch, PtyRun {
  ProbeOnPty() : PtyRun(Probe({"--pid-file", dir / "pid"})) {}
};

char ProcessState(int pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const auto paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
}

// `signal` stops and continues the running probe (returning once that has
// taken effect); then the probe takes the terminal again (it sets its modes
// and redraws), in raw mode: a click is read and drawn, and Esc ends it.
ExitPath<ProbeOnPty> ThenEsc(const char* name, std::function<void(PtyProcess&, int pid)> signal) {
  return {name,
          [signal](ProbeOnPty& run) {
            PtyProcess& p = run.pty();
            const std::string raw = p.Settings();
            const std::string modes(platform::terminal::kTakeOverModes);
            const std::size_t taken = Count(p.Output(), modes);
            signal(p, p.pid());
            ASSERT_TRUE(WaitUntil([&] { return Count(p.Output(), modes) > taken; }));
            p.Write(SgrMouse(0, 3, 3) + SgrMouse(0, 3, 3, true));
            ASSERT_TRUE(p.WaitForOutput("click 1"));
            EXPECT_EQ(p.Settings(), raw);
            p.Write("\x1b");
          },
          0};
}

class StopAndContinue : public testing::TestWithParam<ExitPath<ProbeOnPty>> {};

// Whatever stops and continues the program, it takes the terminal again
// with its own raw modes, and at the end the terminal has the settings it
// had before the program started.
TEST_P(StopAndContinue, LeaveTheTerminalAsItWasAtTheStart) {
  ProbeOnPty run;
  ASSERT_TRUE(WaitUntil([&] { return FileExists(run.dir / "pid"); }));
  ASSERT_NE(run.pty().Settings(), run.pty().SettingsAtStart());
  ASSERT_NO_FATAL_FAILURE(RunExitPath(run, GetParam()));
}

const ExitPath<ProbeOnPty> kStopCases[] = {
    ThenEsc("ContinueAlone", [](PtyProcess&, int pid) { kill(pid, SIGCONT); }),
    ThenEsc("StopAndContinue",
            [](PtyProcess&, int pid) {
              kill(pid, SIGSTOP);
              ASSERT_TRUE(WaitUntil([&] { return ProcessState(pid) == 'T'; }));
              kill(pid, SIGCONT);
            }),
    // A stop the program never sees; meanwhile something (a job-control
    // shell) puts the terminal's settings back.
    ThenEsc("StopResetAndContinue",
            [](PtyProcess& p, int pid) {
              const termios raw = p.Modes();
              kill(pid, SIGSTOP);
              ASSERT_TRUE(WaitUntil([&] { return ProcessState(pid) == 'T'; }));
              p.SetModes(p.ModesAtStart());
              kill(pid, SIGCONT);
              ASSERT_TRUE(WaitUntil([&] { return p.Modes().c_lflag == raw.c_lflag; })) << "raw modes again";
            }),
    // The probe leads a process group of its own with no parent in its
    // session: an orphan, whose SIGTSTP the system discards.
    ThenEsc("StopThatDoesNotHappen", [](PtyProcess&, int pid) { kill(pid, SIGTSTP); }),
};

INSTANTIATE_TEST_SUITE_P(Pty, StopAndContinue, testing::ValuesIn(kStopCases), ExitPathName());

}  // namespace
}  // namespace terminal_test
