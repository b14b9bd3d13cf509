// The processor registers of the virtual PC and the two ways the toolkit reaches its services: a
// software interrupt (int86, as DOS compilers offered it) and a far call to a driver entry point
// (the XMS driver is called that way).
//
// A register is 32 bits wide with the usual 16- and 8-bit views (EAX, AX, AL, AH). The carry and
// zero flags are the results the services report. Far pointer arguments (DS:DX of a DOS read, DS:SI
// of an XMS move) travel in `Pointer`: on this machine a far pointer is a plain pointer.
#pragma once

#include <cstdint>

union Register32 {
  uint32_t e;
  uint16_t x;
  struct {
    uint8_t l;
    uint8_t h;
  } b;
};

struct Registers {
  Register32 a{};
  Register32 b{};
  Register32 c{};
  Register32 d{};
  uint16_t si = 0;
  uint16_t di = 0;
  uint16_t ds = 0;
  uint16_t es = 0;
  bool carry = false;  // CF: set by DOS on an error
  bool zero = false;   // ZF: set by INT 16h function 01h when no key is waiting
  void* Pointer = nullptr;
};

// Raises software interrupt `number` with `in`, leaving the service's results in `out` (which may
// be the same record). Vectors without a service return the registers unchanged.
void int86(int number, const Registers* in, Registers* out);

// A far call to segment:offset with the registers in and out, as a driver entry point is called.
// Returns false when nothing answers at that address.
bool CallFar(uint16_t segment, uint16_t offset, Registers* regs);

// Services of the machine register their handlers here (done by the machine at reset).
using InterruptHandler = void (*)(Registers* regs);
void SetInterruptHandler(int number, InterruptHandler handler);
InterruptHandler GetInterruptHandler(int number);
void SetFarEntry(uint16_t segment, uint16_t offset, InterruptHandler handler);
void ClearServiceHandlers();
