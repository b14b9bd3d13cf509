// The VGA colour table (DAC): 256 entries of 6-bit red, green and blue behind the write index
// 3C8h, the read index 3C7h and the data port 3C9h. Palettes in BitMaps hold 8-bit components.
#include <cstring>

#include "display/vga/vga.h"
#include "display/vga/vga_internal.h"

using namespace vga_detail;

void LoadVgaPalette(const uint8_t* palette) {
  outp(0x3C8, 0);
  for (int i = 0; i < 768; ++i)
    outp(0x3C9, static_cast<uint8_t>(palette[i] >> 2));
}

int16_t ReadVgaPalette(uint8_t* palette) {
  if (Video(0x1A00).a.b.l != 0x1A) return 0;
  const uint8_t mode = Video(0x0F00).a.b.l & 0x7F;
  if (mode == 0x10 || mode == 0x12) {
    // The 16 palette registers say which DAC entries the 16 colours show.
    uint8_t registers[17] = {};
    Registers r;
    r.a.x = 0x1009;
    r.Pointer = registers;
    int86(0x10, &r, &r);
    std::memset(palette, 0, 768);
    for (int i = 0; i < 16; ++i) {
      outp(0x3C7, registers[i]);
      for (int c = 0; c < 3; ++c)
        palette[3 * i + c] = static_cast<uint8_t>(inp(0x3C9) << 2);
    }
    return 768;
  }
  outp(0x3C7, 0);
  for (int i = 0; i < 768; ++i)
    palette[i] = static_cast<uint8_t>(inp(0x3C9) << 2);
  return 768;
}
