/*
 * Plays an eighth note at tempo 120, 250 ms, through the C++ API.
 */
#include <tonekit/tonekit.h>

int main() {
  tonekit::SetTempo(120);
  tonekit::PlayNote("e+1", 0.125);
}
