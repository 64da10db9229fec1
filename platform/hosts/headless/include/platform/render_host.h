// The render host: a program's speaker as samples, on a virtual clock and at
// full speed, through the same band-limited synthesizer the sound card gets.
// Waits return at once; the samples up to each wait's end go to the sink as
// they are made, so a long program needs no more memory than a short one.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/host.h"
#include "platform/sound/sound_settings.h"

namespace platform {

inline constexpr int kDefaultRenderRateHz = 48000;

// Where the samples go, in order, in blocks; full scale is +-1.
class SampleSink {
 public:
  virtual ~SampleSink() = default;
  // False when they could not be written: the host makes no more.
  virtual bool Write(std::span<const float> samples) = 0;
};

class RenderHost : public Host {
 public:
  // Samples handed to the sink so far. A change of the speaker at program
  // time t is centred on sample round(t * rate / 1000000); the first sample
  // is the one at time 0. After Shutdown: through the program's end time
  // and the last edge's fade.
  virtual std::int64_t SamplesWritten() const = 0;
  // The sink refused a block.
  virtual bool SinkFailed() const = 0;
};

// sample_rate_hz from 8000 to 192000; the settings' volume and tone, as the
// sound card gets them (their choice of speaker is not this host's).
std::unique_ptr<RenderHost> MakeRenderHost(SampleSink& sink, int sample_rate_hz = kDefaultRenderRateHz,
                                           const sound::SoundSettings& settings = {});

}  // namespace platform
