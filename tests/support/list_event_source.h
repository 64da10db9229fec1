// Speaker events for the synthesizer from a list, in the order given: what
// a test plays, or what an analysis tries against a recording.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "platform/sound/square_wave.h"

namespace tonekit_test {

class ListEventSource final : public platform::sound::EventSource {
 public:
  ListEventSource() = default;
  explicit ListEventSource(std::vector<platform::sound::SpeakerEvent> list) : events(std::move(list)) {}

  const platform::sound::SpeakerEvent* Peek() override {
    return taken < events.size() ? &events[taken] : nullptr;
  }
  void Pop() override { ++taken; }

  std::vector<platform::sound::SpeakerEvent> events;
  std::size_t taken = 0;  // how many the synthesizer has taken
};

}  // namespace tonekit_test
