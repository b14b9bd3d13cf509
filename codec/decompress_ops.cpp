// The decompress operations and the stream adapters between the decoder driver and the
// streaming BMP and TIFF writers.
#include "codec/decompress.h"

#include "codec/decode_driver.h"
#include "codec/decompress_internal.h"
#include "core/status.h"
#include "formats/gif.h"
#include "formats/pcx.h"
#include "formats/tga.h"
#include "formats/tiff.h"
#include "platform/dos.h"
#include "platform/far_heap.h"
#include "process/optimize.h"

namespace {

// Each operation follows the same order: PrepareDecompression clears the shared decoder state, the
// operation sets its sink fields, and only then does DecodeCompressedFile run. Palette formats go
// through DecodeAndSave, which decodes into a local BitMap, reduces it to 256 colours if needed
// and calls a saver. 24-bit TIFF instead hands the driver three callbacks that write rows as they
// come, or hold them for a reversed replay at close. Statuses below 1 are failures and are passed
// back unchanged.
constexpr int16_t kColours = 256;

constexpr int16_t kTopRowFirst = 1;

// The callbacks receive only a handle, so they share this state and one TIFF stream can be in
// progress at a time. Its Status outlives the close, for DecompressToTif to read.
StreamReorder tifOrder{};

// TIFF: BeginTifStream at 24 bits without a palette (rows top row first); the close adapter
// closes the file handle.
int16_t OpenTifStream(const char* path, int16_t width, int16_t height, int16_t, int16_t, int16_t,
                      int16_t direction) {
  const int16_t handle = BeginTifStream(path, width, height, 24, nullptr);
  if (handle <= 0) return handle;
  const int16_t status = StartReorder(&tifOrder, width, height, direction, kTopRowFirst);
  // The driver never gets this handle when the open fails, so it has to be closed here.
  if (status < 0) {
    DosClose(handle);
    return status;
  }
  return handle;
}

int16_t WriteTifRow(int16_t handle, uint8_t* row) {
  return WriteTifStreamRows(handle, row, 1, 24);
}

// The first failure ends the batch; the rows after it are neither held nor written.
int16_t WriteTifRows(int16_t handle, uint8_t* const* rows, int16_t count, int16_t) {
  for (int16_t i = 0; i < count; ++i) {
    const int16_t status =
        tifOrder.Active ? HoldRow(&tifOrder, rows[i]) : WriteTifRow(handle, rows[i]);
    if (status < 0) return status;
  }
  return SUCCESS;
}

// The replay writes through the handle, so it must come before the close.
void CloseTifStream(int16_t handle) {
  ReplayRows(&tifOrder, handle, WriteTifRow);
  DosClose(handle);
}

}  // namespace

// Active is set only once the BitMap is allocated, so a failed start leaves nothing for ReplayRows
// to do. When the directions agree no BitMap is made and rows pass straight through.
int16_t StartReorder(StreamReorder* reorder, int16_t width, int16_t height, int16_t direction,
                     int16_t natural) {
  *reorder = StreamReorder{};
  reorder->Status = SUCCESS;
  if (direction == natural) return SUCCESS;
  int16_t status = InitBitMap(&reorder->Held, width, height, 24);
  if (status < 0) return status;
  status = AllocateBitMap(&reorder->Held, MEM_NOT_CONVENTIONAL);
  if (status < 0) return status;
  reorder->Active = true;
  return SUCCESS;
}

int16_t HoldRow(StreamReorder* reorder, const uint8_t* row) {
  // Count is both the number of rows held and the index of the next one, so it must stay below the
  // height.
  if (reorder->Count >= reorder->Held.Height) return ERR_RANGE;
  const int32_t put = PutBitMapRow(&reorder->Held, row, static_cast<int16_t>(reorder->Count),
                                   static_cast<uint16_t>(reorder->Held.Width * 3));
  if (put < 0) return static_cast<int16_t>(put);
  ++reorder->Count;
  return SUCCESS;
}

// Starts from the last row actually held, so a decode that stopped early replays just what
// arrived. With three rows held, rows 2, 1 and 0 are written in that order. The first failure
// stops the writing, but the BitMap is still freed.
void ReplayRows(StreamReorder* reorder, int16_t handle,
                int16_t (*write)(int16_t handle, uint8_t* row)) {
  if (!reorder->Active) return;
  auto* row = static_cast<uint8_t*>(FarAlloc(reorder->Held.BytesPerLine));
  // The close callback returns nothing, so failures are left in Status.
  if (row == nullptr) reorder->Status = ERR_NO_MEMORY;
  for (int32_t r = reorder->Count - 1; row != nullptr && r >= 0 && reorder->Status >= 0; --r) {
    const int32_t got =
        GetBitMapRow(&reorder->Held, row, static_cast<int16_t>(r), reorder->Held.BytesPerLine);
    const int16_t status = got < 0 ? static_cast<int16_t>(got) : write(handle, row);
    if (status < 0) reorder->Status = status;
  }
  FarFree(row);
  FreeBitMap(&reorder->Held);
  reorder->Active = false;
}

void SetOrientation(BitMap* bitMap) {
  bitMap->Orientation = GetDecoderState()->TopDown ? 0 : 2;
}

// A 24-bit result reduced to 256 colours in place (the descriptor takes the reduced image).
int16_t ReduceToPalette(BitMap* bitMap) {
  // Already a palette image: left as it is.
  if (bitMap->BitsPerPixel <= 8) return SUCCESS;
  bitMap->BgrOrder = 1;
  BitMap reduced{};
  int16_t status = OptimizeBitMap(bitMap, &reduced, 0, kColours);
  if (status < 1) return status;
  // The old pixels must be freed before the descriptor is overwritten, or their storage would be
  // lost. `reduced` is not freed, because `bitMap` now owns its storage.
  FreeBitMap(bitMap);
  CopyBitMapDescriptor(bitMap, &reduced);
  return SUCCESS;
}

// Decodes into a local BitMap and saves it at 8 bits with `save`.
int16_t DecodeAndSave(const char* inPath, const char* outPath, SaveFn save) {
  BitMap local{};
  int16_t status = DecodeCompressedFile(inPath, outPath, &local, nullptr, nullptr, nullptr);
  if (status >= 1) {
    SetOrientation(&local);
    status = ReduceToPalette(&local);
    if (status >= 1) status = save(outPath, &local);
  }
  // Reached on every path, whether the decode, the reduction or the save failed.
  FreeBitMap(&local);
  return status < 1 ? status : SUCCESS;
}

namespace {

int16_t SaveTga8(const char* path, BitMap* b) {
  return SaveTga(path, b, 8);
}
int16_t SavePcx8(const char* path, BitMap* b) {
  return SavePcx(path, b, 8);
}
int16_t SaveGif8(const char* path, BitMap* b) {
  return SaveGif(path, b, 8);
}
int16_t SaveTif8(const char* path, BitMap* b) {
  return SaveTif(path, b, 8);
}

}  // namespace

int16_t DecompressToBitMap(const char* path, BitMap* bitMap, int16_t type) {
  int16_t status = PrepareDecompression(path);
  if (status <= 0) return status;
  DecoderState* s = GetDecoderState();
  s->ToBitMap = 1;
  bool wantEight = false;
  if ((bitMap->Flags & BITMAP_ALLOCATED) || BitMapHasStorage(bitMap)) {
    if (type != DECOMPRESS_TYPE_PALETTE && type != DECOMPRESS_TYPE_TRUE_COLOUR) {
      return ERR_BITMAP_TYPE;
    }
    // For an allocated BitMap its own depth decides the output, not `type`: a 24-bit one gets true
    // colour even with type 1.
    if (bitMap->BitsPerPixel == 24) {
      s->ForceTrueColour = 1;
    } else if (bitMap->BitsPerPixel == 8) {
      s->ForceTrueColour = 0;
      wantEight = true;
    } else {
      return ERR_BITMAP_TYPE;
    }
    s->CallerBitMap = 1;
  } else {
    s->ForceTrueColour = type == DECOMPRESS_TYPE_TRUE_COLOUR ? 1 : 0;
  }
  status = DecodeCompressedFile(path, nullptr, bitMap, nullptr, nullptr, nullptr);
  if (status <= 0) return status;
  // Without a palette the decode gives more than 8 bits per pixel, so the 8-bit result the caller
  // asked for is made afterwards.
  if (wantEight && !s->HasPalette) {
    status = ReduceToPalette(bitMap);
    if (status < 1) {
      // On this failure the caller's BitMap is released too, even if the caller had allocated it.
      FreeBitMap(bitMap);
      return status;
    }
  }
  SetOrientation(bitMap);
  return SUCCESS;
}

int16_t DecompressToTga(const char* inPath, const char* outPath, int16_t code) {
  int16_t status = PrepareDecompression(inPath);
  if (status <= 0) return status;
  DecoderState* s = GetDecoderState();
  // The code is checked after the file here, so an unrecognised file is reported ahead of a bad
  // code.
  switch (code) {
    case DECOMPRESS_TGA8:
      s->OutputBytesPerPixel = 3;
      s->ToBitMap = 1;
      return DecodeAndSave(inPath, outPath, SaveTga8);
    case DECOMPRESS_TGA16:
      s->OutputBytesPerPixel = 2;
      break;
    case DECOMPRESS_TGA24:
      s->OutputBytesPerPixel = 3;
      break;
    case DECOMPRESS_TGA32:
      s->OutputBytesPerPixel = 4;
      break;
    default:
      return ERR_OUTPUT_FORMAT;
  }
  // ToBitMap stays 0 for these depths and no callbacks are passed; `local` just fills the
  // parameter.
  BitMap local{};
  status = DecodeCompressedFile(inPath, outPath, &local, nullptr, nullptr, nullptr);
  return status < 1 ? status : SUCCESS;
}

int16_t DecompressToPcx(const char* inPath, const char* outPath, int16_t code) {
  if (code != DECOMPRESS_PCX) return ERR_OUTPUT_FORMAT;
  int16_t status = PrepareDecompression(inPath);
  if (status <= 0) return status;
  GetDecoderState()->OutputKind = OUTPUT_PCX;
  GetDecoderState()->ToBitMap = 1;
  return DecodeAndSave(inPath, outPath, SavePcx8);
}

int16_t DecompressToGif(const char* inPath, const char* outPath, int16_t code) {
  if (code != DECOMPRESS_GIF) return ERR_OUTPUT_FORMAT;
  int16_t status = PrepareDecompression(inPath);
  if (status <= 0) return status;
  GetDecoderState()->OutputKind = OUTPUT_GIF;
  GetDecoderState()->ToBitMap = 1;
  return DecodeAndSave(inPath, outPath, SaveGif8);
}

int16_t DecompressToTif(const char* inPath, const char* outPath, int16_t code) {
  if (code != DECOMPRESS_TIF8 && code != DECOMPRESS_TIF24) return ERR_OUTPUT_FORMAT;
  int16_t status = PrepareDecompression(inPath);
  if (status <= 0) return status;
  DecoderState* s = GetDecoderState();
  s->OutputKind = OUTPUT_TIF;
  s->ToBitMap = 1;
  if (code == DECOMPRESS_TIF8) {
    s->TifBits = 8;
    return DecodeAndSave(inPath, outPath, SaveTif8);
  }
  s->TifBits = 24;
  BitMap local{};
  status =
      DecodeCompressedFile(inPath, outPath, &local, OpenTifStream, WriteTifRows, CloseTifStream);
  // A replay failure shows up only here, and an error from the driver itself takes precedence.
  if (status >= 1 && tifOrder.Status < 0) status = tifOrder.Status;
  return status < 1 ? status : SUCCESS;
}
