// The score language. Items are separated by semicolons or line ends; the
// first word of an item says what it is:
//
//   Q c d e f          a length code, then notes of that length
//   rest H             a rest
//   staccato on/off    a third of each note sounds, or all of it
//   tempo 120          quarter notes a minute
//   title "..."        names what plays; no time
//   P1                 a passage, defined earlier as `P1 = items` to its line end
//
// A note, rest or passage item may end in a repeat count, `x2`. A `#` that
// begins a word starts a comment to the line end.
//
// Top-level items are read, checked and played one at a time and then
// dropped; only passages are kept. The check of a passage played at a
// tempo and staccato mode is worked out once and remembered, so a repeat
// costs nothing to check however large its count.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "timeline.h"
#include "tonekit/tonekit.h"

namespace tonekit::score::detail {
namespace {

// Deeper nesting than any tune needs; checking and playing a passage
// recurse once per level, so this bounds the stack.
constexpr std::uint32_t kMaxNesting = 100;
constexpr std::int16_t kStartTempo = 60;
constexpr std::int16_t kMaxTempo = 32767;

bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\r'; }
bool EndsWord(int c) {
  return c == Reader::kEnd || IsBlank(c) || c == '\n' || c == ';' || c == '=' || c == '"';
}
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::optional<std::uint8_t> LengthCodeIndex(std::string_view word) {
  for (std::uint8_t i = 0; i < std::size(kLengthCodes); ++i)
    if (SameIgnoringCase(word, kLengthCodes[i].code)) return i;
  return std::nullopt;
}

// Decimal digits only; values past the largest count as that.
std::optional<std::uint64_t> NumberOf(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (!IsDigit(c)) return std::nullopt;
    value = value > UINT64_MAX / 10 - 1 ? UINT64_MAX : value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// "x3", "X12": a repeat count.
bool IsRepeatWord(std::string_view word) {
  return word.size() >= 2 && Lower(word[0]) == 'x' && NumberOf(word.substr(1)).has_value();
}

bool IsKeyword(std::string_view word) {
  for (const std::string_view keyword : {"rest", "staccato", "tempo", "title"})
    if (SameIgnoringCase(word, keyword)) return true;
  return false;
}

// A letter, then letters, digits and underscores; no length code, keyword
// or repeat count.
bool IsPassageName(std::string_view word) {
  if (word.empty() || !IsLetter(word[0])) return false;
  for (const char c : word)
    if (!IsLetter(c) && !IsDigit(c) && c != '_') return false;
  return !LengthCodeIndex(word) && !IsKeyword(word) && !IsRepeatWord(word);
}

struct Token {
  enum class Kind : std::uint8_t { kWord, kText, kSemicolon, kEquals, kLineEnd, kEnd };
  Kind kind = Kind::kEnd;
  Pos where;
  std::string text;
  bool bad = false;  // its error is reported already
};

class Lexer {
 public:
  Lexer(Reader& reader, Diagnostics& diagnostics) : reader_(reader), diagnostics_(diagnostics) {}

  void Next(Token& token) {
    int c = reader_.Peek();
    for (;;) {
      while (IsBlank(c)) {
        reader_.Get();
        c = reader_.Peek();
      }
      if (c != '#') break;
      while (c != '\n' && c != Reader::kEnd) {
        reader_.Get();
        c = reader_.Peek();
      }
    }
    token.where = reader_.where();
    token.text.clear();
    token.bad = false;
    switch (c) {
      case Reader::kEnd:
        token.kind = Token::Kind::kEnd;
        return;
      case '\n':
        reader_.Get();
        token.kind = Token::Kind::kLineEnd;
        return;
      case ';':
        reader_.Get();
        token.kind = Token::Kind::kSemicolon;
        return;
      case '=':
        reader_.Get();
        token.kind = Token::Kind::kEquals;
        return;
      case '"':
        ReadText(token);
        return;
      default:
        ReadWord(token);
    }
  }

 private:
  void Append(Token& token, char c, std::string_view what) {
    if (token.text.size() < kMaxWordBytes) {
      token.text += c;
    } else if (!token.bad) {
      diagnostics_.Report(token.where, std::string(what) + " longer than 255 characters");
      token.bad = true;
    }
  }

  void ReadWord(Token& token) {
    token.kind = Token::Kind::kWord;
    while (!EndsWord(reader_.Peek())) Append(token, static_cast<char>(reader_.Get()), "a word");
  }

  // A title's text in double quotes; \" is a quote in it and \\ a backslash.
  void ReadText(Token& token) {
    token.kind = Token::Kind::kText;
    reader_.Get();
    for (;;) {
      int c = reader_.Peek();
      if (c == '\n' || c == Reader::kEnd) {
        diagnostics_.Report(token.where, "the title's closing quote is missing");
        token.bad = true;
        return;
      }
      reader_.Get();
      if (c == '"') return;
      if (c == '\\' && (reader_.Peek() == '"' || reader_.Peek() == '\\')) c = reader_.Get();
      Append(token, static_cast<char>(c), "a title");
    }
  }

  Reader& reader_;
  Diagnostics& diagnostics_;
};

struct Note {
  std::uint16_t frequency_hz;
  Pos where;
  std::string text;
};

struct Item {
  enum class Kind : std::uint8_t { kNotes, kRest, kStaccato, kTempo, kTitle, kPassage };
  Kind kind = Kind::kNotes;
  bool staccato_on = false;  // kStaccato
  std::uint8_t code = 0;     // kNotes, kRest: the index in kLengthCodes
  std::int16_t tempo = 0;    // kTempo
  std::uint32_t first = 0;   // kNotes: the first in notes; kTitle: in titles; kPassage: the passage
  std::uint32_t count = 0;   // kNotes: how many notes
  std::uint32_t repeat = 1;
  Pos where;         // its first word
  Pos repeat_where;  // its repeat count, if any
};

struct ItemList {
  std::vector<Item> items;
  std::vector<Note> notes;
  std::vector<std::string> titles;

  void clear() {
    items.clear();
    notes.clear();
    titles.clear();
  }
};

struct Passage {
  std::string name;
  Pos where;
  ItemList body;
  std::uint32_t depth = 1;  // 1 + the deepest passage it plays
  bool broken = false;      // has errors, reported already
  bool has_title = false;
  std::string first_title;
};

struct State {
  std::int16_t tempo = kStartTempo;
  bool staccato = false;
};

// What an item list adds at a given state.
struct Summary {
  Totals totals;
  State exit;
  bool failed = false;  // an error was reported
  // Where the running totals first passed a limit, the word there, and
  // which limit.
  bool past_limits = false;
  Pos past_at;
  std::string past_text;
  std::string_view past_limit;
};

class ScoreReader {
 public:
  ScoreReader(Reader& reader, Diagnostics& diagnostics, StepOut& out)
      : lexer_(reader, diagnostics), diagnostics_(diagnostics), out_(out) {}

  PassResult Run() {
    out_.SetTempo(kStartTempo);
    Advance();
    bool line_start = true;
    while (token_.kind != Kind::kEnd && !ShouldStop()) {
      if (token_.kind == Kind::kLineEnd || token_.kind == Kind::kSemicolon) {
        line_start = token_.kind == Kind::kLineEnd;
        Advance();
        continue;
      }
      if (line_start && token_.kind == Kind::kWord && PeekToken().kind == Kind::kEquals) {
        ParseDefinition();
        continue;
      }
      line_start = false;
      if (ParseItem(scratch_, nullptr)) TopLevel(scratch_.items.back());
      scratch_.clear();
    }
    return {top_.totals, title_};
  }

 private:
  using Kind = Token::Kind;

  bool ShouldStop() const { return diagnostics_.full() || (out_.playing() && diagnostics_.any()); }

  void Advance() {
    if (has_peeked_) {
      std::swap(token_, peeked_);
      has_peeked_ = false;
    } else {
      lexer_.Next(token_);
    }
  }
  const Token& PeekToken() {
    if (!has_peeked_) {
      lexer_.Next(peeked_);
      has_peeked_ = true;
    }
    return peeked_;
  }
  bool AtItemEnd() const {
    return token_.kind == Kind::kSemicolon || token_.kind == Kind::kLineEnd || token_.kind == Kind::kEnd;
  }
  void Error(Pos where, std::string message) { diagnostics_.Report(where, std::move(message)); }
  bool IsWord(std::string_view word) const {
    return token_.kind == Kind::kWord && SameIgnoringCase(token_.text, word);
  }

  std::string Described(const Token& token) const {
    switch (token.kind) {
      case Kind::kText:
        return "title text";
      case Kind::kEquals:
        return Quoted("=");
      default:
        return Quoted(token.text);
    }
  }

  // The note player's frequency for a name as written; valid names are
  // remembered as written, so a long score looks each spelling up once.
  std::optional<std::uint16_t> FrequencyOf(const std::string& name) {
    if (const auto found = frequencies_.find(name); found != frequencies_.end()) return found->second;
    const auto frequency_hz = tonekit::NoteFrequencyHz(name);
    if (frequency_hz) frequencies_.emplace(name, *frequency_hz);
    return frequency_hz;
  }

  const Passage* FindPassage(const std::string& name) const {
    const auto found = passage_index_.find(name);
    return found == passage_index_.end() ? nullptr : &passages_[found->second];
  }

  // --- Reading ---

  // Reads the item at token_ to its end into `list`. On an error, reports
  // it, skips the rest of the item and leaves `list` as it was.
  bool ParseItem(ItemList& list, const std::string* defining) {
    const std::size_t notes_before = list.notes.size();
    if (ReadItem(list, defining)) return true;
    list.notes.resize(notes_before);
    while (!AtItemEnd()) Advance();
    return false;
  }

  bool ReadItem(ItemList& list, const std::string* defining) {
    Item item;
    item.where = token_.where;
    if (token_.kind != Kind::kWord) {
      Error(token_.where, token_.kind == Kind::kText
                              ? "a title text needs \"title\" before it"
                              : "\"=\" follows only a passage name at the start of a line");
      return false;
    }
    if (token_.bad) return false;

    if (const auto code = LengthCodeIndex(token_.text)) {
      item.kind = Item::Kind::kNotes;
      item.code = *code;
      item.first = static_cast<std::uint32_t>(list.notes.size());
      Advance();
      while (token_.kind == Kind::kWord && !IsRepeatWord(token_.text)) {
        if (token_.bad) return false;
        const auto frequency_hz = FrequencyOf(token_.text);
        if (!frequency_hz) {
          Error(token_.where, "unknown note name " + Quoted(token_.text));
          return false;
        }
        list.notes.push_back({*frequency_hz, token_.where, token_.text});
        Advance();
      }
      item.count = static_cast<std::uint32_t>(list.notes.size() - item.first);
      if (item.count == 0) {
        Error(item.where, "no note names after the length code " + Quoted(kLengthCodes[*code].code));
        return false;
      }
      if (!ReadRepeat(item)) return false;
    } else if (IsWord("rest")) {
      item.kind = Item::Kind::kRest;
      Advance();
      const auto rest_code = token_.kind == Kind::kWord ? LengthCodeIndex(token_.text) : std::nullopt;
      if (!rest_code) {
        Error(item.where, "\"rest\" needs a length code after it, as in \"rest Q\"");
        return false;
      }
      item.code = *rest_code;
      Advance();
      if (!ReadRepeat(item)) return false;
    } else if (IsWord("staccato")) {
      item.kind = Item::Kind::kStaccato;
      Advance();
      if (!IsWord("on") && !IsWord("off")) {
        Error(item.where, "\"staccato\" needs on or off after it");
        return false;
      }
      item.staccato_on = IsWord("on");
      Advance();
    } else if (IsWord("tempo")) {
      item.kind = Item::Kind::kTempo;
      Advance();
      const auto beats = token_.kind == Kind::kWord ? NumberOf(token_.text) : std::nullopt;
      if (!beats) {
        Error(item.where, "\"tempo\" needs a number of quarter notes a minute after it");
        return false;
      }
      if (*beats == 0 || *beats > kMaxTempo) {
        Error(token_.where, "tempo " + Quoted(token_.text) +
                                (*beats == 0 ? " would divide by zero" : " is out of range") +
                                ": 1 to 32767");
        return false;
      }
      item.tempo = static_cast<std::int16_t>(*beats);
      Advance();
    } else if (IsWord("title")) {
      item.kind = Item::Kind::kTitle;
      Advance();
      if (token_.kind != Kind::kText) {
        Error(item.where, "\"title\" needs a text in double quotes after it");
        return false;
      }
      if (token_.bad) return false;
      item.first = static_cast<std::uint32_t>(list.titles.size());
      list.titles.push_back(token_.text);
      Advance();
    } else if (const Passage* passage = FindPassage(token_.text)) {
      item.kind = Item::Kind::kPassage;
      item.first = static_cast<std::uint32_t>(passage - passages_.data());
      if (defining != nullptr && passage->depth >= kMaxNesting) {
        Error(item.where, "passages nest more than 100 deep here");
        return false;
      }
      Advance();
      if (!ReadRepeat(item)) return false;
    } else {
      Error(item.where, UnknownItem(token_.text, defining));
      return false;
    }

    if (!AtItemEnd()) {
      Error(token_.where, "unexpected " + Described(token_) + " after the item");
      return false;
    }
    list.items.push_back(item);
    return true;
  }

  std::string UnknownItem(const std::string& word, const std::string* defining) {
    if (defining != nullptr && word == *defining) return "passage " + Quoted(word) + " cannot play itself";
    if (PeekToken().kind == Kind::kEquals) return "a passage is defined at the start of its own line";
    if (IsRepeatWord(word)) return "a repeat count ends a note, rest or passage item";
    if (tonekit::NoteFrequencyHz(word))
      return Quoted(word) + " is a note: an item starts with its length code, as in \"Q " + word + "\"";
    return "no passage " + Quoted(word) + " is defined before here";
  }

  // An optional repeat count at token_.
  bool ReadRepeat(Item& item) {
    if (token_.kind != Kind::kWord || !IsRepeatWord(token_.text)) return true;
    const std::uint64_t count = *NumberOf(std::string_view(token_.text).substr(1));
    if (count == 0 || count > UINT32_MAX) {
      Error(token_.where, "repeat count " + Quoted(token_.text) + " is out of range: 1 to 4294967295");
      return false;
    }
    item.repeat = static_cast<std::uint32_t>(count);
    item.repeat_where = token_.where;
    Advance();
    return true;
  }

  // NAME = items, to the line end.
  void ParseDefinition() {
    Passage passage;
    passage.name = token_.text;
    passage.where = token_.where;
    bool keep = !token_.bad;
    if (keep && !IsPassageName(passage.name)) {
      Error(passage.where, Quoted(passage.name) +
                               " cannot name a passage: a letter, then letters, digits and _, and no length "
                               "code, keyword or repeat count");
      keep = false;
    } else if (const Passage* earlier = keep ? FindPassage(passage.name) : nullptr) {
      Error(passage.where, "passage " + Quoted(passage.name) + " is defined twice (first at " +
                               PosText(earlier->where) + ")");
      keep = false;
    }
    Advance();  // the name
    Advance();  // =
    while (token_.kind != Kind::kLineEnd && token_.kind != Kind::kEnd && !diagnostics_.full()) {
      if (token_.kind == Kind::kSemicolon) {
        Advance();
        continue;
      }
      if (!ParseItem(passage.body, &passage.name)) passage.broken = true;
    }
    if (!keep) return;

    for (const Item& item : passage.body.items) {
      if (item.kind == Item::Kind::kPassage) {
        const Passage& inner = passages_[item.first];
        passage.depth = std::max(passage.depth, inner.depth + 1);
        passage.broken = passage.broken || inner.broken;
      }
      if (passage.has_title) continue;
      if (item.kind == Item::Kind::kTitle) {
        passage.has_title = true;
        passage.first_title = passage.body.titles[item.first];
      } else if (item.kind == Item::Kind::kPassage && passages_[item.first].has_title) {
        passage.has_title = true;
        passage.first_title = passages_[item.first].first_title;
      }
    }
    passage_index_.emplace(passage.name, static_cast<std::uint32_t>(passages_.size()));
    passages_.push_back(std::move(passage));
  }

  // --- Checking ---

  void TopLevel(const Item& item) {
    if (!has_title_) {
      if (item.kind == Item::Kind::kTitle) {
        has_title_ = true;
        title_ = scratch_.titles[item.first];
      } else if (item.kind == Item::Kind::kPassage && passages_[item.first].has_title) {
        has_title_ = true;
        title_ = passages_[item.first].first_title;
      }
    }
    // Past a limit the totals mean nothing more; reading goes on for errors.
    if (!top_.past_limits) {
      AddItem(item, check_state_, top_, {});
      if (top_.past_limits)
        Error(top_.past_at, Quoted(top_.past_text) + " takes the score past " + std::string(top_.past_limit));
    }
    if (out_.playing() && !diagnostics_.any()) Emit(scratch_, item, play_state_);
  }

  // Checking and playing alike: a staccato or tempo item changes the state
  // and plays nothing (true for those); a note or rest lasts what PlayNote
  // or PlayRest gives at the state.
  static bool ChangeState(const Item& item, State& state) {
    if (item.kind == Item::Kind::kStaccato) state.staccato = item.staccato_on;
    if (item.kind == Item::Kind::kTempo) state.tempo = item.tempo;
    return item.kind == Item::Kind::kStaccato || item.kind == Item::Kind::kTempo;
  }
  static bool Staccato(const Item& item, const State& state) {
    return item.kind == Item::Kind::kNotes && state.staccato;
  }
  static CheckedDuration DurationOf(const Item& item, const State& state) {
    return tonekit::NoteDurationMs(state.tempo, kLengthCodes[item.code].length, Staccato(item, state));
  }

  // Adds what `item` plays at `state` to `sum`, and leaves `state` as the
  // item does. Errors that depend on the state are reported with `context`.
  void AddItem(const Item& item, State& state, Summary& sum, const std::string& context) {
    if (ChangeState(item, state)) return;
    Totals more;
    switch (item.kind) {
      case Item::Kind::kStaccato:
      case Item::Kind::kTempo:
        return;  // ChangeState did what they do
      case Item::Kind::kTitle:
        more = {0, 1};
        break;
      case Item::Kind::kNotes:
      case Item::Kind::kRest: {
        const bool staccato = Staccato(item, state);
        const CheckedDuration duration = DurationOf(item, state);
        if (!duration.ok()) {
          ReportDuration(item, state, staccato, duration.error_code, context);
          sum.failed = true;
          return;
        }
        // A staccato note is its sounding third and two silences as long.
        const std::uint64_t parts = staccato ? 3 : 1;
        more = Totals{duration.duration_ms * parts, parts}
                   .Times(item.kind == Item::Kind::kNotes ? item.count : 1)
                   .Times(item.repeat);
        break;
      }
      case Item::Kind::kPassage: {
        // Once from the state here, then (a passage leaving the same state
        // each time it ends) the other repeats alike from where it ends.
        const Summary first = SummaryOf(item.first, state, item.where);
        more = first.totals;
        state = first.exit;
        sum.failed = sum.failed || first.failed;
        PassWhere(sum, first);
        if (item.repeat > 1) {
          const Summary again = SummaryOf(item.first, state, item.where);
          more.Add(again.totals.Times(item.repeat - 1));
          state = again.exit;
          sum.failed = sum.failed || again.failed;
          PassWhere(sum, again);
        }
        break;
      }
    }
    sum.totals.Add(more);
    if (!sum.totals.PastLimits()) return;
    if (item.repeat > 1) {
      Pass(sum, item.repeat_where, "x" + std::to_string(item.repeat), sum.totals.Limit());
    } else {
      Pass(sum, item.where, FirstWord(item), sum.totals.Limit());
    }
  }

  // Keeps the first place the totals passed a limit.
  static void Pass(Summary& sum, Pos where, std::string text, std::string_view limit) {
    if (sum.past_limits) return;
    sum.past_limits = true;
    sum.past_at = where;
    sum.past_text = std::move(text);
    sum.past_limit = limit;
  }
  static void PassWhere(Summary& sum, const Summary& inner) {
    if (inner.past_limits) Pass(sum, inner.past_at, inner.past_text, inner.past_limit);
  }

  std::string FirstWord(const Item& item) const {
    switch (item.kind) {
      case Item::Kind::kNotes:
        return std::string(kLengthCodes[item.code].code);
      case Item::Kind::kRest:
        return "rest";
      case Item::Kind::kPassage:
        return passages_[item.first].name;
      default:
        return "title";
    }
  }

  void ReportDuration(const Item& item, const State& state, bool staccato, int error_code,
                      const std::string& context) {
    const std::string code(kLengthCodes[item.code].code);
    const std::string at_tempo = " at tempo " + std::to_string(state.tempo);
    if (error_code == 200) {
      Error(item.where, Quoted(code) + " divides by zero" + at_tempo + context);
    } else if (item.kind == Item::Kind::kRest) {
      Error(item.where,
            Quoted("rest " + code) + ": a rest this long lasts more than 65535 ms" + at_tempo + context);
    } else {
      Error(item.where, Quoted(code) +
                            (staccato ? ": a staccato note this long sounds" : ": a note this long lasts") +
                            " more than 65535 ms" + at_tempo + context);
    }
  }

  // A passage's summary from `state`, worked out at its first use.
  Summary SummaryOf(std::uint32_t index, State state, Pos played_at) {
    const std::uint64_t key = (std::uint64_t{index} << 17) |
                              (std::uint64_t{static_cast<std::uint16_t>(state.tempo)} << 1) |
                              (state.staccato ? 1u : 0u);
    if (const auto found = summaries_.find(key); found != summaries_.end()) return found->second;
    const Passage& passage = passages_[index];
    Summary sum;
    if (passage.broken) {
      sum.failed = true;
    } else {
      const std::string context =
          " (in passage " + Quoted(passage.name) + " played at " + PosText(played_at) + ")";
      for (const Item& item : passage.body.items) AddItem(item, state, sum, context);
    }
    sum.exit = state;
    summaries_.emplace(key, sum);
    return sum;
  }

  // --- Playing ---

  void Emit(const ItemList& list, const Item& item, State& state) {
    if (ChangeState(item, state)) {
      out_.SetTempo(state.tempo);
      return;
    }
    switch (item.kind) {
      case Item::Kind::kTitle:
        out_.Title(list.titles[item.first], item.where);
        return;
      case Item::Kind::kRest: {
        const auto ms = DurationOf(item, state).duration_ms;
        for (std::uint32_t r = 0; r < item.repeat; ++r) out_.Silence(ms, item.where);
        return;
      }
      case Item::Kind::kNotes: {
        const bool staccato = Staccato(item, state);
        const auto ms = DurationOf(item, state).duration_ms;
        for (std::uint32_t r = 0; r < item.repeat; ++r) {
          for (std::uint32_t n = item.first; n < item.first + item.count; ++n) {
            const Note& note = list.notes[n];
            out_.Tone(note.frequency_hz, ms, note.where, note.text);
            if (staccato) {
              out_.Silence(ms, note.where);
              out_.Silence(ms, note.where);
            }
          }
        }
        return;
      }
      case Item::Kind::kPassage: {
        const Passage& passage = passages_[item.first];
        for (std::uint32_t r = 0; r < item.repeat; ++r)
          for (const Item& inner : passage.body.items) Emit(passage.body, inner, state);
        return;
      }
      case Item::Kind::kStaccato:
      case Item::Kind::kTempo:
        return;  // ChangeState did what they do
    }
  }

  Lexer lexer_;
  Diagnostics& diagnostics_;
  StepOut& out_;
  Token token_, peeked_;
  bool has_peeked_ = false;

  std::vector<Passage> passages_;
  std::unordered_map<std::string, std::uint32_t> passage_index_;
  std::unordered_map<std::uint64_t, Summary> summaries_;
  std::unordered_map<std::string, std::uint16_t> frequencies_;

  ItemList scratch_;  // the top-level item being read, its storage reused
  State check_state_, play_state_;
  Summary top_;
  bool has_title_ = false;
  std::string title_;
};

}  // namespace

PassResult ReadScore(Reader& reader, Diagnostics& diagnostics, StepOut& out) {
  return ScoreReader(reader, diagnostics, out).Run();
}

}  // namespace tonekit::score::detail
