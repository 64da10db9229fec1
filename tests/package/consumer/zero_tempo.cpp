#include <tonekit/tonekit.h>

#include <cstdio>

int main() {
  tonekit::SetTempo(0);
  tonekit::PlayNote("a", 0.25);  // a run-time error ends the program here
  std::puts("not reached");
}
