// The SuperVGA families of the simulated adapter. Each answers its own identification (ROM
// texts, extension registers or BIOS calls), fails the others' as real boards did, offers its
// BIOS modes and decodes its bank-select register sequence into the 64 KB bank the window shows.
#include <array>
#include <cstring>

#include "platform/address_space.h"
#include "platform/ports.h"
#include "platform/registers.h"
#include "platform/vga_internal.h"
#include "platform/video_bios.h"

namespace {

constexpr uint16_t kRom = 0xC000;

void RomText(uint16_t offset, const char* text) {
  for (size_t i = 0; text[i] != '\0'; ++i)
    PokeByte(kRom, static_cast<uint16_t>(offset + i), static_cast<uint8_t>(text[i]));
}

uint32_t Kb() {
  return Vga().Config.memoryKb;
}

// Extension registers outside the three standard files (ATI, Oak, XGA, the Tseng and Ahead
// ports): one 256-byte file and the index last written.
std::array<uint8_t, 256> ext{};
uint8_t extIndex = 0;
uint8_t portLatch = 0;  // Tseng 3CDh, Ahead A 3D0h, C&T 46E8h
bool chipsSetup = false;

// ---------------------------------------------------------------------------------------------
// Tseng ET3000 / ET4000: the segment select register at 3CDh.

constexpr VgaModeEntry kEt3000Modes[] = {{0x2D, 640, 350, 8},  {0x2E, 640, 480, 8},
                                         {0x2F, 720, 512, 8},  {0x30, 800, 600, 8},
                                         {0x38, 1024, 768, 8}, {0, 0, 0, 0}};
constexpr VgaModeEntry kEt4000Modes[] = {{0x2D, 640, 350, 8},  {0x2E, 640, 480, 8},
                                         {0x2F, 640, 400, 8},  {0x30, 800, 600, 8},
                                         {0x38, 1024, 768, 8}, {0, 0, 0, 0}};

uint8_t ReadLatch(uint16_t) {
  return portLatch;
}
void WriteEt3000Segment(uint16_t, uint8_t v) {
  portLatch = v;
  ShowVgaBank(v & 0x07);  // bits 0-2 the write segment
}
void WriteEt4000Segment(uint16_t, uint8_t v) {
  portLatch = v;
  ShowVgaBank(v & 0x0F);
}
void IgnoreWrite(uint16_t, uint8_t) {}

void InstallEt3000() {
  RomText(0x76, "Tseng Laboratories");
  ClaimPorts(0x3CD, 0x3CD, ReadLatch, WriteEt3000Segment);
}
void InstallEt4000() {
  RomText(0x76, "Tseng Laboratories");
  ClaimPorts(0x3CD, 0x3CD, ReadLatch, WriteEt4000Segment);
  ClaimPorts(0x3BF, 0x3BF, nullptr, IgnoreWrite);  // the key register: extensions unlocked
  ClaimPorts(0x3D8, 0x3D8, nullptr, IgnoreWrite);
  ClaimPorts(0x3B8, 0x3B8, nullptr, IgnoreWrite);
  Vga().HighColourDac = true;
}
bool Et4000Read(VgaFile f, uint8_t i, uint8_t* v) {
  if (f != VgaFile::Crtc) return false;
  if (i == 0x33)
    *v = Vga().Crtc[0x33];
  else if (i == 0x37)
    *v = Kb() >= 1024 ? 0x0B : Kb() >= 512 ? 0x0A : 0x09;  // memory index
  else
    return false;
  return true;
}
bool Et4000Write(VgaFile f, uint8_t i, uint8_t v) {
  if (f != VgaFile::Crtc || i != 0x33) return false;
  Vga().Crtc[0x33] = static_cast<uint8_t>(v & 0x0F);
  return true;
}

// ---------------------------------------------------------------------------------------------
// ATI: the extended registers at 1CEh/1CFh (index, data); bank in B2h bits 1-4.

constexpr VgaModeEntry kAtiModes[] = {
    {0x61, 640, 400, 8},  {0x62, 640, 480, 8},  {0x63, 800, 600, 8}, {0x64, 1024, 768, 8},
    {0x72, 640, 480, 16}, {0x73, 800, 600, 16}, {0, 0, 0, 0}};

uint8_t AtiRead(uint16_t port) {
  return port == 0x1CE ? extIndex : ext[extIndex];
}
void AtiWrite(uint16_t port, uint8_t v) {
  if (port == 0x1CE) {
    extIndex = v;
    return;
  }
  ext[extIndex] = v;
  if (extIndex == 0xB2) ShowVgaBank((v >> 1) & 0x0F);
}
void InstallAti() {
  RomText(0x31, "761295520");
  RomText(0x40, "31");
  PokeByte(kRom, 0x43, '3');  // chip revision: with the high-colour DAC
  PokeWord(kRom, 0x10, 0x01CE);
  ClaimPorts(0x1CE, 0x1CF, AtiRead, AtiWrite);
  ext[0xBB] = 0x20;
  ext[0xB0] = 0x08;
  ext[0xA7] = 0x0A;
}

// ---------------------------------------------------------------------------------------------
// Paradise: graphics 0Fh unlocks (05h), 0Bh tells the memory, 09h is the bank in 4 KB units.

constexpr VgaModeEntry kParadiseModes[] = {
    {0x5C, 800, 600, 8}, {0x5E, 640, 400, 8}, {0x5F, 640, 480, 8}, {0, 0, 0, 0}};

bool ParadiseUnlocked() {
  return (Vga().Gc[0x0F] & 0x07) == 0x05;
}
bool ParadiseRead(VgaFile f, uint8_t i, uint8_t* v) {
  if (f != VgaFile::Graphics || i < 0x09 || i > 0x0F) return false;
  if (i == 0x0F)
    *v = Vga().Gc[0x0F];
  else if (!ParadiseUnlocked())
    *v = 0x00;
  else if (i == 0x0B)
    *v = Kb() >= 1024 ? 0xC0 : Kb() >= 512 ? 0x80 : 0x00;
  else
    *v = Vga().Gc[i];
  return true;
}
bool ParadiseWrite(VgaFile f, uint8_t i, uint8_t v) {
  if (f != VgaFile::Graphics || i < 0x09 || i > 0x0F) return false;
  if (i != 0x0F && !ParadiseUnlocked()) return true;
  if (i == 0x0F) v &= 0x07;  // the lock field is three bits wide
  Vga().Gc[i] = v;
  if (i == 0x09) ShowVgaBank(v >> 4);
  return true;
}
void InstallParadise() {
  RomText(0x7D, "VGA=");
}

// ---------------------------------------------------------------------------------------------
// Trident: sequencer 0Bh the chip version, 0Eh the bank (written with bit 1 inverted), CRTC 1Fh
// the memory size; the same bank register on the Video7-register board below.

constexpr VgaModeEntry kTridentModes[] = {
    {0x5C, 640, 400, 8},  {0x5D, 640, 480, 8},  {0x5E, 800, 600, 8}, {0x62, 1024, 768, 8},
    {0x74, 640, 480, 16}, {0x76, 800, 600, 16}, {0, 0, 0, 0}};

bool TridentRead(VgaFile f, uint8_t i, uint8_t* v) {
  if (f == VgaFile::Sequencer && i == 0x0B)
    *v = 0x03;
  else if (f == VgaFile::Sequencer && i == 0x0E)
    *v = static_cast<uint8_t>(Vga().Seq[0x0E] | 0x08);
  else if (f == VgaFile::Crtc && i == 0x1F)
    *v = Kb() >= 1024 ? 3 : Kb() >= 768 ? 2 : Kb() >= 512 ? 1 : 0;
  else
    return false;
  return true;
}
bool TridentWrite(VgaFile f, uint8_t i, uint8_t v) {
  if (f != VgaFile::Sequencer || (i != 0x0B && i != 0x0E)) return false;
  if (i == 0x0E) {
    Vga().Seq[0x0E] = v;
    ShowVgaBank((v ^ 0x02) & 0x0F);
  }
  return true;
}
void InstallTrident() {
  RomText(0x60, "TRIDENT MICROSYSTEMS");
}

// ---------------------------------------------------------------------------------------------
// Video7: sequencer 06h switches the extensions (EAh on, AEh off), CRTC 1Fh is the
// identification (CRTC 0Ch XOR EAh); bank bit 0 in sequencer F9h, bit 1 in miscellaneous
// output bit 5, bits 2-3 in sequencer F6h bits 0-1.

constexpr VgaModeEntry kVideo7Modes[] = {{0x66, 640, 400, 8},
                                         {0x67, 640, 480, 8},
                                         {0x68, 720, 540, 8},
                                         {0x69, 800, 600, 8},
                                         {0, 0, 0, 0}};
constexpr VgaModeEntry kVideo7RegisterModes[] = {{0x5C, 640, 400, 8},
                                                 {0x5D, 640, 480, 8},
                                                 {0x5E, 800, 600, 8},
                                                 {0x62, 1024, 768, 8},
                                                 {0, 0, 0, 0}};
bool video7On = false;

void Video7Bank() {
  const VgaState& v = Vga();
  ShowVgaBank(((v.Seq[0xF6] & 3) << 2) | (((v.Misc >> 5) & 1) << 1) | (v.Seq[0xF9] & 1));
}
bool Video7Read(VgaFile f, uint8_t i, uint8_t* v) {
  if (f == VgaFile::Crtc && i == 0x1F)
    *v = static_cast<uint8_t>(Vga().Crtc[0x0C] ^ 0xEA);
  else if (f == VgaFile::Sequencer && i == 0x06)
    *v = video7On ? 1 : 0;
  else if (f == VgaFile::Sequencer && i >= 0x80)
    *v = video7On ? Vga().Seq[i] : 0;
  else
    return false;
  return true;
}
bool Video7Write(VgaFile f, uint8_t i, uint8_t v) {
  if (f != VgaFile::Sequencer || (i != 0x06 && i < 0x80)) return false;
  if (i == 0x06) {
    if (v == 0xEA) video7On = true;
    if (v == 0xAE) video7On = false;
    return true;
  }
  if (!video7On) return true;
  Vga().Seq[i] = v;
  if (i == 0xF6 || i == 0xF9) Video7Bank();
  return true;
}
void Video7Misc() {
  Video7Bank();
}
void Video7Bios(Registers* r) {
  switch (r->a.b.l) {
    case 0x00:
      r->b.x = 0x5637;  // "V7"
      break;
    case 0x05: {
      uint8_t mode = r->b.b.l;
      if (mode >= 0x1A && mode <= 0x1D) mode = static_cast<uint8_t>(mode - 0x1A + 0x66);
      const VgaModeEntry* m = FindVgaMode(mode);
      if (m == nullptr) break;
      EnterVgaMode(*m, false);
      PokeByte(kBiosDataSegment, kBdaVideoMode, mode);
      break;
    }
    case 0x07:
      r->a.b.h = static_cast<uint8_t>(Kb() / 256);  // memory in 256 KB units, bit 7 clear: DRAM
      r->a.b.l = 0x6F;
      r->b.x = 0x7000;
      break;
    default:
      break;
  }
}
void InstallVideo7() {
  RomText(0x86, "Video Seven");
  SetVideoFunction(0x6F, Video7Bios);
}
bool Video7RegisterRead(VgaFile f, uint8_t i, uint8_t* v) {
  if (f == VgaFile::Sequencer && i == 0x0E) {
    *v = Vga().Seq[0x0E];
    return true;
  }
  return Video7Read(f, i, v);
}
bool Video7RegisterWrite(VgaFile f, uint8_t i, uint8_t v) {
  // The toolkit drives this board through the Trident-style register sequencer 0Eh.
  if (f == VgaFile::Sequencer && i == 0x0E) return TridentWrite(f, i, v);
  return Video7Write(f, i, v);
}

// ---------------------------------------------------------------------------------------------
// Ahead: graphics 0Fh reads back the value written with the chip version in bit 0 (A 0, B 1).
// Ahead A keeps bank bit 0 in miscellaneous output bit 5 and the upper bits in the low bits of
// port 3D0h; Ahead B has the bank in graphics 0Dh (low nibble).

constexpr VgaModeEntry kAheadModes[] = {{0x60, 640, 400, 8},
                                        {0x61, 640, 480, 8},
                                        {0x62, 800, 600, 8},
                                        {0x63, 1024, 768, 8},
                                        {0, 0, 0, 0}};

void AheadABank() {
  ShowVgaBank(((portLatch & 0x03) << 1) | ((Vga().Misc >> 5) & 1));
}
void WriteAhead3D0(uint16_t, uint8_t v) {
  portLatch = v;
  AheadABank();
}
bool AheadARead(VgaFile f, uint8_t i, uint8_t* v) {
  if (f != VgaFile::Graphics || (i != 0x0F && i != 0x0D)) return false;
  *v = Vga().Gc[i];
  return true;
}
bool AheadBRead(VgaFile f, uint8_t i, uint8_t* v) {
  if (f != VgaFile::Graphics || (i != 0x0F && i != 0x0D)) return false;
  *v = static_cast<uint8_t>(Vga().Gc[i] | (i == 0x0F ? 1 : 0));
  return true;
}
bool AheadWrite(VgaFile f, uint8_t i, uint8_t v) {
  if (f != VgaFile::Graphics || (i != 0x0F && i != 0x0D)) return false;
  Vga().Gc[i] = v;
  if (i == 0x0D && Vga().Config.family == VgaFamily::AheadB) ShowVgaBank(v & 0x0F);
  return true;
}
void InstallAheadA() {
  ClaimPorts(0x3D0, 0x3D0, ReadLatch, WriteAhead3D0);
}

// ---------------------------------------------------------------------------------------------
// Chips and Technologies: 46E8h = 1Eh puts the chip in setup (port 104h then reads A5h); after
// 46E8h = 10h the byte at 46E9h is the bank times 4.

constexpr VgaModeEntry kChipsModes[] = {{0x78, 640, 400, 8},
                                        {0x79, 640, 480, 8},
                                        {0x7A, 640, 480, 8},
                                        {0x7B, 800, 600, 8},
                                        {0, 0, 0, 0}};

void ChipsWrite(uint16_t port, uint8_t v) {
  if (port == 0x46E8) {
    portLatch = v;
    chipsSetup = (v & 0x10) != 0 && (v & 0x08) != 0;
  } else if (port == 0x46E9 && portLatch == 0x10) {
    ShowVgaBank(v >> 2);
  }
}
uint8_t ChipsRead(uint16_t port) {
  if (port == 0x104) return chipsSetup ? 0xA5 : 0xFF;
  return port == 0x46E8 ? portLatch : 0xFF;
}
void ChipsBios(Registers* r) {
  if (r->a.b.l != 0x00) return;
  r->a.b.l = 0x5F;
  r->b.b.h = 0x01;  // chip version
  r->b.b.l = static_cast<uint8_t>(Kb() >= 1024 ? 2 : Kb() >= 512 ? 1 : 0);
}
void InstallChips() {
  ClaimPorts(0x46E8, 0x46E9, ChipsRead, ChipsWrite);
  ClaimPorts(0x103, 0x104, ChipsRead, ChipsWrite);
  SetVideoFunction(0x5F, ChipsBios);
}

// ---------------------------------------------------------------------------------------------
// Compaq: BF03h tells the environment (CL bit 6: an advanced VGA); bank in graphics 45h in 4 KB
// units after graphics 50h = 00h.

constexpr VgaModeEntry kCompaqModes[] = {{0x2E, 640, 480, 8}, {0, 0, 0, 0}};

bool CompaqRead(VgaFile f, uint8_t i, uint8_t* v) {
  if (f != VgaFile::Graphics || (i != 0x45 && i != 0x50)) return false;
  *v = Vga().Gc[i];
  return true;
}
bool CompaqWrite(VgaFile f, uint8_t i, uint8_t v) {
  if (f != VgaFile::Graphics || (i != 0x45 && i != 0x50)) return false;
  Vga().Gc[i] = v;
  if (i == 0x45) ShowVgaBank(v >> 4);
  return true;
}
void CompaqBios(Registers* r) {
  if (r->a.b.l != 0x03 || r->b.x != 0 || r->c.x != 0) return;
  r->c.b.l = 0x40;
  r->b.x = 0x0001;
}
void InstallCompaq() {
  RomText(0x40, "COMPAQ");
  SetVideoFunction(0xBF, CompaqBios);
}

// ---------------------------------------------------------------------------------------------
// Everex: INT 10h AX = 7000h (BX 0 the board, 4 the bank service, 5 the high-colour check), the
// extended modes through mode 70h with the wanted mode in BL, the bank service far-called in the
// ROM with DX the bank.

constexpr uint16_t kEverexBankService = 0x0400;
constexpr VgaModeEntry kEverexModes[] = {
    {0x13, 320, 200, 8},  {0x14, 640, 400, 8},  {0x30, 640, 480, 8},  {0x31, 800, 600, 8},
    {0x32, 1024, 768, 8}, {0x71, 640, 480, 16}, {0x72, 800, 600, 16}, {0, 0, 0, 0}};

const VgaModeEntry* EverexMode(uint8_t mode) {
  const Registers* r = ModeSetRegisters();
  if (mode != 0x70 || r == nullptr) return nullptr;
  for (const VgaModeEntry* m = kEverexModes; m->Mode != 0; ++m) {
    uint32_t bytes = static_cast<uint32_t>(m->Width) * m->Height * (m->Bits / 8);
    if (m->Mode == r->b.b.l && bytes <= Vga().Memory.size()) return m;
  }
  return nullptr;
}
void EverexBios(Registers* r) {
  if (r->a.b.l != 0x00) return;
  r->a.b.l = 0x70;  // the Everex BIOS answers
  if (r->b.x == 0) {
    r->c.b.h = static_cast<uint8_t>(Kb() >= 1024 ? 0xC0 : Kb() >= 512 ? 0x80 : 0x40);
    r->c.b.l = 0x0B;  // monitor: multisync
    r->d.x = 0x6780;  // board: Viewpoint
  } else if (r->b.x == 4) {
    r->di = kEverexBankService;
  } else if (r->b.x == 5) {
    r->c.b.h = 0;  // the high-colour DAC is present
  }
}
void EverexBankService(Registers* r) {
  if (r->a.x == 0) ShowVgaBank(r->d.x);
}
void InstallEverex() {
  RomText(0x50, "EVEREX");
  PokeByte(kRom, kEverexBankService, 0xCB);  // RETF: the routine is there
  SetVideoFunction(0x70, EverexBios);
  SetFarEntry(kRom, kEverexBankService, EverexBankService);
}

// ---------------------------------------------------------------------------------------------
// Genoa: the signature bytes at the offset held in C000:0037h, sequencer 06h the bank (read and
// write segment in bits 0-2 and 3-5), the Sierra DAC texts.

constexpr VgaModeEntry kGenoaModes[] = {{0x5B, 640, 350, 8}, {0x5C, 640, 480, 8},
                                        {0x5D, 720, 512, 8}, {0x5E, 800, 600, 8},
                                        {0x7E, 640, 400, 8}, {0, 0, 0, 0}};

bool GenoaRead(VgaFile f, uint8_t i, uint8_t* v) {
  if (f != VgaFile::Sequencer || i != 0x06) return false;
  *v = Vga().Seq[0x06];
  return true;
}
bool GenoaWrite(VgaFile f, uint8_t i, uint8_t v) {
  if (f != VgaFile::Sequencer || i != 0x06) return false;
  Vga().Seq[0x06] = v;
  ShowVgaBank(v & 0x07);
  return true;
}
void InstallGenoa() {
  PokeByte(kRom, 0x37, 0x80);
  PokeByte(kRom, 0x80, 0x77);
  PokeByte(kRom, 0x81, 0x00);
  PokeByte(kRom, 0x82, 0x99);
  PokeByte(kRom, 0x83, 0x66);
  RomText(0x1D3, "16M");
  RomText(0x1DF, "Genoa");
  Vga().HighColourDac = true;
}

// ---------------------------------------------------------------------------------------------
// NCR: sequencer 05h unlocks register 10h (writable only with 05h = 01h); bank in
// sequencer 18h in 16 KB units.

constexpr VgaModeEntry kNcrModes[] = {{0x5C, 800, 600, 8},
                                      {0x5D, 640, 400, 8},
                                      {0x5E, 640, 400, 8},
                                      {0x5F, 640, 480, 8},
                                      {0, 0, 0, 0}};

bool NcrRead(VgaFile f, uint8_t i, uint8_t* v) {
  if (f != VgaFile::Sequencer || (i != 0x05 && i != 0x10 && i != 0x18 && i != 0x19)) return false;
  *v = Vga().Seq[i];
  return true;
}
bool NcrWrite(VgaFile f, uint8_t i, uint8_t v) {
  if (f != VgaFile::Sequencer || (i != 0x05 && i != 0x10 && i != 0x18 && i != 0x19)) return false;
  if (i == 0x10 && Vga().Seq[0x05] != 0x01) return true;  // locked
  Vga().Seq[i] = v;
  if (i == 0x18) ShowVgaBank(v >> 2);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Oak: registers behind 3DEh/3DFh; 0Dh bit 7 set with 512 KB or more, 11h the bank (read and
// write nibbles).

constexpr VgaModeEntry kOakModes[] = {{0x53, 640, 480, 8}, {0x54, 800, 600, 8}, {0, 0, 0, 0}};

uint8_t OakRead(uint16_t port) {
  if (port == 0x3DE) return extIndex;
  if (extIndex == 0x0D) return static_cast<uint8_t>(Kb() >= 1024 ? 0xC0 : Kb() >= 512 ? 0x80 : 0);
  return ext[extIndex];
}
void OakWrite(uint16_t port, uint8_t v) {
  if (port == 0x3DE) {
    extIndex = v;
    return;
  }
  ext[extIndex] = v;
  if (extIndex == 0x11) ShowVgaBank(v & 0x0F);
}
void InstallOak() {
  RomText(0x118, "OAK");
  RomText(0x11C, "TECH");
  ClaimPorts(0x3DE, 0x3DF, OakRead, OakWrite);
}

// ---------------------------------------------------------------------------------------------
// VESA BIOS: 4F00h information, 4F01h mode information, 4F02h set mode, 4F03h current mode,
// 4F05h window A position in 64 KB units. The XGA below answers the same calls, as its VESA
// driver did.

constexpr VgaModeEntry kVesaModes[] = {{0x100, 640, 400, 8},   {0x101, 640, 480, 8},
                                       {0x103, 800, 600, 8},   {0x105, 1024, 768, 8},
                                       {0x107, 1280, 1024, 8}, {0, 0, 0, 0}};

void VesaBios(Registers* r) {
  uint8_t* buffer = static_cast<uint8_t*>(r->Pointer);
  switch (r->a.b.l) {
    case 0x00:
      if (buffer == nullptr) return;
      std::memset(buffer, 0, 256);
      std::memcpy(buffer, "VESA", 4);
      buffer[4] = 0x02;  // version 1.2
      buffer[5] = 0x01;
      buffer[18] = static_cast<uint8_t>(Kb() / 64);  // memory in 64 KB blocks
      r->a.x = 0x004F;
      return;
    case 0x01: {
      const VgaModeEntry* m = FindVgaMode(r->c.x);
      if (buffer == nullptr || m == nullptr) {
        r->a.x = 0x014F;
        return;
      }
      std::memset(buffer, 0, 256);
      buffer[0] = 0x1B;  // supported, colour, graphics, extended information
      buffer[2] = 0x07;  // window A: exists, readable, writable
      buffer[4] = 64;    // granularity, KB
      buffer[6] = 64;    // window size, KB
      buffer[8] = 0x00;
      buffer[9] = 0xA0;  // window A segment
      buffer[16] = static_cast<uint8_t>(m->Width);
      buffer[17] = static_cast<uint8_t>(m->Width >> 8);
      buffer[18] = static_cast<uint8_t>(m->Width);
      buffer[19] = static_cast<uint8_t>(m->Width >> 8);
      buffer[20] = static_cast<uint8_t>(m->Height);
      buffer[21] = static_cast<uint8_t>(m->Height >> 8);
      buffer[25] = 8;
      r->a.x = 0x004F;
      return;
    }
    case 0x02: {
      const VgaModeEntry* m = FindVgaMode(r->b.x & 0x7FFF);
      if (m == nullptr || m->Mode < 0x100) {
        r->a.x = 0x014F;
        return;
      }
      EnterVgaMode(*m, (r->b.x & 0x8000) != 0);
      PokeByte(kBiosDataSegment, kBdaVideoMode, static_cast<uint8_t>(m->Mode));
      r->a.x = 0x004F;
      return;
    }
    case 0x03:
      r->b.x = Vga().Mode.Mode;
      r->a.x = 0x004F;
      return;
    case 0x05:
      if (r->b.b.h == 0x00) {
        if (r->b.b.l == 0) ShowVgaBank(r->d.x);
      } else {
        r->d.x = static_cast<uint16_t>(Vga().Bank);
      }
      r->a.x = 0x004F;
      return;
    default:
      r->a.x = 0x014F;
      return;
  }
}
void InstallVesa() {
  SetVideoFunction(0x4F, VesaBios);
}

// ---------------------------------------------------------------------------------------------
// XGA on a Micro Channel machine: INT 15h C400h gives the POS base (100h), C401h puts a slot in
// setup, port 94h = DFh the system board. The XGA sits in slot 2: ID 8FDBh, POS byte 2 = 01h
// (enabled, instance 0), so its registers are at 2100h-210Fh (index 2100h + 0Ah, data + 0Bh).

int setupSlot = -1;  // -1: none, 0: system board
constexpr int kXgaSlot = 2;

void MicroChannel(Registers* r) {
  if (r->a.b.h != 0xC4) return;
  r->carry = false;
  if (r->a.b.l == 0x00) {
    r->d.x = 0x0100;
    r->a.b.h = 0;
  } else if (r->a.b.l == 0x01) {
    setupSlot = r->b.b.l;
    r->a.b.h = 0;
  } else if (r->a.b.l == 0x02) {
    setupSlot = -1;
    r->a.b.h = 0;
  } else {
    r->carry = true;
    r->a.b.h = 0x86;
  }
}
void SystemBoardSetup(uint16_t, uint8_t v) {
  setupSlot = v == 0xDF ? 0 : (setupSlot == 0 ? -1 : setupSlot);
}
uint8_t PosRead(uint16_t port) {
  if (setupSlot != kXgaSlot) return 0xFF;
  static constexpr uint8_t kPos[8] = {0xDB, 0x8F, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
  return kPos[port - 0x100];
}
uint8_t XgaRead(uint16_t port) {
  if (port == 0x210A) return extIndex;
  if (port == 0x210B) return extIndex == 0x52 ? 0x0B : ext[extIndex];
  return 0x00;
}
void XgaWrite(uint16_t port, uint8_t v) {
  if (port == 0x210A)
    extIndex = v;
  else if (port == 0x210B)
    ext[extIndex] = v;
}
void InstallXga() {
  SetInterruptHandler(0x15, MicroChannel);
  ClaimPorts(0x94, 0x94, nullptr, SystemBoardSetup);
  ClaimPorts(0x100, 0x107, PosRead, nullptr);
  ClaimPorts(0x2100, 0x210F, XgaRead, XgaWrite);
  SetVideoFunction(0x4F, VesaBios);
}

// ---------------------------------------------------------------------------------------------

constexpr VgaModeEntry kNoModes[] = {{0, 0, 0, 0}};

const VgaPersonality kPersonalities[] = {
    {VgaFamily::Ega, "EGA", kNoModes, nullptr, nullptr, nullptr, nullptr, nullptr},
    {VgaFamily::Vga, "VGA", kNoModes, nullptr, nullptr, nullptr, nullptr, nullptr},
    {VgaFamily::Et3000, "Tseng ET3000", kEt3000Modes, InstallEt3000, nullptr, nullptr, nullptr,
     nullptr},
    {VgaFamily::Et4000, "Tseng ET4000", kEt4000Modes, InstallEt4000, Et4000Read, Et4000Write,
     nullptr, nullptr},
    {VgaFamily::Ati, "ATI", kAtiModes, InstallAti, nullptr, nullptr, nullptr, nullptr},
    {VgaFamily::Paradise, "Paradise", kParadiseModes, InstallParadise, ParadiseRead, ParadiseWrite,
     nullptr, nullptr},
    {VgaFamily::Trident, "Trident", kTridentModes, InstallTrident, TridentRead, TridentWrite,
     nullptr, nullptr},
    {VgaFamily::Video7, "Video7", kVideo7Modes, InstallVideo7, Video7Read, Video7Write, Video7Misc,
     nullptr},
    {VgaFamily::AheadA, "Ahead A", kAheadModes, InstallAheadA, AheadARead, AheadWrite, AheadABank,
     nullptr},
    {VgaFamily::AheadB, "Ahead B", kAheadModes, nullptr, AheadBRead, AheadWrite, nullptr, nullptr},
    {VgaFamily::Chips, "Chips and Technologies", kChipsModes, InstallChips, nullptr, nullptr,
     nullptr, nullptr},
    {VgaFamily::Compaq, "Compaq", kCompaqModes, InstallCompaq, CompaqRead, CompaqWrite, nullptr,
     nullptr},
    {VgaFamily::Everex, "Everex", kNoModes, InstallEverex, nullptr, nullptr, nullptr, EverexMode},
    {VgaFamily::Genoa, "Genoa", kGenoaModes, InstallGenoa, GenoaRead, GenoaWrite, nullptr, nullptr},
    {VgaFamily::Ncr, "NCR", kNcrModes, nullptr, NcrRead, NcrWrite, nullptr, nullptr},
    {VgaFamily::Oak, "Oak", kOakModes, InstallOak, nullptr, nullptr, nullptr, nullptr},
    {VgaFamily::Xga, "XGA", kVesaModes, InstallXga, nullptr, nullptr, nullptr, nullptr},
    {VgaFamily::Vesa, "VESA", kVesaModes, InstallVesa, nullptr, nullptr, nullptr, nullptr},
    {VgaFamily::Video7Registers, "Video7 registers", kVideo7RegisterModes, nullptr,
     Video7RegisterRead, Video7RegisterWrite, nullptr, nullptr},
};
static_assert(sizeof(kPersonalities) / sizeof(kPersonalities[0]) ==
              static_cast<size_t>(VgaFamily::Count));

}  // namespace

const VgaPersonality* VgaPersonalityFor(VgaFamily family) {
  ext.fill(0);
  extIndex = 0;
  portLatch = 0;
  chipsSetup = false;
  video7On = false;
  setupSlot = -1;
  size_t i = static_cast<size_t>(family);
  return &kPersonalities[i < static_cast<size_t>(VgaFamily::Count) ? i : 1];
}
