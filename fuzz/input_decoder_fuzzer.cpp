// Fuzzes the terminal input decoder with bytes in random splits and with
// random quiet times between reads. Every event must be well formed, the
// decoder must never sit on more than one sequence's bytes and one reply's,
// nothing may wait past its deadline, and the buttons it holds must be the
// ones its events pressed. When every gap is shorter than the lone-Esc time,
// how the bytes were split must not matter: the events equal those of one
// single read. The dictionary brings in the strings (OSC, DCS, APC, PM) and
// replies, and the keyboard protocol's key reports, so their states are
// covered too.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "input_decoder.h"

namespace {

using platform::terminal::InputDecoder;
using platform::terminal::InputEvent;
using Kind = InputEvent::Kind;

constexpr std::int64_t kLongAfter = std::numeric_limits<std::int64_t>::max() / 2;
// The largest cell a report can name: five digits, made 0-based.
constexpr int kMaxCell = 99999;

[[noreturn]] void Fail(const char* what, const InputEvent* e = nullptr) {
  if (e != nullptr) {
    std::fprintf(stderr, "input_decoder_fuzzer: %s: kind %d char %u scan %u button %d cell %d,%d\n", what,
                 static_cast<int>(e->kind), e->character, e->scan_code, e->button, e->column, e->row);
  } else {
    std::fprintf(stderr, "input_decoder_fuzzer: %s\n", what);
  }
  std::abort();
}

// The PC's scan codes of keys without a character: Ctrl-@ (0x03),
// Shift-Tab, F1-F10, the cursor block, F11 and F12, and the Alt keys (the
// letters' own codes, Alt-1 to Alt-equals).
bool ExtendedScan(std::uint8_t scan) {
  const bool alt_letter =
      (scan >= 0x10 && scan <= 0x19) || (scan >= 0x1E && scan <= 0x26) || (scan >= 0x2C && scan <= 0x32);
  if (alt_letter || (scan >= 0x78 && scan <= 0x83)) return true;
  switch (scan) {
    case 0x03:
    case 0x0F:
    case 0x47:
    case 0x48:
    case 0x49:
    case 0x4B:
    case 0x4D:
    case 0x4F:
    case 0x50:
    case 0x51:
    case 0x52:
    case 0x53:
    case 0x85:
    case 0x86:
      return true;
    default:
      return scan >= 0x3B && scan <= 0x44;
  }
}

// An event of `kind` with no field set but its text.
InputEvent Bare(Kind kind, const std::string& text = {}) {
  InputEvent e;
  e.kind = kind;
  e.text = text;
  return e;
}

void CheckEvent(const InputEvent& e) {
  switch (e.kind) {
    case Kind::kKey:
      if (e.button != 0 || e.column != 0 || e.row != 0 || !e.text.empty()) Fail("key with other fields", &e);
      if (e.key_code > 0x10FFFF || e.base_key > 0x10FFFF) Fail("key code beyond Unicode", &e);
      if (e.key_code == 0 && e.base_key != 0) Fail("base-layout key without a key code", &e);
      if (e.key_event == InputEvent::KeyEvent::kTyped ? e.key_code != 0 || e.modifiers != 0
                                                      : e.key_event > InputEvent::KeyEvent::kRelease)
        Fail("key event type", &e);
      // A protocol report of a key the PC lacks has no pair at all.
      if (e.key_code != 0 && e.character == 0 && e.scan_code == 0) return;
      // A key without a character must say which key it was; a character
      // comes from the main block (scan 0x01-0x39) or, typed as a code
      // point, with scan 0, as Alt+keypad gives it.
      if (e.character == 0 ? !ExtendedScan(e.scan_code) : e.scan_code > 0x39) Fail("key pair", &e);
      return;
    case Kind::kMousePress:
    case Kind::kMouseRelease:
      if (e.button > 2) Fail("button number", &e);
      [[fallthrough]];
    case Kind::kMouseMove:
      if (e.kind == Kind::kMouseMove && e.button != 0) Fail("move with a button", &e);
      if (e.column < 0 || e.row < 0 || e.column > kMaxCell || e.row > kMaxCell) Fail("cell", &e);
      if (e.character != 0 || e.scan_code != 0 || !e.text.empty() || e.key_code != 0 || e.modifiers != 0)
        Fail("mouse event with other fields", &e);
      return;
    case Kind::kDeviceAttributes:
    case Kind::kStatusReport:
    case Kind::kKeyboardFlags:
      if (e.text.size() > InputDecoder::kMaxReplyBytes) Fail("reply longer than any asked for", &e);
      if (!(e == Bare(e.kind, e.text))) Fail("reply with other fields", &e);
      if (e.kind == Kind::kStatusReport && e.text.substr(1, 2) != "$r") Fail("status report form", &e);
      if (e.kind == Kind::kKeyboardFlags &&
          (e.text.empty() || e.text.find_first_not_of("0123456789") != std::string::npos))
        Fail("keyboard flags form", &e);
      return;
    case Kind::kBreak: {
      // Byte 3, or the protocol's press or repeat of Ctrl and C.
      InputEvent reported = Bare(Kind::kBreak);
      reported.key_event = e.key_event;
      reported.modifiers = e.modifiers;
      reported.key_code = e.key_code;
      reported.base_key = e.base_key;
      const bool ctrl_c =
          e.key_code != 0 && (e.modifiers & InputEvent::kCtrl) != 0 &&
          (e.key_event == InputEvent::KeyEvent::kPress || e.key_event == InputEvent::KeyEvent::kRepeat);
      if (!(e == Bare(e.kind)) && !(ctrl_c && e == reported)) Fail("stray fields", &e);
      return;
    }
    case Kind::kMouseReleaseAll:
      if (!(e == Bare(e.kind))) Fail("stray fields", &e);
      return;
  }
  Fail("event kind", &e);
}

// The checks after each call into the decoder at `now`.
class Checker {
 public:
  explicit Checker(const InputDecoder& decoder) : decoder_(decoder) {}

  void After(std::int64_t now, const std::vector<InputEvent>& events, std::size_t from,
             std::size_t bytes_in) {
    // No event comes from nothing: each takes at least one byte.
    if (events.size() - from > bytes_in + pending_) Fail("more events than bytes");
    for (std::size_t i = from; i < events.size(); ++i) {
      const InputEvent& e = events[i];
      CheckEvent(e);
      if (e.kind == Kind::kMousePress) buttons_ |= 1 << e.button;
      if (e.kind == Kind::kMouseRelease) buttons_ &= ~(1 << e.button);
      if (e.kind == Kind::kMouseReleaseAll) buttons_ = 0;
    }
    if (decoder_.ButtonsDown() != buttons_) Fail("buttons held differ from the events");
    const auto deadline = decoder_.Deadline();
    if (deadline && *deadline <= now) Fail("a decision left waiting past its deadline");
    pending_ = PendingBytes();
    if (pending_ > InputDecoder::kMaxSequenceBytes + InputDecoder::kMaxReplyBytes)
      Fail("pending bytes beyond one sequence and one reply");
  }

 private:
  std::size_t PendingBytes() const { return decoder_.PendingBytes(); }

  const InputDecoder& decoder_;
  int buttons_ = 0;
  std::size_t pending_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  const bool utf8 = data.ConsumeBool();
  // Quick reads: every gap shorter than the lone-Esc time.
  const bool quick = data.ConsumeBool();

  InputDecoder decoder(utf8);
  Checker checker(decoder);
  std::vector<InputEvent> events;
  std::string all;
  std::int64_t now = data.ConsumeIntegralInRange<std::int64_t>(0, 1'000'000'000);
  while (data.remaining_bytes() > 0) {
    const auto length = data.ConsumeIntegralInRange<std::size_t>(1, 48);
    const auto gap = quick ? data.ConsumeIntegralInRange<std::int64_t>(0, InputDecoder::kEscQuietUs - 1)
                           : data.ConsumeIntegralInRange<std::int64_t>(0, 2 * InputDecoder::kStaleSequenceUs);
    const bool expire_only = !quick && data.ConsumeBool() && data.ConsumeBool();
    now += gap;
    const std::size_t from = events.size();
    if (expire_only) {
      decoder.Expire(now, events);
      checker.After(now, events, from, 0);
      continue;
    }
    const std::string chunk = data.ConsumeBytesAsString(length);
    if (chunk.empty()) break;
    all += chunk;
    decoder.Feed(chunk, now, events);
    checker.After(now, events, from, chunk.size());
  }
  std::size_t from = events.size();
  decoder.Expire(kLongAfter, events);
  checker.After(kLongAfter, events, from, 0);
  if (decoder.Deadline()) Fail("bytes left undecided");

  if (quick) {
    InputDecoder whole(utf8);
    std::vector<InputEvent> at_once;
    whole.Feed(all, 0, at_once);
    whole.Expire(kLongAfter, at_once);
    if (at_once != events) Fail("the events depend on how the reads were split");
    if (whole.ButtonsDown() != decoder.ButtonsDown()) Fail("the buttons depend on how the reads were split");
  }
  return 0;
}
