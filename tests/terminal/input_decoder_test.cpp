// The terminal input decoder, from tables of byte strings read at given
// times: keys, Alt keys, Ctrl-C, mouse reports, focus, the replies to the
// host's queries, strings dropped whole, and the quiet time after Esc.
#include "input_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace platform::terminal {
namespace {

using Kind = InputEvent::Kind;

// Feeds byte strings with made-up times to InputDecoder and compares the whole list of events that
// comes out. Small builders make the expected events, tables of Case pair reads with them, and
// Decode runs a case on a fresh decoder: Feed for each read in order, then one Expire. Other tests
// drive a decoder directly to look at Settle, Deadline and PendingBytes between calls. The split
// tests take the decoder's own answer for the uncut stream as their reference, so they check
// consistency while the tables check meaning. Time is only an argument, so nothing here sleeps.
InputEvent K(std::uint8_t character, std::uint8_t scan) {
  InputEvent e;
  e.kind = Kind::kKey;
  e.character = character;
  e.scan_code = scan;
  return e;
}
InputEvent X(std::uint8_t scan) { return K(0, scan); }  // key without a character
// Positions are 0-based, as the decoder delivers them, while the reports on the wire count from 1.
// The button is the driver's number: right is 1 and middle is 2, the reverse of the terminal's.
InputEvent M(Kind kind, int button, int column, int row) {
  InputEvent e;
  e.kind = kind;
  e.button = static_cast<std::uint8_t>(button);
  e.column = column;
  e.row = row;
  return e;
}
InputEvent Press(int button, int column, int row) { return M(Kind::kMousePress, button, column, row); }
InputEvent Release(int button, int column, int row) { return M(Kind::kMouseRelease, button, column, row); }
InputEvent Move(int column, int row) { return M(Kind::kMouseMove, 0, column, row); }
InputEvent ReleaseAll() { return M(Kind::kMouseReleaseAll, 0, 0, 0); }
InputEvent Break() {
  InputEvent e;
  e.kind = Kind::kBreak;
  return e;
}
InputEvent Reply(Kind kind, const std::string& text) {
  InputEvent e;
  e.kind = kind;
  e.text = text;
  return e;
}
// Expected wherever Esc counts as a key of its own: after its quiet time, before another Esc, or
// from a keyboard protocol report.
const InputEvent kEscKey = K(27, 0x01);

using KeyEvent = InputEvent::KeyEvent;
constexpr auto kPress = KeyEvent::kPress;
constexpr auto kRepeat = KeyEvent::kRepeat;
constexpr auto kRelease = KeyEvent::kRelease;
// A key the keyboard protocol reported: `pc` with the report's fields.
InputEvent P(InputEvent pc, KeyEvent type, std::uint8_t modifiers = 0, char32_t code = 0, char32_t base = 0) {
  // pc is a copy, so a shared constant such as kEscKey can be passed and stays unchanged.
  pc.key_event = type;
  // The modifier bits are the number on the wire less 1: a report with 65 is expected here as 64.
  pc.modifiers = modifiers;
  pc.key_code = code;
  pc.base_key = base;
  return pc;
}

// Characters and scan codes are shown as decimal numbers, so unprintable keys stay readable:
// K('a', 0x1E) appears with c97 s30.
std::string Describe(const std::vector<InputEvent>& events) {
  std::string s;
  for (const auto& e : events) {
    // Appended piece by piece: g++ 12 -O2 warns falsely (-Wrestrict) on "{" + std::string.
    for (const std::string& piece :
         {std::string("{"),   std::to_string(static_cast<int>(e.kind)),
          std::string(" c"),  std::to_string(e.character),
          std::string(" s"),  std::to_string(e.scan_code),
          std::string(" b"),  std::to_string(e.button),
          std::string(" @"),  std::to_string(e.column),
          std::string(","),   std::to_string(e.row),
          std::string(" k"),  std::to_string(static_cast<std::uint32_t>(e.key_code)),
          std::string(":"),   std::to_string(static_cast<std::uint32_t>(e.base_key)),
          std::string(" t"),  std::to_string(static_cast<int>(e.key_event)),
          std::string(" m"),  std::to_string(e.modifiers),
          std::string(" \""), e.text,
          std::string("\"} ")})
      s += piece;
  }
  return s;
}

}  // namespace

// How GoogleTest shows an event in a failed comparison.
void PrintTo(const InputEvent& e, std::ostream* os);
// GoogleTest finds this by argument-dependent lookup, which does not look into an unnamed
// namespace; that is why it stands between the two blocks.
void PrintTo(const InputEvent& e, std::ostream* os) { *os << Describe({e}); }

namespace {

// What one read from the terminal returned and when, in microseconds from a zero the case chooses.
// Where the bytes are divided matters as much as the bytes, since Esc is told from a sequence by
// the pause after it.
struct Read {
  std::string bytes;
  std::int64_t at_us;
};

// settle_at_us picks the moment at which bytes still pending are judged. For a lone Esc read at 0,
// one microsecond short of the quiet time expects no event, and the quiet time itself expects the
// Esc key.
struct Case {
  const char* name;
  std::vector<Read> reads;
  std::int64_t settle_at_us;  // Expire is called then
  std::vector<InputEvent> expected;
};

std::vector<InputEvent> Decode(const std::vector<Read>& reads, std::int64_t settle_at_us, bool utf8 = true) {
  // A new decoder for each call keeps pressed buttons and half-read sequences of one case out of
  // the next.
  InputDecoder d(utf8);
  std::vector<InputEvent> out;
  // A later read can itself settle older bytes: Esc at 0 and x at 1'000'000 come out as two keys,
  // with no Expire between them.
  for (const Read& r : reads) d.Feed(r.bytes, r.at_us, out);
  // Without this last call a trailing Esc or an unfinished sequence would stay inside the decoder
  // and be missing from the result.
  d.Expire(settle_at_us, out);
  return out;
}

// Ten seconds, far past the quiet time after Esc, so a case that uses it ends with a lone Esc
// decided.
constexpr std::int64_t kLater = 10'000'000;

// One read each: what a key or report becomes.
TEST(InputDecoder, DecodesKeysAndReports) {
  // SGR mouse codes add 4 or 16 for modifiers, 32 for motion and 64 for the wheel to the button,
  // so 16 is still button 0. X10 bytes carry each value plus 32: '+' is 43, column 11, expected as
  // 10. An X10 release (3) names no button, so the expected one comes from the earlier press. Some
  // literals are divided because a hex escape swallows every hex digit after it: \xc3 followed
  // directly by the letter a would be read as one escape.
  const std::vector<Case> cases = {
      {"letters and digits carry US scan codes",
       {{"aZ1 ", 0}},
       kLater,
       {K('a', 0x1E), K('Z', 0x2C), K('1', 0x02), K(' ', 0x39)}},
      {"Enter, Backspace (DEL and BS), Tab",
       {{"\r\x7f\x08\t", 0}},
       kLater,
       {K(13, 0x1C), K(8, 0x0E), K(8, 0x0E), K(9, 0x0F)}},
      {"Ctrl-letter", {{"\x01\x1a", 0}}, kLater, {K(1, 0x1E), K(26, 0x2C)}},
      {"Ctrl-C is Ctrl-Break, not a key", {{"\x03", 0}}, kLater, {Break()}},
      {"arrows, CSI and SS3 forms",
       {{"\x1b[A\x1b[B\x1b[C\x1b[D\x1bOA\x1bOD", 0}},
       kLater,
       {X(0x48), X(0x50), X(0x4D), X(0x4B), X(0x48), X(0x4B)}},
      {"modifiers are ignored", {{"\x1b[1;5C\x1b[1;2H", 0}}, kLater, {X(0x4D), X(0x47)}},
      {"Home and End in every form",
       {{"\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~", 0}},
       kLater,
       {X(0x47), X(0x4F), X(0x47), X(0x4F), X(0x47), X(0x4F), X(0x47), X(0x4F)}},
      {"Ins Del PgUp PgDn",
       {{"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", 0}},
       kLater,
       {X(0x52), X(0x53), X(0x49), X(0x51)}},
      {"rxvt's shifted forms end in $",
       {{"\x1b[2$\x1b[3$"
         "a",
         0}},
       kLater,
       {X(0x52), X(0x53), K('a', 0x1E)}},
      {"F1-F4 as SS3, as CSI 11-14~ and modified",
       {{"\x1bOP\x1bOS\x1b[11~\x1b[14~\x1b[1;2Q", 0}},
       kLater,
       {X(0x3B), X(0x3E), X(0x3B), X(0x3E), X(0x3C)}},
      {"F5-F12",
       {{"\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~", 0}},
       kLater,
       {X(0x3F), X(0x40), X(0x41), X(0x42), X(0x43), X(0x44), X(0x85), X(0x86)}},
      {"Linux console F1 and F5", {{"\x1b[[A\x1b[[E", 0}}, kLater, {X(0x3B), X(0x3F)}},
      {"Shift-Tab", {{"\x1b[Z", 0}}, kLater, {X(0x0F)}},
      {"unknown sequences are dropped",
       {{"\x1b[99~\x1bOx\x1b[>1;2c\x1b[?5n"
         "q",
         0}},
       kLater,
       {K('q', 0x10)}},
      {"the device-attributes reply is an event with its parameters",
       {{"\x1b[?62;22c\x1b[?1;2c\x1b[?6c\x1b[?x", 0}},
       kLater,
       {Reply(Kind::kDeviceAttributes, "62;22"), Reply(Kind::kDeviceAttributes, "1;2"),
        Reply(Kind::kDeviceAttributes, "6")}},
      {"UTF-8 maps to code page 437",
       {{"\xc3\xa9\xc3\xbc\xc2\xa3\xe2\x96\x91", 0}},
       kLater,
       {K(0x82, 0), K(0x81, 0), K(0x9C, 0), K(0xB0, 0)}},
      {"characters the page lacks are dropped",
       {{"\xe2\x82\xac"
         "a\xf0\x9f\x98\x80",
         0}},
       kLater,
       {K('a', 0x1E)}},
      {"broken UTF-8 is dropped, the next byte kept",
       {{"\xc3"
         "a\xff"
         "b",
         0}},
       kLater,
       {K('a', 0x1E), K('b', 0x30)}},
      {"SGR press and release, 1-based to 0-based",
       {{"\x1b[<0;10;5M\x1b[<0;10;5m", 0}},
       kLater,
       {Press(0, 9, 4), Release(0, 9, 4)}},
      {"terminal middle (1) and right (2) are driver bits 2 and 1",
       {{"\x1b[<1;1;1M\x1b[<2;80;25M", 0}},
       kLater,
       {Press(2, 0, 0), Press(1, 79, 24)}},
      {"drag and any-motion moves",
       {{"\x1b[<0;3;3M\x1b[<32;4;3M\x1b[<0;4;3m\x1b[<35;6;7M", 0}},
       kLater,
       {Press(0, 2, 2), Move(3, 2), Release(0, 3, 2), Move(5, 6)}},
      {"modifier bits keep the button",
       {{"\x1b[<16;2;2M\x1b[<4;2;2m", 0}},
       kLater,
       {Press(0, 1, 1), Release(0, 1, 1)}},
      {"the wheel is ignored", {{"\x1b[<64;5;5M\x1b[<65;5;5M\x1b[<66;5;5M", 0}}, kLater, {}},
      {"a move without buttons releases a lost release",
       {{"\x1b[<2;3;3M\x1b[<35;9;9M", 0}},
       kLater,
       {Press(1, 2, 2), Release(1, 8, 8), Move(8, 8)}},
      {"positions beyond the screen pass through (the driver clamps)",
       {{"\x1b[<0;200;99M", 0}},
       kLater,
       {Press(0, 199, 98)}},
      {"malformed SGR reports are dropped", {{"\x1b[<0;5M\x1b[<0;1;1;1M", 0}}, kLater, {}},
      {"X10 press, motion and release",
       {{"\x1b[M +%\x1b[M@,%\x1b[M#,%", 0}},
       kLater,
       {Press(0, 10, 4), Move(11, 4), Release(0, 11, 4)}},
      {"X10 right button and wheel",
       {{"\x1b[M\x22!!\x1b[M`!!\x1b[M#!!", 0}},
       kLater,
       {Press(1, 0, 0), Release(1, 0, 0)}},
      {"focus out releases all; focus in is quiet",
       {{"\x1b[<0;2;2M\x1b[O\x1b[I", 0}},
       kLater,
       {Press(0, 1, 1), ReleaseAll()}},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports all failing cases by name.
  for (const Case& c : cases) {
    const auto got = Decode(c.reads, c.settle_at_us);
    EXPECT_EQ(got, c.expected) << c.name << "\n got: " << Describe(got) << "\nwant: " << Describe(c.expected);
  }
}

TEST(InputDecoder, DecodesKeyboardProtocolReports) {
  // On the wire these bits are sent plus 1, so 2 is Shift, 3 Alt, 5 Ctrl and 7 Ctrl with Alt. The
  // locks use higher bits: 133 - 1 is 132, which is Ctrl (4) and Num Lock (128).
  constexpr std::uint8_t kShift = InputEvent::kShift, kAlt = InputEvent::kAlt, kCtrl = InputEvent::kCtrl;
  // A report reads key:shifted:base;modifiers:type, with type 1 press, 2 repeat and 3 release, and
  // empty fields may be left out. Shift and Caps Lock cancel for a letter: 66 - 1 is 65, both
  // bits, and the expected character is 'a' again. A release of Ctrl-C is expected as the key with
  // character 3, so only press and repeat raise the break. Among the malformed reports, 1114112 is
  // 0x110000, one past the last Unicode code point. The closing q shows that decoding goes on
  // normally after them.
  const std::vector<Case> cases = {
      {"the flags reply; an empty one is none",
       {{"\x1b[?15u\x1b[?0u\x1b[?u\x1b[?1;2u", 0}},
       kLater,
       {Reply(Kind::kKeyboardFlags, "15"), Reply(Kind::kKeyboardFlags, "0")}},
      {"press (type omitted or 1), repeat, release",
       {{"\x1b[97u\x1b[97;1:1u\x1b[97;1:2u\x1b[97;1:3u", 0}},
       kLater,
       {P(K('a', 0x1E), kPress, 0, 'a'), P(K('a', 0x1E), kPress, 0, 'a'), P(K('a', 0x1E), kRepeat, 0, 'a'),
        P(K('a', 0x1E), kRelease, 0, 'a')}},
      {"shifted key, base-layout key, caps lock",
       {{"\x1b[97:65:97;2u\x1b[49:33;2:3u\x1b[97;65u\x1b[97:65;66u", 0}},
       kLater,
       {P(K('A', 0x1E), kPress, kShift, 'a', 'a'), P(K('!', 0x02), kRelease, kShift, '1'),
        P(K('A', 0x1E), kPress, 64, 'a'), P(K('a', 0x1E), kPress, 65, 'a')}},
      {"a layout without Latin letters: the key's place in the base-layout key",
       {{"\x1b[1092::97u\x1b[1092::97;1:3u", 0}},
       kLater,
       {P(K(0, 0), kPress, 0, 1092, 'a'), P(K(0, 0), kRelease, 0, 1092, 'a')}},
      {"Ctrl-C is Ctrl-Break, also with Shift, the locks, or by its place; its release a key",
       {{"\x1b[99;5u\x1b[99;133:2u\x1b[1089::99;5u\x1b[99;5:3u", 0}},
       kLater,
       {P(Break(), kPress, kCtrl, 'c'), P(Break(), kRepeat, 133 - 1, 'c'),
        P(Break(), kPress, kCtrl, 1089, 'c'), P(K(3, 0x2E), kRelease, kCtrl, 'c')}},
      {"Ctrl-Alt-C and Alt-C are no break",
       {{"\x1b[99;7u\x1b[99;3u", 0}},
       kLater,
       {P(X(0x2E), kPress, kCtrl | kAlt, 'c'), P(X(0x2E), kPress, kAlt, 'c')}},
      {"Esc, Enter, Tab, Shift-Tab, Backspace as reports",
       {{"\x1b[27u\x1b[27;1:3u\x1b[13u\x1b[9u\x1b[9;2u\x1b[127u", 0}},
       kLater,
       {P(kEscKey, kPress, 0, 27), P(kEscKey, kRelease, 0, 27), P(K(13, 0x1C), kPress, 0, 13),
        P(K(9, 0x0F), kPress, 0, 9), P(X(0x0F), kPress, kShift, 9), P(K(8, 0x0E), kPress, 0, 127)}},
      {"Ctrl and Alt with letters and digits",
       {{"\x1b[97;5u\x1b[120;3u\x1b[49;3u\x1b[44;3u", 0}},
       kLater,
       {P(K(1, 0x1E), kPress, kCtrl, 'a'), P(X(0x2D), kPress, kAlt, 'x'), P(X(0x78), kPress, kAlt, '1'),
        P(K(0, 0), kPress, kAlt, ',')}},
      {"keys the PC lacks: a modifier key itself, the keypad; a character of the code page",
       {{"\x1b[57441;2u\x1b[57441;1:3u\x1b[57399u\x1b[233u", 0}},
       kLater,
       {P(K(0, 0), kPress, kShift, 57441), P(K(0, 0), kRelease, 0, 57441), P(K(0, 0), kPress, 0, 57399),
        P(K(0x82, 0), kPress, 0, 233)}},
      {"legacy forms with an event type carry it and the modifiers",
       {{"\x1b[1;1:3A\x1b[1;5:2C\x1b[3;1:3~\x1b[15;2:1~\x1b[1;1:3P", 0}},
       kLater,
       {P(X(0x48), kRelease), P(X(0x4D), kRepeat, kCtrl), P(X(0x53), kRelease), P(X(0x3F), kPress, kShift),
        P(X(0x3B), kRelease)}},
      {"malformed reports are dropped",
       {{"\x1b[97;1:4u\x1b[1114112u\x1b[0u\x1b[u\x1b[97;=u\x1b[1;1:9A\x1b[2;1:0~"
         "q",
         0}},
       kLater,
       {K('q', 0x10)}},
  };
  for (const Case& c : cases) {
    const auto got = Decode(c.reads, c.settle_at_us);
    EXPECT_EQ(got, c.expected) << c.name << "\n got: " << Describe(got) << "\nwant: " << Describe(c.expected);
  }
}

// Esc, sequences and reports over several reads and times.
TEST(InputDecoder, TellsEscFromSequencesByTimeAndContext) {
  // Times are written relative to the decoder's constant, so the cases stay on either side of the
  // limit if its value changes.
  const std::int64_t q = InputDecoder::kEscQuietUs;
  // The limit belongs to the later side: x at q - 1 still makes Alt-X, while [A at q + 1 comes too
  // late and gives Esc and two plain keys. An unfinished report is timed from its last byte, not
  // its first: with more bytes at kStaleSequenceUs - 1, an Expire at kStaleSequenceUs + 1 comes
  // only 2 microseconds later and must produce nothing. Esc [ alone also expects no event, since
  // as an Alt key it has no BIOS code.
  const std::vector<Case> cases = {
      {"a lone Esc waits for its quiet time", {{"\x1b", 0}}, q - 1, {}},
      {"a lone Esc is a key after the quiet time", {{"\x1b", 0}}, q, {kEscKey}},
      {"Esc and a letter together are that Alt key", {{"\x1bq", 0}}, kLater, {X(0x10)}},
      {"two Escs in one read are two Esc keys", {{"\x1b\x1b", 0}}, kLater, {kEscKey, kEscKey}},
      {"Esc, Esc and a letter: Esc, then the Alt key", {{"\x1b\x1bx", 0}}, kLater, {kEscKey, X(0x2D)}},
      {"Esc typed, a letter a second later: two keys",
       {{"\x1b", 0}, {"x", 1'000'000}},
       kLater,
       {kEscKey, K('x', 0x2D)}},
      {"Esc and a letter read just within the quiet time: the Alt key",
       {{"\x1b", 0}, {"x", q - 1}},
       kLater,
       {X(0x2D)}},
      {"Esc followed at once by a mouse report",
       {{"\x1b\x1b[<0;10;5M", 0}},
       kLater,
       {kEscKey, Press(0, 9, 4)}},
      {"Esc followed at once by an X10 report", {{"\x1b\x1b[M +%", 0}}, kLater, {kEscKey, Press(0, 10, 4)}},
      {"Esc, then a mouse report in the next read",
       {{"\x1b", 0}, {"\x1b[<0;10;5M", 1000}},
       kLater,
       {kEscKey, Press(0, 9, 4)}},
      {"Esc read long before the next bytes",
       {{"\x1b", 0}, {"[A", q + 1}},
       kLater,
       {kEscKey, K('[', 0x1A), K('A', 0x1E)}},
      {"Esc O alone is Alt-O after the quiet time", {{"\x1bO", 0}}, q, {X(0x18)}},
      {"a sequence split after Esc", {{"\x1b", 0}, {"[A", q / 2}}, kLater, {X(0x48)}},
      {"a sequence split after Esc [", {{"\x1b[", 0}, {"A", q / 2}}, kLater, {X(0x48)}},
      {"Esc [ alone is Alt-[, which the BIOS lacks", {{"\x1b[", 0}}, q, {}},
      {"a report split in three", {{"\x1b[<0;1", 0}, {"0;", 100}, {"5M", 200}}, kLater, {Press(0, 9, 4)}},
      {"the quiet time counts from the last byte",
       {{"\x1b[<0;1", 0}, {"0;5", InputDecoder::kStaleSequenceUs - 1}},
       InputDecoder::kStaleSequenceUs + 1,
       {}},
      {"an X10 report split in its coordinates", {{"\x1b[M ", 0}, {"+%", 100}}, kLater, {Press(0, 10, 4)}},
      {"UTF-8 split across reads", {{"\xc3", 0}, {"\xa9", 100}}, kLater, {K(0x82, 0)}},
      {"several of everything in one read",
       {{"x\x1b[<0;3;4M\x1b[<0;3;4m\x1b[A\x03y", 0}},
       kLater,
       {K('x', 0x2D), Press(0, 2, 3), Release(0, 2, 3), X(0x48), Break(), K('y', 0x15)}},
      {"a touchpad tap: press and release in one read",
       {{"\x1b[<0;12;10M\x1b[<0;12;10m", 0}},
       kLater,
       {Press(0, 11, 9), Release(0, 11, 9)}},
  };
  // All reads of a case go to the same decoder, so what it carries from one read to the next is
  // part of what is compared.
  for (const Case& c : cases) {
    const auto got = Decode(c.reads, c.settle_at_us);
    EXPECT_EQ(got, c.expected) << c.name << "\n got: " << Describe(got) << "\nwant: " << Describe(c.expected);
  }
}

// Esc and a key sent together, as terminals send Alt and the key: the
// BIOS's Alt key (character 0 and its Alt scan code), or nothing where the
// BIOS has none. Never the Esc key.
TEST(InputDecoder, AltKeysAreTheBiosAltCodesAndNeverEsc) {
  // A shifted character gives the code of its key, so ! expects the 0x78 of Alt-1. Where no Alt
  // code exists, both bytes must vanish, and the plain k at the end of that case shows that no Esc
  // is left over to turn it into Alt-K. Ctrl-C is the exception to the pairing: Esc and the break
  // are both delivered, so an Esc just before it cannot swallow the break.
  const std::vector<Case> cases = {
      {"letters, either case",
       {{"\x1bx\x1bX\x1b"
         "a\x1bz",
         0}},
       kLater,
       {X(0x2D), X(0x2D), X(0x1E), X(0x2C)}},
      {"the digit row: Alt-1 .. Alt-0, minus, equals, also shifted",
       {{"\x1b"
         "1\x1b"
         "9\x1b"
         "0\x1b-\x1b=\x1b!\x1b_",
         0}},
       kLater,
       {X(0x78), X(0x80), X(0x81), X(0x82), X(0x83), X(0x78)}},
      {"Alt-Space is a space", {{"\x1b ", 0}}, kLater, {K(' ', 0x39)}},
      {"punctuation, control keys and non-ASCII have no Alt code",
       {{"\x1b;\x1b,\x1b/\x1b`\x1b\r\x1b\t\x1b\x7f\x1b\xc3\xa9"
         "k",
         0}},
       kLater,
       {K('k', 0x25)}},
      {"Alt and a character split across reads", {{"\x1b\xc3", 0}, {"\xa9", 100}}, kLater, {}},
      {"Esc then Ctrl-C: the Esc key, then Ctrl-Break", {{"\x1b\x03", 0}}, kLater, {kEscKey, Break()}},
  };
  for (const Case& c : cases) {
    const auto got = Decode(c.reads, c.settle_at_us);
    EXPECT_EQ(got, c.expected) << c.name << "\n got: " << Describe(got) << "\nwant: " << Describe(c.expected);
  }
}

// OSC, DCS, APC and PM strings, ended by BEL or ESC \: dropped whole, but
// for a status report (DECRQSS's reply), which comes out with its text.
TEST(InputDecoder, StringsAreDroppedWholeButTheRepliesAsked) {
  const std::int64_t q = InputDecoder::kEscQuietUs;
  // One byte short of the limit: the z that follows in the case is byte number kMaxStringBytes of
  // the body, so the a after it is the first to be decoded as a key.
  const std::string long_body(InputDecoder::kMaxStringBytes - 1, 'z');
  // Only DCS strings that start with a digit and $r come out as events; 1+r and a bare $r do not.
  // An Esc not followed by a backslash ends the string without an event and starts a new sequence,
  // so the mouse report inside the title is decoded. In the last case the reads at 0, q - 1 and 2
  // * q - 2 are each q - 1 apart, so the string outlives a single quiet time but no gap reaches
  // it.
  const std::vector<Case> cases = {
      {"OSC ended by BEL and by ST",
       {{"a\x1b]11;rgb:ffff/ffff/ffff\x07"
         "b\x1b]0;title\x1b\\c",
         0}},
       kLater,
       {K('a', 0x1E), K('b', 0x30), K('c', 0x2E)}},
      {"DCS, APC and PM",
       {{"\x1bP>|xterm(379)\x1b\\\x1b_Gi=1;OK\x1b\\\x1b^private\x1b\\q", 0}},
       kLater,
       {K('q', 0x10)}},
      {"a status report is kept",
       {{"\x1bP1$r0;38:2::1:2:3m\x1b\\\x1bP0$r\x1b\\", 0}},
       kLater,
       {Reply(Kind::kStatusReport, "1$r0;38:2::1:2:3m"), Reply(Kind::kStatusReport, "0$r")}},
      {"another DCS is not a report", {{"\x1bP1+r524742\x1b\\\x1bP$r\x1b\\", 0}}, kLater, {}},
      {"a report too long to be one is dropped",
       {{"\x1bP1$r" + std::string(InputDecoder::kMaxReplyBytes, '1') + "m\x1b\\", 0}},
       kLater,
       {}},
      {"a string in pieces, its ST split",
       {{"\x1bP1$r0;", 0}, {"38;5;16m\x1b", 100}, {"\\", 200}},
       kLater,
       {Reply(Kind::kStatusReport, "1$r0;38;5;16m")}},
      {"Esc and a mouse report inside a string cut it off: decoded afresh",
       {{"\x1b]0;tit\x1b[<0;3;4M\x1b]2;x\x1bq", 0}},
       kLater,
       {Press(0, 2, 3), X(0x10)}},
      {"unended after 4 KiB: abandoned, the next byte decoded afresh",
       {{"\x1b]" + long_body + "zab", 0}},
       kLater,
       {K('a', 0x1E), K('b', 0x30)}},
      {"unended, then quiet: abandoned",
       {{"\x1b]0;title", 0}, {"ab", q}},
       kLater,
       {K('a', 0x1E), K('b', 0x30)}},
      {"quiet after an Esc inside a string: abandoned, no Esc key",
       {{"\x1bP1$r0m\x1b", 0}, {"x", q}},
       kLater,
       {K('x', 0x2D)}},
      {"bytes within the quiet time keep the string going",
       {{"\x1b]0;ti", 0}, {"tle", q - 1}, {"\x07z", 2 * q - 2}},
       kLater,
       {K('z', 0x2C)}},
  };
  // The expected list is exact, so a single byte of a dropped string leaking out as a key fails
  // the case.
  for (const Case& c : cases) {
    const auto got = Decode(c.reads, c.settle_at_us);
    EXPECT_EQ(got, c.expected) << c.name << "\n got: " << Describe(got) << "\nwant: " << Describe(c.expected);
  }
}

TEST(InputDecoder, SettleDecidesTypedAheadBytesAtOnce) {
  InputDecoder d;
  std::vector<InputEvent> out;
  d.Feed("a\x1b", 0, out);
  // Settle takes no time: the pending Esc becomes a key at once, though the clock has not moved
  // since it was fed at 0.
  d.Settle(out);
  EXPECT_EQ(out, (std::vector<InputEvent>{K('a', 0x1E), kEscKey}));
  // With nothing pending there is no moment for the caller to wait for.
  EXPECT_FALSE(d.Deadline().has_value());
}

TEST(InputDecoder, DeadlineSaysWhenEscOrAStaleSequenceIsDecided) {
  InputDecoder d;
  std::vector<InputEvent> out;
  EXPECT_FALSE(d.Deadline().has_value());
  d.Feed("\x1b", 1000, out);
  // The deadline is absolute: the time of the read plus the wait, here 1000 + kEscQuietUs.
  EXPECT_EQ(d.Deadline(), 1000 + InputDecoder::kEscQuietUs);
  d.Feed("[<0;1", 2000, out);
  // Once parameters have followed Esc [, the stale-sequence limit replaces the Esc limit, and it
  // counts from this read at 2000 and not from the Esc at 1000.
  EXPECT_EQ(d.Deadline(), 2000 + InputDecoder::kStaleSequenceUs);
  // The final M completes ESC [<0;1;1M, so nothing is pending, the deadline goes away and the
  // press is at 0-based 0, 0.
  d.Feed(";1M", 3000, out);
  EXPECT_FALSE(d.Deadline().has_value());
  EXPECT_EQ(out, std::vector<InputEvent>{Press(0, 0, 0)});
  d.Feed("\x1b]0;a long title", 4000, out);
  EXPECT_EQ(d.Deadline(), 4000 + InputDecoder::kEscQuietUs) << "a string waits for its next byte";
}

TEST(InputDecoder, LatinOneTerminalsSendSingleBytes) {
  // With utf8 false each byte is a character by itself: 0xe9 and 0xfc give the same code page
  // values as their two-byte forms in the UTF-8 case. As UTF-8, 0xe9 would open a three-byte
  // character.
  EXPECT_EQ(Decode({{"\xe9\xfc"
                     "a",
                     0}},
                   kLater, false),
            (std::vector<InputEvent>{K(0x82, 0), K(0x81, 0), K('a', 0x1E)}));
}

// Feeding a stream in any two parts gives what feeding it whole gives.
TEST(InputDecoder, AnySplitOfAStreamDecodesTheSame) {
  // Holds keys, SGR and X10 mouse reports, a UTF-8 character, Esc before an arrow, focus out,
  // strings and replies, so the cuts fall inside each of these forms.
  const std::string stream =
      "ab\x1b[<0;10;5M\x1b[<32;11;5M\x1b[<0;11;5m\x1b[A\x1bOP\x1b[15~\xc3\xa9\x1b[M +%\x1b[M#+%\x03\x1b\x1b[B"
      "\x1b[O\x1b[<35;1;1Mz\x1bx\x1b]0;t\x07\x1bP1$r0m\x1b\\\x1b[?62c\x1b_a\x1b\\q";
  const auto whole = Decode({{stream, 0}}, kLater);
  // Two empty results would compare equal at every cut and the test would show nothing.
  ASSERT_FALSE(whole.empty());
  // From 1 to size - 1, so neither part is ever empty.
  for (std::size_t cut = 1; cut < stream.size(); ++cut) {
    // The gap of 100 microseconds has to stay below the quiet time; otherwise a cut right after an
    // Esc would rightly give a different result.
    const auto split = Decode({{stream.substr(0, cut), 0}, {stream.substr(cut), 100}}, kLater);
    EXPECT_EQ(split, whole) << "cut at " << cut;
  }
}

// The same for the keyboard protocol's reports, cut anywhere into three reads.
TEST(InputDecoder, AnySplitOfProtocolReportsDecodesTheSame) {
  const std::string stream =
      "\x1b[?15u\x1b[122::122u\x1b[122::122;1:2u\x1b[1092::97;1:3u\x1b[1;1:3A\x1b[99;5u\x1b[27u\x1b[3;5:3~"
      "\x1b[57441;2u\x1b[?62c";
  const auto whole = Decode({{stream, 0}}, kLater);
  // One event for each of the ten reports in the stream. The exact count matters because a report
  // lost in both the whole and the cut decoding would not show in the comparison below.
  ASSERT_EQ(whole.size(), 10u) << Describe(whole);
  for (std::size_t cut = 1; cut < stream.size(); ++cut) {
    // Starting at cut makes the middle read empty on the first pass, so a Feed without bytes is
    // covered too. Steps of 7 keep the number of runs down, and since they start at cut, the
    // second cut still falls on different places.
    for (std::size_t second = cut; second < stream.size(); second += 7) {
      const auto split = Decode(
          {{stream.substr(0, cut), 0}, {stream.substr(cut, second - cut), 100}, {stream.substr(second), 200}},
          kLater);
      EXPECT_EQ(split, whole) << "cut at " << cut << " and " << second;
    }
  }
}

TEST(InputDecoder, GarbageDoesNotGrowItsBuffers) {
  InputDecoder d;
  std::vector<InputEvent> out;
  // An endless parameter string is skipped up to its final byte.
  d.Feed("\x1b[", 0, out);
  // 100,000 digits in all, one microsecond between reads, so the sequence is kept alive by its
  // bytes and never given up for silence.
  for (int i = 0; i < 1000; ++i) {
    d.Feed(std::string(100, '1'), i, out);
    // Checked after each piece, because a buffer that grew and was then emptied would pass a check
    // made only at the end.
    ASSERT_LE(d.PendingBytes(), InputDecoder::kMaxSequenceBytes);
  }
  // A is the final byte of the endless sequence and is dropped with it, so no arrow key comes out;
  // b is the first byte decoded as a key again.
  d.Feed("Ab", 2000, out);
  EXPECT_EQ(out, std::vector<InputEvent>{K('b', 0x30)});

  // Random bytes in random pieces: never more than a sequence held.
  std::mt19937 rng(12345);
  out.clear();
  for (int i = 0; i < 2000; ++i) {
    // Pieces are 0 to 39 bytes long. The fixed seed and plain remainders, without a library
    // distribution, give the same bytes on every run, so a failure can be repeated.
    std::string chunk(rng() % 40, '\0');
    // About one byte in four is Esc, so sequences and strings are opened and cut off far more
    // often than evenly spread bytes would do.
    for (char& c : chunk) c = static_cast<char>(rng() % 4 == 0 ? 0x1b : rng() % 256);
    d.Feed(chunk, 10'000 + i, out);
    // The bound allows for reply text held in addition to a sequence, hence the sum of the two
    // limits.
    ASSERT_LE(d.PendingBytes(), InputDecoder::kMaxSequenceBytes + InputDecoder::kMaxReplyBytes);
    // Random bytes have no expected events; only the held bytes are checked, so the output is
    // thrown away each round.
    out.clear();
  }
}

}  // namespace
}  // namespace platform::terminal
