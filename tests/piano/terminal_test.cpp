// tonekit piano in real terminals, its sound through SDL's disk audio
// driver: without key releases (tmux), typed keys held by the typed-key
// hold, the octave keys, and Esc and Ctrl-C restoring the terminal; on a
// pty where the test is a terminal with the keyboard protocol, a note from
// the key's press to its release.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "exit_paths.h"
#include "pty_process.h"
#include "tmux_pane.h"

namespace {

using tonekit_test::ExitPath;
using tonekit_test::PaneRun;
using tonekit_test::PtyProcess;
using tonekit_test::ReadFile;
using tonekit_test::TempDir;
using tonekit_test::WaitUntil;

constexpr double kSampleRateHz = 48000;

// A pane that runs the piano with `arguments` from its directory (the
// sound goes to disk.raw there), recording its exit status and the
// terminal's settings before and after.
tonekit_test::PaneOptions Piano(const std::string& arguments) {
  tonekit_test::PaneOptions options;
  options.environment = "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=disk.raw LANG=C.UTF-8";
  options.command = std::string(TONEKIT_COMMAND) + " piano " + arguments;
  return options;
}

// The sounding stretches of the disk file: from the first loud sample to
// the last before 10 ms of silence, with the pitch from the sign changes.
struct Sounded {
  double duration_ms;
  double frequency_hz;
};

void PrintTo(const Sounded& s, std::ostream* os) {
  *os << s.duration_ms << " ms at " << s.frequency_hz << " Hz";
}

constexpr int kLoud = 1000;        // of 32767; the speaker plays near 6500
constexpr std::size_t kGap = 480;  // 10 ms

std::int16_t SampleAt(const std::string& bytes, std::size_t n) {
  return static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * n]) |
                                   static_cast<unsigned char>(bytes[2 * n + 1]) << 8);
}

// Whether the device has taken more than the gap of silence after a sound:
// the program shows a tap's end while the wave is still queued, a little
// ahead of the device, so a test that plays the next tap at once waits for
// this instead.
bool QuietAfterASound(const std::string& bytes) {
  const std::size_t samples = bytes.size() / 2;
  for (std::size_t n = samples; n-- > 0;)
    if (std::abs(SampleAt(bytes, n)) >= kLoud) return samples - 1 - n > kGap;
  return false;
}

std::vector<Sounded> Sounds(const std::string& bytes) {
  std::vector<Sounded> sounds;
  std::size_t first = 0, last = 0, changes = 0;
  int sign = 0;
  bool open = false;
  const auto close = [&] {
    if (!open) return;
    const auto samples = static_cast<double>(last - first);
    sounds.push_back(
        {(samples + 1) * 1000 / kSampleRateHz, static_cast<double>(changes) / 2 * kSampleRateHz / samples});
    open = false;
  };
  for (std::size_t n = 0; n < bytes.size() / 2; ++n) {
    const std::int16_t sample = SampleAt(bytes, n);
    if (std::abs(sample) < kLoud) continue;
    if (open && n - last > kGap) close();
    const int now = sample > 0 ? 1 : -1;
    if (!open) {
      open = true;
      first = n;
      changes = 0;
    } else if (now != sign) {
      ++changes;
    }
    sign = now;
    last = n;
  }
  close();
  return sounds;
}

TEST(PianoInTmux, TypedKeysSoundForTheRepeatDelayAndEscRestoresTheTerminal) {
  PaneRun run(Piano("--repeat-delay 300 --record recorded.tks"));
  tonekit_test::Tmux& tmux = run.tmux();
  ASSERT_TRUE(WaitUntil([&] { return tmux.ScreenContains("Sounding: -"); }))
      << testing::PrintToString(tmux.Lines()) << run.Stderr();
  EXPECT_TRUE(tmux.ScreenContains("ABCDEFGABCDEFG"));
  EXPECT_TRUE(tmux.ScreenContains("a tap sounds 300 ms"));

  tmux.Type("z");
  ASSERT_TRUE(WaitUntil([&] { return tmux.ScreenContains("Sounding: c  262 Hz"); }))
      << testing::PrintToString(tmux.Lines());
  ASSERT_TRUE(WaitUntil([&] { return tmux.ScreenContains("Sounding: -"); }));
  ASSERT_TRUE(WaitUntil([&] { return QuietAfterASound(ReadFile(run.Path("disk.raw"))); }));
  tmux.Type("\x1b[A");  // Up: an octave higher
  ASSERT_TRUE(WaitUntil([&] { return tmux.ScreenContains("Octave 4: Z plays c+1"); }));
  tmux.Type("q");
  ASSERT_TRUE(WaitUntil([&] { return tmux.ScreenContains("Sounding: c+2  1048 Hz"); }));
  ASSERT_TRUE(WaitUntil([&] { return tmux.ScreenContains("Sounding: -"); }));

  tmux.Type("\x1b");
  ASSERT_TRUE(run.WaitEnd()) << testing::PrintToString(tmux.Lines());
  EXPECT_EQ(run.ExitStatus(), 0) << run.Stderr();
  EXPECT_EQ(run.SttyBefore(), run.SttyAfter());
  // The two taps as a score, with a rest between them if the pause was
  // half a sixteenth or longer.
  const std::string recorded = ReadFile(run.Path("recorded.tks"));
  EXPECT_TRUE(recorded.starts_with("tempo 120\n")) << recorded;
  EXPECT_NE(recorded.find(" c\n"), std::string::npos) << recorded;
  EXPECT_TRUE(recorded.ends_with(" c+2\n")) << recorded;

  // Each tap sounds 300 ms of program time, which is the sound card's:
  // exact but for the edges of the wave and the millisecond the key came in.
  const auto sounds = Sounds(ReadFile(run.Path("disk.raw")));
  ASSERT_EQ(sounds.size(), 2u) << testing::PrintToString(sounds);
  EXPECT_NEAR(sounds[0].duration_ms, 300, 1.5);
  EXPECT_NEAR(sounds[0].frequency_hz, 262, 3);
  EXPECT_NEAR(sounds[1].duration_ms, 300, 1.5);
  EXPECT_NEAR(sounds[1].frequency_hz, 1048, 10);
}

// Once the piano is ready: Esc ends it, and Ctrl-C with 130.
const ExitPath<PaneRun> kExitPaths[] = {
    {"Esc", [](PaneRun& r) { r.tmux().Type("\x1b"); }, 0},
    {"CtrlC", [](PaneRun& r) { r.tmux().Type("\x03"); }, 130},
};

class PianoExitPaths : public testing::TestWithParam<ExitPath<PaneRun>> {};

TEST_P(PianoExitPaths, RestoreTheTerminal) {
  PaneRun run(Piano(""));
  ASSERT_TRUE(WaitUntil([&] { return run.tmux().ScreenContains("Sounding: -"); })) << run.Describe();
  ASSERT_NO_FATAL_FAILURE(RunExitPath(run, GetParam()));
}

INSTANTIATE_TEST_SUITE_P(PianoInTmux, PianoExitPaths, testing::ValuesIn(kExitPaths),
                         tonekit_test::ExitPathName());

// The test answers as a terminal with the keyboard protocol would: the
// flags' query, then the device attributes.
PtyProcess::Options PianoOnPty(const TempDir& dir, std::string flags_reply) {
  PtyProcess::Options o;
  o.argv = {TONEKIT_COMMAND, "piano"};
  o.env = {"TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C.UTF-8", "SDL_AUDIODRIVER=disk",
           "SDL_DISKAUDIOFILE=" + dir / "disk.raw"};
  o.answers = {{"\x1b[?u\x1b[c", flags_reply + "\x1b[?62;22c"}};
  return o;
}

TEST(PianoOnPty, WithTheKeyboardProtocolANoteSoundsFromPressToRelease) {
  TempDir dir;
  PtyProcess p(PianoOnPty(dir, "\x1b[?0u"));
  ASSERT_TRUE(p.WaitForOutput("\x1b[>15u")) << p.Output();
  ASSERT_TRUE(p.WaitForOutput("key releases reported")) << p.Output();
  p.Write("\x1b[122;1:1u");  // z pressed
  ASSERT_TRUE(p.WaitForOutput("262 Hz")) << p.Output();
  p.Write("\x1b[122;1:2u");                              // its auto-repeat
  p.Write("\x1b[120;1:1u");                              // x pressed over it: d sounds
  ASSERT_TRUE(p.WaitForOutput("d  294")) << p.Output();  // " Hz" stands already
  p.Write("\x1b[120;1:3u");                              // x released: back to z's c
  p.Write("\x1b[122;1:3u");                              // z released
  p.Write("\x1b[27u");                                   // Esc
  EXPECT_EQ(p.Wait(), 0) << p.Output();
  const std::string out = p.Output();
  const auto push = out.find("\x1b[>15u");
  EXPECT_NE(out.find("\x1b[<u", push), std::string::npos) << "the flags popped at the end";
  // Every tone joins the next: one stretch of sound, which ends.
  const auto sounds = Sounds(ReadFile(dir / "disk.raw"));
  ASSERT_EQ(sounds.size(), 1u);
  EXPECT_GT(sounds[0].duration_ms, 0);
}

TEST(PianoOnPty, CtrlCReportedByTheProtocolEndsWith130AndPopsTheFlags) {
  TempDir dir;
  PtyProcess p(PianoOnPty(dir, "\x1b[?0u"));
  ASSERT_TRUE(p.WaitForOutput("key releases reported")) << p.Output();
  p.Write("\x1b[99;5u");  // c with Ctrl
  EXPECT_EQ(p.Wait(), 130) << p.Output();
  const std::string out = p.Output();
  EXPECT_NE(out.find("\x1b[<u", out.find("\x1b[>15u")), std::string::npos);
  const termios now = p.Modes(), start = p.ModesAtStart();
  EXPECT_EQ(now.c_lflag, start.c_lflag);  // raw mode left: canonical input and echo back
  EXPECT_EQ(now.c_iflag, start.c_iflag);
}

TEST(PianoOnPty, ADeviceAttributesReplyWithNoFlagsBeforeItMeansTypedKeys) {
  TempDir dir;
  PtyProcess p(PianoOnPty(dir, ""));
  ASSERT_TRUE(p.WaitForOutput("a tap sounds 500 ms")) << p.Output();
  p.Write("\x1b");
  EXPECT_EQ(p.Wait(), 0) << p.Output();
  EXPECT_EQ(p.Output().find("\x1b[>15u"), std::string::npos);
  EXPECT_EQ(p.Output().find("\x1b[<u"), std::string::npos);
}

}  // namespace
