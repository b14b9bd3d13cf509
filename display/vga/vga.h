// VGA and SuperVGA driver: adapter and chipset detection, video modes, the bank-switched window,
// scan-line drawing and reading, palettes and 15-bit colour conversion.
//
// The display settings and the window state are single instances of this module. Every register
// and BIOS access goes through the virtual PC (inp/outp, int86, the address space); drawing
// copies into the 64 KB window at A000h with plain block moves, one bank selection per part of a
// scan line.
#pragma once

#include <cstdint>

#include "core/bitmap.h"

// Chipset codes (VgaDetection::chipset).
inline constexpr int16_t VGA_CHIP_NONE = 0;
inline constexpr int16_t VGA_CHIP_ET3000 = 1;
inline constexpr int16_t VGA_CHIP_ATI = 2;
inline constexpr int16_t VGA_CHIP_PARADISE = 3;
inline constexpr int16_t VGA_CHIP_VIDEO7 = 4;
inline constexpr int16_t VGA_CHIP_TRIDENT = 5;
inline constexpr int16_t VGA_CHIP_ET4000 = 6;
inline constexpr int16_t VGA_CHIP_AHEAD_A = 7;
inline constexpr int16_t VGA_CHIP_AHEAD_B = 8;
inline constexpr int16_t VGA_CHIP_CHIPS = 9;
inline constexpr int16_t VGA_CHIP_COMPAQ = 10;
inline constexpr int16_t VGA_CHIP_EVEREX = 11;
inline constexpr int16_t VGA_CHIP_GENOA = 12;
inline constexpr int16_t VGA_CHIP_NCR = 13;
inline constexpr int16_t VGA_CHIP_OAK = 14;
inline constexpr int16_t VGA_CHIP_XGA = 15;
inline constexpr int16_t VGA_CHIP_VESA = 16;
inline constexpr int16_t VGA_CHIP_VIDEO7_REGISTERS = 17;

// Adapter kinds (GetVgaInfo type, SetSuperVgaMode and PrepareVgaWindow kind).
inline constexpr int16_t VGA_KIND_SUPER = 1;  // banked SuperVGA mode
inline constexpr int16_t VGA_KIND_VGA = 2;    // mode 13h
inline constexpr int16_t VGA_KIND_EGA = 3;    // nothing is drawn

// High-colour board kinds (hiColorBoard).
inline constexpr int16_t HICOLOR_SIERRA = 0;
inline constexpr int16_t HICOLOR_ATI = 1;
inline constexpr int16_t HICOLOR_TRIDENT = 2;
inline constexpr int16_t HICOLOR_EVEREX = 3;

struct VgaDetection {
  uint8_t vga;
  uint8_t spare0;
  uint8_t vgaOnly;
  uint8_t spare1;
  uint8_t ega;
  uint8_t spare2;
  uint8_t colourCrtc;
  uint8_t spare3;
  uint8_t monoCrtc;
  uint8_t spare4;
  int16_t spare;
  int16_t chipset;
};
static_assert(sizeof(VgaDetection) == 14);

// The display settings of the run.
struct DisplaySettings {
  int16_t vgaResolution;    // 0..5 (320 x 200 .. 1024 x 1024); -1 taken as 2
  int16_t vgaMemoryKb;      // as told by the user; 256 or less selects the small-memory modes
  int16_t displayBits;      // 8, or 16 in a high-colour mode
  int16_t hiColorBoard;     // HICOLOR_ kind found by DetectHiColorBoard
  int16_t hiColorActive;    // 1 while a high-colour mode is set
  uint8_t hiColorAllowed;   // set by SetVgaResolution for codes 2 and 3 with a high-colour board
  uint8_t everexNoClear;    // 1: the Everex mode sets do not clear the banks above bank 0
  int16_t everexScanLines;  // 20 after an Everex mode set
};
DisplaySettings* GetDisplaySettings();
// Back to the initial settings and no window (tests, machine changes).
void ResetVgaDisplay();

// The size of resolution code 0..5 (others: 320 x 200).
void VgaResolutionSize(int16_t code, int16_t* width, int16_t* height);

// Detection.
void DetectVga(VgaDetection* detection);
// 1 when a high-colour board was found (its kind in hiColorBoard), else 0.
int16_t DetectHiColorBoard();

// Modes.
int16_t GetVgaInfo(int16_t* type, int16_t* width, int16_t* height);
int16_t SetVgaResolution(int16_t code);
int16_t SetSuperVgaMode(int16_t* kind, int16_t* width, int16_t* height);
int16_t TryHiColorMode(int16_t* kind, int16_t* width, int16_t* height);
// 3 (800 x 600) or 2 (640 x 480) when the high-colour mode for `code` is set, else 0.
int16_t SetHiColorMode(int16_t code);
void SetVgaMemorySize(int16_t kilobytes);
void SetVideoMode(int16_t mode, int16_t page);
// 0, or ERR_CREATE when the BIOS reports another mode afterwards.
int16_t SetBiosMode(int16_t mode);

// The window.
struct VgaWindow {
  uint16_t videoSegment;             // A000h
  uint16_t windowKb;                 // 64
  void (*selectBank)(int16_t bank);  // null until a window set-up ran
};
const VgaWindow* GetVgaWindow();
// The chipset's window set-up for BIOS mode `mode`: geometry into width and height, extensions
// unlocked, bank routine installed. 1, or ERR_ARGUMENT for a mode the set-up does not know.
int16_t SetUpVgaWindow(int16_t chipset, int16_t mode, int16_t* width, int16_t* height);
int16_t PrepareVgaWindow(int16_t* kind, int16_t* width, int16_t* height);
// Selects 64 KB bank `bank` through the installed routine (nothing without one).
void SelectVgaBank(int16_t bank);

// Drawing. Screen lines are counted from the top; bytes per line L and lines H describe the mode.
int16_t DrawVgaRow(BitMap* bitMap, const uint8_t* row, int16_t imageWidth, int16_t imageHeight,
                   int16_t a, int16_t kind, int16_t screenWidth, int16_t screenHeight);
void WriteScreenRow(const uint8_t* bytes, int16_t y, int16_t x, int16_t count, int16_t lineBytes,
                    int16_t lines);
void WriteScreenRow13(const uint8_t* bytes, int16_t y, int16_t x, int16_t count, int16_t lineBytes,
                      int16_t lines);
void ReadScreenRow(uint8_t* bytes, int16_t y, int16_t x, int16_t count, int16_t lineBytes,
                   int16_t lines);
void ReadScreenRow13(uint8_t* bytes, int16_t y, int16_t x, int16_t count, int16_t lineBytes,
                     int16_t lines);

// Copies `count` bytes to offset `offset` of the window as it shows now (the bank selected last),
// cut at the window's end. For writers that select banks themselves.
void WriteVgaWindow(uint16_t offset, const uint8_t* bytes, uint32_t count);

// Palettes: 768 bytes, red, green, blue per entry, 8 bits per component.
void LoadVgaPalette(const uint8_t* palette);
// 768 (16 entries' worth in the 16-colour modes 10h and 12h), or 0 without a VGA.
int16_t ReadVgaPalette(uint8_t* palette);
// True-colour pixels (3 or 4 bytes) to 15-bit words: red bits 10-14, green 5-9, blue 0-4.
void ToHiColor(uint16_t* out, const uint8_t* pixels, int16_t count, int16_t bytesPerPixel,
               int16_t bgrOrder);
