/*
 * Draws a Voice as one SVG string, written front to back, so what is added later is painted over
 * what came before. A first pass over the notes finds the length and the key range, which fix the
 * scale and the size of the picture. Grid, left-out notes, rests and sounding notes follow. Rests
 * are not stored anywhere: they are the gaps found while walking the sounding notes, which
 * therefore have to come in order of their start.
 */
#include "piano_roll.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace tonekit_cli {
namespace {

using tonekit::score::TimedNote;

// Past this a picture gets too wide for a browser to scroll comfortably.
constexpr double kMaxWidthPx = 16000;
// At this scale 16000 px hold about 106.7 seconds; a longer piece is drawn narrower.
constexpr double kDefaultPxPerMs = 0.15;

// Makes text fit for both element content and double-quoted attributes. The cast to unsigned keeps
// the bytes of UTF-8 letters, which would be negative, and so dropped, where char is signed.
std::string Escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // XML 1.0 allows no control characters but tab and line ends.
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') out += c;
    }
  }
  return out;
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// Rounds to the nearest millisecond, halves up: 1499 us gives 1, 1500 gives 2. Times that are
// equal in microseconds stay equal, so notes that touch still touch in the picture.
std::int64_t Ms(std::int64_t us) { return (us + 500) / 1000; }

}  // namespace

std::string PianoRollSvg(const tonekit::score::Voice& voice, PianoRollLayout layout) {
  std::int64_t end_ms = Ms(voice.end_us);
  // Started the wrong way round so that the first note sets both. Without notes low stays above
  // high, and the test below then settles on key 60 alone.
  int low = 127, high = 0;
  for (const TimedNote& note : voice.notes) {
    end_ms = std::max(end_ms, Ms(note.end_us));
    low = std::min<int>(low, note.key);
    high = std::max<int>(high, note.key);
  }
  if (low > high) low = high = 60;
  // A key of room above and below.
  low = std::max(low - 1, 0);
  // Keys stay within 0 to 127. Notes from 60 to 64 give rows 59 to 65, seven in all.
  high = std::min(high + 1, 127);
  if (layout.px_per_ms <= 0)
    layout.px_per_ms =
        std::min(kDefaultPxPerMs, kMaxWidthPx / static_cast<double>(std::max<std::int64_t>(end_ms, 1)));

  const double roll_width = static_cast<double>(end_ms) * layout.px_per_ms;
  // Half a row below the lowest key. With seven rows and the default layout: 56 + 7 * 14 + 7 =
  // 161.
  const double rest_row_y = layout.top_px + (high - low + 1) * layout.row_px + layout.row_px / 2;
  const double width = layout.left_px + roll_width + 20;
  const double height = rest_row_y + layout.row_px + 30;
  const auto x_of = [&](std::int64_t ms) {
    return layout.left_px + static_cast<double>(ms) * layout.px_per_ms;
  };
  // The top edge of a key's row, higher keys further up: with high at 65, key 60 starts at 56 + 5
  // * 14 = 126.
  const auto y_of = [&](int key) { return layout.top_px + (high - key) * layout.row_px; };

  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(width) + "\" height=\"" +
         Number(height) + "\" viewBox=\"0 0 " + Number(width) + " " + Number(height) +
         "\" font-family=\"sans-serif\">\n";
  svg +=
      "<style>.note{fill:#2f6fb3}.left-out{fill:#2f6fb3;fill-opacity:0.2}.rest{fill:#bbb}"
      ".label{font-size:9px;fill:#fff}.faint{font-size:9px;fill:#2f6fb3;fill-opacity:0.5}"
      ".axis{font-size:10px;fill:#555}.grid{stroke:#ddd;stroke-width:1}</style>\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  const std::string title = voice.title.empty() ? "untitled" : voice.title;
  svg += "<text class=\"title\" x=\"" + Number(layout.left_px) + "\" y=\"22\" font-size=\"16\">" +
         Escaped(title) + "</text>\n";
  char tempo[32];
  std::snprintf(tempo, sizeof tempo, "%.6g", voice.tempo_bpm);
  svg += "<text class=\"tempo\" x=\"" + Number(layout.left_px) + "\" y=\"42\" font-size=\"12\">tempo " +
         tempo + " (quarters a minute)</text>\n";

  // A line at each c, named in the margin; a line each second.
  for (int key = low; key <= high; ++key) {
    if (key % 12 != 0) continue;
    // The lower edge of the row, so the line runs beneath the c and not through it.
    const double y = y_of(key) + layout.row_px;
    svg += "<line class=\"grid\" x1=\"" + Number(layout.left_px) + "\" y1=\"" + Number(y) + "\" x2=\"" +
           Number(layout.left_px + roll_width) + "\" y2=\"" + Number(y) + "\"/>\n";
    svg += "<text class=\"axis\" x=\"4\" y=\"" + Number(y - 3) + "\">" +
           Escaped(tonekit::score::NoteNameOfKey(static_cast<std::uint8_t>(key))) + "</text>\n";
  }
  // Past two minutes a line every ten seconds: three minutes take 19 lines instead of 181.
  const std::int64_t second_step_ms = end_ms > 120000 ? 10000 : 1000;
  for (std::int64_t ms = 0; ms <= end_ms; ms += second_step_ms) {
    svg += "<line class=\"grid\" x1=\"" + Number(x_of(ms)) + "\" y1=\"" + Number(layout.top_px) + "\" x2=\"" +
           Number(x_of(ms)) + "\" y2=\"" + Number(rest_row_y + layout.row_px) + "\"/>\n";
    svg += "<text class=\"axis\" x=\"" + Number(x_of(ms)) + "\" y=\"" + Number(height - 10) + "\">" +
           std::to_string(ms / 1000) + " s</text>\n";
  }
  svg += "<text class=\"axis\" x=\"4\" y=\"" + Number(rest_row_y + layout.row_px - 3) + "\">rest</text>\n";

  const auto bar = [&](const char* kind, std::int64_t start_ms, std::int64_t stop_ms, double y,
                       const TimedNote* note) {
    const double x = x_of(start_ms);
    // Also decides the label, which needs 6 px a character plus 2. A name of two characters needs
    // 14 px, which is a bar of 94 ms at the default scale.
    const double w = static_cast<double>(stop_ms - start_ms) * layout.px_per_ms;
    svg += "<rect class=\"" + std::string(kind) + "\" x=\"" + Number(x) + "\" y=\"" + Number(y) +
           "\" width=\"" + Number(w) + "\" height=\"" + Number(layout.row_px - 1) + "\" data-start-ms=\"" +
           std::to_string(start_ms) + "\" data-end-ms=\"" + std::to_string(stop_ms) + "\"";
    if (note != nullptr)
      svg += " data-key=\"" + std::to_string(note->key) + "\" data-name=\"" + Escaped(note->name) + "\"";
    svg += "><title>" + (note != nullptr ? Escaped(note->name) : std::string("rest")) + " " +
           std::to_string(start_ms) + "-" + std::to_string(stop_ms) + " ms</title></rect>\n";
    // A label where it fits.
    if (note != nullptr && w >= 6.0 * static_cast<double>(note->name.size()) + 2)
      svg += "<text class=\"" + std::string(note->sounds ? "label" : "faint") + "\" x=\"" + Number(x + 2) +
             "\" y=\"" + Number(y + layout.row_px - 4) + "\">" + Escaped(note->name) + "</text>\n";
  };
  // The left-out notes first, so the voice is drawn over them.
  for (const TimedNote& note : voice.notes)
    if (!note.sounds && Ms(note.end_us) > Ms(note.start_us))
      bar("left-out", Ms(note.start_us), Ms(note.end_us), y_of(note.key), &note);
  // The end of what has sounded so far. With notes at 0-500 and 750-1000 and an end at 1200, the
  // rests are 500-750 and 1000-1200.
  std::int64_t at_ms = 0;
  for (const TimedNote& note : voice.notes) {
    if (!note.sounds) continue;
    const std::int64_t start_ms = Ms(note.start_us), stop_ms = Ms(note.end_us);
    if (start_ms > at_ms) bar("rest", at_ms, start_ms, rest_row_y, nullptr);
    // A note that rounds to no length gets no bar.
    if (stop_ms > start_ms) bar("note", start_ms, stop_ms, y_of(note.key), &note);
    // A note that ends before an earlier one must not pull this back, or a rest would be drawn
    // under a sounding note.
    at_ms = std::max(at_ms, stop_ms);
  }
  if (end_ms > at_ms) bar("rest", at_ms, end_ms, rest_row_y, nullptr);
  svg += "</svg>\n";
  return svg;
}

}  // namespace tonekit_cli
