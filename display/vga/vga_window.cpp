// The window set-up run after a mode is set: the mode's geometry, the chipset's extension
// unlocking, and the bank-select routine that makes the 64 KB window at A000h show bank n of
// video memory. Each routine writes the chipset's own register sequence.
#include "core/status.h"
#include "display/vga/vga.h"
#include "display/vga/vga_internal.h"

using namespace vga_detail;

namespace {

// Turns a chipset and mode number into a screen size and a bank routine, and keeps that routine in
// this shared window. SetUpVgaWindow does any chipset preparation, then Install looks the mode up
// in the chipset's table and stores the routine, which SelectVgaBank calls from then on. The VESA
// path asks the BIOS for the size instead of a table. atiPort and vesaStep are filled in during
// set-up and read by the bank routines, so set-up has to come before bank switching. A refused
// mode leaves the earlier routine installed.
VgaWindow window{0xA000, 64, nullptr};
uint16_t atiPort = 0x1CE;
uint16_t vesaStep = 1;  // window positions per 64 KB bank (64 / granularity in KB)

// A negative mode ends each table; Find has no other limit, so a table without that entry would be
// read past its end.
struct Geometry {
  int16_t mode;
  int16_t width;
  int16_t height;
};

constexpr Geometry kEt3000[] = {{0x2D, 640, 350}, {0x2E, 640, 480},  {0x2F, 720, 512},
                                {0x30, 800, 600}, {0x38, 1024, 768}, {-1, 0, 0}};
constexpr Geometry kEt4000[] = {{0x2D, 640, 350}, {0x2E, 640, 480},  {0x2F, 640, 400},
                                {0x30, 800, 600}, {0x38, 1024, 768}, {-1, 0, 0}};
constexpr Geometry kAti[] = {
    {0x61, 640, 400}, {0x62, 640, 480}, {0x63, 800, 600}, {0x64, 1024, 768}, {-1, 0, 0}};
constexpr Geometry kParadise[] = {{0x5C, 800, 600}, {0x5E, 640, 400}, {0x5F, 640, 480}, {-1, 0, 0}};
constexpr Geometry kVideo7[] = {
    {0x66, 640, 400}, {0x67, 640, 480}, {0x68, 720, 540}, {0x69, 800, 600}, {-1, 0, 0}};
constexpr Geometry kTrident[] = {
    {0x5C, 640, 400}, {0x5D, 640, 480}, {0x5E, 800, 600}, {0x62, 1024, 768}, {-1, 0, 0}};
constexpr Geometry kAhead[] = {
    {0x60, 640, 400}, {0x61, 640, 480}, {0x62, 800, 600}, {0x63, 1024, 768}, {-1, 0, 0}};
constexpr Geometry kChips[] = {
    {0x78, 640, 400}, {0x79, 640, 480}, {0x7A, 640, 480}, {0x7B, 800, 600}, {-1, 0, 0}};
constexpr Geometry kCompaq[] = {{0x2E, 640, 480}, {-1, 0, 0}};
constexpr Geometry kEverex[] = {{0x13, 320, 200}, {0x14, 640, 400},  {0x30, 640, 480},
                                {0x31, 800, 600}, {0x32, 1024, 768}, {-1, 0, 0}};
constexpr Geometry kGenoa[] = {{0x5B, 640, 350}, {0x5C, 640, 480}, {0x5D, 720, 512},
                               {0x5E, 800, 600}, {0x7E, 640, 400}, {-1, 0, 0}};
constexpr Geometry kNcr[] = {
    {0x5C, 800, 600}, {0x5D, 640, 400}, {0x5E, 640, 400}, {0x5F, 640, 480}, {-1, 0, 0}};
constexpr Geometry kOak[] = {{0x53, 640, 480}, {0x54, 800, 600}, {-1, 0, 0}};

const Geometry* Find(const Geometry* table, int16_t mode) {
  for (; table->mode >= 0; ++table)
    if (table->mode == mode) return table;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Bank-select routines, one per chipset; n is the 64 KB bank.

void BankEt3000(int16_t n) {
  // The bank goes into two 3-bit fields: bank 2 gives 0x52. From bank 8 on, the fields would run
  // into each other and into bit 6.
  outp(0x3CD, static_cast<uint8_t>(n | (n << 3) | 0x40));
}
void BankEt4000(int16_t n) {
  // The same bank goes in both halves of the byte: bank 3 gives 0x33, and 15 is the highest that
  // fits.
  outp(0x3CD, static_cast<uint8_t>(n | (n << 4)));
}
void BankAti(int16_t n) {
  // The register is read first because only bits 1 to 4 hold the bank; the mask 0xE1 keeps the
  // others. Bank 5 becomes 0x0A.
  uint8_t current = ReadIndexed(atiPort, 0xB2);
  WriteIndexed(atiPort, 0xB2, static_cast<uint8_t>((current & 0xE1) | (n << 1)));
}
void BankTrident(int16_t n) {
  // Bit 1 is written inverted, so bank 0 is sent as 2 and bank 2 as 0.
  WriteIndexed(kSequencer, 0x0E, static_cast<uint8_t>(n ^ 2));
}
// The bank number is split over three registers: bit 1 goes to bit 5 of the miscellaneous output,
// bit 0 to F9h, and bits 2 and 3 to F6h twice, as bits 0-1 and 2-3. Bank 6 sets the miscellaneous
// bit, writes 0 to F9h and puts 5 in the low half of F6h.
void BankVideo7(int16_t n) {
  uint8_t misc = inp(kMiscRead);
  outp(kMiscWrite, static_cast<uint8_t>((misc & ~0x20) | ((n & 2) << 4)));
  WriteIndexed(kSequencer, 0xF9, static_cast<uint8_t>(n & 1));
  uint8_t f6 = ReadIndexed(kSequencer, 0xF6);
  WriteIndexed(kSequencer, 0xF6,
               static_cast<uint8_t>((f6 & 0xF0) | ((n & 0x0C) >> 2) | (n & 0x0C)));
}
void BankParadise(int16_t n) {
  // The register counts in 4 KB steps, 16 to a bank.
  WriteIndexed(kGraphics, 0x09, static_cast<uint8_t>(n * 16));
}
// Bit 0 of the bank goes to bit 5 of the miscellaneous output and the rest to the low bits of port
// 3D0h, whose upper six bits are kept. Bank 5 sets the miscellaneous bit and puts 2 in 3D0h.
void BankAheadA(int16_t n) {
  outp(kGraphics, 0x00);
  uint8_t misc = inp(kMiscRead);
  outp(kMiscWrite, static_cast<uint8_t>((misc & ~0x20) | ((n & 1) << 5)));
  outp(kGraphics + 1, 0x00);
  uint8_t high = static_cast<uint8_t>((n >> 1) | (inp(0x3D0) & 0xFC));
  // A word write sends its low byte to the port named and its high byte to the next one, hence the
  // shift by 8.
  outpw(kGraphics + 1, static_cast<uint16_t>(high << 8));
}
void BankAheadB(int16_t n) {
  WriteIndexed(kGraphics, 0x0D, static_cast<uint8_t>(n | (n << 4)));
}
void BankChips(int16_t n) {
  outpw(0x46E8, 0x001E);
  outpw(0x103, 0x0080);
  outp(0x46E8, 0x0E);
  outpw(0x46E8, static_cast<uint16_t>(((n * 4) << 8) | 0x10));
}
void BankCompaq(int16_t n) {
  WriteIndexed(kGraphics, 0x50, 0x00);
  WriteIndexed(kGraphics, 0x45, static_cast<uint8_t>(n * 16));
}
void BankEverex(int16_t n) {
  EverexBank(n);
}
void BankGenoa(int16_t n) {
  WriteIndexed(kSequencer, 0x06, static_cast<uint8_t>(n | (n << 3) | 0x40));
}
void BankNcr(int16_t n) {
  WriteIndexed(kSequencer, 0x18, static_cast<uint8_t>(n * 4));
  WriteIndexed(kSequencer, 0x19, 0x00);
}
void BankOak(int16_t n) {
  // Only four bits are kept, so bank 16 would select bank 0 again.
  WriteIndexed(0x3DE, 0x11, static_cast<uint8_t>((n & 0x0F) | ((n & 0x0F) << 4)));
}
void BankVesa(int16_t n) {
  // The BIOS takes the position in granularity units: with 4 KB granularity vesaStep is 16, and
  // bank 3 is position 48.
  Video(0x4F05, 0x0000, 0, static_cast<uint16_t>(n * vesaStep));
}

// ---------------------------------------------------------------------------------------------
// Set-ups.

int16_t Install(const Geometry* table, int16_t mode, void (*bank)(int16_t), int16_t* width,
                int16_t* height) {
  // Both outputs and the routine are written only after the mode is found, so a failure changes
  // none of them.
  const Geometry* g = Find(table, mode);
  if (g == nullptr) return ERR_ARGUMENT;
  *width = g->width;
  *height = g->height;
  window.selectBank = bank;
  return SUCCESS;
}

int16_t SetUpTrident(int16_t mode, int16_t* width, int16_t* height) {
  uint8_t gc6 = ReadIndexed(kGraphics, 0x06);
  // Setting bits 2-3 to 01 maps video memory as 64 KB at A000h, the window that the bank routine
  // moves.
  WriteIndexed(kGraphics, 0x06, static_cast<uint8_t>((gc6 & 0xF3) | 0x04));
  uint8_t version = ReadIndexed(kSequencer, 0x0B) & 0x0F;
  if (mode == 0x62) {
    int memoryIndex = (ReadIndexed(CrtcPort(), 0x1F) & 0x03) + 1;
    // Mode 62h needs version 3 and both low bits of register 1Fh set, which makes memoryIndex 4.
    if (version != 3 || memoryIndex < 4) return ERR_ARGUMENT;
  }
  return Install(kTrident, mode, BankTrident, width, height);
}

int16_t SetUpVesa(int16_t chipset, int16_t mode, int16_t* width, int16_t* height) {
  uint8_t info[256] = {};
  Registers r;
  r.a.x = 0x4F01;
  r.c.x = VesaModeFor(chipset, mode);
  r.Pointer = info;
  int86(0x10, &r, &r);
  const uint16_t granularity = static_cast<uint16_t>(info[4] | (info[5] << 8));
  // A 64 KB bank must start on a window position, so the granularity has to divide 64; 0 is ruled
  // out before the remainder is taken.
  if (r.a.x != 0x004F || granularity == 0 || granularity > 64 || 64 % granularity != 0) {
    return ERR_ARGUMENT;
  }
  vesaStep = static_cast<uint16_t>(64 / granularity);
  *width = static_cast<int16_t>(info[18] | (info[19] << 8));
  *height = static_cast<int16_t>(info[20] | (info[21] << 8));
  window.selectBank = BankVesa;
  return SUCCESS;
}

}  // namespace

namespace vga_detail {

// VESA mode numbers are stored without their 0x100, so 1 becomes 101h. For other chipsets 07h
// means 103h (800 by 600) and the rest mean 101h (640 by 480).
uint16_t VesaModeFor(int16_t chipset, int16_t mode) {
  if (chipset == VGA_CHIP_VESA) return static_cast<uint16_t>(0x100 + mode);
  return mode == 0x07 ? 0x103 : 0x101;
}

bool EverexBank(int16_t bank) {
  Registers r = Video(0x7000, 0x0004);
  if (r.a.b.l != 0x70) return false;
  // The counter is 32 bits wide because the step after F000h is 10000h; in 16 bits it would wrap
  // to 0 and the loop would not end.
  for (uint32_t segment = 0xC000; segment <= 0xF000; segment += 0x1000) {
    const uint16_t s = static_cast<uint16_t>(segment);
    // A word of FFFFh is taken as no ROM at this segment. The first segment with anything else is
    // called, and its result is final.
    if (PeekWord(s, r.di) == 0xFFFF) continue;
    Registers call;
    call.a.x = 0;
    call.d.x = static_cast<uint16_t>(bank);
    return CallFar(s, r.di, &call);
  }
  return false;
}

// Both ends are included, and clearing stops at the first bank that cannot be selected, so that
// zeros do not land in the wrong bank.
void ClearEverexBanks(int16_t first, int16_t last) {
  for (int16_t bank = first; bank <= last; ++bank) {
    if (!EverexBank(bank)) return;
    for (uint32_t offset = 0; offset < 65536; offset += 2)
      PokeWord(0xA000, static_cast<uint16_t>(offset), 0);
  }
}

void ResetVgaWindow() {
  window = VgaWindow{0xA000, 64, nullptr};
  atiPort = 0x1CE;
  vesaStep = 1;
}

}  // namespace vga_detail

const VgaWindow* GetVgaWindow() {
  GetDisplaySettings();  // a new machine forgets the window
  return &window;
}

void SelectVgaBank(int16_t bank) {
  // Before a set-up, or after ResetVgaWindow, the pointer is null and the call does nothing.
  if (window.selectBank != nullptr) window.selectBank(bank);
}

int16_t SetUpVgaWindow(int16_t chipset, int16_t mode, int16_t* width, int16_t* height) {
  window.videoSegment = 0xA000;
  window.windowKb = 64;
  switch (chipset) {
    case VGA_CHIP_ET3000:
      return Install(kEt3000, mode, BankEt3000, width, height);
    case VGA_CHIP_ET4000: {
      if (mode == 0x38) {
        static constexpr uint8_t kMemory[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 4};
        // The mask 0x0B leaves bits 0, 1 and 3, so the index runs from 0 to 11 and fits the table.
        // Only 11, with all three set, yields 4 and lets mode 38h through.
        if (kMemory[ReadIndexed(CrtcPort(), 0x37) & 0x0B] != 4) return ERR_ARGUMENT;
      }
      return Install(kEt4000, mode, BankEt4000, width, height);
    }
    case VGA_CHIP_ATI:
      // BankAti addresses its registers through this port, so it is read from the ROM before the
      // routine is installed.
      atiPort = PeekWord(kRomSegment, 0x10);
      return Install(kAti, mode, BankAti, width, height);
    case VGA_CHIP_PARADISE:
      // The value 5 unlocks the extended registers, among them the bank register 09h.
      if ((ReadIndexed(kGraphics, 0x0F) & 0x07) != 0x05) WriteIndexed(kGraphics, 0x0F, 0x05);
      return Install(kParadise, mode, BankParadise, width, height);
    case VGA_CHIP_VIDEO7:
      if (ReadIndexed(kSequencer, 0x06) == 0) WriteIndexed(kSequencer, 0x06, 0xEA);
      // 1Ah to 1Dh are aliases of 66h to 69h: 1Bh becomes 67h, 640 by 480.
      if (mode >= 0x1A && mode <= 0x1D) mode = static_cast<int16_t>(mode - 0x1A + 0x66);
      return Install(kVideo7, mode, BankVideo7, width, height);
    case VGA_CHIP_TRIDENT:
    case VGA_CHIP_VIDEO7_REGISTERS:
      return SetUpTrident(mode, width, height);
    case VGA_CHIP_AHEAD_A:
      return Install(kAhead, mode, BankAheadA, width, height);
    case VGA_CHIP_AHEAD_B:
      return Install(kAhead, mode, BankAheadB, width, height);
    case VGA_CHIP_CHIPS:
      return Install(kChips, mode, BankChips, width, height);
    case VGA_CHIP_COMPAQ:
      return Install(kCompaq, mode, BankCompaq, width, height);
    case VGA_CHIP_EVEREX:
      return Install(kEverex, mode, BankEverex, width, height);
    case VGA_CHIP_GENOA:
      return Install(kGenoa, mode, BankGenoa, width, height);
    case VGA_CHIP_NCR:
      return Install(kNcr, mode, BankNcr, width, height);
    case VGA_CHIP_OAK:
      return Install(kOak, mode, BankOak, width, height);
    case VGA_CHIP_XGA:
    case VGA_CHIP_VESA:
      return SetUpVesa(chipset, mode, width, height);
    default:
      return ERR_ARGUMENT;
  }
}
