// vga_screen: shows an image file on the virtual PC's VGA as the toolkit's viewers do, and
// writes what the screen then shows as a PPM picture, so that a person can look at it.
//
//   vga_screen IMAGE OUT.ppm [RESOLUTION 0-4] [WIDTH HEIGHT]
//
// The adapter is the one ORVA_VGA names (default trident:1024). TGA, PCX, GIF, TIFF and BMP files
// go through their VGA viewers (WIDTH HEIGHT: the display size, 0 0 the image's own); ORVA, JFIF
// and JTIF files through ViewCompressedOnVga.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "codec/decompress_vga.h"
#include "core/status.h"
#include "display/vga/vga.h"
#include "display/vga/vga_view.h"
#include "formats/file_info.h"
#include "platform/machine.h"
#include "platform/screen_picture.h"
#include "platform/vga_adapter.h"

namespace {

int16_t View(const char* path, int16_t width, int16_t height) {
  FileInfo info{};
  const int16_t status = GetFileInfo(path, &info);
  if (status != SUCCESS) return status;
  switch (info.Format) {
    case 1:
      return ViewPcxOnVga(path, width, height, 0, 0);
    case 2:
      return ViewGifOnVga(path, width, height, 0, 0);
    case 3:
      return ViewTifOnVga(path, width, height, 0, 0);
    case 4:
      return ViewTgaOnVga(path, width, height, 0, 0);
    case 6:
    case 14:
      return ViewBmpOnVga(path, width, height, 0, 0);
    default:
      return ViewCompressedOnVga(path, 0, 0);
  }
}

bool WritePpm(const char* path, const ScreenPicture& picture) {
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return false;
  std::fprintf(out, "P6\n%d %d\n255\n", static_cast<int>(picture.Width),
               static_cast<int>(picture.Height));
  const bool written =
      std::fwrite(picture.Rgb.data(), 1, picture.Rgb.size(), out) == picture.Rgb.size();
  return std::fclose(out) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: vga_screen IMAGE OUT.ppm [RESOLUTION 0-4] [WIDTH HEIGHT]\n");
    return 2;
  }
  const MachineConfig config = MachineConfigFromHost();
  ConfigureMachine(config);
  if (argc > 3) GetDisplaySettings()->vgaResolution = static_cast<int16_t>(std::atoi(argv[3]));
  const int16_t width = argc > 5 ? static_cast<int16_t>(std::atoi(argv[4])) : 0;
  const int16_t height = argc > 5 ? static_cast<int16_t>(std::atoi(argv[5])) : 0;
  const int16_t status = View(argv[1], width, height);
  ScreenPicture picture;
  if (!PictureOfVgaScreen(&picture)) {
    std::fprintf(stderr, "%s: status %d, the screen is in text mode\n", argv[1], status);
    return 1;
  }
  std::printf("%s on %s %u KB: status %d, mode %Xh, %d x %d\n", argv[1],
              VgaFamilyName(config.vga.family), config.vga.memoryKb, status,
              static_cast<unsigned>(picture.Mode), static_cast<int>(picture.Width),
              static_cast<int>(picture.Height));
  if (!WritePpm(argv[2], picture)) {
    std::fprintf(stderr, "%s: cannot write\n", argv[2]);
    return 1;
  }
  return status == SUCCESS ? 0 : 1;
}
