// The protocol every image file loader and saver shares: the destinations mask, the loader,
// saver and compression source signatures, the library-wide read-ahead buffer for plain pixel
// data, the base-name copy, the shared compression source BitMap, and the skeleton steps that
// each loader would otherwise repeat (preparing the BitMap, installing a file-backed row source,
// handing a decoded row to its destinations) and that each saver repeats (choosing an 8-bit
// source for a deep image, converting a row to another depth).
//
// A load reads its file once, top to bottom:
//   CheckLoadDestinations, ValidateBitMap, open, header, palette   (the format's own steps)
//   PrepareLoadBitMap          reuse or re-initialise the BitMap, fill its file fields, allocate
//   InstallRowSource           (file-backed BitMap only) the file stays open, the load ends
//   for every file row: decode into GetBitMapRowAddress or a row buffer, then DeliverLoadedRow
//   release, close.
#pragma once

#include <cstdint>

#include "core/bitmap.h"

// Destinations of a load (bits of the `destinations` argument).
inline constexpr int16_t LOAD_TO_VGA = 1;     // draw each row on the VGA screen while reading
inline constexpr int16_t LOAD_TO_TARGA = 2;   // send each row to the TARGA board while reading
inline constexpr int16_t LOAD_TO_BITMAP = 4;  // keep the image in the BitMap

// File-format codes kept in BitMap::FileFormat by the loaders.
inline constexpr int16_t FILE_FORMAT_PCX = 1;
inline constexpr int16_t FILE_FORMAT_GIF = 2;
inline constexpr int16_t FILE_FORMAT_TIFF = 3;
inline constexpr int16_t FILE_FORMAT_TGA = 4;
inline constexpr int16_t FILE_FORMAT_BMP = 6;
inline constexpr int16_t FILE_FORMAT_OS2_BMP = 14;

// LoadTga, LoadPcx, LoadGif, LoadTif, LoadBmp.
using LoaderFn = int16_t (*)(const char* fileName, BitMap* bitMap, int16_t destinations,
                             uint16_t storageOptions, int16_t x, int16_t y);
// SaveTga, SavePcx, SaveGif, SaveTif (SaveBmp takes the BMP kind as a fourth argument).
using SaverFn = int16_t (*)(const char* fileName, BitMap* bitMap, int16_t bitsPerPixel);
// OpenTgaSource, OpenPcxSource, OpenGifSource, OpenTifSource, OpenBmpSource: 1 when the shared
// source BitMap is ready, 0 when the load failed, ERR_SOURCE below 8 bits per pixel.
using SourceOpenerFn = int16_t (*)(const char* fileName, int16_t* width, int16_t* height,
                                   uint16_t storageOptions, int16_t mode, int16_t* grey);

// ---------------------------------------------------------------------------------------------
// Read-ahead buffer (one library-wide instance; one load at a time).

inline constexpr uint16_t kReadAheadBytes = 61440;

// Allocates the buffer: 61440 bytes, 1024 fewer after each failed allocation; with no room at all
// every read goes straight to the file. Returns the size obtained (0: unbuffered).
uint16_t StartReadAhead();
// The same with a first size of `initialBytes` that halves after each failed allocation (the
// PCX decoder's way of obtaining it).
uint16_t StartReadAheadHalving(uint16_t initialBytes);
// Copies up to `count` bytes of the file into `buffer`, refilling the buffer with one read of its
// full size whenever it empties; returns the bytes delivered (short only at the end of the file).
uint16_t ReadAhead(int16_t file, uint8_t* buffer, uint16_t count);
// The next byte of the file (0..255), or -1 at the end of the file.
int16_t ReadAheadByte(int16_t file);
// Forgets the buffered bytes (after the caller moved the file position).
void DiscardReadAhead();
// Frees the buffer; the size becomes 0.
void StopReadAhead();
// The size of the buffer now (0 when stopped or unbuffered).
uint16_t ReadAheadSize();

// ---------------------------------------------------------------------------------------------
// Names.

// Copies the base name of `fileName` (what follows the last backslash or colon; a space ends the
// scan backwards but is kept) to `destination`, cut to the 12 characters of a DOS name and ended
// by a zero: `destination` holds 13 bytes (BitMap::FileName).
void CopyBaseName(const char* fileName, char* destination);

// ---------------------------------------------------------------------------------------------
// Loader skeleton.

// Rows the last load had to fill (with zeros, or with what the BitMap held) because its file
// ended before their data: 0 after a complete file. Loads keep their statuses (a file cut short
// still loads and succeeds); this count lets a caller tell the user. Every load starts it at 0 in
// CheckLoadDestinations, its first step.
int16_t LoadFilledRows();
// Loader side: `rows` more rows of this load had no data in the file.
void NoteFilledRows(int32_t rows);

// The first step of every load: starts the filled-row count; 1 (every destination of the mask,
// the BitMap, the VGA screen and the TARGA board, is served).
int16_t CheckLoadDestinations(int16_t destinations);

// 1 when an image of this size and depth can be held in a BitMap; ERR_FORMAT for a width or
// height of 0 or below, ERR_VARIANT for a size above 32767, a depth the BitMap cannot hold or a
// row longer than 65535 bytes.
int16_t CheckLoadGeometry(int32_t width, int32_t height, int32_t bitsPerPixel);

// What a loader found in the file's header.
struct LoadImageInfo {
  int16_t Width;
  int16_t Height;
  int16_t BitsPerPixel;
  uint16_t ColorCount;
  const uint8_t* Palette;  // 768 bytes (red, green, blue) copied into the BitMap, or null
  uint8_t Orientation;
  uint8_t BgrOrder;
  int16_t FileFormat;
  uint8_t Grey;  // sets BITMAP_GREY (the palette is a grey ramp); 0 clears it
  // Only for files that carry a position (TGA): taken when the caller gives position 0, 0.
  uint8_t HasFilePosition;
  int16_t FileX;
  int16_t FileY;
};

// Reuses the BitMap's storage when it holds storage of the file's width, height and depth;
// otherwise frees it and initialises the descriptor to the file's geometry at position (x, y).
// Fills FileSize (the length of `file`), ColorCount, Palette, Orientation, BgrOrder, FileFormat
// and FileName, and with LOAD_TO_BITMAP allocates storage with `storageOptions` when none is held.
// Returns 1, the allocation's status or PrepareLoadVga's (the caller closes its file).
int16_t PrepareLoadBitMap(BitMap* bitMap, const LoadImageInfo& info, int16_t file,
                          const char* fileName, int16_t destinations, uint16_t storageOptions,
                          int16_t x, int16_t y);

// The VGA preparation of a load with LOAD_TO_VGA (PrepareLoadBitMap runs it last): the
// high-colour mode when the board has one, else the configured resolution with the BitMap's
// palette in the DAC; then the drawing window. A BitMap of more than 8 bits per pixel without a
// high-colour mode is not drawn: ERR_TOO_MANY_COLOURS when the screen was the only destination.
int16_t PrepareLoadVga(BitMap* bitMap, int16_t destinations);

// Installs the row source of a file-backed BitMap: Storage = `file`, ReadRows, CloseRows,
// OpenRows (a callback that does nothing), a far copy of the `stateBytes` bytes of `state` as
// RowSourceState, and FileBytesPerLine. Returns 1; without memory for the state block it frees
// the BitMap's storage, closes `file` and returns ERR_NO_MEMORY.
int16_t InstallRowSource(BitMap* bitMap, int16_t file, ReadRowsFn readRows, CloseRowsFn closeRows,
                         const void* state, uint16_t stateBytes, uint16_t fileBytesPerLine);
// Frees the storage of a file-backed BitMap whose row source was never installed (its row cache
// only; no callback runs and no file is closed).
void DiscardFileBacked(BitMap* bitMap);
// Clears the three row-source callbacks (a BitMap that is not file-backed).
void ClearRowSource(BitMap* bitMap);
// Row-source callbacks that several formats share.
int16_t OpenRowsNothing(int16_t file, void* state);
void CloseRowsFile(int16_t file, void* state);  // closes the file
// The read of plain (unencoded) pixel data: seeks to firstPixel + offset and reads up to `count`
// bytes; returns the bytes read (0 when the position cannot be reached).
uint16_t ReadPlainRows(int16_t file, uint32_t firstPixel, uint32_t offset, uint8_t* buffer,
                       uint16_t count);

// True when a load whose data has ended may stop instead of storing rows of zeros to the declared
// height: the BitMap is the only destination and its storage is a disk file that this load
// created, whose rows not yet written already read as zeros (a lying header must not make the
// load write gigabytes). Valid after PrepareLoadBitMap.
bool LoadMayStopAtDataEnd(const BitMap* bitMap, int16_t destinations);

// True when the loader decodes straight into the BitMap's storage (GetBitMapRowAddress).
bool LoadsDirectly(const BitMap* bitMap, int16_t destinations);

// Hands decoded BitMap row `row` in `buffer` to the destinations: PutBitMapRow (BytesPerLine
// bytes) unless the row was decoded in place (`inPlace`). This is the one place where the VGA
// screen and the TARGA board receive their rows. Returns 1 or the row operation's status.
int16_t DeliverLoadedRow(BitMap* bitMap, int16_t destinations, const uint8_t* buffer, int16_t row,
                         bool inPlace);

// ---------------------------------------------------------------------------------------------
// Shared compression source (one library-wide instance).

// The BitMap the openers load into and the compressor reads.
BitMap* CompressionSourceBitMap();
// The row the compressor reads first.
int16_t CompressionSourceStartRow();
void SetCompressionSourceStartRow(int16_t row);
// Opener step 1: the shared BitMap initialised to 0 × 0 at 24 bits (its storage, if any, freed
// first), the start row 0. Returns the BitMap.
BitMap* BeginCompressionSource();
// Opener step 3: the start row (height − 1 for Orientation 2 or 3, else 0), the width, height
// and grey flag reported. Returns 1.
int16_t FinishCompressionSource(int16_t* width, int16_t* height, int16_t* grey);
// Frees the shared BitMap's storage (the compressor's end, and tests).
void ReleaseCompressionSource();

// ---------------------------------------------------------------------------------------------
// Saver helpers.

// The option the savers pass to OptimizeBitMap (default 0).
void SetSaveOptimizerOption(int16_t option);
int16_t SaveOptimizerOption();

// The BitMap a saver writes from: the caller's, or a temporary 8-bit BitMap of 256 colours made
// by OptimizeBitMap when the caller's has more than 8 bits per pixel and `reduce` is true.
// `Working` is a copy of the chosen descriptor (CopyBitMapDescriptor); `Rows` points at the
// chosen descriptor itself. Rows may be read through either. A disk BitMap's row cache is one
// buffer that both descriptors point at, so when rows were read through the copy of the
// caller's BitMap, CloseSaveSource hands the copy's cache position back to the caller's
// descriptor, which would otherwise describe a window the buffer no longer holds. No pixel of the
// caller's BitMap changes.
struct SaveAccessState {
  int16_t CurrentRow;
  uint32_t CurrentOffset;
  uint8_t CacheDirty;
  uint32_t CacheStart;
  uint16_t CacheFill;
  uint16_t CacheUsed;
};
struct SaveSource {
  BitMap Working;
  BitMap Temporary;
  bool HasTemporary;
  BitMap* Rows;
  BitMap* Caller;
  SaveAccessState Opened;  // the caller's access state when the source was opened
};
// Returns 1 or OptimizeBitMap's status.
int16_t OpenSaveSource(BitMap* bitMap, bool reduce, SaveSource* source);
// Frees the temporary BitMap, if one was made; see above for the cache position.
void CloseSaveSource(SaveSource* source);

// In-place row depth conversion between 1, 4 and 8 bits per pixel (the buffer holds the row at
// the larger of the two depths): 1/2/4 -> 8 expand packed pixels (most significant first); 8 -> 1
// gives 1 for bytes of 16 or more; 8 -> 4 keeps high nibbles; 4 -> 1 gives 1 for values of 4 or
// more; 1 -> 4 makes nibbles 0 or 1. Other pairs leave the row as it is.
void ConvertRowDepth(uint8_t* row, uint16_t width, int16_t fromBits, int16_t toBits);
