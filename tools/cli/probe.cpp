// A look at JPEG frame headers and TIFF directories for the orva tool's messages.
#include "tools/cli/probe.h"

#include <cstdio>
#include <vector>

namespace {

constexpr size_t kScanBytes = 1000;  // where the file-information query looks for a JPEG start

class File {
 public:
  explicit File(const std::string& path) : f_(std::fopen(path.c_str(), "rb")) {}
  ~File() {
    if (f_ != nullptr) std::fclose(f_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool Open() const { return f_ != nullptr; }
  bool Seek(long at) { return std::fseek(f_, at, SEEK_SET) == 0; }
  long Tell() { return std::ftell(f_); }
  bool Read(uint8_t* out, size_t n) { return std::fread(out, 1, n, f_) == n; }

 private:
  std::FILE* f_;
};

uint16_t Big16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

bool IsStartOfFrame(uint8_t m) {
  // C0..CF except DHT (C4), JPG (C8) and DAC (CC).
  return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

}  // namespace

JpegProbe ProbeJpeg(const std::string& path) {
  JpegProbe probe;
  File file(path);
  if (!file.Open()) return probe;
  std::vector<uint8_t> head(kScanBytes);
  size_t got = 0;
  while (got < head.size() && file.Read(&head[got], 1))
    ++got;
  size_t start = got;
  for (size_t p = 0; p + 2 < got; ++p) {
    if (head[p] == 0xFF && head[p + 1] == 0xD8 && head[p + 2] == 0xFF) {
      start = p;
      break;
    }
  }
  if (start >= got || !file.Seek(static_cast<long>(start + 2))) return probe;
  for (int segments = 0; segments < 1000; ++segments) {
    uint8_t marker[2];
    if (!file.Read(marker, 2) || marker[0] != 0xFF) return probe;
    while (marker[1] == 0xFF) {  // fill bytes before a marker
      if (!file.Read(marker + 1, 1)) return probe;
    }
    if (marker[1] == 0xD9 || marker[1] == 0xDA) return probe;  // EOI or SOS before any frame
    uint8_t length[2];
    if (!file.Read(length, 2) || Big16(length) < 2) return probe;
    if (IsStartOfFrame(marker[1])) {
      uint8_t frame[6];
      if (Big16(length) < 8 || !file.Read(frame, 6)) return probe;
      probe.found = true;
      probe.marker = marker[1];
      probe.height = Big16(frame + 1);
      probe.width = Big16(frame + 3);
      probe.components = frame[5];
      return probe;
    }
    if (!file.Seek(file.Tell() + Big16(length) - 2)) return probe;
  }
  return probe;
}

std::string UnsupportedJpegKind(const JpegProbe& probe) {
  if (!probe.found || probe.marker == 0xC0 || probe.marker == 0xC1) return "";
  switch (probe.marker) {
    case 0xC2:
      return "progressive JPEG";
    case 0xC3:
      return "lossless JPEG";
    case 0xC5:
    case 0xC6:
    case 0xC7:
      return "hierarchical JPEG";
    case 0xC9:
      return "arithmetic-coded JPEG";
    case 0xCA:
      return "progressive arithmetic-coded JPEG";
    default:
      return "arithmetic-coded JPEG";
  }
}

TiffProbe ProbeTiff(const std::string& path) {
  TiffProbe probe;
  File file(path);
  uint8_t h[8];
  if (!file.Open() || !file.Read(h, 8)) return probe;
  bool little = h[0] == 'I' && h[1] == 'I';
  bool big = h[0] == 'M' && h[1] == 'M';
  auto u16 = [&](const uint8_t* p) -> uint32_t {
    return little ? p[0] | p[1] << 8 : p[0] << 8 | p[1];
  };
  auto u32 = [&](const uint8_t* p) -> uint32_t {
    return little ? u16(p) | u16(p + 2) << 16 : u16(p) << 16 | u16(p + 2);
  };
  if ((!little && !big) || u16(h + 2) != 42) return probe;
  probe.isTiff = true;
  uint8_t count[2];
  if (!file.Seek(static_cast<long>(u32(h + 4))) || !file.Read(count, 2)) return probe;
  // The toolkit's JTIF writer: little-endian, the directory at offset 8, tiles and the three
  // JPEG table tags of the old TIFF 6.0 JPEG scheme.
  int own = little && u32(h + 4) == 8 ? 0 : -100;
  for (uint32_t i = 0; i < u16(count); ++i) {
    uint8_t e[12];
    if (!file.Read(e, 12)) break;
    uint32_t tag = u16(e);
    uint32_t type = u16(e + 2);
    if (tag == 259) probe.compression = type == 4 ? u32(e + 8) : u16(e + 8);
    if (tag == 322 || tag == 324 || tag == 512 || tag == 519 || tag == 520 || tag == 521) ++own;
  }
  probe.ownJtif = probe.compression == 6 && own == 6;
  return probe;
}

std::string TiffCompressionName(uint32_t compression) {
  switch (compression) {
    case 1:
    case 2:
    case 5:
    case 32773:
      return "";
    case 3:
      return "CCITT Group 3 compression (3)";
    case 4:
      return "CCITT Group 4 compression (4)";
    case 6:
      return "old-style JPEG compression (6) from another program";
    case 7:
      return "JPEG compression (7)";
    case 8:
    case 32946:
      return "Deflate compression";
    case 34712:
      return "JPEG 2000 compression";
    case 50000:
      return "Zstandard compression";
    default:
      return "compression " + std::to_string(compression);
  }
}
