// PCX loader: the 128-byte header, the palettes (16 entries in the header, 256 after the byte 0Ch
// at the end of the file), the run-length decoder, the plane merges, the file-backed row source
// and the compression source opener.
//
// Layouts: one plane of 1, 4 or 8 bits is a BitMap row as it stands. Four 1-bit planes (EGA
// colour: plane 0 is bit 0 of the colour) merge into 4-bit pixels, two per byte, high nibble
// first. Three 8-bit planes (red, green, blue lines) merge into 24-bit pixels red, green, blue.
// Rows are stored top to bottom (Orientation 2).
#include <cstring>

#include "core/file_access.h"
#include "core/status.h"
#include "formats/byte_io.h"
#include "formats/loader.h"
#include "formats/pcx.h"
#include "platform/dos.h"
#include "platform/far_heap.h"

namespace {

constexpr uint8_t kManufacturer = 10;
constexpr uint8_t kPaletteMarker = 12;
constexpr int32_t kTrailingPaletteBytes = 769;
constexpr uint16_t kDecoderStartBytes = 16384;
constexpr uint32_t kSourceInputBytes = 4096;

struct PcxLayout {
  int16_t Width;
  int16_t Height;
  uint16_t BitsPerPlane;
  uint16_t Planes;
  uint16_t LineBytes;  // bytes per line of one plane
  int16_t BitsPerPixel;
  uint16_t RowBytes;  // BytesPerLine of the BitMap
};

// The pending run of the decoder: it continues into the next line.
struct PcxRun {
  uint16_t Count = 0;
  uint8_t Value = 0;
};

// Decodes one plane line of `n` bytes; bytes at `keep` or beyond are consumed but not stored.
// `next` gives the next input byte or -1 at the end of the data. Returns the bytes produced.
template <typename Next>
uint32_t DecodeLine(Next& next, PcxRun& run, uint8_t* out, uint32_t n, uint32_t keep) {
  if (keep > n) keep = n;
  std::memset(out, 0, keep);
  uint32_t at = 0;
  while (at < n) {
    if (run.Count > 0) {
      uint32_t k = run.Count < n - at ? run.Count : n - at;
      if (at < keep) {
        uint32_t stored = k < keep - at ? k : keep - at;
        std::memset(out + at, run.Value, stored);
      }
      run.Count = static_cast<uint16_t>(run.Count - k);
      at += k;
      continue;
    }
    int byte = next();
    if (byte < 0) break;
    if (byte >= 0xC0) {
      int value = next();
      if (value < 0) break;
      run.Count = static_cast<uint16_t>(byte & 0x3F);
      run.Value = static_cast<uint8_t>(value);
      continue;
    }
    if (at < keep) out[at] = static_cast<uint8_t>(byte);
    ++at;
  }
  return at;
}

// Four 1-bit planes to 4-bit pixels (the first `used` bytes of each line): pixel k of byte j is
// (plane 3 bit) × 8 + ... + (plane 0 bit).
void MergeFourPlanes(const uint8_t* planes, uint16_t lineBytes, uint32_t used, uint8_t* row,
                     uint16_t rowBytes) {
  std::memset(row, 0, rowBytes);
  for (uint32_t j = 0; j < used; ++j) {
    const uint8_t p0 = planes[j], p1 = planes[lineBytes + j], p2 = planes[2u * lineBytes + j],
                  p3 = planes[3u * lineBytes + j];
    for (uint32_t k = 0; k < 8; k += 2) {
      uint32_t out = j * 4 + k / 2;
      if (out >= rowBytes) return;
      uint32_t hi = 7 - k, lo = 6 - k;
      uint8_t first = static_cast<uint8_t>(((p3 >> hi) & 1) << 3 | ((p2 >> hi) & 1) << 2 |
                                           ((p1 >> hi) & 1) << 1 | ((p0 >> hi) & 1));
      uint8_t second = static_cast<uint8_t>(((p3 >> lo) & 1) << 3 | ((p2 >> lo) & 1) << 2 |
                                            ((p1 >> lo) & 1) << 1 | ((p0 >> lo) & 1));
      row[out] = static_cast<uint8_t>(first << 4 | second);
    }
  }
}

// Three 8-bit planes (red, green, blue lines) to pixels red, green, blue.
void MergeThreePlanes(const uint8_t* planes, uint16_t lineBytes, int16_t width, uint8_t* row,
                      uint16_t rowBytes) {
  std::memset(row, 0, rowBytes);
  for (uint32_t k = 0; k < static_cast<uint32_t>(width); ++k) {
    row[3 * k] = planes[k];
    row[3 * k + 1] = planes[lineBytes + k];
    row[3 * k + 2] = planes[2u * lineBytes + k];
  }
}

// Decodes one file row (every plane line) into BitMap row `row` of `layout.RowBytes` bytes;
// `planes` holds Planes × LineBytes bytes when there is more than one plane. False when the data
// ended before the row did (the rest of the row is 0).
template <typename Next>
bool DecodeRow(Next& next, PcxRun& run, const PcxLayout& layout, uint8_t* planes, uint8_t* row) {
  if (layout.Planes == 1) {
    uint32_t got = DecodeLine(next, run, row, layout.LineBytes, layout.RowBytes);
    if (layout.LineBytes < layout.RowBytes) {
      std::memset(row + layout.LineBytes, 0, layout.RowBytes - layout.LineBytes);
    }
    return got == layout.LineBytes;
  }
  // Only the bytes that hold pixels are kept of each plane line; the rest is consumed.
  const uint32_t pixelBytes = static_cast<uint32_t>(RowBytes(layout.Width, layout.BitsPerPlane));
  const uint32_t keep = pixelBytes < layout.LineBytes ? pixelBytes : layout.LineBytes;
  bool complete = true;
  for (uint32_t p = 0; p < layout.Planes; ++p) {
    if (DecodeLine(next, run, planes + p * layout.LineBytes, layout.LineBytes, keep) !=
        layout.LineBytes) {
      complete = false;
    }
  }
  if (layout.Planes == 4) {
    MergeFourPlanes(planes, layout.LineBytes, keep, row, layout.RowBytes);
  } else {
    MergeThreePlanes(planes, layout.LineBytes, layout.Width, row, layout.RowBytes);
  }
  return complete;
}

int16_t ParseLayout(const uint8_t* bytes, PcxLayout* layout) {
  ByteReader r{bytes, kPcxHeaderBytes};
  if (r.U8(0) != kManufacturer) return ERR_FORMAT;
  int32_t width = static_cast<int32_t>(r.U16(8)) - r.U16(4) + 1;
  int32_t height = static_cast<int32_t>(r.U16(10)) - r.U16(6) + 1;
  uint16_t bits = r.U8(3);
  uint16_t planes = r.U8(65);
  bool supported = (planes == 1 && (bits == 1 || bits == 4 || bits == 8)) ||
                   (planes == 4 && bits == 1) || (planes == 3 && bits == 8);
  if (!supported) return ERR_VARIANT;
  int16_t depth = static_cast<int16_t>(bits * planes);
  int16_t status = CheckLoadGeometry(width, height, depth);
  if (status != SUCCESS) return status;
  layout->Width = static_cast<int16_t>(width);
  layout->Height = static_cast<int16_t>(height);
  layout->BitsPerPlane = bits;
  layout->Planes = planes;
  layout->LineBytes = r.U16(66);
  layout->BitsPerPixel = depth;
  layout->RowBytes = static_cast<uint16_t>(PaddedRowBytes(width, depth));
  // A plane line shorter than the image's pixels cannot hold them.
  if (layout->LineBytes < RowBytes(width, bits)) return ERR_FORMAT;
  return SUCCESS;
}

// The 256-colour palette: the byte 12 and 768 bytes of red, green, blue ending the file.
int16_t ReadTrailingPalette(int16_t file, uint8_t* palette) {
  int32_t length = DosFileLength(file);
  int32_t at = length - kTrailingPaletteBytes;
  if (at < static_cast<int32_t>(kPcxHeaderBytes)) return ERR_READ;
  if (DosSeek(file, at, DOS_SEEK_SET) != at) return ERR_SEEK;
  uint8_t marker = 0;
  if (ReadFileBytes(file, &marker, 1) != 1 || marker != kPaletteMarker) return ERR_READ;
  if (ReadFileBytes(file, palette, 768) != 768) return ERR_READ;
  if (DosSeek(file, kPcxHeaderBytes, DOS_SEEK_SET) != kPcxHeaderBytes) return ERR_SEEK;
  return SUCCESS;
}

void HeaderPalette(const uint8_t* header, uint16_t colours, uint8_t* palette) {
  uint16_t entries = colours < 16 ? colours : 16;
  std::memcpy(palette, header + 16, 3u * entries);
  // A two-colour file always shows two different colours.
  if (colours == 2 && std::memcmp(palette, palette + 3, 3) == 0) {
    for (int c = 0; c < 3; ++c)
      palette[3 + c] = static_cast<uint8_t>(~palette[c]);
  }
}

// Decoding position of the row source: the next undecoded file byte, the run pending there, and
// the decoded bytes (whole rows) before it.
struct PcxPosition {
  uint32_t FilePosition;
  uint32_t Delivered;
  PcxRun Run;
};

// State block of a file-backed PCX BitMap. Requests go forward through the rows; a request that
// starts inside the row decoded last goes back to that row's start (`Last`), one before it
// restarts from the first pixel byte.
struct PcxRowSource {
  uint32_t FirstPixel;
  PcxLayout Layout;
  PcxPosition Next;
  PcxPosition Last;
};

// Input of the row source: a local buffer read from the file at the state's position.
struct SourceInput {
  int16_t file;
  uint8_t* buffer;
  uint32_t fill = 0;
  uint32_t position = 0;
  uint32_t consumed = 0;  // bytes taken, to advance FilePosition
  bool ended = false;     // the file has no more bytes
  int operator()() {
    if (position >= fill) {
      if (ended) return -1;
      fill = ReadFileAll(file, buffer, kSourceInputBytes);
      position = 0;
      if (fill == 0) {
        ended = true;
        return -1;
      }
    }
    ++consumed;
    return buffer[position++];
  }
};

void RestartSource(PcxRowSource* source) {
  source->Next = PcxPosition{source->FirstPixel, 0, PcxRun{}};
  source->Last = source->Next;
}

int16_t OpenPcxRows(int16_t, void* state) {
  RestartSource(static_cast<PcxRowSource*>(state));
  return SUCCESS;
}

uint16_t ReadPcxFileRows(int16_t file, uint32_t offset, uint8_t* buffer, uint16_t count,
                         void* state) {
  auto* source = static_cast<PcxRowSource*>(state);
  const PcxLayout& layout = source->Layout;
  const uint32_t rowBytes = layout.RowBytes;
  if (offset < source->Last.Delivered) {
    RestartSource(source);
  } else if (offset < source->Next.Delivered) {
    source->Next = source->Last;
  }
  uint32_t planeBytes =
      layout.Planes > 1 ? static_cast<uint32_t>(layout.Planes) * layout.LineBytes : 0;
  auto* scratch = static_cast<uint8_t*>(FarAlloc(kSourceInputBytes + rowBytes + planeBytes));
  if (scratch == nullptr) return 0;
  const uint32_t start = source->Next.FilePosition;
  if (start > 0x7FFFFFFF ||
      DosSeek(file, static_cast<int32_t>(start), DOS_SEEK_SET) != static_cast<int32_t>(start)) {
    FarFree(scratch);
    return 0;
  }
  SourceInput input{file, scratch};
  uint8_t* row = scratch + kSourceInputBytes;
  uint8_t* planes = row + rowBytes;
  const uint32_t totalBytes = rowBytes * static_cast<uint32_t>(layout.Height);
  uint32_t placed = 0;
  while (placed < count && source->Next.Delivered < totalBytes) {
    const uint32_t want = offset + placed;
    if (input.ended && source->Next.Run.Count == 0 && want >= source->Next.Delivered + rowBytes) {
      // Past the end of the data every row decodes to zeros: go straight to the wanted row.
      source->Next.Delivered = want / rowBytes * rowBytes;
    }
    source->Last = source->Next;
    DecodeRow(input, source->Next.Run, layout, planes, row);
    const uint32_t rowStart = source->Next.Delivered;
    source->Next.Delivered += rowBytes;
    source->Next.FilePosition = start + input.consumed;
    if (want >= rowStart && want < source->Next.Delivered) {
      uint32_t from = want - rowStart;
      uint32_t take = rowBytes - from < count - placed ? rowBytes - from : count - placed;
      std::memcpy(buffer + placed, row + from, take);
      placed += take;
    }
  }
  FarFree(scratch);
  return static_cast<uint16_t>(placed);
}

struct Load {
  int16_t file = -1;
  BitMap* bitMap = nullptr;
  uint8_t* rowBuffer = nullptr;
  uint8_t* planeBuffer = nullptr;
  bool decoderStarted = false;
};

int16_t Finish(Load& load, int16_t status, bool freeStorage) {
  if (load.decoderStarted) StopReadAhead();
  FarFree(load.rowBuffer);
  FarFree(load.planeBuffer);
  if (load.file >= 0) DosClose(load.file);
  if (freeStorage && BitMapHasStorage(load.bitMap)) FreeBitMap(load.bitMap);
  return status;
}

struct ReadAheadInput {
  int16_t file;
  bool ended = false;  // the file had no more bytes
  int operator()() {
    const int byte = ReadAheadByte(file);
    if (byte < 0) ended = true;
    return byte;
  }
};

}  // namespace

int16_t LoadPcx(const char* fileName, BitMap* bitMap, int16_t destinations, uint16_t storageOptions,
                int16_t x, int16_t y) {
  int16_t status = CheckLoadDestinations(destinations);
  if (status != SUCCESS) return status;
  ValidateBitMap(bitMap);
  if (fileName == nullptr) return ERR_NULL_NAME;
  Load load;
  load.bitMap = bitMap;
  load.file = OpenFile(fileName, OPEN_READ_BINARY, OPEN_MODE_READ);
  if (load.file < 0) return ERR_OPEN;

  uint8_t header[kPcxHeaderBytes];
  if (ReadFileBytes(load.file, header, kPcxHeaderBytes) != kPcxHeaderBytes) {
    return Finish(load, ERR_FORMAT, false);
  }
  PcxLayout layout{};
  status = ParseLayout(header, &layout);
  if (status != SUCCESS) return Finish(load, status, false);

  // 2 to the power of the depth as a 16-bit value: 0 for 24 bits.
  const uint16_t colours = static_cast<uint16_t>(1u << layout.BitsPerPixel);
  uint8_t palette[768] = {};
  if (colours == 256) {
    status = ReadTrailingPalette(load.file, palette);
    if (status != SUCCESS) return Finish(load, status, false);
  } else {
    HeaderPalette(header, colours, palette);
  }

  LoadImageInfo info{};
  info.Width = layout.Width;
  info.Height = layout.Height;
  info.BitsPerPixel = layout.BitsPerPixel;
  info.ColorCount = colours;
  info.Palette = palette;
  info.Orientation = 2;
  info.BgrOrder = 0;
  info.FileFormat = FILE_FORMAT_PCX;
  status = PrepareLoadBitMap(bitMap, info, load.file, fileName, destinations, storageOptions, x, y);
  if (status != SUCCESS) return Finish(load, status, false);

  if ((bitMap->Flags & BITMAP_FILE_BACKED) != 0) {
    PcxRowSource source{};
    source.FirstPixel = kPcxHeaderBytes;
    source.Layout = layout;
    RestartSource(&source);
    status = InstallRowSource(bitMap, load.file, ReadPcxFileRows, CloseRowsFile, &source,
                              sizeof source, layout.RowBytes);
    if (status == SUCCESS) bitMap->OpenRows = OpenPcxRows;
    return status;
  }
  ClearRowSource(bitMap);

  const bool direct = LoadsDirectly(bitMap, destinations);
  if (layout.Planes > 1) {
    load.planeBuffer = static_cast<uint8_t*>(
        FarAlloc(static_cast<uint32_t>(layout.Planes) * layout.LineBytes + 4));
    if (load.planeBuffer == nullptr) return Finish(load, ERR_NO_MEMORY, true);
  }
  if (!direct) {
    load.rowBuffer = static_cast<uint8_t*>(FarAlloc(layout.RowBytes + 20u));
    if (load.rowBuffer == nullptr) return Finish(load, ERR_NO_MEMORY, true);
  }
  StartReadAheadHalving(kDecoderStartBytes);
  load.decoderStarted = true;

  ReadAheadInput input{load.file};
  PcxRun run;
  for (int32_t r = 0; r < layout.Height; ++r) {
    uint8_t* row = load.rowBuffer;
    if (direct) {
      row = GetBitMapRowAddress(bitMap, static_cast<int16_t>(r), 0);
      if (row == nullptr) break;
    }
    if (!DecodeRow(input, run, layout, load.planeBuffer, row)) NoteFilledRows(1);
    status = DeliverLoadedRow(bitMap, destinations, row, static_cast<int16_t>(r), direct);
    if (status != SUCCESS) return Finish(load, status, (destinations & LOAD_TO_BITMAP) != 0);
    if (input.ended && run.Count == 0 && LoadMayStopAtDataEnd(bitMap, destinations)) {
      NoteFilledRows(layout.Height - 1 - r);
      break;
    }
  }
  return Finish(load, SUCCESS, false);
}

int16_t OpenPcxSource(const char* fileName, int16_t* width, int16_t* height,
                      uint16_t storageOptions, int16_t mode, int16_t* grey) {
  BitMap* source = BeginCompressionSource();
  if (LoadPcx(fileName, source, LOAD_TO_BITMAP, storageOptions, 0, 0) != SUCCESS) return 0;
  if (source->BitsPerPixel < 8) {
    FreeBitMap(source);
    return ERR_SOURCE;
  }
  source->Orientation = static_cast<uint8_t>(mode);
  return FinishCompressionSource(width, height, grey);
}
