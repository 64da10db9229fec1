// Terminal input decoding: keys, Alt keys, Ctrl-C, the keyboard protocol's
// key reports, mouse reports, focus reports, the replies to the host's
// queries, and strings dropped whole.
#include "input_decoder.h"

#include <algorithm>
#include <array>

#include "cp437.h"

namespace platform::terminal {
namespace {

using Kind = InputEvent::Kind;

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kCtrlC = 0x03;
constexpr std::uint8_t kBel = 0x07;

// PC scan codes of the keys without a character.
enum Scan : std::uint8_t {
  kScanEsc = 0x01,
  kScanBackspace = 0x0E,
  kScanTab = 0x0F,
  kScanEnter = 0x1C,
  kScanSpace = 0x39,
  kScanF1 = 0x3B,  // F1..F10 are consecutive
  kScanHome = 0x47,
  kScanUp = 0x48,
  kScanPgUp = 0x49,
  kScanLeft = 0x4B,
  kScanRight = 0x4D,
  kScanEnd = 0x4F,
  kScanDown = 0x50,
  kScanPgDn = 0x51,
  kScanIns = 0x52,
  kScanDel = 0x53,
  kScanAlt1 = 0x78,  // Alt-1 .. Alt-0, Alt-minus, Alt-equals are consecutive
  kScanF11 = 0x85,
  kScanF12 = 0x86,
};

// Scan codes of the US keyboard for the printable ASCII characters.
constexpr std::array<std::uint8_t, 95> kAsciiScan = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34,
    0x35,  //  !"#$%&'()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34,
    0x35,  // 0-9:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31,
    0x18,  // @A-O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07,
    0x0C,  // P-Z[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31,
    0x18,                                                                                      // `a-o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,  // p-z{|}~
};

// Terminal button numbers (0 left, 1 middle, 2 right) to the PC driver's.
constexpr std::array<int, 3> kPcButton = {0, 2, 1};

// A key without a character, by what a sequence ends in or carries.
template <typename Code>
struct SequenceKey {
  Code code;
  std::uint8_t scan_code;
};

// Keys sent as CSI or SS3 and a final letter (modifiers ignored).
constexpr SequenceKey<char> kLetterKeys[] = {
    {'A', kScanUp},     {'B', kScanDown},   {'C', kScanRight}, {'D', kScanLeft},
    {'H', kScanHome},   {'F', kScanEnd},    {'P', kScanF1},    {'Q', kScanF1 + 1},
    {'R', kScanF1 + 2}, {'S', kScanF1 + 3}, {'Z', kScanTab},  // Z: Shift-Tab
};

// Keys sent as CSI number ~: the VT220 editing keys and function keys, and
// rxvt's Home and End.
constexpr SequenceKey<int> kTildeKeys[] = {
    {1, kScanHome},    {2, kScanIns},     {3, kScanDel},     {4, kScanEnd},     {5, kScanPgUp},
    {6, kScanPgDn},    {7, kScanHome},    {8, kScanEnd},     {11, kScanF1},     {12, kScanF1 + 1},
    {13, kScanF1 + 2}, {14, kScanF1 + 3}, {15, kScanF1 + 4}, {17, kScanF1 + 5}, {18, kScanF1 + 6},
    {19, kScanF1 + 7}, {20, kScanF1 + 8}, {21, kScanF1 + 9}, {23, kScanF11},    {24, kScanF12},
};

// The Linux console's F1-F5: ESC [ [ and a letter.
constexpr SequenceKey<char> kLinuxConsoleKeys[] = {
    {'A', kScanF1}, {'B', kScanF1 + 1}, {'C', kScanF1 + 2}, {'D', kScanF1 + 3}, {'E', kScanF1 + 4},
};

template <typename Code, std::size_t N>
constexpr std::optional<std::uint8_t> ScanOf(const SequenceKey<Code> (&keys)[N], Code code) {
  for (const SequenceKey<Code>& k : keys)
    if (k.code == code) return k.scan_code;
  return std::nullopt;
}

// The BIOS's (character, scan code) pair of a key.
struct BiosKey {
  std::uint8_t character;
  std::uint8_t scan_code;
};

// The ASCII bytes whose key is not their own character on the US layout,
// nor Ctrl and a letter.
struct ByteKeyException {
  std::uint8_t byte;
  BiosKey key;
};
constexpr ByteKeyException kByteKeyExceptions[] = {
    {0x00, {0, 0x03}},  // Ctrl-@
    {0x08, {0x08, kScanBackspace}},
    {0x7F, {0x08, kScanBackspace}},
    {0x09, {0x09, kScanTab}},
    {0x0A, {0x0A, kScanEnter}},
    {0x0D, {0x0D, kScanEnter}},
    {kEsc, {kEsc, kScanEsc}},
    {0x1C, {0x1C, 0x2B}},  // Ctrl-backslash
    {0x1D, {0x1D, 0x1B}},  // Ctrl-]
    {0x1E, {0x1E, 0x07}},  // Ctrl-^
    {0x1F, {0x1F, 0x0C}},  // Ctrl-_
};

// The key of every ASCII byte: a control byte as Ctrl and its letter, a
// printable one as its key on the US layout, but for the exceptions.
constexpr std::array<BiosKey, 0x80> kByteKeys = [] {
  std::array<BiosKey, 0x80> keys{};
  for (std::size_t b = 1; b < 0x20; ++b)
    keys[b] = {static_cast<std::uint8_t>(b), kAsciiScan['A' + b - 1 - 0x20]};
  for (std::size_t b = 0x20; b < 0x7F; ++b) keys[b] = {static_cast<std::uint8_t>(b), kAsciiScan[b - 0x20]};
  for (const ByteKeyException& e : kByteKeyExceptions) keys[e.byte] = e.key;
  return keys;
}();

// UTF-8 lead bytes: their range, the character's length and the bits of
// the lead byte that are the character's.
struct Utf8Lead {
  std::uint8_t first, last;
  std::size_t length;
  std::uint8_t bits;
};
constexpr Utf8Lead kUtf8Leads[] = {{0xC2, 0xDF, 2, 0x1F}, {0xE0, 0xEF, 3, 0x0F}, {0xF0, 0xF4, 4, 0x07}};

// The bytes after Esc that begin a string: DCS, OSC, APC and PM.
constexpr std::string_view kStringIntroducers = "P]_^";

InputEvent Key(std::uint8_t character, std::uint8_t scan_code) {
  InputEvent e;
  e.kind = Kind::kKey;
  e.character = character;
  e.scan_code = scan_code;
  return e;
}

InputEvent Extended(std::uint8_t scan_code) { return Key(0, scan_code); }

InputEvent Mouse(Kind kind, int button, int column, int row) {
  InputEvent e;
  e.kind = kind;
  e.button = static_cast<std::uint8_t>(button);
  e.column = column;
  e.row = row;
  return e;
}

InputEvent Reply(Kind kind, std::string_view text) {
  InputEvent e;
  e.kind = kind;
  e.text = text;
  return e;
}

// A key from an ASCII byte, control or printable.
InputEvent ByteKey(std::uint8_t b) {
  const BiosKey& key = kByteKeys[b & 0x7F];
  return Key(key.character, key.scan_code);
}

// Parses the numbers of "12;3;45"; fields beyond `max` are ignored, missing
// or empty fields are 0 (or -1 where the field is absent). False when a
// field holds anything but digits.
template <std::size_t N>
bool Numbers(std::string_view s, std::array<int, N>& out, std::size_t& count) {
  out.fill(-1);
  count = 0;
  std::size_t i = 0;
  for (;;) {
    int value = 0;
    bool any = false;
    while (i < s.size() && s[i] != ';') {
      if (s[i] < '0' || s[i] > '9') return false;
      value = std::min(value * 10 + (s[i] - '0'), 99999);  // no overflow
      any = true;
      ++i;
    }
    if (count < N) out[count] = any ? value : 0;
    ++count;
    if (i >= s.size()) return true;
    ++i;  // the ';'
  }
}

// The keyboard protocol's parameters: up to three fields split by ';', each
// of up to three sub-fields split by ':' ("97:65:97;2:3"); absent values -1,
// values capped just beyond Unicode. False when anything but digits is found.
using KeyFields = std::array<std::array<std::int32_t, 3>, 3>;  // [field][sub-field]
constexpr std::int32_t kBeyondUnicode = 0x110000;

bool ParseKeyFields(std::string_view s, KeyFields& f) {
  for (auto& field : f) field.fill(-1);
  std::size_t field = 0, sub = 0;
  std::int32_t value = -1;
  const auto store = [&] {
    if (field < 3 && sub < 3) f[field][sub] = value;
    value = -1;
  };
  for (const char c : s) {
    if (c == ';') {
      store();
      ++field;
      sub = 0;
    } else if (c == ':') {
      store();
      ++sub;
    } else if (c >= '0' && c <= '9') {
      value = std::min((value < 0 ? 0 : value) * 10 + (c - '0'), kBeyondUnicode);
    } else {
      return false;
    }
  }
  store();
  return true;
}

// Field 1 of a report: the modifiers (sent as 1 + bits) and the event type
// (`absent` when not sent). False for a type the protocol lacks.
bool ReadModifiers(const KeyFields& f, InputEvent::KeyEvent absent, InputEvent& e) {
  const std::int32_t type = f[1][1];
  if (type == -1) {
    e.key_event = absent;
  } else if (type >= 1 && type <= 3) {
    e.key_event = static_cast<InputEvent::KeyEvent>(type);
  } else {
    return false;
  }
  e.modifiers = f[1][0] > 1 ? static_cast<std::uint8_t>(std::min(f[1][0] - 1, 255)) : 0;
  return true;
}

// The cursor and function keys in their legacy forms carry the protocol's
// fields only with an event type; without one their modifiers are ignored.
bool ReadLegacyModifiers(const KeyFields& f, InputEvent& e) {
  return f[1][1] == -1 || ReadModifiers(f, InputEvent::KeyEvent::kPress, e);
}

// What the BIOS gives for Alt and a key sent as this byte: character 0 and
// the Alt scan code of its key, whatever the shift state; nothing where the
// BIOS's key read has no Alt code (punctuation, and Alt with a control key
// such as Enter, Tab or Backspace).
std::optional<InputEvent> AltKey(std::uint8_t b) {
  if (b < 0x20 || b > 0x7E) return std::nullopt;
  const std::uint8_t scan = kAsciiScan[static_cast<std::size_t>(b - 0x20)];
  if (scan == kScanSpace) return Key(' ', kScanSpace);  // Alt-Space is a space
  if (scan >= 0x02 && scan <= 0x0D) return Extended(static_cast<std::uint8_t>(kScanAlt1 + scan - 0x02));
  const bool letter =
      (scan >= 0x10 && scan <= 0x19) || (scan >= 0x1E && scan <= 0x26) || (scan >= 0x2C && scan <= 0x32);
  if (letter) return Extended(scan);
  return std::nullopt;
}

// The BIOS's pair for a key the protocol reports by its code (letters in
// lower case, `shifted` the shifted character where sent): as the same key
// typed on a terminal without the protocol gives it, (0, 0) for keys the PC
// lacks (the keypad's, the modifier keys themselves, media keys).
InputEvent ReportedKeyPair(std::int32_t code, std::int32_t shifted, std::uint8_t modifiers) {
  const bool shift = (modifiers & InputEvent::kShift) != 0;
  if (code == '\t' && shift) return Extended(kScanTab);
  if ((code >= 0 && code < 0x20) || code == 0x7F) return ByteKey(static_cast<std::uint8_t>(code));
  if (code >= 0x20 && code <= 0x7E) {
    auto c = static_cast<std::uint8_t>(code);
    if (modifiers & InputEvent::kAlt) return AltKey(c).value_or(Key(0, 0));
    const bool letter = c >= 'a' && c <= 'z';
    if ((modifiers & InputEvent::kCtrl) && (letter || (c >= '@' && c <= '_')))
      return ByteKey(static_cast<std::uint8_t>((letter ? c - 0x20 : c) & 0x1F));
    if (shift && shifted >= 0x20 && shifted <= 0x7E) {
      c = static_cast<std::uint8_t>(shifted);
    } else if (shift && letter) {
      c = static_cast<std::uint8_t>(c - 0x20);
    }
    if (letter && (modifiers & InputEvent::kCapsLock)) c ^= 0x20;
    return ByteKey(c);
  }
  if (code >= 0xE000 && code <= 0xF8FF) return Key(0, 0);  // the protocol's functional keys
  if (const auto c = UnicodeToCp437(static_cast<char32_t>(code))) return Key(*c, 0);
  return Key(0, 0);
}

// Ctrl and C alone (Shift and the locks aside): by the character, or by the
// key's place where the layout's character is not Latin.
bool IsCtrlC(std::int32_t code, std::int32_t base, std::uint8_t modifiers) {
  const auto others = static_cast<std::uint8_t>(
      modifiers & ~(InputEvent::kShift | InputEvent::kCapsLock | InputEvent::kNumLock));
  return others == InputEvent::kCtrl && (code == 'c' || (code > 0x7F && base == 'c'));
}

// DECRQSS's answer: DCS 1 $ r <setting> ST for a setting it reports (older
// xterms say 0 there), DCS 0 $ r ST for one it does not.
bool IsStatusReport(std::string_view body) {
  return body.size() >= 3 && (body[0] == '0' || body[0] == '1') && body.substr(1, 2) == "$r";
}

// The strings kept and handed on: a reply a host may have asked for, told
// by its introducer (the byte after Esc) and its form. Every other string
// is dropped whole.
struct StringReply {
  char introducer;
  bool (*matches)(std::string_view body);
  Kind kind;
};
constexpr StringReply kStringReplies[] = {
    {'P', IsStatusReport, Kind::kStatusReport},
};

bool IsFinalByte(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool IsParameterOrIntermediate(std::uint8_t b) { return b >= 0x20 && b <= 0x3F; }
// '<', '=', '>' or '?' first: a private form of the sequence.
bool IsPrivateMarker(char c) { return c >= 0x3C && c <= 0x3F; }

}  // namespace

void InputDecoder::Press(int button, int column, int row, std::vector<InputEvent>& out) {
  buttons_down_ |= 1 << button;
  out.push_back(Mouse(Kind::kMousePress, button, column, row));
}

void InputDecoder::Release(int button, int column, int row, std::vector<InputEvent>& out) {
  buttons_down_ &= ~(1 << button);
  out.push_back(Mouse(Kind::kMouseRelease, button, column, row));
}

void InputDecoder::ReleaseHeld(int column, int row, std::vector<InputEvent>& out) {
  for (int b = 0; b < 3; ++b)
    if (buttons_down_ & (1 << b)) Release(b, column, row, out);
}

void InputDecoder::SgrMouse(std::string_view params, char final_byte, std::vector<InputEvent>& out) {
  std::array<int, 3> n{};
  std::size_t count = 0;
  if (!Numbers(params, n, count) || count != 3) return;
  const int cb = n[0];
  const int column = std::max(n[1] - 1, 0), row = std::max(n[2] - 1, 0);
  if (cb & (64 | 128)) return;  // wheel and extra buttons
  const int code = cb & 3;
  if (final_byte == 'm') {  // a release
    if (code != 3) Release(kPcButton[static_cast<std::size_t>(code)], column, row, out);
    return;
  }
  if (cb & 32) {
    // A move with no button down while we hold one: its release was lost.
    if (code == 3) ReleaseHeld(column, row, out);
    out.push_back(Mouse(Kind::kMouseMove, 0, column, row));
    return;
  }
  if (code != 3) Press(kPcButton[static_cast<std::size_t>(code)], column, row, out);
}

void InputDecoder::X10Mouse(int cb, int column, int row, std::vector<InputEvent>& out) {
  column = std::max(column, 0);
  row = std::max(row, 0);
  if (cb & (64 | 128)) return;  // wheel
  const int code = cb & 3;
  if (cb & 32) {
    if (code == 3) ReleaseHeld(column, row, out);
    out.push_back(Mouse(Kind::kMouseMove, 0, column, row));
    return;
  }
  // The X10 form reports a release without saying which button.
  if (code == 3) {
    if (buttons_down_ == 0) out.push_back(Mouse(Kind::kMouseMove, 0, column, row));
    ReleaseHeld(column, row, out);
    return;
  }
  Press(kPcButton[static_cast<std::size_t>(code)], column, row, out);
}

void InputDecoder::Focus(std::string_view params, char final_byte, std::vector<InputEvent>& out) {
  if (!params.empty()) return;
  if (final_byte == 'O') {  // focus out: no button stays down
    buttons_down_ = 0;
    out.push_back(Mouse(Kind::kMouseReleaseAll, 0, 0, 0));
  }
}

void InputDecoder::DeviceAttributes(std::string_view params, char, std::vector<InputEvent>& out) {
  std::array<int, 1> n{};
  std::size_t count = 0;
  if (Numbers(params, n, count)) out.push_back(Reply(Kind::kDeviceAttributes, params));
}

void InputDecoder::KeyboardFlags(std::string_view params, char, std::vector<InputEvent>& out) {
  std::array<int, 1> n{};
  std::size_t count = 0;
  if (!params.empty() && Numbers(params, n, count) && count == 1)
    out.push_back(Reply(Kind::kKeyboardFlags, params));
}

void InputDecoder::ProtocolKey(std::string_view params, char, std::vector<InputEvent>& out) {
  KeyFields f;
  if (!ParseKeyFields(params, f)) return;
  const std::int32_t code = f[0][0], shifted = f[0][1], base = f[0][2];
  if (code <= 0 || code >= kBeyondUnicode || shifted >= kBeyondUnicode || base >= kBeyondUnicode) return;
  InputEvent e;
  if (!ReadModifiers(f, InputEvent::KeyEvent::kPress, e)) return;
  const InputEvent pair = ReportedKeyPair(code, shifted, e.modifiers);
  e.key_code = static_cast<char32_t>(code);
  e.base_key = base > 0 ? static_cast<char32_t>(base) : 0;
  if (e.key_event != InputEvent::KeyEvent::kRelease && IsCtrlC(code, base, e.modifiers)) {
    e.kind = Kind::kBreak;
  } else {
    e.character = pair.character;
    e.scan_code = pair.scan_code;
  }
  out.push_back(e);
}

void InputDecoder::CursorKey(std::string_view params, char final_byte, std::vector<InputEvent>& out) {
  KeyFields f;
  if (!ParseKeyFields(params, f)) return;
  const auto scan = ScanOf(kLetterKeys, final_byte);
  if (!scan) return;
  InputEvent e = Extended(*scan);
  if (ReadLegacyModifiers(f, e)) out.push_back(e);
}

void InputDecoder::EditingKey(std::string_view params, char, std::vector<InputEvent>& out) {
  KeyFields f;
  if (!ParseKeyFields(params, f)) return;
  const auto scan = ScanOf(kTildeKeys, f[0][0]);
  if (!scan) return;
  InputEvent e = Extended(*scan);
  if (ReadLegacyModifiers(f, e)) out.push_back(e);
}

void InputDecoder::DispatchCsi(std::string_view params, char final_byte, std::vector<InputEvent>& out) {
  using Decoder = void (InputDecoder::*)(std::string_view, char, std::vector<InputEvent>&);
  // The forms by the parameters' private marker (0 for none) and the final
  // byte; the parameters go on without the marker. Any other form with no
  // marker may be a cursor or function key.
  struct Form {
    char marker;
    char final_byte;
    Decoder decode;
  };
  static constexpr Form kForms[] = {
      {'<', 'M', &InputDecoder::SgrMouse},
      {'<', 'm', &InputDecoder::SgrMouse},
      {'?', 'c', &InputDecoder::DeviceAttributes},
      {'?', 'u', &InputDecoder::KeyboardFlags},
      {0, 'u', &InputDecoder::ProtocolKey},
      {0, 'I', &InputDecoder::Focus},
      {0, 'O', &InputDecoder::Focus},
      {0, '~', &InputDecoder::EditingKey},
  };
  const char marker = !params.empty() && IsPrivateMarker(params[0]) ? params[0] : 0;
  if (marker != 0) params.remove_prefix(1);
  for (const Form& f : kForms) {
    if (f.marker == marker && f.final_byte == final_byte) {
      (this->*f.decode)(params, final_byte, out);
      return;
    }
  }
  if (marker == 0) CursorKey(params, final_byte, out);
}

std::size_t InputDecoder::Csi(std::string_view s, bool resolve, std::vector<InputEvent>& out) {
  // s starts with ESC '['.
  if (s.size() < 3) {
    if (!resolve) return 0;
    if (const auto alt = AltKey('[')) out.push_back(*alt);  // Esc and '[' sent together
    return 2;
  }
  const auto third = static_cast<std::uint8_t>(s[2]);
  if (third == 'M') {  // X10 mouse: ESC [ M cb cx cy, each byte + 32
    if (s.size() < 6) return resolve ? s.size() : 0;
    X10Mouse(static_cast<std::uint8_t>(s[3]) - 32, static_cast<std::uint8_t>(s[4]) - 33,
             static_cast<std::uint8_t>(s[5]) - 33, out);
    return 6;
  }
  if (third == '[') {  // the Linux console's F1-F5
    if (s.size() < 4) return resolve ? s.size() : 0;
    if (const auto scan = ScanOf(kLinuxConsoleKeys, s[3])) out.push_back(Extended(*scan));
    return 4;
  }
  for (std::size_t i = 2; i < s.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(s[i]);
    if (b == '$' && i > 2) {  // rxvt's shifted editing keys end in '$' instead of '~'
      DispatchCsi(s.substr(2, i - 2), '~', out);
      return i + 1;
    }
    if (IsFinalByte(b)) {
      DispatchCsi(s.substr(2, i - 2), static_cast<char>(b), out);
      return i + 1;
    }
    if (!IsParameterOrIntermediate(b)) return i;  // broken off: drop what came so far
    if (i + 1 >= kMaxSequenceBytes) {
      discarding_ = true;
      return i + 1;
    }
  }
  return resolve ? s.size() : 0;
}

std::size_t InputDecoder::Ss3(std::string_view s, bool resolve, std::vector<InputEvent>& out) {
  // s starts with ESC 'O': a final byte follows.
  if (s.size() < 3) {
    if (!resolve) return 0;
    if (const auto alt = AltKey('O')) out.push_back(*alt);  // Alt-Shift-O
    return 2;
  }
  const auto final_byte = static_cast<std::uint8_t>(s[2]);
  if (const auto scan = ScanOf(kLetterKeys, static_cast<char>(final_byte))) {
    out.push_back(Extended(*scan));
    return 3;
  }
  if (IsFinalByte(final_byte)) return 3;                  // a keypad key this PC lacks
  if (const auto alt = AltKey('O')) out.push_back(*alt);  // Alt-Shift-O, then a key of its own
  return 2;
}

void InputDecoder::BeginString(char introducer) {
  string_ = String{};
  string_.active = true;
  string_.introducer = introducer;
  for (const StringReply& r : kStringReplies)
    if (r.introducer == introducer) string_.may_be_reply = true;
}

void InputDecoder::EndString(std::vector<InputEvent>& out) {
  if (string_.may_be_reply) {
    for (const StringReply& r : kStringReplies) {
      if (r.introducer == string_.introducer && r.matches(string_.kept)) {
        out.push_back(Reply(r.kind, string_.kept));
        break;
      }
    }
  }
  string_ = String{};
}

std::size_t InputDecoder::StringBytes(std::string_view s, bool resolve, std::vector<InputEvent>& out) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(s[i]);
    if (b == kBel) {
      EndString(out);
      return i + 1;
    }
    if (b == kEsc) {
      if (i + 1 == s.size()) {
        if (i > 0) return i;  // the string so far; the Esc waits for the byte after it
        if (!resolve) return 0;
        string_ = String{};  // quiet after an Esc inside: abandoned, the Esc with it
        return 1;
      }
      if (s[i + 1] == '\\') {  // ESC \ (ST)
        EndString(out);
        return i + 2;
      }
      // A new sequence cuts the string off; it is decoded afresh.
      string_ = String{};
      return i > 0 ? i : Escape(s, resolve, out);
    }
    if (++string_.length >= kMaxStringBytes) {
      string_ = String{};  // too long to be anything: decoding starts afresh
      return i + 1;
    }
    if (string_.may_be_reply) {
      if (string_.kept.size() < kMaxReplyBytes) {
        string_.kept += static_cast<char>(b);
      } else {
        string_.may_be_reply = false;
        string_.kept.clear();
      }
    }
  }
  if (resolve) string_ = String{};
  return s.size();
}

std::size_t InputDecoder::Escape(std::string_view s, bool resolve, std::vector<InputEvent>& out) {
  // s starts with ESC.
  if (s.size() < 2) {
    if (!resolve) return 0;
    out.push_back(ByteKey(kEsc));  // a lone Esc
    return 1;
  }
  const auto next = static_cast<std::uint8_t>(s[1]);
  if (next == '[') return Csi(s, resolve, out);
  if (next == 'O') return Ss3(s, resolve, out);
  if (kStringIntroducers.find(static_cast<char>(next)) != std::string_view::npos) {
    BeginString(static_cast<char>(next));
    return 2;
  }
  if (next == kEsc || next == kCtrlC) {
    out.push_back(ByteKey(kEsc));  // Esc was a key of its own
    return 1;
  }
  if (next >= 0x80) {
    // Alt and a character beyond ASCII: the BIOS has no such key.
    std::vector<InputEvent> dropped;
    const std::size_t used = Character(s.substr(1), resolve, dropped);
    return used == 0 ? 0 : 1 + used;
  }
  // Esc and a byte sent together: an Alt key.
  if (const auto alt = AltKey(next)) out.push_back(*alt);
  return 2;
}

std::size_t InputDecoder::Character(std::string_view s, bool resolve, std::vector<InputEvent>& out) {
  const auto b = static_cast<std::uint8_t>(s[0]);
  if (b < 0x80) {
    out.push_back(ByteKey(b));
    return 1;
  }
  if (!utf8_) {  // Latin-1
    if (const auto c = UnicodeToCp437(b)) out.push_back(Key(*c, 0));
    return 1;
  }
  const auto lead = std::find_if(std::begin(kUtf8Leads), std::end(kUtf8Leads),
                                 [b](const Utf8Lead& l) { return b >= l.first && b <= l.last; });
  if (lead == std::end(kUtf8Leads)) return 1;  // not a UTF-8 lead byte
  const std::size_t length = lead->length;
  char32_t cp = b & lead->bits;
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= s.size()) return resolve ? s.size() : 0;
    const auto c = static_cast<std::uint8_t>(s[i]);
    if ((c & 0xC0) != 0x80) return i;  // broken character: drop it
    cp = cp << 6 | (c & 0x3F);
  }
  if (const auto c = UnicodeToCp437(cp)) out.push_back(Key(*c, 0));
  return length;
}

std::size_t InputDecoder::Step(std::string_view s, bool resolve, std::vector<InputEvent>& out) {
  if (string_.active) return StringBytes(s, resolve, out);
  const auto b = static_cast<std::uint8_t>(s[0]);
  if (discarding_) {
    if (IsParameterOrIntermediate(b)) return 1;
    discarding_ = false;
    if (IsFinalByte(b)) return 1;
    return Step(s, resolve, out);
  }
  if (b == kEsc) return Escape(s, resolve, out);
  if (b == kCtrlC) {
    InputEvent e;
    e.kind = Kind::kBreak;
    out.push_back(e);
    return 1;
  }
  return Character(s, resolve, out);
}

void InputDecoder::Decode(std::string_view s, bool resolve, std::vector<InputEvent>& out) {
  while (!s.empty()) {
    const std::size_t used = Step(s, resolve, out);
    if (used == 0) break;
    s.remove_prefix(used);
  }
  pending_.assign(s);
}

void InputDecoder::Feed(std::string_view bytes, std::int64_t now_us, std::vector<InputEvent>& out) {
  Expire(now_us, out);
  if (bytes.empty()) return;
  if (pending_.empty()) {
    Decode(bytes, false, out);
  } else {
    std::string joined = pending_;
    joined.append(bytes);
    Decode(joined, false, out);
  }
  last_read_us_ = now_us;
}

void InputDecoder::Expire(std::int64_t now_us, std::vector<InputEvent>& out) {
  const auto deadline = Deadline();
  if (!deadline || now_us < *deadline) return;
  Settle(out);
}

void InputDecoder::Settle(std::vector<InputEvent>& out) {
  const std::string waiting = pending_;
  Decode(waiting, true, out);
  string_ = String{};  // a string with no end before the quiet is abandoned
}

std::optional<std::int64_t> InputDecoder::Deadline() const {
  if (string_.active) return last_read_us_ + kEscQuietUs;
  if (pending_.empty()) return std::nullopt;
  const bool esc_alone =
      pending_.size() == 1 || (pending_.size() == 2 && (pending_[1] == '[' || pending_[1] == 'O'));
  return last_read_us_ + (pending_[0] == '\x1b' && esc_alone ? kEscQuietUs : kStaleSequenceUs);
}

}  // namespace platform::terminal
