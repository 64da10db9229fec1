// Inputs far larger than any tune: both passes stream them in the memory of
// their passages, and a limit passed far in is found at its place.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tonekit/score.h"

namespace {

using tonekit::score::Language;
using tonekit::score::Score;

// Under the sanitizers the same test on a tenth of the input: the code
// paths are the same, and CI has two cores.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t kScoreBytes = 10'000'000;
#else
constexpr std::uint64_t kScoreBytes = 100'000'000;
#endif

// Peak and current resident memory of this process, in kB.
std::uint64_t StatusKb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1));
  return 0;
}

class TempFile {
 public:
  explicit TempFile(const std::string& suffix)
      : path_(std::filesystem::temp_directory_path() /
              ("tonekit_large_" + std::to_string(::getpid()) + suffix)) {}
  ~TempFile() { std::filesystem::remove(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

TEST(LargeInput, AHundredMegabyteScoreStreamsInBoundedMemory) {
  TempFile file(".tks");
  // At tempo 32767 a quarter note lasts 1 ms, a sixty-fourth 0 ms.
  const std::string header =
      "title \"Large\"\ntempo 32767\n"
      "P = Q c d e f g a+1 b+1 c+1; SF c+1 b+1 a+1 g f e d c\n"
      "R = P x3; rest Q\n";
  const std::string lines =
      "Q c d e f g a+1 b+1 c+1   # a comment\n"
      "SF c+1 b+1; staccato on; S a+1 g; staccato off\n"
      "R\n";
  // Per round of `lines`: 8 + 2 + 2 x 3 steps and 8 ms, then R: P is 16
  // steps and 8 ms, R 49 steps and 25 ms.
  constexpr std::uint64_t kStepsPerRound = 8 + 2 + 6 + 49, kMsPerRound = 8 + 25;
  std::uint64_t rounds = 0;
  {
    std::ofstream out(file.path(), std::ios::binary);
    out << header;
    std::uint64_t bytes = header.size();
    for (; bytes < kScoreBytes; bytes += lines.size(), ++rounds) out << lines;
  }
  const std::uint64_t rss_before_kb = StatusKb("VmRSS");

  const auto start = std::chrono::steady_clock::now();
  Score score = Score::FromFile(file.path(), Language::kScore);
  const auto checked = std::chrono::steady_clock::now();
  ASSERT_TRUE(score.ok()) << score.errors().front().ToString();
  EXPECT_EQ(score.title(), "Large");
  EXPECT_EQ(score.step_count(), 1 + rounds * kStepsPerRound);
  EXPECT_EQ(score.total_ms(), rounds * kMsPerRound);

  std::uint64_t steps = 0, total_ms = 0;
  EXPECT_FALSE(score.ForEachStep([&](const tonekit::score::Step& step) {
    ++steps;
    total_ms += step.duration_ms;
  }));
  const auto played = std::chrono::steady_clock::now();
  EXPECT_EQ(steps, score.step_count());
  EXPECT_EQ(total_ms, score.total_ms());

  // A measurement, not a bound on time: reported for the record.
  const auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
  const std::uint64_t peak_kb = StatusKb("VmHWM");
  std::printf(
      "%llu bytes, %llu steps: check pass %lld ms, play pass %lld ms; peak RSS %llu kB over %llu kB\n",
      static_cast<unsigned long long>(std::filesystem::file_size(file.path())),
      static_cast<unsigned long long>(steps), static_cast<long long>(ms(checked - start)),
      static_cast<long long>(ms(played - checked)), static_cast<unsigned long long>(peak_kb - rss_before_kb),
      static_cast<unsigned long long>(rss_before_kb));
  // The input is a hundred times this; the passages and buffers are tiny.
  EXPECT_LT(peak_kb - rss_before_kb, 8u * 1024);
}

// A PLAY string of millions of notes on one line: its 24 hours pass at the
// note where they do, counted column by column.
TEST(LargeInput, ALongMmlLinePassesTheDayAtItsNote) {
  TempFile file(".mml");
  constexpr std::uint64_t kNotes = 7'000'000;
  {
    std::ofstream out(file.path(), std::ios::binary);
    out << "T255L64";
    const std::string chunk(1000, 'C');
    for (std::uint64_t n = 0; n < kNotes; n += chunk.size()) out << chunk;
  }
  // Each note lasts 14 ms: 86400000 / 14 = 6171428.6, so note 6171429
  // passes, in column 7 + 6171429.
  Score score = Score::FromFile(file.path(), Language::kMml);
  ASSERT_EQ(score.errors().size(), 1u);
  EXPECT_EQ(score.errors()[0].ToString(),
            file.path().string() + ":1:6171436: error: \"C\" takes the score past 24 hours of sound");
}

}  // namespace
