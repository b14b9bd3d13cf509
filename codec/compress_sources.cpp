// Row sources of the compress driver: the shared source BitMap and TGA files read directly.
//
// TGA run-length data (image types 9, 10, 11): a packet header byte, bit 7 set for a run packet
// whose one pixel value repeats (bits 6..0) + 1 times, clear for a raw packet of that many pixel
// values. Packets continue across row ends, so the decoder keeps the packet in progress.
#include "codec/compress_sources.h"

#include <algorithm>
#include <cstring>

#include "core/file_access.h"
#include "core/pixel_convert.h"
#include "core/status.h"
#include "formats/loader.h"
#include "platform/dos.h"
#include "platform/far_heap.h"

// --- The shared source BitMap --------------------------------------------------------------

int16_t OpenBitMapRowSource(BitMapRowSource* source, BitMap* bitMap, int16_t grey) {
  *source = BitMapRowSource{};
  // Room for the row as stored and as widened to 3 bytes a pixel (16-bit rows grow in place).
  uint32_t bytes = bitMap->BytesPerLine;
  const uint32_t widened = 3u * static_cast<uint32_t>(bitMap->Width > 0 ? bitMap->Width : 0);
  if (widened > bytes) bytes = widened;
  source->RowBuffer = static_cast<uint8_t*>(FarAlloc(bytes + 4));
  if (source->RowBuffer == nullptr) return ERR_NO_MEMORY;
  source->Source = bitMap;
  source->CurrentRow = CompressionSourceStartRow();
  source->Step = bitMap->Orientation >= 2 ? -1 : 1;
  source->Grey = grey;
  return 0;
}

void ReverseBitMapRowSource(BitMapRowSource* source) {
  const int16_t last = static_cast<int16_t>(source->Source->Height - 1);
  source->CurrentRow = static_cast<int16_t>(source->CurrentRow + source->Step * last);
  source->Step = static_cast<int16_t>(-source->Step);
}

void CloseBitMapRowSource(BitMapRowSource* source) {
  FarFree(source->RowBuffer);
  *source = BitMapRowSource{};
}

namespace {

// One BitMap row (in `in`) to the encoder's input layout in `out`.
void ConvertSourceRow(const BitMap* b, int16_t grey, uint8_t* in, uint8_t* out) {
  const uint16_t width = static_cast<uint16_t>(b->Width);
  if (b->BitsPerPixel == 8) {
    if (grey) {
      std::memcpy(out, in, width);
      return;
    }
    for (uint16_t x = 0; x < width; ++x) {
      const uint8_t* entry = b->Palette + 3 * in[x];
      out[3 * x] = entry[2];
      out[3 * x + 1] = entry[1];
      out[3 * x + 2] = entry[0];
    }
    return;
  }
  if (b->BitsPerPixel == 16) {
    ConvertPixelBytes(in, width, 2, 3);
    std::memcpy(out, in, 3u * width);
  } else if (b->BitsPerPixel == 24) {
    std::memcpy(out, in, 3u * width);
  } else {
    for (uint16_t x = 0; x < width; ++x)
      std::memcpy(out + 3 * x, in + 4 * x, 3);
  }
  if (b->BgrOrder == 0) {
    for (uint16_t x = 0; x < width; ++x) {
      const uint8_t first = out[3 * x];
      out[3 * x] = out[3 * x + 2];
      out[3 * x + 2] = first;
    }
  }
}

}  // namespace

uint16_t ReadSourceRows(BitMapRowSource* source, uint8_t* const* rows, uint16_t count) {
  BitMap* b = source->Source;
  const int32_t rowBytes = static_cast<int32_t>(RowBytes(b->Width, b->BitsPerPixel));
  for (uint16_t i = 0; i < count; ++i) {
    if (source->Raw) {
      if (GetBitMapRow(b, rows[i], source->CurrentRow, static_cast<uint16_t>(rowBytes)) < rowBytes)
        return i;
      source->CurrentRow = static_cast<int16_t>(source->CurrentRow + source->Step);
      continue;
    }
    const int32_t got = GetBitMapRow(b, source->RowBuffer, source->CurrentRow, b->BytesPerLine);
    if (got < rowBytes) return i;
    ConvertSourceRow(b, source->Grey, source->RowBuffer, rows[i]);
    source->CurrentRow = static_cast<int16_t>(source->CurrentRow + source->Step);
  }
  return count;
}

int16_t ReadBitMapSourceRows(void* context, uint8_t* const* rows, uint16_t count,
                             uint16_t /*rowBytes*/, int16_t field) {
  auto* source = static_cast<BitMapRowSource*>(context);
  if (!field) return ReadSourceRows(source, rows, count) == count ? 0 : ERR_READ;
  // Field coding: the first row of each pair is coded, the second dropped.
  for (uint16_t i = 0; i < count; ++i) {
    if (ReadSourceRows(source, rows + i, 1) != 1) return ERR_READ;
    source->CurrentRow = static_cast<int16_t>(source->CurrentRow + source->Step);
  }
  return 0;
}

// --- TGA files read directly ---------------------------------------------------------------

namespace {

constexpr uint16_t kPacketBufferBytes = 8192;
constexpr uint16_t kPacketBufferMinimum = 128;

uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// The next input byte, or -1 at the end of the file.
int NextByte(TgaDirectSource* s) {
  if (s->InputPosition >= s->InputFill) {
    s->InputFill = ReadFileBytes(s->File, s->Input, s->InputSize);
    s->InputPosition = 0;
    if (s->InputFill == 0) return -1;
  }
  return s->Input[s->InputPosition++];
}

// Decodes `pixels` pixels into `out`. 0 or ERR_READ.
int16_t DecodePixels(TgaDirectSource* s, uint8_t* out, uint32_t pixels) {
  const uint16_t size = s->PixelBytes;
  while (pixels > 0) {
    if (s->PacketCount == 0) {
      const int header = NextByte(s);
      if (header < 0) return ERR_READ;
      s->PacketIsRun = (header & 0x80) != 0;
      s->PacketCount = static_cast<uint16_t>((header & 0x7F) + 1);
      if (s->PacketIsRun) {
        for (uint16_t i = 0; i < size; ++i) {
          const int byte = NextByte(s);
          if (byte < 0) return ERR_READ;
          s->RunValue[i] = static_cast<uint8_t>(byte);
        }
      }
    }
    uint32_t take = s->PacketCount < pixels ? s->PacketCount : pixels;
    if (s->PacketIsRun) {
      for (uint32_t i = 0; i < take; ++i, out += size)
        std::memcpy(out, s->RunValue, size);
    } else {
      for (uint32_t i = 0; i < take * size; ++i) {
        const int byte = NextByte(s);
        if (byte < 0) return ERR_READ;
        *out++ = static_cast<uint8_t>(byte);
      }
    }
    s->PacketCount = static_cast<uint16_t>(s->PacketCount - take);
    pixels -= take;
  }
  return 0;
}

// Drops one row of run-length data, decoded into the scratch area piece by piece.
int16_t DropRunLengthRow(TgaDirectSource* s, uint32_t pixels) {
  const uint32_t piece = s->ScratchBytes / s->PixelBytes;
  while (pixels > 0) {
    const uint32_t n = pixels < piece ? pixels : piece;
    const int16_t status = DecodePixels(s, s->Scratch, n);
    if (status != 0) return status;
    pixels -= n;
  }
  return 0;
}

// Plain rows: consecutive band rows that lie back to back in one strip are read with one call.
int16_t ReadPlainRows(TgaDirectSource* s, uint8_t* const* rows, uint16_t count, uint16_t rowBytes) {
  uint16_t i = 0;
  while (i < count) {
    uint16_t run = 1;
    while (i + run < count && rows[i + run] == rows[i] + static_cast<uint32_t>(run) * rowBytes &&
           static_cast<uint32_t>(run + 1) * rowBytes <= 65535) {
      ++run;
    }
    const uint16_t bytes = static_cast<uint16_t>(run * rowBytes);
    if (ReadFileBytes(s->File, rows[i], bytes) != bytes) return ERR_READ;
    i = static_cast<uint16_t>(i + run);
  }
  return 0;
}

// Band rows from i on that lie back to back downwards in memory (each row just before the one
// above it in the band), at most 64 KB of them.
uint16_t DownwardRun(uint8_t* const* rows, uint16_t i, uint16_t count, uint16_t rowBytes) {
  uint16_t run = 1;
  while (i + run < count && rows[i + run] + static_cast<uint32_t>(run) * rowBytes == rows[i] &&
         static_cast<uint32_t>(run + 1) * rowBytes <= 65535) {
    ++run;
  }
  return run;
}

// Plain rows from the end of the file towards its start: the band rows that lie back to back in
// one strip take the file rows below them in one read, which puts them in file order; the rows
// of the run are then swapped end for end. Band rows that lie back to back downwards are in file
// order already: one read, nothing to swap.
// Exchanges two rows of `bytes` bytes, 32 at a time through registers: swapping byte by byte
// cost as much as the colour conversion of the rows.
void SwapRowBytes(uint8_t* a, uint8_t* b, uint32_t bytes) {
  constexpr uint32_t kChunk = 32;
  uint32_t k = 0;
  for (; k + kChunk <= bytes; k += kChunk) {
    uint8_t x[kChunk], y[kChunk];
    std::memcpy(x, a + k, kChunk);
    std::memcpy(y, b + k, kChunk);
    std::memcpy(a + k, y, kChunk);
    std::memcpy(b + k, x, kChunk);
  }
  std::swap_ranges(a + k, a + bytes, b + k);
}

int16_t ReadPlainRowsReversed(TgaDirectSource* s, uint8_t* const* rows, uint16_t count,
                              uint16_t rowBytes) {
  uint16_t i = 0;
  while (i < count) {
    const uint16_t down = DownwardRun(rows, i, count, rowBytes);
    if (down > 1) {
      if (static_cast<uint32_t>(s->RowsFed) + down > s->Height) return ERR_READ;
      const uint32_t firstFileRow = static_cast<uint32_t>(s->Height - s->RowsFed - down);
      const int32_t position = static_cast<int32_t>(s->FirstPixel + firstFileRow * rowBytes);
      const uint16_t bytes = static_cast<uint16_t>(down * rowBytes);
      if (DosSeek(s->File, position, DOS_SEEK_SET) != position ||
          ReadFileBytes(s->File, rows[i + down - 1], bytes) != bytes) {
        return ERR_READ;
      }
      s->RowsFed = static_cast<uint16_t>(s->RowsFed + down);
      i = static_cast<uint16_t>(i + down);
      continue;
    }
    uint16_t run = 1;
    while (i + run < count && rows[i + run] == rows[i] + static_cast<uint32_t>(run) * rowBytes &&
           static_cast<uint32_t>(run + 1) * rowBytes <= 65535) {
      ++run;
    }
    if (static_cast<uint32_t>(s->RowsFed) + run > s->Height) return ERR_READ;
    const uint32_t firstFileRow = static_cast<uint32_t>(s->Height - s->RowsFed - run);
    const int32_t position = static_cast<int32_t>(s->FirstPixel + firstFileRow * rowBytes);
    const uint16_t bytes = static_cast<uint16_t>(run * rowBytes);
    if (DosSeek(s->File, position, DOS_SEEK_SET) != position ||
        ReadFileBytes(s->File, rows[i], bytes) != bytes) {
      return ERR_READ;
    }
    for (uint16_t a = 0, b = static_cast<uint16_t>(run - 1); a < b; ++a, --b)
      SwapRowBytes(rows[i + a], rows[i + b], rowBytes);
    s->RowsFed = static_cast<uint16_t>(s->RowsFed + run);
    i = static_cast<uint16_t>(i + run);
  }
  return 0;
}

}  // namespace

int16_t OpenTgaDirectSource(TgaDirectSource* s, int16_t file, uint8_t* scratch,
                            uint32_t scratchBytes, OrvaSourceHeader* h) {
  *s = TgaDirectSource{};
  s->File = file;
  s->Scratch = scratch;
  s->ScratchBytes = scratchBytes;
  uint8_t b[18];
  if (ReadFileBytes(file, b, sizeof(b)) != sizeof(b)) return ERR_READ;
  h->IdLength = b[0];
  h->ColorMapType = b[1];
  h->ImageType = b[2];
  h->ColorMapOrigin = Le16(b + 3);
  h->ColorMapLength = Le16(b + 5);
  h->ColorMapEntrySize = b[7];
  h->XOrigin = Le16(b + 8);
  h->YOrigin = Le16(b + 10);
  h->Width = Le16(b + 12);
  h->Height = Le16(b + 14);
  h->PixelDepth = b[16];
  h->Descriptor = b[17];
  s->RunLength = h->ImageType > 8 ? 1 : 0;
  s->PixelBytes = static_cast<uint16_t>((h->PixelDepth + 7) / 8);
  uint32_t skip = 18u + h->IdLength;
  if (h->ColorMapType == 1) {
    skip += static_cast<uint32_t>(h->ColorMapLength) * h->ColorMapEntrySize / 8;
  }
  if (DosSeek(file, static_cast<int32_t>(skip), DOS_SEEK_SET) != static_cast<int32_t>(skip)) {
    return ERR_READ;
  }
  s->FirstPixel = skip;
  s->Height = h->Height;
  if (s->RunLength) {
    uint16_t size = kPacketBufferBytes;
    while (size >= kPacketBufferMinimum) {
      s->Input = static_cast<uint8_t*>(FarAlloc(size));
      if (s->Input != nullptr) break;
      size = static_cast<uint16_t>(size / 2);
    }
    if (s->Input == nullptr) return ERR_NO_MEMORY;
    s->InputSize = size;
  }
  s->Open = 1;
  return 0;
}

bool TgaReversible(const OrvaSourceHeader& h) {
  const uint32_t rowBytes = static_cast<uint32_t>(h.Width) * h.PixelDepth / 8;
  return h.Width > 0 && h.Width <= 32767 && h.Height > 0 && h.Height <= 32767 &&
         rowBytes <= 65535 && (h.PixelDepth == 16 || h.PixelDepth == 24 || h.PixelDepth == 32);
}

int16_t DecodeTgaIntoBitMap(TgaDirectSource* s, const OrvaSourceHeader& h, BitMap* b) {
  InitBitMap(b, static_cast<int16_t>(h.Width), static_cast<int16_t>(h.Height), h.PixelDepth);
  if (AllocateBitMap(b, MEM_NOT_CONVENTIONAL) != SUCCESS) return ERR_NO_MEMORY;
  const uint16_t rowBytes = static_cast<uint16_t>(h.Width * s->PixelBytes);
  auto* row = static_cast<uint8_t*>(FarAlloc(rowBytes));
  if (row == nullptr) return ERR_NO_MEMORY;
  int16_t status = 0;
  for (uint16_t y = 0; y < h.Height && status == 0; ++y) {
    status = DecodePixels(s, row, h.Width);
    if (status != 0) break;
    const int32_t put = PutBitMapRow(b, row, static_cast<int16_t>(y), rowBytes);
    if (put < 0)
      status = static_cast<int16_t>(put);
    else if (put < rowBytes)
      status = ERR_WRITE;
  }
  FarFree(row);
  return status;
}

void ReverseTgaDirectSource(TgaDirectSource* s) {
  s->Reverse = 1;
  s->RowsFed = 0;
}

void CloseTgaDirectSource(TgaDirectSource* s) {
  FarFree(s->Input);
  *s = TgaDirectSource{};
}

int16_t ReadTgaDirectRows(void* context, uint8_t* const* rows, uint16_t count, uint16_t rowBytes,
                          int16_t field) {
  auto* s = static_cast<TgaDirectSource*>(context);
  const uint32_t pixels = rowBytes / s->PixelBytes;
  if (!field) {
    if (!s->RunLength && s->Reverse) return ReadPlainRowsReversed(s, rows, count, rowBytes);
    if (!s->RunLength) return ReadPlainRows(s, rows, count, rowBytes);
    for (uint16_t i = 0; i < count; ++i) {
      const int16_t status = DecodePixels(s, rows[i], pixels);
      if (status != 0) return status;
    }
    return 0;
  }
  for (uint16_t i = 0; i < count; ++i) {
    int16_t status = 0;
    if (s->RunLength) {
      status = DecodePixels(s, rows[i], pixels);
      if (status == 0) status = DropRunLengthRow(s, pixels);
    } else {
      status = ReadPlainRows(s, rows + i, 1, rowBytes);
      if (status == 0 && DosSeek(s->File, rowBytes, DOS_SEEK_CUR) < 0) status = ERR_READ;
    }
    if (status != 0) return status;
  }
  return 0;
}
