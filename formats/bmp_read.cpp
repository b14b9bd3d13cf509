// BMP loader: BITMAPFILEHEADER (14 bytes), then BITMAPCOREHEADER (OS/2, 12 bytes) or
// BITMAPINFOHEADER (40 bytes) or one of its longer successors (BITMAPV4HEADER 108, BITMAPV5HEADER
// 124, ...), whose first 40 bytes share the BITMAPINFOHEADER layout; the colour table; the pixel
// rows, uncompressed (BI_RGB) or run-length encoded (BI_RLE8, BI_RLE4).
//
// Rows are stored bottom row first unless the height is negative (top row first). A loaded
// BitMap has Orientation 2 (row 0 at the top) and BgrOrder 1; file row i of a bottom-up file
// becomes BitMap row height - 1 - i. A file-backed BitMap reads its rows in file order, so it
// records the file's own origin instead (0 for bottom-up files).
#include <cstring>

#include "core/file_access.h"
#include "core/status.h"
#include "formats/bmp.h"
#include "formats/byte_io.h"
#include "formats/loader.h"
#include "platform/dos.h"
#include "platform/far_heap.h"

namespace {

constexpr uint16_t kSignature = 0x4D42;  // "BM"
constexpr uint32_t kFileHeaderBytes = 14;
constexpr uint32_t kCoreHeaderBytes = 12;
constexpr uint32_t kInfoHeaderBytes = 40;

constexpr uint16_t kBiRgb = 0;
constexpr uint16_t kBiRle8 = 1;
constexpr uint16_t kBiRle4 = 2;

struct BmpLayout {
  bool Os2;
  uint32_t HeaderBytes;
  int32_t Width;
  int32_t Height;  // positive; TopDown tells the row order
  bool TopDown;
  uint16_t BitsPerPixel;
  uint16_t Compression;
  uint32_t ColoursUsed;
  uint32_t DataOffset;  // from the file header
};

struct BmpRowSource {
  uint16_t Compression;
  uint32_t FirstPixel;
};

int16_t ReadLayout(int16_t file, BmpLayout* layout) {
  uint8_t bytes[kFileHeaderBytes + kInfoHeaderBytes] = {};
  if (ReadFileBytes(file, bytes, kFileHeaderBytes) != kFileHeaderBytes) return ERR_FORMAT;
  ByteReader fileHeader{bytes, kFileHeaderBytes};
  if (fileHeader.U16(0) != kSignature) return ERR_FORMAT;
  layout->DataOffset = fileHeader.U32(10);
  uint8_t* info = bytes + kFileHeaderBytes;
  if (ReadFileBytes(file, info, kCoreHeaderBytes) != kCoreHeaderBytes) return ERR_FORMAT;
  ByteReader core{info, kCoreHeaderBytes};
  layout->HeaderBytes = core.U32(0);
  if (layout->HeaderBytes == kCoreHeaderBytes) {
    layout->Os2 = true;
    layout->Width = core.U16(4);
    layout->Height = core.U16(6);
    layout->TopDown = false;
    layout->BitsPerPixel = core.U16(10);
    layout->Compression = kBiRgb;
    layout->ColoursUsed = 0;
    return SUCCESS;
  }
  // OS/2 2.x headers of 16..64 bytes and anything else below 40 bytes.
  if (layout->HeaderBytes < kInfoHeaderBytes) return ERR_VARIANT;
  if (DosSeek(file, kFileHeaderBytes, DOS_SEEK_SET) != static_cast<int32_t>(kFileHeaderBytes)) {
    return ERR_SEEK;
  }
  if (ReadFileBytes(file, info, kInfoHeaderBytes) != kInfoHeaderBytes) return ERR_FORMAT;
  ByteReader r{info, kInfoHeaderBytes};
  layout->Os2 = false;
  layout->Width = static_cast<int32_t>(r.U32(4));
  int32_t height = static_cast<int32_t>(r.U32(8));
  layout->TopDown = height < 0;
  // INT32_MIN has no positive counterpart; it is refused as too large below.
  layout->Height = height == INT32_MIN ? INT32_MAX : (height < 0 ? -height : height);
  layout->BitsPerPixel = r.U16(14);
  uint32_t compression = r.U32(16);
  if (compression > 0xFFFF) return ERR_VARIANT;
  layout->Compression = static_cast<uint16_t>(compression);
  layout->ColoursUsed = r.U32(32);
  return SUCCESS;
}

int16_t CheckLayout(const BmpLayout& l) {
  uint16_t bits = l.BitsPerPixel;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return ERR_VARIANT;
  if (l.Compression == kBiRle8 && bits != 8) return ERR_FORMAT;
  if (l.Compression == kBiRle4 && bits != 4) return ERR_FORMAT;
  if (l.Compression != kBiRgb && l.Compression != kBiRle8 && l.Compression != kBiRle4) {
    return ERR_VARIANT;
  }
  // Run-length encoded bitmaps are bottom-up by definition.
  if (l.TopDown && l.Compression != kBiRgb) return ERR_FORMAT;
  return CheckLoadGeometry(l.Width, l.Height, bits);
}

// The colour table: entries of blue, green, red (and a reserved byte in Windows files) become
// red, green, blue. It starts after the information header of the size the file declares; when
// the file's pixel-data offset lies inside it, the entries before that offset are all it holds.
int16_t ReadPalette(int16_t file, const BmpLayout& l, uint8_t* palette, uint32_t* dataStart) {
  const uint32_t entryBytes = l.Os2 ? 3 : 4;
  const uint32_t start = kFileHeaderBytes + l.HeaderBytes;
  int32_t length = DosFileLength(file);
  const uint32_t fileLength = length < 0 ? 0 : static_cast<uint32_t>(length);
  uint32_t entries = l.BitsPerPixel <= 8 ? 1u << l.BitsPerPixel : 0;
  if (!l.Os2 && l.ColoursUsed != 0 && l.ColoursUsed < entries) entries = l.ColoursUsed;
  const bool offsetPlausible = l.DataOffset >= start && l.DataOffset <= fileLength;
  if (offsetPlausible && (l.DataOffset - start) / entryBytes < entries) {
    entries = (l.DataOffset - start) / entryBytes;
  }
  if (start > 0x7FFFFFFF ||
      DosSeek(file, static_cast<int32_t>(start), DOS_SEEK_SET) != static_cast<int32_t>(start)) {
    return ERR_READ;
  }
  *dataStart = offsetPlausible ? l.DataOffset : start + entries * entryBytes;
  if (entries == 0) return SUCCESS;
  const uint32_t tableBytes = entries * entryBytes;
  auto* table = static_cast<uint8_t*>(FarAlloc(tableBytes));
  if (table == nullptr) return ERR_NO_MEMORY;
  if (ReadFileAll(file, table, tableBytes) != tableBytes) {
    FarFree(table);
    return ERR_READ;
  }
  for (uint32_t i = 0; i < entries; ++i) {
    const uint8_t* e = table + i * entryBytes;
    palette[3 * i] = e[2];
    palette[3 * i + 1] = e[1];
    palette[3 * i + 2] = e[0];
  }
  FarFree(table);
  return SUCCESS;
}

struct Load {
  int16_t file = -1;
  BitMap* bitMap = nullptr;
  int16_t destinations = 0;
  uint8_t* rowBuffer = nullptr;
  bool readAheadStarted = false;
};

int16_t Finish(Load& load, int16_t status, bool freeStorage) {
  if (load.readAheadStarted) StopReadAhead();
  FarFree(load.rowBuffer);
  if (load.file >= 0) DosClose(load.file);
  if (freeStorage && BitMapHasStorage(load.bitMap)) FreeBitMap(load.bitMap);
  return status;
}

// The row of the image that file row `i` holds.
int16_t BitMapRow(const BmpLayout& l, int32_t i) {
  return static_cast<int16_t>(l.TopDown ? i : l.Height - 1 - i);
}

// Row target for file row `i`: the BitMap's own row when addressable, else the row buffer.
uint8_t* RowTarget(Load& load, const BmpLayout& l, int32_t i, bool direct) {
  if (!direct) return load.rowBuffer;
  return GetBitMapRowAddress(load.bitMap, BitMapRow(l, i), 0);
}

int16_t ReadPlainRows(Load& load, const BmpLayout& l, uint16_t rowBytes, bool direct) {
  for (int32_t i = 0; i < l.Height; ++i) {
    uint8_t* row = RowTarget(load, l, i, direct);
    if (row == nullptr) continue;
    uint16_t got = ReadAhead(load.file, row, rowBytes);
    if (got < rowBytes) {
      std::memset(row + got, 0, rowBytes - got);
      NoteFilledRows(1);
    }
    int16_t status = DeliverLoadedRow(load.bitMap, load.destinations, row, BitMapRow(l, i), direct);
    if (status != SUCCESS) return status;
    if (got < rowBytes && LoadMayStopAtDataEnd(load.bitMap, load.destinations)) {
      NoteFilledRows(l.Height - 1 - i);  // the rest stays as the fresh storage reads: zeros
      return SUCCESS;
    }
  }
  return SUCCESS;
}

// BI_RLE8 and BI_RLE4 (the published Windows run-length schemes). Pairs of bytes: a count of 1 or
// more repeats the second byte (RLE4: its two nibbles alternately) count pixels; a count of 0 is
// an escape: 0 end of line, 1 end of bitmap, 2 a delta (right, up) in the next two bytes, 3 or
// more an absolute run of that many pixels, padded to a 16-bit boundary. Runs that pass the end of
// the padded row and deltas that leave the image are errors; data that ends early leaves the
// rest 0.
class RleDecoder {
 public:
  RleDecoder(Load& load, const BmpLayout& l, uint16_t rowBytes, bool direct)
      : load_(load), l_(l), rowBytes_(rowBytes), direct_(direct) {}

  int16_t Run() {
    int16_t status = BeginRow();
    if (status != SUCCESS) return status;
    while (fileRow_ < l_.Height) {
      int count = ReadAheadByte(load_.file);
      int code = count < 0 ? -1 : ReadAheadByte(load_.file);
      if (code < 0) {  // the data ends early
        NoteFilledRows(l_.Height - static_cast<int32_t>(fileRow_));
        break;
      }
      if (count > 0) {
        status = Repeat(static_cast<uint32_t>(count), static_cast<uint8_t>(code));
      } else if (code == 0) {
        status = NextRow(1, 0);
      } else if (code == 1) {
        break;
      } else if (code == 2) {
        int dx = ReadAheadByte(load_.file);
        int dy = dx < 0 ? -1 : ReadAheadByte(load_.file);
        if (dy < 0) {
          NoteFilledRows(l_.Height - static_cast<int32_t>(fileRow_));
          break;
        }
        status = Delta(static_cast<uint32_t>(dx), static_cast<uint32_t>(dy));
      } else {
        status = Absolute(static_cast<uint32_t>(code));
      }
      if (status != SUCCESS) return status;
    }
    // Rows not reached stay 0 (a fresh disk file holds zeros already).
    if (fileRow_ < l_.Height && LoadMayStopAtDataEnd(load_.bitMap, load_.destinations)) {
      return EndRow();
    }
    while (fileRow_ < l_.Height) {
      status = NextRow(1, 0);
      if (status != SUCCESS) return status;
    }
    return SUCCESS;
  }

 private:
  int16_t BeginRow() {
    row_ = nullptr;
    if (fileRow_ >= l_.Height) return SUCCESS;
    row_ = RowTarget(load_, l_, fileRow_, direct_);
    if (row_ != nullptr) std::memset(row_, 0, rowBytes_);
    return SUCCESS;
  }

  int16_t EndRow() {
    if (row_ == nullptr) return SUCCESS;
    return DeliverLoadedRow(load_.bitMap, load_.destinations, row_, BitMapRow(l_, fileRow_),
                            direct_);
  }

  int16_t NextRow(uint32_t rows, uint32_t column) {
    for (uint32_t n = 0; n < rows; ++n) {
      int16_t status = EndRow();
      if (status != SUCCESS) return status;
      ++fileRow_;
      x_ = 0;
      BeginRow();
    }
    x_ = column;
    return SUCCESS;
  }

  void Put(uint8_t value) {
    if (row_ != nullptr && x_ < static_cast<uint32_t>(l_.Width)) {
      if (l_.BitsPerPixel == 8) {
        row_[x_] = value;
      } else {
        uint8_t& b = row_[x_ >> 1];
        b = (x_ & 1) != 0 ? static_cast<uint8_t>((b & 0xF0) | value)
                          : static_cast<uint8_t>(value << 4 | (b & 0x0F));
      }
    }
    ++x_;
  }

  // NOTE: encoders (ImageMagick among them) run the last packet of a row into the row's padding,
  // so a run may reach the end of the padded row; the pixels past the width are dropped.
  bool Fits(uint32_t pixels) const {
    const uint32_t limit = l_.BitsPerPixel == 8 ? rowBytes_ : 2u * rowBytes_;
    return fileRow_ < l_.Height && x_ + pixels <= limit;
  }

  int16_t Repeat(uint32_t count, uint8_t value) {
    if (!Fits(count)) return ERR_FORMAT;
    for (uint32_t k = 0; k < count; ++k) {
      uint8_t v = l_.BitsPerPixel == 8 ? value : (k & 1) == 0 ? value >> 4 : value & 0x0F;
      Put(v);
    }
    return SUCCESS;
  }

  int16_t Absolute(uint32_t count) {
    if (!Fits(count)) return ERR_FORMAT;
    uint32_t bytes = l_.BitsPerPixel == 8 ? count : (count + 1) / 2;
    uint8_t data[256];
    if (ReadAhead(load_.file, data, static_cast<uint16_t>(bytes)) != bytes) {
      // The data ends inside the run: what arrived is all there is.
      return SUCCESS;
    }
    for (uint32_t k = 0; k < count; ++k) {
      uint8_t v = l_.BitsPerPixel == 8 ? data[k]
                  : (k & 1) == 0       ? data[k / 2] >> 4
                                       : data[k / 2] & 0x0F;
      Put(v);
    }
    if ((bytes & 1) != 0) ReadAheadByte(load_.file);
    return SUCCESS;
  }

  int16_t Delta(uint32_t dx, uint32_t dy) {
    uint32_t column = x_ + dx;
    if (column > static_cast<uint32_t>(l_.Width)) return ERR_FORMAT;
    if (static_cast<int64_t>(fileRow_) + dy > l_.Height) return ERR_FORMAT;
    if (dy == 0) {
      x_ = column;
      return SUCCESS;
    }
    return NextRow(dy, column);
  }

  Load& load_;
  const BmpLayout& l_;
  uint16_t rowBytes_;
  bool direct_;
  int32_t fileRow_ = 0;
  uint32_t x_ = 0;
  uint8_t* row_ = nullptr;
};

}  // namespace

uint16_t ReadBmpFileRows(int16_t file, uint32_t offset, uint8_t* buffer, uint16_t count,
                         void* state) {
  const auto* source = static_cast<const BmpRowSource*>(state);
  if (source->Compression != 0) return source->Compression;
  return ReadPlainRows(file, source->FirstPixel, offset, buffer, count);
}

int16_t LoadBmp(const char* fileName, BitMap* bitMap, int16_t destinations, uint16_t storageOptions,
                int16_t x, int16_t y) {
  int16_t status = CheckLoadDestinations(destinations);
  if (status != SUCCESS) return status;
  ValidateBitMap(bitMap);
  if (fileName == nullptr) return ERR_NULL_NAME;
  Load load;
  load.bitMap = bitMap;
  load.destinations = destinations;
  load.file = OpenFile(fileName, OPEN_READ_BINARY, OPEN_MODE_READ);
  if (load.file < 0) return ERR_OPEN;

  BmpLayout layout{};
  status = ReadLayout(load.file, &layout);
  if (status == SUCCESS) status = CheckLayout(layout);
  if (status != SUCCESS) return Finish(load, status, false);
  uint8_t palette[768] = {};
  uint32_t dataStart = 0;
  status = ReadPalette(load.file, layout, palette, &dataStart);
  if (status != SUCCESS) return Finish(load, status, false);
  if (dataStart > 0x7FFFFFFF || DosSeek(load.file, static_cast<int32_t>(dataStart), DOS_SEEK_SET) !=
                                    static_cast<int32_t>(dataStart)) {
    return Finish(load, ERR_SEEK, false);
  }

  LoadImageInfo info{};
  info.Width = static_cast<int16_t>(layout.Width);
  info.Height = static_cast<int16_t>(layout.Height);
  info.BitsPerPixel = static_cast<int16_t>(layout.BitsPerPixel);
  info.ColorCount = layout.BitsPerPixel <= 8 ? static_cast<uint16_t>(1u << layout.BitsPerPixel) : 0;
  info.Palette = palette;
  info.Orientation = 2;
  info.BgrOrder = 1;
  info.FileFormat = FILE_FORMAT_BMP;
  status = PrepareLoadBitMap(bitMap, info, load.file, fileName, destinations, storageOptions, x, y);
  if (status != SUCCESS) return Finish(load, status, false);
  const uint16_t rowBytes =
      static_cast<uint16_t>(PaddedRowBytes(layout.Width, layout.BitsPerPixel));

  if ((bitMap->Flags & BITMAP_FILE_BACKED) != 0) {
    // Only 24-bit uncompressed files can be read row by row from the file.
    if (layout.BitsPerPixel <= 8 || layout.Compression != kBiRgb) {
      DiscardFileBacked(bitMap);
      return Finish(load, ERR_SOURCE, false);
    }
    // Row r of a file-backed BitMap is file row r.
    bitMap->Orientation = layout.TopDown ? 2 : 0;
    BmpRowSource source{layout.Compression, dataStart};
    return InstallRowSource(bitMap, load.file, ReadBmpFileRows, CloseRowsFile, &source,
                            sizeof source, rowBytes);
  }
  ClearRowSource(bitMap);
  const bool direct = LoadsDirectly(bitMap, destinations);
  if (!direct) {
    load.rowBuffer = static_cast<uint8_t*>(FarAlloc(4u * static_cast<uint32_t>(layout.Width) + 4));
    if (load.rowBuffer == nullptr) return Finish(load, ERR_NO_MEMORY, true);
  }
  StartReadAhead();
  load.readAheadStarted = true;
  if (layout.Compression == kBiRgb) {
    status = ReadPlainRows(load, layout, rowBytes, direct);
  } else {
    status = RleDecoder(load, layout, rowBytes, direct).Run();
  }
  return Finish(load, status, status != SUCCESS && (destinations & LOAD_TO_BITMAP) != 0);
}

int16_t OpenBmpSource(const char* fileName, int16_t* width, int16_t* height,
                      uint16_t storageOptions, int16_t mode, int16_t* grey) {
  (void)storageOptions;
  BitMap* source = BeginCompressionSource();
  if (LoadBmp(fileName, source, LOAD_TO_BITMAP, MEM_KEEP_IN_FILE, 0, 0) != SUCCESS) {
    BeginCompressionSource();
    if (LoadBmp(fileName, source, LOAD_TO_BITMAP, MEM_ANY, 0, 0) != SUCCESS) return 0;
  }
  if (source->BitsPerPixel < 8) {
    FreeBitMap(source);
    return ERR_SOURCE;
  }
  // A file-backed BitMap records the file's own origin; the walk the mode asks for turns it.
  if ((source->Flags & BITMAP_FILE_BACKED) != 0 && mode != 2) {
    source->Orientation = source->Orientation >= 2 ? 0 : 2;
  }
  return FinishCompressionSource(width, height, grey);
}
