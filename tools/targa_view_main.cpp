// targa_view: shows an image file on the virtual PC's TARGA board and writes what the board
// displays (512 x 480) as a PPM picture; optionally compresses the board's screen afterwards.
//
//   targa_view IN OUT.ppm [KIND [WIDTH HEIGHT [X Y]]] [--compress FILE FORMAT QFACTOR]
//
// KIND is the board (8, 16, 24 or 32; default 16). WIDTH and HEIGHT scale the image (0 0: its own
// size, shrunk to the screen when larger); X and Y place its lower-left corner. Compressed files
// (ORVA, JFIF, JTIF) are decoded straight onto the board at X, Y (-1 -1: their own position).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/status.h"
#include "display/targa/targa.h"
#include "display/targa/targa_codec.h"
#include "display/targa/targa_view.h"
#include "formats/file_info.h"
#include "platform/machine.h"
#include "platform/screen_picture.h"

namespace {

int16_t Show(const char* path, const FileInfo& info, int16_t w, int16_t h, int16_t x, int16_t y) {
  switch (info.Format) {
    case FILE_FORMAT_PCX:
      return ViewPcxOnTarga(path, w, h, x, y);
    case FILE_FORMAT_GIF:
      return ViewGifOnTarga(path, w, h, x, y);
    case FILE_FORMAT_TIFF:
      return ViewTifOnTarga(path, w, h, x, y);
    case FILE_FORMAT_TGA:
      return ViewTgaOnTarga(path, w, h, x, y);
    case FILE_FORMAT_BMP:
    case FILE_FORMAT_OS2_BMP:
      return ViewBmpOnTarga(path, w, h, x, y);
    default:
      return ViewCompressedOnTarga(path, x, y);
  }
}

bool WritePpm(const char* path, const ScreenPicture& p) {
  FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return false;
  std::fprintf(out, "P6\n%d %d\n255\n", p.Width, p.Height);
  const bool ok = std::fwrite(p.Rgb.data(), 1, p.Rgb.size(), out) == p.Rgb.size();
  return std::fclose(out) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  int positional = argc;
  const char* compressTo = nullptr;
  int16_t format = 1;
  int16_t qfactor = 75;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--compress") == 0 && i + 3 < argc) {
      positional = i;
      compressTo = argv[i + 1];
      format = static_cast<int16_t>(std::atoi(argv[i + 2]));
      qfactor = static_cast<int16_t>(std::atoi(argv[i + 3]));
      break;
    }
  }
  if (positional < 3) {
    std::fprintf(stderr,
                 "usage: targa_view IN OUT.ppm [KIND [WIDTH HEIGHT [X Y]]] "
                 "[--compress FILE FORMAT QFACTOR]\n");
    return 2;
  }
  auto arg = [&](int i, int fallback) {
    return static_cast<int16_t>(i < positional ? std::atoi(argv[i]) : fallback);
  };
  const int16_t kind = arg(3, 16);
  const int16_t width = arg(4, 0);
  const int16_t height = arg(5, 0);

  MachineConfig config = MachineConfigFromHost();
  config.targaBoard = kind;
  ConfigureMachine(config);
  if (OpenTarga(kind) != 1) {
    std::fprintf(stderr, "TARGA board initialization error or TARGA not present!\n");
    return 1;
  }
  FileInfo info{};
  int16_t status = GetFileInfo(argv[1], &info);
  if (status != SUCCESS) {
    std::fprintf(stderr, "%s: not an image file (%d)\n", argv[1], status);
    return 1;
  }
  const bool isCompressed = info.Format == FILE_FORMAT_ORVA || info.Format == FILE_FORMAT_JFIF ||
                            info.Format == FILE_FORMAT_JTIF;
  const int16_t x = arg(6, isCompressed ? -1 : 0);
  const int16_t y = arg(7, isCompressed ? -1 : 0);
  status = Show(argv[1], info, width, height, x, y);
  if (status != SUCCESS) {
    std::fprintf(stderr, "Error: %d viewing to the TARGA.\n", status);
    return 1;
  }
  ScreenPicture picture;
  if (!PictureOfTargaBoard(&picture) || !WritePpm(argv[2], picture)) {
    std::fprintf(stderr, "%s: cannot write the picture\n", argv[2]);
    return 1;
  }
  std::printf("%s (%d x %d) shown on the %d-bit board; picture in %s\n", argv[1], info.Width,
              info.Height, kind, argv[2]);
  if (compressTo != nullptr) {
    status = CompressTargaScreen(compressTo, format, qfactor);
    if (status != SUCCESS) {
      std::fprintf(stderr, "Error: %d TARGA screen compression.\n", status);
      return 1;
    }
    std::printf("File: %s TARGA screen compressed.\n", compressTo);
  }
  CloseTarga();
  return 0;
}
