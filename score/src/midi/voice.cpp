// The one-voice reduction. The voice is chosen again only once all the
// events of one moment are in, so a chord that starts together does not
// sound its notes one after another for no time at all.
#include "midi/voice.h"

#include <algorithm>

namespace tonekit::midi {

VoiceReducer::VoiceReducer(VoiceOptions options, SegmentSink on_voice, SegmentSink on_left_out)
    : options_(std::move(options)), on_voice_(std::move(on_voice)), on_left_out_(std::move(on_left_out)) {
  // A step of 0 would never end a turn.
  options_.arpeggio_step_us = std::max<std::int64_t>(options_.arpeggio_step_us, 1);
}

// An empty list does not filter, except that with no channels named channel 10 is left out. Naming
// channels replaces that exception, so a list holding 10 lets percussion in.
bool VoiceReducer::Chosen(const NoteEvent& event) const {
  const auto has = [](const std::vector<int>& list, int value) {
    return std::find(list.begin(), list.end(), value) != list.end();
  };
  const bool channel =
      options_.channels.empty() ? event.channel != kPercussionChannel : has(options_.channels, event.channel);
  return channel && (options_.tracks.empty() || has(options_.tracks, event.track));
}

void VoiceReducer::Add(const NoteEvent& event) {
  if (!Chosen(event)) return;
  // A later time means the previous moment is complete. Settle must run before now_us_ moves,
  // since it dates the switch by now_us_, and the turns it sets up are then played out up to the
  // new event.
  if (event.time_us > now_us_) {
    Settle();
    TurnUntil(event.time_us);
    now_us_ = event.time_us;
  }
  changed_ = true;
  if (event.edge == NoteEvent::Edge::kStart) {
    // A note counts as left out from its start until the voice takes it, so silent_since_us begins
    // at the start time.
    sounding_.emplace(event.note_id, Sounding{event.key, now_us_});
    return;
  }
  const auto found = sounding_.find(event.note_id);
  if (found == sounding_.end()) return;
  // The voice must be emptied before the note is erased: SwitchTo looks the old voice up in
  // sounding_ with at(), which throws for a missing id.
  if (voice_ && voice_->id == event.note_id) {
    if (now_us_ > voice_->start_us) on_voice_({voice_->start_us, now_us_, voice_->key});
    voice_.reset();
  } else {
    EmitLeftOut(found->second.key, found->second.silent_since_us, now_us_);
  }
  sounding_.erase(found);
}

void VoiceReducer::Finish() {
  Settle();
  for (const auto& [id, note] : sounding_) {
    if (voice_ && voice_->id == id) {
      if (now_us_ > voice_->start_us) on_voice_({voice_->start_us, now_us_, voice_->key});
    } else {
      EmitLeftOut(note.key, note.silent_since_us, now_us_);
    }
  }
  sounding_.clear();
  voice_.reset();
}

std::optional<std::uint64_t> VoiceReducer::Choose() const {
  if (sounding_.empty()) return std::nullopt;
  // The map is ordered by id and ids rise in start order, so the last entry is the newest note.
  if (options_.rule == VoiceRule::kLast) return sounding_.rbegin()->first;
  const bool top = options_.rule == VoiceRule::kTop;
  std::uint8_t best = sounding_.begin()->second.key;
  for (const auto& [id, note] : sounding_) best = top ? std::max(best, note.key) : std::min(best, note.key);
  // Equal keys keep the note already in the voice. With key 64 held by ids 2 and 3, id 2 stays if
  // it is sounding; with no voice on that key, the loop below ends on id 3.
  if (voice_ && voice_->key == best) return voice_->id;
  std::uint64_t chosen = 0;
  for (const auto& [id, note] : sounding_)
    if (note.key == best) chosen = id;
  return chosen;
}

void VoiceReducer::Settle() {
  if (!changed_) return;
  changed_ = false;
  if (options_.rule != VoiceRule::kArpeggio) {
    SwitchTo(Choose(), now_us_);
    return;
  }
  // Each key once, with the note that sounds it: the one in the voice, else
  // the most recent.
  turns_.clear();
  for (const auto& [id, note] : sounding_) {
    const std::uint8_t key = note.key;
    const auto same =
        std::find_if(turns_.begin(), turns_.end(), [key](const auto& t) { return t.first == key; });
    if (same == turns_.end())
      turns_.emplace_back(key, id);
    else if (!voice_ || same->second != voice_->id)
      same->second = id;
  }
  std::sort(turns_.begin(), turns_.end());
  turn_ = 0;
  turn_end_us_ = now_us_ + options_.arpeggio_step_us;
  // If the lowest key is already in the voice, SwitchTo does nothing and its segment runs on
  // unbroken.
  SwitchTo(turns_.empty() ? std::nullopt : std::optional(turns_.front().second), now_us_);
}

void VoiceReducer::TurnUntil(std::int64_t time_us) {
  if (options_.rule != VoiceRule::kArpeggio || turns_.size() < 2) return;
  // With a 50000 us step from time 0 and an event at 120000, switches fall at 50000 and 100000. A
  // turn ending exactly at the event is left to Settle, which starts the round again.
  while (turn_end_us_ < time_us) {
    turn_ = (turn_ + 1) % turns_.size();
    SwitchTo(turns_[turn_].second, turn_end_us_);
    turn_end_us_ += options_.arpeggio_step_us;
  }
}

// Closes the old segment and marks that note silent from here, then reports the new note's silence
// up to here. Both share time_us, so the stretches meet without gap or overlap. No id leaves the
// voice empty.
void VoiceReducer::SwitchTo(std::optional<std::uint64_t> id, std::int64_t time_us) {
  if (voice_ && id == voice_->id) return;
  if (voice_) {
    if (time_us > voice_->start_us) on_voice_({voice_->start_us, time_us, voice_->key});
    sounding_.at(voice_->id).silent_since_us = time_us;
    voice_.reset();
  }
  if (!id) return;
  const Sounding& note = sounding_.at(*id);
  EmitLeftOut(note.key, note.silent_since_us, time_us);
  voice_ = Voice{*id, note.key, time_us};
}

void VoiceReducer::EmitLeftOut(std::uint8_t key, std::int64_t start_us, std::int64_t end_us) const {
  if (on_left_out_ && end_us > start_us) on_left_out_({start_us, end_us, key});
}

}  // namespace tonekit::midi
