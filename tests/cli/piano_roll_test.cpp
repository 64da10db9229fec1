// The piano roll read back as XML: one bar per note where its time and key
// put it, the rests, the faint left-out notes, the title and tempo.
#include "piano_roll.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "midi_files.h"
#include "shell.h"

namespace {

using tonekit::score::TimedNote;
using tonekit::score::Voice;
using tonekit_test::ReadFile;
using tonekit_test::Shell;
using tonekit_test::TempDir;

struct Element {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text;
};

// Every element of the document in order, or none if it is not well-formed
// XML (`error` says why).
std::vector<Element> ParseXml(const std::string& xml, std::string& error) {
  struct State {
    std::vector<Element> elements;
    std::vector<std::size_t> open;
  } state;
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &state);
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char* name, const XML_Char** attributes) {
        auto& s = *static_cast<State*>(data);
        Element element{name, {}, {}};
        for (int i = 0; attributes[i] != nullptr; i += 2)
          element.attributes[attributes[i]] = attributes[i + 1];
        s.open.push_back(s.elements.size());
        s.elements.push_back(std::move(element));
      },
      [](void* data, const XML_Char*) { static_cast<State*>(data)->open.pop_back(); });
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
    auto& s = *static_cast<State*>(data);
    if (!s.open.empty()) s.elements[s.open.back()].text.append(text, static_cast<std::size_t>(length));
  });
  if (XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_ERROR) {
    error = std::string(XML_ErrorString(XML_GetErrorCode(parser))) + " at line " +
            std::to_string(XML_GetCurrentLineNumber(parser));
    state.elements.clear();
  }
  XML_ParserFree(parser);
  return state.elements;
}

std::vector<Element> Bars(const std::vector<Element>& elements, const std::string& kind) {
  std::vector<Element> bars;
  for (const Element& e : elements)
    if (e.name == "rect" && e.attributes.count("class") && e.attributes.at("class") == kind)
      bars.push_back(e);
  return bars;
}

// c from 0 to 500 ms, a rest, e from 750 to 1000; g left out, 0 to 250. At
// 60 px of margin, 56 above, 14 a key and 0.1 px a ms, keys 59 to 68 drawn
// (one of room each side): c's row is 8 keys below the top, e's 4; the rest
// row half a key below the lowest.
TEST(PianoRoll, EachBarWhereItsTimeAndKeyPutIt) {
  Voice voice;
  voice.title = "Tom & \"Jerry\" <1>";
  voice.tempo_bpm = 96;
  voice.end_us = 1000000;
  voice.notes = {{0, 500000, 60, "c", true}, {750000, 1000000, 64, "e", true}, {0, 250000, 67, "g", false}};
  std::string error;
  const auto elements = ParseXml(tonekit_cli::PianoRollSvg(voice, {.px_per_ms = 0.1}), error);
  ASSERT_FALSE(elements.empty()) << error;
  EXPECT_EQ(elements.front().name, "svg");

  struct Want {
    std::string x, y, width, start, end, name;
  };
  const std::map<std::string, std::vector<Want>> want = {
      {"note",
       {{"60.00", "168.00", "50.00", "0", "500", "c"}, {"135.00", "112.00", "25.00", "750", "1000", "e"}}},
      {"rest", {{"110.00", "203.00", "25.00", "500", "750", ""}}},
      {"left-out", {{"60.00", "70.00", "25.00", "0", "250", "g"}}},
  };
  for (const auto& [kind, bars] : want) {
    const auto got = Bars(elements, kind);
    ASSERT_EQ(got.size(), bars.size()) << kind;
    for (std::size_t i = 0; i < bars.size(); ++i) {
      auto a = got[i].attributes;
      EXPECT_EQ(a["x"], bars[i].x) << kind << i;
      EXPECT_EQ(a["y"], bars[i].y) << kind << i;
      EXPECT_EQ(a["width"], bars[i].width) << kind << i;
      EXPECT_EQ(a["data-start-ms"], bars[i].start) << kind << i;
      EXPECT_EQ(a["data-end-ms"], bars[i].end) << kind << i;
      EXPECT_EQ(a["data-name"], bars[i].name) << kind << i;
    }
  }
  std::map<std::string, std::string> texts;
  for (const Element& e : elements)
    if (e.name == "text" && e.attributes.count("class")) texts[e.attributes.at("class")] += e.text + "|";
  EXPECT_EQ(texts["title"], "Tom & \"Jerry\" <1>|");
  EXPECT_EQ(texts["tempo"], "tempo 96 (quarters a minute)|");
  EXPECT_EQ(texts["label"], "c|e|");
}

// Through the command: the chords file's top voice is four notes and a
// rest; the chord's other notes, the short g-1 and the drum are left out.
TEST(PianoRoll, RenderDrawsAMidiFilesVoiceAndWhatItLeavesOut) {
  TempDir dir;
  const std::string midi = dir / "chords.mid", svg = dir / "chords.svg";
  std::string bytes(midi_files::kChords.begin(), midi_files::kChords.end());
  std::FILE* file = std::fopen(midi.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  int status = -1;
  Shell(std::string(TONEKIT_COMMAND) + " render " + midi + " -o " + svg + " </dev/null", &status);
  ASSERT_EQ(status, 0);
  std::string error;
  const auto elements = ParseXml(ReadFile(svg), error);
  ASSERT_FALSE(elements.empty()) << error;
  std::string notes;
  for (const Element& e : Bars(elements, "note"))
    notes += e.attributes.at("data-name") + ":" + e.attributes.at("data-start-ms") + "-" +
             e.attributes.at("data-end-ms") + " ";
  EXPECT_EQ(notes, "g:0-300 c+1:300-500 g:500-600 d:700-800 ");
  EXPECT_EQ(Bars(elements, "rest").size(), 1u);
  EXPECT_EQ(Bars(elements, "left-out").size(), 5u);
}

// The README's picture is the command's own drawing of the example file.
TEST(PianoRoll, TheReadmesPictureIsWhatTheCommandDraws) {
  TempDir dir;
  const std::string source = TONEKIT_SOURCE_DIR;
  int status = -1;
  Shell(std::string(TONEKIT_COMMAND) + " render " + source + "/examples/ode.mid -o " + dir / "ode.svg" +
            " </dev/null",
        &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(ReadFile(dir / "ode.svg"), ReadFile(source + "/docs/piano-roll.svg"))
      << "run: build/tonekit render examples/ode.mid -o docs/piano-roll.svg";
}

}  // namespace
