#include <cstdio>

#include <tonekit/tonekit.h>

int main() {
  tonekit::SetTempo(0);
  tonekit::PlayNote("a", 0.25);  // a run-time error ends the program here
  std::puts("not reached");
}
