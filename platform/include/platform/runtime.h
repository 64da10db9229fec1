// Program end, the run-time error report and checked arithmetic.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

class Host;

// Where a checked operation sits in the source: the call site of RunError or
// Narrow, taken by their default argument. (std::source_location is not
// there with every compiler this builds with.)
struct CodeLocation {
  const char* file = "";
  unsigned line = 0;
  static constexpr CodeLocation Here(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    return {file, line};
  }
};

enum RunErrorCode : int {
  kDiskWriteError = 101,  // a write to standard output failed
  kDivisionByZero = 200,
  kRangeCheckError = 201,
  kStackOverflow = 202,
};

inline constexpr int kBreakExitCode = 255;

// Ends the program with an exit code. Inside RunProgram it unwinds to it;
// otherwise the host is shut down and the process exits.
[[noreturn]] void Halt(int exit_code);

// Writes "Runtime error NNN at SSSS:OOOO." and a line end to standard output
// and ends the program with exit code `code`. The location is stable per call
// site: the segment is a hash of the source file's name, the offset its line.
[[noreturn]] void RunError(int code, CodeLocation where = CodeLocation::Here());

// The report's text, without the line end.
std::string RunErrorReport(int code, CodeLocation where);

// Range-checked narrowing: a value outside To's range is run-time error 201.
template <std::integral To, std::integral From>
To Narrow(From value, CodeLocation where = CodeLocation::Here()) {
  if (!std::in_range<To>(value)) RunError(kRangeCheckError, where);
  return static_cast<To>(value);
}

// Boots the emulated PC on `host` (screen, keyboard, vectors, mouse driver,
// timeline), runs `body`, and returns its exit code (0 when body returns).
// The host is shut down before it returns.
int RunProgram(Host& host, const std::function<void()>& body);

// For programs that start the platform before main: boots on `host` and
// shuts it down at process exit. The host must outlive the program.
void StartProgram(Host& host);

// True between boot and end of a program.
bool ProgramRunning();

// While one lives, no other thread runs any service of the emulated PC: for
// calls that must follow each other undisturbed (a note's tone and its
// waits). Every service holds the PC for its own call anyway; a thread may
// hold it again while it holds it.
class PcHold {
 public:
  PcHold();
  ~PcHold();
  PcHold(const PcHold&) = delete;
  PcHold& operator=(const PcHold&) = delete;
};

}  // namespace platform
