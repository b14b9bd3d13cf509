// The TARGA board of the virtual PC: a frame-grabber and display board with a 512 x 512 frame
// buffer of 8-, 16- or 32-bit cells, reached through a 32 KB memory window and a set of ports at a
// configurable base B (default 220h):
//
//   B + 0       byte: mode register            B + 0, B + 2   word: data ports
//   B + 401h    byte: indexed register index, or the value when control bit 6 is set (bit 8 of
//               the value is control bit 7)
//   B + 402h    byte: tone register            B + 403h       byte: vertical size (256 - lines)
//   B + 800h    word write / byte read         B + 802h       byte: memory page (read: strobe)
//   B + C00h    word write: control word;      byte read: retrace status
//   B + C02h    byte read: bit 0 the field being displayed
//
// The retrace status and the field advance with every status read, as a CRT's beam does while a
// program polls it: eight reads in retrace, eight outside, the field changing with every retrace.
// The window shows 32 KB of the frame buffer: page p covers bytes p x 32768 .. p x 32768 + 32767
// of the buffer, whose rows are 512 cells each, row 0 first, so that a page and offset the
// toolkit computes land on exactly one cell. The window answers while control bit 0 (memory
// enable) is set. The board's displayed image is frame-buffer rows 0..479, row 0 at the bottom.
#pragma once

#include <cstdint>
#include <vector>

inline constexpr int16_t kTargaBoardNone = 0;

struct TargaBoardSettings {
  int16_t kind = 16;          // 8, 16, 24 or 32; kTargaBoardNone: no board
  uint16_t ioBase = 0x220;    // base port B
  uint16_t segment = 0xA000;  // segment of the memory window
};

// Everything the board has been told, for tests and the presenter.
struct TargaBoardRegisters {
  uint8_t Mode = 0;
  uint8_t Tone = 0;
  uint8_t VerticalSize = 0;
  uint16_t Control = 0;
  uint16_t DataPorts[2] = {0, 0};  // last words written to B and B + 2
  uint16_t Port800 = 0;            // last word written to B + 800h
  uint8_t Page = 0;
  uint32_t PageWrites = 0;  // writes to the page port
  uint8_t Index = 0;        // indexed register selected
  uint16_t Indexed[32] = {};
  uint32_t StatusReads = 0;  // reads of the retrace and field status
};

// Machine reset: a board of `settings.kind` (or none) claims its ports, the frame buffer is
// cleared, and the board registers its picture routine.
void ResetTargaBoard(const TargaBoardSettings& settings);

// Test and presenter access: null when there is no board.
const TargaBoardRegisters* TargaBoardState();
// The frame buffer (512 x 512 cells of the board's cell size, row 0 first); empty without a board.
std::vector<uint8_t>* TargaFrameBuffer();
// Bytes per cell: 1, 2 or 4 (0 without a board).
int16_t TargaCellBytes();
