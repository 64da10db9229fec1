// Terminal input decoding: keys, Ctrl-C, mouse reports, focus reports.
#include "input_decoder.h"

#include <algorithm>
#include <array>

#include "cp437.h"

namespace platform::terminal {
namespace {

using Kind = InputEvent::Kind;

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kCtrlC = 0x03;

// PC scan codes of the keys without a character.
enum Scan : std::uint8_t {
  kScanEsc = 0x01,
  kScanBackspace = 0x0E,
  kScanTab = 0x0F,
  kScanEnter = 0x1C,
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
  e.button = button;
  e.column = column;
  e.row = row;
  return e;
}

// A key from a control byte or printable ASCII byte.
InputEvent ByteKey(std::uint8_t b) {
  switch (b) {
    case 0x08:
    case 0x7F:
      return Key(0x08, kScanBackspace);
    case 0x09:
      return Key(0x09, kScanTab);
    case 0x0A:
    case 0x0D:
      return Key(b, kScanEnter);
    case kEsc:
      return Key(kEsc, kScanEsc);
    case 0x00:
      return Key(0, 0x03);  // Ctrl-@
    case 0x1C:
      return Key(b, 0x2B);  // Ctrl-backslash
    case 0x1D:
      return Key(b, 0x1B);  // Ctrl-]
    case 0x1E:
      return Key(b, 0x07);  // Ctrl-^
    case 0x1F:
      return Key(b, 0x0C);  // Ctrl-_
    default:
      break;
  }
  if (b < 0x20) return Key(b, kAsciiScan[static_cast<std::size_t>('A' + b - 1 - 0x20)]);  // Ctrl-letter
  return Key(b, kAsciiScan[static_cast<std::size_t>(b - 0x20)]);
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

bool IsFinalByte(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }
bool IsParameterOrIntermediate(std::uint8_t b) { return b >= 0x20 && b <= 0x3F; }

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

void InputDecoder::SgrMouse(std::string_view params, bool release, std::vector<InputEvent>& out) {
  std::array<int, 3> n{};
  std::size_t count = 0;
  if (!Numbers(params, n, count) || count != 3) return;
  const int cb = n[0];
  const int column = std::max(n[1] - 1, 0), row = std::max(n[2] - 1, 0);
  if (cb & (64 | 128)) return;  // wheel and extra buttons
  const int code = cb & 3;
  if (release) {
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

void InputDecoder::DispatchCsi(std::string_view params, char final_byte, std::vector<InputEvent>& out) {
  if (!params.empty() && params[0] == '<') {
    if (final_byte == 'M' || final_byte == 'm') SgrMouse(params.substr(1), final_byte == 'm', out);
    return;
  }
  if (params.empty() && final_byte == 'O') {  // focus out: no button stays down
    buttons_down_ = 0;
    out.push_back(Mouse(Kind::kMouseReleaseAll, 0, 0, 0));
    return;
  }
  if (params.empty() && final_byte == 'I') return;  // focus in
  std::array<int, 2> n{};
  std::size_t count = 0;
  if (!Numbers(params, n, count)) return;  // private or unknown form
  switch (final_byte) {
    case 'A':
      out.push_back(Extended(kScanUp));
      return;
    case 'B':
      out.push_back(Extended(kScanDown));
      return;
    case 'C':
      out.push_back(Extended(kScanRight));
      return;
    case 'D':
      out.push_back(Extended(kScanLeft));
      return;
    case 'H':
      out.push_back(Extended(kScanHome));
      return;
    case 'F':
      out.push_back(Extended(kScanEnd));
      return;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':  // F1-F4 with a modifier: CSI 1;2P
      out.push_back(Extended(static_cast<std::uint8_t>(kScanF1 + (final_byte - 'P'))));
      return;
    case 'Z':  // Shift-Tab
      out.push_back(Extended(kScanTab));
      return;
    case '~':
      break;
    default:
      return;
  }
  switch (n[0]) {
    case 1:
    case 7:
      out.push_back(Extended(kScanHome));
      return;
    case 2:
      out.push_back(Extended(kScanIns));
      return;
    case 3:
      out.push_back(Extended(kScanDel));
      return;
    case 4:
    case 8:
      out.push_back(Extended(kScanEnd));
      return;
    case 5:
      out.push_back(Extended(kScanPgUp));
      return;
    case 6:
      out.push_back(Extended(kScanPgDn));
      return;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:  // F1-F5 of rxvt and the VT220 keyboard
      out.push_back(Extended(static_cast<std::uint8_t>(kScanF1 + n[0] - 11)));
      return;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:  // F6-F10
      out.push_back(Extended(static_cast<std::uint8_t>(kScanF1 + 5 + n[0] - 17)));
      return;
    case 23:
      out.push_back(Extended(kScanF11));
      return;
    case 24:
      out.push_back(Extended(kScanF12));
      return;
    default:
      return;
  }
}

std::size_t InputDecoder::Csi(std::string_view s, bool resolve, std::vector<InputEvent>& out) {
  // s starts with ESC '['.
  if (s.size() < 3) {
    if (!resolve) return 0;
    out.push_back(ByteKey(kEsc));  // Esc, then '[' as typed
    return 1;
  }
  const auto third = static_cast<std::uint8_t>(s[2]);
  if (third == 'M') {  // X10 mouse: ESC [ M cb cx cy, each byte + 32
    if (s.size() < 6) return resolve ? s.size() : 0;
    X10Mouse(static_cast<std::uint8_t>(s[3]) - 32, static_cast<std::uint8_t>(s[4]) - 33,
             static_cast<std::uint8_t>(s[5]) - 33, out);
    return 6;
  }
  if (third == '[') {  // the Linux console's F1-F5: ESC [ [ A..E
    if (s.size() < 4) return resolve ? s.size() : 0;
    const char letter = s[3];
    if (letter >= 'A' && letter <= 'E')
      out.push_back(Extended(static_cast<std::uint8_t>(kScanF1 + letter - 'A')));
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

std::size_t InputDecoder::Step(std::string_view s, bool resolve, std::vector<InputEvent>& out) {
  const auto b = static_cast<std::uint8_t>(s[0]);
  if (discarding_) {
    if (IsParameterOrIntermediate(b)) return 1;
    discarding_ = false;
    if (IsFinalByte(b)) return 1;
    return Step(s, resolve, out);
  }
  if (b == kEsc) {
    if (s.size() < 2) {
      if (!resolve) return 0;
      out.push_back(ByteKey(kEsc));
      return 1;
    }
    if (s[1] == '[') return Csi(s, resolve, out);
    if (s[1] == 'O') {  // SS3: ESC O final
      if (s.size() < 3) {
        if (!resolve) return 0;
        out.push_back(ByteKey(kEsc));
        return 1;
      }
      switch (s[2]) {
        case 'A':
        case 'B':
        case 'C':
        case 'D':
        case 'H':
        case 'F':
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
          DispatchCsi({}, s[2], out);
          return 3;
        default:
          break;
      }
      if (IsFinalByte(static_cast<std::uint8_t>(s[2]))) return 3;  // a keypad key this PC lacks
      out.push_back(ByteKey(kEsc));
      return 1;
    }
    // Esc followed by anything else (another Esc, a key typed at once): Esc
    // was a key of its own.
    out.push_back(ByteKey(kEsc));
    return 1;
  }
  if (b == kCtrlC) {
    InputEvent e;
    e.kind = Kind::kBreak;
    out.push_back(e);
    return 1;
  }
  if (b < 0x80) {
    out.push_back(ByteKey(b));
    return 1;
  }
  if (!utf8_) {  // Latin-1
    if (const auto c = UnicodeToCp437(b)) out.push_back(Key(*c, 0));
    return 1;
  }
  std::size_t length = 0;
  char32_t cp = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    cp = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    cp = b & 0x07;
  } else {
    return 1;  // not a UTF-8 lead byte
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= s.size()) return resolve ? s.size() : 0;
    const auto c = static_cast<std::uint8_t>(s[i]);
    if ((c & 0xC0) != 0x80) return i;  // broken character: drop it
    cp = cp << 6 | (c & 0x3F);
  }
  if (const auto c = UnicodeToCp437(cp)) out.push_back(Key(*c, 0));
  return length;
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
  pending_since_us_ = now_us;
}

void InputDecoder::Expire(std::int64_t now_us, std::vector<InputEvent>& out) {
  const auto deadline = Deadline();
  if (!deadline || now_us < *deadline) return;
  const std::string waiting = pending_;
  Decode(waiting, true, out);
}

std::optional<std::int64_t> InputDecoder::Deadline() const {
  if (pending_.empty()) return std::nullopt;
  const bool esc_alone =
      pending_.size() == 1 || (pending_.size() == 2 && (pending_[1] == '[' || pending_[1] == 'O'));
  return pending_since_us_ + (pending_[0] == '\x1b' && esc_alone ? kEscQuietUs : kStaleSequenceUs);
}

}  // namespace platform::terminal
