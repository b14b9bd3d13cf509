// Views for the orva tool on the virtual screens, through the toolkit's view operations.
#include "tools/cli/screen_view.h"

#include <unistd.h>

#include "codec/decompress.h"
#include "codec/decompress_vga.h"
#include "core/status.h"
#include "display/targa/targa.h"
#include "display/targa/targa_codec.h"
#include "display/targa/targa_view.h"
#include "display/vga/vga.h"
#include "display/vga/vga_view.h"
#include "formats/file_info.h"
#include "platform/presenter/png_image.h"
#include "platform/presenter/presenter.h"
#include "platform/screen_picture.h"
#include "tools/cli/image_io.h"
#include "tools/cli/png_io.h"

namespace {

// One screen's view operations: the five file viewers, the compressed-file viewer and the view
// of a BitMap (a PNG has no loader in the toolkit: it is loaded into a BitMap and viewed from
// there, as the menu views its BitMap).
struct ScreenViewers {
  // The five file viewers share one signature, size first and then position, so ShowFile can hand
  // the same four numbers to whichever one the format selects.
  int16_t (*tga)(const char*, int16_t, int16_t, int16_t, int16_t);
  int16_t (*pcx)(const char*, int16_t, int16_t, int16_t, int16_t);
  int16_t (*gif)(const char*, int16_t, int16_t, int16_t, int16_t);
  int16_t (*tif)(const char*, int16_t, int16_t, int16_t, int16_t);
  int16_t (*bmp)(const char*, int16_t, int16_t, int16_t, int16_t);
  // Takes only a position: a requested width and height have no way to reach the compressed-file
  // viewer.
  int16_t (*compressed)(const char*, int16_t, int16_t);
  // Takes only a size; the position has to be in the BitMap already.
  int16_t (*bitMap)(BitMap*, int16_t, int16_t);
};

// Filled by position, in the field order tga, pcx, gif, tif, bmp, compressed, bitMap. The first
// five have the same type, so two swapped entries would still compile and send files to the wrong
// viewer.
constexpr ScreenViewers kTargaViewers{ViewTgaOnTarga,   ViewPcxOnTarga, ViewGifOnTarga,
                                      ViewTifOnTarga,   ViewBmpOnTarga, ViewCompressedOnTarga,
                                      ViewBitMapOnTarga};
constexpr ScreenViewers kVgaViewers{ViewTgaOnVga, ViewPcxOnVga,        ViewGifOnVga,   ViewTifOnVga,
                                    ViewBmpOnVga, ViewCompressedOnVga, ViewBitMapOnVga};

// Loads the PNG into a temporary BitMap that lives only for this call, and returns the load's
// status if that fails, otherwise the view's.
int16_t ShowPng(const ScreenViewers& views, const std::string& path, int16_t width, int16_t height,
                int16_t x, int16_t y) {
  BitMap bitMap{};
  int16_t status = LoadPng(path, &bitMap);
  if (status != SUCCESS) return status;
  // Must come before the view, because x and y are not among the arguments of views.bitMap.
  SetBitMapPosition(&bitMap, x, y);
  status = views.bitMap(&bitMap, width, height);
  // Reached whether or not the view succeeded; status already holds the view's result, so freeing
  // does not hide a failure.
  FreeBitMap(&bitMap);
  return status;
}

// Picks the viewer from the format that GetFileInfo reports, not from the path's extension. The
// table passed in decides the screen, so both screens share this one dispatch.
int16_t ShowFile(const ScreenViewers& views, const std::string& path, int16_t width, int16_t height,
                 int16_t x, int16_t y) {
  // Tested ahead of GetFileInfo because the switch below has no PNG case.
  if (IsPngFile(path)) return ShowPng(views, path, width, height, x, y);
  FileInfo info{};
  int16_t status = GetFileInfo(path.c_str(), &info);
  if (status != SUCCESS) return status;
  const char* name = path.c_str();
  switch (info.Format) {
    case kFormatTga:
      return views.tga(name, width, height, x, y);
    case kFormatPcx:
      return views.pcx(name, width, height, x, y);
    case kFormatGif:
      return views.gif(name, width, height, x, y);
    case kFormatTif:
      return views.tif(name, width, height, x, y);
    case kFormatBmp:
    case kFormatOs2Bmp:
      return views.bmp(name, width, height, x, y);
    case kFormatOrva:
    case kFormatJfif:
    case kFormatJtif:
      // Width and height are dropped here, so a size asked for with a compressed file has no
      // effect.
      return views.compressed(name, x, y);
    default:
      return ERR_FORMAT;
  }
}

// Sets error only when the board does not open; a file that cannot be shown is reported by the
// returned status alone, with error left as it was.
int16_t ShowOnTarga(const std::string& path, int16_t width, int16_t height, int16_t x, int16_t y,
                    std::string* error) {
  if (OpenTarga() < 1) {
    *error = "no TARGA board answered (see ORVA_TARGA_BOARD and TARGA)";
    return 0;
  }
  return ShowFile(kTargaViewers, path, width, height, x, y);
}

// Has no error parameter: every failure on this path comes back as a status from ShowFile.
int16_t ShowOnVga(const std::string& path, int16_t width, int16_t height, int16_t x, int16_t y) {
  return ShowFile(kVgaViewers, path, width, height, x, y);
}

bool TakePicture(ViewScreen screen, ScreenPicture* picture) {
  return screen == ViewScreen::Targa ? PictureOfTargaBoard(picture) : PictureOfVgaScreen(picture);
}

}  // namespace

int16_t ShowFileOnScreen(ViewScreen screen, const std::string& path, int16_t width, int16_t height,
                         int16_t x, int16_t y, std::string* error) {
  if (screen == ViewScreen::Targa) return ShowOnTarga(path, width, height, x, y, error);
  return ShowOnVga(path, width, height, x, y);
}

// Reads back what the screen holds now, so it belongs after ShowFileOnScreen and before
// CloseViewedScreen.
bool WriteScreenPicture(ViewScreen screen, const std::string& path, std::string* error) {
  ScreenPicture picture;
  if (!TakePicture(screen, &picture)) {
    *error = "the screen holds no picture";
    return false;
  }
  PngImage image;
  image.Width = picture.Width;
  image.Height = picture.Height;
  image.Layout = PngLayout::Rgb;
  // Moves the pixel buffer instead of copying it; picture.Rgb must not be used after this.
  image.Pixels = std::move(picture.Rgb);
  return WritePng(path, image, error);
}

// Runs one whole presenter session: settings, start, a single presentation, stop. Problems from
// reading the settings come first in the result, followed by the messages from the start.
std::vector<std::string> PresentViewedScreens() {
  std::vector<std::string> problems;
  PresenterSettings settings = PresenterSettingsFromHost(&problems);
  settings.Window = false;  // the tool ends at once: a window would only flash
  std::vector<std::string> messages = StartPresenter(settings, STDOUT_FILENO);
  problems.insert(problems.end(), messages.begin(), messages.end());
  PresentScreens();
  // Asked while the presenter is still running, and kept because the newline is written only after
  // it has stopped.
  bool drawn = PreviewShowing();
  StopPresenter();
  if (drawn) {
    // Below the preview, so that the shell's prompt does not cover it.
    [[maybe_unused]] ssize_t n = write(STDOUT_FILENO, "\n", 1);
  }
  return problems;
}

// Call it last: on the VGA it switches to text mode, after which the viewed picture can no longer
// be captured.
void CloseViewedScreen(ViewScreen screen) {
  if (screen == ViewScreen::Targa) {
    CloseTarga();
  } else {
    SetVideoMode(3, 0);  // back to the text mode, as the menu returns to its screen
  }
}
