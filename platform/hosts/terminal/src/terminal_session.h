// The process-wide side of owning the user's terminal: its saved modes, the
// raw mode, the signal handlers and the self-pipe that wakes the host, and
// the restore that every way out runs (normal end, run-time error, Ctrl-C,
// SIGTERM/SIGHUP/SIGQUIT, fatal signals, std::terminate, exit). Everything
// a signal handler touches is prepared ahead and written with
// async-signal-safe calls only.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::sound {
class SpeakerAudio;
}  // namespace platform::sound

namespace platform::terminal {

using sound::SpeakerAudio;

namespace session {

// Installs the handlers and the self-pipe for a host on in_fd/out_fd.
// `audio` is silenced on every abnormal way out. One session at a time.
// Standard error, when it is a terminal, is written through a description
// of its own (OpenNonBlocking), so no line at the end can hang there.
// Without `take_signals` no handler is installed (nor the terminate hook).
void Begin(int in_fd, int out_fd, SpeakerAudio* audio, bool take_signals = true);
// Restores the terminal if still taken, and the signal dispositions.
void End();

// The read end of the self-pipe: readable after a signal that matters.
int WakeFd();
// Empties the self-pipe.
void DrainWake();

// A description of the terminal on `fd` of the program's own, with writes
// that never wait: the flag stays off the description the shell and the
// program share. -1 when fd is no terminal or cannot be opened again.
int OpenNonBlocking(int fd);

// The time the terminal is given at the end (for the last screen, the
// restore bytes and the lines after them, in all): a terminal that does not
// read by then is left as it is, so the program ends whatever it does.
inline constexpr std::int64_t kExitWriteUs = 200'000;
// The end of that time, counted from the first call. Async-signal-safe.
std::int64_t ExitDeadline();

// Saves the terminal's modes and switches to raw mode (no echo, no line
// editing, no signals from keys, reads return at once). The terminal counts
// as taken from here on, so its screen modes are restored; false when its
// line settings could not be read or changed.
bool TakeOver();
bool TakenOver();
// The bytes the restore writes; rebuilt whenever the cursor moves.
void SetRestoreBytes(std::string_view bytes);
// Writes the restore bytes (within the exit's time) and puts the modes
// found at TakeOver back, discarding pending input. Does nothing when the
// terminal is not taken.
void Restore();

// Marks output as being written (or a frame as only partly sent): a signal
// arriving meanwhile cancels the half-written sequence before restoring.
void SetWriting(bool writing);

// Ctrl-Break: from byte 3 (RequestBreak) or SIGINT.
void RequestBreak();
bool BreakRequested();
// True once a break has waited this long without the program ending: a
// further Ctrl-C then ends it at once.
bool BreakIgnoredFor(std::int64_t us);

// Signals seen since the last call.
bool TakeResized();    // SIGWINCH, or the program continued after a stop
bool TakeContinued();  // SIGCONT: the terminal's modes were set again

// Lines for stderr after the restore when the speaker sounded (without a
// sound card, or with something about the sound to say); SpeakerUsed() arms
// them.
void SetNoSoundLine(std::string_view line);
void SpeakerUsed();
// Writes the no-sound line once, if armed, within the exit's time.
void WriteNoSoundLine();
// A line to standard error, within the exit's time where it is a terminal.
void WriteError(std::string_view line);

// Restores, silences, writes `text` to the terminal and the no-sound line,
// and ends the process with `exit_code` at once.
[[noreturn]] void EndNow(int exit_code, std::string_view text);

// Writes all of `bytes` to fd, retrying interrupted and partial writes;
// false on an error (the terminal is gone). Async-signal-safe.
bool WriteAll(int fd, const char* bytes, std::size_t length);
// The same on a non-blocking fd, waiting for room until deadline_us at
// most; false when not all of it went. Async-signal-safe.
bool WriteWithin(int fd, const char* bytes, std::size_t length, std::int64_t deadline_us);

}  // namespace session
}  // namespace platform::terminal
