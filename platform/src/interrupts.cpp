// Memory, the interrupt vector table, and the services behind it: the video
// BIOS (cursor shape), DOS (get/set vector) and a Microsoft-compatible mouse
// driver fed by the host.
#include "platform/interrupts.h"

#include <algorithm>
#include <array>

#include "pc_lock.h"
#include "pc_state.h"

namespace platform {
namespace {

using detail::Pc;

constexpr std::uint32_t kMemoryBytes = 1u << 20;
std::array<std::uint8_t, kMemoryBytes> memory{};

constexpr std::uint8_t kIret = 0xCF;

// Where the services live in the emulated memory. The bytes there are what
// a caller looking at a vector sees; the services themselves are C++.
struct FarAddress {
  std::uint16_t segment, offset;
};
constexpr FarAddress kDummyHandler{0xF000, 0xFF53};  // an IRET, as a BIOS has
constexpr FarAddress kVideoBios{0xF000, 0xF065};
constexpr FarAddress kDos{0x0070, 0x0100};
constexpr FarAddress kMouseDriver{0x0C00, 0x0010};

std::uint32_t Linear(std::uint16_t segment, std::uint16_t offset) {
  return ((std::uint32_t{segment} << 4) + offset) & (kMemoryBytes - 1);
}

std::uint32_t Linear(FarAddress a) { return Linear(a.segment, a.offset); }

std::uint16_t Word(std::uint32_t linear) {
  return static_cast<std::uint16_t>(memory[linear] | (memory[(linear + 1) & (kMemoryBytes - 1)] << 8));
}

std::uint8_t High(std::uint16_t word) { return static_cast<std::uint8_t>(word >> 8); }
std::uint8_t Low(std::uint16_t word) { return static_cast<std::uint8_t>(word & 0xFF); }

void VideoBios(Registers& r) {
  if (High(r.ax) == 0x01) {
    Pc().cursor_shape = r.cx;
    Pc().dirty = true;
  }
}

void Dos(Registers& r) {
  switch (High(r.ax)) {
    case 0x35: {  // get interrupt vector AL -> ES:BX
      const std::uint32_t entry = std::uint32_t{Low(r.ax)} * 4;
      r.bx = Word(entry);
      r.es = Word(entry + 2);
      break;
    }
    case 0x25:  // set interrupt vector AL := DS:DX
      SetVector(Low(r.ax), r.ds, r.dx);
      break;
    default:
      break;
  }
}

void MouseDriver(Registers& r) {
  auto& m = Pc().mouse;
  switch (r.ax) {
    case 0:  // reset: installed, three buttons, cursor hidden
      r.ax = 0xFFFF;
      r.bx = 3;
      if (m.show_count >= 0) Pc().dirty = true;
      m.show_count = -1;
      // The pointer goes to the middle of the screen until the mouse moves.
      m.x = 320;
      m.y = 96;
      m.position_reported = false;
      m.buttons_latched = 0;
      break;
    case 1:
      // Only a change of visibility changes the screen; a program may call
      // this on every pass of its loop.
      if (m.show_count < 0 && ++m.show_count == 0) Pc().dirty = true;
      break;
    case 2:
      if (m.show_count-- == 0) Pc().dirty = true;
      break;
    case 3:
      detail::PollInput();
      r.bx = static_cast<std::uint16_t>(m.buttons_down | m.buttons_latched);
      r.cx = static_cast<std::uint16_t>(m.x);
      r.dx = static_cast<std::uint16_t>(m.y);
      m.buttons_latched = 0;
      break;
    default:
      break;
  }
}

}  // namespace

std::uint8_t PeekByte(std::uint16_t segment, std::uint16_t offset) {
  const detail::PcLock lock;
  return memory[Linear(segment, offset)];
}

void PokeByte(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
  const detail::PcLock lock;
  memory[Linear(segment, offset)] = value;
}

void SetVector(std::uint8_t vector, std::uint16_t segment, std::uint16_t offset) {
  const detail::PcLock lock;
  const std::uint32_t entry = std::uint32_t{vector} * 4;
  memory[entry] = Low(offset);
  memory[entry + 1] = High(offset);
  memory[entry + 2] = Low(segment);
  memory[entry + 3] = High(segment);
}

void Intr(std::uint8_t vector, Registers& regs) {
  const detail::PcLock lock;
  const std::uint32_t entry = std::uint32_t{vector} * 4;
  const std::uint32_t target = Linear(Word(entry + 2), Word(entry));
  if (target == Linear(kVideoBios)) {
    VideoBios(regs);
  } else if (target == Linear(kDos)) {
    Dos(regs);
  } else if (target == Linear(kMouseDriver) && Pc().mouse.installed) {
    MouseDriver(regs);
  }
  // Any other target is code this PC cannot run (an IRET among it): the
  // registers come back as they went in.
}

namespace detail {

void ResetMemory(bool mouse_installed) {
  memory.fill(0);
  memory[Linear(kDummyHandler)] = kIret;
  for (int v = 0; v < 256; ++v)
    SetVector(static_cast<std::uint8_t>(v), kDummyHandler.segment, kDummyHandler.offset);
  // Entry points of the services: a far jump opcode, so none reads as IRET.
  memory[Linear(kVideoBios)] = 0xEA;
  memory[Linear(kDos)] = 0xEA;
  memory[Linear(kMouseDriver)] = 0xEA;
  SetVector(0x10, kVideoBios.segment, kVideoBios.offset);
  SetVector(0x21, kDos.segment, kDos.offset);
  if (mouse_installed) SetVector(0x33, kMouseDriver.segment, kMouseDriver.offset);
}

}  // namespace detail
}  // namespace platform
