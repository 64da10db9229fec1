// tmux panes and the programs run in them.
#include "tmux_pane.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tonekit_test {

namespace {

// Drives private tmux servers through shell commands and runs one program in a pane, with files in
// a scratch directory as the channel between the pane's script and the test. Tmux::Run builds the
// tmux command lines, and ParseCapture turns a coloured capture into cells by carrying one pen
// across the text. The PaneRun constructor writes the scripts, starts the pane, records its modes,
// types ahead and creates go last, which releases the script. The script then leaves before, pid,
// after and rc in that order, so a caller waits with WaitStarted or WaitEnd before Pid or
// ExitStatus.
std::string Hex(const std::string& bytes) {
  std::string out;
  char b[4];
  for (const char c : bytes) {
    // Going through unsigned char stops sign extension: 0xc3 prints as "c3 ", which with its
    // terminator just fills the four bytes.
    std::snprintf(b, sizeof b, "%02x ", static_cast<unsigned>(static_cast<unsigned char>(c)));
    out += b;
  }
  return out;
}

// Applies the parameters of one SGR sequence to the pen.
void ApplySgr(const std::string& params, PaneCell& pen) {
  std::vector<std::string> p;
  std::string field;
  // The added semicolon flushes the last field, so an empty parameter string yields one "0", a
  // reset.
  for (char c : params + ";") {
    if (c == ';') {
      p.push_back(field.empty() ? "0" : field);
      field.clear();
    } else {
      field += c;
    }
  }
  for (std::size_t i = 0; i < p.size(); ++i) {
    const int n = std::stoi(p[i]);
    // Advancing i skips the colour's own numbers: in 38;5;5 the last 5 would otherwise turn blink
    // on.
    auto extended = [&](std::string& target) {
      if (i + 1 < p.size() && p[i + 1] == "5" && i + 2 < p.size()) {
        target = p[i] + ";5;" + p[i + 2];
        i += 2;
      } else if (i + 1 < p.size() && p[i + 1] == "2" && i + 4 < p.size()) {
        target = p[i] + ";2;" + p[i + 2] + ";" + p[i + 3] + ";" + p[i + 4];
        i += 4;
      }
    };
    if (n == 0) {
      pen = PaneCell{};
    } else if (n == 5) {
      pen.blink = true;
    } else if (n == 25) {
      pen.blink = false;
    } else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) {
      pen.fg = p[i];
    } else if (n == 39) {
      pen.fg.clear();
    } else if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107)) {
      pen.bg = p[i];
    } else if (n == 49) {
      pen.bg.clear();
    } else if (n == 38) {
      extended(pen.fg);
    } else if (n == 48) {
      extended(pen.bg);
    }
  }
}

}  // namespace

PaneGrid ParseCapture(const std::string& capture) {
  PaneGrid grid;
  // The pen outlives the row, so colours set on one line still hold on the next until a sequence
  // changes them.
  PaneCell pen;
  std::vector<PaneCell> row;
  for (std::size_t i = 0; i < capture.size();) {
    const auto c = static_cast<unsigned char>(capture[i]);
    if (c == '\n') {
      grid.push_back(std::move(row));
      row.clear();
      ++i;
    } else if (c == 0x1b && i + 1 < capture.size() && capture[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < capture.size() && !(capture[j] >= 0x40 && capture[j] <= 0x7E)) ++j;
      // For ESC [31m at i = 0, j stops at 4, the parameters are "31" and parsing resumes at 5.
      // Sequences with another final byte are skipped, and an unended one ends the loop.
      if (j < capture.size() && capture[j] == 'm') ApplySgr(capture.substr(i + 2, j - i - 2), pen);
      i = j + 1;
    } else {
      // The lead byte gives the length of the UTF-8 character: 0xE2 takes three bytes into one
      // cell.
      const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      PaneCell cell = pen;
      cell.text = capture.substr(i, n);
      row.push_back(cell);
      i += n;
    }
  }
  if (!row.empty()) grid.push_back(std::move(row));
  return grid;
}

Tmux::Tmux(int columns, int rows, const std::string& command) {
  static std::atomic<int> counter{0};
  // The pid keeps test processes apart, the counter the servers within one process.
  socket_ = "tonekit-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  int status = 0;
  Run("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " -s pane " +
          Quote(command),
      &status);
  if (status != 0) throw std::runtime_error("tmux did not start");
  // The pane stays the size asked for, whatever clients come.
  Run("set-option -g window-size manual");
}

Tmux::~Tmux() { Run("kill-server 2>/dev/null"); }

// LC_ALL and LC_CTYPE outrank LANG, so both must be unset for the UTF-8 locale to take effect.
std::string Tmux::Run(const std::string& arguments, int* status) const {
  // A UTF-8 locale whatever the caller's, so panes and captures carry UTF-8.
  return Shell(
      "env -u TMUX -u LC_ALL -u LC_CTYPE LANG=C.UTF-8 tmux -L " + socket_ + " -f /dev/null " + arguments,
      status);
}

std::vector<std::string> Tmux::Lines() const {
  std::vector<std::string> lines;
  std::stringstream ss(Run("capture-pane -p -t pane"));
  for (std::string line; std::getline(ss, line);) lines.push_back(line);
  return lines;
}

// -e keeps the colour sequences and -N the trailing spaces, so coloured blanks at a row's end
// still become cells.
PaneGrid Tmux::Cells() const { return ParseCapture(Run("capture-pane -e -p -N -t pane")); }

// The order of the flags is a contract: ModeField picks them by position, 0 (alternate screen) to
// 12 (wrap).
std::string Tmux::Modes() const {
  return Run(
      "display-message -p -t pane '#{alternate_on} #{cursor_flag} #{insert_flag} #{keypad_cursor_flag} "
      "#{keypad_flag} #{mouse_all_flag} #{mouse_any_flag} #{mouse_button_flag} #{mouse_sgr_flag} "
      "#{mouse_standard_flag} #{mouse_utf8_flag} #{origin_flag} #{wrap_flag}'");
}

std::pair<int, int> Tmux::Cursor() const {
  const std::string s = Run("display-message -p -t pane '#{cursor_x} #{cursor_y}'");
  std::stringstream ss(s);
  int x = -1, y = -1;
  ss >> x >> y;
  return {x, y};
}

// Hex bytes keep tmux from reading the text as key names; Esc [ goes out as 1b 5b.
void Tmux::Type(const std::string& bytes) const { Run("send-keys -t pane -H " + Hex(bytes)); }

void Tmux::Resize(int columns, int rows) const {
  Run("resize-window -t pane -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

bool Tmux::ScreenContains(const std::string& text) const {
  return Run("capture-pane -p -t pane").find(text) != std::string::npos;
}

std::string ModeField(const std::string& modes, int i) {
  std::istringstream words(modes);
  std::string word;
  for (int k = 0; k <= i && (words >> word); ++k) {
  }
  return word;
}

// Each exec replaces the process without changing its pid, so the number in the pid file is the
// program's own, fit for Signal and /proc.
PaneRun::PaneRun(const PaneOptions& options) : columns_(options.columns) {
  // The process that execs the program writes its pid first.
  WriteScript(dir_ / "program.sh", "#!/bin/sh\necho $$ > pid\nexec env " + options.environment + " " +
                                       options.command + (options.stderr_to_file ? " 2> stderr" : "") + "\n");
  // The program runs in a subshell that traps the interrupt (so the program
  // gets the default dispositions back at exec), or ignores the hangup (the
  // program inherits that). After it the holding shell ignores both, so a
  // Ctrl-C typed just after the end cannot close the pane.
  const std::string hangup = options.hangup_ignored ? "trap '' HUP" : "trap 'echo hangup >> traps' HUP";
  const std::string after = options.shell_after ? "echo \"exit=$(cat rc)\"\nPS1='$ ' exec sh -i\n"
                                                : "trap '' INT HUP\nexec sleep 600\n";
  // The loop on go holds the program back until the constructor has finished its preparations. The
  // status goes to rc.tmp and is renamed only after the closing stty settings are written, so once
  // rc exists, both it and after are complete.
  WriteScript(dir_ / "run.sh", "#!/bin/sh\ncd " + Quote(dir_.path()) +
                                   "\nulimit -c 0\n"
                                   "trap 'echo interrupt >> traps' INT\n"
                                   "while [ ! -e go ]; do sleep 0.02; done\n" +
                                   options.before +
                                   "\nstty -g > before\n"
                                   "(" +
                                   hangup +
                                   "; trap 'echo interrupt >> traps' INT; ./program.sh; echo $? > rc.tmp; "
                                   "stty -g > after; mv rc.tmp rc)\n" +
                                   after);
  tmux_ = std::make_unique<Tmux>(options.columns, options.rows, dir_ / "run.sh");
  modes_before_ = tmux_->Modes();
  if (!options.typed_ahead.empty()) tmux_->Type(options.typed_ahead);
  WriteScript(dir_ / "go", "");
}

// Waiting for the newline keeps a half-written number from being read as a whole one.
bool PaneRun::WaitLineIn(const std::string& name) {
  return WaitUntil([&] { return ReadFile(dir_ / name).find('\n') != std::string::npos; });
}

bool PaneRun::WaitStarted() { return WaitLineIn("pid"); }
int PaneRun::Pid() { return std::stoi(ReadFile(dir_ / "pid")); }
void PaneRun::Signal(int signal_number) { kill(Pid(), signal_number); }
bool PaneRun::Ended() { return FileExists(dir_ / "rc"); }
bool PaneRun::WaitEnd(std::chrono::milliseconds timeout) {
  return WaitUntil([&] { return Ended(); }, timeout);
}
int PaneRun::ExitStatus() { return std::stoi(ReadFile(dir_ / "rc")); }
std::string PaneRun::Stderr() { return ReadFile(dir_ / "stderr"); }
std::string PaneRun::SttyBefore() { return ReadFile(dir_ / "before"); }
std::string PaneRun::SttyAfter() {
  WaitUntil([&] { return Ended(); });
  return ReadFile(dir_ / "after");
}

bool PaneRun::ScreenShows(const std::string& text) {
  // Rows padded to the width and joined: the text as the screen holds it,
  // also where it wraps at the right edge.
  std::string screen;
  for (std::string line : tmux_->Lines()) {
    // Captured lines lack their trailing blanks. size() counts bytes, so a row with UTF-8 can
    // exceed columns_, and max keeps it from being cut.
    line.resize(std::max<std::size_t>(line.size(), static_cast<std::size_t>(columns_)), ' ');
    screen += line;
  }
  return screen.find(text) != std::string::npos;
}

std::string PaneRun::Describe() {
  std::string text = "screen:\n";
  for (const std::string& line : tmux_->Lines()) text += "  |" + line + "\n";
  text += "modes: " + tmux_->Modes() + "stderr: " + Stderr() + "\n";
  if (Ended()) text += "exit status " + std::to_string(ExitStatus()) + "\n";
  return text;
}

void PaneRun::ExpectTerminalAsBefore() {
  // Without this check two empty settings files would compare equal. SttyAfter then waits for the
  // end, so the modes are read after the program has finished.
  EXPECT_FALSE(SttyBefore().empty());
  EXPECT_EQ(SttyAfter(), SttyBefore()) << "stty settings";
  EXPECT_EQ(tmux_->Modes(), modes_before_) << "alternate cursor insert keypad x2 mouse x6 origin wrap";
}

void PaneRun::Click(int column, int row) { tmux_->Type(SgrClick(column, row)); }

// 35 is motion (32) with no button held (3).
void PaneRun::MoveTo(int column, int row) { tmux_->Type(SgrMouse(35, column, row, false)); }

void PaneRun::Paste(const std::string& bytes) {
  // A buffer per piece keeps each tmux command small.
  constexpr std::size_t kPiece = 64 * 1024;
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    const std::string file = dir_ / "paste";
    // The temporary stream closes at the end of this statement, so the piece is on disk before
    // tmux loads it.
    std::ofstream(file, std::ios::binary) << bytes.substr(at, kPiece);
    tmux_->Run("load-buffer -b flood " + file);
    // -r leaves line feeds as they are, and -d deletes the buffer so the next piece starts with a
    // new one.
    tmux_->Run("paste-buffer -r -d -b flood -t pane");
  }
}

// The colon in the match rules out longer names with the same beginning; stoll skips the blanks
// and stops before the unit. Returns -1 when no line has the field.
std::int64_t PaneRun::StatusField(const std::string& field) {
  std::istringstream status(ReadFile("/proc/" + std::to_string(Pid()) + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
  return -1;
}

std::int64_t PaneRun::ResidentKb() { return StatusField("VmRSS"); }
std::int64_t PaneRun::PeakResidentKb() { return StatusField("VmHWM"); }

}  // namespace tonekit_test
