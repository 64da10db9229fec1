// The terminal host: the emulated PC on the user's terminal and sound card.
#include "platform/terminal_host.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "capabilities.h"
#include "cp437.h"
#include "input_decoder.h"
#include "plain_text.h"
#include "platform/monotonic_clock.h"
#include "platform/runtime.h"
#include "platform/sound/program_clock.h"
#include "platform/sound/speaker_audio.h"
#include "renderer.h"
#include "restore.h"
#include "terminal_host_frames.h"
#include "terminal_session.h"

namespace platform {
namespace {

using terminal::InputDecoder;
using terminal::InputEvent;
using terminal::ScreenRenderer;
namespace session = terminal::session;

constexpr int kIn = STDIN_FILENO;
constexpr int kOut = STDOUT_FILENO;

// Input waiting for the program; a flood beyond this drops the newest, as
// the PC's keyboard buffer does.
constexpr std::size_t kMaxQueuedEvents = 4096;
// Reads per pump, so a flood of input cannot starve the program.
constexpr int kMaxReadsPerPump = 16;
// Console writes check for Ctrl-C at most this often.
constexpr std::int64_t kBreakPollIntervalUs = 2000;
// A Ctrl-C while an earlier one has been pending this long ends the
// program at once: it is not looking at the keyboard.
constexpr std::int64_t kBreakIgnoredUs = 1'000'000;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

bool LocaleUsesUtf8() {
  std::string name = Env("LC_ALL");
  if (name.empty()) name = Env("LC_CTYPE");
  if (name.empty()) name = Env("LANG");
  std::string codeset;
  if (locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr)); loc != nullptr) {
    codeset = nl_langinfo_l(CODESET, loc);
    freelocale(loc);
  }
  return terminal::LocaleIsUtf8(name, codeset);
}

// The compiled terminfo entry of TERM, from the places ncurses looks.
std::optional<terminal::TerminfoColours> ReadTerminfo(const std::string& term) {
  if (term.empty() || term.find('/') != std::string::npos) return std::nullopt;
  std::vector<std::string> dirs;
  if (const std::string t = Env("TERMINFO"); !t.empty()) dirs.push_back(t);
  if (const std::string home = Env("HOME"); !home.empty()) dirs.push_back(home + "/.terminfo");
  const std::string list = Env("TERMINFO_DIRS");
  for (std::size_t i = 0; !list.empty() && i <= list.size();) {
    const std::size_t end = std::min(list.find(':', i), list.size());
    const std::string dir = list.substr(i, end - i);
    dirs.push_back(dir.empty() ? "/usr/share/terminfo" : dir);
    i = end + 1;
  }
  for (const char* d : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"}) dirs.emplace_back(d);
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term[0]));
  for (const std::string& dir : dirs) {
    for (const std::string& sub : {std::string(1, term[0]), std::string(hex)}) {
      std::ifstream file(dir + "/" + sub + "/" + term, std::ios::binary);
      if (!file) continue;
      std::string bytes;
      bytes.resize(64 * 1024);
      file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      bytes.resize(static_cast<std::size_t>(file.gcount()));
      return terminal::ParseTerminfo(bytes);
    }
  }
  return std::nullopt;
}

class TerminalHost final : public Host {
 public:
  TerminalHost(KeyboardInput keyboard, TerminalHostOptions options, terminal::FrameMaker frame);
  ~TerminalHost() override;

  bool MouseDriverInstalled() override { return screen_mode_; }
  std::int64_t NowUs() override { return audio_.NowUs(); }
  void SleepUntil(std::int64_t deadline_us) override;
  void WaitForInput(std::int64_t timeout_us) override;
  void PumpInput(InputSink& sink) override;
  bool BreakRequested() override;
  bool Present(const Display& display) override;
  bool ConsoleOutput(std::string_view text) override;
  void ErrorOutput(std::string_view line) override;
  void SpeakerChanged(std::int64_t at_us, bool on, std::uint16_t divisor) override;
  void Shutdown(int exit_code) override;

 private:
  bool Draw();
  // Queues bytes for the terminal and sends what it takes now.
  bool WriteOut(const std::string& bytes);
  // Sends what the terminal has not taken yet, as far as it takes it now
  // (never waiting); false once it is gone.
  bool SendUnsent();
  // The terminal reads again: the rest of the last frame, then the
  // difference to the current screen.
  void CatchUp();
  // At the end: the last screen, as far as the terminal takes it in the
  // exit's time.
  void FinishScreen();
  void OpenOwnOutput();
  // Why there is no sound, for the lines after the end.
  void SetNoSoundReason(std::string reason);
  // The lines said after the end: refused settings, a PC speaker that
  // could not be opened, no sound, what the PC speaker had to say.
  void SetLinesAfterEnd();
  // Waits for the sound device's open (started in the background, or
  // started here) and takes its outcome.
  void WaitForSound();
  void UpdateRestoreBytes();
  // Raw mode, no byte written; what was typed ahead is read at once.
  void TakeKeyboard();
  // What a frame starts with when the terminal's modes are (to be) ours.
  std::string TakeOverBytes();
  // A reply to the colour query: the depth is decided at the DA reply.
  void ColourReply(const InputEvent& e);
  // Reads what the terminal has sent, without blocking.
  void ReadInput();
  // Signals, resizes and timed-out escapes; after any wake-up.
  void Service();
  // Blocks until input, a signal or `timeout_us`; false on timeout.
  bool Block(std::int64_t timeout_us);
  void Queue(const InputEvent& e);
  bool Fits() const { return columns_ >= kScreenColumns && rows_ >= kScreenRows; }
  void QuerySize();

  bool screen_mode_ = false;
  bool utf8_ = true;
  bool ask_colours_ = false;  // the colour query is still to be sent
  terminal::ColourQuery colour_query_;
  bool colours_changed_ = false;  // redraw at the depth the terminal showed
  // The sound's settings from TONEKIT_VOLUME, TONEKIT_TONE, TONEKIT_SPEAKER.
  const sound::SettingsFromEnvironment sound_settings_ = sound::SoundSettingsFrom(std::getenv);
  sound::SpeakerAudio audio_{sound_settings_.settings};
  std::optional<sound::OpenResult> opened_;  // once the device's open has been waited for
  std::string no_sound_reason_;
  ScreenRenderer renderer_;
  const terminal::FrameMaker frame_;
  InputDecoder decoder_;
  terminal::PlainText plain_;

  bool taken_ = false;           // the terminal's screen was taken over
  bool keyboard_taken_ = false;  // the terminal's input is read
  // The keyboard protocol: not asked for (or not wanted), asked, pushed, or
  // found missing. The device attributes' replies to other queries sent
  // before ours come first and are not ours.
  enum class KeyProtocol { kNotAsked, kAsked, kPushed, kMissing };
  bool want_key_releases_ = false;
  KeyProtocol key_protocol_ = KeyProtocol::kNotAsked;
  int attributes_before_ours_ = 0;
  bool told_key_releases_ = false;
  bool modes_pending_ = false;  // the next write starts by setting our modes
  bool shut_down_ = false;
  bool output_dead_ = false;
  bool input_dead_ = false;

  // The terminal, written without ever blocking: a description of our own
  // when one can be opened (see OpenOwnOutput), else standard output.
  int out_fd_ = kOut;
  bool own_out_fd_ = false;
  // Bytes of a frame the terminal has not taken yet ("screen not yet
  // sent"), and whether the screen changed since: then the difference goes
  // once these are out.
  std::string unsent_;
  bool screen_behind_ = false;

  ScreenCells cells_{};  // the last display presented
  Display display_{};
  bool have_display_ = false;

  int columns_ = kScreenColumns, rows_ = kScreenRows;
  bool showing_notice_ = false;
  int notice_columns_ = 0, notice_rows_ = 0;

  std::deque<InputEvent> queue_;
  std::vector<InputEvent> decoded_;
  bool new_input_ = false;
  bool wake_pending_ = true;  // the self-pipe may hold bytes
  std::int64_t last_break_poll_us_ = 0;

  bool speaker_on_ = false;
  // The last complete line of console text, for when the screen could not
  // be shown (the run-time error report or "^C").
  std::string line_, last_line_;
};

constinit bool exists = false;

TerminalHost::TerminalHost(KeyboardInput keyboard, TerminalHostOptions options, terminal::FrameMaker frame)
    : renderer_(terminal::RenderStyle{}), frame_(frame), decoder_(true), plain_(true) {
  const std::string term = Env("TERM");
  screen_mode_ = isatty(kIn) == 1 && isatty(kOut) == 1 && !term.empty() && term != "dumb";
  utf8_ = LocaleUsesUtf8();
  terminal::RenderStyle style;
  style.utf8 = utf8_;
  if (screen_mode_) {
    const terminal::ColourChoice colours =
        terminal::ChooseColourDepth([](const char* name) { return Env(name); }, ReadTerminfo(term));
    style.depth = colours.depth;
    ask_colours_ = colours.ask_terminal;
  }
  renderer_ = ScreenRenderer(style);
  decoder_ = InputDecoder(utf8_);
  plain_ = terminal::PlainText(utf8_);

  if (screen_mode_) OpenOwnOutput();
  session::Begin(kIn, out_fd_, &audio_, options.take_signals);
  want_key_releases_ = options.key_releases;
  if (screen_mode_) {
    // In the background: the first frame never waits for the sound device;
    // the first tone does (SpeakerChanged).
    audio_.StartOpen();
  } else {
    WaitForSound();
  }
  SetLinesAfterEnd();
  if (keyboard == KeyboardInput::kReadFromStart && screen_mode_) TakeKeyboard();
}

void TerminalHost::SetNoSoundReason(std::string reason) {
  no_sound_reason_ = reason.empty() ? "no audio device could be opened" : std::move(reason);
}

void TerminalHost::WaitForSound() {
  opened_ = audio_.Open();  // the rest of the open, if it has begun
  if (const sound::OpenFailure* failed = sound::Failed(*opened_)) SetNoSoundReason(failed->reason);
}

void TerminalHost::SetLinesAfterEnd() {
  const std::string name = std::string(program_invocation_short_name) + ": ";
  std::string lines;
  for (const std::string& problem : sound_settings_.problems)
    lines += name + problem + "; used the default\n";
  if (const std::string failure = audio_.PcSpeakerFailure(); !failure.empty())
    lines += name + failure + " The sound card played instead.\n";
  if (!no_sound_reason_.empty()) lines += name + "no sound, because " + no_sound_reason_ + "\n";
  for (const std::string& notice : audio_.Notices()) lines += name + notice + "\n";
  session::SetNoSoundLine(lines);
}

TerminalHost::~TerminalHost() {
  if (!shut_down_) {
    session::Restore();
    audio_.SilenceNow();
    audio_.Close();
  }
  session::End();
  if (own_out_fd_) close(out_fd_);
  exists = false;
}

void TerminalHost::OpenOwnOutput() {
  // A terminal that stops reading (a frozen window, a paused pane) must not
  // hold the program: it keeps running and sends the screen when it can.
  // Non-blocking on a description of its own, since the flag would change
  // the shell's standard streams too.
  if (const int fd = session::OpenNonBlocking(kOut); fd >= 0) {
    out_fd_ = fd;
    own_out_fd_ = true;
  }
}

void TerminalHost::QuerySize() {
  winsize ws{};
  if (ioctl(kOut, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    columns_ = ws.ws_col;
    rows_ = ws.ws_row;
  } else {
    columns_ = kScreenColumns;  // a terminal that does not say is taken to fit
    rows_ = kScreenRows;
  }
}

bool TerminalHost::WriteOut(const std::string& bytes) {
  if (output_dead_) return false;
  unsent_ += bytes;
  return SendUnsent();
}

bool TerminalHost::SendUnsent() {
  if (output_dead_) return false;
  session::SetWriting(true);
  std::size_t sent = 0;
  while (sent < unsent_.size()) {
    const ssize_t n = write(out_fd_, unsent_.data() + sent, unsent_.size() - sent);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The terminal takes nothing more now: not an error, the rest waits.
    if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) break;
    output_dead_ = true;  // EIO, EPIPE: the terminal is gone
    return false;
  }
  unsent_.erase(0, sent);
  session::SetWriting(!unsent_.empty());
  return true;
}

void TerminalHost::CatchUp() {
  if (unsent_.empty() && !screen_behind_) return;
  if (SendUnsent() && unsent_.empty() && screen_behind_) Draw();
}

void TerminalHost::FinishScreen() {
  const std::int64_t deadline = session::ExitDeadline();
  for (;;) {
    CatchUp();
    if (output_dead_ || (unsent_.empty() && !screen_behind_)) return;
    const std::int64_t left_us = deadline - MonotonicUs();
    if (left_us <= 0) return;
    pollfd p{out_fd_, POLLOUT, 0};
    poll(&p, 1, static_cast<int>((left_us + 999) / 1000));
  }
}

void TerminalHost::UpdateRestoreBytes() {
  terminal::ExitScreen exit;
  if (showing_notice_) {
    exit.row = std::min(renderer_.NoticeLines() + 1, rows_);
  } else {
    exit.row = display_.cursor_row + 1;
    exit.column = display_.cursor_column + 1;
    exit.mouse_cursor_removal = renderer_.MouseCursorRemoval();
    exit.first_blank_row = terminal::FirstTrailingBlankRow(cells_);
  }
  exit.pop_keyboard_flags = key_protocol_ == KeyProtocol::kPushed;
  session::SetRestoreBytes(terminal::RestoreSequence(exit));
}

bool TerminalHost::Draw() {
  if (!have_display_) return true;
  if (!SendUnsent()) return false;
  if (!unsent_.empty()) {
    // Still sending an earlier frame: this one follows as the difference
    // from it once the terminal reads again.
    screen_behind_ = true;
    return true;
  }
  screen_behind_ = false;
  std::string out;
  if (modes_pending_) {
    out += TakeOverBytes();
    modes_pending_ = false;
  }
  if (!Fits()) {
    if (!showing_notice_ || notice_columns_ != columns_ || notice_rows_ != rows_) {
      out += renderer_.TooSmallNotice(columns_, rows_);
      showing_notice_ = true;
      notice_columns_ = columns_;
      notice_rows_ = rows_;
    }
  } else {
    if (showing_notice_) renderer_.Invalidate();
    showing_notice_ = false;
    out += frame_(renderer_, display_);
  }
  UpdateRestoreBytes();
  return WriteOut(out);
}

void TerminalHost::TakeKeyboard() {
  if (keyboard_taken_) return;
  keyboard_taken_ = true;
  session::TakeOver();
  ReadInput();
  // Typed before anyone read them, the bytes were whole keys: a lone Esc
  // among them is the Esc key, with no quiet time to wait for.
  decoded_.clear();
  decoder_.Settle(decoded_);
  for (const InputEvent& e : decoded_) Queue(e);
}

std::string TerminalHost::TakeOverBytes() {
  std::string out;
  int attributes_asked = 0;
  if (ask_colours_) {
    ask_colours_ = false;
    out += terminal::ColourQuery::kBytes;
    colour_query_.Sent(MonotonicUs());
    attributes_asked = 1;
  }
  out += terminal::kTakeOverModes;
  if (want_key_releases_ && key_protocol_ == KeyProtocol::kNotAsked) {
    key_protocol_ = KeyProtocol::kAsked;
    attributes_before_ours_ = attributes_asked;
    out += terminal::kKeyboardProtocolQuery;
  } else if (key_protocol_ == KeyProtocol::kPushed) {
    out += terminal::SetBytes(terminal::Mode::kKeyboardFlags);  // again after a stop: the restore popped them
  }
  return out;
}

void TerminalHost::ColourReply(const InputEvent& e) {
  if (e.kind == InputEvent::Kind::kStatusReport) {
    colour_query_.StatusReport(e.text, MonotonicUs());
    return;
  }
  const auto depth = colour_query_.DeviceAttributes(MonotonicUs());
  if (depth && *depth > renderer_.Depth()) {
    renderer_.SetDepth(*depth);
    colours_changed_ = true;
  }
}

bool TerminalHost::Present(const Display& display) {
  if (!screen_mode_ || shut_down_) return true;
  if (output_dead_) return false;
  if (display.cells != nullptr) cells_ = *display.cells;
  display_ = display;
  display_.cells = &cells_;
  have_display_ = true;
  if (!taken_) {
    taken_ = true;
    QuerySize();
    // The restore must be ready before the first byte changes a mode.
    UpdateRestoreBytes();
    TakeKeyboard();
    modes_pending_ = true;
  }
  return Draw();
}

void TerminalHost::Queue(const InputEvent& e) {
  using Kind = InputEvent::Kind;
  if (e.kind == Kind::kKeyboardFlags) {
    if (key_protocol_ != KeyProtocol::kAsked) return;
    key_protocol_ = KeyProtocol::kPushed;
    UpdateRestoreBytes();  // the pop is ready before the push is sent
    WriteOut(std::string(terminal::SetBytes(terminal::Mode::kKeyboardFlags)));
    new_input_ = true;
    return;
  }
  if (e.kind == Kind::kDeviceAttributes && key_protocol_ == KeyProtocol::kAsked) {
    if (attributes_before_ours_ == 0) {
      key_protocol_ = KeyProtocol::kMissing;  // no flags came before our reply
      return;
    }
    --attributes_before_ours_;
  }
  if (e.kind == Kind::kStatusReport || e.kind == Kind::kDeviceAttributes) {
    ColourReply(e);  // the terminal's, not the user's: no key
    return;
  }
  new_input_ = true;
  if (e.kind == Kind::kBreak) {
    if (session::BreakIgnoredFor(kBreakIgnoredUs)) session::EndNow(kBreakExitCode, "^C\n");
    session::RequestBreak();
    return;
  }
  // The notice stands where the screen would be: clicks on it mean nothing.
  if (showing_notice_ && (e.kind == Kind::kMousePress || e.kind == Kind::kMouseMove)) return;
  if (e.kind == Kind::kMouseMove && !queue_.empty() && queue_.back().kind == Kind::kMouseMove) {
    queue_.back() = e;  // only the latest position matters
    return;
  }
  if (queue_.size() >= kMaxQueuedEvents) return;
  queue_.push_back(e);
}

void TerminalHost::ReadInput() {
  if (!keyboard_taken_ || input_dead_ || !session::TakenOver()) return;
  char buffer[4096];
  for (int i = 0; i < kMaxReadsPerPump; ++i) {
    pollfd p{kIn, POLLIN, 0};
    const int r = poll(&p, 1, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    if ((p.revents & POLLIN) == 0) {
      if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) input_dead_ = true;
      break;
    }
    const ssize_t n = read(kIn, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {  // readable but nothing to read: the terminal hung up
      input_dead_ = true;
      break;
    }
    decoded_.clear();
    decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), MonotonicUs(), decoded_);
    for (const InputEvent& e : decoded_) Queue(e);
    if (static_cast<std::size_t>(n) < sizeof buffer) break;
  }
  if (input_dead_) {
    // Nobody is at the keyboard any more: end the program its usual way.
    new_input_ = true;
    session::RequestBreak();
  }
}

void TerminalHost::Service() {
  if (wake_pending_) session::DrainWake();
  wake_pending_ = false;
  if (session::BreakRequested()) new_input_ = true;
  if (session::TakeContinued()) {
    modes_pending_ = true;
    renderer_.Invalidate(true);
  }
  if (session::TakeResized() && taken_ && session::TakenOver()) {
    QuerySize();
    renderer_.Invalidate();
    showing_notice_ = showing_notice_ && !Fits();
    notice_columns_ = 0;  // draw the notice again too
    Draw();
  }
  decoded_.clear();
  decoder_.Expire(MonotonicUs(), decoded_);
  for (const InputEvent& e : decoded_) Queue(e);
  if (colours_changed_ && taken_ && session::TakenOver()) {
    colours_changed_ = false;
    Draw();
  }
  CatchUp();
}

bool TerminalHost::Block(std::int64_t timeout_us) {
  if (const auto d = decoder_.Deadline()) timeout_us = std::min(timeout_us, *d - MonotonicUs());
  timeout_us = std::max<std::int64_t>(timeout_us, 0);
  pollfd fds[3];
  nfds_t count = 0;
  if (session::WakeFd() >= 0) fds[count++] = pollfd{session::WakeFd(), POLLIN, 0};
  if (keyboard_taken_ && !input_dead_ && session::TakenOver()) fds[count++] = pollfd{kIn, POLLIN, 0};
  // Woken when a terminal that stopped reading takes output again.
  if (!unsent_.empty() && !output_dead_) fds[count++] = pollfd{out_fd_, POLLOUT, 0};
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(timeout_us / 1'000'000);
  ts.tv_nsec = static_cast<long>(timeout_us % 1'000'000 * 1000);
  const int r = ppoll(fds, count, &ts, nullptr);
  if (r > 0 && session::WakeFd() >= 0 && (fds[0].revents & POLLIN) != 0) wake_pending_ = true;
  return r > 0;
}

void TerminalHost::SleepUntil(std::int64_t deadline_us) {
  std::int64_t last = -1;
  for (;;) {
    ReadInput();
    Service();
    const std::int64_t now = audio_.NowUs();
    // Early on the sound card: the changes after the wait are still placed
    // at their time.
    const std::int64_t wait = sound::SleepStepUs(now, deadline_us - audio_.WakeEarlyUs(), last);
    if (wait == 0) return;
    last = now;
    Block(wait);
  }
}

void TerminalHost::WaitForInput(std::int64_t timeout_us) {
  const std::int64_t end = MonotonicUs() + timeout_us;
  new_input_ = false;
  for (;;) {
    ReadInput();
    Service();
    if (new_input_ || !queue_.empty()) return;
    const std::int64_t now = MonotonicUs();
    if (now >= end) return;
    Block(end - now);
  }
}

void TerminalHost::PumpInput(InputSink& sink) {
  ReadInput();
  Service();
  using Kind = InputEvent::Kind;
  using KeyEvent = InputEvent::KeyEvent;
  if (key_protocol_ == KeyProtocol::kPushed && !told_key_releases_) {
    told_key_releases_ = true;
    sink.KeyReleasesReported();
  }
  while (!queue_.empty()) {
    const InputEvent e = queue_.front();
    queue_.pop_front();
    switch (e.kind) {
      case Kind::kKey:
        // A release is no keystroke for the PC's buffer.
        if (e.key_event != KeyEvent::kRelease) sink.Key(e.character, e.scan_code);
        if (e.key_event != KeyEvent::kTyped && e.key_code != 0) {
          sink.KeyReported({.event = e.key_event == KeyEvent::kPress    ? KeyReport::Event::kPress
                                     : e.key_event == KeyEvent::kRepeat ? KeyReport::Event::kRepeat
                                                                        : KeyReport::Event::kRelease,
                            .key_code = e.key_code,
                            .base_key = e.base_key,
                            .modifiers = e.modifiers});
        }
        break;
      case Kind::kMouseMove:
        sink.MouseMoved(e.column, e.row);
        break;
      case Kind::kMousePress:
        sink.MousePressed(e.button, e.column, e.row);
        break;
      case Kind::kMouseRelease:
        sink.MouseReleased(e.button, e.column, e.row);
        break;
      case Kind::kMouseReleaseAll:
        sink.MouseReleaseAll();
        break;
      case Kind::kBreak:
      case Kind::kDeviceAttributes:
      case Kind::kStatusReport:
      case Kind::kKeyboardFlags:
        break;
    }
  }
}

bool TerminalHost::BreakRequested() {
  const std::int64_t now = MonotonicUs();
  if (now - last_break_poll_us_ >= kBreakPollIntervalUs) {
    last_break_poll_us_ = now;
    ReadInput();
  }
  return session::BreakRequested();
}

void TerminalHost::ErrorOutput(std::string_view line) {
  terminal::PlainText plain(utf8_);
  session::WriteError(plain.Convert(line) + plain.Finish() + "\n");
}

bool TerminalHost::ConsoleOutput(std::string_view text) {
  if (shut_down_) return true;
  if (!screen_mode_) {
    const std::string out = plain_.Convert(text);
    if (output_dead_) return false;
    if (!out.empty() && !session::WriteAll(kOut, out.data(), out.size())) {
      output_dead_ = true;
      return false;
    }
    return true;
  }
  if (output_dead_) return false;
  // The text is on the emulated screen already; keep its last line for a
  // terminal too small to show it.
  if (text == "\r\n") {
    last_line_ = line_;
    line_.clear();
  } else if (line_.size() < 512) {
    line_.append(text.substr(0, 512 - line_.size()));
  }
  return true;
}

void TerminalHost::SpeakerChanged(std::int64_t at_us, bool on, std::uint16_t divisor) {
  if (on && !opened_) {
    // The wait is no program time: the tone sounds whole.
    WaitForSound();
    SetLinesAfterEnd();
  }
  speaker_on_ = on;
  if (on) session::SpeakerUsed();
  audio_.SpeakerChanged(at_us, on, divisor);
}

void TerminalHost::Shutdown(int exit_code) {
  if (shut_down_) return;
  shut_down_ = true;
  if (!screen_mode_) {
    const std::string rest = plain_.Finish();
    if (!rest.empty()) session::WriteAll(kOut, rest.data(), rest.size());
  }
  const bool notice_shown = taken_ && showing_notice_;
  if (taken_) FinishScreen();
  session::Restore();
  if (speaker_on_) audio_.SilenceNow();
  audio_.Close();
  // A device that failed during the run is said once, as one that never
  // opened.
  if (opened_ && !sound::Failed(*opened_) && !audio_.FailureReason().empty())
    SetNoSoundReason(audio_.FailureReason());
  SetLinesAfterEnd();
  if (notice_shown && exit_code != 0 && !last_line_.empty() && !output_dead_) {
    // The report is on the emulated screen, which the user never saw.
    std::string text;
    for (char c : last_line_) text += terminal::Cp437Glyph(static_cast<std::uint8_t>(c), utf8_);
    text += '\n';
    session::WriteWithin(out_fd_, text.data(), text.size(), session::ExitDeadline());
  }
  session::WriteNoSoundLine();
  session::End();
}

}  // namespace

// A standard descriptor the program was started without stays unusable:
// /dev/null, opened the other way round, holds its number, so no file or
// pipe opened later takes its place and its reads or writes still fail.
static void HoldClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
}

std::unique_ptr<Host> terminal::MakeTerminalHost(KeyboardInput keyboard, TerminalHostOptions options,
                                                 FrameMaker frame) {
  HoldClosedStandardDescriptors();
  if (exists) throw std::logic_error("one terminal host per process");
  exists = true;
  try {
    return std::make_unique<TerminalHost>(keyboard, options, frame);
  } catch (...) {
    exists = false;
    throw;
  }
}

std::unique_ptr<Host> MakeTerminalHost(KeyboardInput keyboard, TerminalHostOptions options) {
  return terminal::MakeTerminalHost(keyboard, options, terminal::ChangedCells);
}

}  // namespace platform
