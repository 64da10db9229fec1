// tonekit: plays scores of named notes and BASIC PLAY strings on the sound
// card with the PC speaker's tone.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "beep.h"
#include "builtin_songs.h"
#include "commands.h"
#include "convert.h"
#include "inputs.h"
#include "piano.h"
#include "render.h"
#include "sound_choice.h"

namespace {

using tonekit::score::Language;
using tonekit_cli::ForcedLanguage;

constexpr const char* kFooter =
    "Exit codes: 0 played; 1 an I/O failure; 2 bad input or usage; 3 no sound\n"
    "device; 130 stopped by Ctrl-C.\n"
    "Run 'tonekit COMMAND --help' for a command's options; see tonekit(1).";

// The language flags of play and render.
struct LanguageFlags {
  bool mml = false;
  bool score = false;
  // Read after parsing. The parser refuses both flags together, so the order of the tests does not
  // matter. With neither, a file goes by its extension, while standard input and -e texts are
  // taken as scores.
  ForcedLanguage Forced() const {
    if (mml) return Language::kMml;
    if (score) return Language::kScore;
    return std::nullopt;
  }
};

// The parser keeps references to the two fields and fills them when it runs, so `flags` must
// outlive app.parse. The same holds for the other Add... helpers here.
void AddLanguageFlags(CLI::App& command, LanguageFlags& flags) {
  auto* mml = command.add_flag("--mml", flags.mml, "read every input as a BASIC PLAY string");
  command.add_flag("--score", flags.score, "read every input as a score")->excludes(mml);
}

// The MIDI flags of play, render and convert.
struct MidiFlags {
  std::string voice = "top";
  tonekit::score::MidiOptions options;
  // Turns the typed word into a rule only when called, so it has to be called after parsing;
  // before that, `voice` still holds its default.
  const tonekit::score::MidiOptions& Options() {
    using tonekit::score::VoiceRule;
    // Whatever is neither bottom nor last becomes top, which is harmless because the check on
    // --voice lets through just the three words.
    options.voice = voice == "bottom" ? VoiceRule::kBottom
                    : voice == "last" ? VoiceRule::kLast
                                      : VoiceRule::kTop;
    return options;
  }
};

void AddMidiFlags(CLI::App& command, MidiFlags& flags) {
  auto* voice = command
                    .add_option("--voice", flags.voice,
                                "MIDI: of the notes sounding at once, play the top (default), the bottom "
                                "or the last one struck")
                    ->type_name("RULE")
                    ->check(CLI::IsMember({"top", "bottom", "last"}));
  // An arpeggio plays all the notes sounding at once, which leaves no single voice to choose, so
  // the two options exclude each other. The default "top" does not count as --voice being given.
  command
      .add_option("--arpeggio", flags.options.arpeggio_ms,
                  "MIDI: play the notes sounding at once in turn, MS milliseconds each")
      ->type_name("MS")
      ->check(CLI::Range(1, 60000))
      ->excludes(voice);
  // A vector option would otherwise take every value that follows it. With one value per flag,
  // `--channel 2 song.mid` leaves song.mid to be the input file, and a second channel needs a
  // second --channel.
  command
      .add_option("--channel", flags.options.channels,
                  "MIDI: hear channel N (repeatable; default all but percussion, 10)")
      ->type_name("N")
      ->allow_extra_args(false)
      ->check(CLI::Range(1, 16));
  command.add_option("--track", flags.options.tracks, "MIDI: hear track N, from 0 (repeatable; default all)")
      ->type_name("N")
      ->allow_extra_args(false)
      ->check(CLI::Range(0, 65535));
}

// The values get no range check here: they are judged together with the environment in
// ChooseSound, and SoundFor prints what it objects to.
void AddSoundOptions(CLI::App& command, tonekit_cli::SoundOptions& options, bool speaker) {
  command.add_option("--volume", options.volume, "the volume, 0 to 100 percent of the default (100)")
      ->type_name("PERCENT");
  command
      .add_option("--tone", options.tone,
                  "clean, the square wave (the default), or speaker, a PC speaker's cone")
      ->type_name("TONE");
  // render passes false, since it writes a file and has no speaker to pick.
  if (speaker) {
    command
        .add_option(
            "--speaker", options.speaker,
            "card, the sound card (the default); pc, the machine's PC speaker; pc:PATH, that input device")
        ->type_name("SPEAKER");
  }
}

// The settings the options and the variables give, or a line on stderr.
std::optional<platform::sound::SoundSettings> SoundFor(const tonekit_cli::SoundOptions& options) {
  // std::getenv is handed over as the lookup for the variables. A non-empty error is the sign of
  // failure; the settings are used only without one.
  auto choice = tonekit_cli::ChooseSound(options, std::getenv);
  if (choice.error.empty()) return choice.settings;
  std::cerr << "tonekit: " << choice.error << '\n';
  return std::nullopt;
}

// The usage line first, as on every program of the package, then what the
// command does.
class UsageFirst : public CLI::Formatter {
 public:
  // Builds the normal help page from the base class's own parts, with the usage moved ahead of the
  // description. The other modes, such as a subcommand listed inside its parent's help, keep the
  // stock layout.
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
    if (mode != CLI::AppFormatMode::Normal) return CLI::Formatter::make_help(app, name, mode);
    return make_usage(app, name) + "\n" + make_description(app) + make_positionals(app) +
           make_groups(app, mode) + make_subcommands(app, mode) + make_footer(app);
  }
};

// beep's own options (getopt_long: -n splits them into tones, in order).
int Beep(int argc, char** argv) {
  // Skips the program name and the word beep. main calls this only with argc of at least 2, so the
  // range is valid, and empty for a bare `tonekit beep`.
  const auto plan = tonekit_cli::ParseBeep(std::vector<std::string>(argv + 2, argv + argc));
  if (!plan.error.empty()) {
    std::cerr << "tonekit beep: " << plan.error << "\nRun 'tonekit beep --help' for its options.\n";
    return tonekit_cli::kExitBadInput;
  }
  // Answered before the sound options are looked at, so help works even when those are bad. With
  // both asked for, help wins.
  if (plan.help || plan.version) {
    std::cout << (plan.help ? tonekit_cli::kBeepHelp : "tonekit beep (TONEKIT) " TONEKIT_VERSION "\n")
              << std::flush;
    // The flush above pushes the text out first; without it a failed write could still sit in the
    // buffer and the exit code would be 0.
    return std::cout ? 0 : 1;
  }
  const auto sound = SoundFor(plan.sound);
  if (!sound) return tonekit_cli::kExitBadInput;
  return tonekit_cli::RunOnSoundCard(false, *sound,
                                     [&] { tonekit_cli::PlayBeep(plan, std::cin, std::cout, std::cerr); });
}

}  // namespace

int main(int argc, char** argv) {
  // Taken before CLI11 sees anything, because beep's options follow getopt_long's rules. Only the
  // first argument counts, and beep is no subcommand of `app`.
  if (argc >= 2 && std::string_view(argv[1]) == "beep") return Beep(argc, argv);
  CLI::App app{"", "tonekit"};
  app.formatter(std::make_shared<UsageFirst>());
  app.footer(kFooter);
  // Exactly one subcommand must be given. The end of main relies on this: once the others are
  // ruled out, what is left is song.
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("tonekit (TONEKIT) ") + TONEKIT_VERSION);

  app.add_subcommand("notes", "print the note table: names, table frequency, timer divisor, true frequency");

  auto* play =
      app.add_subcommand("play", "play scores (files, - for standard input, -e texts) on the sound card");
  std::vector<std::string> files;
  std::vector<std::string> texts;
  LanguageFlags play_language;
  tonekit_cli::PlayOptions play_options;
  // Not marked as required: with no FILE and no -e, play falls back to standard input after
  // parsing.
  play->add_option("FILE", files,
                   "score files (.mml: BASIC PLAY strings, .mid: MIDI); - reads standard input")
      ->type_name("FILE");
  play->add_option("-e,--expression", texts, "a score given as TEXT")->type_name("TEXT");
  AddLanguageFlags(*play, play_language);
  MidiFlags play_midi;
  AddMidiFlags(*play, play_midi);
  play->add_flag("-q,--quiet", play_options.quiet, "show no progress line");
  play->add_flag("--allow-silent", play_options.allow_silent, "without a sound device, play on in silence");
  tonekit_cli::SoundOptions play_sound;
  AddSoundOptions(*play, play_sound, true);

  auto* song = app.add_subcommand("song", "play one of the three built-in songs");
  int song_number = 0;
  song->add_option("N", song_number, "the song, 1 to 3")
      ->required()
      ->check(CLI::Range(1, tonekit_cli::kBuiltinSongCount));
  tonekit_cli::PlayOptions song_options{.print_titles = true, .sound = {}};
  song->add_flag("-q,--quiet", song_options.quiet, "show no progress line");
  song->add_flag("--allow-silent", song_options.allow_silent, "without a sound device, play on in silence");
  tonekit_cli::SoundOptions song_sound;
  AddSoundOptions(*song, song_sound, true);

  auto* render = app.add_subcommand("render", "render a score to a sound file (.wav, .flac, .ogg), offline");
  std::vector<std::string> render_files;
  std::vector<std::string> render_texts;
  int render_song = 0;
  LanguageFlags render_language;
  tonekit_cli::RenderOptions render_options;
  // At most one file, since one output is written; with none, and no text or song, standard input
  // is read.
  auto* render_file = render->add_option("FILE", render_files, "the score file; - reads standard input")
                          ->type_name("FILE")
                          ->expected(0, 1);
  // The target is a vector, but one text at most gets through, so taking its front() later loses
  // nothing.
  auto* render_text = render->add_option("-e,--expression", render_texts, "a score given as TEXT")
                          ->type_name("TEXT")
                          ->expected(1);
  render->add_option("--song", render_song, "the built-in song N, with the demo's title pauses")
      ->type_name("N")
      ->check(CLI::Range(1, tonekit_cli::kBuiltinSongCount))
      ->excludes(render_file)
      ->excludes(render_text);
  // With the two excludes on --song, this makes file, text and song exclude each other in pairs,
  // so the order in which they are tested after parsing decides nothing.
  render_text->excludes(render_file);
  render
      ->add_option("-o,--output", render_options.output,
                   "the sound file to write; its extension gives the format")
      ->type_name("OUT")
      ->required();
  // Render checks the same range again for options that did not come through this parser.
  render->add_option("--rate", render_options.sample_rate_hz, "samples a second (default 48000)")
      ->type_name("HZ")
      ->check(CLI::Range(8000, 192000));
  AddLanguageFlags(*render, render_language);
  MidiFlags render_midi;
  AddMidiFlags(*render, render_midi);

  auto* convert = app.add_subcommand(
      "convert", "convert between scores (.tks, .txt), BASIC PLAY strings (.mml) and MIDI (.mid)");
  std::string convert_input;
  std::string convert_output;
  LanguageFlags convert_language;
  MidiFlags convert_midi;
  int convert_tempo = 0;
  std::string convert_grid = "1/16";
  convert->add_option("IN", convert_input, "the file to read; - reads standard input")->required();
  convert->add_option("OUT", convert_output, "the file to write; its extension gives the format")->required();
  // The range starts at 1, so a convert_tempo of 0 can only mean that the option was not given.
  convert
      ->add_option("--tempo", convert_tempo,
                   "MIDI to score: quantize at BPM quarters a minute (default: the file's first tempo)")
      ->type_name("BPM")
      ->check(CLI::Range(1, 32767));
  // In a CLI11 check an empty string means accepted and any other text is the error shown. GridOf
  // gives 0 for what it cannot read, so `1/16` and `16` pass.
  convert
      ->add_option("--quantize", convert_grid, "MIDI to score: lengths on a grid of 1/N notes (default 1/16)")
      ->type_name("1/N")
      ->check([](const std::string& text) {
        return tonekit_cli::GridOf(text) != 0 ? std::string() : "not 1/1, 1/2, 1/4 ... 1/64";
      });
  AddLanguageFlags(*convert, convert_language);
  AddMidiFlags(*convert, convert_midi);

  auto* piano = app.add_subcommand(
      "piano", "play the computer keyboard and the mouse as a piano, on an 80x25 screen in this terminal");
  tonekit::piano::PianoOptions piano_options;
  piano
      ->add_option("--repeat-delay", piano_options.repeat_delay_ms,
                   "how long a tapped key sounds, where the terminal reports no key releases (default 500)")
      ->type_name("MS")
      ->check(CLI::Range(60, 5000));
  std::string piano_record;
  piano->add_option("--record", piano_record, "write what is played to FILE as a score, when the piano ends")
      ->type_name("FILE");
  piano
      ->add_option(
          "--tempo", piano_options.tempo,
          "the tempo the recording starts at, in quarter notes a minute (default 120; Left and Right "
          "change it while playing)")
      ->type_name("BPM")
      ->check(CLI::Range(tonekit::piano::kLowestRecordTempo, tonekit::piano::kHighestRecordTempo));
  // Declared before the parse like the other option targets, because parsing writes into it.
  tonekit_cli::SoundOptions render_sound;
  AddSoundOptions(*render, render_sound, false);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // exit prints the help, the version or the error. Help and version arrive here as exceptions
    // too, with code 0; CLI11's own error codes, 100 and up, are folded into the documented 2.
    const int code = app.exit(e);
    return code == 0 ? 0 : tonekit_cli::kExitBadInput;
  }

  try {
    if (app.got_subcommand("notes")) {
      tonekit_cli::PrintNotes(std::cout);
      // Output is buffered, so a full disk may show only once it is flushed; the test of the
      // stream has to come after.
      std::cout.flush();
      if (!std::cout) {
        std::perror("tonekit: standard output");
        return 1;
      }
      return 0;
    }
    if (piano->parsed()) return tonekit_cli::RunPiano(piano_options, piano_record);
    tonekit_cli::Inputs inputs;
    if (play->parsed()) {
      // Settled before any input is added, so a bad volume ends the command without waiting for
      // standard input.
      const auto sound = SoundFor(play_sound);
      if (!sound) return tonekit_cli::kExitBadInput;
      play_options.sound = *sound;
      if (files.empty() && texts.empty()) files.emplace_back("-");
      // Files and texts were parsed into separate lists, so their order relative to each other is
      // gone: `-e TEXT a.tks` puts a.tks first. Within each list the order is kept.
      for (const std::string& file : files) inputs.AddFile(file, play_language.Forced(), play_midi.Options());
      for (std::string& text : texts) inputs.AddText(std::move(text), play_language.Forced());
      return tonekit_cli::Play(inputs, play_options);
    }
    if (render->parsed()) {
      const auto sound = SoundFor(render_sound);
      if (!sound) return tonekit_cli::kExitBadInput;
      render_options.sound = *sound;
      if (render_song != 0) {
        inputs.AddBuiltinSong(render_song);
        // Makes PlayScore add the silences that stand for the titles sliding in and being wiped.
        render_options.demo_frame = true;
      } else if (!render_texts.empty()) {
        inputs.AddText(std::move(render_texts.front()), render_language.Forced());
      } else {
        inputs.AddFile(render_files.empty() ? "-" : render_files.front(), render_language.Forced(),
                       render_midi.Options());
      }
      return tonekit_cli::Render(inputs, render_options);
    }
    if (convert->parsed()) {
      // No sound settings are chosen on this path, because convert plays nothing.
      inputs.AddFile(convert_input, convert_language.Forced(), convert_midi.Options());
      // The default "1/16" goes through GridOf here just as a typed value does.
      return tonekit_cli::WriteVoice(inputs, convert_output,
                                     {.tempo_bpm = convert_tempo, .grid = tonekit_cli::GridOf(convert_grid)});
    }
    // Only song is left here. Its number is required and range-checked by the parser, so the
    // initial 0 never reaches AddBuiltinSong.
    const auto sound = SoundFor(song_sound);
    if (!sound) return tonekit_cli::kExitBadInput;
    song_options.sound = *sound;
    inputs.AddBuiltinSong(song_number);
    return tonekit_cli::Play(inputs, song_options);
  } catch (const std::exception& e) {
    std::cerr << "tonekit: " << e.what() << '\n';
    return 1;
  }
}
