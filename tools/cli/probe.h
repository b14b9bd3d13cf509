// What the orva tool reads of a file's first bytes to tell a user more than a status code can:
// the kind of JPEG frame a JFIF-family file holds, and what a TIFF file's compression is.
#pragma once

#include <cstdint>
#include <string>

struct JpegProbe {
  bool found = false;  // a start-of-frame marker was reached
  uint8_t marker = 0;  // its second byte: 0xC0 baseline, 0xC1 extended, 0xC2 progressive, ...
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t components = 0;
};

// Walks the marker segments of the JPEG stream that starts within the first 1000 bytes of
// `path` (as the file-information query finds it) up to the first start-of-frame marker.
JpegProbe ProbeJpeg(const std::string& path);
// "" for a baseline frame (0xC0) or none found; otherwise what the frame is, in words
// ("progressive JPEG").
std::string UnsupportedJpegKind(const JpegProbe& probe);

struct TiffProbe {
  bool isTiff = false;
  uint32_t compression = 1;
  bool ownJtif = false;  // the directory is laid out as this toolkit's JTIF writer lays it out
  uint32_t height = 0;
  uint32_t rowsPastEnd = 0;  // rows of strips that reach past the end of the file
};
TiffProbe ProbeTiff(const std::string& path);
// "JPEG compression (7)" and the like for a TIFF compression the loaders do not read; "" else.
std::string TiffCompressionName(uint32_t compression);
