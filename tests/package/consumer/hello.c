/* The C API from C: the start-up has run before main and taken the
   signals, the checked calls answer, the procedures play (into SDL's disk
   driver). With the argument "zero" a tempo of 0 ends the program with
   run-time error 200. */
#define _POSIX_C_SOURCE 200809L
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <tonekit/tonekit.h>

static int failures = 0;

static void expect(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "hello.c: %s\n", what);
    ++failures;
  }
}

int main(int argc, char** argv) {
  uint16_t frequency_hz = 1, duration_ms = 1;
  struct sigaction interrupt;
  unsigned major = 0, minor = 0, patch = 0;

  if (argc > 1 && strcmp(argv[1], "zero") == 0) {
    tonekit_set_tempo(0);
    tonekit_play_note("a", 0.25); /* a run-time error ends the program here */
    puts("not reached");
    return 0;
  }

  expect(sscanf(tonekit_version(), "%u.%u.%u", &major, &minor, &patch) == 3 && major >= 1, "version");
  expect(tonekit_tempo() == 60 && tonekit_staccato_on() == 0 && tonekit_startup_key() == 0, "start-up state");
  expect(sigaction(SIGINT, NULL, &interrupt) == 0 && interrupt.sa_handler != SIG_DFL, "Ctrl-C taken");

  expect(tonekit_note_frequency("a", &frequency_hz) == 0 && frequency_hz == 220, "a is 220 Hz");
  expect(tonekit_note_frequency("c+2#", &frequency_hz) == 0 && frequency_hz == 1108, "c+2# is 1108 Hz");
  expect(tonekit_note_frequency("C4", &frequency_hz) == 1 && frequency_hz == 0, "C4 is not a note");
  expect(tonekit_note_frequency("b", NULL) == 0, "no place for the frequency");

  expect(tonekit_note_duration_ms(120, 0.125, 0, &duration_ms) == 0 && duration_ms == 250,
         "an eighth at 120");
  expect(tonekit_note_duration_ms(44, 1.0 / 64, 0, &duration_ms) == 0 && duration_ms == 85, "a 1/64 at 44");
  expect(tonekit_note_duration_ms(0, 0.25, 0, &duration_ms) == 200 && duration_ms == 0, "tempo 0");
  expect(tonekit_note_duration_ms(1, 1000.0, 0, NULL) == 201, "too long");
  expect(tonekit_tempo() == 60, "the checked calls touch no state");

  tonekit_set_staccato(1);
  expect(tonekit_staccato_on() == 1, "staccato on");
  tonekit_set_staccato(2);
  expect(tonekit_staccato_on() == 1, "staccato 2 changes nothing");
  tonekit_set_staccato(0);

  tonekit_set_tempo(120);
  expect(tonekit_tempo() == 120, "tempo 120");
  tonekit_play_note("e+1", 0.125);
  tonekit_play_rest(0.0);
  tonekit_play_tone(440, 10);
  tonekit_play_silence(0);
  return failures;
}
