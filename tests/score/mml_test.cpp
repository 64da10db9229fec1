// BASIC PLAY strings: tables of strings with their exact steps, and of bad
// strings with the exact position and message of each error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "steps.h"
#include "tonekit/score.h"

namespace {

using tonekit::score::Language;
using tonekit::score::Score;
using tonekit_test::PlayPass;
using Lines = std::vector<std::string>;

// Both outcomes come through here: PlayPass gives the printed errors when the check found any and
// the steps otherwise, so the good and the bad table compare against the same kind of list. Each
// call builds a new Score, so an octave, length or tempo set in one row does not reach the next.
// The name "-e" begins each error message.
Lines Play(const std::string& text) {
  Score score = Score::FromText(text, "-e", Language::kMml);
  return PlayPass(score);
}

// At the start: tempo 120, octave 4, length 4 (500 ms), MN.
TEST(Mml, GoodStringsGiveTheirExactSteps) {
  // A quarter at tempo 120 is 500 ms. Under MN 7/8 of it is 437.5, cut to 437, and the silence is
  // what remains, 63, so the two steps add up to the whole note. Each dot multiplies the length so
  // far by 3/2: C4.. goes 500, 750, 1125 ms, not the 875 of usual notation, and C.. under L8 goes
  // 250, 375, 562.5, cut to 562.
  const struct {
    const char* what;
    std::string text;
    // The name that ends a tone is the score format's, not the letters typed: D- after O3 comes
    // back as c+1#. A tone and the silence after it share the note's position.
    Lines steps;
  } cases[] = {
      {"MN sounds trunc(7/8) of the note and is silent for the rest",
       "O3 C",
       {"tone 524 437 1:4 c+1", "silence 63 1:4"}},
      {"ML all of it, MS 3/4; octave 2 holds A 440",
       "ML O2 A MS A",
       {"tone 440 500 1:7 a+1", "tone 440 375 1:12 a+1", "silence 125 1:12"}},
      {"lengths and dots: each dot half as long again",
       "ML L8 C C4 C. C.. C4.. C3 P8 P4.",
       {"tone 1048 250 1:7 c+2", "tone 1048 500 1:9 c+2", "tone 1048 375 1:12 c+2", "tone 1048 562 1:15 c+2",
        "tone 1048 1125 1:19 c+2", "tone 1048 666 1:24 c+2", "silence 250 1:27", "silence 750 1:30"}},
      {"sharps and flats on the black keys",
       "ML O3 C# D+ D- E- F# G# A- B- ",
       {"tone 554 500 1:7 c+1#", "tone 622 500 1:10 d+1#", "tone 554 500 1:13 c+1#", "tone 622 500 1:16 d+1#",
        "tone 740 500 1:19 f+1#", "tone 830 500 1:22 g+1#", "tone 830 500 1:25 g+1#",
        "tone 932 500 1:28 a+2#"}},
      {"> and < stay within 0-6",
       "ML O6 > C O0 < C O2 B > C",
       {"tone 4192 500 1:9 c+4", "tone 66 500 1:16 c-2", "tone 494 500 1:21 b+1", "tone 524 500 1:25 c+1"}},
      {"N: 0 a rest, 1 the table's C-2, 73 its C+4",
       "ML N0 N1 N34 N73. L16 N73",
       {"silence 500 1:4", "tone 66 500 1:7 c-2", "tone 440 500 1:10 a+1", "tone 4192 750 1:14 c+4",
        "tone 4192 125 1:23 c+4"}},
      // 440 * 2^(k/12) for k = 40..50, rounded.
      {"the eleven above the table, equal-tempered from A 440",
       "ML L64 N74 N75 N76 N77 N78 N79 N80 N81 N82 N83 N84",
       {"tone 4435 31 1:8 c+4#", "tone 4699 31 1:12 d+4", "tone 4978 31 1:16 d+4#", "tone 5274 31 1:20 e+4",
        "tone 5588 31 1:24 f+4", "tone 5920 31 1:28 f+4#", "tone 6272 31 1:32 g+4", "tone 6645 31 1:36 g+4#",
        "tone 7040 31 1:40 a+5", "tone 7459 31 1:44 a+5#", "tone 7902 31 1:48 b+5"}},
      {"tempo through the same arithmetic: T255 L64 is 14 ms, T32 L1 7500",
       "ML T255 L64 C T32 L1 C",
       {"tone 1048 14 1:13 c+2", "tone 1048 7500 1:22 c+2"}},
      {"any case, blanks and line ends ignored; MF and MB change nothing",
       "t 60 o 3 mf\n  c 8 . mb",
       {"tone 524 656 2:3 c+1", "silence 94 2:3"}},
      {"the shortest note: 14 ms, 3/4 and 7/8 of it truncated",
       "T255 L64 MS N1 MN N1",
       {"tone 66 10 1:13 c-2", "silence 4 1:13", "tone 66 12 1:19 c-2", "silence 2 1:19"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Play(c.text), c.steps) << c.what;
}

// Reading goes on after an error, so one string can give several. In "MX" the M lacks its letter,
// and the X is then read as a command of its own and reported too.
TEST(Mml, BadStringsGiveTheirPositionAndText) {
  const struct {
    std::string text;
    // The whole list must match, so a follow-on error fails a row as surely as a missing one. In
    // the last row five dots make 7500 ms into 56953, which still fits in 65535, so only the note
    // with six dots is reported.
    Lines errors;
  } cases[] = {
      {"O7", {"-e:1:1: error: octave \"O7\" is out of range: 0 to 6"}},
      {"L0", {"-e:1:1: error: length \"L0\" is out of range: 1 to 64"}},
      {"C65", {"-e:1:1: error: length \"C65\" is out of range: 1 to 64"}},
      {"P0", {"-e:1:1: error: length \"P0\" is out of range: 1 to 64"}},
      {"T31 T256",
       {"-e:1:1: error: tempo \"T31\" is out of range: 32 to 255",
        "-e:1:5: error: tempo \"T256\" is out of range: 32 to 255"}},
      {"N85", {"-e:1:1: error: note \"N85\" is out of range: 0 to 84"}},
      {"L99999999999999999999", {"-e:1:1: error: length \"L99999999999999999999\" is out of range: 1 to 64"}},
      {"O", {"-e:1:1: error: \"O\" needs a number 0 to 6 after it"}},
      {"N", {"-e:1:1: error: \"N\" needs a note number 0 to 84 after it"}},
      {"P.",
       {"-e:1:1: error: \"P\" needs a length 1 to 64 after it",
        "-e:1:2: error: \".\" follows only a note or a pause"}},
      {"B# E+ C- f-",
       {"-e:1:1: error: \"B#\" is no note: B and E have no sharp, C and F no flat",
        "-e:1:4: error: \"E+\" is no note: B and E have no sharp, C and F no flat",
        "-e:1:7: error: \"C-\" is no note: B and E have no sharp, C and F no flat",
        "-e:1:10: error: \"f-\" is no note: B and E have no sharp, C and F no flat"}},
      {"L4.", {"-e:1:3: error: \".\" follows only a note or a pause"}},
      {"MX",
       {"-e:1:1: error: \"M\" needs N, L, S, F or B after it",
        "-e:1:2: error: \"X\" plays a string variable, which has no meaning outside a BASIC program"}},
      {"CXA$;D",
       {"-e:1:2: error: \"X\" plays a string variable, which has no meaning outside a BASIC program"}},
      {"O=I;C",
       {"-e:1:2: error: \"=\" takes a value from a variable, which has no meaning outside a BASIC program"}},
      {"= C",
       {"-e:1:1: error: \"=\" takes a value from a variable, which has no meaning outside a BASIC program"}},
      {"C\n  H", {"-e:2:3: error: unknown command \"H\""}},
      {"CDE;", {"-e:1:4: error: unknown command \";\""}},
      // T32 L1 is 7500 ms; six dots make it 85429 ms.
      {"T32 L1 C..... C......", {"-e:1:15: error: \"C......\" lasts more than 65535 ms at tempo 32"}},
  };
  // These rows have no description, so the string itself labels a failure.
  for (const auto& c : cases) EXPECT_EQ(Play(c.text), c.errors) << c.text;
}

// The totals are read without a play pass: the check made by FromText has already filled them in.
TEST(Mml, TotalsAndNoTitle) {
  Score score = Score::FromText("T120 L4 C D E P4", "-e", Language::kMml);
  // Three notes and one pause, each a quarter of 500 ms.
  EXPECT_EQ(score.total_ms(), 2000u);
  // Under the starting MN each of the three notes is a tone and a silence, and the pause is one
  // step: 3 x 2 + 1. The T and L commands add none.
  EXPECT_EQ(score.step_count(), 7u);
  EXPECT_EQ(score.title(), "");
}

}  // namespace
