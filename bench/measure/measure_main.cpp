// tonekit-measure: runs the demo on pseudo-terminals with SDL's disk audio
// driver and prints what users judge it by (note timing, CPU, terminal
// traffic, latency, start-up), each figure beside the same figure of a
// naive build measured in the same run, so the ratio holds on a noisy
// machine. It asserts nothing: a benchmark measures.
//
// Then the tonekit command plays a score of its own on the same driver.
//
// The shipped demo also runs with the sound card's buffer at other sizes
// (--buffers), beside the rest.
//
//   tonekit-measure [--song N] [--idle-seconds S] [--clicks N] [--startups N]
//                   [--play-notes N] [--buffers N,N,...] [--demo PATH] [--command PATH]
//                   [--naive-render PATH] [--naive-wait PATH]
//                   [--naive-timing PATH] [--no-naive] [--quick] [--keep]
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pty_session.h"
#include "reference.h"
#include "sgr_mouse.h"
#include "stream_analysis.h"

namespace {

using tonekit_bench::Launch;
using tonekit_bench::MonotonicUs;
using tonekit_bench::PtySession;
using tonekit_test::AnalyzeTiming;
using tonekit_test::TimingReport;

constexpr std::string_view kFrameEnd = "\x1b[?2026l";
constexpr int kSlideFrames = 4 * 80;  // four banners of 80 frames each
constexpr int kRate = tonekit_test::kStreamRateHz;

struct Options {
  std::string demo = TONEKIT_DEMO;
  std::string naive_render = TONEKIT_NAIVE_RENDER_DEMO;
  std::string naive_wait = TONEKIT_NAIVE_WAIT_DEMO;
  std::string naive_timing = TONEKIT_NAIVE_TIMING_DEMO;
  std::string preload = TONEKIT_UNBUFFERED_AUDIO_FILE;
  std::string command = TONEKIT_COMMAND;
  int song = 3;
  int play_notes = 200;  // the score `tonekit play` plays; 0: none
  double idle_seconds = 10;
  int clicks = 20;
  int startups = 5;
  // Frames a buffer the shipped demo also runs with, side by side.
  std::vector<int> buffers = {144, 240, 288};
  bool naive = true;
  bool keep = false;
  bool verbose = false;
  std::string analyze;    // a recorded stream to analyze instead of running anything
  std::int64_t from = 0;  // where in it the song's first tone is to be looked for
};

// What one run of one build is asked to measure.
struct Plan {
  bool traffic = false;
  bool idle_cpu = false;
  bool latency = false;
  bool song = false;
};

struct Figures {
  std::string label;
  bool ran = false;
  std::string problem;
  int exit_code = -1;

  double first_frame_ms = -1;
  std::int64_t startup_bytes = -1;
  int startup_frames = 0;
  double slide_frame_bytes = -1;  // mean over the banner slides' frames
  std::int64_t slide_frame_max = -1;
  std::int64_t pointer_move_bytes = -1;
  std::int64_t key_press_bytes = -1;

  double idle_cpu = -1;  // share of one core

  std::vector<double> to_frame_ms;   // report -> the frame drawn right after the speaker change
  std::vector<double> to_sample_ms;  // report -> the device has taken the tone's first sample
  std::vector<double> stream_ms;     // report -> that sample, in stream time

  double song_cpu = -1;
  double song_wall_s = -1;
  double device_rate = -1;  // stream samples per second of wall time, over 48000
  std::optional<TimingReport> timing;
  std::int64_t timeline_samples = 0;
};

// A modern terminal: 24-bit colour, UTF-8. The most bytes per colour.
std::vector<std::string> ModernTerminal() {
  return {"TERM=xterm-256color", "COLORTERM=truecolor", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
}

// The first non-zero sample of the audio file at or after byte `from`,
// as a sample index; -1 while there is none.
class AudioWatch {
 public:
  // The file may not be there yet: it is opened at the first look that
  // finds it.
  explicit AudioWatch(std::string path) : path_(std::move(path)) {}
  ~AudioWatch() {
    if (fd_ >= 0) close(fd_);
  }
  AudioWatch(const AudioWatch&) = delete;
  AudioWatch& operator=(const AudioWatch&) = delete;

  std::int64_t FirstSound(std::int64_t from) {
    if (fd_ < 0 && (fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC)) < 0) return -1;
    from &= ~std::int64_t{1};
    unsigned char buffer[8192];
    for (;;) {
      const ssize_t n = pread(fd_, buffer, sizeof buffer, from);
      if (n < 2) return -1;
      for (ssize_t i = 0; i + 1 < n; i += 2) {
        if (buffer[i] != 0 || buffer[i + 1] != 0) return (from + i) / 2;
      }
      from += n & ~ssize_t{1};
    }
  }

 private:
  std::string path_;
  int fd_ = -1;
};

std::vector<unsigned char> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
double Max(const std::vector<double>& v) { return v.empty() ? -1 : *std::max_element(v.begin(), v.end()); }
// The value 90 % of the samples lie at or below.
double P90(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, (v.size() * 9 + 9) / 10 - 1)];
}

// Offsets just past the end of each frame (one synchronized update).
std::vector<std::size_t> FrameEnds(const std::string& out, std::size_t limit) {
  std::vector<std::size_t> ends;
  for (auto at = out.find(kFrameEnd); at != std::string::npos && at < limit;
       at = out.find(kFrameEnd, at + 1)) {
    ends.push_back(at + kFrameEnd.size());
  }
  return ends;
}

// Runs when it goes out of scope, however Run returns.
struct Then {
  std::function<void()> f;
  ~Then() {
    if (f) f();
  }
};

void Run(const Options& options, const std::string& binary, const Plan& plan, const std::string& audio_file,
         const std::vector<tonekit_test::TimedTone>& timeline, Figures& f,
         std::function<void()> after_latency = nullptr, const std::vector<std::string>& environment = {}) {
  Then signal{std::move(after_latency)};
  PtySession s;
  Launch launch;
  launch.binary = binary;
  launch.audio_file = audio_file;
  launch.preload = options.preload;
  launch.environment = ModernTerminal();
  launch.environment.insert(launch.environment.end(), environment.begin(), environment.end());
  if (!s.Start(launch, f.problem)) return;
  f.ran = true;

  const std::int64_t first = s.WaitFor(kFrameEnd, 0, 5'000'000);
  if (first < 0) {
    f.problem = "no frame within 5 s";
    s.Kill(SIGKILL);
    return;
  }
  f.first_frame_ms = static_cast<double>(first - s.StartedUs()) / 1000;

  // Drawn and polling: nothing more comes until there is input.
  if (!s.WaitQuiet(500'000, 30'000'000)) {
    f.problem = "the screen never settled";
    s.Kill(SIGKILL);
    return;
  }
  f.startup_bytes = static_cast<std::int64_t>(s.Output().size());
  const auto ends = FrameEnds(s.Output(), s.Output().size());
  f.startup_frames = static_cast<int>(ends.size());
  if (ends.size() > kSlideFrames) {
    // The frames after the first (which clears the screen) up to the last
    // banner's last frame.
    std::int64_t sum = 0;
    f.slide_frame_max = 0;
    for (std::size_t k = 1; k < kSlideFrames; ++k) {
      const auto bytes = static_cast<std::int64_t>(ends[k] - ends[k - 1]);
      sum += bytes;
      f.slide_frame_max = std::max(f.slide_frame_max, bytes);
    }
    f.slide_frame_bytes = static_cast<double>(sum) / (kSlideFrames - 1);
  }

  if (plan.idle_cpu) {
    const double cpu0 = s.CpuSeconds();
    const std::int64_t t0 = MonotonicUs();
    const auto idle_us = static_cast<std::int64_t>(options.idle_seconds * 1e6);
    while (MonotonicUs() - t0 < idle_us) s.Pump(idle_us - (MonotonicUs() - t0));
    f.idle_cpu = (s.CpuSeconds() - cpu0) / (static_cast<double>(MonotonicUs() - t0) / 1e6);
  }

  if (plan.traffic) {
    // The pointer onto a key (the driver's cursor follows it), then a press
    // and release there: one note.
    std::size_t before = s.Output().size();
    s.Send(tonekit_test::SgrMouse(35, 40, 10));
    s.WaitQuiet(300'000, 3'000'000);
    f.pointer_move_bytes = static_cast<std::int64_t>(s.Output().size() - before);
    before = s.Output().size();
    s.Send(tonekit_test::SgrMouse(0, 40, 10));
    s.Pump(30'000);
    s.Send(tonekit_test::SgrMouse(0, 40, 10, true));
    s.WaitQuiet(300'000, 3'000'000);
    f.key_press_bytes = static_cast<std::int64_t>(s.Output().size() - before);
  }

  if (plan.latency) {
    AudioWatch audio(audio_file);
    for (int k = 0; k < options.clicks; ++k) {
      // A key the pointer is not on, so the frame after the speaker change
      // moves the driver's cursor: it marks when the change was made.
      const int column = 14 + (k % 2 == 0 ? 3 * k : 40 - 3 * k);
      s.WaitQuiet(300'000, 3'000'000);  // blocked in its idle wait by now
      // Each click at another point of the device's period (up to 13 ms on):
      // clicks a fixed time apart would keep much the same phase to it.
      s.Pump(k * 7'919 % 13'000);
      const std::int64_t audio_before = s.AudioBytes();
      const std::size_t out_before = s.Output().size();
      const std::int64_t sent = s.Send(tonekit_test::SgrClick(column, 10));
      std::int64_t frame_at = -1, sample_at = -1, sample = -1;
      while (MonotonicUs() - sent < 2'000'000 && (frame_at < 0 || sample_at < 0)) {
        s.Pump(200);  // wakes as soon as the frame arrives; looks at the file every 0.2 ms
        if (frame_at < 0 && s.Output().size() > out_before) frame_at = s.ArrivalUs(out_before);
        if (sample_at < 0 && (sample = audio.FirstSound(audio_before)) >= 0) sample_at = MonotonicUs();
      }
      if (frame_at >= 0) f.to_frame_ms.push_back(static_cast<double>(frame_at - sent) / 1000);
      if (sample_at >= 0) {
        f.to_sample_ms.push_back(static_cast<double>(sample_at - sent) / 1000);
        f.stream_ms.push_back(static_cast<double>(sample - audio_before / 2) * 1000 / kRate);
      }
    }
  }

  if (signal.f) std::exchange(signal.f, nullptr)();

  if (plan.song && !timeline.empty()) {
    const double song_us = static_cast<double>(timeline.back().end_us - timeline.front().start_us);
    s.WaitQuiet(300'000, 3'000'000);
    const double cpu0 = s.CpuSeconds();
    const std::int64_t audio_at_click = s.AudioBytes();
    const std::int64_t click =
        s.Send(tonekit_test::SgrClick(tonekit_bench::SongButtonColumn(options.song), 19));
    // The song ends with its title wiped; then the loop waits again. Its
    // program time may run up to 7 % faster than the wall clock (with the
    // device), and nothing else is drawn in its last fifth.
    const auto wipe_after = click + static_cast<std::int64_t>(0.8 * song_us / 1.07);
    for (;;) {
      s.Pump(100'000);
      const std::int64_t now = MonotonicUs();
      if (s.LastOutputUs() > wipe_after && now - s.LastOutputUs() > 1'000'000) break;
      if (static_cast<double>(now - click) > 2 * song_us + 20e6) {
        f.problem = "the song did not end";
        break;
      }
    }
    const std::int64_t end = s.LastOutputUs();
    f.song_wall_s = static_cast<double>(end - click) / 1e6;
    f.song_cpu = (s.CpuSecondsAtLastOutput() - cpu0) / f.song_wall_s;
    const std::int64_t audio_at_end = s.AudioBytesAtLastOutput();
    f.device_rate = static_cast<double>(audio_at_end - audio_at_click) / 2 / f.song_wall_s / kRate;

    f.exit_code = s.Finish(3'000'000);
    const auto bytes = ReadFile(audio_file);
    const auto samples = tonekit_test::DecodeS16Le(bytes);
    const auto expected = tonekit_test::ToSamples(timeline);
    f.timeline_samples = expected.empty() ? 0 : expected.back().end;
    f.timing = AnalyzeTiming(samples, expected, audio_at_click / 2);
  } else {
    f.exit_code = s.Finish(3'000'000);
  }
  if (!options.keep) std::filesystem::remove(audio_file);
}

// `tonekit play` of a score of its own: where its notes land in the stream,
// and how soon after exec the first of them reaches the device.
struct PlayFigures {
  bool ran = false;
  std::string problem;
  int exit_code = -1;
  int notes = 0;
  double first_sample_ms = -1;  // exec -> the first tone's first sample taken
  double device_rate = -1;      // stream samples per second of wall time, over 48000
  std::optional<TimingReport> timing;
};

PlayFigures MeasurePlay(const Options& options, const std::string& work) {
  PlayFigures f;
  const std::string score = tonekit_bench::MeasureScore(options.play_notes);
  const auto timeline = tonekit_bench::ScoreTimeline(score);
  f.notes = static_cast<int>(timeline.size());
  const std::string score_file = work + "/measure.tks";
  std::ofstream(score_file) << score;
  PtySession s;
  Launch launch;
  launch.binary = options.command;
  launch.arguments = {"play", "--quiet", score_file};
  launch.audio_file = work + "/play.raw";
  launch.preload = options.preload;
  if (!s.Start(launch, f.problem)) return f;
  f.ran = true;
  AudioWatch audio(launch.audio_file);
  const double program_s = timeline.empty() ? 0 : static_cast<double>(timeline.back().end_us) / 1e6;
  std::int64_t first_at = -1;
  while (first_at < 0 && MonotonicUs() - s.StartedUs() < 5'000'000) {
    s.Pump(200);
    if (audio.FirstSound(0) >= 0) first_at = MonotonicUs();
  }
  if (first_at >= 0) {
    f.first_sample_ms = static_cast<double>(first_at - s.StartedUs()) / 1000;
    // The device's pace, over most of the score: it plays on until the end
    // however fast the device is (its clock is the program's).
    const std::int64_t bytes_at_first = s.AudioBytes();
    const auto until = first_at + static_cast<std::int64_t>(program_s * 0.9e6);
    while (MonotonicUs() < until) s.Pump(until - MonotonicUs());
    f.device_rate = static_cast<double>(s.AudioBytes() - bytes_at_first) / 2 /
                    (static_cast<double>(MonotonicUs() - first_at) / 1e6) / kRate;
  }
  f.exit_code = s.Finish(static_cast<std::int64_t>(program_s * 1.2e6) + 10'000'000);
  const auto samples = tonekit_test::DecodeS16Le(ReadFile(launch.audio_file));
  f.timing = AnalyzeTiming(samples, tonekit_test::ToSamples(timeline), 0);
  if (!options.keep) std::filesystem::remove(launch.audio_file);
  return f;
}

// Exec to the first frame, several times: start, first frame, SIGTERM.
// `environment` on top of the modern terminal's.
std::vector<double> StartUps(const Options& options, const std::string& binary, const std::string& audio_file,
                             const std::vector<std::string>& environment = {}) {
  std::vector<double> ms;
  for (int k = 0; k < options.startups; ++k) {
    PtySession s;
    Launch launch;
    launch.binary = binary;
    launch.audio_file = audio_file;
    launch.environment = ModernTerminal();
    launch.environment.insert(launch.environment.end(), environment.begin(), environment.end());
    std::string problem;
    if (!s.Start(launch, problem)) break;
    const std::int64_t first = s.WaitFor(kFrameEnd, 0, 5'000'000);
    if (first >= 0) ms.push_back(static_cast<double>(first - s.StartedUs()) / 1000);
    s.Kill(SIGTERM);
  }
  if (!options.keep) std::filesystem::remove(audio_file);
  return ms;
}

// Printing ------------------------------------------------------------------

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Bytes(double bytes) {
  if (bytes < 0) return "-";
  if (bytes < 10'000) return Format("%.0f B", bytes);
  return Format("%.1f KB", bytes / 1024);
}

std::string Percent(double share) { return share < 0 ? "-" : Format("%.2f %%", share * 100); }

std::string Ms(double ms) { return ms < 0 ? "-" : Format(ms < 10 ? "%.2f ms" : "%.1f ms", ms); }

std::string Spread(const std::vector<double>& v) {
  if (v.empty()) return "-";
  return Ms(Median(v)) + " (p90 " + Ms(P90(v)) + ", max " + Ms(Max(v)) + ")";
}

std::string Samples(std::int64_t n) {
  std::string text = (n > 0 ? "+" : "") + std::to_string(n) + " samples";
  if (std::llabs(n) >= kRate / 100) text += " (" + Format("%+.2f s", static_cast<double>(n) / kRate) + ")";
  return text;
}

std::string Verdict(bool known, bool met) { return !known ? "" : met ? "met" : "MISSED"; }

void Row(const std::string& figure, const std::string& ours, const std::string& naive,
         const std::string& goal, const std::string& verdict) {
  std::printf("  %-46s %-36s %-36s %-10s %s\n", figure.c_str(), ours.c_str(), naive.c_str(), goal.c_str(),
              verdict.c_str());
}

void PrintBoundaries(const std::string& label, const TimingReport& t) {
  int shown = 0;
  for (const auto& b : t.boundaries) {
    if (b.Error() == 0 && b.residual <= tonekit_test::kGoodFit) continue;
    if (++shown > 40) break;
    std::printf("  %s: tone %d %s expected %lld landed %lld error %+lld misfit %.4f\n", label.c_str(), b.tone,
                b.start ? "start" : "end  ", static_cast<long long>(b.expected),
                static_cast<long long>(b.landed), static_cast<long long>(b.Error()), b.residual);
  }
}

// --analyze: a stream recorded earlier (signed 16-bit little-endian mono at
// 48 kHz, as SDL's disk driver writes it) against the song's timeline.
int AnalyzeFile(const Options& options) {
  const auto expected = tonekit_test::ToSamples(tonekit_bench::SongTimeline(options.song));
  const auto samples = tonekit_test::DecodeS16Le(ReadFile(options.analyze));
  const auto t = AnalyzeTiming(samples, expected, options.from);
  if (!t.ok) {
    std::printf("%s: %s\n", options.analyze.c_str(), t.problem.c_str());
    return 1;
  }
  std::printf("%s: song %d from sample %lld: largest error %s, drift %s, %d boundaries unmatched\n",
              options.analyze.c_str(), options.song, static_cast<long long>(t.first_sample),
              Samples(t.Worst().Error()).c_str(), Samples(t.Drift()).c_str(), t.Unmatched());
  PrintBoundaries(options.analyze, t);
  return 0;
}

void PrintProblems(const Figures& f) {
  if (!f.problem.empty()) std::printf("  ! %s: %s\n", f.label.c_str(), f.problem.c_str());
  if (f.timing && !f.timing->ok)
    std::printf("  ! %s: timing: %s\n", f.label.c_str(), f.timing->problem.c_str());
  if (f.ran && f.exit_code != 0)
    std::printf("  ! %s ended with exit code %d\n", f.label.c_str(), f.exit_code);
}

bool Usage(const char* why) {
  std::fprintf(stderr,
               "%s\nusage: tonekit-measure [--song 0|1|2|3] [--idle-seconds S] [--clicks N] [--startups N]\n"
               "                       [--play-notes N] [--buffers N,N,...] [--demo PATH] [--command PATH]\n"
               "                       [--naive-render PATH] [--naive-wait PATH]\n"
               "                       [--naive-timing PATH] [--no-naive] [--quick] [--keep] [--verbose]\n"
               "       tonekit-measure --analyze FILE [--song N] [--from SAMPLE]\n",
               why);
  return false;
}

bool Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--song" && value(v)) {
      o.song = std::atoi(v.c_str());
      if (o.song < 0 || o.song > 3) return Usage("--song takes 1, 2 or 3 (0: no song)");
    } else if (a == "--idle-seconds" && value(v)) {
      o.idle_seconds = std::atof(v.c_str());
    } else if (a == "--clicks" && value(v)) {
      o.clicks = std::atoi(v.c_str());
    } else if (a == "--startups" && value(v)) {
      o.startups = std::atoi(v.c_str());
    } else if (a == "--play-notes" && value(v)) {
      o.play_notes = std::atoi(v.c_str());
    } else if (a == "--buffers" && value(v)) {
      o.buffers.clear();  // "": none
      for (std::size_t at = 0; at < v.size();) {
        const std::size_t comma = std::min(v.find(',', at), v.size());
        const int frames = std::atoi(v.substr(at, comma - at).c_str());
        if (frames <= 0 || frames > 8192)
          return Usage("--buffers takes frame counts from 1 to 8192, as 144,240");
        o.buffers.push_back(frames);
        at = comma + 1;
      }
    } else if (a == "--demo" && value(v)) {
      o.demo = v;
    } else if (a == "--command" && value(v)) {
      o.command = v;
    } else if (a == "--naive-render" && value(v)) {
      o.naive_render = v;
    } else if (a == "--naive-wait" && value(v)) {
      o.naive_wait = v;
    } else if (a == "--naive-timing" && value(v)) {
      o.naive_timing = v;
    } else if (a == "--no-naive") {
      o.naive = false;
    } else if (a == "--quick") {
      // A short run that shows the whole chain works: the shortest song,
      // brief idle, few clicks.
      o.song = 2;
      o.idle_seconds = 2;
      o.clicks = 3;
      o.startups = 2;
      o.play_notes = 20;
      o.buffers = {};
    } else if (a == "--keep") {
      o.keep = true;
    } else if (a == "--analyze" && value(v)) {
      o.analyze = v;
    } else if (a == "--from" && value(v)) {
      o.from = std::atoll(v.c_str());
    } else if (a == "--verbose") {
      o.verbose = true;
    } else {
      return Usage(("unknown argument " + a).c_str());
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, options)) return 2;
  if (!options.analyze.empty()) return AnalyzeFile(options);
  signal(SIGPIPE, SIG_IGN);

  char dir_template[] = "/tmp/tonekit-measure-XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (dir == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string work = dir;

  const auto timeline = tonekit_bench::SongTimeline(options.song);
  const auto expected = tonekit_test::ToSamples(timeline);
  std::printf("tonekit-measure: song %d is %zu tones over %.1f s of program time\n", options.song,
              expected.size(), expected.empty() ? 0.0 : static_cast<double>(expected.back().end) / kRate);
  std::printf(
      "  each build on its own pty (80x25, TERM=xterm-256color, COLORTERM=truecolor, UTF-8),\n"
      "  SDL_AUDIODRIVER=disk; the builds run side by side. This takes about %.0f s.\n",
      // The busy-waiting build idles and clicks after the shipped one, then
      // plays the song (with the device some 5 % fast).
      options.startups * 0.4 + 2 * (options.idle_seconds + options.clicks * 0.45 + 3) +
          (expected.empty() ? 0.0 : static_cast<double>(expected.back().end) / kRate / 1.05 + 2));
  std::fflush(stdout);

  Figures shipped, naive_render, naive_wait, naive_timing;
  shipped.label = "tonekit-demo";
  naive_render.label = "naive render";
  naive_wait.label = "naive wait";
  naive_timing.label = "naive timing";

  // Start-ups first, on a quiet machine; then the builds side by side,
  // except that the busy-waiting build starts once the shipped one has
  // measured its latency (a core spinning beside it would only measure how
  // fast the machine wakes a sleeping thread while loaded).
  const std::vector<double> startups = StartUps(options, options.demo, work + "/startup.raw");
  // No driver named: SDL tries its own list first, and on a machine without
  // sound finds none.
  const std::vector<double> startups_no_driver =
      StartUps(options, options.demo, work + "/startup.raw", {"SDL_AUDIODRIVER="});
  // The spinning build waits for every run of the shipped one to measure
  // its latency.
  std::vector<std::promise<void>> latency_measured(1 + options.buffers.size());
  std::vector<std::thread> runs;
  runs.emplace_back([&] {
    Run(options, options.demo, {true, true, true, true}, work + "/shipped.raw", timeline, shipped,
        [&] { latency_measured[0].set_value(); });
  });
  std::vector<Figures> buffers(options.buffers.size());
  for (std::size_t k = 0; k < buffers.size(); ++k) {
    const std::string frames = std::to_string(options.buffers[k]);
    buffers[k].label = "tonekit-demo, " + frames + "-frame buffers";
    runs.emplace_back([&, k, frames] {
      Run(options, options.demo, {false, true, true, true}, work + "/buffer" + frames + ".raw", timeline,
          buffers[k], [&, k] { latency_measured[k + 1].set_value(); },
          {"TONEKIT_MEASURE_BUFFER_FRAMES=" + frames});
    });
  }
  if (options.naive) {
    runs.emplace_back([&] {
      Run(options, options.naive_render, {true, false, false, false}, work + "/render.raw", timeline,
          naive_render);
    });
    runs.emplace_back([&] {
      for (auto& measured : latency_measured) measured.get_future().wait();
      Run(options, options.naive_wait, {false, true, true, true}, work + "/wait.raw", timeline, naive_wait);
    });
    runs.emplace_back([&] {
      Run(options, options.naive_timing, {false, false, false, true}, work + "/timing.raw", timeline,
          naive_timing);
    });
  }
  for (auto& t : runs) t.join();
  // On its own, after the side-by-side runs.
  const PlayFigures play = options.play_notes > 0 ? MeasurePlay(options, work) : PlayFigures{};
  if (!options.keep) std::filesystem::remove_all(work);

  std::printf("\n  %-46s %-36s %-36s %-10s %s\n", "figure", "tonekit-demo", "naive baseline (same run)",
              "goal", "");

  // Note timing.
  const std::string song = "song " + std::to_string(options.song);
  {
    const auto& t = shipped.timing;
    const auto& n = naive_timing.timing;
    const bool known = t && t->ok;
    // The naive player's stream may stop fitting before its song ends (its
    // last changes still queued when it exits): its figures are then over
    // the boundaries found up to there.
    const bool naive_known = n && !n->boundaries.empty();
    const std::string naive_part =
        naive_known && !n->ok ? " (first " + std::to_string(n->boundaries.size()) + ")" : std::string();
    const std::string naive = naive_known ? "max " + Samples(n->Worst().Error()) + naive_part : "-";
    Row("note boundaries, " + song + ": largest error", known ? "max " + Samples(t->Worst().Error()) : "-",
        naive, "+-1 sample",
        Verdict(known, known && std::llabs(t->Worst().Error()) <= 1 && t->Unmatched() == 0));
    Row("  mean |error| over " + std::to_string(known ? t->boundaries.size() : 0) + " starts and ends",
        known ? Format("%.2f samples", t->MeanAbsError()) : "-",
        naive_known ? Format("%.0f samples", n->MeanAbsError()) + naive_part : "-", "", "");
    Row("  drift at the end of the song", known ? Samples(t->Drift()) : "-",
        naive_known ? Samples(n->Drift()) + naive_part : "-", "0", Verdict(known, known && t->Drift() == 0));
    Row("  boundaries the wave does not fit", known ? std::to_string(t->Unmatched()) : "-",
        naive_known ? std::to_string(n->Unmatched()) + naive_part : "-", "0", "");
    // A player on the wall clock stretches by the device's pace alone; the
    // rest of its drift is what its sleeps overshoot.
    if (n && n->ok && naive_timing.device_rate > 0) {
      const auto pace =
          std::llround((naive_timing.device_rate - 1) * static_cast<double>(naive_timing.timeline_samples));
      Row("    of which the device's pace / oversleep", "",
          Samples(pace) + " / " + Samples(n->Drift() - pace), "", "");
    }
    Row("  the song in wall time, titles included",
        shipped.song_wall_s > 0 ? Format("%.1f s", shipped.song_wall_s) : "-",
        naive_timing.song_wall_s > 0 ? Format("%.1f s", naive_timing.song_wall_s) : "-", "", "");
    Row("  device rate against the wall clock",
        shipped.device_rate > 0 ? Format("%.4f", shipped.device_rate) : "-",
        naive_timing.device_rate > 0 ? Format("%.4f", naive_timing.device_rate) : "-", "", "");
  }
  std::printf(
      "      naive timing: a plain sleep_for per wait, speaker changes stamped with the wall clock\n");

  // CPU.
  Row("CPU idle at the main loop (" + Format("%.0f s", options.idle_seconds) + ")", Percent(shipped.idle_cpu),
      Percent(naive_wait.idle_cpu), "< 1 %", Verdict(shipped.idle_cpu >= 0, shipped.idle_cpu < 0.01));
  Row("CPU while playing " + song, Percent(shipped.song_cpu), Percent(naive_wait.song_cpu), "< 3 %",
      Verdict(shipped.song_cpu >= 0, shipped.song_cpu < 0.03));
  std::printf("      naive wait: WaitMs busy-waits, input polling spins\n");

  // Terminal traffic.
  Row("bytes from start to the idle main loop", Bytes(static_cast<double>(shipped.startup_bytes)),
      Bytes(static_cast<double>(naive_render.startup_bytes)), "< 32 KB",
      Verdict(shipped.startup_bytes >= 0, shipped.startup_bytes < 32 * 1024));
  Row("  frames in it", shipped.startup_frames > 0 ? std::to_string(shipped.startup_frames) : "-",
      naive_render.startup_frames > 0 ? std::to_string(naive_render.startup_frames) : "-", "", "");
  Row("  per slide frame (mean, max)",
      shipped.slide_frame_bytes < 0
          ? "-"
          : Bytes(shipped.slide_frame_bytes) + ", " + Bytes(static_cast<double>(shipped.slide_frame_max)),
      naive_render.slide_frame_bytes < 0 ? "-"
                                         : Bytes(naive_render.slide_frame_bytes) + ", " +
                                               Bytes(static_cast<double>(naive_render.slide_frame_max)),
      "", "");
  Row("bytes for one key press (pointer on the key)", Bytes(static_cast<double>(shipped.key_press_bytes)),
      Bytes(static_cast<double>(naive_render.key_press_bytes)), "", "");
  Row("bytes for the pointer moving onto a key", Bytes(static_cast<double>(shipped.pointer_move_bytes)),
      Bytes(static_cast<double>(naive_render.pointer_move_bytes)), "", "");
  std::printf("      naive render: the whole screen redrawn at every flush\n");

  // Latency.
  Row("mouse report -> speaker change (<=)", Spread(shipped.to_frame_ms), Spread(naive_wait.to_frame_ms),
      "< 1 ms", Verdict(!shipped.to_frame_ms.empty(), P90(shipped.to_frame_ms) < 1.0));
  Row("mouse report -> first sample taken", Spread(shipped.to_sample_ms), Spread(naive_wait.to_sample_ms), "",
      "");
  Row("  that sample's place in the stream", Spread(shipped.stream_ms), Spread(naive_wait.stream_ms), "", "");
  std::printf("      the speaker change is bounded by the frame the program draws right after it\n");

  // Start-up.
  Row("exec -> first frame (" + std::to_string(startups.size()) + " starts)", Spread(startups), "-",
      "< 50 ms", Verdict(!startups.empty(), Max(startups) < 50));
  Row("  with no audio driver named", Spread(startups_no_driver), "-", "< 50 ms",
      Verdict(!startups_no_driver.empty(), Max(startups_no_driver) < 50));

  // Buffer sizes.
  if (!buffers.empty()) {
    std::printf("\n  the shipped demo with the sound card's buffer at other sizes, side by side:\n");
    std::printf("  %-24s %-10s %-36s %-20s %-16s %-14s %s\n", "buffer", "idle CPU",
                "report -> first sample taken", "its place in stream", "boundaries", "drift", "device pace");
    for (const Figures& f : buffers) {
      const auto& t = f.timing;
      const bool known = t && t->ok;
      std::printf("  %-24s %-10s %-36s %-20s %-16s %-14s %s\n",
                  f.label.substr(f.label.find(", ") + 2).c_str(), Percent(f.idle_cpu).c_str(),
                  Spread(f.to_sample_ms).c_str(),
                  (Ms(Median(f.stream_ms)) + " (p90 " + Ms(P90(f.stream_ms)) + ")").c_str(),
                  known ? ("max " + Samples(t->Worst().Error())).c_str() : "-",
                  known ? Samples(t->Drift()).c_str() : "-",
                  f.device_rate > 0 ? Format("%.4f", f.device_rate).c_str() : "-");
    }
  }

  // The command.
  if (play.ran) {
    const auto& t = play.timing;
    const bool known = t && t->ok;
    const std::string score = "tonekit play, " + std::to_string(play.notes) + " notes";
    Row(score + ": largest error", known ? "max " + Samples(t->Worst().Error()) : "-", "-", "+-1 sample",
        Verdict(known, known && std::llabs(t->Worst().Error()) <= 1 && t->Unmatched() == 0));
    Row("  drift at the end", known ? Samples(t->Drift()) : "-", "-", "0",
        Verdict(known, known && t->Drift() == 0));
    Row("  boundaries the wave does not fit", known ? std::to_string(t->Unmatched()) : "-", "-", "0", "");
    Row("  exec -> first sample taken", Ms(play.first_sample_ms), "-", "< 50 ms",
        Verdict(play.first_sample_ms >= 0, play.first_sample_ms >= 0 && play.first_sample_ms < 50));
    Row("  device rate against the wall clock", play.device_rate > 0 ? Format("%.4f", play.device_rate) : "-",
        "-", "", "");
  }

  std::printf("\n");
  for (const Figures* f : {&shipped, &naive_render, &naive_wait, &naive_timing}) PrintProblems(*f);
  for (const Figures& f : buffers) PrintProblems(f);
  if (!play.problem.empty()) std::printf("  ! tonekit play: %s\n", play.problem.c_str());
  if (play.timing && !play.timing->ok)
    std::printf("  ! tonekit play: timing: %s\n", play.timing->problem.c_str());
  if (play.ran && play.exit_code != 0)
    std::printf("  ! tonekit play ended with exit code %d\n", play.exit_code);
  if (shipped.timing && shipped.timing->ok && shipped.timing->Worst().Error() != 0) {
    const auto w = shipped.timing->Worst();
    std::printf("  worst boundary: tone %d %s, expected at %lld, landed at %lld\n", w.tone,
                w.start ? "start" : "end", static_cast<long long>(w.expected),
                static_cast<long long>(w.landed));
  }
  if (options.verbose) {
    for (const Figures* f : {&shipped, &naive_timing}) {
      if (f->timing && f->timing->ok) PrintBoundaries(f->label, *f->timing);
    }
    if (play.timing && play.timing->ok) PrintBoundaries("tonekit play", *play.timing);
  }
  // Only a measurement that could not be made is a failure.
  return shipped.ran && shipped.problem.empty() ? 0 : 1;
}
