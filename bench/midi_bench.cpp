// Reading a MIDI file of 10 000 notes, and reducing it to one voice under
// each rule; then the voice quantized and written back out; and the file
// read and rendered by tonekit render, to WAV and to a piano roll.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "inputs.h"
#include "midi/midi_reader.h"
#include "midi/midi_writer.h"
#include "midi/quantize.h"
#include "midi/voice.h"
#include "render.h"

namespace {

using tonekit::midi::AppendNumber;
using tonekit::midi::MemorySource;
using tonekit::midi::MidiReader;
using tonekit::midi::Segment;
using tonekit::midi::VoiceOptions;
using tonekit::midi::VoiceReducer;
using tonekit::midi::VoiceRule;

void PutTrack(std::vector<std::uint8_t>& file, const std::vector<std::uint8_t>& data) {
  file.insert(file.end(), {'M', 'T', 'r', 'k'});
  for (int shift = 24; shift >= 0; shift -= 8)
    file.push_back(static_cast<std::uint8_t>(data.size() >> shift));
  file.insert(file.end(), data.begin(), data.end());
}

// Format 1 at 480 ticks a quarter, like a song from a sequencer: a tempo
// map of 20 changes; a melody of 2500 eighths; chords of three notes on
// every quarter, 3750 notes; and 3750 drum hits on channel 10. 10 000 notes
// in all.
std::vector<std::uint8_t> SongOf10000Notes() {
  std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 4, 0x01, 0xE0};
  std::vector<std::uint8_t> tempo;
  for (int i = 0; i < 20; ++i) {
    const std::uint32_t us = 400000 + 10000 * static_cast<std::uint32_t>(i % 7);
    AppendNumber(tempo, i == 0 ? 0 : 240 * 2500 / 20);
    tempo.insert(tempo.end(), {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(us >> 16),
                               static_cast<std::uint8_t>(us >> 8), static_cast<std::uint8_t>(us)});
  }
  tempo.insert(tempo.end(), {0x00, 0xFF, 0x2F, 0x00});
  PutTrack(file, tempo);

  std::vector<std::uint8_t> melody = {0x00, 0xC0, 0x49};
  for (int i = 0; i < 2500; ++i) {
    const auto key = static_cast<std::uint8_t>(60 + (i * 7) % 24);
    melody.insert(melody.end(), {0x00, 0x90, key, 0x60});
    AppendNumber(melody, 220);
    melody.insert(melody.end(), {key, 0x00});  // running status
    AppendNumber(melody, 20);
    melody.insert(melody.end(), {0xB0, 0x0B, static_cast<std::uint8_t>(i % 128)});
  }
  melody.insert(melody.end(), {0x00, 0xFF, 0x2F, 0x00});
  PutTrack(file, melody);

  std::vector<std::uint8_t> chords;
  for (int i = 0; i < 1250; ++i) {
    const auto root = static_cast<std::uint8_t>(48 + (i * 5) % 12);
    chords.insert(chords.end(), {0x00, 0x91, root, 0x50, 0x00, static_cast<std::uint8_t>(root + 4), 0x50,
                                 0x00, static_cast<std::uint8_t>(root + 7), 0x50});
    AppendNumber(chords, 470);
    chords.insert(chords.end(), {root, 0x00, 0x00, static_cast<std::uint8_t>(root + 4), 0x00, 0x00,
                                 static_cast<std::uint8_t>(root + 7), 0x00});
    AppendNumber(chords, 10);
    chords.insert(chords.end(), {0xE1, 0x00, static_cast<std::uint8_t>(0x40 + i % 8)});
  }
  chords.insert(chords.end(), {0x00, 0xFF, 0x2F, 0x00});
  PutTrack(file, chords);

  std::vector<std::uint8_t> drums;
  for (int i = 0; i < 3750; ++i) {
    const std::uint8_t hit = i % 3 == 0 ? 36 : i % 3 == 1 ? 42 : 38;
    AppendNumber(drums, i == 0 ? 0 : 100);
    drums.insert(drums.end(), {0x99, hit, 0x70});
    AppendNumber(drums, 60);
    drums.insert(drums.end(), {hit, 0x00});
  }
  drums.insert(drums.end(), {0x00, 0xFF, 0x2F, 0x00});
  PutTrack(file, drums);
  return file;
}

const std::vector<std::uint8_t>& Song() {
  static const std::vector<std::uint8_t> song = SongOf10000Notes();
  return song;
}

void BM_MidiRead(benchmark::State& state) {
  std::int64_t notes = 0;
  for (auto _ : state) {
    MemorySource source(Song());
    MidiReader reader(source);
    if (!reader.Open()) state.SkipWithError(reader.error()->Text().c_str());
    notes = 0;
    while (const auto event = reader.Next()) notes += event->edge == tonekit::midi::NoteEvent::Edge::kStart;
    benchmark::DoNotOptimize(notes);
  }
  state.counters["notes"] = static_cast<double>(notes);
  state.SetItemsProcessed(state.iterations() * notes);
}
BENCHMARK(BM_MidiRead)->Unit(benchmark::kMicrosecond);

std::vector<Segment> Reduce(const VoiceOptions& options) {
  std::vector<Segment> voice;
  MemorySource source(Song());
  MidiReader reader(source);
  reader.Open();
  VoiceReducer reducer(
      options, [&](const Segment& s) { voice.push_back(s); }, [](const Segment&) {});
  while (const auto event = reader.Next()) reducer.Add(*event);
  reducer.Finish();
  return voice;
}

// 0 top, 1 bottom, 2 last, 3 an arpeggio of 30 ms.
void BM_MidiReadAndReduce(benchmark::State& state) {
  VoiceOptions options;
  options.rule = static_cast<VoiceRule>(state.range(0));
  options.arpeggio_step_us = 30000;
  std::size_t segments = 0;
  for (auto _ : state) {
    const std::vector<Segment> voice = Reduce(options);
    segments = voice.size();
    benchmark::DoNotOptimize(voice.data());
  }
  state.counters["voice_notes"] = static_cast<double>(segments);
}
BENCHMARK(BM_MidiReadAndReduce)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_MidiQuantizeAndWriteVoice(benchmark::State& state) {
  const std::vector<Segment> voice = Reduce({});
  for (auto _ : state) {
    benchmark::DoNotOptimize(tonekit::midi::Quantize(voice, {}).data());
    benchmark::DoNotOptimize(tonekit::midi::WriteMidi(voice, {}).data());
  }
}
BENCHMARK(BM_MidiQuantizeAndWriteVoice)->Unit(benchmark::kMicrosecond);

// The song on disk, as tonekit render reads it: the check pass, then the
// play pass through the synthesizer into a 48 kHz WAV file (0), or the
// voice drawn as an SVG piano roll (1). The top voice lasts about 10
// minutes.
void BM_MidiFileRender(benchmark::State& state) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  const std::string stem = (folder / ("tonekit-bench-" + std::to_string(getpid()))).string();
  const std::string input = stem + ".mid";
  std::ofstream(input, std::ios::binary)
      .write(reinterpret_cast<const char*>(Song().data()), static_cast<std::streamsize>(Song().size()));
  tonekit_cli::RenderOptions options;
  options.output = stem + (state.range(0) == 0 ? ".wav" : ".svg");
  for (auto _ : state) {
    tonekit_cli::Inputs inputs;
    inputs.AddFile(input, std::nullopt);
    if (tonekit_cli::Render(inputs, options) != 0) state.SkipWithError("tonekit render failed");
  }
  state.counters["output_bytes"] = static_cast<double>(std::filesystem::file_size(options.output));
  std::filesystem::remove(input);
  std::filesystem::remove(options.output);
}
BENCHMARK(BM_MidiFileRender)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
