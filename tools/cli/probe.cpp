// A look at JPEG frame headers and TIFF directories for the orva tool's messages.
#include "tools/cli/probe.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kScanBytes = 1000;  // where the file-information query looks for a JPEG start

// Owns the stream and closes it when it goes out of scope. The other methods need a stream, so
// Open has to be checked first.
class File {
 public:
  explicit File(const std::string& path) : f_(std::fopen(path.c_str(), "rb")) {}
  ~File() {
    if (f_ != nullptr) std::fclose(f_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool Open() const { return f_ != nullptr; }
  bool Seek(long at, int origin = SEEK_SET) { return std::fseek(f_, at, origin) == 0; }
  long Tell() { return std::ftell(f_); }
  // Succeeds only when all `n` bytes arrive; a shorter read counts as a failure.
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

// Walks the segments from the first start-of-image to the first frame header. Each early return
// hands back the probe without `found` set, so a damaged file and one that is no JPEG look the
// same to the caller.
JpegProbe ProbeJpeg(const std::string& path) {
  JpegProbe probe;
  File file(path);
  if (!file.Open()) return probe;
  std::vector<uint8_t> head(kScanBytes);
  size_t got = 0;
  // Read one byte at a time because File::Read does not tell how much a short read delivered, and
  // the file may be smaller than the scan range.
  while (got < head.size() && file.Read(&head[got], 1))
    ++got;
  size_t start = got;
  for (size_t p = 0; p + 2 < got; ++p) {
    if (head[p] == 0xFF && head[p + 1] == 0xD8 && head[p + 2] == 0xFF) {
      start = p;
      break;
    }
  }
  // `start` still equals `got` when nothing was found. The seek passes the two bytes of the start
  // marker and lands on the 0xFF of the next one.
  if (start >= got || !file.Seek(static_cast<long>(start + 2))) return probe;
  // The limit ends the walk through a file that is a very long chain of segments.
  for (int segments = 0; segments < 1000; ++segments) {
    uint8_t marker[2];
    if (!file.Read(marker, 2) || marker[0] != 0xFF) return probe;
    while (marker[1] == 0xFF) {  // fill bytes before a marker
      if (!file.Read(marker + 1, 1)) return probe;
    }
    if (marker[1] == 0xD9 || marker[1] == 0xDA) return probe;  // EOI or SOS before any frame
    uint8_t length[2];
    // The length counts its own two bytes, so less than 2 is invalid.
    if (!file.Read(length, 2) || Big16(length) < 2) return probe;
    if (IsStartOfFrame(marker[1])) {
      uint8_t frame[6];
      // Two length bytes plus the six read here make 8: sample precision, height, width and the
      // number of components.
      if (Big16(length) < 8 || !file.Read(frame, 6)) return probe;
      probe.found = true;
      probe.marker = marker[1];
      probe.height = Big16(frame + 1);
      probe.width = Big16(frame + 3);
      probe.components = frame[5];
      return probe;
    }
    // The two length bytes have already been read: a segment of length 16 has 14 more to skip.
    if (!file.Seek(file.Tell() + Big16(length) - 2)) return probe;
  }
  return probe;
}

// The empty string covers baseline and extended sequential frames, and also a probe that found no
// frame, so it does not prove that the file is a JPEG.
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

// Reads the header, then one directory, then the strip tables, and returns what it has as soon as
// a step fails. A file cut off after its header is thus still reported as TIFF.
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
  uint8_t offsets[12] = {};
  uint8_t counts[12] = {};
  uint32_t rowsPerStrip = 0xFFFFFFFF;
  // Type 4 is a 32-bit value; others are read as 16 bits. A short value fills the first two bytes
  // of its field, so a big-endian 6 read as 32 bits would come out as 393216.
  auto value = [&](const uint8_t* e) { return u16(e + 2) == 4 ? u32(e + 8) : u16(e + 8); };
  for (uint32_t i = 0; i < u16(count); ++i) {
    uint8_t e[12];
    if (!file.Read(e, 12)) break;
    uint32_t tag = u16(e);
    if (tag == 257) probe.height = value(e);
    if (tag == 259) probe.compression = value(e);
    // Strip offsets and byte counts are usually arrays, so the raw entry is kept and decoded once
    // the directory has been read.
    if (tag == 273) std::memcpy(offsets, e, 12);
    if (tag == 278) rowsPerStrip = value(e);
    if (tag == 279) std::memcpy(counts, e, 12);
    if (tag == 322 || tag == 324 || tag == 512 || tag == 519 || tag == 520 || tag == 521) ++own;
  }
  // Each of the six tags occurring once brings the count from 0 to 6. A file of another byte order
  // or directory position starts at -100.
  probe.ownJtif = probe.compression == 6 && own == 6;
  // The strips: each entry's values stand in the entry when they fit in 4 bytes, else at its
  // offset. A strip that reaches past the end of the file lost its rows from that point.
  const uint32_t strips = u32(offsets + 4);
  // Both tables must exist and have the same number of entries. The upper bound keeps a damaged
  // count from asking for a huge buffer.
  if (strips == 0 || strips != u32(counts + 4) || strips > 65536 || probe.height == 0) {
    return probe;
  }
  if (!file.Seek(0, SEEK_END)) return probe;
  const uint64_t length = static_cast<uint64_t>(file.Tell());
  auto entries = [&](const uint8_t* e, std::vector<uint32_t>* out) {
    const uint32_t size = u16(e + 2) == 4 ? 4 : 2;
    std::vector<uint8_t> bytes(strips * size);
    // Two 16-bit values fit in the entry itself; three need 6 bytes and are read from the offset.
    if (strips * size <= 4) {
      std::memcpy(bytes.data(), e + 8, bytes.size());
    } else if (!file.Seek(static_cast<long>(u32(e + 8))) ||
               !file.Read(bytes.data(), bytes.size())) {
      return false;
    }
    for (uint32_t k = 0; k < strips; ++k)
      out->push_back(size == 4 ? u32(&bytes[4 * k]) : u16(&bytes[2 * k]));
    return true;
  };
  std::vector<uint32_t> starts, sizes;
  if (!entries(offsets, &starts) || !entries(counts, &sizes)) return probe;
  // Without the tag the value is still 0xFFFFFFFF, which means a single strip holding the whole
  // image.
  if (rowsPerStrip == 0 || rowsPerStrip > probe.height) rowsPerStrip = probe.height;
  uint64_t missing = 0;
  for (uint32_t k = 0; k < strips; ++k) {
    const uint64_t first = uint64_t{k} * rowsPerStrip;
    // Strips past the image height, as when each colour plane has its own set, are not counted.
    if (first >= probe.height) break;
    // The last strip may be shorter: at height 100 with 16 rows each, strip 6 starts at row 96 and
    // has 4.
    const uint64_t rows = std::min<uint64_t>(rowsPerStrip, probe.height - first);
    // Added in 64 bits, since two 32-bit values could wrap and look as if they ended inside the
    // file.
    const uint64_t end = uint64_t{starts[k]} + sizes[k];
    if (sizes[k] == 0 || end <= length) continue;
    const uint64_t cut = starts[k] >= length ? sizes[k] : end - length;
    // The lost share of bytes is turned into rows, rounded up. A strip of 16 rows and 1000 bytes
    // with 300 past the end loses 4.8 rows, counted as 5. For compressed data this is an estimate.
    missing += (rows * cut + sizes[k] - 1) / sizes[k];
  }
  probe.rowsPastEnd = static_cast<uint32_t>(std::min<uint64_t>(missing, probe.height));
  return probe;
}

// The empty string means there is nothing to name: no compression, CCITT run lengths (2), LZW (5)
// and PackBits (32773). An unlisted number is put into the text, so the message still identifies
// it.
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
