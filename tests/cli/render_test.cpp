// tonekit render: where each tone starts and ends in the written samples,
// the same bytes on every run, the formats, an unwritable output, and the
// built-in songs sounding exactly as the demo sounds them.
#include "render.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "builtin_songs.h"
#include "platform/console.h"
#include "platform/runtime.h"
#include "platform/sound/speaker_cone.h"
#include "platform/virtual_host.h"
#include "shell.h"
#include "songs.h"
#include "tonekit/score.h"
#include "tonekit/tonekit.h"

namespace {

using tonekit_test::FileExists;
using tonekit_test::ReadFile;
using tonekit_test::Shell;
using tonekit_test::TempDir;

const std::string kTonekit = TONEKIT_COMMAND;

struct Sound {
  int rate_hz = 0;
  int format = 0;
  std::vector<short> samples;
};

Sound ReadSound(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
  if (file == nullptr) return {};
  EXPECT_EQ(info.channels, 1);
  Sound sound{info.samplerate, info.format, std::vector<short>(static_cast<std::size_t>(info.frames))};
  EXPECT_EQ(sf_read_short(file, sound.samples.data(), info.frames), info.frames);
  sf_close(file);
  return sound;
}

int RunTonekit(const std::string& arguments, const std::string& environment = "") {
  int status = -1;
  Shell(environment + " " + kTonekit + " " + arguments + " </dev/null 2>/dev/null", &status);
  return status;
}

// A quarter of c, a quarter rest and a quarter of d at tempo 120: changes at
// 0, 500, 1000 and 1500 ms. Each edge is centred on round(t * rate) and
// spread over 16 samples each side; at its centre a step from silence is at
// exactly half the level (0.2 of full scale: 3277 of 32767), where the
// tone's own first edge is more than 16 samples on.
TEST(Render, TonesStartAndEndAtTheirSamples) {
  TempDir dir;
  for (const int rate : {48000, 44100, 22050}) {
    SCOPED_TRACE(rate);
    const std::string out = dir / ("tones" + std::to_string(rate) + ".wav");
    ASSERT_EQ(
        RunTonekit("render -e 'tempo 120; Q c; rest Q; Q d' --rate " + std::to_string(rate) + " -o " + out),
        0);
    const Sound sound = ReadSound(out);
    EXPECT_EQ(sound.rate_hz, rate);
    EXPECT_EQ(sound.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const auto& x = sound.samples;
    const auto at = [&](int ms) {
      return static_cast<std::size_t>(static_cast<std::int64_t>(ms) * rate / 1000);
    };
    const auto silent = [&](std::size_t from, std::size_t to) {
      for (std::size_t i = from; i < to; ++i)
        if (x[i] != 0) return false;
      return true;
    };
    const auto peak = [&](std::size_t from, std::size_t to) {
      int most = 0;
      for (std::size_t i = from; i < to; ++i) most = std::max(most, std::abs(static_cast<int>(x[i])));
      return most;
    };
    // The end, then the last edge's fade.
    ASSERT_GE(x.size(), at(1500));
    EXPECT_LE(x.size(), at(1500) + 16);
    for (const int start_ms : {0, 1000}) {
      EXPECT_EQ(x[at(start_ms)], 3277) << start_ms;
      EXPECT_LT(std::abs(x[at(start_ms) - (start_ms > 0 ? 1 : 0)]), start_ms > 0 ? 3277 : 3278);
      EXPECT_GT(peak(at(start_ms) + 16, at(start_ms + 500) - 16), 6000) << start_ms;
    }
    EXPECT_TRUE(silent(at(500) + 16, at(1000) - 16));
    EXPECT_TRUE(silent(at(1500) + 16, x.size()));
  }
}

TEST(Render, WavIsTheSameBytesOnEveryRunAndFormatsFollowTheExtension) {
  TempDir dir;
  const std::string score = "-e 'tempo 200; E c e g; S c+1 b a'";
  ASSERT_EQ(RunTonekit("render " + score + " -o " + dir / "a.wav"), 0);
  ASSERT_EQ(RunTonekit("render " + score + " -o " + dir / "b.WAV"), 0);
  EXPECT_EQ(ReadFile(dir / "a.wav"), ReadFile(dir / "b.WAV"));
  const Sound wav = ReadSound(dir / "a.wav");

  ASSERT_EQ(RunTonekit("render " + score + " -o " + dir / "a.flac"), 0);
  const Sound flac = ReadSound(dir / "a.flac");
  EXPECT_EQ(flac.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  EXPECT_EQ(flac.samples, wav.samples);  // lossless

  ASSERT_EQ(RunTonekit("render " + score + " -o " + dir / "a.ogg"), 0);
  const Sound ogg = ReadSound(dir / "a.ogg");
  EXPECT_EQ(ogg.format, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
  // Lossy: the same length, and the same sound within the coder's error.
  ASSERT_EQ(ogg.samples.size(), wav.samples.size());
  double error = 0, energy = 0;
  for (std::size_t i = 0; i < wav.samples.size(); ++i) {
    const double d = ogg.samples[i] - wav.samples[i];
    error += d * d;
    energy += static_cast<double>(wav.samples[i]) * wav.samples[i];
  }
  EXPECT_LT(error, energy * 0.05);
}

TEST(Render, RefusalsLeaveNoFile) {
  TempDir dir;
  Shell("mkdir " + dir / "locked" + " && chmod 555 " + dir / "locked");
  const bool root_ignores_modes =
      Shell("touch " + dir / "locked/probe" + " 2>/dev/null && echo yes") == "yes\n";
  struct Case {
    std::string arguments;
    int status;
  };
  std::vector<Case> cases = {
      {"-e 'Q c' -o " + dir / "no/such/folder.wav", 1},
      {"-e 'Q c' -o " + dir / "x.mp3", 2},
      {"-e 'Q zz' -o " + dir / "x.wav", 2},
      {"-e 'Q c' --rate 100 -o " + dir / "x.wav", 2},
      {"-e 'Q c' --song 1 -o " + dir / "x.wav", 2},
      {"-e 'Q c'", 2},
  };
  if (!root_ignores_modes) cases.push_back({"-e 'Q c' -o " + dir / "locked/x.wav", 1});
  for (const Case& c : cases) {
    EXPECT_EQ(RunTonekit("render " + c.arguments), c.status) << c.arguments;
    EXPECT_EQ(Shell("ls -A " + dir.path() + " | grep -v '^locked$'"), "") << c.arguments;
  }
}

// The file holds what the sound card gets: `play` on SDL's disk driver (the
// same 16-bit samples) sounds the rendered samples one for one, from the
// stream's first edge on.
// At another volume and tone too: the sound card gets them as the file does.
TEST(Render, IsTheSoundCardsStreamSampleForSample) {
  TempDir dir;
  for (const std::string sound : {"", " --volume 50 --tone speaker"}) {
    SCOPED_TRACE(sound);
    const std::string score = "-e 'tempo 200; E c e g; S c+1 b a; rest E; Q d'" + sound;
    ASSERT_EQ(RunTonekit("render " + score + " -o " + dir / "r.wav"), 0);
    const std::string disk = dir / "disk.raw";
    ASSERT_EQ(RunTonekit("play --quiet " + score, "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + disk), 0);
    const auto rendered = ReadSound(dir / "r.wav").samples;
    const std::string bytes = ReadFile(disk);
    std::vector<short> stream(bytes.size() / 2);
    std::memcpy(stream.data(), bytes.data(), stream.size() * 2);
    // The stream's first edge leads in up to 15 samples before its centre,
    // where the file starts.
    std::size_t first = 0;
    while (first < stream.size() && stream[first] == 0) ++first;
    bool found = false;
    for (std::size_t at = first; !found && at <= first + 16 && at + rendered.size() <= stream.size(); ++at)
      found = std::equal(rendered.begin(), rendered.end(), stream.begin() + static_cast<std::ptrdiff_t>(at));
    EXPECT_TRUE(found) << rendered.size() << " samples rendered, " << stream.size() - first << " streamed";
  }
}

// Volume is linear in its percent and 100 changes nothing; the speaker tone
// is the cone model run over the clean sound. (The score starts with a rest,
// so the first edge's lead-in, which the file leaves out, is silence.)
TEST(Render, VolumeScalesTheSoundAndTheSpeakerToneIsTheConesOutput) {
  TempDir dir;
  const std::string score = "-e 'tempo 200; rest E; E c e g; S c+1 b a; Q a-2'";
  ASSERT_EQ(RunTonekit("render " + score + " -o " + dir / "clean.wav"), 0);
  ASSERT_EQ(RunTonekit("render " + score + " --volume 100 --tone clean -o " + dir / "full.wav"), 0);
  EXPECT_EQ(ReadFile(dir / "full.wav"), ReadFile(dir / "clean.wav"));
  ASSERT_EQ(RunTonekit("render " + score + " -o " + dir / "env.wav", "TONEKIT_VOLUME=50"), 0);
  ASSERT_EQ(RunTonekit("render " + score + " --volume 50 -o " + dir / "half.wav", "TONEKIT_VOLUME=10"), 0);
  ASSERT_EQ(RunTonekit("render " + score + " --tone speaker -o " + dir / "cone.wav"), 0);
  EXPECT_EQ(ReadFile(dir / "env.wav"), ReadFile(dir / "half.wav"));  // the option wins

  const auto clean = ReadSound(dir / "clean.wav").samples;
  const auto half = ReadSound(dir / "half.wav").samples;
  const auto cone = ReadSound(dir / "cone.wav").samples;
  ASSERT_EQ(half.size(), clean.size());
  ASSERT_EQ(cone.size(), clean.size());
  std::vector<float> filtered(clean.size());
  std::transform(clean.begin(), clean.end(), filtered.begin(), [](short x) { return x / 32767.0f; });
  platform::sound::SpeakerCone(48000).Process(filtered);
  int half_off = 0, cone_off = 0, cone_differs = 0;
  for (std::size_t i = 0; i < clean.size(); ++i) {
    // Each file is rounded to whole steps once: half of a rounded sample is
    // within a step of the rounded half.
    half_off += std::abs(half[i] - clean[i] / 2.0) > 1.0 ? 1 : 0;
    // The clean file's rounding, through the filter's gain, stays within a
    // few steps.
    cone_off += std::abs(cone[i] - filtered[i] * 32767.0) > 3.0 ? 1 : 0;
    cone_differs += cone[i] != clean[i] ? 1 : 0;
  }
  EXPECT_EQ(half_off, 0);
  EXPECT_EQ(cone_off, 0);
  EXPECT_GT(cone_differs, static_cast<int>(clean.size()) / 2);
}

// What the demo's song gives the speaker, from boot to its end.
std::vector<platform::VirtualHost::SpeakerEvent> DemoSong(void (*song)()) {
  platform::VirtualHost host;
  platform::RunProgram(host, [song] {
    tonekit::NotePlayerInit();
    platform::SetTextAttr(0x07);
    song();
  });
  auto log = host.SpeakerLog();
  log.push_back({host.ClockUs(), false, 0});  // the end
  return log;
}

TEST(Render, EachBuiltInSongIsTheDemosTimelineTitlePausesIncluded) {
  void (*const songs[])() = {demo::PlaySong1, demo::PlaySong2, demo::PlaySong3};
  for (int n = 1; n <= tonekit_cli::kBuiltinSongCount; ++n) {
    SCOPED_TRACE(n);
    auto score = tonekit::score::Score::FromText(std::string(tonekit_cli::BuiltinSongText(n)), "song",
                                                 tonekit::score::Language::kScore);
    ASSERT_TRUE(score.ok());
    platform::VirtualHost host;
    platform::RunProgram(host, [&] { EXPECT_FALSE(tonekit_cli::PlayScore(score, true).has_value()); });
    auto log = host.SpeakerLog();
    log.push_back({host.ClockUs(), false, 0});
    const auto demo = DemoSong(songs[n - 1]);
    ASSERT_EQ(log.size(), demo.size());
    for (std::size_t i = 0; i < log.size(); ++i) {
      ASSERT_EQ(log[i].at_us, demo[i].at_us) << "change " << i;
      ASSERT_EQ(log[i].on, demo[i].on) << "change " << i;
      if (log[i].on) {
        ASSERT_EQ(log[i].divisor, demo[i].divisor) << "change " << i;
      }
    }
  }
}

}  // namespace
