// A 50 MB MIDI file, written by the test, streams through the reader and the
// voice reduction in a few hundred kilobytes at most. The program counts its
// own heap: every operator new and delete goes through the counters below.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "midi/file_source.h"
#include "midi/midi_reader.h"
#include "midi/voice.h"

namespace {

std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

// Each block carries its size in front of it.
constexpr std::size_t kPrefix = alignof(std::max_align_t);

void* Allocate(std::size_t size) {
  void* block = std::malloc(size + kPrefix);
  if (!block) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  const std::size_t now = live_bytes += size;
  for (std::size_t peak = peak_bytes; now > peak && !peak_bytes.compare_exchange_weak(peak, now);) {
  }
  return static_cast<char*>(block) + kPrefix;
}

void Release(void* p) {
  if (!p) return;
  void* block = static_cast<char*>(p) - kPrefix;
  live_bytes -= *static_cast<std::size_t*>(block);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

namespace {

using tonekit::midi::FileSource;
using tonekit::midi::MidiReader;
using tonekit::midi::NoteEvent;
using tonekit::midi::Segment;
using tonekit::midi::VoiceReducer;

void Put32(std::ofstream& out, std::uint32_t value) {
  const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                         static_cast<char>(value >> 8), static_cast<char>(value)};
  out.write(bytes, 4);
}

void Put(std::ofstream& out, std::initializer_list<int> bytes, std::uint32_t times = 1) {
  std::string block;
  for (const int b : bytes) block.push_back(static_cast<char>(b));
  // Written in blocks of many repeats at once.
  std::string many;
  for (std::uint32_t i = 0; i < std::min<std::uint32_t>(times, 4096); ++i) many += block;
  for (std::uint32_t done = 0; done < times;) {
    const std::uint32_t now = std::min<std::uint32_t>(times - done, 4096);
    out.write(many.data(), static_cast<std::streamsize>(now * block.size()));
    done += now;
  }
}

// Format 1 at 96 ticks a quarter, two tracks, running status wherever it
// can be. Track 0: a chord 60 64 67 every 110 ticks, each held 100. Track 1
// on channel 2: 72 held for 110 ticks, again and again, and with each a run
// of pitch bends, as dense controller data makes most large files large.
constexpr std::uint32_t kChords = 100000;
constexpr std::uint32_t kRepeats = 100000;
constexpr std::uint32_t kBends = 160;

void WriteLargeFile(const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary);
  Put(out, {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 96});
  Put(out, {'M', 'T', 'r', 'k'});
  Put32(out, 7 + 18 * kChords + 4);
  Put(out, {0x00, 0x90, 0x30, 0x40, 0x01, 0x30, 0x00});  // a note to set the status
  Put(out, {0x0A, 60, 64, 0x00, 64, 64, 0x00, 67, 64, 0x64, 60, 0, 0x00, 64, 0, 0x00, 67, 0}, kChords);
  Put(out, {0x00, 0xFF, 0x2F, 0x00});

  std::string repeat;
  for (const int b : {0x6E, 0x91, 72, 0, 0x00, 72, 80, 0x00, 0xE1, 0x00, 0x40})
    repeat.push_back(static_cast<char>(b));
  for (std::uint32_t i = 1; i < kBends; ++i)
    for (const int b : {0x00, static_cast<int>(i % 128), 0x40}) repeat.push_back(static_cast<char>(b));
  Put(out, {'M', 'T', 'r', 'k'});
  Put32(out, static_cast<std::uint32_t>(4 + repeat.size() * kRepeats + 4 + 4));
  Put(out, {0x00, 0x91, 72, 80});
  for (std::uint32_t i = 0; i < kRepeats; ++i)
    out.write(repeat.data(), static_cast<std::streamsize>(repeat.size()));
  Put(out, {0x6E, 0x81, 72, 0, 0x00, 0xFF, 0x2F, 0x00});
}

TEST(MidiLargeFile, StreamsInBoundedMemory) {
  const auto path =
      std::filesystem::temp_directory_path() / ("midi_large_" + std::to_string(::getpid()) + ".mid");
  WriteLargeFile(path);
  ASSERT_GT(std::filesystem::file_size(path), 50'000'000u);

  const std::size_t before = live_bytes;
  peak_bytes = before;
  std::uint64_t starts[2] = {0, 0};
  std::int64_t last_us = 0;
  std::uint64_t voice_notes = 0;
  {
    std::string problem;
    const auto file = FileSource::Open(path.string(), problem);
    ASSERT_TRUE(file) << problem;
    MidiReader reader(*file);
    ASSERT_TRUE(reader.Open());
    VoiceReducer reducer(
        {}, [&](const Segment&) { ++voice_notes; }, [](const Segment&) {});
    while (const auto event = reader.Next()) {
      if (event->edge == NoteEvent::Edge::kStart) ++starts[event->track];
      last_us = event->time_us;
      reducer.Add(*event);
    }
    reducer.Finish();
    ASSERT_FALSE(reader.error()) << reader.error()->Text();
  }
  const std::size_t peak = peak_bytes - before;
  std::filesystem::remove(path);

  EXPECT_EQ(starts[0], 1 + 3 * std::uint64_t{kChords});
  EXPECT_EQ(starts[1], 1 + std::uint64_t{kRepeats});
  // Track 1 ends last, 110 ticks after its last repeat, at 500000 / 96 us
  // a tick, to the nearest.
  EXPECT_EQ(last_us, (110 * (std::int64_t{kRepeats} + 1) * 500000 + 48) / 96);
  // The top voice: 72 over every chord, one note per repeat.
  EXPECT_EQ(voice_notes, 1 + kRepeats);
  EXPECT_LT(peak, std::size_t{256} << 10) << "peak heap while reading: " << peak << " bytes";
}

}  // namespace
