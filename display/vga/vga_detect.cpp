// Adapter detection: VGA or EGA through the BIOS, the CRT controllers that answer, and the
// SuperVGA family by the probes tried in a fixed order (the first that succeeds wins), each
// looking for what only that family has: a ROM text, an extension register that keeps what is
// written to it, or a BIOS extension call. Then the high-colour boards.
#include "core/status.h"
#include "display/vga/vga.h"
#include "display/vga/vga_internal.h"

using namespace vga_detail;

namespace {

// Display combination codes (INT 10h 1A00h, BL) that are VGA-class displays.
constexpr uint8_t kVgaDisplay[13] = {0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1};
// EGA switch settings (INT 10h 12h, CL / 2) that are an EGA.
constexpr uint8_t kEgaSwitch[8] = {0, 1, 0, 0, 1, 0, 0, 0};
// ET4000 memory: CRTC 37h AND 0Bh indexes the memory in 256 KB units.
constexpr uint8_t kEt4000Memory[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 4};

// The read-writable test: write the test bits, read them back under the mask, write zero and
// expect zero, then put the old value back.
bool ReadWritable(uint16_t port, uint8_t index, uint8_t mask) {
  uint8_t saved = ReadIndexed(port, index);
  WriteIndexed(port, index, mask);
  bool ok = (ReadIndexed(port, index) & mask) == mask;
  WriteIndexed(port, index, 0);
  ok = ok && (ReadIndexed(port, index) & mask) == 0;
  WriteIndexed(port, index, saved);
  return ok;
}

bool CrtcAnswers(uint16_t port) {
  uint8_t saved = ReadIndexed(port, 0x0F);
  WriteIndexed(port, 0x0F, 0x66);
  volatile int turn = 0;
  while (turn < 256)
    turn = turn + 1;
  bool answered = ReadIndexed(port, 0x0F) == 0x66;
  WriteIndexed(port, 0x0F, saved);
  return answered;
}

bool AtiSignature() {
  return RomHas(kRomSegment, 0x31, "761295520") && RomHas(kRomSegment, 0x40, "31");
}

int16_t ProbeAti() {
  if (!AtiSignature()) return 0;
  uint16_t port = PeekWord(kRomSegment, 0x10);
  return (ReadIndexed(port, 0xBB) & 0x20) != 0 ? VGA_CHIP_ATI : 0;
}

int16_t ProbeParadise() {
  if (!RomHas(kRomSegment, 0x7D, "VGA=")) return 0;
  // The lock is put back as it was found (not simply locked): a window set up before this
  // detection, which a capture reads through, keeps working.
  const uint8_t lock = ReadIndexed(kGraphics, 0x0F);
  WriteIndexed(kGraphics, 0x0F, 0x05);
  bool big = (ReadIndexed(kGraphics, 0x0B) & 0x80) != 0;
  WriteIndexed(kGraphics, 0x0F, lock);
  return big ? VGA_CHIP_PARADISE : 0;
}

int16_t ProbeTrident() {
  if (!RomContains("TRIDENT", 4096)) return 0;
  if ((ReadIndexed(kSequencer, 0x0B) & 0x0F) < 2) return 0;
  return (ReadIndexed(CrtcPort(), 0x1F) & 0x03) + 1 >= 2 ? VGA_CHIP_TRIDENT : 0;
}

int16_t ProbeEt3000() {
  // Mode 13h and back keep video memory; the one word the test writes is put back too, so that
  // detecting the adapter never disturbs the picture on the screen.
  Registers mode = Video(0x0F00);
  Video(0x0093);
  uint8_t segment = inp(0x3CD);
  outp(0x3CD, 0x64);
  uint16_t saved = PeekWord(0xA000, 0x1234);
  PokeWord(0xA000, 0x1234, 0x1234);
  bool same = PeekWord(0xA000, 0x1234) == 0x1234;
  PokeWord(0xA000, 0x1234, saved);
  outp(0x3CD, segment);
  Video(static_cast<uint16_t>(mode.a.b.l | 0x80));
  return same ? VGA_CHIP_ET3000 : 0;
}

int16_t ProbeTseng() {
  if (!RomContains("Tseng", 4096) && !RomContains("STB", 1024)) return 0;
  const uint16_t crtc = CrtcPort();
  uint8_t old = ReadIndexed(crtc, 0x33);
  WriteIndexed(crtc, 0x33, static_cast<uint8_t>(old ^ 0x0F));
  uint8_t now = ReadIndexed(crtc, 0x33);
  WriteIndexed(crtc, 0x33, old);
  if ((now & 0x0F) == (old & 0x0F)) return ProbeEt3000();
  outp(0x3BF, 0x03);
  outp((inp(kMiscRead) & 0x01) != 0 ? 0x3D8 : 0x3B8, 0xA0);
  uint8_t index = ReadIndexed(crtc, 0x37) & 0x0B;
  return kEt4000Memory[index] >= 2 ? VGA_CHIP_ET4000 : 0;
}

int16_t ProbeVideo7Bios() {
  if (Video(0x6F00).b.x != 0x5637) return 0;
  return (Video(0x6F07).a.b.h & 0x7F) >= 2 ? VGA_CHIP_VIDEO7 : 0;
}

int16_t ProbeAhead() {
  WriteIndexed(kGraphics, 0x0F, 0x20);
  uint8_t v = ReadIndexed(kGraphics, 0x0F);
  if (v == 0x20) return VGA_CHIP_AHEAD_A;
  if (v == 0x21) return VGA_CHIP_AHEAD_B;
  return 0;
}

int16_t ProbeChips() {
  outp(0x46E8, 0x1E);
  bool setup = inp(0x104) == 0xA5;
  outp(0x46E8, 0x0E);
  if (setup) return VGA_CHIP_CHIPS;
  Registers r = Video(0x5F00);
  return r.a.b.l == 0x5F && r.b.b.h >= 1 ? VGA_CHIP_CHIPS : 0;
}

int16_t ProbeCompaq() {
  Registers r = Video(0xBF03);
  return r.a.x == 0xBF03 && (r.c.b.l & 0x40) != 0 ? VGA_CHIP_COMPAQ : 0;
}

int16_t ProbeEverex() {
  Registers r = Video(0x7000);
  return r.a.b.l == 0x70 && (r.c.b.h & 0xC0) != 0 ? VGA_CHIP_EVEREX : 0;
}

int16_t ProbeGenoa() {
  uint16_t at = PeekByte(kRomSegment, 0x37);
  if (PeekByte(kRomSegment, at) != 0x77 ||
      PeekByte(kRomSegment, static_cast<uint16_t>(at + 2)) != 0x99) {
    return 0;
  }
  if (PeekByte(kRomSegment, static_cast<uint16_t>(at + 3)) != 0x66 &&
      !ReadWritable(CrtcPort(), 0x2E, 0x03)) {
    return 0;
  }
  return ReadWritable(kSequencer, 0x06, 0x3F) ? VGA_CHIP_GENOA : 0;
}

int16_t ProbeNcr() {
  if (!ReadWritable(kSequencer, 0x05, 0xFF)) return 0;
  WriteIndexed(kSequencer, 0x05, 0x00);
  bool locked = !ReadWritable(kSequencer, 0x10, 0xFF);
  WriteIndexed(kSequencer, 0x05, 0x01);
  bool open = ReadWritable(kSequencer, 0x10, 0xFF);
  WriteIndexed(kSequencer, 0x05, 0x00);
  return locked && open ? VGA_CHIP_NCR : 0;
}

int16_t ProbeOak() {
  bool found = ReadWritable(0x3DE, 0x11, 0xFF);
  for (uint16_t segment = 0xC000; !found && segment != 0; segment += 0x1000) {
    found = RomHas(segment, 0x118, "OAK") && RomHas(segment, 0x11C, "TECH");
  }
  return found && (ReadIndexed(0x3DE, 0x0D) & 0x80) != 0 ? VGA_CHIP_OAK : 0;
}

// The Micro Channel scan for an XGA: each slot in setup in turn, its adapter ID from the POS
// registers.
int16_t ProbeXga() {
  Registers r;
  r.a.x = 0xC400;
  int86(0x15, &r, &r);
  if (r.carry || r.a.b.h != 0) return 0;
  const uint16_t pos = r.d.x;
  for (uint8_t slot = 0; slot <= 9; ++slot) {
    Registers s;
    if (slot == 0) {
      outp(0x94, 0xDF);
    } else {
      s.a.x = 0xC401;
      s.b.b.l = slot;
      int86(0x15, &s, &s);
    }
    uint16_t id = inpw(pos);
    uint8_t pos2 = inp(static_cast<uint16_t>(pos + 2));
    if (slot == 0) {
      outp(0x94, 0xFF);
    } else {
      s.a.x = 0xC402;
      int86(0x15, &s, &s);
    }
    if (id < 0x8FD8 || id > 0x8FDB) continue;
    const uint16_t io = static_cast<uint16_t>(0x2100 + (pos2 & 0x0E) * 8);
    outp(static_cast<uint16_t>(io + 0x0A), 0x52);
    uint8_t v = inp(static_cast<uint16_t>(io + 0x0B)) & 0x0F;
    if (v == 0 || v == 0x0F) continue;
    // The 64 KB aperture must keep what is written to it.
    uint16_t saved = PeekWord(0xA000, 0);
    PokeWord(0xA000, 0, 0xA55A);
    bool memory = PeekWord(0xA000, 0) == 0xA55A;
    PokeWord(0xA000, 0, saved);
    if (memory) return VGA_CHIP_XGA;
  }
  return 0;
}

int16_t ProbeVesa() {
  uint8_t info[256] = {};
  Registers r;
  r.a.x = 0x4F00;
  r.Pointer = info;
  int86(0x10, &r, &r);
  return r.a.x == 0x004F && std::memcmp(info, "VESA", 4) == 0 ? VGA_CHIP_VESA : 0;
}

int16_t ProbeVideo7Registers() {
  const uint16_t crtc = CrtcPort();
  uint8_t saved = ReadIndexed(crtc, 0x0C);
  WriteIndexed(crtc, 0x0C, 0);
  uint8_t id = ReadIndexed(crtc, 0x1F);
  uint8_t swapped = static_cast<uint8_t>((id << 4) | (id >> 4));
  WriteIndexed(kSequencer, 0x06, swapped);
  bool off = ReadIndexed(kSequencer, 0x06) == 0;
  WriteIndexed(kSequencer, 0x06, id);
  bool on = ReadIndexed(kSequencer, 0x06) == 1;
  WriteIndexed(crtc, 0x0C, saved);
  return off && on ? VGA_CHIP_VIDEO7_REGISTERS : 0;
}

using Probe = int16_t (*)();
constexpr Probe kProbes[] = {
    ProbeAti,   ProbeParadise, ProbeTrident, ProbeTseng,  ProbeVideo7Bios,
    ProbeAhead, ProbeChips,    ProbeCompaq,  ProbeEverex, ProbeGenoa,
    ProbeNcr,   ProbeOak,      ProbeXga,     ProbeVesa,   ProbeVideo7Registers};

}  // namespace

void DetectVga(VgaDetection* d) {
  *d = VgaDetection{};
  Registers r = Video(0x1A00);
  if (r.a.b.l == 0x1A && r.b.b.l < sizeof kVgaDisplay && kVgaDisplay[r.b.b.l] != 0) d->vga = 1;
  r = Video(0x1200, 0x0010);
  if (r.b.b.l != 0x10 && r.c.b.l / 2 < sizeof kEgaSwitch && kEgaSwitch[r.c.b.l / 2] != 0) {
    d->ega = 1;
  }
  d->vgaOnly = d->vga != 0 && d->ega == 0 ? 1 : 0;
  if (d->vga == 0 || d->ega != 0) {
    d->colourCrtc = CrtcAnswers(0x3D4) ? 1 : 0;
    d->monoCrtc = CrtcAnswers(0x3B4) ? 1 : 0;
  }
  if (d->vga == 0) return;
  for (Probe probe : kProbes) {
    d->chipset = probe();
    if (d->chipset != 0) return;
  }
}

int16_t DetectHiColorBoard() {
  DisplaySettings* s = GetDisplaySettings();
  if (AtiSignature() && PeekByte(kRomSegment, 0x43) > '2') {
    uint16_t port = PeekWord(kRomSegment, 0x10);
    if ((ReadIndexed(port, 0xB0) & 0x18) == 0x08 && (ReadIndexed(port, 0xA7) & 0x0A) != 0) {
      s->hiColorBoard = HICOLOR_ATI;
      return 1;
    }
  }
  if (RomContains("TRIDENT", 4096)) {
    outp(kSequencer, 0x0B);
    outp(kSequencer, 0x0E);
    if ((inp(kSequencer + 1) & 0x08) != 0) {
      s->hiColorBoard = HICOLOR_TRIDENT;
      return 1;
    }
  }
  Registers first = Video(0x7000);
  if (first.a.b.l == 0x70 && (first.d.x & 0xFFF1) != 0 && (first.c.b.h & 0x80) != 0) {
    Registers r = Video(0x7000, 0x0005, static_cast<uint16_t>(0x0700 | first.c.b.l));
    if (r.c.b.h == 0) {
      s->hiColorBoard = HICOLOR_EVEREX;
      return 1;
    }
  }
  bool sierra = RomHas(kRomSegment, 0x1D3, "16M") && RomHas(kRomSegment, 0x1DF, "Genoa");
  if (!sierra) {
    VgaDetection d;
    DetectVga(&d);
    sierra = d.chipset == VGA_CHIP_ET4000 && Video(0x10F1).b.b.l == 1;
  }
  if (sierra) {
    s->hiColorBoard = HICOLOR_SIERRA;
    return 1;
  }
  return 0;
}
