// Terminal input to PC keyboard and mouse events. Pure: bytes and the time
// they were read go in, events come out; the caller does the reading.
//
// Keys become (character, scan code) pairs as the PC BIOS gives them; keys
// without a character (arrows, F1-F12, Home/End/PgUp/PgDn/Ins/Del, Alt keys)
// have character 0. Ctrl-C (byte 3) is Ctrl-Break. Mouse reports (SGR 1006
// and the older X10 form) become presses, releases and moves in 0-based
// cells. A lone Esc is told from the start of a sequence, and from an Alt
// key (Esc and the key sent together), by a quiet time between the arrival
// times of bytes. Strings a terminal sends (OSC, DCS, APC, PM) are dropped
// whole, except the replies a host asks for: those come out as events.
//
// The kitty keyboard protocol's key reports (CSI key:shifted:base ; mods:type
// u, and the cursor and function keys' forms with an event type) are keys as
// well, with the key's code, its base-layout key, its modifiers and whether
// it was pressed, repeated or released; Ctrl-C among them is still
// Ctrl-Break and Esc still Esc.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::terminal {

struct InputEvent {
  enum class Kind : std::uint8_t {
    kKey,
    kMouseMove,
    kMousePress,
    kMouseRelease,
    kMouseReleaseAll,
    kBreak,
    // Replies to the host's own queries, with their text.
    kDeviceAttributes,  // CSI ? ... c; text: its parameters, e.g. "62;22"
    kStatusReport,      // DCS Ps $ r ... ST (DECRQSS); text: e.g. "1$r0;38:2::1:2:3m"
    kKeyboardFlags,     // CSI ? flags u, the keyboard protocol's; text: the flags, e.g. "15"
  };
  // How a key came: typed (a form without event types, so a press or an
  // auto-repeat), or the protocol's press, repeat or release.
  enum class KeyEvent : std::uint8_t { kTyped = 0, kPress = 1, kRepeat = 2, kRelease = 3 };
  // The protocol's modifier bits.
  static constexpr std::uint8_t kShift = 1, kAlt = 2, kCtrl = 4, kSuper = 8, kCapsLock = 64, kNumLock = 128;

  Kind kind = Kind::kKey;
  std::uint8_t character = 0;  // the BIOS's pair; (0, 0) for a reported key the PC lacks
  std::uint8_t scan_code = 0;
  KeyEvent key_event = KeyEvent::kTyped;
  std::uint8_t modifiers = 0;  // reported keys only
  std::uint8_t button = 0;     // 0 left, 1 right, 2 middle (the PC driver's bit numbers)
  int column = 0;              // 0-based cell
  int row = 0;
  char32_t key_code = 0;  // a protocol report's key (lower case for letters); 0 otherwise
  // The key at its place on the US layout: its position. Reported only
  // where it differs from key_code; 0 otherwise.
  char32_t base_key = 0;
  std::string text;
  friend bool operator==(const InputEvent&, const InputEvent&) = default;
};
// Small: a read of mouse moves makes many.
static_assert(sizeof(InputEvent) <= 24 + sizeof(std::string));

class InputDecoder {
 public:
  // Esc with nothing after it, Esc and one more byte of a sequence, or a
  // string with no further byte, is decided once no byte has followed for
  // this long: terminals send a sequence, an Alt key or a reply in one piece.
  static constexpr std::int64_t kEscQuietUs = 40'000;
  // A longer sequence still incomplete after this long is dropped.
  static constexpr std::int64_t kStaleSequenceUs = 500'000;
  // Sequences longer than this are garbage: skipped up to their final byte.
  static constexpr std::size_t kMaxSequenceBytes = 64;
  // A string not ended after this many bytes is abandoned; decoding starts
  // afresh at the next byte.
  static constexpr std::size_t kMaxStringBytes = 4096;
  // A reply longer than this is none the host asked for: dropped whole.
  static constexpr std::size_t kMaxReplyBytes = 128;

  // `utf8`: the terminal sends UTF-8; otherwise bytes >= 0x80 are Latin-1.
  explicit InputDecoder(bool utf8 = true) : utf8_(utf8) {}

  // Bytes read at now_us. Appends the events they complete to `out`.
  void Feed(std::string_view bytes, std::int64_t now_us, std::vector<InputEvent>& out);
  // Decides what has waited long enough (a lone Esc, a stale sequence or
  // string).
  void Expire(std::int64_t now_us, std::vector<InputEvent>& out);
  // Decides everything that waits now, as if its quiet time had passed: for
  // bytes typed before anyone read them, which were whole keys when typed.
  void Settle(std::vector<InputEvent>& out);
  // When Expire next has something to decide; nullopt when nothing waits.
  std::optional<std::int64_t> Deadline() const;

  // Mouse buttons the decoder holds down, as PC driver bits.
  int ButtonsDown() const { return buttons_down_; }
  // Bytes held for an incomplete item (at most kMaxSequenceBytes) and of a
  // reply being read (at most kMaxReplyBytes).
  std::size_t PendingBytes() const { return pending_.size() + string_.kept.size(); }

 private:
  // A string (OSC, DCS, APC or PM) being read: its introducer (the byte
  // after Esc), its length so far, and its first bytes while it may still
  // be a reply the host can use.
  struct String {
    bool active = false;
    char introducer = 0;
    std::size_t length = 0;
    bool may_be_reply = false;
    std::string kept;
  };

  // Decodes one item at the start of `s`; returns the bytes used, 0 when
  // `s` is an incomplete item (and !resolve). With `resolve`, incomplete
  // items are settled: Esc typed, or garbage dropped.
  std::size_t Step(std::string_view s, bool resolve, std::vector<InputEvent>& out);
  std::size_t Escape(std::string_view s, bool resolve, std::vector<InputEvent>& out);
  std::size_t Ss3(std::string_view s, bool resolve, std::vector<InputEvent>& out);
  std::size_t Csi(std::string_view s, bool resolve, std::vector<InputEvent>& out);
  std::size_t Character(std::string_view s, bool resolve, std::vector<InputEvent>& out);
  void DispatchCsi(std::string_view params, char final_byte, std::vector<InputEvent>& out);
  void CursorKey(std::string_view params, char final_byte, std::vector<InputEvent>& out);
  void EditingKey(std::string_view params, char final_byte, std::vector<InputEvent>& out);
  void Focus(std::string_view params, char final_byte, std::vector<InputEvent>& out);
  void DeviceAttributes(std::string_view params, char final_byte, std::vector<InputEvent>& out);
  void KeyboardFlags(std::string_view params, char final_byte, std::vector<InputEvent>& out);
  void ProtocolKey(std::string_view params, char final_byte, std::vector<InputEvent>& out);
  void SgrMouse(std::string_view params, char final_byte, std::vector<InputEvent>& out);
  void X10Mouse(int cb, int column, int row, std::vector<InputEvent>& out);
  void Press(int button, int column, int row, std::vector<InputEvent>& out);
  void Release(int button, int column, int row, std::vector<InputEvent>& out);
  void ReleaseHeld(int column, int row, std::vector<InputEvent>& out);
  // Inside a string: its bytes up to its end, or a new sequence that cuts
  // it off.
  std::size_t StringBytes(std::string_view s, bool resolve, std::vector<InputEvent>& out);
  void BeginString(char introducer);
  void EndString(std::vector<InputEvent>& out);
  void Decode(std::string_view s, bool resolve, std::vector<InputEvent>& out);

  bool utf8_;
  std::string pending_;  // an incomplete item, at most kMaxSequenceBytes
  std::int64_t last_read_us_ = 0;
  bool discarding_ = false;  // inside an over-long sequence
  String string_;
  int buttons_down_ = 0;
};

}  // namespace platform::terminal
