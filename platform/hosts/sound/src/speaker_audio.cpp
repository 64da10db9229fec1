// The speaker on the sound card, and the program clock that follows it.
//
// The program's time is the audio stream's: NowUs() is the frames the audio
// callback has taken so far plus the wall-clock time since it last ran, so a
// device that takes samples faster or slower than the system clock takes the
// program along and nothing drifts. A speaker change stamped at program time
// t goes to output sample round(t * 48 / 1000) plus the edge filter's
// lookahead and a small guard (PlacementFor): a program that comes to it
// from idle is at the clock's time, which is never behind the frames the
// device has taken, so its change goes out with the next buffer; timed
// waits end a buffer and a margin early, so a change after one is that far
// ahead of the device. Events travel to the callback through a lock-free
// single-producer queue.
//
// The real PC speaker has no clock of its own: the program runs on the wall
// clock, as without a device, and each change is sent to the speaker when
// the program makes it.
//
// Without a device, or while the device stalls, the clock runs on
// CLOCK_MONOTONIC; when callbacks come back after a stall it goes on from
// where it got to, and what was queued meanwhile takes effect at once.
#include "platform/sound/speaker_audio.h"

#include <SDL.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/monotonic_clock.h"
#include "platform/sound/program_clock.h"
#include "platform/sound/speaker_cone.h"
#include "platform/sound/square_wave.h"

namespace platform::sound {
namespace {

// 5 ms a buffer: a change from idle waits on average half a buffer for the
// callback that takes it (on SDL's disk driver about 3.5 ms from a click to
// its first sample, against 2.5 ms with 3 ms buffers), and an idle device
// costs less (0.6 % of a core against 0.8 %, over 1 % in some runs). A
// whole number of milliseconds, as SDL's disk driver sleeps per buffer.
constexpr int kBufferFrames = 240;
// No callback for this long: the device has stalled or gone.
constexpr std::int64_t kStallUs = 100'000;
// A stall at least this long is said at the end, even if the device came
// back: seconds of the program went by without sound.
constexpr std::int64_t kReportedStallUs = 2'000'000;
// Open() gives up on a device that has not opened in this time.
constexpr auto kOpenTimeout = std::chrono::seconds(1);
constexpr const char* kOpenTimedOut = "the sound device did not open within 1 s";
// Open() waits at most this long for the device to start taking samples.
constexpr std::int64_t kSettleUs = 100'000;
// Close() waits for the last change to come out, at most this long.
constexpr std::int64_t kCloseWaitUs = 150'000;
// Frames the device itself is allowed to hold when Close() lets it go.
constexpr std::int64_t kDeviceBufferFrames = 1024;
constexpr std::size_t kQueueEvents = 4096;
// An event from before a stall: due at once.
constexpr std::int64_t kAtOnce = std::numeric_limits<std::int64_t>::min() / 4;

void SleepUs(std::int64_t us) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(us / 1'000'000);
  ts.tv_nsec = static_cast<long>(us % 1'000'000 * 1000);
  clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
}

struct QueuedEvent {
  SpeakerEvent event;
  std::uint32_t generation = 0;
};

// One producer (the program), one consumer (the audio callback).
template <typename T, std::size_t N>
class SpscQueue {
 public:
  bool TryPush(const T& value) {
    const auto tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) == N) return false;
    slots_[tail % N] = value;
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }
  const T* Front() const {
    const auto head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return nullptr;
    return &slots_[head % N];
  }
  void PopFront() { head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

 private:
  std::array<T, N> slots_{};
  alignas(64) std::atomic<std::size_t> head_{0};
  alignas(64) std::atomic<std::size_t> tail_{0};
};

// What the callback tells the program about the stream: a sequence lock,
// so the program reads a consistent triple and the callback never waits.
class StreamState {
 public:
  using Snapshot = ProgramClock::Stream;

  // Each field's release store orders the odd count before it, and each
  // acquire load orders the second look at the count after it.
  void Publish(const Snapshot& s) {
    const auto seq = seq_.load(std::memory_order_relaxed);
    seq_.store(seq + 1, std::memory_order_relaxed);
    frames_.store(s.frames, std::memory_order_release);
    wall_us_.store(s.wall_us, std::memory_order_release);
    stalls_.store(s.stalls, std::memory_order_release);
    seq_.store(seq + 2, std::memory_order_release);
  }

  Snapshot Read() const {
    for (;;) {
      const auto before = seq_.load(std::memory_order_acquire);
      const Snapshot s{frames_.load(std::memory_order_acquire), wall_us_.load(std::memory_order_acquire),
                       stalls_.load(std::memory_order_acquire)};
      if ((before & 1) == 0 && seq_.load(std::memory_order_relaxed) == before) return s;
    }
  }

 private:
  std::atomic<std::uint32_t> seq_{0};
  std::atomic<std::int64_t> frames_{0};
  std::atomic<std::int64_t> wall_us_{0};
  std::atomic<std::uint32_t> stalls_{0};
};

std::uint32_t PackState(bool on, std::uint16_t divisor) {
  return 0x8000'0000u | (on ? 0x1'0000u : 0u) | divisor;
}

std::string WithSdlError(const char* what) {
  const std::string error = SDL_GetError();
  return error.empty() ? what : std::string(what) + " (" + error + ")";
}

// Audio back ends print their probing on stderr; the terminal is not theirs.
class StderrMuted {
 public:
  StderrMuted() {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved_ >= 0 && dup2(null, STDERR_FILENO) < 0) {
      close(saved_);
      saved_ = -1;
    }
    close(null);
  }
  ~StderrMuted() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  StderrMuted(const StderrMuted&) = delete;
  StderrMuted& operator=(const StderrMuted&) = delete;

 private:
  int saved_ = -1;
};

// The opening of the device, on a thread of its own, for a caller that
// waits for it until a deadline: SDL may block in it for good (a disk file
// that is a FIFO with no reader). A device that opens after the caller gave
// up is closed again here; it never ran (devices open paused).
struct PendingOpen {
  std::mutex mutex;
  std::condition_variable done_changed;
  bool done = false;
  bool given_up = false;
  SDL_AudioDeviceID device = 0;
  SDL_AudioSpec have{};
  std::string failure;

  void Run(SDL_AudioSpec want) {
    std::string why;
    SDL_AudioDeviceID opened = 0;
    SDL_AudioSpec got{};
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      why = WithSdlError("the sound system could not start");
    } else if (const char* driver = SDL_GetCurrentAudioDriver();
               driver != nullptr && std::strcmp(driver, "dummy") == 0) {
      // It takes every sample and plays none, on a clock of its own a few
      // percent fast: no device, and the wall clock's timing.
      why = "SDL's audio driver \"dummy\" plays nothing";
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
    } else if ((opened = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0)) == 0) {
      why = WithSdlError("the sound device could not be opened");
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    const std::lock_guard lock(mutex);
    if (given_up && opened != 0) {
      SDL_CloseAudioDevice(opened);
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      opened = 0;
    }
    device = opened;
    have = got;
    failure = std::move(why);
    done = true;
    done_changed.notify_all();
    // SDL keeps its error text per thread; this one ends here.
    SDL_TLSCleanup();
  }
};

}  // namespace

struct SpeakerAudio::Impl {
  explicit Impl(const sound::SoundSettings& settings)
      : pc_choice(settings.pc_speaker),
        wave(sound::VolumeAmplitude(kSpeakerAmplitude, settings.volume_percent)) {
    if (settings.tone == sound::Tone::kSpeaker) cone.emplace(kSampleRateHz);
  }

  // The program's side.
  std::optional<sound::PcSpeakerChoice> pc_choice;  // not yet tried
  std::unique_ptr<sound::SpeakerDevice> pc_speaker;
  std::atomic<sound::SpeakerDevice*> pc_for_signals{nullptr};
  std::string pc_failure;
  std::vector<std::string> notices;
  // The open under way: StartOpen began it, WaitOpen takes its outcome.
  bool open_started = false;
  std::shared_ptr<PendingOpen> pending;
  std::chrono::steady_clock::time_point open_deadline;
  std::unique_ptr<StderrMuted> muted;  // while the device opens
  SDL_AudioDeviceID device = 0;
  std::string failure;
  bool abandoned = false;      // closed without SDL: its thread may still run
  bool open_given_up = false;  // the open may still be under way
  Placement placement = PlacementFor(kBufferFrames);
  // Where the last change went, in the clock's generation then: a change
  // after a timed wait is ahead of the clock.
  std::int64_t last_position = 0;
  std::uint32_t last_generation = 0;
  ProgramClock clock{MonotonicUs()};
  std::uint16_t last_divisor = 0;

  // Shared.
  StreamState stream;
  SpscQueue<QueuedEvent, kQueueEvents> queue;
  std::atomic<std::uint32_t> generation{0};  // events older than this are due at once
  std::atomic<std::uint32_t> overflow{0};    // the latest state, when the queue was full
  std::atomic<bool> silenced{false};
  std::atomic<std::int64_t> longest_stall_us{0};  // the longest time between two callbacks
  static_assert(std::atomic<bool>::is_always_lock_free);

  // The callback's side.
  SquareWave wave;
  std::optional<sound::SpeakerCone> cone;
  std::array<float, kBufferFrames> scratch{};
  std::int64_t frames_done = 0;
  std::int64_t previous_callback_us = 0;
  std::uint32_t stalls = 0;
  bool switched_off = false;

  // The callback's view of the queue: events from before a stall come out
  // as due at once.
  class QueueSource final : public EventSource {
   public:
    explicit QueueSource(Impl& s) : s_(s), generation_(s.generation.load(std::memory_order_acquire)) {}

    const SpeakerEvent* Peek() override {
      if (held_) return &event_;
      if (const QueuedEvent* queued = s_.queue.Front()) {
        event_ = queued->event;
        if (queued->generation < generation_) event_.position = kAtOnce;
        held_ = from_queue_ = true;
        return &event_;
      }
      // Looked at once a sample while a tone plays: only a state that is
      // there is taken, so the empty case writes nothing.
      if (s_.overflow.load(std::memory_order_relaxed) == 0) return nullptr;
      if (const std::uint32_t state = s_.overflow.exchange(0, std::memory_order_acq_rel); state != 0) {
        event_ = SpeakerEvent{kAtOnce, (state & 0x1'0000u) != 0, static_cast<std::uint16_t>(state & 0xFFFFu)};
        held_ = true;
        from_queue_ = false;
        return &event_;
      }
      return nullptr;
    }

    void Pop() override {
      if (held_ && from_queue_) s_.queue.PopFront();
      held_ = false;
    }

    void Discard() {
      while (Peek() != nullptr) Pop();
    }

   private:
    Impl& s_;
    std::uint32_t generation_;
    SpeakerEvent event_{};
    bool held_ = false;
    bool from_queue_ = false;
  };

  class NoEvents final : public EventSource {
   public:
    const SpeakerEvent* Peek() override { return nullptr; }
    void Pop() override {}
  };

  static void Callback(void* user, Uint8* stream, int length);
};

void SpeakerAudio::Impl::Callback(void* user, Uint8* stream, int length) {
  auto& s = *static_cast<Impl*>(user);
  const std::int64_t wall = MonotonicUs();
  const std::int64_t gap_us = wall - s.previous_callback_us;
  if (gap_us > kStallUs) ++s.stalls;
  if (gap_us > s.longest_stall_us.load(std::memory_order_relaxed))
    s.longest_stall_us.store(gap_us, std::memory_order_relaxed);
  s.previous_callback_us = wall;

  QueueSource queued(s);
  NoEvents none;
  EventSource* source = &queued;
  if (s.silenced.load(std::memory_order_acquire)) {
    if (!s.switched_off) s.wave.SwitchOff();
    s.switched_off = true;
    queued.Discard();
    source = &none;
  }

  // Signed 16-bit little-endian mono, whatever the machine's byte order.
  const int frames = length / 2;
  for (int done = 0; done < frames;) {
    const int chunk = std::min(frames - done, kBufferFrames);
    const std::span<float> out(s.scratch.data(), static_cast<std::size_t>(chunk));
    s.wave.Render(out, *source);
    if (s.cone) s.cone->Process(out);
    for (int i = 0; i < chunk; ++i) {
      const float scaled = std::clamp(out[static_cast<std::size_t>(i)] * 32767.0f, -32768.0f, 32767.0f);
      const auto value = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lrint(scaled)));
      stream[2 * (done + i)] = static_cast<Uint8>(value & 0xFF);
      stream[2 * (done + i) + 1] = static_cast<Uint8>(value >> 8);
    }
    done += chunk;
  }
  s.frames_done += frames;
  s.stream.Publish({s.frames_done, wall, s.stalls});
}

SpeakerAudio::SpeakerAudio(const sound::SoundSettings& settings) : impl_(std::make_unique<Impl>(settings)) {}

SpeakerAudio::~SpeakerAudio() {
  Close();
  // The device's thread may still call into it: let it live.
  if (impl_->abandoned) static_cast<void>(impl_.release());
}

OpenResult SpeakerAudio::Open() {
  StartOpen();
  return WaitOpen();
}

void SpeakerAudio::StartOpen() {
  auto& s = *impl_;
  if (s.open_started) return;
  s.open_started = true;
  if (s.pc_choice) {
    auto opened = sound::OpenPcSpeaker(*s.pc_choice);
    s.pc_choice.reset();
    if (opened.device) {
      s.pc_speaker = std::move(opened.device);
      s.pc_for_signals.store(s.pc_speaker.get(), std::memory_order_release);
      s.failure.clear();
      return;
    }
    s.pc_failure = std::move(opened.reason);
  }
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_AudioSpec want{};
  want.freq = kSampleRateHz;
  want.format = AUDIO_S16LSB;
  want.channels = 1;
  want.samples = kBufferFrames;
  want.callback = &Impl::Callback;
  want.userdata = &s;
  // No changes allowed: SDL converts to what the device takes and calls
  // back with exactly kBufferFrames frames.
  s.muted = std::make_unique<StderrMuted>();
  s.pending = std::make_shared<PendingOpen>();
  s.open_deadline = std::chrono::steady_clock::now() + kOpenTimeout;
  std::thread([pending = s.pending, want] {
    // Signals are the program's: they go to its own thread, and to none
    // that SDL starts from here.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    pending->Run(want);
  }).detach();
}

OpenResult SpeakerAudio::WaitOpen() {
  auto& s = *impl_;
  if (!s.pending) {
    if (s.pc_speaker) return Output::kPcSpeaker;
    if (s.device != 0) return Output::kSoundCard;
    return OpenFailure{s.failure};
  }
  const auto pending = std::move(s.pending);
  s.pending.reset();
  bool done = false;
  {
    std::unique_lock lock(pending->mutex);
    done = pending->done_changed.wait_until(lock, s.open_deadline, [&] { return pending->done; });
    if (!done) pending->given_up = true;
  }
  s.muted.reset();
  if (!done) {
    s.open_given_up = true;
    s.failure = kOpenTimedOut;
    return OpenFailure{s.failure};
  }
  if (pending->device == 0) {
    s.failure = pending->failure;
    return OpenFailure{s.failure};
  }
  s.device = pending->device;
  const SDL_AudioSpec have = pending->have;
  s.failure.clear();
  s.placement = PlacementFor(have.samples);
  // The wait is no program time: the clock goes on from its last reading.
  s.clock.Release(MonotonicUs());
  const std::int64_t wall = MonotonicUs();
  s.previous_callback_us = wall;
  s.stream.Publish({0, wall, 0});
  SDL_PauseAudioDevice(s.device, 0);
  // A device first takes a buffer or two at once to fill itself. Let it
  // happen here, then follow the stream from where it has got to, with no
  // program time gone meanwhile.
  const std::int64_t period_us = UsAtSample(have.samples);
  for (const std::int64_t start = MonotonicUs(); MonotonicUs() - start < kSettleUs;) {
    SleepUs(1000);
    const auto stream = s.stream.Read();
    if (stream.frames > 0 && MonotonicUs() - stream.wall_us > period_us / 2) break;
  }
  s.clock.Release(MonotonicUs());
  const auto settled = s.stream.Read();
  s.clock.Follow(settled.wall_us, settled.frames);
  NowUs();
  return Output::kSoundCard;
}

void SpeakerAudio::AbandonOpen() {
  auto& s = *impl_;
  if (!s.pending) return;
  const auto pending = std::move(s.pending);
  s.pending.reset();
  {
    // What SDL says while it opens stays muted: the open gets its time.
    std::unique_lock lock(pending->mutex);
    pending->done_changed.wait_until(lock, s.open_deadline, [&] { return pending->done; });
    if (pending->done && pending->device != 0) {
      // Opened, never started.
      SDL_CloseAudioDevice(pending->device);
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    pending->given_up = true;
  }
  s.muted.reset();
  s.open_given_up = true;
}

std::string SpeakerAudio::PcSpeakerFailure() const { return impl_->pc_failure; }

std::vector<std::string> SpeakerAudio::Notices() const { return impl_->notices; }

std::string SpeakerAudio::FailureReason() const {
  const auto& s = *impl_;
  if (s.failure.empty() && s.device != 0 && SDL_GetAudioDeviceStatus(s.device) == SDL_AUDIO_STOPPED) {
    return "the sound device was lost";
  }
  return s.failure;
}

std::int64_t SpeakerAudio::WakeEarlyUs() const {
  const auto& s = *impl_;
  return s.device != 0 ? s.placement.wake_early_us : 0;
}

std::int64_t SpeakerAudio::NowUs() {
  auto& s = *impl_;
  if (s.device == 0) return s.clock.Now(MonotonicUs());
  const auto stream = s.stream.Read();  // read before the wall time, so never after it
  const std::int64_t now = s.clock.Now(MonotonicUs(), stream);
  // After a stall, what was queued before it is due at once.
  s.generation.store(s.clock.Generation(), std::memory_order_release);
  return now;
}

void SpeakerAudio::SpeakerChanged(std::int64_t at_us, bool on, std::uint16_t divisor) {
  auto& s = *impl_;
  if (s.pc_speaker) {
    // It sounds at once: the program is at at_us now.
    s.pc_speaker->SpeakerChanged(on, divisor);
    return;
  }
  if (s.device == 0) return;
  s.last_divisor = divisor;
  s.last_position = s.clock.StreamFrame(at_us) + s.placement.lead_frames;
  s.last_generation = s.clock.Generation();
  const QueuedEvent event{{s.last_position, on, divisor}, s.last_generation};
  // A full queue (the device has stopped taking samples) keeps the latest
  // state for when it comes back; nothing goes into the queue before that.
  if (s.overflow.load(std::memory_order_acquire) != 0 || !s.queue.TryPush(event)) {
    s.overflow.store(PackState(on, divisor), std::memory_order_release);
  }
}

void SpeakerAudio::SilenceNow() {
  impl_->silenced.store(true, std::memory_order_release);
  if (sound::SpeakerDevice* pc = impl_->pc_for_signals.load(std::memory_order_acquire)) pc->SilenceNow();
}

void SpeakerAudio::Close() {
  auto& s = *impl_;
  AbandonOpen();
  if (s.pc_speaker) {
    s.pc_speaker->SpeakerChanged(false, s.last_divisor);
    s.notices = s.pc_speaker->Notices();
    s.pc_for_signals.store(nullptr, std::memory_order_release);
    s.pc_speaker.reset();  // silences it
    return;
  }
  if (s.device == 0) return;
  const std::int64_t now = NowUs();
  // What was queued before a stall is out already.
  const std::int64_t last_change = s.last_generation == s.clock.Generation() ? s.last_position : 0;
  SpeakerChanged(now, false, s.last_divisor);

  // Let what is queued come out of the device (unless it was silenced: then
  // nothing more is to come out).
  const bool play_out = !s.silenced.load(std::memory_order_acquire);
  const std::int64_t target =
      std::max(last_change, s.last_position) + SquareWave::kKernelHalfWidth + kDeviceBufferFrames;
  const std::int64_t start = MonotonicUs();
  bool stalled = false;
  for (;;) {
    const auto stream = s.stream.Read();
    const std::int64_t wall = MonotonicUs();
    stalled = wall - stream.wall_us > kStallUs;
    if (!play_out || stalled || stream.frames >= target) break;
    if (wall - start > kCloseWaitUs + UsAtSample(target - stream.frames)) break;
    SleepUs(2000);
  }

  NowUs();  // the clock goes on from here after the device is gone
  if (stalled) {
    // Closing would wait for a thread that may never return.
    s.failure = "the sound device stopped responding";
    s.abandoned = true;
  } else {
    s.failure = FailureReason();
    if (const std::int64_t longest = s.longest_stall_us.load(std::memory_order_relaxed);
        s.failure.empty() && longest >= kReportedStallUs) {
      char text[96];
      std::snprintf(text, sizeof text, "the sound device stopped taking samples for %.1f s",
                    static_cast<double>(longest) / 1e6);
      s.failure = text;
    }
    SDL_CloseAudioDevice(s.device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  s.device = 0;
  s.clock.Release(MonotonicUs());
}

}  // namespace platform::sound
