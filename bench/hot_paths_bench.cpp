// The hot paths, each on its own: what a note costs before its tone starts
// (name lookup, duration arithmetic), what a flush costs (screen diff and
// encode), what a read of terminal input costs (decoding), and what the
// speaker-cone filter adds to each audio buffer.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "builtin_songs.h"
#include "duration.h"
#include "input_decoder.h"
#include "note_table.h"
#include "platform/host.h"
#include "platform/render_host.h"
#include "platform/runtime.h"
#include "platform/sound/speaker_cone.h"
#include "real48.h"
#include "render.h"
#include "renderer.h"
#include "sgr_mouse.h"
#include "tonekit/score.h"

namespace {

using platform::Cell;
using platform::Display;
using platform::ScreenCells;
using platform::terminal::ColourDepth;
using platform::terminal::InputDecoder;
using platform::terminal::InputEvent;
using platform::terminal::RenderStyle;
using platform::terminal::ScreenRenderer;
using tonekit_test::SgrClick;
using tonekit_test::SgrMouse;

// Note lookup ---------------------------------------------------------------

// Names as the songs and the keyboard pass them: lower case, mixed case,
// sharps and flats, from the start of the table to its end.
constexpr std::array<std::string_view, 12> kNames = {"a-3",  "c-1#", "e",    "B+1b", "g+1#", "d+2",
                                                     "f+1#", "Eb",   "a+4#", "c+4",  "C",    "b+2"};

void BM_NoteLookup(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    const auto upper = tonekit::detail::UpperName(kNames[i]);
    benchmark::DoNotOptimize(tonekit::detail::LookupFrequency(upper));
    i = (i + 1) % kNames.size();
  }
}
BENCHMARK(BM_NoteLookup);

// The last entry of the table, and a name that is in no entry: the whole
// table searched.
void BM_NoteLookupWorstCase(benchmark::State& state) {
  const std::string_view name = state.range(0) == 0 ? "b+4b" : "h+5";
  for (auto _ : state) {
    const auto upper = tonekit::detail::UpperName(name);
    benchmark::DoNotOptimize(tonekit::detail::LookupFrequency(upper));
  }
}
BENCHMARK(BM_NoteLookupWorstCase)->Arg(0)->Arg(1);

// Duration arithmetic -------------------------------------------------------

struct DurationCase {
  std::int16_t tempo;
  double length;
  bool staccato;
};

// The tempos and lengths the demo plays with.
constexpr std::array<DurationCase, 8> kDurations = {{{44, 1.0 / 64, false},
                                                     {120, 0.125, false},
                                                     {120, 0.375, false},
                                                     {240, 0.1875, false},
                                                     {300, 0.25, true},
                                                     {300, 0.75, false},
                                                     {300, 0.5, true},
                                                     {60, 1.0, false}}};

void BM_NoteDuration(benchmark::State& state) {
  std::array<tonekit::detail::Real48, kDurations.size()> lengths{};
  for (std::size_t k = 0; k < kDurations.size(); ++k) {
    lengths[k] = *tonekit::detail::Real48FromDouble(kDurations[k].length);
  }
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& c = kDurations[i];
    benchmark::DoNotOptimize(tonekit::detail::NoteDurationMs(c.tempo, lengths[i], c.staccato));
    i = (i + 1) % kDurations.size();
  }
}
BENCHMARK(BM_NoteDuration);

// Screen diff and encode ----------------------------------------------------

// A screen like the demo's: banner rows in colour, text, the keyboard.
ScreenCells DemoLikeScreen() {
  ScreenCells cells;
  cells.Fill(Cell{' ', 0x07});
  auto put = [&cells](int row, int column, std::string_view text, std::uint8_t attr) {
    for (std::size_t k = 0; k < text.size() && column + static_cast<int>(k) < ScreenCells::kColumns; ++k) {
      cells.At(column + static_cast<int>(k), row) = Cell{static_cast<std::uint8_t>(text[k]), attr};
    }
  };
  put(0, 0, "  TONEKIT Mouse Demo: play notes of the TONEKIT library on the PC speaker      ", 0x4F);
  put(1, 0, "  TONEKIT 1.0 (C) Tonekit Sound Works. Free to copy and share in its full Zip.", 0x1E);
  put(3, 11, "Use the mouse to play the \"keyboard\" below.", 0x07);
  std::string black, white, letters;
  for (int k = 0; k < 52; ++k) {
    black += (k % 7 == 1 || k % 7 == 4) ? '\xDB' : '\xDE';
    white += '\xB2';
    letters += static_cast<char>('A' + k % 7);
  }
  put(8, 11, black, 0x0F);
  put(9, 11, white, 0x0F);
  put(10, 11, letters, 0x02);
  put(18, 0, " EXIT ", 0x47);
  put(18, 8, " SONG1 ", 0x31);
  put(22, 0, "Procedures control Tempo, Equal-tempered scale, Rests and Staccato.", 0x1F);
  put(23, 0, "If you didn't receive a complete Zip, send $2.50 for disk & postage.", 0x4E);
  return cells;
}

Display DisplayOf(const ScreenCells& cells) {
  Display d;
  d.cells = &cells;
  d.cursor_visible = false;
  return d;
}

ColourDepth DepthOf(std::int64_t arg) {
  switch (arg) {
    case 0:
      return ColourDepth::kAnsi16;
    case 1:
      return ColourDepth::kCube256;
    default:
      return ColourDepth::kTrueColour;
  }
}

void DepthArgs(benchmark::internal::Benchmark* b) {
  b->ArgName("depth");
  for (int depth = 0; depth < 3; ++depth) b->Arg(depth);
}

// The whole screen: the first frame, or every frame after a resize.
void BM_RenderFullScreen(benchmark::State& state) {
  const ScreenCells cells = DemoLikeScreen();
  ScreenRenderer renderer(RenderStyle{DepthOf(state.range(0)), true});
  std::size_t bytes = 0;
  for (auto _ : state) {
    renderer.Invalidate();
    const std::string out = renderer.Frame(DisplayOf(cells));
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes_per_frame"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderFullScreen)->Apply(DepthArgs);

// One frame of a title sliding in: the text one column further left.
void BM_RenderSlideFrame(benchmark::State& state) {
  ScreenCells cells = DemoLikeScreen();
  ScreenRenderer renderer(RenderStyle{DepthOf(state.range(0)), true});
  static_cast<void>(renderer.Frame(DisplayOf(cells)));
  constexpr std::string_view kTitle = "(*** Overture, \"The Marriage of Figaro\" by Hollerstamm ***)";
  constexpr int kTitleRow = 16;
  int column = ScreenCells::kColumns;
  std::size_t bytes = 0, frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (--column < 0) {
      column = ScreenCells::kColumns - 1;
      for (int c = 0; c < ScreenCells::kColumns; ++c) cells.At(c, kTitleRow) = Cell{' ', 0x04};
    }
    const int end = column + static_cast<int>(kTitle.size());
    for (int c = column; c < end && c < ScreenCells::kColumns; ++c) {
      cells.At(c, kTitleRow) =
          Cell{static_cast<std::uint8_t>(kTitle[static_cast<std::size_t>(c - column)]), 0x04};
    }
    if (end < ScreenCells::kColumns) cells.At(end, kTitleRow) = Cell{' ', 0x04};
    state.ResumeTiming();
    const std::string out = renderer.Frame(DisplayOf(cells));
    bytes += out.size();
    ++frames;
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes_per_frame"] = static_cast<double>(bytes) / static_cast<double>(frames);
}
BENCHMARK(BM_RenderSlideFrame)->Apply(DepthArgs);

// A flush where nothing changed: the price of every WaitMs while a note plays.
void BM_RenderUnchanged(benchmark::State& state) {
  const ScreenCells cells = DemoLikeScreen();
  ScreenRenderer renderer(RenderStyle{ColourDepth::kTrueColour, true});
  static_cast<void>(renderer.Frame(DisplayOf(cells)));
  for (auto _ : state) {
    const std::string out = renderer.Frame(DisplayOf(cells));
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_RenderUnchanged);

// The mouse driver's cursor following the pointer across the keyboard.
void BM_RenderMouseCursorMove(benchmark::State& state) {
  const ScreenCells cells = DemoLikeScreen();
  ScreenRenderer renderer(RenderStyle{ColourDepth::kTrueColour, true});
  Display d = DisplayOf(cells);
  d.mouse_cursor_visible = true;
  d.mouse_row = 9;
  static_cast<void>(renderer.Frame(d));
  int column = 11;
  std::size_t bytes = 0, frames = 0;
  for (auto _ : state) {
    column = column == 62 ? 11 : column + 1;
    d.mouse_column = column;
    const std::string out = renderer.Frame(d);
    bytes += out.size();
    ++frames;
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes_per_frame"] = static_cast<double>(bytes) / static_cast<double>(frames);
}
BENCHMARK(BM_RenderMouseCursorMove);

// Input decoding ------------------------------------------------------------

// What a terminal sends while the user plays: pointer moves, presses and
// releases in SGR form, a few keys and an arrow.
std::string PlayingInput() {
  std::string bytes;
  for (int column = 12; column <= 63; ++column) {
    bytes += SgrMouse(35, column, 10);
    if (column % 4 == 0) {
      bytes += SgrClick(column, 10);
    }
  }
  bytes += "q\x1b[A";
  return bytes;
}

void BM_DecodeInput(benchmark::State& state) {
  const std::string bytes = PlayingInput();
  InputDecoder decoder(true);
  std::vector<InputEvent> events;
  std::int64_t now_us = 0;
  for (auto _ : state) {
    events.clear();
    decoder.Feed(bytes, now_us += 1000, events);
    benchmark::DoNotOptimize(events.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes.size()));
  state.counters["events_per_read"] = static_cast<double>(events.size());
}
BENCHMARK(BM_DecodeInput);

// The same bytes arriving one at a time, as over a slow link.
void BM_DecodeInputByteByByte(benchmark::State& state) {
  const std::string bytes = PlayingInput();
  InputDecoder decoder(true);
  std::vector<InputEvent> events;
  std::int64_t now_us = 0;
  for (auto _ : state) {
    events.clear();
    for (char c : bytes) decoder.Feed(std::string_view(&c, 1), now_us += 10, events);
    benchmark::DoNotOptimize(events.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_DecodeInputByteByByte);

// One click: the report that reaches the speaker through the main loop.
void BM_DecodeOneClick(benchmark::State& state) {
  const std::string press = SgrMouse(0, 14, 10);
  InputDecoder decoder(true);
  std::vector<InputEvent> events;
  std::int64_t now_us = 0;
  for (auto _ : state) {
    events.clear();
    decoder.Feed(press, now_us += 1000, events);
    benchmark::DoNotOptimize(events.data());
  }
}
BENCHMARK(BM_DecodeOneClick);

// Speaker cone ----------------------------------------------------------------

// One 512-frame buffer through the filter: a tone (arg 1), or the silence
// of the idle main loop (arg 0).
void BM_SpeakerCone(benchmark::State& state) {
  std::vector<float> buffer(512);
  platform::sound::SpeakerCone cone(48000);
  for (auto _ : state) {
    for (std::size_t n = 0; n < buffer.size(); ++n) {
      buffer[n] = state.range(0) != 0 && (n / 55) % 2 == 0 ? 0.2f : state.range(0) != 0 ? -0.2f : 0.0f;
    }
    cone.Process(buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
}
BENCHMARK(BM_SpeakerCone)->Arg(0)->Arg(1);

// tonekit render --song 3 without the file: the score read, played on the
// virtual clock and synthesized at 48 kHz. x_real_time is the sound's length
// over the time it took, on one core.
void BM_RenderSong3(benchmark::State& state) {
  class CountingSink final : public platform::SampleSink {
   public:
    bool Write(std::span<const float> samples) override {
      benchmark::DoNotOptimize(samples.data());
      count += static_cast<std::int64_t>(samples.size());
      return true;
    }
    std::int64_t count = 0;
  };
  std::int64_t samples = 0;
  for (auto _ : state) {
    CountingSink sink;
    auto score = tonekit::score::Score::FromText(std::string(tonekit_cli::BuiltinSongText(3)), "song3",
                                                 tonekit::score::Language::kScore);
    const auto host = platform::MakeRenderHost(sink);
    platform::RunProgram(*host, [&] { tonekit_cli::PlayScore(score, true); });
    samples = sink.count;
  }
  const double seconds_of_sound = static_cast<double>(samples) / platform::kDefaultRenderRateHz;
  state.counters["sound_s"] = seconds_of_sound;
  state.counters["x_real_time"] = benchmark::Counter(
      seconds_of_sound * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderSong3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
