/*
 * Plays the scores of all inputs, one after another, into a single mono sound file, faster or
 * slower than real time as the machine allows; .mid and .svg go to WriteVoice instead. Each step
 * passes from the score through PlayStep to the render host, whose samples FileSink hands to
 * libsndfile. Everything goes to a temporary file first, and Keep() is called only after playing,
 * closing and syncing have all succeeded.
 */
#include "render.h"

#include <sndfile.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <vector>

#include "commands.h"
#include "convert.h"
#include "platform/render_host.h"
#include "platform/runtime.h"
#include "temporary_file.h"
#include "tonekit/tonekit.h"

namespace tonekit_cli {
namespace {

using tonekit::score::Score;
using tonekit::score::Step;

// Taking each character as unsigned char keeps bytes above 0x7F within what std::tolower accepts.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The libsndfile format for the output's extension; 0 for none it writes.
int FormatOf(const std::string& path) {
  const std::string extension = Lower(std::filesystem::path(path).extension().string());
  if (extension == ".wav") return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  if (extension == ".flac") return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  if (extension == ".ogg" || extension == ".oga") return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  return 0;
}

// Samples into an open sound file. 16-bit formats get each sample rounded
// to the nearest step here, so the bytes never depend on the library's own
// conversion.
class FileSink final : public platform::SampleSink {
 public:
  FileSink(SNDFILE* file, bool pcm16) : file_(file), pcm16_(pcm16) {}
  bool Write(std::span<const float> samples) override {
    const auto count = static_cast<sf_count_t>(samples.size());
    if (!pcm16_) return sf_write_float(file_, samples.data(), count) == count;
    shorts_.resize(samples.size());
    // As the sound card's stream gets them, so both are the same samples.
    std::transform(samples.begin(), samples.end(), shorts_.begin(), [](float x) {
      // Full scale 1.0 becomes 32767 and -1.0 becomes -32767. Louder samples are clamped, so 1.5
      // also gives 32767 instead of wrapping round to a negative value.
      return static_cast<short>(std::lrint(std::clamp(x * 32767.0f, -32768.0f, 32767.0f)));
    });
    return sf_write_short(file_, shorts_.data(), count) == count;
  }

 private:
  SNDFILE* file_;
  bool pcm16_;
  std::vector<short> shorts_;
};

}  // namespace

std::uint16_t TitleSlideInMs(std::size_t title_length) {
  // The title ends at column trunc((80 - length) / 2); it starts past column 80.
  const auto length = static_cast<std::int64_t>(std::min<std::size_t>(title_length, 80));
  // Five milliseconds a column: a title of 10 characters gives (81 - 35) * 5 = 230. The cap at 80
  // keeps the subtraction from going negative, so the result lies between 205 and 405.
  return static_cast<std::uint16_t>((81 - (80 - length) / 2) * 5);
}

std::optional<tonekit::score::Diagnostic> PlayScore(Score& score, bool demo_frame,
                                                    const std::function<void()>& after_step) {
  bool titled = false;
  auto changed = score.ForEachStep([&](const Step& step) {
    if (demo_frame && step.kind == Step::Kind::kTitle) {
      // Each title after the first waits for the one before it to be wiped; the last one's wipe
      // follows the loop, unless the score stopped with a diagnostic.
      if (titled) tonekit::PlaySilence(kTitleWipeMs);
      tonekit::PlaySilence(TitleSlideInMs(step.text.size()));
      titled = true;
    }
    PlayStep(step);
    if (after_step) after_step();
  });
  if (!changed && titled) tonekit::PlaySilence(kTitleWipeMs);
  return changed;
}

int Render(Inputs& inputs, const RenderOptions& options) {
  const VoiceFormat voice_format = VoiceFormatOf(options.output);
  // Comes before the error check because WriteVoice reports bad input itself.
  if (voice_format == VoiceFormat::kMidi || voice_format == VoiceFormat::kPianoRoll)
    return WriteVoice(inputs, options.output, {});
  const auto errors = inputs.Errors();
  for (const std::string& e : errors) std::cerr << e << '\n';
  if (!errors.empty()) return kExitBadInput;
  const int format = FormatOf(options.output);
  if (format == 0) {
    std::cerr << "tonekit: " << options.output
              << ": unknown output format (write .wav, .flac, .ogg, .mid or .svg)\n";
    return kExitBadInput;
  }
  if (options.sample_rate_hz < 8000 || options.sample_rate_hz > 192000) {
    std::cerr << "tonekit: --rate " << options.sample_rate_hz << ": out of range 8000-192000\n";
    return kExitBadInput;
  }

  TemporaryBeside temporary(options.output);
  if (temporary.fd() < 0) {
    std::cerr << "tonekit: cannot write " << options.output << ": " << temporary.error() << '\n';
    return 1;
  }
  SF_INFO info{};
  info.samplerate = options.sample_rate_hz;
  info.channels = 1;
  info.format = format;
  // The last argument leaves the descriptor ours, so sf_close does not close it and it can still
  // be synced below.
  SNDFILE* file = sf_open_fd(temporary.fd(), SFM_WRITE, &info, 0);
  if (file == nullptr) {
    std::cerr << "tonekit: cannot write " << options.output << ": " << sf_strerror(nullptr) << '\n';
    return 1;
  }
  // Vorbis takes the floats as they are.
  FileSink sink(file, (format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16);
  const auto host = platform::MakeRenderHost(sink, options.sample_rate_hz, options.sound);
  std::optional<tonekit::score::Diagnostic> changed;
  const int exit_code = platform::RunProgram(*host, [&] {
    for (Score& score : inputs.scores()) {
      changed = PlayScore(score, options.demo_frame, [&] {
        // Asked after each step, so a full disk ends the render early instead of after the last
        // score.
        if (host->SinkFailed()) platform::Halt(1);
      });
      if (changed) return;
    }
  });
  // Closed whatever the exit code, and before the sync, since closing may still write to the file.
  const bool closed = sf_close(file) == 0;
  const bool written = exit_code == 0 && !host->SinkFailed() && closed && fsync(temporary.fd()) == 0;
  close(temporary.fd());
  // Comes before the write check: a score that changed is bad input, and returning here leaves
  // Keep() uncalled.
  if (changed) {
    std::cerr << changed->ToString() << '\n';
    return kExitBadInput;
  }
  if (!written || !temporary.Keep()) {
    std::cerr << "tonekit: cannot write " << options.output << ": "
              << (temporary.error().empty() ? std::strerror(errno) : temporary.error()) << '\n';
    return 1;
  }
  return 0;
}

}  // namespace tonekit_cli
