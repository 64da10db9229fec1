// Real-terminal test helpers.
#include "real_terminal.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace terminal_test {

std::string Shell(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) throw std::runtime_error("popen failed: " + command);
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  const int s = pclose(p);
  if (status != nullptr) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return out;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream ss;
  ss << file.rdbuf();
  return ss.str();
}

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

TempDir::TempDir() {
  char name[] = "/tmp/tonekit-terminal-XXXXXX";
  if (mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = name;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

namespace {

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02x ", c);
    out += b;
  }
  return out;
}

// Applies the parameters of one SGR sequence to the pen.
void ApplySgr(const std::string& params, PaneCell& pen) {
  std::vector<std::string> p;
  std::string field;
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
      if (j < capture.size() && capture[j] == 'm') ApplySgr(capture.substr(i + 2, j - i - 2), pen);
      i = j + 1;
    } else {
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
  socket_ = "tonekit-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  int status = 0;
  Run("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " -s probe " +
          Quote(command),
      &status);
  if (status != 0) throw std::runtime_error("tmux did not start");
  // The pane stays the size asked for, whatever clients come.
  Run("set-option -g window-size manual");
}

Tmux::~Tmux() { Run("kill-server 2>/dev/null"); }

std::string Tmux::Run(const std::string& arguments, int* status) const {
  return Shell("env -u TMUX tmux -L " + socket_ + " -f /dev/null " + arguments, status);
}

std::vector<std::string> Tmux::Lines() const {
  std::vector<std::string> lines;
  std::stringstream ss(Run("capture-pane -p -t probe"));
  for (std::string line; std::getline(ss, line);) lines.push_back(line);
  return lines;
}

PaneGrid Tmux::Cells() const { return ParseCapture(Run("capture-pane -e -p -N -t probe")); }

std::string Tmux::Modes() const {
  return Run(
      "display-message -p -t probe '#{alternate_on} #{cursor_flag} #{insert_flag} #{keypad_cursor_flag} "
      "#{keypad_flag} #{mouse_all_flag} #{mouse_any_flag} #{mouse_button_flag} #{mouse_sgr_flag} "
      "#{mouse_standard_flag} #{mouse_utf8_flag} #{origin_flag} #{wrap_flag}'");
}

std::pair<int, int> Tmux::Cursor() const {
  const std::string s = Run("display-message -p -t probe '#{cursor_x} #{cursor_y}'");
  std::stringstream ss(s);
  int x = -1, y = -1;
  ss >> x >> y;
  return {x, y};
}

void Tmux::Type(const std::string& bytes) const { Run("send-keys -t probe -H " + Hex(bytes)); }

void Tmux::Resize(int columns, int rows) const {
  Run("resize-window -t probe -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

bool Tmux::ScreenContains(const std::string& text) const {
  return Run("capture-pane -p -t probe").find(text) != std::string::npos;
}

}  // namespace terminal_test
