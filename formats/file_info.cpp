// Format detection. The first 1000 bytes of the file serve the tests that look only at a header
// (TGA, BMP, PCX, ORVA); the TIFF, GIF and JPEG tests read the file itself. A test never reads
// bytes beyond those the file holds: the scratch buffer starts zeroed and every test first checks
// that the file is long enough for the fields it examines.
#include "formats/file_info.h"

#include <cstring>

#include "core/file_access.h"
#include "core/status.h"
#include "formats/tga.h"
#include "formats/tiff.h"

namespace {

constexpr uint16_t kScratchBytes = 1000;
constexpr int kJpegSegmentLimit = 100;
constexpr uint16_t kJpegSegmentMaximum = 1000;

int16_t jpegComponents = 0;

uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Le32(const uint8_t* p) {
  return Le16(p) | static_cast<uint32_t>(Le16(p + 2)) << 16;
}

struct Scratch {
  uint8_t bytes[kScratchBytes];
  uint16_t length;
};

bool Rewind(int16_t file) {
  return DosSeek(file, 0, DOS_SEEK_SET) == 0;
}

bool ReadExactly(int16_t file, uint8_t* buffer, uint16_t count) {
  return ReadFileBytes(file, buffer, count) == count;
}

bool Skip(int16_t file, uint32_t count) {
  if (count == 0) return true;
  if (count > 0x7FFFFFFF) return false;
  return DosSeek(file, static_cast<int32_t>(count), DOS_SEEK_CUR) >= 0;
}

// Truevision TGA: the header validity test and plausible sizes. TGA has no signature, so the
// origin (at most 2000) and depth (at most 32) must look like an image's. The size may be up to
// what a BitMap holds (32767): a limit of 4000 turned away the photographs of today's cameras.
constexpr uint16_t kTgaMaxSide = 32767;

bool TestTga(const Scratch& s, FileInfo* info) {
  if (s.length < kTgaHeaderBytes || !TgaHeaderValid(s.bytes)) return false;
  const uint8_t* h = s.bytes;
  if (Le16(h + 8) > 2000 || Le16(h + 10) > 2000 || Le16(h + 12) > kTgaMaxSide ||
      Le16(h + 14) > kTgaMaxSide || h[16] > 32) {
    return false;
  }
  info->Format = static_cast<uint8_t>(FILE_FORMAT_TGA);
  info->Width = static_cast<int16_t>(Le16(h + 12));
  info->Height = static_cast<int16_t>(Le16(h + 14));
  info->BitsPerPixel = h[16];
  return true;
}

// BMP: "BM", then the info header. The OS/2 1.x header (12 bytes) has 16-bit width and height;
// the Windows headers (40 bytes and the later 52, 56, 108, 124) and the OS/2 2.x header (64)
// have 32-bit ones, the height negative for rows stored top first.
bool TestBmp(const Scratch& s, FileInfo* info) {
  if (s.length < 30 || Le16(s.bytes) != 0x4D42) return false;
  info->Format = static_cast<uint8_t>(FILE_FORMAT_BMP);
  uint32_t headerSize = Le32(s.bytes + 14);
  bool wide = headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 64 ||
              headerSize == 108 || headerSize == 124;
  if (wide) {
    // The magnitude in unsigned arithmetic: -2^31 has no positive int32_t.
    uint32_t height = Le32(s.bytes + 22);
    if (static_cast<int32_t>(height) < 0) height = 0u - height;
    info->Width = static_cast<int16_t>(Le16(s.bytes + 18));
    info->Height = static_cast<int16_t>(height);
    info->BitsPerPixel = static_cast<int16_t>(Le16(s.bytes + 28));
    return true;
  }
  info->Width = static_cast<int16_t>(Le16(s.bytes + 18));
  info->Height = static_cast<int16_t>(Le16(s.bytes + 20));
  info->BitsPerPixel = static_cast<int16_t>(Le16(s.bytes + 24));
  return info->BitsPerPixel >= 1 && info->BitsPerPixel <= 32;
}

// ZSoft PCX: manufacturer 10, version 5 or 3.
bool TestPcx(const Scratch& s, FileInfo* info) {
  if (s.length < 66 || s.bytes[0] != 10 || (s.bytes[1] != 5 && s.bytes[1] != 3)) return false;
  info->Format = static_cast<uint8_t>(FILE_FORMAT_PCX);
  info->Width = static_cast<int16_t>(Le16(s.bytes + 8) - Le16(s.bytes + 4) + 1);
  info->Height = static_cast<int16_t>(Le16(s.bytes + 10) - Le16(s.bytes + 6) + 1);
  info->BitsPerPixel = static_cast<int16_t>(s.bytes[3] * s.bytes[65]);
  return true;
}

bool TestTiff(int16_t file, FileInfo* info) {
  TiffHeader header;
  TiffDirectory directory;
  if (!Rewind(file) || ReadTiffHeader(file, &header) == 0) return false;
  if (ReadTiffDirectory(file, &header, &directory) == 0) return false;
  bool known = true;
  switch (directory.Compression) {
    case TIFF_COMPRESSION_NONE:
    case TIFF_COMPRESSION_CCITT_RLE:
    case TIFF_COMPRESSION_LZW:
    case TIFF_COMPRESSION_PACKBITS:
      info->Format = static_cast<uint8_t>(FILE_FORMAT_TIFF);
      break;
    case TIFF_COMPRESSION_JPEG:
      info->Format = static_cast<uint8_t>(FILE_FORMAT_JTIF);
      break;
    default:
      known = false;
      break;
  }
  if (known) {
    info->Width = static_cast<int16_t>(directory.Width);
    info->Height = static_cast<int16_t>(directory.Height);
    info->BitsPerPixel = static_cast<int16_t>(directory.BitsPerPixel);
  }
  FreeTiffDirectory(&directory);
  return known;
}

// GIF: the signature, the global colour table and any extensions skipped, then the first image
// descriptor, whose size is the image's (the logical screen may be larger).
bool TestGif(int16_t file, FileInfo* info) {
  uint8_t screen[13];
  if (!Rewind(file) || !ReadExactly(file, screen, 13) || std::memcmp(screen, "GIF", 3) != 0) {
    return false;
  }
  if ((screen[10] & 0x80) != 0 && !Skip(file, 3u * (2u << (screen[10] & 7)))) return false;
  uint8_t byte = 0;
  if (!ReadExactly(file, &byte, 1)) return false;
  while (byte == '!') {
    uint8_t size = 0;
    if (!ReadExactly(file, &size, 1)) return false;  // the label
    for (;;) {
      if (!ReadExactly(file, &size, 1)) return false;
      if (size == 0) break;
      if (!Skip(file, size)) return false;
    }
    if (!ReadExactly(file, &byte, 1)) return false;
  }
  uint8_t descriptor[9];
  if (byte != ',' || !ReadExactly(file, descriptor, 9)) return false;
  info->Format = static_cast<uint8_t>(FILE_FORMAT_GIF);
  info->Width = static_cast<int16_t>(Le16(descriptor + 4));
  info->Height = static_cast<int16_t>(Le16(descriptor + 6));
  info->BitsPerPixel = static_cast<int16_t>((screen[10] & 7) + 1);
  return true;
}

// The library's compressed files: "ORVA", the flags at 6, width and height at 16 and 18.
bool TestOrva(const Scratch& s, FileInfo* info) {
  if (s.length < 20 || std::memcmp(s.bytes, "ORVA", 4) != 0) return false;
  info->Format = static_cast<uint8_t>(FILE_FORMAT_ORVA);
  info->Width = static_cast<int16_t>(Le16(s.bytes + 16));
  uint16_t height = Le16(s.bytes + 18);
  if ((s.bytes[6] & 0x80) != 0) height = static_cast<uint16_t>(height * 2);
  info->Height = static_cast<int16_t>(height);
  info->BitsPerPixel = (s.bytes[6] & 0x40) != 0 ? 8 : 24;
  return true;
}

bool ReadBig16(int16_t file, uint16_t* value) {
  uint8_t b[2];
  if (!ReadExactly(file, b, 2)) return false;
  *value = static_cast<uint16_t>(b[0] << 8 | b[1]);
  return true;
}

// The JPEG size scan from the start-of-image marker at `position`: marker segments are skipped
// up to the baseline start of frame (SOF0, T.81 B.2.2), whose height, width and component count
// are taken. A stream whose frame is not baseline (progressive SOF2, say) reaches its first scan
// (SOS), its end (EOI) or a byte that does not begin a marker before any SOF0: it is still a
// JPEG stream, reported with size 0.
bool ScanJpeg(int16_t file, uint16_t position, FileInfo* info) {
  if (DosSeek(file, position + 2, DOS_SEEK_SET) != position + 2) return false;
  uint16_t marker = 0;
  uint16_t length = 0;
  if (!ReadBig16(file, &marker)) return false;
  if (marker == 0xFFE0) {
    if (!ReadBig16(file, &length) || length < 2 || !Skip(file, length - 2u)) return false;
    if (!ReadBig16(file, &marker)) return false;
  }
  for (int segment = 0;; ++segment) {
    if (segment == kJpegSegmentLimit) return true;
    if (marker == 0xFFC0) break;
    if ((marker & 0xFF00) != 0xFF00 || marker == 0xFFDA || marker == 0xFFD9) return true;
    if (!ReadBig16(file, &length) || length < 2 || !Skip(file, length - 2u)) return false;
    if (!ReadBig16(file, &marker)) return false;
  }
  uint8_t frame[kJpegSegmentMaximum];
  if (!ReadBig16(file, &length) || length < 2 + 6 || length - 2u > kJpegSegmentMaximum)
    return false;
  if (!ReadExactly(file, frame, static_cast<uint16_t>(length - 2))) return false;
  info->Height = static_cast<int16_t>(frame[1] << 8 | frame[2]);
  info->Width = static_cast<int16_t>(frame[3] << 8 | frame[4]);
  jpegComponents = frame[5];
  return true;
}

bool TestJpeg(int16_t file, const Scratch& s, FileInfo* info) {
  for (uint16_t p = 0; p + 2 < s.length && p <= kScratchBytes - 2; ++p) {
    if (s.bytes[p] != 0xFF || s.bytes[p + 1] != 0xD8 || s.bytes[p + 2] != 0xFF) continue;
    if (!ScanJpeg(file, p, info)) return false;
    info->Format = static_cast<uint8_t>(FILE_FORMAT_JFIF);
    info->BitsPerPixel = 24;
    return true;
  }
  return false;
}

bool Recognise(int16_t file, const Scratch& s, FileInfo* info) {
  return TestTga(s, info) || TestBmp(s, info) || TestPcx(s, info) || TestTiff(file, info) ||
         TestGif(file, info) || TestOrva(s, info) || TestJpeg(file, s, info);
}

}  // namespace

int16_t GetFileInfo(const char* fileName, FileInfo* info) {
  int16_t file = OpenFile(fileName, OPEN_READ_BINARY, OPEN_MODE_READ);
  if (file < 0) return ERR_OPEN;
  Scratch scratch{};
  scratch.length = ReadFileBytes(file, scratch.bytes, kScratchBytes);
  if (scratch.length == 0) {
    DosClose(file);
    return ERR_READ;
  }
  info->Format = 0;
  info->Width = 0;
  info->Height = 0;
  info->BitsPerPixel = 0;
  int32_t length = DosFileLength(file);
  info->FileSize = length < 0 ? 0 : static_cast<uint32_t>(length);
  bool known = Recognise(file, scratch, info);
  DosClose(file);
  return known ? SUCCESS : ERR_FORMAT;
}

int16_t JpegComponentCount() {
  return jpegComponents;
}

void SetJpegComponentCount(int16_t count) {
  jpegComponents = count;
}
