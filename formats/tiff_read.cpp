// TIFF loading: the first image of a file, strip by strip, and the compression source opener.
//
// Strip s holds image rows s × RowsPerStrip up to the next strip's first row. Each strip is read
// from its own offset and never past its byte count or the end of the file, so a strip that
// holds more data than its rows cannot spill into the next rows, and a short or missing strip
// leaves its rows 0. Every compression is decoded as the strip is read, through one small input
// buffer, a row at a time, so a strip of any size (ImageMagick writes one strip for the whole
// image) loads in the memory its rows take. Rows keep the file's order (file row y is BitMap row
// y); the Orientation tag says which way up they are.
#include <cstring>

#include "core/file_access.h"
#include "core/status.h"
#include "formats/loader.h"
#include "formats/tiff.h"
#include "platform/far_heap.h"

namespace {

constexpr uint32_t kStripBufferBytes = 16384;
constexpr uint32_t kLzwInputBytes = 32768;  // LZW data is read in larger pieces

bool SeekTo(int16_t file, uint32_t offset) {
  if (offset > 0x7FFFFFFF) return false;
  return DosSeek(file, static_cast<int32_t>(offset), DOS_SEEK_SET) == static_cast<int32_t>(offset);
}

// Reads `count` bytes from the current position in pieces; returns the bytes read.
uint32_t ReadSome(int16_t file, uint8_t* buffer, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
    uint16_t piece = static_cast<uint16_t>(count - done > 32768 ? 32768 : count - done);
    uint16_t got = ReadFileBytes(file, buffer + done, piece);
    done += got;
    if (got < piece) break;
  }
  return done;
}

struct Image {
  int16_t file;
  TiffHeader header;
  TiffDirectory dir;
  uint32_t rowBytes;
  uint32_t rowsPerStrip;  // at least 1, at most the height
};

// The bytes of strip `s` that lie inside the file.
uint32_t StripBytes(const Image& image, uint32_t s) {
  if (s >= image.dir.StripCount || s >= image.dir.ByteCountCount) return 0;
  uint32_t offset = image.dir.StripOffsets[s];
  uint32_t count = image.dir.StripByteCounts[s];
  if (offset >= image.header.FileLength) return 0;
  uint32_t inFile = image.header.FileLength - offset;
  return count < inFile ? count : inFile;
}

uint32_t StripCountNeeded(const Image& image) {
  return (static_cast<uint32_t>(image.dir.Height) + image.rowsPerStrip - 1) / image.rowsPerStrip;
}

// The last strip that holds any bytes in the file (0 when none does): once its data has ended,
// no later row gets any.
uint32_t LastStripWithData(const Image& image) {
  uint32_t last = 0;
  for (uint32_t s = 0; s < StripCountNeeded(image); ++s) {
    if (StripBytes(image, s) > 0) last = s;
  }
  return last;
}

// Sequential reader of one strip through a buffer.
struct StripReader {
  int16_t file;
  uint8_t* buffer;
  uint32_t size;
  uint32_t position = 0;
  uint32_t fill = 0;
  uint32_t remaining = 0;  // strip bytes not yet in the buffer

  void Begin(const Image& image, uint32_t s) {
    position = fill = 0;
    remaining = StripBytes(image, s);
    if (remaining > 0 && !SeekTo(file, image.dir.StripOffsets[s])) remaining = 0;
  }
  // Moves unread bytes to the front and reads more; false when nothing more came.
  bool Refill() {
    if (remaining == 0) return false;
    std::memmove(buffer, buffer + position, fill - position);
    fill -= position;
    position = 0;
    uint32_t want = size - fill < remaining ? size - fill : remaining;
    uint32_t got = ReadSome(file, buffer + fill, want);
    remaining = got < want ? 0 : remaining - got;
    fill += got;
    return got > 0;
  }
  // Plain bytes: what the strip still holds, up to `count`.
  uint32_t Read(uint8_t* out, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
      if (position == fill && !Refill()) break;
      uint32_t n = fill - position < count - done ? fill - position : count - done;
      std::memcpy(out + done, buffer + position, n);
      position += n;
      done += n;
    }
    return done;
  }
  // PackBits data decoded into `count` bytes.
  uint32_t ReadPackBits(uint8_t* out, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
      uint32_t used = 0;
      done += DecodePackBits(buffer + position, fill - position, &used, out + done, count - done);
      position += used;
      if (done < count && !Refill()) break;
    }
    return done;
  }
};

struct Buffers {
  uint8_t* row = nullptr;
  uint8_t* a = nullptr;  // strip reader buffer, compressed strip
  uint8_t* b = nullptr;  // decoded strip, CCITT tables
  uint8_t* c = nullptr;  // LZW table
  ~Buffers() {
    FarFree(row);
    FarFree(a);
    FarFree(b);
    FarFree(c);
  }
};

// The strip reader's buffer: `wanted` bytes, halved while they cannot be had (not below 256).
bool AllocateReaderBuffer(Buffers& buffers, uint32_t wanted, uint32_t* size) {
  *size = wanted;
  while (*size >= 256 && (buffers.a = static_cast<uint8_t*>(FarAlloc(*size))) == nullptr)
    *size /= 2;
  return buffers.a != nullptr;
}

// The destination of image row y: the storage itself or the row buffer.
uint8_t* RowTarget(BitMap* bitMap, bool direct, uint8_t* buffer, uint32_t y) {
  return direct ? GetBitMapRowAddress(bitMap, static_cast<int16_t>(y), 0) : buffer;
}

// Rows of uncompressed or PackBits strips.
int16_t ReadStreamedStrips(const Image& image, BitMap* bitMap, int16_t destinations, bool direct,
                           Buffers& buffers) {
  uint32_t size = 0;
  if (!AllocateReaderBuffer(buffers, kStripBufferBytes, &size)) return ERR_NO_MEMORY;
  StripReader reader{image.file, buffers.a, size};
  bool packBits = image.dir.Compression == TIFF_COMPRESSION_PACKBITS;
  const uint32_t lastStrip = LastStripWithData(image);
  for (uint32_t y = 0; y < image.dir.Height; ++y) {
    if (y % image.rowsPerStrip == 0) reader.Begin(image, y / image.rowsPerStrip);
    uint8_t* target = RowTarget(bitMap, direct, buffers.row, y);
    if (target == nullptr) return SUCCESS;
    uint32_t got = packBits ? reader.ReadPackBits(target, image.rowBytes)
                            : reader.Read(target, image.rowBytes);
    std::memset(target + got, 0, image.rowBytes - got);
    if (got < image.rowBytes) NoteFilledRows(1);
    if (DeliverLoadedRow(bitMap, destinations, target, static_cast<int16_t>(y), direct) < 0) {
      return SUCCESS;
    }
    if (got < image.rowBytes && y / image.rowsPerStrip >= lastStrip &&
        LoadMayStopAtDataEnd(bitMap, destinations)) {
      NoteFilledRows(static_cast<int32_t>(image.dir.Height - 1 - y));
      return SUCCESS;
    }
  }
  return SUCCESS;
}

// The rows of strip `s`: its first row and how many.
uint32_t StripRows(const Image& image, uint32_t s, uint32_t* first) {
  *first = s * image.rowsPerStrip;
  const uint32_t left = image.dir.Height - *first;
  return left < image.rowsPerStrip ? left : image.rowsPerStrip;
}

// Rows of LZW strips, with horizontal differencing undone when the predictor is 2. Each strip is
// decoded as it is read, through the strip reader's buffer, one row at a time: a strip of any
// size needs no more memory than its rows do.
int16_t ReadLzwStrips(const Image& image, BitMap* bitMap, int16_t destinations, bool direct,
                      Buffers& buffers) {
  uint32_t size = 0;
  if (!AllocateReaderBuffer(buffers, kLzwInputBytes, &size)) return ERR_NO_MEMORY;
  buffers.c = static_cast<uint8_t*>(FarAlloc(kTiffLzwTableBytes));
  if (buffers.c == nullptr) return ERR_NO_MEMORY;
  StripReader reader{image.file, buffers.a, size};
  const bool predictor = image.dir.Predictor == 2;
  const uint32_t lastStrip = LastStripWithData(image);
  for (uint32_t s = 0; s < StripCountNeeded(image); ++s) {
    uint32_t first = 0;
    const uint32_t rows = StripRows(image, s, &first);
    reader.Begin(image, s);
    TiffLzwStream lzw;
    StartTiffLzw(&lzw, buffers.c, rows * image.rowBytes);
    for (uint32_t r = 0; r < rows; ++r) {
      uint8_t* target = RowTarget(bitMap, direct, buffers.row, first + r);
      if (target == nullptr) return SUCCESS;
      uint32_t got = 0;
      for (;;) {
        TiffLzwInput input{reader.buffer, reader.fill, reader.position, reader.remaining == 0};
        got += DecodeTiffLzwPart(&lzw, &input, target + got, image.rowBytes - got);
        reader.position = input.Position;
        if (got == image.rowBytes || !lzw.NeedInput) break;
        if (!reader.Refill()) reader.remaining = 0;  // the next part sees the last input
      }
      std::memset(target + got, 0, image.rowBytes - got);
      if (got < image.rowBytes) NoteFilledRows(1);
      if (predictor) UndoTiffPredictor(target, image.rowBytes, image.dir.BitsPerPixel);
      if (DeliverLoadedRow(bitMap, destinations, target, static_cast<int16_t>(first + r), direct) <
          0) {
        return SUCCESS;
      }
      if (got < image.rowBytes && s >= lastStrip && LoadMayStopAtDataEnd(bitMap, destinations)) {
        NoteFilledRows(static_cast<int32_t>(image.dir.Height - 1 - (first + r)));
        return SUCCESS;
      }
    }
  }
  return SUCCESS;
}

// The bytes one coded line of `width` pixels can take: every run a terminating code of at most
// 12 bits (the white run of 0 that may open a line included) and a make-up code of at most 13
// bits for each 64 pixels, ending on a byte boundary.
uint32_t CcittLineBound(uint32_t width) {
  return ((width + 2) * 12 + (width / 64 + 2) * 13 + 7) / 8 + 8;
}

// Rows of CCITT modified Huffman strips, decoded as they are read: before each line the strip
// reader's buffer holds a whole line's worth of input (or the rest of the strip). A line that
// cannot be decoded ends its strip: it and the strip's later rows are left white (0).
int16_t ReadCcittStrips(const Image& image, BitMap* bitMap, int16_t destinations, bool direct,
                        Buffers& buffers) {
  const uint32_t bound = CcittLineBound(image.dir.Width);
  uint32_t wanted = bound > kStripBufferBytes ? bound : kStripBufferBytes;
  if (wanted > 65280) wanted = 65280;
  uint32_t size = 0;
  if (!AllocateReaderBuffer(buffers, wanted, &size)) return ERR_NO_MEMORY;
  buffers.b = static_cast<uint8_t*>(FarAlloc(kCcittTableBytes));
  if (buffers.b == nullptr) return ERR_NO_MEMORY;
  BuildCcittTables(buffers.b);
  const uint32_t keep = bound < size ? bound : size;
  StripReader reader{image.file, buffers.a, size};
  const uint32_t lastStrip = LastStripWithData(image);
  for (uint32_t s = 0; s < StripCountNeeded(image); ++s) {
    uint32_t first = 0;
    const uint32_t rows = StripRows(image, s, &first);
    reader.Begin(image, s);
    bool failed = false;
    for (uint32_t r = 0; r < rows; ++r) {
      uint8_t* target = RowTarget(bitMap, direct, buffers.row, first + r);
      if (target == nullptr) return SUCCESS;
      if (!failed && reader.fill - reader.position < keep) reader.Refill();
      uint32_t bit = 0;
      if (failed || DecodeCcittLine(reader.buffer + reader.position, reader.fill - reader.position,
                                    &bit, target, image.dir.Width, buffers.b) != SUCCESS) {
        failed = true;
        std::memset(target, 0, image.rowBytes);
        NoteFilledRows(1);
      } else {
        reader.position += bit / 8;
      }
      if (DeliverLoadedRow(bitMap, destinations, target, static_cast<int16_t>(first + r), direct) <
          0) {
        return SUCCESS;
      }
      if (failed && s >= lastStrip && LoadMayStopAtDataEnd(bitMap, destinations)) {
        NoteFilledRows(static_cast<int32_t>(image.dir.Height - 1 - (first + r)));
        return SUCCESS;
      }
    }
  }
  return SUCCESS;
}

// The palette: the colour map (high bytes of its 16-bit values), or a grey ramp.
int16_t BuildPalette(const Image& image, uint8_t* palette, uint16_t* colourCount, bool* grey) {
  std::memset(palette, 0, 768);
  *grey = false;
  const TiffDirectory& d = image.dir;
  if (d.BitsPerPixel == 24) {
    *colourCount = 0;  // 2^24 in 16 bits
    return SUCCESS;
  }
  if (d.ColourMapCount > 0) {
    uint32_t perChannel = d.ColourMapCount / 3;
    if (perChannel == 0) return ERR_READ;
    uint32_t entries = perChannel > 256 ? 256 : perChannel;
    uint8_t values[512];
    for (uint32_t channel = 0; channel < 3; ++channel) {
      uint64_t at = uint64_t{d.ColourMapOffset} + uint64_t{channel} * perChannel * 2;
      if (at > 0x7FFFFFFF || !SeekTo(image.file, static_cast<uint32_t>(at))) return ERR_SEEK;
      if (ReadSome(image.file, values, entries * 2) != entries * 2) return ERR_READ;
      int high = image.header.BigEndian != 0 ? 0 : 1;
      for (uint32_t i = 0; i < entries; ++i)
        palette[3 * i + channel] = values[2 * i + high];
    }
    *colourCount = static_cast<uint16_t>(entries);
    return SUCCESS;
  }
  // NOTE: without a PhotometricInterpretation tag, fax data (compression 2) is WhiteIsZero and
  // everything else BlackIsZero, as libtiff assumes.
  uint16_t photometric = d.Photometric;
  if (photometric == TIFF_NO_PHOTOMETRIC) {
    photometric = d.Compression == TIFF_COMPRESSION_CCITT_RLE ? 0 : 1;
  }
  bool whiteIsZero = photometric == 0;
  int entries = 1 << d.BitsPerPixel;
  for (int i = 0; i < entries; ++i) {
    int level;
    if (d.BitsPerPixel == 1) {
      level = i == 0 ? 0 : 255;
    } else if (d.BitsPerPixel == 4) {
      level = 8 + 16 * i;  // 8, 24, ..., 248
    } else {
      level = i;
    }
    if (whiteIsZero) level = 255 - level;
    std::memset(palette + 3 * i, level, 3);
  }
  *colourCount = static_cast<uint16_t>(entries);
  *grey = photometric == 0 || photometric == 1;
  return SUCCESS;
}

// Checks the directory against what the loader reads.
int16_t CheckDirectory(const TiffDirectory& d) {
  switch (d.Compression) {
    case TIFF_COMPRESSION_NONE:
    case TIFF_COMPRESSION_CCITT_RLE:
    case TIFF_COMPRESSION_LZW:
    case TIFF_COMPRESSION_PACKBITS:
      break;
    default:
      return ERR_COMPRESSION;
  }
  if (d.Tiled != 0 || (d.PlanarConfiguration == 2 && d.SamplesPerPixel > 1)) return ERR_VARIANT;
  bool grey = d.SamplesPerPixel == 1 &&
              (d.BitsPerSample == 1 || d.BitsPerSample == 4 || d.BitsPerSample == 8);
  // NOTE: some writers give RGB as one sample of 24 bits.
  bool rgb = (d.SamplesPerPixel == 3 && d.BitsPerSample == 8) ||
             (d.SamplesPerPixel == 1 && d.BitsPerSample == 24);
  if (!grey && !rgb) return ERR_VARIANT;
  if (d.Compression == TIFF_COMPRESSION_CCITT_RLE && d.BitsPerPixel != 1) return ERR_VARIANT;
  if (d.StripOffsets == nullptr || d.StripCount == 0) return ERR_FORMAT;
  if (d.Width == 0 || d.Height == 0 || d.Width > 0x7FFF || d.Height > 0x7FFF) return ERR_FORMAT;
  return CheckLoadGeometry(static_cast<int32_t>(d.Width), static_cast<int32_t>(d.Height),
                           d.BitsPerPixel);
}

// File-backed BitMaps of uncompressed files: the state block and its callbacks.
struct RowSourceState {
  uint16_t compression;
  uint32_t fileLength;
  uint32_t rowsPerStrip;
  uint32_t rowBytes;
  uint32_t stripCount;
  uint32_t* stripOffsets;
  uint32_t* stripByteCounts;
  uint32_t byteCountCount;
};

// Delivers `count` bytes of the image data from `offset` on: each strip supplies its rows'
// bytes; bytes that the file does not hold read as 0.
uint16_t ReadTifFileRows(int16_t file, uint32_t offset, uint8_t* buffer, uint16_t count,
                         void* stateBlock) {
  auto* state = static_cast<RowSourceState*>(stateBlock);
  if (state->compression != TIFF_COMPRESSION_NONE) return 0;
  uint32_t stripImageBytes = state->rowsPerStrip * state->rowBytes;
  uint16_t done = 0;
  while (done < count) {
    uint32_t s = (offset + done) / stripImageBytes;
    if (s >= state->stripCount) break;
    uint32_t within = (offset + done) % stripImageBytes;
    uint32_t want = stripImageBytes - within < uint32_t{count} - done ? stripImageBytes - within
                                                                      : uint32_t{count} - done;
    uint32_t available = 0;
    uint32_t start = state->stripOffsets[s];
    uint32_t bytes = s < state->byteCountCount ? state->stripByteCounts[s] : 0;
    if (within < bytes && start < state->fileLength) {
      available = bytes - within < want ? bytes - within : want;
      uint64_t at = uint64_t{start} + within;
      if (at >= state->fileLength || !SeekTo(file, static_cast<uint32_t>(at))) available = 0;
    }
    uint32_t got = available > 0 ? ReadSome(file, buffer + done, available) : 0;
    std::memset(buffer + done + got, 0, want - got);
    done = static_cast<uint16_t>(done + want);
  }
  return done;
}

void CloseTifFileRows(int16_t file, void* stateBlock) {
  auto* state = static_cast<RowSourceState*>(stateBlock);
  DosClose(file);
  if (state != nullptr) {
    FarFree(state->stripOffsets);
    FarFree(state->stripByteCounts);
    state->stripOffsets = nullptr;
    state->stripByteCounts = nullptr;
  }
}

// After the header: the BitMap prepared and the rows read. `image.dir` is freed by the caller
// unless the BitMap took the strip tables (`*tablesTaken`).
int16_t LoadDirectory(Image& image, const char* fileName, BitMap* bitMap, int16_t destinations,
                      uint16_t storageOptions, int16_t x, int16_t y, bool* fileTaken) {
  int16_t status = CheckDirectory(image.dir);
  if (status != SUCCESS) return status;
  bool toBitMap = (destinations & LOAD_TO_BITMAP) != 0;
  // Compressed strips cannot be read row by row from the file.
  if (toBitMap && (storageOptions & MEM_KEEP_IN_FILE) != 0 &&
      image.dir.Compression != TIFF_COMPRESSION_NONE) {
    return ERR_SOURCE;
  }
  image.rowBytes = TiffRowBytes(image.dir.Width, image.dir.BitsPerPixel);
  image.rowsPerStrip = image.dir.RowsPerStrip == 0 || image.dir.RowsPerStrip > image.dir.Height
                           ? image.dir.Height
                           : image.dir.RowsPerStrip;
  uint8_t palette[768];
  LoadImageInfo info{};
  bool grey = false;
  status = BuildPalette(image, palette, &info.ColorCount, &grey);
  if (status != SUCCESS) return status;
  info.Width = static_cast<int16_t>(image.dir.Width);
  info.Height = static_cast<int16_t>(image.dir.Height);
  info.BitsPerPixel = static_cast<int16_t>(image.dir.BitsPerPixel);
  info.Palette = palette;
  info.Orientation = image.dir.Orientation;
  info.BgrOrder = 0;
  info.FileFormat = FILE_FORMAT_TIFF;
  info.Grey = grey ? 1 : 0;
  status =
      PrepareLoadBitMap(bitMap, info, image.file, fileName, destinations, storageOptions, x, y);
  if (status != SUCCESS) return status;

  if ((bitMap->Flags & BITMAP_FILE_BACKED) != 0) {
    RowSourceState state{image.dir.Compression,     image.header.FileLength,
                         image.rowsPerStrip,        image.rowBytes,
                         image.dir.StripCount,      image.dir.StripOffsets,
                         image.dir.StripByteCounts, image.dir.ByteCountCount};
    *fileTaken = true;  // InstallRowSource closes the file itself when it fails
    status = InstallRowSource(bitMap, image.file, ReadTifFileRows, CloseTifFileRows, &state,
                              sizeof(state), static_cast<uint16_t>(image.rowBytes));
    if (status == SUCCESS) {
      image.dir.StripOffsets = nullptr;  // the row source owns the tables now
      image.dir.StripByteCounts = nullptr;
    }
    return status;
  }
  ClearRowSource(bitMap);
  bool direct = LoadsDirectly(bitMap, destinations);
  Buffers buffers;
  if (!direct) {
    buffers.row = static_cast<uint8_t*>(FarAlloc(image.dir.Width * 4 + 16));
    if (buffers.row == nullptr) status = ERR_NO_MEMORY;
  }
  if (status == SUCCESS) {
    switch (image.dir.Compression) {
      case TIFF_COMPRESSION_LZW:
        status = ReadLzwStrips(image, bitMap, destinations, direct, buffers);
        break;
      case TIFF_COMPRESSION_CCITT_RLE:
        status = ReadCcittStrips(image, bitMap, destinations, direct, buffers);
        break;
      default:
        status = ReadStreamedStrips(image, bitMap, destinations, direct, buffers);
        break;
    }
  }
  if (status != SUCCESS) FreeBitMap(bitMap);
  return status;
}

}  // namespace

int16_t LoadTif(const char* fileName, BitMap* bitMap, int16_t destinations, uint16_t storageOptions,
                int16_t x, int16_t y) {
  int16_t status = CheckLoadDestinations(destinations);
  if (status != SUCCESS) return status;
  ValidateBitMap(bitMap);
  if (fileName == nullptr) return ERR_NULL_NAME;
  Image image{};
  image.file = OpenFile(fileName, OPEN_READ_BINARY, OPEN_MODE_READ);
  if (image.file < 0) return ERR_OPEN;
  if (ReadTiffHeader(image.file, &image.header) == 0 ||
      ReadTiffDirectory(image.file, &image.header, &image.dir) == 0) {
    DosClose(image.file);
    return ERR_FORMAT;
  }
  bool fileTaken = false;
  status = LoadDirectory(image, fileName, bitMap, destinations, storageOptions, x, y, &fileTaken);
  FreeTiffDirectory(&image.dir);
  if (!fileTaken) DosClose(image.file);
  return status;
}

int16_t OpenTifSource(const char* fileName, int16_t* width, int16_t* height,
                      uint16_t storageOptions, int16_t mode, int16_t* grey) {
  (void)storageOptions;  // uncompressed files are read from the file itself
  (void)mode;
  BitMap* source = BeginCompressionSource();
  int16_t status = LoadTif(fileName, source, LOAD_TO_BITMAP, MEM_KEEP_IN_FILE, 0, 0);
  // Compressed strips have to be decoded into storage of their own.
  if (status == ERR_SOURCE) status = LoadTif(fileName, source, LOAD_TO_BITMAP, MEM_ANY, 0, 0);
  if (status != SUCCESS) return 0;
  if (source->BitsPerPixel < 8) {
    FreeBitMap(source);
    return ERR_SOURCE;
  }
  source->Orientation = source->Orientation == 2 ? 0 : 2;
  return FinishCompressionSource(width, height, grey);
}
