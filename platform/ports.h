// The I/O port space of the virtual PC: 64 K byte ports, answered by the device models.
//
// The toolkit reaches the VGA registers (3B4h/3D4h CRTC, 3C4h sequencer, 3CEh graphics
// controller, 3C0h attribute controller, 3C7h-3C9h DAC, 3C2h/3CCh miscellaneous output, the
// chipset extension ports), the Micro Channel POS registers (100h-107h) and the TARGA board's
// ports through inp/outp/outpw, as DOS compilers offered them. A device claims a range of ports
// when the machine is reset; a port nobody claims reads FFh (an empty bus) and ignores writes.
// A word access is the byte access at `port` followed by the one at `port + 1`, low byte first,
// unless the device claims word ports itself (the TARGA board has 16-bit data ports).
#pragma once

#include <cstdint>

uint8_t inp(uint16_t port);
void outp(uint16_t port, uint8_t value);
uint16_t inpw(uint16_t port);
void outpw(uint16_t port, uint16_t value);

// A device's handlers. `port` is the absolute port number.
using PortReadFn = uint8_t (*)(uint16_t port);
using PortWriteFn = void (*)(uint16_t port, uint8_t value);
using PortReadWordFn = uint16_t (*)(uint16_t port);
using PortWriteWordFn = void (*)(uint16_t port, uint16_t value);

// Claims ports first..last (inclusive) for byte access; a later claim of the same port wins.
void ClaimPorts(uint16_t first, uint16_t last, PortReadFn read, PortWriteFn write);
// Claims ports first..last for word access (inpw/outpw at those ports go to these handlers;
// byte access still goes to the byte handlers, if any).
void ClaimWordPorts(uint16_t first, uint16_t last, PortReadWordFn read, PortWriteWordFn write);

// Machine reset: every port unclaimed.
void ResetPorts();
