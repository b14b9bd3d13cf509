// JTIF reader: the little-endian TIFF directory of a JPEG-in-TIFF file (TIFF 6.0 section 22,
// Compression 6) as the JTIF writer lays it out, its JPEG tables and its tile arrays.
//
// The entries are matched in file order against the writer's list of expected tags; each
// expected entry must carry the writer's field type (and count, where it is fixed). Three
// YCbCr tags may stand anywhere: 528 (value 2), 530 YCbCrSubSampling and 532
// ReferenceBlackWhite (exactly 0 255 128 255 128 255); 529 YCbCrCoefficients is refused and
// every other tag ignored. As the writer does, the table and tile arrays are always reached
// through an offset, even when they hold one value.
#include <cstring>

#include "codec/codec_state.h"
#include "codec/decoder_core.h"
#include "core/status.h"

namespace {

constexpr uint16_t kShort = 3;
constexpr uint16_t kLong = 4;
constexpr uint16_t kRational = 5;
constexpr uint32_t kAnyCount = 0;

struct ExpectedTag {
  uint16_t Tag;
  uint16_t Type;
  uint32_t Count;  // kAnyCount: not checked
};

// The JTIF writer's entries, in its order (274 follows 521 out of ascending order).
constexpr ExpectedTag kExpected[] = {
    {254, kLong, 1},           // NewSubfileType
    {256, kLong, 1},           // ImageWidth
    {257, kLong, 1},           // ImageLength
    {258, kShort, kAnyCount},  // BitsPerSample
    {259, kLong, 1},           // Compression
    {262, kShort, 1},          // PhotometricInterpretation
    {277, kShort, 1},          // SamplesPerPixel
    {282, kRational, 1},       // XResolution
    {283, kRational, 1},       // YResolution
    {284, kShort, 1},          // PlanarConfiguration
    {296, kShort, 1},          // ResolutionUnit
    {322, kShort, 1},          // TileWidth
    {323, kShort, 1},          // TileLength
    {324, kLong, kAnyCount},   // TileOffsets
    {325, kLong, kAnyCount},   // TileByteCounts
    {512, kShort, 1},          // JPEGProc
    {515, kShort, 1},          // JPEGRestartInterval
    {519, kLong, kAnyCount},   // JPEGQTables
    {520, kLong, kAnyCount},   // JPEGDCTables
    {521, kLong, kAnyCount},   // JPEGACTables
    {274, kShort, 1},          // Orientation
};
constexpr int kExpectedCount = sizeof(kExpected) / sizeof(kExpected[0]);
constexpr int kRequiredMatches = 20;  // all but Orientation
constexpr uint16_t kMinEntries = 20;

constexpr uint8_t kTiffHeader[8] = {0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00};
constexpr uint32_t kReferenceBlackWhite[6] = {0, 255, 128, 255, 128, 255};

struct Entry {
  uint16_t Tag;
  uint16_t Type;
  uint32_t Count;
  uint32_t Value;  // the 4 value bytes as a little-endian number (a SHORT in its low half)
};

struct Directory {
  uint32_t Width = 0, Height = 0;
  uint32_t TileWidth = 65535, TileLength = 65535;
  uint32_t TileOffsetsAt = 0, TileBytesAt = 0, TileCount = 0, TileBytesCount = 0;
  uint32_t TablesAt[3] = {}, TableCounts[3] = {};  // quantisation, DC, AC
  uint32_t XResolutionAt = 0, YResolutionAt = 0;
  uint32_t ReferenceAt = 0;
  bool HasReference = false;
  int16_t Samples = 0;
};

int16_t ReadEntry(DecodeInput* in, Entry* e) {
  int16_t status = InputLittleEndian16(in, &e->Tag);
  if (status == 0) status = InputLittleEndian16(in, &e->Type);
  if (status == 0) status = InputLittleEndian32(in, &e->Count);
  if (status == 0) status = InputLittleEndian32(in, &e->Value);
  return status;
}

uint16_t Low16(uint32_t v) {
  return static_cast<uint16_t>(v & 0xFFFF);
}
uint16_t High16(uint32_t v) {
  return static_cast<uint16_t>(v >> 16);
}

bool ValidFactor(uint16_t f) {
  return f == 1 || f == 2 || f == 4;
}

// The three tags accepted wherever they stand.
int16_t UseYCbCrTag(const Entry& e, DecodeParams* params, Directory* d) {
  switch (e.Tag) {
    case 528:
      if (e.Type != kShort || e.Count != 1 || Low16(e.Value) != 2) return ERR_FORMAT;
      return 0;
    case 530: {
      if (e.Type != kShort || e.Count != 2) return ERR_FORMAT;
      const uint16_t h = Low16(e.Value);
      const uint16_t v = High16(e.Value);
      if (!ValidFactor(h) || !ValidFactor(v)) return ERR_FORMAT;
      params->HSampling[0] = static_cast<int16_t>(h);
      params->VSampling[0] = static_cast<int16_t>(v);
      for (int i = 1; i < 3; ++i)
        params->HSampling[i] = params->VSampling[i] = 1;
      return 0;
    }
    case 532:
      if (e.Type != kLong || e.Count != 6) return ERR_FORMAT;
      d->ReferenceAt = e.Value;
      d->HasReference = true;
      return 0;
    default:
      return ERR_FORMAT;
  }
}

int16_t UseExpectedTag(const Entry& e, DecodeParams* params, DecoderHeaders* h, Directory* d) {
  switch (e.Tag) {
    case 254:
      return e.Value != 0 ? ERR_FORMAT : 0;
    case 256:
      d->Width = e.Value;
      return 0;
    case 257:
      d->Height = e.Value;
      return 0;
    case 259:
      return e.Value != 6 ? ERR_FORMAT : 0;
    case 262:
      switch (Low16(e.Value)) {
        case 0:
        case 1:
          params->TableSet = TABLE_SET_GREY;
          return 0;
        case 2:
          params->TableSet = 2;
          return 0;
        case 5:
          params->TableSet = 3;
          return 0;
        case 6:
          params->TableSet = TABLE_SET_COLOUR;
          return 0;
        default:
          return ERR_FORMAT;
      }
    case 277:
      if (Low16(e.Value) != 1 && Low16(e.Value) != 3) return ERR_FORMAT;
      d->Samples = static_cast<int16_t>(Low16(e.Value));
      return 0;
    case 282:
      d->XResolutionAt = e.Value;
      return 0;
    case 283:
      d->YResolutionAt = e.Value;
      return 0;
    case 322:
      d->TileWidth = Low16(e.Value);
      return 0;
    case 323:
      d->TileLength = Low16(e.Value);
      return 0;
    case 324:
      d->TileOffsetsAt = e.Value;
      d->TileCount = e.Count;
      return 0;
    case 325:
      d->TileBytesAt = e.Value;
      d->TileBytesCount = e.Count;
      return 0;
    case 515:
      params->RestartInterval = Low16(e.Value);
      return 0;
    case 519:
    case 520:
    case 521: {
      const int kind = e.Tag - 519;
      d->TablesAt[kind] = e.Value;
      d->TableCounts[kind] = e.Count;
      return 0;
    }
    case 274: {
      const uint16_t o = Low16(e.Value);
      h->OrientationTag = static_cast<int16_t>(o > 8 ? 9 : o);
      return 0;
    }
    default:
      return 0;  // read and not used
  }
}

int16_t ReadLongArray(DecodeInput* in, uint32_t at, uint32_t count, uint32_t* values) {
  int16_t status = InputSeek(in, at);
  for (uint32_t i = 0; status == 0 && i < count; ++i)
    status = InputLittleEndian32(in, &values[i]);
  return status;
}

int16_t ReadDouble(DecodeInput* in, uint32_t at, double* value) {
  uint8_t b[8];
  int16_t status = InputSeek(in, at);
  if (status == 0) status = InputBytes(in, b, 8);
  if (status == 0) std::memcpy(value, b, 8);  // the writer stores the host double's bytes
  return status;
}

// One Huffman table at `at`: 16 counts, then their values (at most `maxValues`).
int16_t ReadHuffmanTable(DecodeInput* in, uint32_t at, uint8_t* table, uint16_t maxValues) {
  int16_t status = InputSeek(in, at);
  if (status == 0) status = InputBytes(in, table, 16);
  if (status < 0) return status;
  const uint16_t values = HuffmanValueCount(table);
  if (values > maxValues) return ERR_FORMAT;
  return InputBytes(in, table + 16, values);
}

// Places table `index` of a kind into one of two slots: the first two distinct tables get slots
// 0 and 1, a table equal to one already placed shares its slot. -1 when a third distinct table
// appears.
int PlaceTable(uint8_t (*slots)[kAcTableBytes], uint8_t* used, const uint8_t* table,
               uint16_t bytes) {
  for (int s = 0; s < 2; ++s) {
    if (used[s] != SLOT_EMPTY && std::memcmp(slots[s], table, bytes) == 0) return s;
  }
  for (int s = 0; s < 2; ++s) {
    if (used[s] == SLOT_EMPTY) {
      std::memcpy(slots[s], table, bytes);
      used[s] = SLOT_DEFINED;
      return s;
    }
  }
  return -1;
}

int16_t ReadTables(DecodeInput* in, DecodeParams* params, DecoderHeaders* h, const Directory& d) {
  const int16_t n = h->ComponentCount;
  for (int kind = 0; kind < 3; ++kind) {
    if (d.TableCounts[kind] < static_cast<uint32_t>(n) || d.TableCounts[kind] > 4) {
      return d.TableCounts[kind] > 4 ? ERR_FORMAT
                                     : (kind == 0   ? ERR_QUANT_TABLE
                                        : kind == 1 ? ERR_DC_TABLE
                                                    : ERR_AC_TABLE);
    }
  }
  uint32_t offsets[3][4] = {};
  for (int kind = 0; kind < 3; ++kind) {
    int16_t status = ReadLongArray(in, d.TablesAt[kind], static_cast<uint32_t>(n), offsets[kind]);
    if (status < 0) return status;
  }
  for (int i = 0; i < n; ++i) {
    int16_t status = InputSeek(in, offsets[0][i]);
    if (status == 0) status = InputBytes(in, h->Quant[i], 64);
    if (status < 0) return status;
    h->QuantSlot[i] = SLOT_DEFINED;
    params->QuantTables[i] = h->Quant[i];
  }
  // Huffman tables: at most two distinct ones of each class, equal tables merged.
  uint8_t acSlots[2][kAcTableBytes];
  uint8_t dcSlots[2][kAcTableBytes];
  for (int i = 0; i < n; ++i) {
    uint8_t table[kAcTableBytes] = {};
    int16_t status = ReadHuffmanTable(in, offsets[1][i], table, kDcTableBytes - 16);
    if (status < 0) return status;
    int s = PlaceTable(dcSlots, h->DcSlot, table, kDcTableBytes);
    if (s < 0) return ERR_DC_TABLE_COUNT;
    std::memcpy(h->Dc[s], dcSlots[s], kDcTableBytes);
    params->DcTables[i] = h->Dc[s];
    std::memset(table, 0, sizeof(table));
    status = ReadHuffmanTable(in, offsets[2][i], table, kAcTableBytes - 16);
    if (status < 0) return status;
    s = PlaceTable(acSlots, h->AcSlot, table, kAcTableBytes);
    if (s < 0) return ERR_AC_TABLE_COUNT;
    std::memcpy(h->Ac[s], acSlots[s], kAcTableBytes);
    params->AcTables[i] = h->Ac[s];
  }
  return 0;
}

int16_t ReadPieces(DecodeInput* in, DecoderHeaders* h, const Directory& d) {
  // Pieces are decoded one after the other, so each must span the image's width.
  if (d.TileWidth == 0 || d.TileLength == 0 || d.TileWidth < d.Width) return ERR_FORMAT;
  const uint32_t expected = (d.Height + d.TileLength - 1) / d.TileLength;
  if (d.TileCount != expected || d.TileBytesCount != expected || expected == 0) return ERR_FORMAT;
  h->PieceOffsets = static_cast<uint32_t*>(AllocateCodecTable(4 * expected));
  h->PieceBytes = static_cast<uint32_t*>(AllocateCodecTable(4 * expected));
  if (h->PieceOffsets == nullptr || h->PieceBytes == nullptr) return ERR_NO_MEMORY;
  int16_t status = ReadLongArray(in, d.TileOffsetsAt, expected, h->PieceOffsets);
  if (status == 0) status = ReadLongArray(in, d.TileBytesAt, expected, h->PieceBytes);
  if (status < 0) return status;
  h->PieceCount = expected;
  return 0;
}

}  // namespace

int16_t ReadJtifDirectory(DecodeInput* input, DecodeParams* params, DecoderHeaders* headers) {
  uint8_t header[8];
  int16_t status = InputBytes(input, header, 8);
  if (status < 0) return ERR_FORMAT;
  if (std::memcmp(header, kTiffHeader, 8) != 0) return ERR_FORMAT;
  uint16_t entries = 0;
  status = InputLittleEndian16(input, &entries);
  if (status < 0) return status;
  if (entries < kMinEntries) return ERR_FORMAT;

  Directory d;
  int position = 0;
  for (uint16_t i = 0; i < entries; ++i) {
    Entry e{};
    status = ReadEntry(input, &e);
    if (status < 0) return status;
    if (position < kExpectedCount && e.Tag == kExpected[position].Tag) {
      const ExpectedTag& x = kExpected[position];
      if (e.Type != x.Type || (x.Count != kAnyCount && e.Count != x.Count)) return ERR_FORMAT;
      status = UseExpectedTag(e, params, headers, &d);
      ++position;
    } else if (e.Tag == 528 || e.Tag == 530 || e.Tag == 532) {
      status = UseYCbCrTag(e, params, &d);
    } else if (e.Tag == 529) {
      status = ERR_FORMAT;
    }
    if (status < 0) return status;
  }
  if (position < kRequiredMatches) return ERR_FORMAT;
  if (d.Width == 0 || d.Height == 0 || d.Width > 65535 || d.Height > 65535) {
    return d.Width == 0 || d.Height == 0 ? ERR_EMPTY_IMAGE : ERR_FORMAT;
  }
  params->Width = static_cast<uint16_t>(d.Width);
  params->Height = static_cast<uint16_t>(d.Height);
  params->TileWidth = static_cast<uint16_t>(d.TileWidth);
  params->TileLength = static_cast<uint16_t>(d.TileLength);
  headers->ComponentCount = d.Samples;
  if (d.Samples == 1) {
    for (int i = 0; i < 4; ++i)
      params->HSampling[i] = params->VSampling[i] = 0;
    params->HSampling[0] = params->VSampling[0] = 1;
  }
  for (int i = d.Samples; i < 4; ++i)
    params->HSampling[i] = params->VSampling[i] = 0;
  for (int i = 0; i < 4; ++i) {
    params->QuantTables[i] = nullptr;
    params->DcTables[i] = nullptr;
    params->AcTables[i] = nullptr;
  }

  if (d.HasReference) {
    uint32_t reference[6];
    status = ReadLongArray(input, d.ReferenceAt, 6, reference);
    if (status < 0) return status;
    if (std::memcmp(reference, kReferenceBlackWhite, sizeof(reference)) != 0) return ERR_FORMAT;
  }
  if (d.XResolutionAt != 0) status = ReadDouble(input, d.XResolutionAt, &params->XDensity);
  if (status == 0 && d.YResolutionAt != 0) {
    status = ReadDouble(input, d.YResolutionAt, &params->YDensity);
  }
  if (status < 0) return status;
  status = ReadTables(input, params, headers, d);
  if (status < 0) return status;
  return ReadPieces(input, headers, d);
}
