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
#include "tools/cli/png_io.h"

namespace {

constexpr int16_t kToBitMap = 4;              // LOAD_TO_BITMAP
constexpr uint16_t kMenuStorage = 2;          // expanded, extended or disk memory
constexpr int16_t kDecompressOutputCode = 3;  // the menu's code for DecompressToBitMap

// Each character goes through unsigned char because std::tolower is undefined for negative values,
// which a plain char can hold for bytes above 127.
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
    case kFormatPng:
      return "PNG";
    default:
      return "?";
  }
}

// The word is matched in lower case, so "TIFF" and "tif" give the same code. The ORVA, JFIF and
// JTIF codes have no word here, in step with SaveImage, which has no case for them. The 0 for an
// unknown word is not the code of any format, so callers can test for it.
int16_t FormatFromName(const std::string& name) {
  std::string n = Lower(name);
  if (n == "pcx") return kFormatPcx;
  if (n == "gif") return kFormatGif;
  if (n == "tif" || n == "tiff") return kFormatTif;
  if (n == "tga") return kFormatTga;
  if (n == "bmp") return kFormatBmp;
  if (n == "os2bmp" || n == "os2" || n == "pm") return kFormatOs2Bmp;
  if (n == "png") return kFormatPng;
  return 0;
}

int16_t FormatFromPath(const std::string& path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  // A dot that stands before the last slash belongs to a folder name: in "out.d/picture" the dot
  // is at 3 and the slash at 5, so there is no extension. A path that ends in a dot passes this
  // test with an empty extension, which FormatFromName answers with 0.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return 0;
  return FormatFromName(path.substr(dot + 1));
}

// AcceptedDepths spells out the same lists as text, so a depth added or removed here has to be
// changed there too. KeepingDepth picks its answer through this function.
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
    case kFormatPng:
      return bits == 8 || bits == 24;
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
    case kFormatPng:
      return "8 or 24";
    default:
      return "none";
  }
}

namespace {

bool IsBlack(const uint8_t* rgb) {
  return rgb[0] == 0 && rgb[1] == 0 && rgb[2] == 0;
}

bool IsWhite(const uint8_t* rgb) {
  return rgb[0] == 255 && rgb[1] == 255 && rgb[2] == 255;
}

// Palette entry 0 black and entry 1 white: what the PCX and BMP savers write for 1-bit pixels.
bool BlackThenWhite(const BitMap* b) {
  // Palette entries are three bytes each, so entry 1 starts at byte 3. The match is exact: an
  // entry of 254, 254, 254 does not count as white.
  return IsBlack(b->Palette) && IsWhite(b->Palette + 3);
}

// The two entries are black and white in either order (TIFF says which with its photometric
// interpretation).
bool BlackAndWhite(const BitMap* b) {
  return BlackThenWhite(b) || (IsWhite(b->Palette) && IsBlack(b->Palette + 3));
}

}  // namespace

// The answer is worked out from the depths and the palette alone, without looking at pixels.
// Images deeper than 8 bits carry their colours in the pixels and are settled first; the rest of
// the function deals with palette images. KeepingDepth relies on the empty string as its test for
// a kept picture, so a new loss needs a text here to be avoided there.
std::string DepthLoss(int16_t format, const BitMap* bitMap, int16_t bits) {
  const int16_t src = bitMap->BitsPerPixel;
  if (src > 8) {
    if (bits >= 24) return "";
    if (bits == 16) return src == 16 ? "" : "keeps only 5 bits of each colour channel";
    if (bits == 8) return "reduces it to 256 colours";
    if (bits == 4) return "reduces it to 16 greys";
    return "makes it black and white";
  }
  // True colour holds any palette, and so do 8 bits in the formats other than BMP. The two BMP
  // kinds go on, because at 8 bits the answer for them depends on the source: a 1-bit image in red
  // and blue is turned black and white, while a 4-bit one keeps its palette.
  if (bits >= 24 || (bits == 8 && format != kFormatBmp && format != kFormatOs2Bmp)) return "";
  if (bits == 16) return "keeps only 5 bits of each colour channel";
  const bool bmp = format == kFormatBmp || format == kFormatOs2Bmp;
  if (src == 1) {
    // The BMP and PCX savers give 1-bit pixels a black and white palette of their own.
    bool kept = format == kFormatTif ? BlackAndWhite(bitMap) : BlackThenWhite(bitMap);
    if (format == kFormatPcx && bits == 8) kept = true;  // the image's palette follows the rows
    return kept ? "" : "turns its colours black and white";
  }
  if (bits == 8) return "";  // BMP from 2 to 8 bits: the image's own palette
  if (bits == 4) {
    if (src <= 4 && (bmp || format == kFormatPcx)) return "";
    return "turns its colours into 16 greys";
  }
  // Only a palette image of more than 1 bit going to 1 bit is left by now.
  return "makes it black and white";
}

// A 1-bit image in red and blue saved as BMP shows the search: 1 bit is not accepted, 4 and 8 bits
// are accepted but lose the colours, 16 and 32 are not accepted, so the answer is 24.
int16_t KeepingDepth(int16_t format, const BitMap* bitMap) {
  const int16_t own = bitMap->BitsPerPixel;
  if (DepthAccepted(format, own) && DepthLoss(format, bitMap, own).empty()) return own;
  // The depths rise, so the first match is the smallest that keeps the picture. Depths up to the
  // image's own are passed over, since its own has already been tried.
  for (int16_t bits : {1, 4, 8, 16, 24, 32}) {
    if (bits > own && DepthAccepted(format, bits) && DepthLoss(format, bitMap, bits).empty()) {
      return bits;
    }
  }
  // Nothing the format takes keeps a deep image whole: the nearest below it.
  for (int16_t bits : {24, 16, 8}) {
    // The depths fall here, so a 32-bit image goes to BMP at 24 bits and a 24-bit image goes to
    // GIF at 8.
    if (bits <= own && DepthAccepted(format, bits)) return bits;
  }
  // Reached for a format that DepthAccepted knows no depth for, such as ORVA.
  return 8;
}

int16_t LoadImage(const std::string& path, BitMap* bitMap, int16_t* format) {
  // PNG is recognised by its content, not its extension, and before the toolkit is asked, because
  // GetFileInfo does not know that format.
  if (IsPngFile(path)) {
    *format = kFormatPng;
    return LoadPng(path, bitMap);
  }
  FileInfo info{};
  int16_t status = GetFileInfo(path.c_str(), &info);
  // On this return `format` has not been written. Past this point it is set before the loader
  // runs, so a caller can name the format even when the load itself fails.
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
      // The compressed formats share one path, and the bitmap starts out with zero width, height
      // and depth before the decompressor receives it.
      InitBitMap(bitMap, 0, 0, 0);
      return DecompressToBitMap(name, bitMap, kDecompressOutputCode);
    default:
      return ERR_FORMAT;
  }
}

// The depth is handed to the saver as it stands; DepthAccepted is the check to make beforehand.
// Formats that LoadImage reads but this function has no saver for, such as JFIF, end in
// ERR_ARGUMENT.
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
    case kFormatPng:
      return SavePng(path, bitMap, bits);
    default:
      return ERR_ARGUMENT;
  }
}
