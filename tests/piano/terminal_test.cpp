// tonekit piano in a real terminal without key releases (tmux), its sound
// through SDL's disk audio driver: typed keys held by the typed-key hold,
// the octave keys, and Esc and Ctrl-C restoring the terminal.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "real_terminal.h"

namespace {

using terminal_test::FileExists;
using terminal_test::ReadFile;
using terminal_test::TempDir;
using terminal_test::Tmux;
using terminal_test::WaitUntil;

constexpr double kSampleRateHz = 48000;

// A pane that runs the piano with `arguments`, then writes its exit status
// and whether the terminal's settings came back as they were.
std::string Script(const TempDir& dir, const std::string& arguments) {
  const std::string path = dir / "run.sh";
  std::ofstream(path) << "cd " << dir.path() << "\n"
                      << "stty -g > before\n"
                      << "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=disk.raw LANG=C.UTF-8 " << TONEKIT_COMMAND
                      << " piano " << arguments << " 2> stderr\n"
                      << "echo $? > rc.part\n"
                      << "stty -g > after\n"
                      << "mv rc.part rc\n"
                      << "exec sleep 600\n";
  return "sh " + path;
}

// The sounding stretches of the disk file: from the first loud sample to
// the last before 10 ms of silence, with the pitch from the sign changes.
struct Sounded {
  double duration_ms;
  double frequency_hz;
};

std::vector<Sounded> Sounds(const std::string& bytes) {
  constexpr int kLoud = 1000;        // of 32767; the speaker plays near 6500
  constexpr std::size_t kGap = 480;  // 10 ms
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
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto sample = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[i]) |
                                                  static_cast<unsigned char>(bytes[i + 1]) << 8);
    if (std::abs(sample) < kLoud) continue;
    const std::size_t n = i / 2;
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
  TempDir dir;
  Tmux tmux(80, 25, Script(dir, "--repeat-delay 300"));
  ASSERT_TRUE(WaitUntil([&] { return tmux.ScreenContains("Sounding: -"); }))
      << testing::PrintToString(tmux.Lines()) << ReadFile(dir / "stderr");
  EXPECT_TRUE(tmux.ScreenContains("ABCDEFGABCDEFG"));
  EXPECT_TRUE(tmux.ScreenContains("a tap sounds 300 ms"));

  tmux.Type("z");
  ASSERT_TRUE(WaitUntil([&] { return tmux.ScreenContains("Sounding: c  262 Hz"); }))
      << testing::PrintToString(tmux.Lines());
  ASSERT_TRUE(WaitUntil([&] { return tmux.ScreenContains("Sounding: -"); }));
  tmux.Type("\x1b[A");  // Up: an octave higher
  ASSERT_TRUE(WaitUntil([&] { return tmux.ScreenContains("Octave 4: Z plays c+1"); }));
  tmux.Type("q");
  ASSERT_TRUE(WaitUntil([&] { return tmux.ScreenContains("Sounding: c+2  1048 Hz"); }));
  ASSERT_TRUE(WaitUntil([&] { return tmux.ScreenContains("Sounding: -"); }));

  tmux.Type("\x1b");
  ASSERT_TRUE(WaitUntil([&] { return FileExists(dir / "rc"); })) << testing::PrintToString(tmux.Lines());
  EXPECT_EQ(std::atoi(ReadFile(dir / "rc").c_str()), 0) << ReadFile(dir / "stderr");
  EXPECT_EQ(ReadFile(dir / "before"), ReadFile(dir / "after"));

  // Each tap sounds 300 ms of program time, which is the sound card's:
  // exact but for the edges of the wave and the millisecond the key came in.
  const auto sounds = Sounds(ReadFile(dir / "disk.raw"));
  ASSERT_EQ(sounds.size(), 2u);
  EXPECT_NEAR(sounds[0].duration_ms, 300, 1.5);
  EXPECT_NEAR(sounds[0].frequency_hz, 262, 3);
  EXPECT_NEAR(sounds[1].duration_ms, 300, 1.5);
  EXPECT_NEAR(sounds[1].frequency_hz, 1048, 10);
}

TEST(PianoInTmux, CtrlCEndsWith130AndRestoresTheTerminal) {
  TempDir dir;
  Tmux tmux(80, 25, Script(dir, ""));
  ASSERT_TRUE(WaitUntil([&] { return tmux.ScreenContains("Sounding: -"); }))
      << testing::PrintToString(tmux.Lines()) << ReadFile(dir / "stderr");
  tmux.Type("\x03");
  ASSERT_TRUE(WaitUntil([&] { return FileExists(dir / "rc"); })) << testing::PrintToString(tmux.Lines());
  EXPECT_EQ(std::atoi(ReadFile(dir / "rc").c_str()), 130) << ReadFile(dir / "stderr");
  EXPECT_EQ(ReadFile(dir / "before"), ReadFile(dir / "after"));
}

}  // namespace
