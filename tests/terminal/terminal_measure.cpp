// Measures the terminal host on a pseudo-terminal (not a test: it prints
// figures). Usage: terminal_measure <terminal_probe> [<tonekit-demo>]
//              or: terminal_measure --frozen-exit <tonekit-demo>
//  - latency from a mouse report written to the terminal to the speaker
//    change it causes (the probe logs SpeakerChanged with --trace);
//  - CPU used while idle at the main loop, from /proc/<pid>/stat;
//  - bytes written for a full screen and per changed frame;
//  - the time from SIGTERM to the end with a terminal that does not read.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/monotonic_clock.h"
#include "pty_process.h"
#include "sgr_mouse.h"
#include "shell.h"

namespace {

using namespace tonekit_test;
using namespace std::chrono_literals;
using platform::MonotonicUs;

// Nanoseconds each thread of a process has run (schedstat), main first.
std::vector<long long> ThreadCpuNs(int pid) {
  std::vector<long long> ns;
  const std::string task = "/proc/" + std::to_string(pid) + "/task/";
  std::ifstream main_thread(task + std::to_string(pid) + "/schedstat");
  long long v = 0;
  main_thread >> v;
  ns.push_back(v);
  for (const auto& entry : std::filesystem::directory_iterator(task)) {
    if (entry.path().filename() == std::to_string(pid)) continue;
    std::ifstream f(entry.path() / "schedstat");
    long long t = 0;
    if (f >> t) ns.push_back(t);
  }
  return ns;
}

// Percent of a core: the whole process, and its main thread alone.
std::pair<double, double> IdleCpuPercent(int pid, std::chrono::seconds span) {
  const auto before = ThreadCpuNs(pid);
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(span);
  const auto after = ThreadCpuNs(pid);
  const double ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  long long total_before = 0, total_after = 0;
  for (long long t : before) total_before += t;
  for (long long t : after) total_after += t;  // threads started meanwhile count in full
  return {100.0 * static_cast<double>(total_after - total_before) / ns,
          100.0 * static_cast<double>(after[0] - before[0]) / ns};
}

// Waits until the program has written nothing for `quiet`.
void WaitQuiet(const PtyProcess& p, std::chrono::milliseconds quiet) {
  std::size_t size = p.OutputSize();
  for (;;) {
    std::this_thread::sleep_for(quiet);
    const std::size_t now = p.OutputSize();
    if (now == size) return;
    size = now;
  }
}

std::size_t Count(const std::string& s, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = s.find(needle); at != std::string::npos; at = s.find(needle, at + 1)) ++n;
  return n;
}

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream f(path);
  for (std::string line; std::getline(f, line);) lines.push_back(line);
  return lines;
}

std::string SdlDriver() {
  const char* d = std::getenv("SDL_AUDIODRIVER");
  return std::string("SDL_AUDIODRIVER=") + (d != nullptr ? d : "dummy");
}

void MeasureProbe(const std::string& probe) {
  TempDir dir;
  PtyProcess::Options o;
  o.argv = {probe, "--pid-file", dir / "pid", "--trace", dir / "trace"};
  o.env = {"TERM=xterm", "COLORTERM=truecolor", "LANG=C.UTF-8", SdlDriver()};
  PtyProcess p(o);
  if (!WaitUntil([&] { return FileExists(dir / "pid"); })) {
    std::printf("probe did not start\n");
    return;
  }
  WaitQuiet(p, 300ms);
  std::printf("probe: first frame %zu bytes (24-bit colour)\n", p.OutputSize());

  std::vector<std::int64_t> latencies;
  std::size_t frame_bytes = 0;
  const int clicks = 40;
  for (int i = 0; i < clicks; ++i) {
    std::this_thread::sleep_for(150ms);  // the probe is back in its idle wait
    const std::size_t before_bytes = p.OutputSize();
    const std::size_t lines_before = Lines(dir / "trace").size();
    const int column = 10 + i % 40, row = 10 + i % 5;
    const std::string report = SgrClick(column, row);
    const std::int64_t sent = MonotonicUs();
    p.Write(report);
    WaitUntil([&] { return Lines(dir / "trace").size() >= lines_before + 2; }, 5s);
    const auto lines = Lines(dir / "trace");
    if (lines.size() < lines_before + 1) continue;
    latencies.push_back(std::stoll(lines[lines_before]) - sent);
    WaitQuiet(p, 100ms);
    frame_bytes += p.OutputSize() - before_bytes;
  }
  std::sort(latencies.begin(), latencies.end());
  if (!latencies.empty()) {
    std::printf(
        "probe: mouse report -> SpeakerChanged over %zu clicks: min %lld, median %lld, 90th %lld, max %lld "
        "us\n",
        latencies.size(), static_cast<long long>(latencies.front()),
        static_cast<long long>(latencies[latencies.size() / 2]),
        static_cast<long long>(latencies[latencies.size() * 9 / 10]),
        static_cast<long long>(latencies.back()));
  }
  std::printf("probe: %zu bytes per click (the click line and the pointer moved)\n",
              frame_bytes / static_cast<std::size_t>(clicks));
  const auto [all, main_thread] = IdleCpuPercent(p.pid(), 10s);
  std::printf("probe: idle CPU at its main loop over 10 s: %.3f %% of a core (main thread %.3f %%)\n", all,
              main_thread);
  p.Write("\x1b");
  p.Wait();
}

void MeasureDemo(const std::string& demo, const char* colours, bool cpu) {
  PtyProcess::Options o;
  o.argv = {demo};
  o.env = {"TERM=xterm", "LANG=C.UTF-8", SdlDriver()};
  if (std::string(colours).starts_with("TERM="))
    o.env[0] = colours;
  else if (colours[0] != '\0')
    o.env.push_back(colours);
  PtyProcess p(o);
  WaitQuiet(p, 1000ms);  // the banner lines have slid in
  const std::string drawing = p.Output();
  const std::size_t frames = Count(drawing, "\x1b[?2026h");
  const std::size_t first = drawing.find("\x1b[?2026l");
  std::printf("demo [%s]: drawing the screen: %zu bytes in %zu frames (first %zu, then %zu per frame)\n",
              colours[0] ? colours : "16 colours", drawing.size(), frames, first,
              frames > 1 ? (drawing.size() - first) / (frames - 1) : 0);
  kill(p.pid(), SIGWINCH);  // a resize redraws everything
  WaitQuiet(p, 300ms);
  std::printf("demo [%s]: full screen %zu bytes\n", colours[0] ? colours : "16 colours",
              p.OutputSize() - drawing.size());
  if (cpu) {
    const auto [all, main_thread] = IdleCpuPercent(p.pid(), 10s);
    std::printf("demo: idle CPU at its main loop over 10 s: %.3f %% of a core (main thread %.3f %%)\n", all,
                main_thread);
  }
  p.Write("\x1b");
  p.Wait();
}

// The demo on a terminal that never reads: once its output has filled the
// terminal's buffer, SIGTERM, and the time until the process has ended
// (looked at every millisecond), at most 10 s.
void MeasureFrozenExit(const std::string& demo) {
  constexpr int kRuns = 5;
  constexpr std::int64_t kGiveUpUs = 10'000'000;
  std::vector<std::int64_t> times_us;
  for (int run = 0; run < kRuns; ++run) {
    PtyProcess::Options o;
    o.argv = {demo};
    o.env = {"TERM=xterm", "COLORTERM=truecolor", "LANG=C.UTF-8", SdlDriver()};
    o.reading = false;
    PtyProcess p(o);
    if (!WaitUntil([&] { return p.OutputBlocked(); }, 10s)) {
      std::printf("demo: the terminal's buffer never filled\n");
      return;
    }
    const std::int64_t sent = MonotonicUs();
    kill(p.pid(), SIGTERM);
    std::int64_t elapsed = -1;
    while (MonotonicUs() - sent < kGiveUpUs) {
      if (p.Ended()) {
        elapsed = MonotonicUs() - sent;
        break;
      }
      std::this_thread::sleep_for(1ms);
    }
    if (elapsed < 0) {
      std::printf("demo: SIGTERM with a terminal that does not read: still running after 10 s (killed)\n");
      return;
    }
    times_us.push_back(elapsed);
    p.Wait();
  }
  std::sort(times_us.begin(), times_us.end());
  std::printf(
      "demo: SIGTERM to the end with a terminal that does not read, %d runs: median %.1f ms, max %.1f ms\n",
      kRuns, static_cast<double>(times_us[times_us.size() / 2]) / 1000,
      static_cast<double>(times_us.back()) / 1000);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--frozen-exit") {
    MeasureFrozenExit(argv[2]);
    return 0;
  }
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: %s <terminal_probe> [<tonekit-demo>]\n       %s --frozen-exit <tonekit-demo>\n",
                 argv[0], argv[0]);
    return 2;
  }
  MeasureProbe(argv[1]);
  if (argc >= 3) {
    MeasureDemo(argv[2], "", false);
    MeasureDemo(argv[2], "TERM=xterm-256color", false);
    MeasureDemo(argv[2], "COLORTERM=truecolor", true);
    MeasureFrozenExit(argv[2]);
  }
  return 0;
}
