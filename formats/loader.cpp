// The loader skeleton steps shared by every format: destination and geometry checks, preparing
// the BitMap, the file-backed row source, the hand-over of decoded rows, and the base-name copy.
#include "formats/loader.h"

#include <cstring>

#include "core/file_access.h"
#include "core/status.h"
#include "display/targa/targa.h"
#include "display/vga/vga.h"
#include "platform/dos.h"
#include "platform/far_heap.h"
#include "platform/progress.h"

namespace {

// Rows handed to the destinations since the load began (for the progress hook).
uint32_t rowsDelivered = 0;
// PrepareLoadBitMap gave the BitMap disk storage of its own for this load.
bool freshDisk = false;

// The screen the rows of a load with LOAD_TO_VGA are drawn on (set when the load prepares it).
struct VgaRows {
  bool active;
  int16_t kind, width, height;
};
VgaRows vgaRows{};

constexpr size_t kBaseNameChars = 12;  // eight characters, a dot and a three-character extension

bool IsSeparator(char c) {
  // DOS accepts the forward slash as a path separator too, and host paths use it.
  return c == '\\' || c == ':' || c == '/';
}

// True when a BitMap's storage can take the rows of the new file unchanged. A file-backed BitMap
// reads its rows from the previous file, so it is never reused.
bool Reusable(const BitMap* bitMap, const LoadImageInfo& info) {
  if (!BitMapHasStorage(bitMap)) return false;
  if ((bitMap->Flags & BITMAP_FILE_BACKED) != 0) return false;
  return bitMap->Width == info.Width && bitMap->Height == info.Height &&
         bitMap->BitsPerPixel == info.BitsPerPixel;
}

// The board converts the row in place and needs four bytes per pixel, more than the loaders' row
// buffers hold: the row travels in a far copy of that size.
int16_t DeliverTargaRow(const BitMap* bitMap, const uint8_t* buffer, int16_t row) {
  // Only the pixels up to the board's right edge travel: a row of 512 pixels at most.
  const int32_t room = kTargaScreenWidth - static_cast<int32_t>(bitMap->XPosition);
  const int16_t width = static_cast<int16_t>(room < bitMap->Width ? room : bitMap->Width);
  if (width <= 0) return SUCCESS;
  const uint32_t bytes = static_cast<uint32_t>(width) * 4;
  uint8_t* copy = static_cast<uint8_t*>(FarAlloc(bytes));
  if (copy == nullptr) return ERR_NO_MEMORY;
  const uint32_t rowBytes = bitMap->BytesPerLine < bytes ? bitMap->BytesPerLine : bytes;
  std::memcpy(copy, buffer, rowBytes);
  const bool topDown = bitMap->Orientation == 2 || bitMap->Orientation == 3;
  const int16_t boardRow = topDown ? static_cast<int16_t>(bitMap->Height - 1 - row) : row;
  const int16_t status = PutTargaRow(bitMap, copy, width, boardRow, bytes);
  FarFree(copy);
  return status;
}

}  // namespace

void CopyBaseName(const char* fileName, char* destination) {
  size_t end = std::strlen(fileName);
  size_t start = end;
  while (start > 0) {
    char c = fileName[start - 1];
    if (IsSeparator(c) || c == ' ') break;
    --start;
  }
  // A space ends the scan but belongs to the name; a backslash, slash or colon does not.
  if (start > 0 && fileName[start - 1] == ' ') --start;
  size_t length = end - start;
  if (length > kBaseNameChars) length = kBaseNameChars;
  std::memcpy(destination, fileName + start, length);
  destination[length] = '\0';
}

namespace {
int32_t filledRows = 0;
}  // namespace

int16_t LoadFilledRows() {
  return static_cast<int16_t>(filledRows > 0x7FFF ? 0x7FFF : filledRows);
}

void NoteFilledRows(int32_t rows) {
  if (rows > 0) filledRows += rows;
}

int16_t CheckLoadDestinations(int16_t destinations) {
  filledRows = 0;
  (void)destinations;
  return SUCCESS;
}

int16_t CheckLoadGeometry(int32_t width, int32_t height, int32_t bitsPerPixel) {
  if (width <= 0 || height <= 0) return ERR_FORMAT;
  // The descriptor's sizes are 16-bit signed values.
  if (width > 0x7FFF || height > 0x7FFF) return ERR_VARIANT;
  int32_t padded = PaddedRowBytes(width, bitsPerPixel);
  if (padded <= 0) return ERR_VARIANT;
  if (padded > 0xFFFF) return ERR_VARIANT;
  return SUCCESS;
}

int16_t PrepareLoadBitMap(BitMap* bitMap, const LoadImageInfo& info, int16_t file,
                          const char* fileName, int16_t destinations, uint16_t storageOptions,
                          int16_t x, int16_t y) {
  rowsDelivered = 0;
  freshDisk = false;
  if (!Reusable(bitMap, info)) {
    if (BitMapHasStorage(bitMap)) FreeBitMap(bitMap);
    InitBitMap(bitMap, info.Width, info.Height, info.BitsPerPixel);
    SetBitMapPosition(bitMap, x, y);
  }
  int32_t length = DosFileLength(file);
  bitMap->FileSize = length < 0 ? 0 : static_cast<uint32_t>(length);
  bitMap->ColorCount = info.ColorCount;
  if (info.Palette != nullptr) std::memcpy(bitMap->Palette, info.Palette, sizeof bitMap->Palette);
  bitMap->Orientation = info.Orientation;
  bitMap->BgrOrder = info.BgrOrder;
  bitMap->FileFormat = info.FileFormat;
  if (info.Grey != 0) {
    bitMap->Flags |= BITMAP_GREY;
  } else {
    bitMap->Flags &= static_cast<uint16_t>(~BITMAP_GREY);
  }
  CopyBaseName(fileName, bitMap->FileName);
  if ((destinations & LOAD_TO_BITMAP) != 0 && !BitMapHasStorage(bitMap)) {
    int16_t status = AllocateBitMap(bitMap, storageOptions);
    if (status != SUCCESS) return status;
    freshDisk = (bitMap->Flags & BITMAP_DISK) != 0;
  }
  if (info.HasFilePosition != 0 && x == 0 && y == 0) {
    SetBitMapPosition(bitMap, info.FileX, info.FileY);
  }
  vgaRows.active = false;
  if ((destinations & LOAD_TO_VGA) != 0) return PrepareLoadVga(bitMap, destinations);
  return SUCCESS;
}

int16_t PrepareLoadVga(BitMap* bitMap, int16_t destinations) {
  int16_t kind = 0, width = bitMap->Width, height = bitMap->Height;
  if (TryHiColorMode(&kind, &width, &height) == 0) {
    DisplaySettings* settings = GetDisplaySettings();
    settings->displayBits = 8;
    SetVgaResolution(settings->vgaResolution);
    LoadVgaPalette(bitMap->Palette);
    if (bitMap->BitsPerPixel > 8) {
      // The screen cannot show these colours: the other destinations go on without it.
      return (destinations & ~LOAD_TO_VGA) == 0 ? ERR_TOO_MANY_COLOURS : SUCCESS;
    }
  }
  PrepareVgaWindow(&kind, &width, &height);
  vgaRows = VgaRows{true, kind, width, height};
  return SUCCESS;
}

int16_t OpenRowsNothing(int16_t, void*) {
  return SUCCESS;
}

void CloseRowsFile(int16_t file, void*) {
  DosClose(file);
}

uint16_t ReadPlainRows(int16_t file, uint32_t firstPixel, uint32_t offset, uint8_t* buffer,
                       uint16_t count) {
  uint64_t at = static_cast<uint64_t>(firstPixel) + offset;
  if (at > 0x7FFFFFFF) return 0;
  if (DosSeek(file, static_cast<int32_t>(at), DOS_SEEK_SET) != static_cast<int32_t>(at)) return 0;
  return ReadFileBytes(file, buffer, count);
}

int16_t InstallRowSource(BitMap* bitMap, int16_t file, ReadRowsFn readRows, CloseRowsFn closeRows,
                         const void* state, uint16_t stateBytes, uint16_t fileBytesPerLine) {
  void* block = FarAlloc(stateBytes);
  if (block == nullptr) {
    DiscardFileBacked(bitMap);
    DosClose(file);
    return ERR_NO_MEMORY;
  }
  std::memcpy(block, state, stateBytes);
  bitMap->Storage.Handle = static_cast<uint16_t>(file);
  bitMap->OpenRows = OpenRowsNothing;
  bitMap->ReadRows = readRows;
  bitMap->CloseRows = closeRows;
  bitMap->RowSourceState = block;
  bitMap->FileBytesPerLine = fileBytesPerLine;
  return SUCCESS;
}

void DiscardFileBacked(BitMap* bitMap) {
  // The storage holds only the row cache yet; without a handle FreeBitMap calls no callback.
  bitMap->Storage.Handle = 0;
  bitMap->CloseRows = nullptr;
  bitMap->RowSourceState = nullptr;
  FreeBitMap(bitMap);
  bitMap->Flags &= static_cast<uint16_t>(~BITMAP_DIRECT_ROWS);
}

void ClearRowSource(BitMap* bitMap) {
  bitMap->OpenRows = nullptr;
  bitMap->ReadRows = nullptr;
  bitMap->CloseRows = nullptr;
}

bool LoadMayStopAtDataEnd(const BitMap* bitMap, int16_t destinations) {
  return freshDisk && destinations == LOAD_TO_BITMAP && (bitMap->Flags & BITMAP_DISK) != 0;
}

bool LoadsDirectly(const BitMap* bitMap, int16_t destinations) {
  (void)destinations;
  return (bitMap->Flags & BITMAP_DIRECT_ROWS) != 0 && (bitMap->Flags & BITMAP_CONVENTIONAL) != 0;
}

int16_t DeliverLoadedRow(BitMap* bitMap, int16_t destinations, const uint8_t* buffer, int16_t row,
                         bool inPlace) {
  // Rows arrive top down or bottom up depending on the format; progress counts them.
  ReportProgress(++rowsDelivered, bitMap->Height > 0 ? static_cast<uint32_t>(bitMap->Height) : 0);
  if ((destinations & LOAD_TO_BITMAP) != 0 && !inPlace) {
    int32_t moved = PutBitMapRow(bitMap, buffer, row, bitMap->BytesPerLine);
    if (moved < 0) return static_cast<int16_t>(moved);
    // An EMS or XMS transfer that failed moves nothing.
    if (moved == 0 && bitMap->BytesPerLine != 0) return ERR_WRITE;
  }
  if ((destinations & LOAD_TO_TARGA) != 0) {
    int16_t status = DeliverTargaRow(bitMap, buffer, row);
    if (status < 0) return status;
  }
  // The VGA screen: screen row `row` for Orientation 2 or 3, else height - 1 - row.
  if ((destinations & LOAD_TO_VGA) != 0 && vgaRows.active) {
    const bool topFirst = bitMap->Orientation == 2 || bitMap->Orientation == 3;
    const int16_t screenRow = topFirst ? row : static_cast<int16_t>(bitMap->Height - 1 - row);
    DrawVgaRow(bitMap, buffer, bitMap->Width, bitMap->Height, screenRow, vgaRows.kind,
               vgaRows.width, vgaRows.height);
  }
  return SUCCESS;
}
