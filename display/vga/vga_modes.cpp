// Video modes: the adapter report, the mode for an image size within the user's maximum
// resolution and memory, the high-colour modes, and the BIOS mode calls.
#include "core/status.h"
#include "display/vga/vga.h"
#include "display/vga/vga_internal.h"
#include "platform/machine.h"
#include "platform/video_bios.h"

using namespace vga_detail;

namespace {

constexpr DisplaySettings kInitial{2, 512, 8, 0, 0, 0, 0, 0};
// Single copy shared by the whole driver. Reach it through Settings(), because a direct read could
// see values left from an earlier machine.
DisplaySettings store = kInitial;
// The last SetSuperVgaMode could not set its SuperVGA mode and fell back to mode 13h.
bool fellBack = false;
uint32_t machine = 0;  // the machine the settings belong to

// The settings of this run; a new machine (a reset of the virtual PC) starts them afresh.
DisplaySettings& Settings() {
  // The new generation is stored before anything is reset, so a nested call to Settings() during
  // the reset returns at once instead of starting it again.
  if (machine != MachineGeneration()) {
    machine = MachineGeneration();
    store = kInitial;
    fellBack = false;
    ResetVgaWindow();
  }
  return store;
}

// Width and height indexed by resolution code 0 to 5; code 3, for example, is 800 x 600.
// VgaResolutionSize guards the index.
constexpr int16_t kSizes[6][2] = {{320, 200}, {640, 350},  {640, 480},
                                  {800, 600}, {1024, 768}, {1024, 1024}};

// Result of ChooseMode. The mode is in the chipset's own numbering, so it means nothing without
// the chipset it was chosen for.
struct Choice {
  int16_t mode;
  int16_t code;  // the vgaResolution stored afterwards; -1: left as it is
};

struct ModeCode {
  int16_t mode;
  int16_t code;
};

// Linear search that stops at the first negative mode, so each table must end with the {-1, 0}
// entry. A mode that is not listed gives -1, which callers take as "leave vgaResolution alone". In
// kTsengCodes, 0x30 gives 3.
int16_t CodeOf(const ModeCode* table, int16_t mode) {
  for (; table->mode >= 0; ++table)
    if (table->mode == mode) return table->code;
  return -1;
}

constexpr ModeCode kTsengCodes[] = {{0x2D, 1}, {0x2E, 2}, {0x2F, 2}, {0x30, 3}, {0x38, 4}, {-1, 0}};
constexpr ModeCode kAtiCodes[] = {{0x61, 1}, {0x62, 2}, {0x63, 3}, {0x64, 4}, {-1, 0}};
constexpr ModeCode kParadiseCodes[] = {{0x5C, 3}, {0x5E, 1}, {0x5F, 2}, {-1, 0}};
constexpr ModeCode kVideo7Codes[] = {{0x66, 1}, {0x67, 2}, {0x68, 2}, {0x69, 3}, {-1, 0}};
constexpr ModeCode kTridentCodes[] = {{0x5C, 1}, {0x5D, 2}, {0x5E, 3}, {0x62, 4}, {-1, 0}};
constexpr ModeCode kAheadCodes[] = {{0x60, 2}, {0x61, 2}, {0x62, 3}, {0x63, 4}, {-1, 0}};
constexpr ModeCode kChipsCodes[] = {{0x78, 2}, {0x79, 2}, {0x7B, 3}, {-1, 0}};
constexpr ModeCode kCompaqCodes[] = {{0x2E, 2}, {-1, 0}};
constexpr ModeCode kEverexCodes[] = {{0x13, 1}, {0x14, 2}, {0x30, 2},
                                     {0x31, 3}, {0x32, 4}, {-1, 0}};
constexpr ModeCode kGenoaCodes[] = {{0x5B, 1}, {0x5C, 2}, {0x5E, 3}, {-1, 0}};
constexpr ModeCode kNcrCodes[] = {{0x5C, 3}, {0x5E, 2}, {0x5F, 2}, {-1, 0}};
constexpr ModeCode kOakCodes[] = {{0x53, 2}, {0x54, 3}, {-1, 0}};
constexpr ModeCode kXgaCodes[] = {{0x02, 2}, {0x04, 2}, {0x07, 3}, {-1, 0}};

// The user's maximum size, read from vgaResolution at each call. It changes whenever a mode call
// stores a new code there.
void Limit(int16_t* width, int16_t* height) {
  VgaResolutionSize(Settings().vgaResolution, width, height);
}

// The mode for a W x H image (see the table of modes by chipset): with 256 KB or less the
// small-memory mode; otherwise the default mode, replaced by the small, middle and large modes
// in turn when their size conditions hold (the last that holds wins).
Choice ChooseMode(int16_t chipset, int32_t w, int32_t h) {
  int16_t lw = 0, lh = 0;
  Limit(&lw, &lh);
  const bool smallMemory = Settings().vgaMemoryKb <= 256;
  // Strict bounds: with a limit of 410, a 640 x 400 image is small but a 640 x 480 one is not.
  auto small = [&](int32_t limit) { return w < 650 && h < limit; };
  // Width or height alone is enough, so middle and large can both hold. On an ET4000 with 512 KB,
  // 800 x 600 is middle only and gives 0x30, code 3; 800 x 700 is also large by its height, and
  // the later test makes it 0x38, code 4.
  const bool middle = (w >= 651 && w < 810) || (h >= 491 && h < 610);
  const bool over = w >= 651 || h >= 491;  // the families with one mode above the default
  const bool large = w >= 811 || h >= 611;
  int16_t m = 0;
  const ModeCode* codes = nullptr;
  switch (chipset) {
    case VGA_CHIP_ET3000:
    case VGA_CHIP_ET4000:
      codes = kTsengCodes;
      if (smallMemory) {
        m = 0x2D;
        break;
      }
      m = 0x2E;
      // Only the ET3000 drops to 0x2D for a small image here; an ET4000 with more than 256 KB
      // keeps 0x2E. The limit is 360 because 0x2D has 350 lines.
      if (chipset == VGA_CHIP_ET3000 && small(360)) m = 0x2D;
      if (middle) m = 0x30;
      if (large) m = 0x38;
      break;
    case VGA_CHIP_ATI:
      codes = kAtiCodes;
      if (smallMemory) {
        m = 0x61;
        break;
      }
      m = 0x62;
      if (small(410)) m = 0x61;
      if (middle) m = 0x63;
      if (large) m = 0x64;
      break;
    case VGA_CHIP_PARADISE:
      codes = kParadiseCodes;
      if (smallMemory) {
        m = 0x5E;
        break;
      }
      m = 0x5F;
      if (small(410)) m = 0x5E;
      if (over) m = 0x5C;
      break;
    case VGA_CHIP_VIDEO7:
      codes = kVideo7Codes;
      if (smallMemory) {
        m = 0x66;
        break;
      }
      m = 0x67;
      if (small(410)) m = 0x66;
      // This family also checks the user's limit. A 700 x 500 image under an 800 x 600 limit gets
      // 0x68, since it is below 731 and 551; under a 640 x 480 limit it stays at 0x67.
      if (over && lw >= 720 && lh >= 540) m = 0x68;
      if ((w >= 731 || h >= 551) && lw >= 800 && lh >= 600) m = 0x69;
      break;
    case VGA_CHIP_TRIDENT:
    case VGA_CHIP_VIDEO7_REGISTERS:
      codes = kTridentCodes;
      if (smallMemory) {
        m = 0x5C;
        break;
      }
      m = 0x5D;
      if (small(410)) m = 0x5C;
      if (middle) m = 0x5E;
      if (large) m = 0x62;
      break;
    case VGA_CHIP_AHEAD_A:
    case VGA_CHIP_AHEAD_B:
      codes = kAheadCodes;
      if (smallMemory) {
        m = 0x60;
        break;
      }
      m = 0x61;
      if (middle) m = 0x62;
      if (large) m = 0x63;
      break;
    case VGA_CHIP_CHIPS:
      codes = kChipsCodes;
      if (smallMemory) {
        m = 0x78;
        break;
      }
      m = 0x79;
      if (over) m = 0x7B;
      break;
    case VGA_CHIP_COMPAQ:
      codes = kCompaqCodes;
      m = 0x2E;
      break;
    case VGA_CHIP_EVEREX:
      codes = kEverexCodes;
      if (smallMemory) {
        m = 0x13;
        break;
      }
      m = 0x30;
      if (small(410)) m = 0x14;
      if (middle) m = 0x31;
      if (large) m = 0x32;
      break;
    case VGA_CHIP_GENOA:
      codes = kGenoaCodes;
      if (smallMemory) {
        m = 0x5B;
        break;
      }
      m = 0x5C;
      if (small(410)) m = 0x5B;
      if (over) m = 0x5E;
      break;
    case VGA_CHIP_NCR:
      codes = kNcrCodes;
      if (smallMemory) {
        m = 0x5E;
        break;
      }
      m = 0x5F;
      if (small(410)) m = 0x5E;
      if (over) m = 0x5C;
      break;
    case VGA_CHIP_OAK:
      codes = kOakCodes;
      m = 0x53;
      if (!smallMemory && over) m = 0x54;
      break;
    case VGA_CHIP_XGA:
      codes = kXgaCodes;
      m = 0x04;
      if (smallMemory) break;
      if (middle) m = 0x07;
      if (large) m = 0x02;
      break;
    // No code table here, so the code comes out as -1 and vgaResolution keeps its value whichever
    // mode is picked. The numbers are low bytes that VesaModeFor turns into full VESA modes.
    case VGA_CHIP_VESA:
      if (smallMemory) {
        m = 0x00;
        break;
      }
      m = 0x01;
      if (small(410)) m = 0x00;
      if (middle) m = 0x03;
      if ((w >= 811 && w < 1034) || (h >= 611 && h < 778)) m = 0x05;
      if (w >= 1035 || h >= 779) m = 0x07;
      break;
    default:
      break;
  }
  int16_t code = codes != nullptr ? CodeOf(codes, m) : -1;
  // This board borrows Trident's mode numbers, but its choice must not change the stored
  // resolution.
  if (chipset == VGA_CHIP_VIDEO7_REGISTERS) code = -1;
  return Choice{m, code};
}

// Asks the BIOS which mode is on. Bit 7 of the answer is the "memory not cleared" flag and is
// masked off, so the argument must be below 0x80 to match.
bool CurrentModeIs(uint8_t mode) {
  return (Video(0x0F00).a.b.l & 0x7F) == mode;
}

void ClearAfterEverexMode(int16_t mode) {
  // Bank 0 is cleared even when everexNoClear is set; the setting spares only the banks after it.
  // A bank is 65536 bytes, so clearing 0 to 14 for mode 0x32 covers 983040 bytes, more than the
  // 786432 of a 1024 x 768 screen.
  ClearEverexBanks(0, 0);
  if (Settings().everexNoClear != 0) return;
  ClearEverexBanks(1, mode == 0x32 ? 14 : mode == 0x31 ? 11 : 9);
}

// Sets the chipset's BIOS mode; 0 or ERR_CREATE.
int16_t SetChipsetMode(int16_t chipset, int16_t mode) {
  switch (chipset) {
    case VGA_CHIP_VIDEO7:
      // The result is checked by reading the mode back, not from the registers this call returns.
      Video(0x6F05, static_cast<uint16_t>(mode));
      return CurrentModeIs(static_cast<uint8_t>(mode)) ? 0 : ERR_CREATE;
    case VGA_CHIP_EVEREX:
      Video(0x0003);
      Video(0x00F0, static_cast<uint16_t>(mode));
      // Extended Everex modes are all reported as 0x70, so this shows that one is on but not which
      // one.
      if (!CurrentModeIs(0x70)) return ERR_CREATE;
      ClearAfterEverexMode(mode);
      // Marks that an Everex mode was set. SetVideoMode tests for 20 to decide whether the banks
      // need clearing on the way out.
      Settings().everexScanLines = 20;
      return 0;
    case VGA_CHIP_XGA:
    case VGA_CHIP_VESA:
      return Video(0x4F02, VesaModeFor(chipset, mode)).a.x == 0x004F ? 0 : ERR_CREATE;
    default:
      return SetBiosMode(mode);
  }
}

void PlainVga(int16_t* kind, int16_t* width, int16_t* height) {
  *width = 320;
  *height = 200;
  // This also lowers the user's limit to 320 x 200: until another code is stored, Limit and
  // GetVgaInfo work with that size.
  Settings().vgaResolution = 0;
  *kind = VGA_KIND_VGA;
}

// The per-chipset maximum that GetVgaInfo reports.
void ChipsetSize(int16_t chipset, int16_t* width, int16_t* height) {
  const bool small = Settings().vgaMemoryKb <= 256;
  // Defaults for both memory cases; the switch overrides only what differs. A Genoa gives 640 x
  // 350 with 256 KB or less and 800 x 600 with more.
  int16_t w = 640, h = 400, bigW = 1024, bigH = 768;
  switch (chipset) {
    case VGA_CHIP_ET3000:
    case VGA_CHIP_ET4000:
    case VGA_CHIP_EVEREX:
      h = 350;
      break;
    case VGA_CHIP_PARADISE:
    case VGA_CHIP_VIDEO7:
    case VGA_CHIP_CHIPS:
    case VGA_CHIP_NCR:
      bigW = 800;
      bigH = 600;
      break;
    case VGA_CHIP_COMPAQ:
      bigW = 640;
      bigH = 400;
      break;
    case VGA_CHIP_GENOA:
      h = 350;
      bigW = 800;
      bigH = 600;
      break;
    case VGA_CHIP_OAK:
      h = 480;
      bigW = 800;
      bigH = 600;
      break;
    case VGA_CHIP_XGA:
      h = 480;
      break;
    default:  // ATI, Trident, VESA, Ahead, and the Video7 register board (Trident's modes)
      break;
  }
  *width = small ? w : bigW;
  *height = small ? h : bigH;
}

}  // namespace

// The pointer stays valid for the whole run, but the check for a new machine happens only on a
// call. Fetch it again rather than keeping it across a machine reset.
DisplaySettings* GetDisplaySettings() {
  return &Settings();
}

void ResetVgaDisplay() {
  Settings() = kInitial;
  fellBack = false;
  ResetVgaWindow();
}

void VgaResolutionSize(int16_t code, int16_t* width, int16_t* height) {
  // Must come before the range check, which would otherwise turn -1 into 320 x 200 instead of 640
  // x 480.
  if (code == -1) code = 2;
  if (code < 0 || code > 5) code = 0;
  *width = kSizes[code][0];
  *height = kSizes[code][1];
}

int16_t GetVgaInfo(int16_t* type, int16_t* width, int16_t* height) {
  int16_t lw = 0, lh = 0;
  Limit(&lw, &lh);
  VgaDetection d;
  // Detection runs anew on each call and writes to adapter registers; the ET3000 probe even
  // switches to mode 13h and back.
  DetectVga(&d);
  if (d.chipset != 0) {
    ChipsetSize(d.chipset, width, height);
    // Each dimension is cut separately. An ET4000 with 512 KB offers 1024 x 768, which resolution
    // code 2 reduces to 640 x 480.
    if (*width > lw) *width = lw;
    if (*height > lh) *height = lh;
    *type = VGA_KIND_SUPER;
  } else if (d.vga != 0) {
    *width = 320;
    *height = 200;
    *type = VGA_KIND_VGA;
  } else {
    *width = 640;
    *height = 350;
    *type = VGA_KIND_EGA;
  }
  return SUCCESS;
}

int16_t SetVgaResolution(int16_t code) {
  const uint8_t mode = static_cast<uint8_t>(Video(0x0F00).a.b.l & 0x7F);
  if (Settings().vgaResolution == -1) code = 2;
  // An unchanged code returns early only when the screen is already in mode 0x13 or above. From a
  // text mode the same code must still set the graphics mode.
  if (code == Settings().vgaResolution && mode > 0x12) return code;
  // Stored before SetSuperVgaMode runs, because that call reads it as the limit. It may then be
  // replaced by the chosen mode's code, or by 0 in mode 13h, while the caller still gets back the
  // code it asked for.
  Settings().vgaResolution = code;
  Settings().hiColorAllowed = 0;
  // Only codes 2 and 3 have high-colour modes in SetHiColorMode, so the board is not probed for
  // the others.
  if ((code == 2 || code == 3) && DetectHiColorBoard() != 0) Settings().hiColorAllowed = 1;
  int16_t kind = 0, width = 0, height = 0;
  VgaResolutionSize(code, &width, &height);
  SetSuperVgaMode(&kind, &width, &height);
  return code;
}

int16_t SetSuperVgaMode(int16_t* kind, int16_t* width, int16_t* height) {
  VgaDetection d;
  DetectVga(&d);
  Settings().hiColorActive = 0;  // whatever is set now is a 256-colour mode
  fellBack = false;
  // Sizes up to 320 in width or 200 in height go straight to mode 13h. Resolution code 0 takes
  // this path, as its 320 x 200 fails both tests.
  if (d.chipset != 0 && *width >= 321 && *height >= 201) {
    // The choice uses the size as passed in; the cut to the limit follows and affects what
    // SetUpVgaWindow receives.
    const Choice choice = ChooseMode(d.chipset, *width, *height);
    int16_t lw = 0, lh = 0;
    Limit(&lw, &lh);
    if (*width > lw) *width = lw;
    if (*height > lh) *height = lh;
    int16_t w = *width, h = *height;
    // A mode the BIOS refuses, or a set-up that does not know the mode, would leave the
    // drawing aimed at a mode that is not shown; mode 13h is shown instead.
    if (SetChipsetMode(d.chipset, choice.mode) == 0 &&
        SetUpVgaWindow(d.chipset, choice.mode, &w, &h) == SUCCESS) {
      *width = w;
      *height = h;
      if (choice.code >= 0) Settings().vgaResolution = choice.code;
      *kind = VGA_KIND_SUPER;
      return SUCCESS;
    }
    // DetectVga reports a chipset only on a VGA, so a refusal here always continues into the mode
    // 13h branch below. The flag tells PrepareVgaWindow not to aim at the refused mode.
    fellBack = true;
  }
  if (d.vga != 0) {
    SetBiosMode(0x13);
    PlainVga(kind, width, height);
  } else {
    *kind = VGA_KIND_EGA;
  }
  return SUCCESS;
}

// Aims the drawing at the mode already on the screen without setting one. It repeats ChooseMode,
// so it needs the size that was used to set the mode; another size could select a different mode's
// window.
int16_t PrepareVgaWindow(int16_t* kind, int16_t* width, int16_t* height) {
  VgaDetection d;
  DetectVga(&d);
  // The flag counts only while mode 13h is really shown, since the mode may have been changed
  // elsewhere after the fallback.
  if (d.chipset != 0 && *width >= 321 && *height >= 201 && !(fellBack && CurrentModeIs(0x13))) {
    const Choice choice = ChooseMode(d.chipset, *width, *height);
    int16_t w = *width, h = *height;
    if (SetUpVgaWindow(d.chipset, choice.mode, &w, &h) == SUCCESS) {
      *width = w;
      *height = h;
      if (choice.code >= 0) Settings().vgaResolution = choice.code;
      *kind = VGA_KIND_SUPER;
      return SUCCESS;
    }
  }
  if (d.vga != 0) {
    PlainVga(kind, width, height);
  } else {
    *kind = VGA_KIND_EGA;
  }
  return SUCCESS;
}

int16_t TryHiColorMode(int16_t* kind, int16_t* width, int16_t* height) {
  const int16_t code = Settings().vgaResolution;
  if ((code == 2 || code == 3) && SetHiColorMode(code) > 0) {
    // Any value above 8 makes DrawVgaRow produce two bytes per pixel, which the new mode expects.
    Settings().displayBits = 16;
    *kind = VGA_KIND_SUPER;
    VgaResolutionSize(code, width, height);
    return 1;
  }
  // On failure the size is still filled in, but kind is left untouched and the return value is 0.
  VgaResolutionSize(Settings().vgaResolution, width, height);
  return 0;
}

int16_t SetHiColorMode(int16_t code) {
  // Has to come first, as it also records hiColorBoard, which the switch below relies on.
  if (DetectHiColorBoard() == 0) return 0;
  if (code != 2 && code != 3) return 0;
  // An active high-colour mode is kept as it is. SetSuperVgaMode and SetVideoMode clear the flag,
  // after which a new one can be set.
  if (Settings().hiColorActive == 1) return code;
  const bool big = code == 3;
  bool set = false;
  switch (Settings().hiColorBoard) {
    case HICOLOR_SIERRA:
      set = Video(0x10F0, big ? 0x30 : 0x2E).a.b.h == 0;
      break;
    case HICOLOR_ATI:
      set = SetBiosMode(big ? 0x73 : 0x72) == 0;
      break;
    case HICOLOR_TRIDENT:
      set = SetBiosMode(big ? 0x76 : 0x74) == 0;
      break;
    case HICOLOR_EVEREX:
      Video(0x0006);
      Video(0x00F0, big ? 0x0072 : 0x0071);
      set = CurrentModeIs(0x70);
      if (set) {
        ClearEverexBanks(0, 0);
        // At code 2 the screen takes 640 x 480 x 2 = 614400 bytes, which reaches into bank 9.
        if (Settings().everexNoClear == 0) ClearEverexBanks(1, big ? 10 : 9);
      }
      break;
    default:
      break;
  }
  if (!set) return 0;
  // Set only after the board accepted the mode, because CaptureVgaToBitMap relies on it to read
  // the screen as 15-bit words rather than palette indices.
  Settings().hiColorActive = 1;
  return code;
}

void SetVgaMemorySize(int16_t kilobytes) {
  // Takes effect at the next mode choice or GetVgaInfo call. Here only the boundary matters: 256
  // or less selects the small-memory modes.
  Settings().vgaMemoryKb = kilobytes;
}

void SetVideoMode(int16_t mode, int16_t page) {
  // The banks are cleared before the mode call, while the old mode is still on. Either sign of an
  // Everex board is enough: the high-colour board found, or the mark left by SetChipsetMode.
  if (Settings().hiColorBoard == HICOLOR_EVEREX || Settings().everexScanLines == 20) {
    if (Settings().vgaResolution == 3) ClearEverexBanks(0, 10);
    ClearEverexBanks(0, Settings().vgaResolution == 4 ? 11 : 9);
  }
  Registers r;
  // Bit 7 is passed through, so a caller can ask the BIOS to keep video memory. Unlike
  // SetBiosMode, this neither updates the equipment word nor checks the result.
  r.a.x = static_cast<uint16_t>(mode & 0xFF);
  r.b.b.h = static_cast<uint8_t>(page);
  int86(0x10, &r, &r);
  Settings().hiColorActive = 0;
  fellBack = false;
}

int16_t SetBiosMode(int16_t mode) {
  uint16_t equipment = PeekWord(kBiosDataSegment, kBdaEquipment);
  // Bits 4 and 5 of the equipment word tell the BIOS which display is in use: 0x30 for monochrome,
  // needed by modes 0x07 and 0x0F, and 0x20 for 80-column colour. They must be right before the
  // mode call.
  const uint16_t bits = (mode == 0x07 || mode == 0x0F) ? 0x30 : 0x20;
  PokeWord(kBiosDataSegment, kBdaEquipment, static_cast<uint16_t>((equipment & ~0x30) | bits));
  Video(static_cast<uint16_t>(mode & 0xFF));
  if (!CurrentModeIs(static_cast<uint8_t>(mode))) return ERR_CREATE;
  // Selects display page 0, once the mode is known to be set.
  Video(0x0500);
  return 0;
}
