// The built tonekit command on pipes: what each command line prints and
// exits with, and that bad input and a missing device stop it before any
// sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "midi_files.h"
#include "shell.h"
#include "tonekit/midi.h"
#include "tonekit/score.h"

namespace {

using tonekit_test::FileExists;
using tonekit_test::ReadFile;
using tonekit_test::Shell;
using tonekit_test::TempDir;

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
  for (const char* command : {"", " play", " song", " notes", " render", " convert", " beep"}) {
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
      {"play " + dir / "tune.mid", "", 2, dir / "tune.mid: error: not a MIDI file"},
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

// Bad MIDI files, written out byte by byte: the whole file is read before
// any sound, and the fault is named at its byte. MThd, length 6, format 0,
// one track, 96 ticks a quarter; the track's data starts at byte 22.
TEST(TonekitCommand, BadMidiFilesStopBeforeAnySound) {
  TempDir dir;
  const std::string header = "MThd\\0\\0\\0\\6\\0\\0\\0\\1\\0\\140";
  const struct {
    const char* name;
    std::string bytes;  // for printf
    std::string options;
    std::string err;
  } cases[] = {
      {"text", "Q c d e\\n", "", "error: not a MIDI file (it does not start with MThd) at byte 0"},
      {"truncated", "MThd\\0\\0\\0\\6\\0\\0", "", "error: the file ends inside its header at byte 10"},
      {"chunk", header + "MTrk\\0\\0\\0\\20\\0\\377\\57\\0", "",
       "error: chunk length 16 runs past the end of the file at byte 18"},
      {"running", header + "MTrk\\0\\0\\0\\4\\0\\74\\100\\0", "",
       "error: running status with no status before it at byte 23"},
      {"division", "MThd\\0\\0\\0\\6\\0\\0\\0\\1\\0\\0", "",
       "error: a division of 0 ticks per quarter note at byte 12"},
      {"meta", header + "MTrk\\0\\0\\0\\10\\0\\377\\1\\177ABCD", "",
       "error: a meta event of 127 bytes runs past the end of its track at byte 25"},
      {"drums", header + "MTrk\\0\\0\\0\\14\\0\\231\\44\\100\\140\\211\\44\\0\\0\\377\\57\\0", "",
       "error: no notes to play (the percussion channel, 10, plays only when chosen)"},
      {"channel", header + "MTrk\\0\\0\\0\\14\\0\\220\\74\\100\\140\\200\\74\\0\\0\\377\\57\\0",
       "--channel 2", "error: no notes to play in the chosen channels and tracks"},
  };
  for (const auto& c : cases) {
    const std::string file = dir / (std::string(c.name) + ".mid");
    Shell("printf '" + c.bytes + "' > " + file);
    const std::string disk = dir / "disk.raw";
    for (const std::string& command : {std::string("play "), "render -o " + dir / "out.wav "}) {
      const Result run =
          Tonekit(dir, command + c.options + " " + file, "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + disk);
      EXPECT_EQ(run.status, 2) << c.name << "\n" << run.err;
      EXPECT_EQ(run.err.rfind(file + ": " + c.err, 0), 0u) << c.name << "\n" << run.err;
      EXPECT_FALSE(FileExists(disk)) << c.name;
      EXPECT_FALSE(FileExists(dir / "out.wav")) << c.name;
    }
  }
  // The same tune played: the percussion only when chosen.
  const Result drums = Tonekit(dir, "play --quiet --channel 10 " + dir / "drums.mid",
                               "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + dir / "disk.raw");
  EXPECT_EQ(drums.status, 0) << drums.err;
  EXPECT_TRUE(FileExists(dir / "disk.raw"));
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A MIDI file's steps as "c:300 -:100", read by the library.
std::string StepsOfMidi(const std::string& path) {
  auto score = tonekit::score::Score::FromMidiFile(path, {});
  if (!score.ok()) return score.errors().front().ToString();
  std::string steps;
  score.ForEachStep([&](const tonekit::score::Step& step) {
    if (!steps.empty()) steps += ' ';
    steps += (step.kind == tonekit::score::Step::Kind::kTone ? step.text : "-") + ":" +
             std::to_string(step.duration_ms);
  });
  return steps;
}

// The voice options chosen on the command line, heard in the MIDI file
// render writes: a chord of g c e from 0 to 600 ms, c+1 from 300 to 500, g-1
// from 400 to 450, d from 700 to 800, and a drum on channel 10.
TEST(TonekitCommand, RenderWritesTheVoiceAsMidi) {
  TempDir dir;
  WriteBytes(dir / "chords.mid", midi_files::kChords);
  const struct {
    std::string options, steps;
  } cases[] = {
      {"", "g:300 c+1:200 g:100 -:100 d:100"},
      {"--voice bottom", "c:400 g-1:50 c:150 -:100 d:100"},
      {"--voice last", "e:300 c+1:100 g-1:50 c+1:50 e:100 -:100 d:100"},
      {"--arpeggio 250", "c:250 e:50 c:100 g-1:50 c:150 -:100 d:100"},
      {"--channel 10", "c-2:100"},
      {"--channel 1 --channel 10", "g:300 c+1:200 g:100 -:100 d:100"},
  };
  for (const auto& c : cases) {
    std::remove((dir / "voice.mid").c_str());
    const Result run =
        Tonekit(dir, "render " + c.options + " " + dir / "chords.mid -o " + dir / "voice.mid", "");
    EXPECT_EQ(run.status, 0) << c.options << "\n" << run.err;
    EXPECT_EQ(StepsOfMidi(dir / "voice.mid"), c.steps) << c.options;
  }
  const Result unknown =
      Tonekit(dir, "render --voice middle " + dir / "chords.mid -o " + dir / "voice.mid", "");
  EXPECT_EQ(unknown.status, 2);
}

// MIDI to a score, quantized at the file's first tempo; the score back to
// MIDI and to a score again gives the same score. The file: c from 0 to
// 0.5 s under d from 0.25 to 0.75 s at 120 quarters a minute, then e from 1
// to 1.25 s.
TEST(TonekitCommand, ConvertsBetweenMidiAndScoresStably) {
  TempDir dir;
  WriteBytes(dir / "tempo.mid", midi_files::kTempoChange);
  const auto convert = [&](const std::string& arguments) {
    const Result run = Tonekit(dir, "convert " + arguments, "");
    EXPECT_EQ(run.status, 0) << arguments << "\n" << run.err;
  };
  convert(dir / "tempo.mid " + dir / "first.tks");
  EXPECT_EQ(ReadFile(dir / "first.tks"), "tempo 120\nE c\nQ d\nrest E\nE e\n");
  convert(dir / "first.tks " + dir / "again.mid");
  convert(dir / "again.mid " + dir / "again.tks");
  EXPECT_EQ(ReadFile(dir / "again.tks"), ReadFile(dir / "first.tks"));

  // A tempo and grid of one's own: at 60 an eighth is 500 ms; on a grid of
  // eighths every boundary lies half way, and halves round up.
  convert("--tempo 60 --quantize 1/8 " + dir / "tempo.mid " + dir / "slow.tks");
  EXPECT_EQ(ReadFile(dir / "slow.tks"), "tempo 60\nE c d e\n");
  // A BASIC PLAY string to a score: each note sounds 7/8 of its length, the
  // rest of it too short for the grid.
  const Result mml = Tonekit(dir, "convert --mml - " + dir / "play.tks", "", "printf 'T120 L8 CDE'");
  EXPECT_EQ(mml.status, 0) << mml.err;
  EXPECT_EQ(ReadFile(dir / "play.tks"), "tempo 120\nE c+2 d+2 e+2\n");

  for (const std::string& bad :
       {std::string("--quantize 1/3 a.mid b.tks"), dir / "tempo.mid " + dir / "out.wav",
        dir / "missing.mid " + dir / "out.tks"}) {
    const Result run = Tonekit(dir, "convert " + bad, "");
    EXPECT_EQ(run.status, 2) << bad;
    EXPECT_FALSE(FileExists(dir / "out.wav"));
  }
}

// To a PLAY string: a score's steps as written, a MIDI file quantized; what
// PLAY cannot write is exit 2 with no file.
TEST(TonekitCommand, ConvertsToPlayStrings) {
  TempDir dir;
  WriteBytes(dir / "tempo.mid", midi_files::kTempoChange);
  const Result midi = Tonekit(dir, "convert " + dir / "tempo.mid " + dir / "tempo.mml", "");
  EXPECT_EQ(midi.status, 0) << midi.err;
  EXPECT_EQ(ReadFile(dir / "tempo.mml"), "ML T120 O2 C8 D4 P8 E8\n");
  const Result score =
      Tonekit(dir, "convert - " + dir / "score.MML", "", "printf 'tempo 90\\nQ c+1; rest E'");
  EXPECT_EQ(score.status, 0) << score.err;
  EXPECT_EQ(ReadFile(dir / "score.MML"), "ML T90 O3 C4 P8\n");

  for (const auto& [input, error] :
       {std::pair<std::string, std::string>{"tempo 30; Q c", "<stdin>:1:13: error: tempo 30 is out of range"},
        {"Q c a-3", "<stdin>:1:5: error: note \"a-3\" lies below O0 C"}}) {
    const Result run = Tonekit(dir, "convert - " + dir / "bad.mml", "", "printf '" + input + "'");
    EXPECT_EQ(run.status, 2) << input;
    EXPECT_EQ(run.err.rfind(error, 0), 0u) << run.err;
    EXPECT_FALSE(FileExists(dir / "bad.mml"));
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
