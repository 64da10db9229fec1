// Program start and end, and the run-time error report.
#include "platform/runtime.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "pc_lock.h"
#include "pc_state.h"
#include "platform/host.h"

namespace platform {
namespace {

using detail::Pc;

// Thrown by Halt inside RunProgram to unwind to it.
struct ProgramEnd {
  int exit_code;
};

std::uint16_t FileHash(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  std::uint32_t h = 2166136261u;  // FNV-1a, folded to 16 bits
  for (char c : path) h = (h ^ static_cast<std::uint8_t>(c)) * 16777619u;
  return static_cast<std::uint16_t>((h >> 16) ^ (h & 0xFFFF));
}

void ShutDownHost(int exit_code) {
  auto& pc = Pc();
  if (pc.shut_down || pc.host == nullptr) return;
  pc.shut_down = true;
  pc.running = false;
  pc.host->Shutdown(exit_code);
}

}  // namespace

void Host::ErrorOutput(std::string_view line) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

std::string RunErrorReport(int code, CodeLocation where) {
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.", code % 1000, FileHash(where.file),
                static_cast<unsigned>(where.line & 0xFFFF));
  return text;
}

void Halt(int exit_code) {
  const detail::PcLock lock;
  auto& pc = Pc();
  if (!pc.reporting) detail::Flush();
  if (pc.in_run_program) throw ProgramEnd{exit_code};
  ShutDownHost(exit_code);
  std::exit(exit_code);
}

void RunError(int code, CodeLocation where) {
  const std::string report = RunErrorReport(code, where);
  const detail::PcLock lock;
  auto& pc = Pc();
  if (pc.host != nullptr) {
    // Output that could not take the report gets no last flush either: its
    // failure would replace this report's code with its own.
    if (!detail::WriteRaw(report.data(), report.size())) pc.reporting = true;
  } else {
    std::fprintf(stderr, "%s\n", report.c_str());
  }
  Halt(code);
}

int RunProgram(Host& host, const std::function<void()>& body) {
  auto& pc = Pc();
  {
    const detail::PcLock lock;
    detail::BootPc(host);
    pc.in_run_program = true;
  }
  int exit_code = 0;
  try {
    body();
    const detail::PcLock lock;
    detail::Flush();
  } catch (const ProgramEnd& end) {
    exit_code = end.exit_code;
  } catch (...) {
    const detail::PcLock lock;
    pc.in_run_program = false;
    ShutDownHost(1);
    pc.host = nullptr;
    throw;
  }
  const detail::PcLock lock;
  pc.in_run_program = false;
  ShutDownHost(exit_code);
  pc.host = nullptr;
  return exit_code;
}

void StartProgram(Host& host) {
  const detail::PcLock lock;
  detail::BootPc(host);
  std::atexit([] {
    const detail::PcLock exit_lock;
    // The last flush at exit: a failure here can no longer end the program.
    Pc().reporting = true;
    detail::Flush();
    ShutDownHost(0);
  });
}

bool ProgramRunning() {
  const detail::PcLock lock;
  return Pc().running;
}

}  // namespace platform
