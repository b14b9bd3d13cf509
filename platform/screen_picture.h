// Pictures of the virtual screens, for the presenter (what a person sees) and for tests.
//
// Each display device answers one call with what is visible on it now, as 24-bit RGB, row 0 the
// top row as a person sees it: the VGA screen in its graphics mode (8-bit modes through the DAC,
// 6-bit entries widened to 8 bits; 15-bit modes widened from 5 bits per channel), the TARGA board
// as its displayed 512 x 480 image (the board's line 0 is the bottom row of the picture). Nothing
// in the toolkit depends on these calls.
#pragma once

#include <cstdint>
#include <vector>

struct ScreenPicture {
  bool Graphics = false;  // false: the VGA is in a text mode, or the board is absent or closed
  int16_t Mode = 0;       // the BIOS mode (VGA) or the board's display mode
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint8_t> Rgb;  // Width x Height x 3 bytes (red, green, blue), top row first
};

// Fill `picture` with the visible VGA screen; returns picture->Graphics.
bool PictureOfVgaScreen(ScreenPicture* picture);
// Fill `picture` with the board's displayed image; returns picture->Graphics.
bool PictureOfTargaBoard(ScreenPicture* picture);

// The devices provide the pictures: each registers its routine when the machine is reset (the
// VGA adapter for Vga, the board for Targa). With none registered a picture is empty (Graphics
// false), so the presenter works on a machine without that device.
enum class PictureSource { Vga = 0, Targa = 1, Count = 2 };
using PictureFn = bool (*)(ScreenPicture* picture);
void SetPictureSource(PictureSource source, PictureFn take);
void ResetPictureSources();
