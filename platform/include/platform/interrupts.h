// Software interrupts of the emulated PC, with the register record.
#pragma once

#include <cstdint>

namespace platform {

struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, bp = 0, si = 0, di = 0, ds = 0, es = 0, flags = 0;
};

// Loads the registers (flags excepted), executes interrupt `vector` through
// the interrupt vector table, and stores every register back. A vector that
// points at an IRET returns the registers unchanged.
void Intr(std::uint8_t vector, Registers& regs);

// The emulated PC's memory, addressed segment:offset (real mode, 1 MiB).
std::uint8_t PeekByte(std::uint16_t segment, std::uint16_t offset);
void PokeByte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value);
// Sets an entry of the interrupt vector table at 0000:vector*4.
void SetVector(std::uint8_t vector, std::uint16_t segment, std::uint16_t offset);

}  // namespace platform
