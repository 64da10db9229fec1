// Score: the check pass when it is made, the play pass on request.
#include "tonekit/score.h"

#include <algorithm>
#include <utility>

#include "input.h"
#include "midi_score.h"
#include "mml_writer.h"
#include "timeline.h"
#include "tonekit/midi.h"

namespace tonekit::score {

using detail::ByteSource;
using detail::Diagnostics;
using detail::PassResult;
using detail::Reader;
using detail::StepOut;

// Turns a file, stream, text or MIDI file into a Score by running a check pass at once, which
// fills the errors, title and totals the accessors return. Steps are not stored: ForEachStep runs
// the whole pass again with a callback, and only if the check found no error. ReadVoice collects a
// pass into timed notes, and WriteMml tries an exact string first and falls back on that voice.
// The format chosen from a path's extension is separate from all this.
InputFormat FormatOfPath(std::string_view path) {
  const auto slash = path.find_last_of('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = base.find_last_of('.');
  // A dot in front names a hidden file and starts no extension, so ".mid" counts as a score.
  if (dot == std::string_view::npos || dot == 0) return InputFormat::kScore;
  std::string extension(base.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  if (extension == "mml") return InputFormat::kMml;
  if (extension == "mid" || extension == "midi") return InputFormat::kMidi;
  return InputFormat::kScore;
}

std::string Diagnostic::ToString() const {
  std::string text(where.file);
  if (where.line != 0) text += ":" + std::to_string(where.line) + ":" + std::to_string(where.column);
  return text + ": error: " + message;
}

// What a Score owns. Either `midi` or `source` is set, except after a failed open, when both are
// empty and `errors` says why.
struct Score::Impl {
  std::string name;
  Language language = Language::kScore;
  std::unique_ptr<ByteSource> source;
  // A MIDI file is read from its path, by the MIDI reader.
  std::optional<MidiOptions> midi;
  std::vector<Diagnostic> errors;
  PassResult checked;

  // One pass from the start; without a callback, the check pass.
  PassResult Pass(std::vector<Diagnostic>& found, const StepCallback* on_step) {
    Diagnostics diagnostics(name, found);
    if (midi) {
      StepOut out(name, on_step);
      return detail::ReadMidi(name, *midi, diagnostics, out);
    }
    std::string error;
    // Each pass reads from the first byte, so the source must be able to start over after the
    // check.
    if (!source->Rewind(error)) {
      diagnostics.Report({}, "cannot read it again: " + error);
      return {};
    }
    Reader reader(*source);
    StepOut out(name, on_step);
    PassResult result = language == Language::kMml ? detail::ReadMml(reader, diagnostics, out)
                                                   : detail::ReadScore(reader, diagnostics, out);
    // Asked only once parsing has ended, so a callback may already have had steps from before the
    // failed read.
    if (!reader.error().empty()) diagnostics.Report({}, "cannot read: " + reader.error());
    return result;
  }

  // The check pass on `source`, or why there is none.
  static std::unique_ptr<Impl> Checked(std::string name, Language language,
                                       std::unique_ptr<ByteSource> source, std::string open_error) {
    auto impl = std::make_unique<Impl>();
    impl->name = std::move(name);
    impl->language = language;
    // A failed open still yields a Score: it has one error, and its title and totals keep their
    // defaults.
    if (!source) {
      impl->errors.push_back({{impl->name, 0, 0}, std::move(open_error)});
      return impl;
    }
    impl->source = std::move(source);
    impl->checked = impl->Pass(impl->errors, nullptr);
    return impl;
  }
};

Score::Score(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Score::Score(Score&&) noexcept = default;
Score& Score::operator=(Score&&) noexcept = default;
Score::~Score() = default;

Score Score::FromFile(const std::filesystem::path& path, Language language) {
  std::string error;
  auto source = detail::OpenFileSource(path, error);
  // The prefixed message is built even when the file opens; Checked uses it only for a null
  // source.
  return Score(Impl::Checked(path.string(), language, std::move(source), "cannot open: " + error));
}

Score Score::FromStream(std::istream& input, std::string name, Language language) {
  std::string error;
  auto source = detail::OpenStreamSource(input, error);
  return Score(Impl::Checked(std::move(name), language, std::move(source), error));
}

Score Score::FromMidiFile(const std::filesystem::path& path, const MidiOptions& options) {
  // Checked would take the missing source for a failed open, so this path sets up the Impl and
  // runs the pass itself.
  auto impl = std::make_unique<Impl>();
  impl->name = path.string();
  impl->midi = options;
  impl->checked = impl->Pass(impl->errors, nullptr);
  return Score(std::move(impl));
}

Score Score::FromText(std::string text, std::string name, Language language) {
  return Score(Impl::Checked(std::move(name), language, detail::OpenTextSource(std::move(text)), {}));
}

bool Score::ok() const { return impl_->errors.empty(); }
const std::vector<Diagnostic>& Score::errors() const { return impl_->errors; }
const std::string& Score::name() const { return impl_->name; }
const std::string& Score::title() const { return impl_->checked.title; }
std::uint64_t Score::total_ms() const { return impl_->checked.totals.ms; }
std::uint64_t Score::step_count() const { return impl_->checked.totals.steps; }

std::optional<Diagnostic> Score::ForEachStep(const StepCallback& on_step) {
  if (!ok()) return impl_->errors.front();
  std::vector<Diagnostic> found;
  // The check found nothing wrong, so an error now means the input reads differently than before.
  // Steps ahead of that error have already reached the callback.
  impl_->Pass(found, &on_step);
  if (found.empty()) return std::nullopt;
  return found.front();
}

std::optional<Diagnostic> Score::ReadVoice(Voice& voice) {
  voice = Voice{};
  voice.title = title();
  if (!ok()) return impl_->errors.front();
  if (impl_->midi) {
    std::vector<Diagnostic> found;
    Diagnostics diagnostics(impl_->name, found);
    StepOut out(impl_->name, nullptr);
    std::vector<TimedNote> left_out;
    const detail::MidiNoteSink on_note = [&](const TimedNote& note) {
      (note.sounds ? voice.notes : left_out).push_back(note);
      if (note.sounds) voice.end_us = std::max(voice.end_us, note.end_us);
    };
    detail::ReadMidi(impl_->name, *impl_->midi, diagnostics, out, &on_note, &voice.tempo_bpm);
    voice.notes.insert(voice.notes.end(), left_out.begin(), left_out.end());
    if (!found.empty()) return found.front();
    return std::nullopt;
  }
  std::optional<double> tempo_bpm;
  std::int64_t at_ms = 0;
  auto changed = ForEachStep([&](const Step& step) {
    const auto key = step.kind == Step::Kind::kTone ? KeyForFrequency(step.frequency_hz) : std::nullopt;
    // A tone without a key or of no duration leaves no note, but its time still counts below, so
    // later notes keep their places.
    if (key && step.duration_ms > 0) {
      voice.notes.push_back({at_ms * 1000, (at_ms + step.duration_ms) * 1000, *key, step.text, true});
      // The voice has one tempo, that of its first kept note; later changes show only in the note
      // times. Without notes the default stays.
      if (!tempo_bpm) tempo_bpm = step.tempo_bpm;
    }
    at_ms += step.duration_ms;
  });
  // Silence at the end is included here, unlike for MIDI, where the voice ends with its last
  // sounding note.
  voice.end_us = at_ms * 1000;
  if (tempo_bpm) voice.tempo_bpm = *tempo_bpm;
  return changed;
}

std::optional<Diagnostic> Score::WriteMml(std::string& text, const ScoreTextOptions& options) {
  text.clear();
  if (!ok()) return impl_->errors.front();
  // MIDI has no steps to copy exactly and goes straight to the quantized voice. For the rest, an
  // unwritable tempo or note is returned as an error; only a length without an exact match leads
  // on to quantizing, which takes another full pass.
  if (!impl_->midi) {
    detail::ExactMml exact;
    if (auto changed = ForEachStep([&](const Step& step) { exact.Add(step); })) return changed;
    if (exact.error()) return exact.error();
    if (exact.exact()) {
      text = exact.Finish();
      return std::nullopt;
    }
  }
  Voice voice;
  if (auto changed = ReadVoice(voice)) return changed;
  return detail::MmlOfVoice(voice, options, impl_->name, text);
}

}  // namespace tonekit::score
