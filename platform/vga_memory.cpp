// Video memory of the simulated VGA, the 64 KB window at A000h over the selected bank, the mode
// being shown, the screen picture and the adapter's reset.
//
// Video memory is one linear array of the configured size. In the 256-colour and 15-bit modes a
// pixel's bytes lie at line * line bytes + column * pixel bytes, as on the SuperVGA boards, and
// the window at A000h is a plain pointer to the selected 64 KB bank: the toolkit writes into it
// with ordinary memory moves and the bank register is decoded only when it is written. In the
// 16-colour modes 10h and 12h the four bit planes are the first four 64 KB banks (plane p at
// p * 65536) and the window shows the plane chosen by the read map select (graphics register
// 04h); the toolkit draws no pixels in those modes (it reads only their palette), so writes are
// not spread over the planes by the map mask.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/address_space.h"
#include "platform/screen_picture.h"
#include "platform/vga_internal.h"
#include "platform/video_bios.h"

namespace {

constexpr uint16_t kWindowSegment = 0xA000;
constexpr uint32_t kBankBytes = 65536;

// The standard modes. 06h (CGA 640 x 200 two colours) is accepted, as every VGA BIOS does, but
// not pictured: nothing in the toolkit draws in it (the Everex sets it before its own modes).
constexpr VgaModeEntry kVgaModes[] = {
    {0x00, 40, 25, 0},   {0x01, 40, 25, 0},   {0x02, 80, 25, 0},
    {0x03, 80, 25, 0},   {0x06, 80, 25, 0},   {0x07, 80, 25, 0},
    {0x10, 640, 350, 4}, {0x12, 640, 480, 4}, {0x13, 320, 200, 8},
};
constexpr VgaModeEntry kEgaModes[] = {{0x00, 40, 25, 0}, {0x01, 40, 25, 0}, {0x02, 80, 25, 0},
                                      {0x03, 80, 25, 0}, {0x07, 80, 25, 0}, {0x10, 640, 350, 4}};

const char* const kNames[] = {"ega",      "vga",     "et3000", "et4000",    "ati",
                              "paradise", "trident", "video7", "aheada",    "aheadb",
                              "chips",    "compaq",  "everex", "genoa",     "ncr",
                              "oak",      "xga",     "vesa",   "video7regs"};
static_assert(sizeof(kNames) / sizeof(kNames[0]) == static_cast<size_t>(VgaFamily::Count));

uint32_t ModeBytes(const VgaModeEntry& m) {
  if (m.Bits == 4) return 4 * kBankBytes;
  return static_cast<uint32_t>(m.Width) * static_cast<uint32_t>(m.Height) *
         static_cast<uint32_t>(m.Bits / 8);
}

bool ModeSet(uint8_t mode, bool keepMemory) {
  const VgaModeEntry* entry = FindVgaMode(mode);
  const VgaPersonality* p = Vga().Personality;
  if (entry == nullptr && p->ExtraMode != nullptr) entry = p->ExtraMode(mode);
  if (entry == nullptr) return false;
  EnterVgaMode(*entry, keepMemory);
  return true;
}

uint8_t Widen6(uint8_t v) {
  v &= 0x3F;
  return static_cast<uint8_t>((v << 2) | (v >> 4));
}

uint8_t Widen5(uint32_t v) {
  v &= 0x1F;
  return static_cast<uint8_t>((v << 3) | (v >> 2));
}

bool TakePicture(ScreenPicture* picture) {
  return PictureOfVga(picture);
}

}  // namespace

VgaState& Vga() {
  static VgaState state;
  return state;
}

void ShowVgaBank(int32_t bank) {
  VgaState& v = Vga();
  v.Bank = bank;
  if (!v.Mode.Bits) return;  // text modes: the window is not decoded
  uint8_t* memory = v.OpenBus.data();
  uint32_t first = static_cast<uint32_t>(bank) * kBankBytes;
  if (bank >= 0 && first + kBankBytes <= v.Memory.size()) {
    memory = v.Memory.data() + first;
  } else {
    v.OpenBus.fill(0xFF);  // nothing answers: reads float high, writes are lost
  }
  MapMemoryWindow(MemoryWindow::Vga, kWindowSegment, kBankBytes, memory);
}

void EnterVgaMode(const VgaModeEntry& mode, bool keepMemory) {
  VgaState& v = Vga();
  v.Mode = mode;
  const bool mono = mode.Mode == 0x07;
  v.Misc = static_cast<uint8_t>(mono ? (v.Misc & ~0x01) : (v.Misc | 0x01));
  PokeWord(kBiosDataSegment, kBdaCrtcBase, mono ? 0x3B4 : 0x3D4);
  v.Gc[0x06] = mode.Bits == 0 ? (mono ? 0x0A : 0x0E) : 0x05;  // memory map B000/B800 or A000
  v.Gc[0x04] = 0;
  if (!keepMemory) std::fill(v.Memory.begin(), v.Memory.end(), 0);
  if (mode.Bits == 0) {
    MapMemoryWindow(MemoryWindow::Vga, kWindowSegment, 0, nullptr);
    v.Bank = 0;
    return;
  }
  ShowVgaBank(0);
}

const VgaModeEntry* FindVgaMode(uint16_t mode) {
  VgaState& v = Vga();
  const VgaModeEntry* found = nullptr;
  if (v.Config.family == VgaFamily::Ega) {
    for (const VgaModeEntry& m : kEgaModes)
      if (m.Mode == mode) found = &m;
  } else {
    for (const VgaModeEntry& m : kVgaModes)
      if (m.Mode == mode) found = &m;
    for (const VgaModeEntry* m = v.Personality->Modes; m != nullptr && m->Mode != 0; ++m)
      if (m->Mode == mode) found = m;
  }
  // A mode needing more memory than the board has is not offered, as its BIOS would refuse it.
  if (found != nullptr && ModeBytes(*found) > v.Memory.size()) return nullptr;
  return found;
}

bool PictureOfVga(ScreenPicture* picture) {
  const VgaState& v = Vga();
  const VgaModeEntry& m = v.Mode;
  picture->Mode = static_cast<int16_t>(m.Mode);
  if (m.Bits == 0) return false;
  picture->Graphics = true;
  picture->Width = m.Width;
  picture->Height = m.Height;
  picture->Rgb.assign(static_cast<size_t>(m.Width) * m.Height * 3, 0);
  const uint8_t* memory = v.Memory.data();
  const size_t size = v.Memory.size();
  uint8_t* out = picture->Rgb.data();
  for (int32_t y = 0; y < m.Height; ++y) {
    for (int32_t x = 0; x < m.Width; ++x, out += 3) {
      if (m.Bits == 16) {
        size_t at = (static_cast<size_t>(y) * m.Width + x) * 2;
        if (at + 1 >= size) continue;
        uint32_t w = memory[at] | (memory[at + 1] << 8);
        out[0] = Widen5(w >> 10);
        out[1] = Widen5(w >> 5);
        out[2] = Widen5(w);
        continue;
      }
      uint32_t index = 0;
      if (m.Bits == 8) {
        size_t at = static_cast<size_t>(y) * m.Width + x;
        if (at >= size) continue;
        index = memory[at] & v.DacMask;
      } else {
        size_t at = static_cast<size_t>(y) * (m.Width / 8) + x / 8;
        for (uint32_t plane = 0; plane < 4; ++plane) {
          uint32_t bit = (memory[plane * kBankBytes + at] >> (7 - x % 8)) & 1;
          index |= bit << plane;
        }
        index = v.Attr[index] & 0x3F;  // the attribute palette picks the DAC entry
      }
      out[0] = Widen6(v.Dac[index * 3]);
      out[1] = Widen6(v.Dac[index * 3 + 1]);
      out[2] = Widen6(v.Dac[index * 3 + 2]);
    }
  }
  return true;
}

bool ParseVgaSetting(const char* text, VgaConfig* config) {
  if (text == nullptr) return false;
  char name[16] = {};
  size_t n = 0;
  while (text[n] != '\0' && text[n] != ':') {
    if (n + 1 >= sizeof name) return false;
    name[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[n])));
    ++n;
  }
  VgaConfig parsed = *config;
  bool known = false;
  for (size_t i = 0; i < sizeof(kNames) / sizeof(kNames[0]); ++i) {
    if (std::strcmp(name, kNames[i]) == 0) {
      parsed.family = static_cast<VgaFamily>(i);
      known = true;
    }
  }
  if (!known) return false;
  // Boards whose bank register reaches eight banks only come with 512 KB.
  switch (parsed.family) {
    case VgaFamily::Ega:
    case VgaFamily::Vga:
      parsed.memoryKb = 256;
      break;
    case VgaFamily::Et3000:
    case VgaFamily::AheadA:
    case VgaFamily::Genoa:
      parsed.memoryKb = 512;
      break;
    default:
      parsed.memoryKb = 1024;
      break;
  }
  if (text[n] == ':') {
    const char* digits = text + n + 1;
    uint32_t kb = 0;
    if (*digits == '\0') return false;
    for (; *digits != '\0'; ++digits) {
      if (*digits < '0' || *digits > '9' || kb > 65536) return false;
      kb = kb * 10 + static_cast<uint32_t>(*digits - '0');
    }
    // Whole banks, from one bank (a plain EGA's 64 KB) to 4 MB.
    if (kb < 64 || kb > 4096 || kb % 64 != 0) return false;
    parsed.memoryKb = kb;
  }
  *config = parsed;
  return true;
}

const char* VgaFamilyName(VgaFamily family) {
  size_t i = static_cast<size_t>(family);
  return i < sizeof(kNames) / sizeof(kNames[0]) ? kNames[i] : "";
}

void ResetVgaAdapter(const VgaConfig& config) {
  VgaState& v = Vga();
  v = VgaState{};
  v.Config = config;
  v.Personality = VgaPersonalityFor(config.family);
  v.Memory.assign(static_cast<size_t>(config.memoryKb) * 1024, 0);
  // Power-on DAC: the first 16 entries the text colours, then a grey ramp.
  for (int i = 0; i < 256; ++i) {
    uint8_t r = 0, g = 0, b = 0;
    if (i < 16) {
      uint8_t hi = (i & 8) ? 0x15 : 0;
      r = static_cast<uint8_t>(((i & 4) ? 0x2A : 0) + hi);
      g = static_cast<uint8_t>(((i & 2) ? 0x2A : 0) + hi);
      b = static_cast<uint8_t>(((i & 1) ? 0x2A : 0) + hi);
      if (i == 6) g = 0x15;
    } else {
      r = g = b = static_cast<uint8_t>((i - 16) * 63 / 239);
    }
    v.Dac[i * 3] = r;
    v.Dac[i * 3 + 1] = g;
    v.Dac[i * 3 + 2] = b;
  }
  for (uint8_t i = 0; i < 16; ++i)
    v.Attr[i] = i;
  v.Mode = VgaModeEntry{3, 80, 25, 0};
  v.Gc[0x06] = 0x0E;
  MapMemoryWindow(MemoryWindow::Vga, kWindowSegment, 0, nullptr);
  InstallVgaPorts();
  InstallVgaBios();
  if (v.Personality->Install != nullptr) v.Personality->Install();
  AddModeSetHandler(ModeSet);
  SetPictureSource(PictureSource::Vga, TakePicture);
}

VgaModeState VgaCurrentMode() {
  const VgaModeEntry& m = Vga().Mode;
  return VgaModeState{m.Mode, m.Bits != 0, m.Width, m.Height, m.Bits};
}

const uint8_t* VgaVideoMemory() {
  return Vga().Memory.data();
}

uint32_t VgaVideoMemoryBytes() {
  return static_cast<uint32_t>(Vga().Memory.size());
}

int32_t VgaSelectedBank() {
  return Vga().Bank;
}

void VgaDacEntry(int index, uint8_t rgb[3]) {
  const VgaState& v = Vga();
  for (int c = 0; c < 3; ++c)
    rgb[c] = v.Dac[static_cast<size_t>((index & 0xFF) * 3 + c)];
}
