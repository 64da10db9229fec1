// Code page 437 on the terminal, plain text output, and what the terminal
// can show (locale, colours, terminfo).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "capabilities.h"
#include "cp437.h"
#include "plain_text.h"
#include "shell.h"

namespace platform::terminal {
namespace {

// Decodes one UTF-8 character; -1 when the bytes are not exactly one.
long DecodeOne(std::string_view s) {
  // Keeps s[0] below from reading an empty view.
  if (s.empty()) return -1;
  const auto b = static_cast<unsigned char>(s[0]);
  // The lead byte alone gives the length, and the whole string must have exactly that length, so a
  // glyph of two characters or a cut one gives -1.
  std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (s.size() != n) return -1;
  // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four. For "é", C3 A9, 0xC3 & 0x1F is 3, and 3 << 6 | 0x29 gives 0xE9.
  long cp = n == 1 ? b : b & (0x3F >> (n - 1));
  for (std::size_t i = 1; i < n; ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return -1;
    cp = cp << 6 | (static_cast<unsigned char>(s[i]) & 0x3F);
  }
  return cp;
}

TEST(Cp437, GlyphsAsAPcShowsThem) {
  const struct {
    std::uint8_t character;
    char32_t code_point;
  } cases[] = {
      {176, U'░'},  {177, U'▒'},  {178, U'▓'},  {219, U'█'},  {222, U'▐'},  {254, U'■'},  {255, U' '},
      {0, U' '},    {1, U'☺'},    {2, U'☻'},    {3, U'♥'},    {13, U'♪'},   {127, U'⌂'},  {0x82, U'é'},
      {0x9E, U'₧'}, {0xC9, U'╔'}, {0xCD, U'═'}, {0xE1, U'ß'}, {0xE6, U'µ'}, {0xFB, U'√'}, {'A', U'A'},
  };
  // The cast to int makes a failure print the character's number; a std::uint8_t would be streamed
  // as a raw byte.
  for (const auto& c : cases) EXPECT_EQ(Cp437ToUnicode(c.character), c.code_point) << int{c.character};
}

TEST(Cp437, EveryCharacterIsOneValidGlyphInUtf8AndInAscii) {
  for (int c = 0; c < 256; ++c) {
    const auto ch = static_cast<std::uint8_t>(c);
    // A glyph that is malformed or longer than one character decodes to -1, which equals no code
    // point, so this one comparison checks form and value together.
    EXPECT_EQ(DecodeOne(Cp437Glyph(ch, true)), static_cast<long>(Cp437ToUnicode(ch))) << c;
    const std::string_view ascii = Cp437Glyph(ch, false);
    // Fatal, because the next lines read ascii[0].
    ASSERT_EQ(ascii.size(), 1u) << c;
    EXPECT_TRUE(ascii[0] >= 0x20 && ascii[0] < 0x7F) << c;
    if (c >= 0x20 && c < 0x7F) {
      EXPECT_EQ(ascii[0], static_cast<char>(c));
    }
  }
  EXPECT_EQ(Cp437Glyph(219, false), "#");
  EXPECT_EQ(Cp437Glyph(0xC4, false), "-");
  EXPECT_EQ(Cp437Glyph(0xBA, false), "|");
  EXPECT_EQ(Cp437Glyph(0x82, false), "e");
}

TEST(Cp437, TypedCharactersMapBackWhereThePageHasThem) {
  // 255 is left out because the table above shows it as a space, and a space maps back to 0x20.
  // Its typed form, the no-break space, is checked after the loop.
  for (int c = 0x20; c < 0xFF; ++c) {
    if (c == 0x7F) continue;  // the house glyph is not typed
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<std::uint8_t>(c))), c) << c;
  }
  EXPECT_EQ(UnicodeToCp437(U'\u00A0'), 255);
  // The two maps are not inverses here: 0xE1 is shown as ß, yet both ß (in the loop) and β must
  // map to it.
  EXPECT_EQ(UnicodeToCp437(U'β'), 0xE1);
  EXPECT_FALSE(UnicodeToCp437(U'€').has_value());
  EXPECT_FALSE(UnicodeToCp437(U'☺').has_value()) << "the control range is not typed";
  EXPECT_FALSE(UnicodeToCp437(0x7F).has_value());
}

TEST(PlainText, LineEndsBecomeNewlinesAndTheRestUtf8) {
  // One converter serves all the calls down to Finish(), and it carries a pending '\r' from call
  // to call, so the order of these lines matters.
  PlainText p(true);
  EXPECT_EQ(p.Convert("Sorry, caf\x82"), "Sorry, café");
  EXPECT_EQ(p.Convert("\r\n"), "\n");
  EXPECT_EQ(p.Convert("a\r"), "a") << "a '\\r' waits for what follows";
  // The '\r' held from the call before joins this '\n', so a line end split over two writes still
  // gives one newline.
  EXPECT_EQ(p.Convert("\nb"), "\nb");
  EXPECT_EQ(p.Convert("\r"), "");
  EXPECT_EQ(p.Convert("x"), "♪x") << "a '\\r' alone is a character of the page";
  EXPECT_EQ(p.Convert("\r"), "");
  // With nothing left to follow it, the held '\r' comes out as its glyph; the second Finish()
  // shows that it is given out only once.
  EXPECT_EQ(p.Finish(), "♪");
  EXPECT_EQ(p.Finish(), "");

  PlainText ascii(false);
  EXPECT_EQ(ascii.Convert("\xdb\xb2\x82\r\n"), "##e\n");
}

TEST(Capabilities, LocaleByNameOrCodeset) {
  const struct {
    const char *name, *codeset;
    bool utf8;
  } cases[] = {
      {"en_US.UTF-8", "", true},
      {"C.utf8", "", true},
      {"de_DE.ISO-8859-1", "ISO-8859-1", false},
      {"C", "ANSI_X3.4-1968", false},
      {"", "", false},
      {"en_US", "UTF-8", true},
      {"POSIX", "", false},
      {"fr_FR.UTF8@euro", "", true},
  };
  // Either argument is enough: "C.utf8" passes with an empty codeset, and "en_US" passes through
  // its codeset "UTF-8". Case, a missing hyphen and an "@euro" suffix do not matter.
  for (const auto& c : cases)
    EXPECT_EQ(LocaleIsUtf8(c.name, c.codeset), c.utf8) << c.name << "/" << c.codeset;
}

// An environment of NAME=value words.
Environment Env(std::initializer_list<std::string> words) {
  std::map<std::string, std::string> values;
  // Splits at the first '=', so a value may contain further ones; a name given twice keeps its
  // last value.
  for (const std::string& w : words) values[w.substr(0, w.find('='))] = w.substr(w.find('=') + 1);
  // The map is captured by value because the returned function outlives this call. An unset name
  // gives an empty string, the same as a name set to nothing.
  return [values](const char* name) {
    const auto it = values.find(name);
    return it == values.end() ? std::string() : it->second;
  };
}

TEST(Capabilities, ColourDepthInTheOrderOfDecision) {
  using D = ColourDepth;
  // direct has the flag but only 256 colours, many has the colours but no flag; each must lead to
  // true colour without the other.
  const TerminfoColours direct{256, true}, many{0x1000000, false}, c256{256, false}, c8{8, false};
  const struct {
    std::initializer_list<std::string> env;
    // nullopt stands for a terminal without a terminfo entry, where the environment has to decide
    // alone.
    std::optional<TerminfoColours> info;
    D depth;
    bool ask;
  } cases[] = {
      {{"COLORTERM=truecolor", "TERM=xterm"}, std::nullopt, D::kTrueColour, false},
      {{"COLORTERM=24bit", "TERM=screen"}, c8, D::kTrueColour, false},
      // xterm under its default TERM, and the terminals that say who they are.
      {{"TERM=xterm", "XTERM_VERSION=XTerm(379)"}, c8, D::kTrueColour, false},
      {{"TERM=xterm-256color", "VTE_VERSION=7200"}, c256, D::kTrueColour, false},
      {{"TERM=xterm", "VTE_VERSION=3405"}, c8, D::kCube256, false},
      {{"TERM=xterm-256color", "KONSOLE_VERSION=230804"}, c256, D::kTrueColour, false},
      {{"TERM=xterm-256color", "TERM_PROGRAM=iTerm.app"}, c256, D::kTrueColour, false},
      {{"TERM=xterm-256color", "TERM_PROGRAM=Apple_Terminal"}, c256, D::kCube256, false},
      {{"TERM=xterm-256color", "WT_SESSION=4b1c"}, c256, D::kTrueColour, false},
      // In a multiplexer the outer terminal's variables say nothing.
      {{"TERM=screen", "XTERM_VERSION=XTerm(379)"}, c8, D::kAnsi16, true},
      {{"TERM=tmux-256color", "TERM_PROGRAM=tmux"}, c256, D::kCube256, true},
      {{"TERM=xterm-direct"}, many, D::kTrueColour, false},
      {{"TERM=tmux-256color"}, direct, D::kTrueColour, false},
      // Nothing says: ask, drawing meanwhile at what TERM and terminfo say.
      {{"TERM=xterm-256color"}, std::nullopt, D::kCube256, true},
      {{"TERM=weird"}, c256, D::kCube256, true},
      {{"COLORTERM=yes", "TERM=xterm"}, c8, D::kAnsi16, true},
      {{"TERM=linux"}, std::nullopt, D::kAnsi16, false},
  };
  for (const auto& c : cases) {
    const ColourChoice choice = ChooseColourDepth(Env(c.env), c.info);
    // Prints the first and last words of the environment to identify the case; a case of one word
    // shows it twice.
    EXPECT_EQ(choice.depth, c.depth) << *c.env.begin() << " " << *(c.env.end() - 1);
    EXPECT_EQ(choice.ask_terminal, c.ask) << *c.env.begin() << " " << *(c.env.end() - 1);
  }
}

TEST(Capabilities, TheTerminalsStatusReportShowsTheDepthItKeeps) {
  const struct {
    const char* text;
    std::optional<ColourDepth> depth;
  } cases[] = {
      {"1$r0;38:2::1:2:3m", ColourDepth::kTrueColour},  // xterm's form
      {"1$r0;38:2:1:2:3m", ColourDepth::kTrueColour},
      {"1$r0;38;2;1;2;3m", ColourDepth::kTrueColour},
      {"1$r0;38;5;16m", ColourDepth::kCube256},  // a palette of 256 in its place
      {"1$r0;1;2;3m", std::nullopt},             // read as bold, faint, italic
      {"1$r0m", std::nullopt},
      {"0$r", std::nullopt},  // not understood
      {"1$r48;2;1;2;3m", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(DepthFromStatusReport(c.text), c.depth) << c.text;
}

TEST(Capabilities, TheColourQueryDecidesAtTheDeviceAttributesInTime) {
  const std::int64_t wait = ColourQuery::kWaitUs;
  {
    ColourQuery q;
    q.Sent(1000);
    q.StatusReport("1$r0;38:2::1:2:3m", 2000);
    // The status report is only remembered; the device attributes bring the decision. A terminal
    // that ignores the first question still answers the second, so the query ends without a status
    // report too.
    EXPECT_EQ(q.DeviceAttributes(2000), ColourDepth::kTrueColour);
    EXPECT_EQ(q.DeviceAttributes(3000), std::nullopt) << "decided once";
  }
  {
    ColourQuery q;  // only the device attributes: the terminal did not say
    q.Sent(0);
    EXPECT_EQ(q.DeviceAttributes(10), std::nullopt);
  }
  {
    ColourQuery q;  // too late: the fallback stays
    q.Sent(0);
    // One microsecond past the limit, counted from Sent(0). Taking the limit from kWaitUs keeps
    // the case right if the wait is changed.
    q.StatusReport("1$r0;38:2::1:2:3m", wait + 1);
    EXPECT_EQ(q.DeviceAttributes(wait + 2), std::nullopt);
  }
  {
    ColourQuery q;  // never asked
    EXPECT_EQ(q.DeviceAttributes(0), std::nullopt);
  }
}

// Compiles a terminfo source with the system's tic into a private tree.
std::optional<std::string> Compile(const std::string& source, const std::string& name) {
  const tonekit_test::TempDir dir;
  const std::string src = dir / "entry.src";
  // The temporary stream is closed at the end of this statement, so the source is completely
  // written before tic reads it.
  std::ofstream(src) << source;
  // tic files an entry under the first letter of its name, "p/plain-test" for example, so name
  // must be the one the source begins with.
  const std::string entry = dir / (name.substr(0, 1) + "/" + name);
  // -x makes tic keep user-defined capabilities; without it the RGB flag tested below would be
  // lost.
  if (std::system(("tic -x -o " + dir.path() + " " + src + " 2>/dev/null").c_str()) != 0 ||
      !tonekit_test::FileExists(entry))
    return std::nullopt;
  return tonekit_test::ReadFile(entry);
}

TEST(Capabilities, ReadsCompiledTerminfoEntries) {
  if (std::system("command -v tic >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tic";
  const auto plain = Compile("plain-test|test,\n\tam, colors#8, cols#80,\n\tbel=^G,\n", "plain-test");
  ASSERT_TRUE(plain.has_value());
  const auto p = ParseTerminfo(*plain);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->max_colors, 8);
  EXPECT_FALSE(p->direct);

  // Extended capabilities, with the RGB flag among other user-defined ones.
  const auto rgb = Compile(
      "rgb-test|test,\n\tam, colors#0x1000000, pairs#0x10000,\n\tbel=^G, Ms=\\E]52;%p1%s;%p2%s\\007,\n"
      "\tAX, RGB, XT, Smulx=\\E[4:%p1%dm,\n",
      "rgb-test");
  ASSERT_TRUE(rgb.has_value());
  const auto r = ParseTerminfo(*rgb);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->direct);
  // 0x1000000 does not fit the 16-bit numbers of the older compiled format, so this entry also
  // exercises the one with 32-bit numbers.
  EXPECT_EQ(r->max_colors, 0x1000000);
  EXPECT_EQ(ChooseColourDepth(Env({"TERM=rgb-test"}), r).depth, ColourDepth::kTrueColour);

  // Truncated and corrupted entries are refused or read in part, never overrun.
  for (std::size_t n = 0; n < rgb->size(); ++n) ParseTerminfo(rgb->substr(0, n));
  std::string bad = *rgb;
  // Starts after the 12-byte header, so its magic number and sizes stay valid and the parser goes
  // on into the damaged data. The odd step hits low and high bytes of the 16-bit values in turn:
  // 12, 19, 26.
  for (std::size_t i = 12; i < bad.size(); i += 7) bad[i] = static_cast<char>(0xFF);
  // The result is ignored because either outcome is allowed; the call only has to return without a
  // crash.
  ParseTerminfo(bad);
  EXPECT_FALSE(ParseTerminfo("not a terminfo entry").has_value());
}

TEST(Capabilities, ReadsTheSystemsOwnEntry) {
  for (const char* path : {"/usr/share/terminfo/x/xterm-256color", "/lib/terminfo/x/xterm-256color"}) {
    std::ifstream file(path, std::ios::binary);
    if (!file) continue;
    std::stringstream ss;
    ss << file.rdbuf();
    const auto info = ParseTerminfo(ss.str());
    ASSERT_TRUE(info.has_value()) << path;
    EXPECT_EQ(info->max_colors, 256);
    // The first path that opens settles the test, so the skip below is reached only when neither
    // does.
    return;
  }
  GTEST_SKIP() << "no xterm-256color entry on this system";
}

}  // namespace
}  // namespace platform::terminal
