// The CRT controller's input status register (3DAh colour, 3BAh monochrome) as far as software
// that waits for the retrace reads it: bit 0 "display disabled" (horizontal or vertical retrace)
// and bit 3 vertical retrace. The virtual beam moves on with every read, so a loop that waits for
// a bit to go clear and then set always ends: bit 0 changes on every read, bit 3 is set for the
// last 16 reads of every 256 (a frame of 256 reads with its vertical blank at the end).
#pragma once

#include <cstdint>

// The status byte of the next read (the beam advances by one read).
uint8_t ReadCrtcStatus();

// Machine reset: the beam at the top of a frame, ports 3BAh and 3DAh claimed for reading.
void ResetCrtcStatus();
