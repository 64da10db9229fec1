// A naive baseline of tonekit-demo: the same program on the host that
// TONEKIT_BASELINE_HOST names (naive_hosts.h).
#include <cstdio>
#include <exception>

#include "naive_hosts.h"
#include "platform/runtime.h"
#include "program.h"

int main() {
  try {
    const auto host = tonekit_bench::TONEKIT_BASELINE_HOST(platform::KeyboardInput::kReadFromStart);
    return platform::RunProgram(*host, demo::ProgramMain);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tonekit-demo: %s\n", e.what());
    return 1;
  }
}
