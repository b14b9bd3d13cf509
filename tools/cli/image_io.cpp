// Loading and saving by format for the orva tool.
#include "tools/cli/image_io.h"

#include <algorithm>
#include <cctype>

#include "codec/decompress.h"
#include "core/status.h"
#include "formats/bmp.h"
#include "formats/file_info.h"
#include "formats/gif.h"
#include "formats/pcx.h"
#include "formats/tga.h"
#include "formats/tiff.h"

namespace {

constexpr int16_t kToBitMap = 4;              // LOAD_TO_BITMAP
constexpr uint16_t kMenuStorage = 2;          // expanded, extended or disk memory
constexpr int16_t kDecompressOutputCode = 3;  // the menu's code for DecompressToBitMap

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

const char* FormatName(int16_t format) {
  switch (format) {
    case kFormatPcx:
      return "PCX";
    case kFormatGif:
      return "GIF";
    case kFormatTif:
      return "TIFF";
    case kFormatTga:
      return "TGA";
    case kFormatOrva:
      return "ORVA";
    case kFormatBmp:
      return "BMP";
    case kFormatJfif:
      return "JFIF";
    case kFormatJtif:
      return "JTIF";
    case kFormatOs2Bmp:
      return "OS/2 BMP";
    default:
      return "?";
  }
}

int16_t FormatFromName(const std::string& name) {
  std::string n = Lower(name);
  if (n == "pcx") return kFormatPcx;
  if (n == "gif") return kFormatGif;
  if (n == "tif" || n == "tiff") return kFormatTif;
  if (n == "tga") return kFormatTga;
  if (n == "bmp") return kFormatBmp;
  if (n == "os2bmp" || n == "os2" || n == "pm") return kFormatOs2Bmp;
  return 0;
}

int16_t FormatFromPath(const std::string& path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return 0;
  return FormatFromName(path.substr(dot + 1));
}

bool DepthAccepted(int16_t format, int16_t bits) {
  switch (format) {
    case kFormatPcx:
      return bits == 1 || bits == 4 || bits == 8;
    case kFormatGif:
      return bits == 8;
    case kFormatTif:
      return bits == 1 || bits == 8 || bits == 24;
    case kFormatTga:
      return bits == 8 || bits == 16 || bits == 24 || bits == 32;
    case kFormatBmp:
    case kFormatOs2Bmp:
      return bits == 4 || bits == 8 || bits == 24;
    default:
      return false;
  }
}

const char* AcceptedDepths(int16_t format) {
  switch (format) {
    case kFormatPcx:
      return "1, 4 or 8";
    case kFormatGif:
      return "8";
    case kFormatTif:
      return "1, 8 or 24";
    case kFormatTga:
      return "8, 16, 24 or 32";
    case kFormatBmp:
    case kFormatOs2Bmp:
      return "4, 8 or 24";
    default:
      return "none";
  }
}

int16_t DefaultDepth(int16_t format, int16_t bits) {
  if (DepthAccepted(format, bits)) return bits;
  switch (format) {
    case kFormatPcx:
    case kFormatGif:
      return 8;
    case kFormatTif:
      return bits > 8 ? 24 : 8;
    case kFormatTga:
      return bits > 8 ? 24 : 8;
    case kFormatBmp:
    case kFormatOs2Bmp:
      return bits > 8 ? 24 : bits <= 4 ? 4 : 8;
    default:
      return bits;
  }
}

int16_t LoadImage(const std::string& path, BitMap* bitMap, int16_t* format) {
  FileInfo info{};
  int16_t status = GetFileInfo(path.c_str(), &info);
  if (status != SUCCESS) return status;
  *format = info.Format;
  const char* name = path.c_str();
  switch (info.Format) {
    case kFormatPcx:
      return LoadPcx(name, bitMap, kToBitMap, kMenuStorage, 0, 0);
    case kFormatGif:
      return LoadGif(name, bitMap, kToBitMap, kMenuStorage, 0, 0);
    case kFormatTif:
      return LoadTif(name, bitMap, kToBitMap, kMenuStorage, 0, 0);
    case kFormatTga:
      return LoadTga(name, bitMap, kToBitMap, kMenuStorage, 0, 0);
    case kFormatBmp:
    case kFormatOs2Bmp:
      return LoadBmp(name, bitMap, kToBitMap, kMenuStorage, 0, 0);
    case kFormatOrva:
    case kFormatJfif:
    case kFormatJtif:
      InitBitMap(bitMap, 0, 0, 0);
      return DecompressToBitMap(name, bitMap, kDecompressOutputCode);
    default:
      return ERR_FORMAT;
  }
}

int16_t SaveImage(const std::string& path, BitMap* bitMap, int16_t format, int16_t bits) {
  const char* name = path.c_str();
  switch (format) {
    case kFormatPcx:
      return SavePcx(name, bitMap, bits);
    case kFormatGif:
      return SaveGif(name, bitMap, bits);
    case kFormatTif:
      return SaveTif(name, bitMap, bits);
    case kFormatTga:
      return SaveTga(name, bitMap, bits);
    case kFormatBmp:
      return SaveBmp(name, bitMap, bits, 1);
    case kFormatOs2Bmp:
      return SaveBmp(name, bitMap, bits, 2);
    default:
      return ERR_ARGUMENT;
  }
}
