/* A host that loads libtonekit at run time: it plays a note through the C
   API (the library starts on that first call) and keeps its own signals:
   its SIGINT handler still runs, and every other signal the terminal host
   would take keeps its default action.
   Usage: dlopen_host <path of libtonekit.so> */
#define _POSIX_C_SOURCE 200809L
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

static volatile sig_atomic_t interrupted = 0;

static void on_interrupt(int signal_number) {
  (void)signal_number;
  interrupted = 1;
}

int main(int argc, char** argv) {
  static const int kDefaultSignals[] = {SIGTERM, SIGHUP,  SIGQUIT,  SIGSEGV, SIGBUS,  SIGFPE,
                                        SIGILL,  SIGABRT, SIGWINCH, SIGCONT, SIGTSTP, SIGPIPE};
  struct sigaction ours, now;
  void (*play_note)(const char*, double);
  void* library;
  size_t i;
  int failures = 0;

  if (argc != 2) return 2;
  memset(&ours, 0, sizeof ours);
  ours.sa_handler = on_interrupt;
  sigemptyset(&ours.sa_mask);
  sigaction(SIGINT, &ours, NULL);

  library = dlopen(argv[1], RTLD_NOW);
  if (library == NULL) {
    fprintf(stderr, "dlopen_host: %s\n", dlerror());
    return 1;
  }
  *(void**)(&play_note) = dlsym(library, "tonekit_play_note");
  if (play_note == NULL) {
    fprintf(stderr, "dlopen_host: no tonekit_play_note\n");
    return 1;
  }
  play_note("a", 0.125); /* 500 ms at the start-up tempo of 60 */

  for (i = 0; i < sizeof kDefaultSignals / sizeof kDefaultSignals[0]; ++i) {
    sigaction(kDefaultSignals[i], NULL, &now);
    if (now.sa_handler != SIG_DFL) {
      fprintf(stderr, "dlopen_host: signal %d was taken\n", kDefaultSignals[i]);
      ++failures;
    }
  }
  raise(SIGINT);
  if (!interrupted) {
    fprintf(stderr, "dlopen_host: its own SIGINT handler did not run\n");
    ++failures;
  }
  return failures;
}
