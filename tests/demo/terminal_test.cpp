// The built demo in a real terminal: a detached tmux session of 80x25 with
// its own server socket, keys and mouse reports typed into it, the screen
// read back with capture-pane, and the sound through SDL's disk driver.
// Every wait polls for a condition with a generous timeout.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "shell.h"
#include "tmux_pane.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tonekit_test::PaneRun;
using tonekit_test::Quote;
using tonekit_test::ReadFile;
using tonekit_test::Shell;
using tonekit_test::WaitUntil;

class DemoInTmux : public testing::Test {
 protected:
  // Starts the demo in a new pane. The pane's shell records the terminal
  // settings before and after and the exit code, then keeps the pane open
  // so its mode flags can be read.
  void Start(const std::string& environment) {
    tonekit_test::PaneOptions options;
    options.environment = environment;
    options.command = Quote(TONEKIT_DEMO_BINARY);
    run_ = std::make_unique<PaneRun>(options);
  }

  std::vector<std::string> Screen() const {
    std::vector<std::string> rows = run_->tmux().Lines();
    rows.resize(25);
    return rows;
  }

  // Row 1-based, as captured (trailing blanks dropped by tmux).
  std::string Row(int row) const { return Screen()[static_cast<std::size_t>(row - 1)]; }
  std::string Capture() const { return run_->tmux().Run("capture-pane -p -t pane"); }

  void SendBytes(const std::string& bytes) const { run_->tmux().Type(bytes); }

  // An SGR mouse report for a 0-based cell: a press or a release of the
  // left button.
  void Mouse(int column, int row, bool press) const {
    SendBytes(tonekit_test::SgrMouse(0, column + 1, row + 1, !press));
  }

  bool Ended() const { return run_->Ended(); }
  int ExitCode() const { return run_->ExitStatus(); }

  std::string PaneFlags() const {
    return run_->tmux().Run(
        "display-message -p -t pane "
        "'#{mouse_any_flag}#{mouse_button_flag}#{mouse_standard_flag}#{mouse_sgr_flag}"
        "#{mouse_utf8_flag} #{alternate_on} #{cursor_flag}'");
  }

  fs::path Path(const std::string& name) const { return run_->Path(name); }

  std::unique_ptr<PaneRun> run_;
};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The disk driver writes what the demo opens: 16-bit little-endian mono
// samples at 48 kHz.
constexpr double kSampleRateHz = 48000;

std::size_t BytesOfSound(double seconds) { return static_cast<std::size_t>(seconds * kSampleRateHz) * 2; }

std::size_t FileSize(const fs::path& path) { return static_cast<std::size_t>(tonekit_test::FileSize(path)); }

std::vector<std::int16_t> Samples(const std::string& bytes, std::size_t from, std::size_t to) {
  std::vector<std::int16_t> samples;
  for (std::size_t i = from & ~std::size_t{1}; i + 1 < std::min(to, bytes.size()); i += 2)
    samples.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(bytes[i]) |
                                                static_cast<unsigned char>(bytes[i + 1]) << 8));
  return samples;
}

// The pitch of what sounds, from the half periods between sign changes of
// the loud samples (edges and silence are skipped). Each note starts its
// wave afresh, so the half periods across note boundaries are longer: the
// pitch comes from the half periods near the median. 0 when nothing sounds.
double SoundingFrequencyHz(const std::vector<std::int16_t>& samples) {
  constexpr int kQuiet = 1000;              // of 32767; the speaker plays near 6500
  constexpr std::size_t kSilenceGap = 480;  // 10 ms of quiet
  std::vector<std::size_t> half_periods;
  std::size_t last_change = 0, last_loud = 0;
  int sign = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (std::abs(samples[i]) < kQuiet) continue;
    if (i - last_loud > kSilenceGap) sign = 0;
    last_loud = i;
    const int now = samples[i] > 0 ? 1 : -1;
    if (sign != 0 && now != sign) {
      if (last_change != 0) half_periods.push_back(i - last_change);
      last_change = i;
    }
    if (sign == 0) last_change = 0;
    sign = now;
  }
  if (half_periods.empty()) return 0;
  std::vector<std::size_t> sorted = half_periods;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2),
                   sorted.end());
  const double median = static_cast<double>(sorted[sorted.size() / 2]);
  double sum = 0;
  int count = 0;
  for (const std::size_t h : half_periods) {
    if (std::abs(static_cast<double>(h) - median) > median / 4) continue;
    sum += static_cast<double>(h);
    ++count;
  }
  return kSampleRateHz / (2 * sum / count);
}

TEST_F(DemoInTmux, DrawsPlaysASongAndEndsWithEscRestoringTheTerminal) {
  Start("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=audio.raw LANG=C.UTF-8");
  ASSERT_TRUE(WaitUntil([&] { return Contains(Row(19), " EXIT    SONG1    SONG2    SONG3"); }, 30s))
      << Capture() << run_->Stderr();
  ASSERT_TRUE(WaitUntil(
      [&] {
        return Contains(Row(24), "If you didn't receive a complete Zip, send $2.50 for disk & postage.");
      },
      30s));
  const auto screen = Screen();
  EXPECT_TRUE(Contains(screen[0], "TONEKIT"));
  EXPECT_TRUE(Contains(screen[3], "Use the mouse to play the \"keyboard\" below."));
  EXPECT_TRUE(Contains(screen[10], "ABCDEFGABCDEFG"));

  // Held on the white key "a+1" (0-based cell 39, 9), the train of notes
  // sounds at 440 Hz.
  const fs::path audio = Path("audio.raw");
  const std::size_t before_press = FileSize(audio);
  Mouse(39, 9, true);
  ASSERT_TRUE(WaitUntil([&] { return FileSize(audio) > before_press + BytesOfSound(0.5); }, 30s));
  Mouse(39, 9, false);
  const std::size_t after_release = FileSize(audio);
  ASSERT_TRUE(WaitUntil([&] { return FileSize(audio) > after_release + BytesOfSound(0.3); }, 30s));
  const double heard_hz = SoundingFrequencyHz(Samples(ReadFile(audio), before_press, FileSize(audio)));
  EXPECT_NEAR(heard_hz, 1193182.0 / 2711, 4.0);  // 1%: whole samples at 48 kHz

  // SONG1: its title slides in on row 17 and is wiped when the song ends.
  Mouse(10, 18, true);
  Mouse(10, 18, false);
  ASSERT_TRUE(WaitUntil([&] { return Contains(Row(17), "La Primavera"); }, 30s));
  ASSERT_TRUE(WaitUntil([&] { return Row(17).find_first_not_of(' ') == std::string::npos; }, 120s));

  SendBytes("\x1b");
  ASSERT_TRUE(WaitUntil([&] { return Ended(); }, 30s)) << Capture();
  EXPECT_EQ(ExitCode(), 0) << run_->Stderr();
  EXPECT_EQ(run_->SttyBefore(), run_->SttyAfter());
  EXPECT_EQ(PaneFlags(), "00000 0 1\n");
}

TEST_F(DemoInTmux, WithoutAUsableTerminalItPrintsTheNoMouseMessage) {
  Start("TERM=dumb");
  ASSERT_TRUE(WaitUntil([&] { return Ended(); }, 30s));
  EXPECT_EQ(ExitCode(), 0);
  EXPECT_EQ(Row(1), "Sorry, this program requires a mouse!");
  EXPECT_EQ(Row(2), "Try compiling TONEDEMO for a demo of TONEKIT");
  EXPECT_EQ(run_->SttyBefore(), run_->SttyAfter());
  EXPECT_EQ(PaneFlags(), "00000 0 1\n");
}

TEST(DemoWithoutTerminal, StandardInputNotATerminalGivesTheNoMouseMessage) {
  int status = -1;
  const std::string output = Shell(std::string("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null ") +
                                       Quote(TONEKIT_DEMO_BINARY) + " < /dev/null",
                                   &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(Contains(output, "Sorry, this program requires a mouse!")) << output;
  EXPECT_TRUE(Contains(output, "Try compiling TONEDEMO for a demo of TONEKIT")) << output;
}

}  // namespace
