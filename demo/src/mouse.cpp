// The mouse driver is reached through interrupt 0x33; DOS is asked for that
// vector first so that a missing driver is never called.
#include "mouse.h"

#include "platform/interrupts.h"
#include "platform/runtime.h"

namespace demo {
namespace {

constexpr std::uint8_t kDosInterrupt = 0x21;
constexpr std::uint8_t kMouseInterrupt = 0x33;
constexpr std::uint16_t kGetMouseVector = 0x3533;  // DOS get vector (AH 0x35) of AL = 0x33
constexpr std::uint8_t kIret = 0xCF;

enum MouseFunction : std::uint16_t { kReset = 0, kShowCursor = 1, kHideCursor = 2, kReadState = 3 };

void CallDriver(std::uint16_t function) {
  platform::Registers regs;
  regs.ax = function;
  platform::Intr(kMouseInterrupt, regs);
}

}  // namespace

bool MousePresent() {
  platform::Registers regs;
  regs.ax = kGetMouseVector;
  platform::Intr(kDosInterrupt, regs);
  // Without a driver the vector is empty or points at a bare IRET.
  if (regs.es == 0) return false;
  return platform::PeekByte(regs.es, regs.bx) != kIret;
}

void MouseReset() { CallDriver(kReset); }
void MouseShow() { CallDriver(kShowCursor); }
void MouseHide() { CallDriver(kHideCursor); }

void MouseRead(std::int16_t& x, std::int16_t& y, std::int16_t& buttons) {
  platform::Registers regs;
  regs.ax = kReadState;
  platform::Intr(kMouseInterrupt, regs);
  // A text-mode driver never reports more than 32767; anything else is a
  // range error rather than a silently negative position.
  x = platform::Narrow<std::int16_t>(regs.cx);
  y = platform::Narrow<std::int16_t>(regs.dx);
  buttons = platform::Narrow<std::int16_t>(regs.bx);
}

}  // namespace demo
