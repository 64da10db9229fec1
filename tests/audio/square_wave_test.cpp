// The speaker's synthesizer on its own: pitch, where changes land, legato,
// band limiting and the silence around a tone.
#include "platform/sound/square_wave.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "list_event_source.h"

namespace platform::sound {
namespace {

constexpr double kA = kSpeakerAmplitude;
constexpr int kHalf = SquareWave::kKernelHalfWidth;

using tonekit_test::ListEventSource;

std::vector<float> Play(const std::vector<SpeakerEvent>& events, std::size_t count, std::size_t chunk = 0) {
  SquareWave wave(kA);
  ListEventSource source(events);
  std::vector<float> out(count);
  if (chunk == 0) chunk = count;
  for (std::size_t at = 0; at < count; at += chunk) {
    wave.Render(std::span<float>(out).subspan(at, std::min(chunk, count - at)), source);
  }
  return out;
}

double HalfPeriod(std::uint16_t divisor) { return kSampleRateHz / (2 * ToneFrequencyHz(divisor)); }

// Zero crossings in [from, to), interpolated between samples.
std::vector<double> Crossings(const std::vector<float>& x, std::size_t from, std::size_t to) {
  std::vector<double> out;
  for (std::size_t n = std::max<std::size_t>(from, 1); n < to; ++n) {
    if ((x[n - 1] < 0) != (x[n] < 0) && x[n - 1] != x[n]) {
      out.push_back(static_cast<double>(n - 1) + x[n - 1] / (x[n - 1] - x[n]));
    }
  }
  return out;
}

// Where the tone whose edges are these crossings started (its first edge).
double PhaseStart(const std::vector<double>& crossings, double start_guess, double half) {
  std::vector<double> starts;
  for (double c : crossings) starts.push_back(c - std::round((c - start_guess) / half) * half);
  std::nth_element(starts.begin(), starts.begin() + static_cast<std::ptrdiff_t>(starts.size() / 2),
                   starts.end());
  return starts[starts.size() / 2];
}

// Amplitude of the component at frequency_hz (Blackman-Harris window).
double Amplitude(const std::vector<float>& x, std::size_t from, std::size_t count, double frequency_hz) {
  double re = 0, im = 0, weights = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const double t = 2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(count - 1);
    const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
    const double phase = 2 * std::numbers::pi * frequency_hz * static_cast<double>(k) / kSampleRateHz;
    re += w * x[from + k] * std::cos(phase);
    im += w * x[from + k] * std::sin(phase);
    weights += w;
  }
  return 2 * std::hypot(re, im) / weights;
}

TEST(SquareWave, PlaysTheTimersFrequency) {
  // The top and bottom notes, A+1, a divisor that is odd, the lowest tone the
  // speaker routine lets through, and 0 standing for 65536.
  for (const std::uint16_t divisor : std::vector<std::uint16_t>{284, 2711, 42613, 1193, 62799, 0}) {
    SCOPED_TRACE(divisor);
    const auto x = Play({{100, true, divisor}}, 2 * kSampleRateHz);
    const double half = HalfPeriod(divisor);
    const auto crossings = Crossings(x, 100 + kHalf, x.size());
    ASSERT_GE(crossings.size(), 20u);
    // Least-squares slope of crossing time against edge number.
    double mk = 0, mt = 0, num = 0, den = 0;
    std::vector<double> ks;
    for (double c : crossings) ks.push_back(std::round((c - 100) / half));
    for (std::size_t i = 0; i < ks.size(); ++i) mk += ks[i], mt += crossings[i];
    mk /= static_cast<double>(ks.size());
    mt /= static_cast<double>(ks.size());
    for (std::size_t i = 0; i < ks.size(); ++i)
      num += (ks[i] - mk) * (crossings[i] - mt), den += (ks[i] - mk) * (ks[i] - mk);
    const double measured_hz = kSampleRateHz / (2 * num / den);
    EXPECT_NEAR(measured_hz / (1193182.0 / (divisor == 0 ? 65536 : divisor)), 1.0, 1e-6);
  }
}

TEST(SquareWave, ChangesLandOnTheirSamples) {
  // Each edge passes half way at its sample: a start rises through +A/2
  // there, a stop falls through half the level it stops from; silence
  // around the tones is exactly zero. The tones are chosen so that none of
  // their own edges lies within a step's width of a stop.
  struct Tone {
    std::int64_t start, stop;
    std::uint16_t divisor;
  };
  const std::vector<Tone> tones = {
      {1000, 5800, 4554}, {9000, 11421, 2711}, {11469, 11517, 42613}, {20000, 30012, 2399}};
  std::vector<SpeakerEvent> events;
  for (const auto& t : tones) {
    const double half = HalfPeriod(t.divisor);
    const double edges = static_cast<double>(t.stop - t.start) / half;
    ASSERT_GT(std::min(edges - std::floor(edges), std::ceil(edges) - edges) * half, kHalf) << t.start;
    events.push_back({t.start, true, t.divisor});
    events.push_back({t.stop, false, t.divisor});
  }
  const auto x = Play(events, 32000);
  std::int64_t silent_from = 0;
  for (const auto& t : tones) {
    SCOPED_TRACE(t.start);
    for (std::int64_t n = silent_from; n <= t.start - kHalf; ++n)
      ASSERT_EQ(x[static_cast<std::size_t>(n)], 0.0f) << n;
    const auto at = [&](std::int64_t n) { return static_cast<double>(x[static_cast<std::size_t>(n)]); };
    EXPECT_NEAR(at(t.start), kA / 2, 1e-6);
    EXPECT_LT(at(t.start - 1), kA / 2);
    EXPECT_GT(at(t.start + 1), kA / 2);
    const double level = at(t.stop - kHalf) > 0 ? kA : -kA;
    EXPECT_NEAR(at(t.stop), level / 2, 1e-6);
    EXPECT_GT(std::fabs(at(t.stop - 1)), kA / 2);
    EXPECT_LT(std::fabs(at(t.stop + 1)), kA / 2);
    silent_from = t.stop + kHalf;
  }
  for (auto n = static_cast<std::size_t>(silent_from); n < x.size(); ++n) ASSERT_EQ(x[n], 0.0f) << n;
}

TEST(SquareWave, LegatoNotesFollowWithoutAGap) {
  // As the note player plays them: off and on again at the same sample.
  const std::vector<std::uint16_t> divisors = {2711, 284, 42613, 1193};
  std::vector<SpeakerEvent> events;
  const std::int64_t start = 500, length = 4080;  // 85 ms
  for (std::size_t i = 0; i < divisors.size(); ++i) {
    const std::int64_t at = start + static_cast<std::int64_t>(i) * length;
    if (i > 0) events.push_back({at, false, divisors[i - 1]});
    events.push_back({at, true, divisors[i]});
  }
  const std::int64_t end = start + static_cast<std::int64_t>(divisors.size()) * length;
  events.push_back({end, false, divisors.back()});
  const auto x = Play(events, static_cast<std::size_t>(end + 200));

  // Nowhere between the first start and the last stop does the level rest
  // near zero for longer than an edge takes to cross it.
  int quiet_run = 0, longest = 0;
  for (auto n = static_cast<std::size_t>(start); n < static_cast<std::size_t>(end); ++n) {
    quiet_run = std::fabs(x[n]) < kA / 2 ? quiet_run + 1 : 0;
    longest = std::max(longest, quiet_run);
  }
  EXPECT_LE(longest, 1);
  // Each note's wave starts at its own boundary.
  for (std::size_t i = 0; i < divisors.size(); ++i) {
    const auto at = static_cast<std::size_t>(start) + i * static_cast<std::size_t>(length);
    const double half = HalfPeriod(divisors[i]);
    const auto crossings = Crossings(x, at + kHalf, at + static_cast<std::size_t>(length) - kHalf);
    if (crossings.empty()) continue;  // the lowest note has no edge inside 85 ms but its first
    EXPECT_NEAR(PhaseStart(crossings, static_cast<double>(at), half), static_cast<double>(at), 0.05) << i;
  }
}

TEST(SquareWave, TopNoteDoesNotAlias) {
  const std::uint16_t divisor = 284;  // C+4, 4192 Hz asked, 4201 Hz played
  const double f = ToneFrequencyHz(divisor);
  const auto x = Play({{0, true, divisor}}, 70000);
  const std::size_t from = 2000, count = 65536;
  const double fundamental = Amplitude(x, from, count, f);
  EXPECT_NEAR(fundamental, 4 * kA / std::numbers::pi, 1e-3);
  // Still a square wave: the third harmonic at a third of the fundamental.
  EXPECT_NEAR(Amplitude(x, from, count, 3 * f) / fundamental, 1.0 / 3, 0.01);
  // The harmonics above half the sample rate would fold back to these
  // frequencies (a plain square wave has its 11th harmonic at 1785 Hz, only
  // 21 dB down); keep the audible ones that are not harmonics themselves.
  int checked = 0;
  for (int h = 7; h < 200; h += 2) {
    double alias = std::fmod(h * f, kSampleRateHz);
    if (alias > kSampleRateHz / 2) alias = kSampleRateHz - alias;
    if (alias < 50 || alias > 20000) continue;
    bool near_harmonic = false;
    for (int g = 1; g * f < kSampleRateHz / 2; g += 2)
      near_harmonic = near_harmonic || std::fabs(g * f - alias) < 50;
    if (near_harmonic) continue;
    ++checked;
    EXPECT_LT(20 * std::log10(Amplitude(x, from, count, alias) / fundamental), -90.0)
        << "harmonic " << h << " at " << alias;
  }
  EXPECT_GT(checked, 50);
}

TEST(SquareWave, StartsAndStopsWithoutADcStep) {
  // Silence sits at the wave's centre, so a tone neither begins nor ends
  // with a shift of its average, and its start and stop are no steeper
  // than its own edges.
  const std::uint16_t divisor = 4554;  // 262 Hz
  const double half = HalfPeriod(divisor);
  const std::int64_t start = 1000, periods = 100;
  const auto stop = start + static_cast<std::int64_t>(std::llround(2 * half * periods)) + 40;
  const auto x =
      Play({{start, true, divisor}, {stop, false, divisor}}, static_cast<std::size_t>(stop + 1000));

  double sum = 0;
  const auto whole = static_cast<std::size_t>(2 * half * 90);
  for (std::size_t n = static_cast<std::size_t>(start); n < static_cast<std::size_t>(start) + whole; ++n)
    sum += x[n];
  EXPECT_LT(std::fabs(sum / static_cast<double>(whole)), 1e-3 * kA);

  const auto steepest = [&](std::int64_t from, std::int64_t to) {
    double most = 0;
    for (auto n = from; n < to; ++n) {
      most = std::max(most, std::fabs(static_cast<double>(x[static_cast<std::size_t>(n)] -
                                                          x[static_cast<std::size_t>(n - 1)])));
    }
    return most;
  };
  const double own = steepest(start + 5 * kHalf, stop - 5 * kHalf);
  EXPECT_LT(steepest(start - kHalf, start + kHalf), own);
  EXPECT_LT(steepest(stop - kHalf, stop + kHalf), own);
  EXPECT_EQ(x[static_cast<std::size_t>(start - kHalf)], 0.0f);
  EXPECT_EQ(x[static_cast<std::size_t>(stop + kHalf)], 0.0f);
}

TEST(SquareWave, BlocksOfAnySizeMakeTheSameStream) {
  // The callback renders in device buffers; where they split must not show.
  const std::vector<SpeakerEvent> events = {{30, true, 284},     {511, false, 284},   {511, true, 2711},
                                            {1024, false, 2711}, {1030, true, 1193},  {1030, false, 1193},
                                            {1500, true, 42613}, {3000, false, 42613}};
  const auto whole = Play(events, 4000);
  for (const std::size_t chunk : {1, 7, 64, 512}) EXPECT_EQ(Play(events, 4000, chunk), whole) << chunk;
}

TEST(SquareWave, LateChangesTakeEffectAtTheFrontierInOrder) {
  SquareWave wave(kA);
  ListEventSource none;
  std::vector<float> out(1000);
  wave.Render(out, none);
  // Stamped for samples already behind: on, off, and on at another pitch.
  ListEventSource late({{10, true, 284}, {10, false, 284}, {20, true, 4554}, {5000, false, 4554}});
  const std::int64_t frontier = wave.Frontier();
  std::vector<float> more(2000);
  wave.Render(more, late);
  EXPECT_EQ(late.taken, 3u);  // the stop for sample 5000 waits for its time
  const auto at = [&](std::int64_t n) {
    return static_cast<double>(more[static_cast<std::size_t>(n - 1000)]);
  };
  EXPECT_NEAR(at(frontier), kA / 2, 1e-6);
  EXPECT_GT(at(frontier + 40), kA / 2);  // 262 Hz from the frontier: the first half period is high
}

TEST(SquareWave, TonesAboveHalfTheSampleRateAreSilent) {
  // Divisors the speaker routine never makes, but the timer accepts.
  for (const std::uint16_t divisor : std::vector<std::uint16_t>{1, 2, 18, 24}) {
    const auto x = Play({{100, true, divisor}, {3000, false, divisor}}, 4000);
    EXPECT_TRUE(std::all_of(x.begin(), x.end(), [](float v) { return v == 0.0f; })) << divisor;
  }
}

TEST(SquareWave, SwitchOffEndsATone) {
  SquareWave wave(kA);
  ListEventSource tone({{0, true, 284}});
  std::vector<float> out(2000);
  wave.Render(out, tone);
  EXPECT_TRUE(wave.Sounding());
  const std::int64_t off_at = wave.Frontier();
  wave.SwitchOff();
  ListEventSource none;
  std::vector<float> tail(200);
  wave.Render(tail, none);
  EXPECT_FALSE(wave.Sounding());
  for (std::int64_t n = off_at + kHalf; n < 2200; ++n)
    EXPECT_EQ(tail[static_cast<std::size_t>(n - 2000)], 0.0f) << n;
}

}  // namespace
}  // namespace platform::sound
