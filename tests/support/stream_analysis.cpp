// Changes are placed by fitting the ideal wave (the synthesizer, tested on
// its own) to the recording. AnalyzeStream runs it up to just before each
// change, then tries the change at every candidate sample; the candidate
// that matches the recorded samples best is where it landed. Frequencies
// are measured apart from that, from the zero crossings. AnalyzeTiming
// tries the candidates around each rough place and fits the wave's level
// for each.
#include "stream_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>

#include "list_event_source.h"
#include "platform/sound/square_wave.h"
#include "platform/speaker.h"

namespace tonekit_test {
namespace {

using platform::sound::EventSource;
using platform::sound::SampleAtUs;
using platform::sound::SpeakerEvent;
using platform::sound::SquareWave;
using platform::sound::ToneFrequencyHz;

constexpr int kHalf = SquareWave::kKernelHalfWidth;

// Every change a player made -----------------------------------------------

// Fits closer than this (a sum of squares, on a -1..1 scale) are the same:
// rounding to 16 bits makes some 1e-8; a change one sample off, some 1e-2.
constexpr double kTie = 1e-6;

// The calls stamped with one time, and the state they leave.
struct Change {
  std::int64_t at_us = 0;
  std::int64_t called_us = 0;
  std::vector<SpeakerEvent> events;
  bool on = false;
  std::uint16_t divisor = 0;
};

std::vector<Change> Group(const std::vector<PlayedChange>& played) {
  std::vector<Change> changes;
  bool on = false;
  for (std::size_t i = 0; i < played.size();) {
    Change change{played[i].at_us, played[i].called_us, {}, on, 0};
    bool restarts = false;
    for (; i < played.size() && played[i].at_us == change.at_us; ++i) {
      change.events.push_back({0, played[i].on, played[i].divisor});
      change.on = played[i].on;
      change.divisor = played[i].divisor;
      restarts = restarts || played[i].on;
    }
    // A zero-length note (on and off at once from silence) changes nothing.
    if (change.on != on || (change.on && restarts)) changes.push_back(change);
    on = change.on;
  }
  return changes;
}

// The events of one change, all at `position`: a place tried for it.
ListEventSource EventsAt(std::vector<SpeakerEvent> events, std::int64_t position) {
  for (auto& e : events) e.position = position;
  return ListEventSource(std::move(events));
}

float At(const std::vector<float>& samples, std::int64_t n) {
  return n >= 0 && n < static_cast<std::int64_t>(samples.size()) ? samples[static_cast<std::size_t>(n)]
                                                                 : 0.0f;
}

// Runs `wave` up to (not including) sample `to`; returns the squared
// difference from the recording and widens *max_diff.
double Run(SquareWave& wave, std::int64_t to, EventSource& source, const std::vector<float>& samples,
           double* max_diff) {
  double sum = 0;
  std::vector<float> out;
  if (to > wave.Position()) out.resize(static_cast<std::size_t>(to - wave.Position()));
  const std::int64_t from = wave.Position();
  wave.Render(out, source);
  for (std::size_t k = 0; k < out.size(); ++k) {
    const double d = static_cast<double>(At(samples, from + static_cast<std::int64_t>(k))) - out[k];
    sum += d * d;
    if (max_diff != nullptr) *max_diff = std::max(*max_diff, std::fabs(d));
  }
  return sum;
}

// Relative frequency error of the tone in [from, to), or nullopt when too
// few edges lie inside to tell.
std::optional<double> FrequencyError(const std::vector<float>& samples, std::int64_t start, std::int64_t from,
                                     std::int64_t to, std::uint16_t divisor) {
  const double expected_hz = ToneFrequencyHz(divisor);
  const double half = platform::sound::kSampleRateHz / (2 * expected_hz);
  std::vector<std::pair<double, double>> points;  // (edge index, crossing time)
  for (std::int64_t n = std::max<std::int64_t>(from, 1); n < to; ++n) {
    const double a = At(samples, n - 1), b = At(samples, n);
    if ((a < 0) == (b < 0) || a == b) continue;
    const double t = static_cast<double>(n - 1) + a / (a - b);
    points.emplace_back(std::round((t - static_cast<double>(start)) / half), t);
  }
  if (points.size() < 6) return std::nullopt;
  double mk = 0, mt = 0;
  for (const auto& [k, t] : points) mk += k, mt += t;
  mk /= static_cast<double>(points.size());
  mt /= static_cast<double>(points.size());
  double num = 0, den = 0;
  for (const auto& [k, t] : points) num += (k - mk) * (t - mt), den += (k - mk) * (k - mk);
  if (den == 0) return std::nullopt;
  const double measured_hz = platform::sound::kSampleRateHz / (2 * num / den);
  return std::fabs(measured_hz / expected_hz - 1);
}

// The tones of a timeline -------------------------------------------------

constexpr double kTimerHz = platform::kTimerClockHz;
// A run of this many samples near zero is silence: inside a tone the wave
// only passes zero at its edges, for a sample or so.
constexpr int kSilenceRun = 48;
// A zero crossing this far (in samples) from the tone's grid is not the tone's.
constexpr double kGridTolerance = 0.3;
// The exact placement searches this far around the rough one, then farther
// once if the best lies at the edge.
constexpr int kFineRange = 8;
constexpr int kWideRange = 64;
constexpr int kMargin = 24;

double HalfPeriod(std::uint16_t divisor) {
  return kStreamRateHz * (divisor == 0 ? 65536.0 : divisor) / (2 * kTimerHz);
}

// The synthesizer's wave from `base` on, at unit amplitude.
class Model {
 public:
  explicit Model(std::int64_t base) : base_(base), wave_(1.0) {}

  void Add(std::int64_t at, bool on, std::uint16_t divisor) {
    source_.events.push_back(SpeakerEvent{at - base_, on, divisor});
  }
  std::int64_t Position() const { return base_ + wave_.Position(); }
  // Renders up to `end`, keeping what lies at or after `keep_from`.
  void RenderTo(std::int64_t end, std::int64_t keep_from, std::vector<float>& kept) {
    float chunk[512];
    while (Position() < end) {
      const auto n = static_cast<std::size_t>(std::min<std::int64_t>(512, end - Position()));
      const std::int64_t at = Position();
      wave_.Render(std::span<float>(chunk, n), source_);
      for (std::size_t k = 0; k < n; ++k)
        if (at + static_cast<std::int64_t>(k) >= keep_from) kept.push_back(chunk[k]);
    }
  }

 private:
  std::int64_t base_;
  SquareWave wave_;
  ListEventSource source_;
};

class Analyzer {
 public:
  Analyzer(std::span<const float> x, double amplitude) : x_(x), a_(amplitude) {}

  std::int64_t size() const { return static_cast<std::int64_t>(x_.size()); }
  float at(std::int64_t n) const { return x_[static_cast<std::size_t>(n)]; }

  // The first rise through half the level from `from`: a tone starting out
  // of silence starts high.
  std::optional<std::int64_t> Onset(std::int64_t from) const {
    for (std::int64_t n = std::max<std::int64_t>(from, 1); n < size(); ++n) {
      if (at(n) < 0.5 * a_) continue;
      if (at(n - 1) >= at(n)) return n;
      const double p = static_cast<double>(n - 1) + (0.5 * a_ - at(n - 1)) / (at(n) - at(n - 1));
      return std::llround(p);
    }
    return std::nullopt;
  }

  // Where the tone starting at `start` falls silent.
  std::optional<std::int64_t> Offset(std::int64_t start) const {
    int quiet = 0;
    for (std::int64_t n = start + kHalf + 1; n < size(); ++n) {
      quiet = std::abs(at(n)) < 0.25 * a_ ? quiet + 1 : 0;
      if (quiet < kSilenceRun) continue;
      std::int64_t k = n - kSilenceRun;
      while (k > start && std::abs(at(k)) < 0.5 * a_) --k;
      const double hi = std::abs(at(k)), lo = std::abs(at(k + 1));
      if (hi < 0.5 * a_ || hi <= lo) return k + 1;
      return std::llround(static_cast<double>(k) + (hi - 0.5 * a_) / (hi - lo));
    }
    return std::nullopt;
  }

  // Where the tone starting at `start` (half period h) gives way to the
  // next (half period h_next) with no silence between, judged from the
  // first zero crossing off the old tone's grid. The new tone restarts
  // high, so that crossing is its start or one of its first edges (an edge
  // can fall on the old grid by chance, or merge with the restart): the
  // places the change may be at.
  std::vector<std::int64_t> Legato(std::int64_t start, double h, double h_next, std::int64_t limit) const {
    limit = std::min(limit, size() - 1);
    for (std::int64_t n = start + kHalf + 1; n < limit; ++n) {
      const float u = at(n), v = at(n + 1);
      if ((u > 0) == (v > 0)) continue;
      const double c = static_cast<double>(n) + u / (u - v);
      const bool rising = v > u;
      const double k = std::round((c - static_cast<double>(start)) / h);
      const double dev = c - static_cast<double>(start) - k * h;
      const bool falling_edge = std::fmod(k, 2.0) != 0;  // odd edges of a tone that starts high fall
      if (k >= 1 && std::abs(dev) <= kGridTolerance && falling_edge != rising) continue;
      std::vector<std::int64_t> places;
      for (int edge = 0; edge <= 3; ++edge) {
        const auto b = std::llround(c - edge * h_next);
        if (b > start + kHalf) places.push_back(b);
      }
      return places;
    }
    return {};
  }

  // A change to be placed: the tone before it (none for a start out of
  // silence) and the divisor after it (none when silence follows).
  struct Change {
    std::optional<std::pair<std::int64_t, std::uint16_t>> before;
    std::optional<std::uint16_t> after;
    std::int64_t limit = 0;  // the stream is not this change's beyond here
  };

  struct Fit {
    std::int64_t at = 0;
    double residual = 0;
  };

  // The exact place of a change near `rough`.
  Fit Place(const Change& change, std::int64_t rough) const {
    Fit fit = Search(change, rough, kFineRange);
    if (std::abs(fit.at - rough) == kFineRange || fit.residual > kGoodFit) {
      const Fit wide = Search(change, rough, kWideRange);
      if (wide.residual < fit.residual) fit = wide;
    }
    return fit;
  }

  // The best of several rough places.
  Fit PlaceBest(const Change& change, const std::vector<std::int64_t>& roughs) const {
    Fit best{roughs.empty() ? 0 : roughs.front(), 1e9};
    for (const std::int64_t rough : roughs) {
      const Fit fit = Place(change, rough);
      if (fit.residual < best.residual) best = fit;
    }
    return best;
  }

 private:
  Fit Search(const Change& change, std::int64_t rough, int range) const {
    const auto& tone = change.before;
    std::int64_t lo = rough - range - kMargin, hi = rough + range + kMargin;
    // A tone that restarts high out of a high level shows its start only
    // at its first edge: the window reaches past its second.
    if (change.after && tone) hi += static_cast<std::int64_t>(std::ceil(4 * HalfPeriod(*change.after)));
    if (tone) lo = std::max(lo, tone->first + kHalf + 1);
    lo = std::max<std::int64_t>(lo, 0);
    hi = std::min({hi, size(), std::max(change.limit, rough + range + kMargin)});
    Fit best{rough, 1e9};
    if (hi - lo < 8) return best;

    // The tone up to the window, rendered once.
    const std::int64_t base = (tone ? tone->first : lo) - 2 * kHalf;
    Model prefix(base);
    if (tone) prefix.Add(tone->first, true, tone->second);
    std::vector<float> unused;
    prefix.RenderTo(lo - kHalf - 4, std::numeric_limits<std::int64_t>::max(), unused);

    double sxx = 0;
    for (std::int64_t n = lo; n < hi; ++n) sxx += static_cast<double>(at(n)) * at(n);
    std::vector<float> m;
    for (std::int64_t b = std::max(rough - range, lo + 1); b <= std::min<std::int64_t>(rough + range, hi - 1);
         ++b) {
      Model model = prefix;
      if (tone) model.Add(b, false, tone->second);
      if (change.after) model.Add(b, true, *change.after);
      m.clear();
      model.RenderTo(hi, lo, m);
      double sxm = 0, smm = 0;
      for (std::size_t k = 0; k < m.size(); ++k) {
        sxm += static_cast<double>(at(lo + static_cast<std::int64_t>(k))) * m[k];
        smm += static_cast<double>(m[k]) * m[k];
      }
      // The best-fitting level for this placement, and what is left over.
      const double sse = smm > 0 ? sxx - sxm * sxm / smm : sxx;
      const double rms = std::sqrt(std::max(sse, 0.0) / static_cast<double>(hi - lo)) / a_;
      if (rms < best.residual - 1e-12 ||
          (std::abs(rms - best.residual) <= 1e-12 && std::abs(b - rough) < std::abs(best.at - rough))) {
        best = {b, rms};
      }
    }
    return best;
  }

  std::span<const float> x_;
  double a_;
};

// The level of the square wave: most of a tone's samples sit on it.
double EstimateAmplitude(std::span<const float> x, std::int64_t from) {
  float peak = 0;
  for (auto n = static_cast<std::size_t>(from); n < x.size(); ++n) peak = std::max(peak, std::abs(x[n]));
  if (peak <= 0) return 0;
  std::vector<float> levels;
  for (auto n = static_cast<std::size_t>(from); n < x.size(); ++n)
    if (std::abs(x[n]) > 0.4f * peak) levels.push_back(std::abs(x[n]));
  std::nth_element(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 2),
                   levels.end());
  return levels[levels.size() / 2];
}

}  // namespace

std::vector<float> DecodeS16Le(std::span<const unsigned char> bytes) {
  std::vector<float> out(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto raw = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    out[i] = static_cast<float>(static_cast<std::int16_t>(raw)) / 32767.0f;
  }
  return out;
}

std::vector<float> ReadS16Le(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> bytes(std::istreambuf_iterator<char>(in), {});
  return DecodeS16Le(bytes);
}

bool WriteChanges(const std::string& path, const std::vector<PlayedChange>& changes) {
  std::ofstream out(path);
  for (const auto& c : changes)
    out << c.at_us << ' ' << (c.on ? 1 : 0) << ' ' << c.divisor << ' ' << c.called_us << '\n';
  return static_cast<bool>(out);
}

std::optional<std::vector<PlayedChange>> ReadChanges(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::vector<PlayedChange> changes;
  PlayedChange c;
  int on = 0;
  while (in >> c.at_us >> on >> c.divisor >> c.called_us) {
    c.on = on != 0;
    changes.push_back(c);
  }
  return changes;
}

StreamReport AnalyzeStream(const std::vector<float>& samples, const std::vector<PlayedChange>& played,
                           double amplitude, int search) {
  StreamReport report;
  const std::vector<Change> changes = Group(played);
  report.changes = static_cast<int>(changes.size());
  if (changes.empty() || !changes.front().on) {
    report.problem = "the sequence does not start with a tone";
    return report;
  }
  // The first change from silence: the first sample that is clearly not.
  std::int64_t first = 0;
  while (first < static_cast<std::int64_t>(samples.size()) &&
         std::fabs(At(samples, first)) < 0.25 * amplitude) {
    ++first;
  }
  if (first == static_cast<std::int64_t>(samples.size())) {
    report.problem = "the stream is silent";
    return report;
  }
  std::int64_t offset = first - SampleAtUs(changes.front().at_us);  // refined by the first fit

  SquareWave model(amplitude);
  ListEventSource nothing;
  std::vector<std::int64_t> landed;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const std::int64_t expected = SampleAtUs(changes[i].at_us) + offset;
    const std::int64_t lo = std::max(expected - search, model.Frontier());
    const std::int64_t hi = expected + search;
    // Compare up to where the next change could start to show.
    std::int64_t end = hi + 2 * kHalf;
    if (i + 1 < changes.size())
      end = std::min(end, SampleAtUs(changes[i + 1].at_us) + offset - search - kHalf);
    if (hi < lo || end <= hi) {
      report.problem = "change " + std::to_string(i) + " is too close to its neighbours to place";
      return report;
    }
    ListEventSource quiet;
    Run(model, lo - kHalf + 1, quiet, samples, &report.max_residual_lsb);
    std::vector<double> errors;
    for (std::int64_t c = lo; c <= hi; ++c) {
      SquareWave trial = model;
      ListEventSource source = EventsAt(changes[i].events, c);
      errors.push_back(Run(trial, end, source, samples, nullptr));
    }
    // A change can look the same at several samples (a tone restarted at
    // the level it had, with no edge of its own before the next change):
    // of those that fit, take the one nearest to where it should be.
    const double least = *std::min_element(errors.begin(), errors.end());
    std::int64_t best = lo;
    int fitting = 0;
    for (std::int64_t c = lo; c <= hi; ++c) {
      if (errors[static_cast<std::size_t>(c - lo)] > least + kTie) continue;
      ++fitting;
      if (std::abs(c - expected) < std::abs(best - expected) || fitting == 1) best = c;
    }
    if (fitting == 1) ++report.pinned;
    if (i == 0) offset = best - SampleAtUs(changes[i].at_us);
    const std::int64_t error = best - (SampleAtUs(changes[i].at_us) + offset);
    report.max_error_samples = std::max(report.max_error_samples, std::abs(error));
    // A change outside the search range shows as a fit at its edge.
    if (std::abs(best - expected) >= search && i > 0) {
      report.problem = "change " + std::to_string(i) + " is " + std::to_string(best - expected) +
                       " samples or more from where its stamp puts it";
      return report;
    }
    ListEventSource source = EventsAt(changes[i].events, best);
    Run(model, best - kHalf + 2, source, samples, &report.max_residual_lsb);
    landed.push_back(best);
  }
  Run(model, static_cast<std::int64_t>(samples.size()), nothing, samples, &report.max_residual_lsb);
  report.max_residual_lsb *= 32767.0;

  report.first_sample = landed.front();
  report.timeline_samples = SampleAtUs(changes.back().at_us) - SampleAtUs(changes.front().at_us);
  report.drift_samples = (landed.back() - landed.front()) - report.timeline_samples;
  for (std::size_t i = 0; i + 1 < changes.size(); ++i) {
    if (!changes[i].on) continue;
    const auto error =
        FrequencyError(samples, landed[i], landed[i] + kHalf, landed[i + 1] - kHalf, changes[i].divisor);
    if (!error) continue;
    ++report.tones_measured;
    report.max_frequency_error = std::max(report.max_frequency_error, *error);
  }
  report.ok = true;
  return report;
}

std::vector<ExpectedTone> ToSamples(const std::vector<TimedTone>& tones) {
  std::vector<ExpectedTone> out;
  std::int64_t t0 = 0;
  for (const TimedTone& t : tones) {
    if (t.end_us <= t.start_us) continue;
    if (out.empty()) t0 = t.start_us;
    // Whole milliseconds from the first start: exact multiples of 48.
    auto samples = [t0](std::int64_t us) { return ((us - t0) * 48 + 500) / 1000; };
    out.push_back({samples(t.start_us), samples(t.end_us), t.divisor});
  }
  return out;
}

Boundary TimingReport::Worst() const {
  Boundary worst;
  for (const Boundary& b : boundaries)
    if (std::abs(b.Error()) > std::abs(worst.Error())) worst = b;
  return worst;
}

std::int64_t TimingReport::Drift() const { return boundaries.empty() ? 0 : boundaries.back().Error(); }

double TimingReport::MeanAbsError() const {
  if (boundaries.empty()) return 0;
  double sum = 0;
  for (const Boundary& b : boundaries) sum += static_cast<double>(std::abs(b.Error()));
  return sum / static_cast<double>(boundaries.size());
}

int TimingReport::Unmatched() const {
  int count = 0;
  for (const Boundary& b : boundaries) count += b.residual > kGoodFit ? 1 : 0;
  return count;
}

double TimingReport::WorstResidual() const {
  double worst = 0;
  for (const Boundary& b : boundaries) worst = std::max(worst, b.residual);
  return worst;
}

TimingReport AnalyzeTiming(std::span<const float> samples, const std::vector<ExpectedTone>& expected,
                           std::int64_t from) {
  TimingReport report;
  if (expected.empty()) {
    report.problem = "no tones expected";
    return report;
  }
  report.amplitude = EstimateAmplitude(samples, from);
  if (report.amplitude <= 0) {
    report.problem = "the stream is silent";
    return report;
  }
  const Analyzer an(samples, report.amplitude);

  const auto first = an.Onset(from);
  if (!first) {
    report.problem = "no tone in the stream";
    return report;
  }
  const auto limit_after = [&expected](std::size_t i) {
    // Where the tone after a change ends at the earliest, give or take.
    return (expected[i].end - expected[i].start) / 2;
  };
  Analyzer::Fit start = an.Place({std::nullopt, expected[0].divisor, *first + limit_after(0)}, *first);
  report.first_sample = start.at;

  for (std::size_t i = 0; i < expected.size(); ++i) {
    const ExpectedTone& tone = expected[i];
    const int index = static_cast<int>(i);
    report.boundaries.push_back({index, true, tone.start, start.at - report.first_sample, start.residual});
    const bool legato = i + 1 < expected.size() && expected[i + 1].start == tone.end;
    const std::int64_t predicted_end = start.at + (tone.end - tone.start);
    Analyzer::Change change{std::make_pair(start.at, tone.divisor), std::nullopt, 0};
    std::vector<std::int64_t> roughs;
    if (legato) {
      change.after = expected[i + 1].divisor;
      const std::int64_t slack = std::max<std::int64_t>(4800, (tone.end - tone.start) / 5);
      roughs =
          an.Legato(start.at, HalfPeriod(tone.divisor), HalfPeriod(*change.after), predicted_end + slack);
      // Also the timeline's guess: the only one when the change of phase is
      // too small to see in the crossings (a note that follows itself).
      roughs.push_back(predicted_end);
    } else if (const auto offset = an.Offset(start.at)) {
      roughs.push_back(*offset);
    } else {
      report.problem = "tone " + std::to_string(i) + " never ends in the stream";
      return report;
    }
    change.limit = roughs.front() + (legato ? limit_after(i + 1) : 0);
    Analyzer::Fit end = an.PlaceBest(change, roughs);
    bool gap = !legato;
    if (legato && end.residual > kGoodFit) {
      // A player that lets the two changes of a legato step fall into
      // different audio buffers leaves a gap between the notes.
      if (const auto offset = an.Offset(start.at);
          offset && *offset < predicted_end + 4800 + (tone.end - tone.start) / 5) {
        const Analyzer::Fit silent = an.Place({change.before, std::nullopt, 0}, *offset);
        if (silent.residual < end.residual) end = silent, gap = true;
      }
    }
    report.boundaries.push_back({index, false, tone.end, end.at - report.first_sample, end.residual});
    if (i + 1 == expected.size()) break;
    if (!gap) {
      start = end;
      continue;
    }
    const auto onset = an.Onset(end.at + kMargin);
    if (!onset) {
      report.problem = "tone " + std::to_string(i + 1) + " never starts in the stream";
      return report;
    }
    start = an.Place({std::nullopt, expected[i + 1].divisor, *onset + limit_after(i + 1)}, *onset);
  }
  report.ok = true;
  return report;
}

}  // namespace tonekit_test
