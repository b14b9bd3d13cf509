// The file viewers: one skeleton for the five formats. A file whose colours the screen can show
// and that fits is drawn by its loader as it decodes (LOAD_TO_VGA); any other goes through a
// temporary BitMap, reduced to 256 colours when needed, and ViewBitMapOnVga.
#include "core/status.h"
#include "display/vga/vga.h"
#include "display/vga/vga_view.h"
#include "formats/bmp.h"
#include "formats/file_info.h"
#include "formats/gif.h"
#include "formats/loader.h"
#include "formats/pcx.h"
#include "formats/tga.h"
#include "formats/tiff.h"
#include "process/optimize.h"

namespace {

int16_t ViewFile(LoaderFn load, bool tryHiColour, const char* fileName, int16_t width,
                 int16_t height, int16_t x, int16_t y) {
  if (fileName == nullptr) return ERR_NULL_NAME;
  FileInfo info{};
  int16_t status = GetFileInfo(fileName, &info);
  if (status != SUCCESS) return status;
  int16_t kind = 0, sw = 0, sh = 0;
  bool showable = false;
  if (tryHiColour && TryHiColorMode(&kind, &sw, &sh) != 0) {
    showable = true;
  } else {
    showable = info.BitsPerPixel <= 8;
    GetVgaInfo(&kind, &sw, &sh);
  }
  BitMap image{};
  if (showable && sw >= info.Width && sh >= info.Height && width == 0 && height == 0) {
    status = load(fileName, &image, LOAD_TO_VGA, MEM_ANY, x, y);
    if (BitMapHasStorage(&image)) FreeBitMap(&image);
    return status;
  }
  status = load(fileName, &image, LOAD_TO_BITMAP, MEM_ANY, x, y);
  if (status != SUCCESS) {
    if (BitMapHasStorage(&image)) FreeBitMap(&image);
    return status;
  }
  if (image.BitsPerPixel > 8 && !showable) {
    BitMap reduced{};
    status = OptimizeBitMap(&image, &reduced, SaveOptimizerOption(), 256);
    FreeBitMap(&image);
    if (status != SUCCESS) {
      if (BitMapHasStorage(&reduced)) FreeBitMap(&reduced);
      return status;
    }
    image = reduced;
  }
  if (x != 0 || y != 0) {
    image.XPosition = x;
    image.YPosition = y;
  }
  if (width == 0 && height == 0 && (image.Width > sw || image.Height > sh)) {
    width = sw;
    height = sh;
  }
  // The view's own failure (no row buffer, too many colours) is the caller's answer too.
  status = ViewBitMapOnVga(&image, width, height);
  FreeBitMap(&image);
  return status;
}

}  // namespace

int16_t ViewTgaOnVga(const char* fileName, int16_t width, int16_t height, int16_t x, int16_t y) {
  return ViewFile(LoadTga, true, fileName, width, height, x, y);
}

int16_t ViewTifOnVga(const char* fileName, int16_t width, int16_t height, int16_t x, int16_t y) {
  return ViewFile(LoadTif, true, fileName, width, height, x, y);
}

int16_t ViewBmpOnVga(const char* fileName, int16_t width, int16_t height, int16_t x, int16_t y) {
  return ViewFile(LoadBmp, true, fileName, width, height, x, y);
}

int16_t ViewGifOnVga(const char* fileName, int16_t width, int16_t height, int16_t x, int16_t y) {
  return ViewFile(LoadGif, false, fileName, width, height, x, y);
}

int16_t ViewPcxOnVga(const char* fileName, int16_t width, int16_t height, int16_t x, int16_t y) {
  return ViewFile(LoadPcx, false, fileName, width, height, x, y);
}
