#!/usr/bin/env bash
# The shared library exports its API and nothing else: the dynamic symbols
# it defines, demangled, are exactly the list below.
# Usage: exports_test.sh <path of libtonekit.so>
set -euo pipefail
lib=$1

expected=$(sort <<'LIST'
tonekit::NoteDurationMs(short, double, bool)
tonekit::NoteFrequencyHz(std::basic_string_view<char, std::char_traits<char> >)
tonekit::NoteLength::NoteLength(double)
tonekit::NoteLength::Value() const
tonekit::NotePlayerInit()
tonekit::PlayNote(std::basic_string_view<char, std::char_traits<char> >, tonekit::NoteLength)
tonekit::PlayRest(tonekit::NoteLength)
tonekit::PlaySilence(unsigned short)
tonekit::PlayTone(unsigned short, unsigned short)
tonekit::SetStaccato(unsigned char)
tonekit::SetTempo(short)
tonekit::StaccatoOn()
tonekit::StartupKey()
tonekit::Tempo()
tonekit_init
tonekit_note_duration_ms
tonekit_note_frequency
tonekit_play_note
tonekit_play_rest
tonekit_play_silence
tonekit_play_tone
tonekit_set_staccato
tonekit_set_tempo
tonekit_staccato_on
tonekit_start_linked_program
tonekit_startup_key
tonekit_tempo
tonekit_version
LIST
)
# "address type name": the name may hold spaces once demangled. The
# constructor's complete and base object symbols demangle alike.
actual=$(nm -D --defined-only -C "$lib" | cut -d' ' -f3- | sort -u)
if [ "$actual" != "$expected" ]; then
  echo "libtonekit exports other symbols than its API (< expected, > exported):" >&2
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  exit 1
fi
echo "exports: $(nm -D --defined-only "$lib" | wc -l) symbols, the API only"
