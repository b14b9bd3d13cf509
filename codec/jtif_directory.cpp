// The JTIF container: a little-endian TIFF 6.0 file with one image file directory at offset 8,
// JPEG tables referenced by the JPEGQTables, JPEGDCTables and JPEGACTables tags (519-521, the
// TIFF 6.0 section 22 scheme, Compression 6) and tiles located by TileOffsets and
// TileByteCounts (324, 325). Everything up to the first coded tile is written at the start; the
// two tile arrays are rewritten in place when the last tile is done.
//
// Layout after the directory: BitsPerSample values, ReferenceBlackWhite (colour), XResolution,
// YResolution, the quantisation table offsets and tables, the DC and then the AC table offsets
// and tables (one per component, shared tables written again), the two tile arrays, the tiles.
#include <cstring>

#include "codec/encoder_internal.h"
#include "codec/quality.h"
#include "codec/tables.h"
#include "core/status.h"

namespace {

constexpr uint16_t kShort = 3;
constexpr uint16_t kLong = 4;
constexpr uint16_t kRational = 5;

struct Layout {
  uint32_t Entries;         // E
  uint32_t Samples;         // n
  uint32_t BitsPerSample;   // B
  uint32_t ReferenceBlack;  // B + 2n
  uint32_t Resolution;      // X
  uint32_t QuantOffsets;    // Q
  uint32_t DcOffsets;       // D
  uint32_t AcOffsets;       // A
  uint32_t TileArrays;      // O
  uint32_t Tiles;           // T
};

Layout ComputeLayout(const EncoderState* e) {
  Layout l{};
  const bool colour = e->Components == 3;
  l.Samples = static_cast<uint32_t>(e->Components);
  l.Entries = colour ? 24 : 21;
  l.Tiles = e->Params.TileCount;
  l.BitsPerSample = 14 + 12 * l.Entries;
  l.ReferenceBlack = l.BitsPerSample + 2 * l.Samples;
  l.Resolution = l.ReferenceBlack + (colour ? 24 : 0);
  l.QuantOffsets = l.Resolution + 16;
  l.DcOffsets = l.QuantOffsets + 68 * l.Samples;
  uint32_t next = l.DcOffsets + 4 * l.Samples;
  for (int16_t c = 0; c < e->Components; ++c) {
    next += 16u + HuffmanValueCount(e->DcTable[e->DcNumber[c]]);
  }
  l.AcOffsets = next;
  next += 4 * l.Samples;
  for (int16_t c = 0; c < e->Components; ++c) {
    next += 16u + HuffmanValueCount(e->AcTable[e->AcNumber[c]]);
  }
  l.TileArrays = next;
  return l;
}

class TiffWriter {
 public:
  explicit TiffWriter(EncoderState* e) : e_(e) {}
  void Byte(uint8_t b) {
    if (status_ == 0) status_ = OutputByte(e_, b);
  }
  void Short(uint16_t v) {
    if (status_ == 0) status_ = OutputWord16Le(e_, v);
  }
  void Long(uint32_t v) {
    if (status_ == 0) status_ = OutputWord32Le(e_, v);
  }
  void Bytes(const void* bytes, uint32_t count) {
    if (status_ == 0) status_ = OutputBytes(e_, static_cast<const uint8_t*>(bytes), count);
  }
  // One 12-byte entry; a value that fits is stored left-justified.
  void Entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    Short(tag);
    Short(type);
    Long(count);
    if (type == kShort && count == 1 && tag != 258) {
      Short(static_cast<uint16_t>(value));
      Short(0);
    } else {
      Long(value);
    }
  }
  void EntryTwoShorts(uint16_t tag, uint16_t first, uint16_t second) {
    Short(tag);
    Short(kShort);
    Long(2);
    Short(first);
    Short(second);
  }
  int16_t Status() const { return status_; }

 private:
  EncoderState* e_;
  int16_t status_ = 0;
};

void WriteDouble(TiffWriter& w, double value) {
  uint8_t bytes[8];
  std::memcpy(bytes, &value, 8);  // the host is little-endian, as the file
  w.Bytes(bytes, 8);
}

}  // namespace

int16_t WriteTiffHeaders(EncoderState* e) {
  const EncodeParams& p = e->Params;
  const Layout l = ComputeLayout(e);
  const bool colour = e->Components == 3;
  const uint32_t n = l.Samples;
  TiffWriter w(e);

  const uint8_t header[8] = {0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00};
  w.Bytes(header, 8);
  w.Short(static_cast<uint16_t>(l.Entries));
  w.Entry(254, kLong, 1, 0);         // NewSubfileType
  w.Entry(256, kLong, 1, p.Width);   // ImageWidth
  w.Entry(257, kLong, 1, p.Height);  // ImageLength
  // BitsPerSample and the tile arrays are given by offset even for a count of 1: the readers of
  // this system (and the files written so far) locate them that way.
  w.Entry(258, kShort, n, l.BitsPerSample);
  w.Entry(259, kLong, 1, 6);                     // Compression: JPEG
  w.Entry(262, kShort, 1, colour ? 6 : 0);       // PhotometricInterpretation
  w.Entry(277, kShort, 1, n);                    // SamplesPerPixel
  w.Entry(282, kRational, 1, l.Resolution);      // XResolution
  w.Entry(283, kRational, 1, l.Resolution + 8);  // YResolution
  w.Entry(284, kShort, 1, 1);                    // PlanarConfiguration: chunky
  w.Entry(296, kShort, 1, static_cast<uint32_t>(p.DensityUnits) + 1);   // ResolutionUnit
  w.Entry(322, kShort, 1, p.TileWidth);                                 // TileWidth
  w.Entry(323, kShort, 1, p.TileLength);                                // TileLength
  w.Entry(324, kLong, l.Tiles, l.TileArrays);                           // TileOffsets
  w.Entry(325, kLong, l.Tiles, l.TileArrays + 4 * l.Tiles);             // TileByteCounts
  w.Entry(512, kShort, 1, 0);                                           // JPEGProc: baseline
  w.Entry(515, kShort, 1, p.RestartInterval);                           // JPEGRestartInterval
  w.Entry(519, kLong, n, l.QuantOffsets);                               // JPEGQTables
  w.Entry(520, kLong, n, l.DcOffsets);                                  // JPEGDCTables
  w.Entry(521, kLong, n, l.AcOffsets);                                  // JPEGACTables
  w.Entry(274, kShort, 1, GetCompressSettings()->TopDownRows ? 3 : 1);  // Orientation
  if (colour) {
    w.Entry(528, kShort, 1, 2);
    w.EntryTwoShorts(530, static_cast<uint16_t>(p.HSampling[0]),
                     static_cast<uint16_t>(p.VSampling[0]));  // YCbCrSubSampling
    w.Entry(532, kLong, 6, l.ReferenceBlack);                 // ReferenceBlackWhite
  }
  w.Long(0);  // no further directory

  for (uint32_t i = 0; i < n; ++i)
    w.Short(8);
  if (colour) {
    const uint32_t referenceBlackWhite[6] = {0, 255, 128, 255, 128, 255};
    for (uint32_t v : referenceBlackWhite)
      w.Long(v);
  }
  WriteDouble(w, p.XDensity);
  WriteDouble(w, p.YDensity);

  for (uint32_t c = 0; c < n; ++c)
    w.Long(l.QuantOffsets + 4 * n + 64 * c);
  for (uint32_t c = 0; c < n; ++c)
    w.Bytes(e->ScaledQuant[e->QuantNumber[c]], 64);

  uint32_t offset = l.DcOffsets + 4 * n;
  for (uint32_t c = 0; c < n; ++c) {
    w.Long(offset);
    offset += 16u + HuffmanValueCount(e->DcTable[e->DcNumber[c]]);
  }
  for (uint32_t c = 0; c < n; ++c) {
    const uint8_t* table = e->DcTable[e->DcNumber[c]];
    w.Bytes(table, 16u + HuffmanValueCount(table));
  }
  offset = l.AcOffsets + 4 * n;
  for (uint32_t c = 0; c < n; ++c) {
    w.Long(offset);
    offset += 16u + HuffmanValueCount(e->AcTable[e->AcNumber[c]]);
  }
  for (uint32_t c = 0; c < n; ++c) {
    const uint8_t* table = e->AcTable[e->AcNumber[c]];
    w.Bytes(table, 16u + HuffmanValueCount(table));
  }
  for (uint32_t i = 0; i < 2 * l.Tiles; ++i)
    w.Long(0);  // placeholders
  return w.Status();
}

int16_t WriteTiffTrailer(EncoderState* e) {
  const Layout l = ComputeLayout(e);
  // Both arrays in one piece: offsets, then byte counts, little-endian.
  const uint32_t bytes = 8 * l.Tiles;
  uint8_t small[64];
  uint8_t* out = bytes <= sizeof(small) ? small : static_cast<uint8_t*>(AllocateCodecTable(bytes));
  if (out == nullptr) return ERR_NO_MEMORY;
  for (uint32_t i = 0; i < l.Tiles; ++i) {
    const uint32_t values[2] = {e->TileOffsets[i], e->TileByteCounts[i]};
    for (int a = 0; a < 2; ++a) {
      uint8_t* p = out + 4 * (i + a * l.Tiles);
      p[0] = static_cast<uint8_t>(values[a]);
      p[1] = static_cast<uint8_t>(values[a] >> 8);
      p[2] = static_cast<uint8_t>(values[a] >> 16);
      p[3] = static_cast<uint8_t>(values[a] >> 24);
    }
  }
  const int16_t status = OutputAt(e, static_cast<int32_t>(l.TileArrays), out, bytes);
  if (out != small) FreeCodecTable(out);
  return status;
}
