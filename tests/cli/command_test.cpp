// The built tonekit command on pipes: what each command line prints and
// exits with, and that bad input and a missing device stop it before any
// sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "real_terminal.h"

namespace {

using terminal_test::FileExists;
using terminal_test::ReadFile;
using terminal_test::Shell;
using terminal_test::TempDir;

const std::string kTonekit = TONEKIT_COMMAND;
const std::string kExamples = TONEKIT_EXAMPLES_DIR;

struct Result {
  int status = -1;
  std::string out, err;
};

// The command with `arguments` (shell words) and `environment` before it,
// standard input from `input_command`'s output, or /dev/null.
Result Tonekit(const TempDir& dir, const std::string& arguments, const std::string& environment,
               const std::string& input_command = "") {
  Result run;
  const std::string command = environment + " " + kTonekit + " " + arguments + " 2>" + dir / "err";
  run.out =
      Shell(input_command.empty() ? command + " </dev/null" : input_command + " | " + command, &run.status);
  run.err = ReadFile(dir / "err");
  return run;
}

TEST(TonekitCommand, HelpAndVersion) {
  TempDir dir;
  for (const char* command : {"", " play", " song", " notes", " render", " beep"}) {
    const Result help = Tonekit(dir, std::string(command) + " --help", "");
    EXPECT_EQ(help.status, 0) << command;
    EXPECT_EQ(help.out.rfind("Usage: tonekit" + std::string(command) + " ", 0), 0u) << help.out;
  }
  const Result version = Tonekit(dir, "--version", "");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "tonekit (TONEKIT) " TONEKIT_VERSION "\n");
}

// The table's rows as the speaker gets them: A 440 is divisor 1193180 div
// 440 = 2711, whose tone is 1193182 / 2711 Hz.
TEST(TonekitCommand, NotesListsTheTableWithDivisors) {
  TempDir dir;
  const Result notes = Tonekit(dir, "notes", "");
  ASSERT_EQ(notes.status, 0) << notes.err;
  EXPECT_NE(notes.out.find("\na+1         440     2711    440.126\n"), std::string::npos) << notes.out;
  EXPECT_NE(notes.out.find("\nc+1#        554     2153    554.195\n"), std::string::npos);
  EXPECT_NE(notes.out.find("\nd+1b        554     2153    554.195\n"), std::string::npos);
  // A header and the table's 124 names, lowest first.
  EXPECT_EQ(std::count(notes.out.begin(), notes.out.end(), '\n'), 125);
  EXPECT_EQ(notes.out.find("a-3 "), notes.out.find('\n') + 1);
}

// Errors and refusals: exit code, the message, and no sound reached the
// device (the disk driver's file is never written).
TEST(TonekitCommand, BadInputAndUsageStopBeforeAnySound) {
  TempDir dir;
  Shell("printf 'Q c\\nQ d zz\\n' > " + dir / "bad.tks" + "; : > " + dir / "tune.mid");
  struct Case {
    std::string arguments;
    std::string input;  // a command whose output is standard input
    int status;
    std::string err;  // the start of standard error
  };
  const std::vector<Case> cases = {
      {"play -e 'Q c x'", "", 2, "-e:1:5: error: unknown note name \"x\"\n"},
      {"play " + dir / "bad.tks", "", 2, dir / "bad.tks" + ":2:5: error: "},
      {"play", "printf 'tempo 0\\n'", 2, "<stdin>:1:"},
      {"play -", "printf 'Q c\\nQ zz\\n'", 2, "<stdin>:2:3: error: "},
      {"play --mml -e 'CDX'", "", 2, "-e:1:3: error: "},
      {"play " + dir / "tune.mid", "", 2, dir / "tune.mid: error: MIDI"},
      {"play " + dir / "none.tks", "", 2, dir / "none.tks"},
      {"play --mml --score -e c", "", 2, ""},
      {"song 4", "", 2, ""},
      {"song", "", 2, ""},
      {"", "", 2, ""},
      {"sing", "", 2, ""},
  };
  for (const Case& c : cases) {
    const std::string disk = dir / "disk.raw";
    const Result run = Tonekit(dir, c.arguments, "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + disk, c.input);
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.err;
    EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << c.arguments << "\n" << run.err;
    EXPECT_FALSE(run.err.empty()) << c.arguments;
    EXPECT_FALSE(FileExists(disk)) << c.arguments;
  }

  // A sound setting refused, from an option or a variable: one line naming
  // it, exit 2, before any sound.
  const struct {
    std::string environment, arguments, err;
  } settings[] = {
      {"", "play --volume 101 -e 'Q c'",
       "tonekit: --volume=\"101\" is not a whole number from 0 to 100 (percent)\n"},
      {"TONEKIT_VOLUME=-5", "song 1",
       "tonekit: TONEKIT_VOLUME=\"-5\" is not a whole number from 0 to 100 (percent)\n"},
      {"TONEKIT_TONE=warm", "play --tone clean -e 'Q c'",
       "tonekit: TONEKIT_TONE=\"warm\" is not clean or speaker\n"},
      {"", "render --tone warm -e 'Q c' -o " + dir / "x.wav",
       "tonekit: --tone=\"warm\" is not clean or speaker\n"},
      {"", "beep --speaker pcspkr",
       "tonekit: --speaker=\"pcspkr\" is not card, pc, or pc:PATH for an input device\n"},
      {"TONEKIT_SPEAKER=pc:", "beep",
       "tonekit: TONEKIT_SPEAKER=\"pc:\" is not card, pc, or pc:PATH for an input device\n"},
  };
  for (const auto& c : settings) {
    const std::string disk = dir / "disk.raw";
    const Result run =
        Tonekit(dir, c.arguments, c.environment + " SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + disk);
    EXPECT_EQ(run.status, 2) << c.arguments;
    EXPECT_EQ(run.err, c.err) << c.arguments;
    EXPECT_FALSE(FileExists(disk)) << c.arguments;
    EXPECT_FALSE(FileExists(dir / "x.wav")) << c.arguments;
  }
}

TEST(TonekitCommand, NoDeviceIsOneLineAndExit3UnlessSilenceIsAllowed) {
  TempDir dir;
  const std::string no_device = "SDL_AUDIODRIVER=no-such-driver";
  const Result refused = Tonekit(dir, "play -e 'tempo 240; E c'", no_device);
  EXPECT_EQ(refused.status, 3);
  EXPECT_EQ(refused.err.rfind("tonekit: no sound: ", 0), 0u) << refused.err;
  EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
  const Result song = Tonekit(dir, "song 1", no_device);
  EXPECT_EQ(song.status, 3);
  EXPECT_EQ(song.out, "");

  const Result silent = Tonekit(dir, "play --allow-silent -e 'tempo 240; E c'", no_device);
  EXPECT_EQ(silent.status, 0) << silent.err;
  EXPECT_EQ(silent.err, "");
}

// On the disk driver: the tone reaches the device's stream, and the inputs
// play in order (files, standard input, then texts).
TEST(TonekitCommand, PlaysOnTheSoundCard) {
  TempDir dir;
  const std::string disk = dir / "disk.raw";
  const Result run = Tonekit(dir, "play --quiet - -e 'tempo 240; S d'",
                             "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + disk, "printf 'tempo 240\\nS c\\n'");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Two 62 ms sixteenths: at least that much of the stream, not all silent.
  const std::string stream = ReadFile(disk);
  EXPECT_GE(stream.size(), std::size_t{48 * 124});
  EXPECT_NE(stream.find_first_not_of('\0'), std::string::npos);
}

}  // namespace
