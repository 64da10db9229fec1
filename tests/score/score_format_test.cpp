// The score format: tables of inputs with their exact steps, and of bad
// inputs with the exact position and message of each error.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "steps.h"
#include "tonekit/score.h"

namespace {

using tonekit::score::Language;
using tonekit::score::Score;
using tonekit_test::PlayPass;
using Lines = std::vector<std::string>;

// Runs the check pass only; nothing is played until a test asks for the steps. The name "-e" is
// what the expected messages begin with.
Score Check(const std::string& text) { return Score::FromText(text, "-e", Language::kScore); }

// The check pass's totals are the play pass's sums.
void ExpectTotalsOfSteps(Score& score) {
  // Counts each step handed over, titles and silences included, since step_count covers them as
  // well.
  std::uint64_t total_ms = 0, steps = 0;
  // The result is not looked at here: the caller has already compared a full play pass, where an
  // error would have shown up as an extra line.
  score.ForEachStep([&](const tonekit::score::Step& step) {
    total_ms += step.duration_ms;
    ++steps;
  });
  EXPECT_EQ(score.total_ms(), total_ms);
  EXPECT_EQ(score.step_count(), steps);
}

TEST(ScoreFormat, GoodInputsGiveTheirExactSteps) {
  const struct {
    const char* what;
    std::string text;
    // Empty in the last row: blank lines, comments and bare semicolons are a valid score with no
    // steps.
    Lines steps;
  } cases[] = {
      {"start tempo 60: a quarter is 1000 ms", "Q c d", {"tone 262 1000 1:3 c", "tone 294 1000 1:5 d"}},
      {"every length code at tempo 120, truncated",
       "tempo 120\nDW a\nW a\nDH a\nH a\nDQ a\nQ a\nDE a\nE a\nDS a\nS a\nT a\nSF a",
       {"tone 220 3000 2:4 a", "tone 220 2000 3:3 a", "tone 220 1500 4:4 a", "tone 220 1000 5:3 a",
        "tone 220 750 6:4 a", "tone 220 500 7:3 a", "tone 220 375 8:4 a", "tone 220 250 9:3 a",
        "tone 220 187 10:4 a", "tone 220 125 11:3 a", "tone 220 62 12:3 a", "tone 220 31 13:4 a"}},
      {"staccato: a third, then silent twice as long; rests stay whole",
       "tempo 300\nstaccato on\nQ b+2\nH a+2\nrest Q\nstaccato off\nQ a+2",
       {"tone 988 66 3:3 b+2", "silence 66 3:3", "silence 66 3:3", "tone 880 133 4:3 a+2", "silence 133 4:3",
        "silence 133 4:3", "silence 200 5:1", "tone 880 200 7:3 a+2"}},
      {"a # that begins a word is a comment; inside a name it is the sharp",
       "Q c# # four quarter notes\n# a whole line\n\nE d+1#;# after a semicolon\n",
       {"tone 277 1000 1:3 c#", "tone 622 500 4:3 d+1#"}},
      {"passages and repeats",
       "P1 = E e+1 g+1#; S f+1#\nP1 x2; rest Q x2\nQ c x2",
       {"tone 660 500 1:8 e+1", "tone 830 500 1:12 g+1#", "tone 740 250 1:20 f+1#", "tone 660 500 1:8 e+1",
        "tone 830 500 1:12 g+1#", "tone 740 250 1:20 f+1#", "silence 1000 2:8", "silence 1000 2:8",
        "tone 262 1000 3:3 c", "tone 262 1000 3:3 c"}},
      {"a repeated passage plays its second time at the tempo it set",
       "P = Q c; tempo 120\nP x2\nQ d",
       {"tone 262 1000 1:7 c", "tone 262 500 1:7 c", "tone 294 500 3:3 d"}},
      {"titles add no time; \\\" is a quote in one",
       "title \"First \\\"one\\\" \\\\ #\"\nQ a\ntitle \"Second\"",
       {"title 1:1 First \"one\" \\ #", "tone 220 1000 2:3 a", "title 3:1 Second"}},
      {"length codes and keywords in any case",
       "q A; REST h; Staccato ON; e b+1B; STACCATO off",
       {"tone 220 1000 1:3 A", "silence 2000 1:6", "tone 466 166 1:29 b+1B", "silence 166 1:29",
        "silence 166 1:29"}},
      {"nothing to play", "  \n# only a comment\n;;\n", {}},
  };
  // The trace names the row in failures raised inside ExpectTotalsOfSteps as well, which does not
  // know which row it was called for.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Score score = Check(c.text);
    EXPECT_EQ(PlayPass(score), c.steps);
    // Needs a second play pass of the same Score, so each row also shows that playing can be
    // repeated.
    ExpectTotalsOfSteps(score);
  }
}

// The title is known after the check pass alone; none of these scores is played.
TEST(ScoreFormat, TheTitleIsTheFirstInPlayOrder) {
  EXPECT_EQ(Check("Q c").title(), "");
  EXPECT_EQ(Check("title \"A\"\ntitle \"B\"").title(), "A");
  // The passage's title comes first when it plays, not where it is defined.
  EXPECT_EQ(Check("P = title \"In P\"; Q c\nQ d; P; title \"After\"").title(), "In P");
}

// A position points at the word at fault, not always at the start of its item: "tempo 0" is
// reported at the 0 in column 7, but "tempo fast" at the word tempo. A note too long because of
// the tempo where its passage is played is reported at the note, with the place of the call added.
// At tempo 1 a whole note is 240000 ms and its staccato third 80000, both above 65535.
TEST(ScoreFormat, BadInputsGiveTheirPositionAndText) {
  const struct {
    std::string text;
    // In the order they are met. With "P x21601" the total would be 21601 x 4000 = 86404000 ms
    // against a limit of 86400000, and the error stands at the repeat count. Where the count just
    // fits and a later note goes over, it stands at that note's length code.
    Lines errors;
  } cases[] = {
      {"Q h", {"-e:1:3: error: unknown note name \"h\""}},
      {"Q c+4#", {"-e:1:3: error: unknown note name \"c+4#\""}},
      {"c d e", {"-e:1:1: error: \"c\" is a note: an item starts with its length code, as in \"Q c\""}},
      {"Q c; Q", {"-e:1:6: error: no note names after the length code \"Q\""}},
      {"rest", {"-e:1:1: error: \"rest\" needs a length code after it, as in \"rest Q\""}},
      {"staccato maybe", {"-e:1:1: error: \"staccato\" needs on or off after it"}},
      {"tempo 0", {"-e:1:7: error: tempo \"0\" would divide by zero: 1 to 32767"}},
      {"tempo 40000", {"-e:1:7: error: tempo \"40000\" is out of range: 1 to 32767"}},
      {"tempo fast", {"-e:1:1: error: \"tempo\" needs a number of quarter notes a minute after it"}},
      {"tempo 1\nW c", {"-e:2:1: error: \"W\": a note this long lasts more than 65535 ms at tempo 1"}},
      {"tempo 1\nstaccato on\nW c",
       {"-e:3:1: error: \"W\": a staccato note this long sounds more than 65535 ms at tempo 1"}},
      {"tempo 3; rest W",
       {"-e:1:10: error: \"rest W\": a rest this long lasts more than 65535 ms at tempo 3"}},
      {"P = W c\ntempo 1\nP",
       {"-e:1:5: error: \"W\": a note this long lasts more than 65535 ms at tempo 1 (in passage \"P\" played "
        "at "
        "3:1)"}},
      {"P1 = Q c; P1", {"-e:1:11: error: passage \"P1\" cannot play itself"}},
      {"P2\nP2 = Q c", {"-e:1:1: error: no passage \"P2\" is defined before here"}},
      {"P = Q c\nP = Q d", {"-e:2:1: error: passage \"P\" is defined twice (first at 1:1)"}},
      {"Q = Q c",
       {"-e:1:1: error: \"Q\" cannot name a passage: a letter, then letters, digits and _, and no length "
        "code, "
        "keyword or repeat count"}},
      {"Q c x0", {"-e:1:5: error: repeat count \"x0\" is out of range: 1 to 4294967295"}},
      {"Q c x4294967296", {"-e:1:5: error: repeat count \"x4294967296\" is out of range: 1 to 4294967295"}},
      {"Q c x2 d", {"-e:1:8: error: unexpected \"d\" after the item"}},
      {"staccato on x2", {"-e:1:13: error: unexpected \"x2\" after the item"}},
      {"x2", {"-e:1:1: error: a repeat count ends a note, rest or passage item"}},
      {"title Song", {"-e:1:1: error: \"title\" needs a text in double quotes after it"}},
      {"title \"Song\nQ c", {"-e:1:7: error: the title's closing quote is missing"}},
      {"Q c; P = Q d", {"-e:1:6: error: a passage is defined at the start of its own line"}},
      {"= Q c", {"-e:1:1: error: \"=\" follows only a passage name at the start of a line"}},
      {"\"x\"", {"-e:1:1: error: a title text needs \"title\" before it"}},
      {"Q " + std::string(256, 'c'), {"-e:1:3: error: a word longer than 255 characters"}},
      {"title \"" + std::string(256, 't') + "\"", {"-e:1:7: error: a title longer than 255 characters"}},
      // At tempo 60 a whole note is 4000 ms: 21600 of them are 24 hours.
      {"P = W c\nP x21601", {"-e:2:3: error: \"x21601\" takes the score past 24 hours of sound"}},
      {"W c x21600\nQ c", {"-e:2:1: error: \"Q\" takes the score past 24 hours of sound"}},
      {"A = W c x21601\nQ d; A", {"-e:1:9: error: \"x21601\" takes the score past 24 hours of sound"}},
      // A sixty-fourth at tempo 32767 lasts 0 ms: the steps are the limit.
      {"tempo 32767\nSF c x86400001",
       {"-e:2:6: error: \"x86400001\" takes the score past 86400000 steps (one a millisecond for 24 hours)"}},
      // Every error is reported, each item's at its own place.
      {"Q h\nrest\nQ c; tempo 0",
       {"-e:1:3: error: unknown note name \"h\"",
        "-e:2:1: error: \"rest\" needs a length code after it, as in \"rest Q\"",
        "-e:3:12: error: tempo \"0\" would divide by zero: 1 to 32767"}},
      // A passage with an error is still defined: no second error where it plays.
      {"P = Q h; E c\nP", {"-e:1:7: error: unknown note name \"h\""}},
  };
  for (const auto& c : cases) {
    Score score = Check(c.text);
    // Checked apart from the texts, so that ok() and the list of errors cannot disagree unnoticed.
    EXPECT_FALSE(score.ok()) << c.text;
    // PlayPass returns the errors without playing anything when the check has failed.
    EXPECT_EQ(PlayPass(score), c.errors) << c.text;
  }
}

// The table of bad inputs covers one step past the limit on time; this test holds the last value
// that is still allowed.
TEST(ScoreFormat, LimitsHoldExactlyAtTheirEdges) {
  Score day = Check("W c x21600");
  EXPECT_TRUE(day.ok());
  // The limit itself is allowed: 21600 x 4000 ms is exactly kMaxTotalMs.
  EXPECT_EQ(day.total_ms(), tonekit::score::kMaxTotalMs);

  // 100 passages deep plays; one more is an error where it is written.
  std::string nested = "P0 = Q c\n";
  // Each passage plays the one before it, and they are written in rising order because a passage
  // must be defined before it is used. P0 to P99 make 100 levels, one to a line.
  for (int i = 1; i < 100; ++i) nested += "P" + std::to_string(i) + " = P" + std::to_string(i - 1) + "\n";
  EXPECT_TRUE(Check(nested + "P99").ok());
  EXPECT_EQ(PlayPass(*std::make_unique<Score>(Check(nested + "P100 = P99"))),
            Lines{"-e:101:8: error: passages nest more than 100 deep here"});

  // Reading stops at the 20th error.
  std::string bad;
  for (int i = 0; i < 30; ++i) bad += "Q h\n";
  // Thirty bad lines would give thirty errors if reading went on.
  EXPECT_EQ(Check(bad).errors().size(), 20u);
}

// A step's note is copied out of the input: a passage's notes play with
// their own positions wherever the passage is played from.
TEST(ScoreFormat, StepsAreTheSameFromAFileAStreamAndAText) {
  const std::string text = "title \"Three\"\nP = E c d\nP x2; rest E\n";
  // The process id keeps test runs going on at the same time from writing to one file.
  const auto path =
      std::filesystem::temp_directory_path() / ("score_test_" + std::to_string(::getpid()) + ".tks");
  // The temporary stream closes at the end of this statement, so the whole text is in the file
  // before a Score reads it.
  std::ofstream(path) << text;
  std::istringstream stream("ignored before the position\n" + text);
  // Leaves the stream just after its first line. Lines have to be counted from here, and each
  // later pass has to come back to this place, not to the start of the stream.
  stream.ignore(1000, '\n');

  Score from_text = Score::FromText(text, path.string(), Language::kScore);
  Score from_file = Score::FromFile(path, Language::kScore);
  Score from_stream = Score::FromStream(stream, path.string(), Language::kScore);
  const Lines expected = PlayPass(from_text);
  // The title, two notes played twice, and the rest: 1 + 2 x 2 + 1. It also stops the comparisons
  // below from passing on empty lists.
  ASSERT_EQ(expected.size(), 6u);
  EXPECT_EQ(PlayPass(from_file), expected);
  EXPECT_EQ(PlayPass(from_stream), expected);
  // By now the stream has been read by the check and by one play pass, so this holds only if each
  // pass goes back to where the text began.
  EXPECT_EQ(PlayPass(from_stream), expected) << "a second play pass";
  EXPECT_EQ(from_stream.title(), "Three");

  // An input that changes between the passes: the play pass stops at the
  // error, before any step of it.
  std::ofstream(path) << "Q c; Q h\n";
  Lines steps;
  // from_file passed its check on the old contents, so the new error can only come back from the
  // play pass itself.
  const auto error =
      from_file.ForEachStep([&](const auto& step) { steps.push_back(tonekit_test::StepText(step)); });
  // An ASSERT, because the next line reads the error and must not run without one.
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->ToString(), path.string() + ":1:8: error: unknown note name \"h\"");
  // The first item had already been handed over when the error was met; the item holding the error
  // gives no step.
  EXPECT_EQ(steps, Lines{"tone 262 1000 1:3 c"});
  std::filesystem::remove(path);

  // A file that cannot be opened is an error in the Score like any other, but its text has no line
  // and column.
  EXPECT_EQ(PlayPass(*std::make_unique<Score>(Score::FromFile("/nonexistent/song.tks", Language::kScore))),
            Lines{"/nonexistent/song.tks: error: cannot open: No such file or directory"});
}

// Only the last extension of the last path component counts, in any case. That is why
// "dir.mml/notes" and "x.mml.txt" are scores, and so is ".mml", where the dot begins the name and
// leaves no extension. Whatever is not recognised is taken as the score format.
TEST(ScoreFormat, FormatFollowsTheExtension) {
  using tonekit::score::FormatOfPath;
  using tonekit::score::InputFormat;
  const struct {
    const char* path;
    InputFormat format;
  } cases[] = {
      {"tune.mml", InputFormat::kMml},     {"TUNE.MML", InputFormat::kMml},
      {"a/b.c/x.mid", InputFormat::kMidi}, {"x.MIDI", InputFormat::kMidi},
      {"song1.tks", InputFormat::kScore},  {"-", InputFormat::kScore},
      {"notes", InputFormat::kScore},      {"dir.mml/notes", InputFormat::kScore},
      {".mml", InputFormat::kScore},       {"x.mml.txt", InputFormat::kScore},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatOfPath(c.path), c.format) << c.path;
}

}  // namespace
