// The three songs, held as scores: lists of items that read like the printed
// score ({Q, "b+2 a+2 f+1#"} plays three quarter notes one after another).
#include "songs.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "effects/effects.h"
#include "platform/console.h"
#include "tonekit/tonekit.h"

namespace demo {

platform::ShortText TitleText;

void Whole(std::string_view name) { tonekit::PlayNote(name, 1.0); }
void DottedHalf(std::string_view name) { tonekit::PlayNote(name, 0.75); }
void Half(std::string_view name) { tonekit::PlayNote(name, 0.5); }
void DottedQuarter(std::string_view name) { tonekit::PlayNote(name, 0.375); }
void Quarter(std::string_view name) { tonekit::PlayNote(name, 0.25); }
void Eighth(std::string_view name) { tonekit::PlayNote(name, 0.125); }
void Sixteenth(std::string_view name) { tonekit::PlayNote(name, 0.0625); }

namespace {

// Length codes of the scores; DE (dotted eighth) has no shorthand.
enum class Len : std::uint8_t { W, DH, H, DQ, Q, E, S, DE };
using enum Len;

// What each length code stands for: its fraction of a whole note and the
// shorthand that plays it, side by side in the order of Len.
struct LengthCode {
  // Used for rests in all three songs, and for notes when the voice is kPlayNote.
  double fraction;
  // Null where no shorthand exists. PlayScore calls it without a test, so a score played with
  // Voice::kShorthands has to pass HasShorthands first.
  void (*shorthand)(std::string_view name);
};
// Indexed by the enumerator's value: Q is 4, so entry 4 has to be {0.25, Quarter}. A new length
// goes into Len and this table at the same position.
constexpr LengthCode kLengthCodes[] = {{1.0, Whole},           {0.75, DottedHalf}, {0.5, Half},
                                       {0.375, DottedQuarter}, {0.25, Quarter},    {0.125, Eighth},
                                       {0.0625, Sixteenth},    {0.1875, nullptr}};
// Compares the count only: DE is 7, so eight entries are required. It relies on DE staying the
// last enumerator and does not notice two swapped entries.
static_assert(std::size(kLengthCodes) == static_cast<std::size_t>(DE) + 1);

constexpr const LengthCode& CodeOf(Len length) { return kLengthCodes[static_cast<std::size_t>(length)]; }

// One step of a score. The kind decides which of the other fields count; the rest keep their
// defaults. Names and passages are borrowed, not copied, so they must outlive the item, as the
// string literals and namespace-scope arrays here do.
struct Item {
  enum class Kind : std::uint8_t { kNotes, kRest, kStaccatoOn, kStaccatoOff, kPassage, kFinaleTitle };

  // Notes of one length, their names as written, separated by single blanks.
  constexpr Item(Len l, std::string_view names) : kind(Kind::kNotes), length(l), notes(names) {}
  // For rests and markers. Only a rest reads the length; the staccato and title markers leave it
  // at Q.
  constexpr explicit Item(Kind k, Len l = Q) : kind(k), length(l) {}
  // A passage of the same song, played `repeat` times.
  template <std::size_t N>
  constexpr Item(const Item (&items)[N], int repeat = 1)  // NOLINT: a passage name stands for its items
      : kind(Kind::kPassage), passage(items), passage_size(N), times(repeat) {}

  Kind kind;
  Len length = Q;
  std::string_view notes;
  // First item of an array owned elsewhere; passage_size is its length, since the pointer alone
  // loses it.
  const Item* passage = nullptr;
  std::size_t passage_size = 0;
  int times = 1;
};

constexpr Item Rest(Len length) { return Item(Item::Kind::kRest, length); }
template <std::size_t N>
constexpr Item Twice(const Item (&passage)[N]) {
  return Item(passage, 2);
}
constexpr Item kStaccatoOn(Item::Kind::kStaccatoOn);
constexpr Item kStaccatoOff(Item::Kind::kStaccatoOff);
constexpr Item kFinaleTitle(Item::Kind::kFinaleTitle);

// Songs 1 and 3 play through the shorthands, so they may not use DE.
constexpr bool HasShorthands(const Item* items, std::size_t count) {
  // Looks into nested passages too, since PlayScore hands its voice down to them. Rests are not
  // tested because they play by fraction. L1 fails on its first item, a DE, and so would any score
  // containing it.
  for (std::size_t i = 0; i < count; ++i) {
    const Item& item = items[i];
    if (item.kind == Item::Kind::kNotes && CodeOf(item.length).shorthand == nullptr) return false;
    if (item.kind == Item::Kind::kPassage && !HasShorthands(item.passage, item.passage_size)) return false;
  }
  return true;
}
template <std::size_t N>
constexpr bool HasShorthands(const Item (&items)[N]) {
  return HasShorthands(items, N);
}

// The scores below follow the printed notation item by item, one passage
// per block; the formatter would regroup them, so it is kept out.
// clang-format off

// ---- Song 1, tempo 120 ----

constexpr std::string_view kTitle1 = "(*** \"La Primavera\" by Quenteral ***)";
constexpr std::int16_t kTempo1 = 120;

constexpr Item P1[] = {
    {E, "e+1 g+1# g+1# g+1#"}, {S, "f+1# e+1"}, {DQ, "b+2"}, {S, "b+2 a+2"},
    {E, "g+1# g+1# g+1#"}, {S, "f+1# e+1"}, {DQ, "b+2"}, {S, "b+2 a+2"},
    {E, "g+1#"}, {S, "a+2 b+2"}};
constexpr Item P2[] = {
    {E, "e+1 b+2"}, {S, "a+2 g+1#"}, {E, "a+2 b+2 c+2#"}, {Q, "b+2"},
    {E, "e+1 b+2"}, {S, "a+2 g+1#"}, {E, "a+2 b+2 c+2#"}, {Q, "b+2"},
    {E, "e+1 c+2#"}, {Q, "b+2"}, {E, "a+2 g+1#"}, {S, "f+1# e+1"}, {Q, "f+1# e+1"}};
// A bare passage name such as P1 turns into an Item through the array constructor, with a repeat
// of 1.
constexpr Item kScore1[] = {
    P1, {E, "a+2 g+1# f+1# d+1# b+1"}, P1, {E, "a+2 g+1#"}, {Q, "f+1#"}, Rest(E), P2, Rest(E), P2};
static_assert(HasShorthands(kScore1));

// ---- Song 2, tempo 240 ----

constexpr std::string_view kTitle2 = "(*** Aria from \"The Marriage of Figaro\" by Hollerstamm ***)";
constexpr std::int16_t kTempo2 = 240;

// The dotted eighth and sixteenth fill one quarter (0.1875 + 0.0625 = 0.25), so L1 lasts half a
// whole note and Twice(L1) a full one.
constexpr Item L1[] = {{DE, "B+1b"}, {S, "B+1b"}, {Q, "G"}};
constexpr Item L2[] = {{DE, "A+1b"}, {S, "A+1b"}, {Q, "F"}};
constexpr Item P3[] = {
    {DE, "Eb"}, {S, "G"}, {Q, "B+1b"}, {DE, "G"}, {S, "B+1b"}, {Q, "E+1b"},
    {DE, "B+1b"}, {S, "E+1b"}, {Q, "G+1"}, {H, "E+1b"}, {DE, "B+1b"}, {S, "E+1b"},
    {Q, "B+1b"}, {DE, "G"}, {S, "B+1b"}, {Q, "A+1b"}, {DE, "F"}, {S, "B+1b"}};
// Contains DE, so it has no HasShorthands check and must be played with Voice::kPlayNote.
constexpr Item kScore2[] = {
    Twice(L1), {DE, "B+1b"}, {S, "B+1b"}, {Q, "A+1b F"}, Rest(Q),
    Twice(L2), {DE, "A+1b"}, {S, "A+1b"}, {Q, "G Eb"}, Rest(Q),
    P3, {Q, "G"}, {S, "G A+1b B+1b A+1b"}, {Q, "G"},
    P3, {Q, "Eb"}, {DE, "Eb"}, {S, "Eb"}, {Q, "Eb"}};

// ---- Song 3, tempo 300 ----

constexpr std::string_view kTitle3 = "(*** Overture, \"The Marriage of Figaro\" by Hollerstamm ***)";
constexpr std::string_view kFinale = "(*** Jump ahead to Finale ***)";
constexpr std::int16_t kTempo3 = 300;

constexpr Item P4[] = {
    {E, "d c# d c#"}, {Q, "d"}, Rest(Q),
    {E, "d c# d e f# e f# g a+1 g# a+1 g#"}, {Q, "a+1"}, Rest(Q),
    {E, "a+1 g# a+1 a+1# b+1 a+1 g f# e d# e f# g f# e d c# d e d c# a b c#"}, {Q, "d"}, Rest(Q), Rest(H),
    {DH, "f+1#"}, {Q, "e+1 d+1 a+1 d+1 f+1#"}, {DH, "a+2"}, {Q, "g+1 f+1# d+1 f+1# a+2"}, {W, "d+2"},
    {DH, "c+2#"}, {E, "d+2 b+2"}, {Q, "a+2 d+2 c+2#"}, {E, "d+2 b+2"}, {Q, "a+2 d+2 c+2#"},
    {E, "d+2 b+2"}, {Q, "a+2"}, {E, "a+2 a+2"}, {Q, "g+1"}, {E, "g+1 g+1"}, {Q, "f+1#"},
    {E, "f+1# f+1#"}, {Q, "e+1"}, {E, "e+1 e+1"}};
// The naturals c+1 (twice) and c+2 among the sharps are played as written.
constexpr Item P5[] = {
    {E, "a+1 g f# e f# e f# g a+1 g f# g a+1 b+1 c+1 a+1 b+1 a+1 g a+1 b+1 c+1 d+1 b+1 c+1# b+1 a+1 b+1 "
        "c+1# d+1 e+1 c+1# d+1 c+1# b+1 a+1 b+1 a+1 b+1 c+1# d+1 c+1# d+1 f+1# e+1 d+1 e+1 g+1 f+1# e+1 "
        "d+1 c+1# d+1 c+1# d+1 e+1 f+1# e+1 f+1# a+2 g+1 f+1# g+1 b+2 a+2 g+1 f+1# e+1 f+1# e+1 f+1# g+1 "
        "a+2 g+1 f+1# g+1 a+2 b+2 c+2 a+2"},
    {H, "b+2 a+2 b+2 c+2# d+2"}, Rest(Q)};
// Switches staccato on and off within the passage, so it can be used anywhere in a score. The two
// markers must stay paired: PlaySong does not reset staccato, and it would carry over into P7 and
// beyond.
constexpr Item P6[] = {
    kStaccatoOn,
    {Q, "b+2 a+2 f+1#"}, Rest(Q), {Q, "b+2 a+2 f+1#"}, Rest(Q), {Q, "b+2 a+2 f+1# a+2 b+2"}, {H, "a+2"}, Rest(Q),
    {Q, "c+2# d+2 a+2"}, Rest(Q), {Q, "c+2# d+2 a+2"}, Rest(Q), {Q, "c+2# d+2 c+2# d+2 c+2#"},
    kStaccatoOff};
constexpr Item P7[] = {{E, "d+2 c+2# b+2 a+2 g+1 f+1# e+1 d+1 c+1# b+1 a+1 g f# e d c#"}};
constexpr Item P8[] = {
    {E, "d+2 c+2# b+2 a+2 g+1 f+1# e+1 d+1 e+2 d+2 c+2# b+2 a+2 g+1 f+1# e+1"},
    {Q, "d+1"}, Rest(Q), {Q, "d+2"}, Rest(Q), {Q, "b+2"}, Rest(Q), {Q, "a+2"}, Rest(Q)};
constexpr Item P9[] = {
    {E, "a+2 a+2"}, {DH, "a+2"}, {E, "d+2 d+2"}, {DH, "d+2"}, {E, "f+1# f+1#"}, {DH, "f+1#"},
    {E, "a+2 a+2"}, {DH, "a+2"}, {E, "a+1 a+1"}, {DH, "a+1"}, {E, "d+1 d+1"},
    {Q, "d+1"}, Rest(Q), {Q, "f+1#"}, Rest(Q), {Q, "a+2"}, Rest(Q), {Q, "f+1#"}, Rest(Q),
    {Q, "d+1"}, Rest(Q), Rest(H), {Q, "d+1"}, Rest(Q), Rest(H), {H, "d+1"}};
// The finale title is an item of the score, so the title changes exactly between the rest and P5.
// P8 comes once after the first P7 and twice after the second.
constexpr Item kScore3[] = {
    Twice(P4), {DH, "d+1"}, Rest(Q), kFinaleTitle,
    P5, P6, P7, P8, {H, "f+1#"}, Rest(Q),
    P6, P7, P8, P8, {H, "f+1#"}, Rest(Q),
    P9};
static_assert(HasShorthands(kScore3));

// clang-format on

// SlideInCentre needs a title of at most 78 characters.
static_assert(kTitle1.size() <= 78 && kTitle2.size() <= 78 && kTitle3.size() <= 78 && kFinale.size() <= 78);

// ---- Playing ----

constexpr std::uint8_t kTitleRow = 17;
// The wait after each frame of a title slide. The waits in render.h are worked out from the same 5
// ms, such as 81 * 5 = 405 ms for a wipe, so the two have to change together.
constexpr std::uint16_t kFrameMs = 5;
// Left set when a song ends; DemoMain sets its own key tempo again on the next pass with a button
// down.
constexpr std::int16_t kTempoAfterSong = 60;

// How notes reach the player. Both ways end in tonekit::PlayNote with the same fraction, but only
// kPlayNote can play DE.
enum class Voice { kShorthands, kPlayNote };

// Leaves the foreground red, and the title in TitleText until the next title or wipe.
void ShowTitle(std::string_view title) {
  TitleText = title;
  platform::SetForeground(platform::kRed);
  effects::SlideInCentre(TitleText, kTitleRow, kFrameMs);
  // The slide shows the cursor again when it ends, so it has to be hidden after the slide, not
  // before.
  effects::CursorSwitch(0);
}

// Clears the whole title row by sliding a single blank across it, whatever the length of the title
// there.
void WipeTitle() {
  TitleText = " ";
  effects::SlideThrough(TitleText, kTitleRow, kFrameMs);
  effects::CursorSwitch(0);
}

// Plays items in order and calls itself for passages, so a marker inside a repeated passage takes
// effect on each round.
void PlayScore(const Item* items, std::size_t count, Voice voice) {
  for (std::size_t i = 0; i < count; ++i) {
    const Item& item = items[i];
    switch (item.kind) {
      case Item::Kind::kNotes: {
        std::string_view names = item.notes;
        // Cuts off one name per round: "b+2 a+2" gives "b+2" and leaves "a+2"; then no blank is
        // found, substr takes all that remains and names becomes empty. Two blanks in a row would
        // pass an empty name to the player.
        while (!names.empty()) {
          const std::size_t blank = names.find(' ');
          const std::string_view name = names.substr(0, blank);
          if (voice == Voice::kShorthands) {
            CodeOf(item.length).shorthand(name);  // there is one: see HasShorthands
          } else {
            tonekit::PlayNote(name, CodeOf(item.length).fraction);
          }
          names = blank == std::string_view::npos ? std::string_view() : names.substr(blank + 1);
        }
        break;
      }
      case Item::Kind::kRest:
        tonekit::PlayRest(CodeOf(item.length).fraction);
        break;
      case Item::Kind::kStaccatoOn:
        tonekit::SetStaccato(1);
        break;
      case Item::Kind::kStaccatoOff:
        tonekit::SetStaccato(0);
        break;
      case Item::Kind::kPassage:
        for (int n = 0; n < item.times; ++n) PlayScore(item.passage, item.passage_size, voice);
        break;
      case Item::Kind::kFinaleTitle:
        // The wipe must come first. The 59-character song title starts at column 10 and the
        // 30-character finale title stops at column 25, so the start of the old one would stay
        // visible to its left.
        WipeTitle();
        ShowTitle(kFinale);
        break;
    }
  }
}

// Returns only when the song is over. The tempo is set before the first note, and the title stays
// up until the last one has been played.
template <std::size_t N>
void PlaySong(std::string_view title, std::int16_t tempo, const Item (&score)[N], Voice voice) {
  ShowTitle(title);
  tonekit::SetTempo(tempo);
  PlayScore(score, N, voice);
  WipeTitle();
  tonekit::SetTempo(kTempoAfterSong);
}

}  // namespace

void PlaySong1() { PlaySong(kTitle1, kTempo1, kScore1, Voice::kShorthands); }
// Needs kPlayNote for its dotted eighths; kShorthands would call a null pointer at the first note.
void PlaySong2() { PlaySong(kTitle2, kTempo2, kScore2, Voice::kPlayNote); }
void PlaySong3() { PlaySong(kTitle3, kTempo3, kScore3, Voice::kShorthands); }

}  // namespace demo
