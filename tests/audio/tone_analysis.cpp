// Each change is located by fitting: the ideal wave (the synthesizer, tested
// on its own) is run up to just before the change, then tried with the
// change at every candidate sample; the candidate that matches the recorded
// samples best is where it landed. Frequencies are measured apart from
// that, from the zero crossings.
#include "tone_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>

#include "platform/sound/square_wave.h"

namespace tonekit_test {
namespace {

using platform::sound::EventSource;
using platform::sound::SampleAtUs;
using platform::sound::SpeakerEvent;
using platform::sound::SquareWave;
using platform::sound::ToneFrequencyHz;

constexpr int kHalf = SquareWave::kKernelHalfWidth;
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

class ListSource final : public EventSource {
 public:
  ListSource() = default;
  ListSource(const std::vector<SpeakerEvent>& events, std::int64_t position) : events_(events) {
    for (auto& e : events_) e.position = position;
  }
  const SpeakerEvent* Peek() override { return next_ < events_.size() ? &events_[next_] : nullptr; }
  void Pop() override { ++next_; }

 private:
  std::vector<SpeakerEvent> events_;
  std::size_t next_ = 0;
};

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

}  // namespace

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

std::vector<float> ReadS16Le(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<float> samples;
  unsigned char bytes[2];
  while (in.read(reinterpret_cast<char*>(bytes), 2)) {
    const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8));
    samples.push_back(static_cast<float>(value) / 32767.0f);
  }
  return samples;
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
  ListSource nothing;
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
    ListSource quiet;
    Run(model, lo - kHalf + 1, quiet, samples, &report.max_residual_lsb);
    std::vector<double> errors;
    for (std::int64_t c = lo; c <= hi; ++c) {
      SquareWave trial = model;
      ListSource source(changes[i].events, c);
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
    ListSource source(changes[i].events, best);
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

}  // namespace tonekit_test
