// The note player called from several threads at once (and run under
// ThreadSanitizer by `make tsan-test`): each note plays whole, one at a
// time, the settings are the program's, and reading them never waits for
// a note.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "forwarding_host.h"
#include "platform/console.h"
#include "platform/emulated_pc.h"
#include "platform/runtime.h"
#include "platform/virtual_host.h"
#include "tonekit/tonekit.h"

namespace {

using platform::VirtualHost;
using namespace tonekit;

constexpr std::uint16_t Divisor(std::uint16_t hz) { return static_cast<std::uint16_t>(1193180 / hz); }

// Threads that play their own note (a, b, c, d in octave +1) among rests,
// switching tempo and staccato as they go, while another writes to the
// screen and looks at the keyboard.
TEST(Threads, EveryNotePlaysWholeOneAtATime) {
  constexpr int kPlayers = 4;
  constexpr int kNotesEach = 60;
  const char* const names[kPlayers] = {"a+1", "b+1", "c+1", "d+1"};
  const std::uint16_t divisors[kPlayers] = {Divisor(440), Divisor(494), Divisor(524), Divisor(588)};
  VirtualHost host;
  std::atomic<int> notes_done = 0;
  const int code = platform::RunProgram(host, [&] {
    NotePlayerInit();
    std::vector<std::thread> threads;
    for (int t = 0; t < kPlayers; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kNotesEach; ++i) {
          SetTempo(i % 3 == 0 ? 120 : 240);
          SetStaccato(static_cast<std::uint8_t>((i + t) % 4 == 0));
          PlayNote(names[t], 0.0625);
          if (i % 5 == t) PlayRest(0.015625);
          EXPECT_TRUE(Tempo() == 120 || Tempo() == 240);
          static_cast<void>(StaccatoOn());
          ++notes_done;
        }
      });
    }
    threads.emplace_back([&] {
      while (notes_done < kPlayers * kNotesEach) {
        platform::GoToCell(1, 1);
        platform::WriteText("busy");
        static_cast<void>(platform::KeyWaiting());
      }
    });
    for (auto& thread : threads) thread.join();
  });
  EXPECT_EQ(code, 0);

  // On and off alternate, each off ends its own note, and every note lasts
  // a sixteenth at one of the tempos, legato (125 or 62 ms) or staccato
  // (41 or 20 ms): no note was cut or joined by another thread's.
  const auto& log = host.SpeakerLog();
  ASSERT_EQ(log.size(), std::size_t{2 * kPlayers * kNotesEach});
  std::vector<int> played(kPlayers, 0);
  for (std::size_t i = 0; i + 1 < log.size(); i += 2) {
    ASSERT_TRUE(log[i].on && !log[i + 1].on) << "event " << i;
    ASSERT_EQ(log[i].divisor, log[i + 1].divisor) << "event " << i;
    const std::int64_t ms = (log[i + 1].at_us - log[i].at_us) / 1000;
    EXPECT_TRUE(ms == 125 || ms == 62 || ms == 41 || ms == 20) << ms << " ms at event " << i;
    for (int t = 0; t < kPlayers; ++t) played[static_cast<std::size_t>(t)] += log[i].divisor == divisors[t];
  }
  for (int t = 0; t < kPlayers; ++t) EXPECT_EQ(played[static_cast<std::size_t>(t)], kNotesEach) << names[t];
}

// A host whose waits hold until the test lets them go (at most 10 s), so
// a note can be caught while it plays.
class HeldHost final : public tonekit_test::ForwardingTo<VirtualHost> {
 public:
  void SleepUntil(std::int64_t deadline_us) override {
    std::unique_lock lock(mutex_);
    holding_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return released_; });
    holding_ = false;
    inner.SleepUntil(deadline_us);
  }

  bool WaitHolding() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return holding_; });
  }
  bool Holding() {
    const std::lock_guard lock(mutex_);
    return holding_;
  }
  void Release() {
    const std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  bool released_ = false;
};

// While one thread's note plays, another reads and sets the tempo and the
// staccato mode without waiting for it; what it set applies to the next
// note, played by a third thread once the first note is over.
TEST(Threads, SettingsAreTheProgramsAndReadingThemNeverWaits) {
  HeldHost host;
  bool read_while_playing = false;
  const int code = platform::RunProgram(host, [&] {
    NotePlayerInit();
    std::thread first([] { PlayNote("a", 1); });  // tempo 60: 4000 ms
    ASSERT_TRUE(host.WaitHolding());
    EXPECT_EQ(Tempo(), 60);
    EXPECT_FALSE(StaccatoOn());
    SetTempo(120);
    SetStaccato(1);
    EXPECT_EQ(Tempo(), 120);
    EXPECT_TRUE(StaccatoOn());
    SetStaccato(0);
    read_while_playing = host.Holding();
    host.Release();
    std::thread second([] { PlayNote("a+1", 1); });  // tempo 120: 2000 ms
    first.join();
    second.join();
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(read_while_playing) << "the settings were read only after the note";
  const auto tones = host.inner.Tones();
  ASSERT_EQ(tones.size(), 2u);
  EXPECT_EQ(tones[0].divisor, Divisor(220));
  EXPECT_EQ(tones[0].DurationMs(), 4000);
  EXPECT_EQ(tones[1].divisor, Divisor(440));
  EXPECT_EQ(tones[1].DurationMs(), 2000);
}

}  // namespace
