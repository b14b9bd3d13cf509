// The compress driver: memory probe, output buffer and callback (with the ORVA scramble), the
// ORVA preamble, the encoder parameters, and the band loop that fills bands from a row source.
//
// Row sources: the shared compression source BitMap (ReadSourceRows, any storage kind) and TGA
// files of 16, 24 and 32 bits read straight from the file, plain or run-length encoded
// (compress_tga_source.cpp). The TARGA screen plugs in as one more CompressRowSource.
#include <cstring>

#include "codec/bands.h"
#include "codec/compress.h"
#include "codec/compress_sources.h"
#include "codec/encoder.h"
#include "codec/orva_preamble.h"
#include "core/file_access.h"
#include "core/status.h"
#include "formats/loader.h"
#include "platform/dos.h"
#include "platform/far_heap.h"
#include "platform/progress.h"

namespace {

// Added to every coded byte of an ORVA file (modulo 256); the reader subtracts it.
constexpr uint8_t kScramble = 0x5A;

constexpr uint32_t kFieldScratchBytes = 45056;

struct OutputState {
  int16_t Handle = -1;
  uint8_t* Buffer = nullptr;
  uint16_t Size = 0;
};

OutputState output;

}  // namespace

uint8_t OrvaScrambleConstant() {
  return kScramble;
}

int16_t StartCompressOutput(int16_t outputHandle, int32_t budget) {
  StopCompressOutput();
  int32_t size = budget / 4;
  if (size > 65535) size = 65535;
  if (size <= 0) return ERR_NO_MEMORY;
  output.Buffer = static_cast<uint8_t*>(FarAlloc(static_cast<uint32_t>(size)));
  if (output.Buffer == nullptr) return ERR_NO_MEMORY;
  output.Size = static_cast<uint16_t>(size);
  output.Handle = outputHandle;
  return 0;
}

void StopCompressOutput() {
  FarFree(output.Buffer);
  output = OutputState{};
}

void SetCompressOutputHandle(int16_t outputHandle) {
  output.Handle = outputHandle;
}

uint16_t CompressOutputBufferSize() {
  return output.Size;
}

int16_t CompressOutput(uint8_t** buffer, int32_t position, uint16_t* length) {
  int16_t status = 0;
  const uint16_t count = *length;
  if (position != -1 && DosSeek(output.Handle, position, DOS_SEEK_SET) != position) {
    status = ERR_WRITE;
  }
  if (status == 0 && count > 0) {
    uint8_t* bytes = *buffer;
    if (GetCompressSettings()->IsOrvaFormat) {
      for (uint16_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(bytes[i] + kScramble);
    }
    if (WriteFileBytes(output.Handle, bytes, count) != count) status = ERR_WRITE;
  }
  *buffer = output.Buffer;
  *length = output.Size;
  return status;
}

namespace {

int16_t FillBand(const CompressRowSource& source, uint8_t* const* target, uint16_t stripRows,
                 uint16_t count, uint16_t rowBytes, int16_t field) {
  for (uint16_t first = 0; first < count; first = static_cast<uint16_t>(first + stripRows)) {
    uint16_t rows = static_cast<uint16_t>(count - first);
    if (rows > stripRows) rows = stripRows;
    const int16_t status = source.ReadRows(source.Context, target + first, rows, rowBytes, field);
    if (status != 0) return status;
  }
  return 0;
}

int16_t FillParams(EncodeParams* p, const OrvaSourceHeader& header) {
  p->InputBits[1] = p->InputBits[2] = p->InputBits[3] = 0;
  p->AlphaBits = 0;
  switch (header.PixelDepth) {
    case 8:
      p->InputType = INPUT_GREY;
      p->InputBits[0] = 8;
      break;
    case 16:
      p->InputType = INPUT_COLOUR;
      p->InputBits[0] = p->InputBits[1] = p->InputBits[2] = 5;
      p->AlphaBits = 1;
      break;
    case 24:
    case 32:
      p->InputType = INPUT_COLOUR;
      p->InputBits[0] = p->InputBits[1] = p->InputBits[2] = 8;
      p->AlphaBits = header.PixelDepth == 32 ? 8 : 0;
      break;
    default:
      return ERR_FORMAT;
  }
  return 0;
}

}  // namespace

int16_t CompressRows(const OrvaSourceHeader& header, int16_t grey, const uint8_t* palette,
                     const CompressRowSource& source, int32_t budget) {
  CompressSettings* s = GetCompressSettings();
  EncodeParams p;
  SetEncodeDefaults(&p);
  uint8_t flags = ChooseSampling(&p, grey);

  const uint32_t rowBytes = static_cast<uint32_t>(header.Width) * header.PixelDepth / 8;
  if (header.Width == 0 || rowBytes > 65535 || header.Height == 0 || header.PixelDepth < 8 ||
      header.PixelDepth > 32) {
    return ERR_SOURCE_OPEN;
  }
  int16_t status = FillParams(&p, header);
  if (status != 0) return status;

  uint16_t codedHeight = header.Height;
  int16_t field = 0;
  if (s->IsOrvaFormat) {
    if (s->FieldMode && header.Width >= 128 && header.Height >= 128) {
      field = 1;
      codedHeight = static_cast<uint16_t>(header.Height / 2);
      flags |= ORVA_FIELD;
    }
    if (s->CodedComponents == 1) flags |= ORVA_GREY;
    const int16_t withPalette =
        s->NoPalette == 0 && !grey && s->SourceDevice != SOURCE_DEVICE_TARGA && palette != nullptr;
    uint8_t preamble[kOrvaPreambleBytes];
    BuildOrvaPreamble(header, flags, withPalette, codedHeight, s->Quality, preamble);
    status = WriteOrvaPreamble(output.Handle, preamble, palette);
    if (status != 0) return status;
    p.Container = CONTAINER_ORVA;
    p.TableSet = 0;
  } else if (s->IsTiffContainer) {
    p.Container = CONTAINER_TIFF;
    if (grey) p.TableSet = 1;
  }

  p.Width = header.Width;
  p.Height = codedHeight;
  p.EncodeQuality = s->Quality;
  p.WriteBuffer = CompressOutput;
  p.MarkerSupplier = nullptr;
  p.RestartInterval = 0;
  p.MemoryBudget = budget - output.Size;

  status = StartEncode(&p);
  BandSet bands{};
  if (status == 0 && p.BandWidth < p.Width) {
    // The sources deliver whole rows, once: a band narrower than the image cannot be fed.
    status = ERR_BAND_MEMORY;
  }
  if (status == 0) {
    // Sized from what the encoder's tables and every other buffer of the run have left.
    const int16_t bits = static_cast<int16_t>(header.PixelDepth == 8 ? 8 : header.PixelDepth);
    status = AllocateFittingBands(&bands, p.BandWidth, &p.BandHeight, bits, LimitEncodeBandHeight);
  }
  DecodeBand wanted{
      0, 0, static_cast<uint16_t>(p.BandWidth - 1),
      static_cast<uint16_t>((p.BandHeight < codedHeight ? p.BandHeight : codedHeight) - 1)};
  while (status == 0 && !IsEmptyBand(wanted)) {
    const uint16_t count = static_cast<uint16_t>(wanted.LastRow - wanted.FirstRow + 1);
    // With worker threads the rows are read straight into the encoder's work area.
    uint8_t* const* target = EncodeBandRows(rowBytes, count, source.BottomUp != 0);
    if (target == nullptr) target = bands.Rows;
    status =
        FillBand(source, target, bands.StripRows, count, static_cast<uint16_t>(rowBytes), field);
    if (status != 0) {
      // The band before may still wait to be coded: an error in coding it came first.
      const int16_t settled = SettleEncode();
      if (settled != 0) status = settled;
      break;
    }
    status = EncodeBand(target, &wanted);
    if (status == 0)
      ReportProgress(IsEmptyBand(wanted) ? codedHeight : wanted.FirstRow, codedHeight);
    if (status == 0 && !IsEmptyBand(wanted) && CheckEscape()) {
      status = SettleEncode();
      if (status == 0) status = ERR_ABORTED;
    }
  }
  if (CodecBusy() == CODEC_ENCODING) AbortEncode();
  FreeBands(&bands);
  FreeEncodeTables();
  return status;
}

int16_t CompressSource(const char* sourcePath, const char* outPath, const uint8_t* palette,
                       int16_t width, int16_t height, int16_t grey, int16_t fromBitMap) {
  CompressSettings* s = GetCompressSettings();
  const bool direct = s->SourceKind == SOURCE_TGA_DIRECT;
  int16_t status = 0;
  int16_t sourceFile = -1;
  int16_t outputFile = -1;
  uint8_t* fieldScratch = nullptr;
  TgaDirectSource tga{};
  BitMapRowSource bitMapRows{};

  if (sourcePath != nullptr && DosSameFile(sourcePath, outPath)) {
    status = ERR_OUTPUT_CREATE;  // creating the output would truncate the source
  }
  if (status == 0 && grey && s->IsMarkerStream) s->CodedComponents = 1;

  int32_t budget = 0;
  if (status == 0 && s->IsOrvaFormat && s->FieldMode && s->SourceDevice == SOURCE_DEVICE_FILE) {
    fieldScratch = static_cast<uint8_t*>(FarAlloc(kFieldScratchBytes));
    if (fieldScratch == nullptr) status = ERR_NO_MEMORY;
  }
  if (status == 0) status = MeasureMemory(&budget);
  if (status == 0) status = StartCompressOutput(-1, budget);
  if (status == 0 && direct) {
    sourceFile = OpenFile(sourcePath, OPEN_READ_BINARY, OPEN_MODE_READ);
    if (sourceFile < 0) status = ERR_SOURCE_OPEN;
  }
  if (status == 0) {
    outputFile = OpenFile(outPath, OPEN_CREATE_BINARY, OPEN_MODE_READ_WRITE);
    if (outputFile < 0) status = ERR_OUTPUT_CREATE;
    output.Handle = outputFile;
  }

  OrvaSourceHeader header{};
  CompressRowSource source{};
  bool tgaHeldInBitMap = false;
  if (status == 0 && direct) {
    status = OpenTgaDirectSource(&tga, sourceFile, fieldScratch, kFieldScratchBytes, &header);
    if (status == 0) s->TopDownRows = (header.Descriptor & 0x30) > 0x10 ? 1 : 0;
    source = CompressRowSource{ReadTgaDirectRows, &tga};
    if (status == 0 && FeedsTopRowFirst() && !s->TopDownRows && TgaReversible(header)) {
      if (tga.RunLength) {
        // Run-length packets run on from row to row and can only be decoded from the start:
        // the rows are decoded once, as stored, into the shared source BitMap (storage outside
        // conventional memory) and read back from the top (file row height - 1).
        status = DecodeTgaIntoBitMap(&tga, header, BeginCompressionSource());
        tgaHeldInBitMap = true;
        if (status == 0) status = OpenBitMapRowSource(&bitMapRows, CompressionSourceBitMap(), 0);
        if (status == 0) {
          bitMapRows.Raw = 1;
          bitMapRows.CurrentRow = static_cast<int16_t>(header.Height - 1);
          bitMapRows.Step = -1;
        }
        source = CompressRowSource{ReadBitMapSourceRows, &bitMapRows};
      } else {
        ReverseTgaDirectSource(&tga);
        source.BottomUp = 1;
      }
      s->TopDownRows = 1;
    }
  } else if (status == 0) {
    header.Width = static_cast<uint16_t>(width);
    header.Height = static_cast<uint16_t>(height);
    header.PixelDepth = grey ? 8 : 24;
    if (width <= 0 || height <= 0) status = ERR_SOURCE_OPEN;
    if (status == 0) status = OpenBitMapRowSource(&bitMapRows, CompressionSourceBitMap(), grey);
    // The walk from the start row runs bottom row first unless the opener said otherwise.
    if (status == 0 && FeedsTopRowFirst() && !s->TopDownRows) {
      ReverseBitMapRowSource(&bitMapRows);
      s->TopDownRows = 1;
    }
    header.Descriptor = s->TopDownRows ? 0x20 : 0;
    source = CompressRowSource{ReadBitMapSourceRows, &bitMapRows};
  }
  if (status == 0) status = CompressRows(header, grey, palette, source, budget);

  CloseTgaDirectSource(&tga);
  CloseBitMapRowSource(&bitMapRows);
  if (outputFile >= 0) DosClose(outputFile);
  if (sourceFile >= 0) DosClose(sourceFile);
  if (!fromBitMap && (!direct || tgaHeldInBitMap) && s->SourceDevice == SOURCE_DEVICE_FILE) {
    ReleaseCompressionSource();
  }
  StopCompressOutput();
  FarFree(fieldScratch);
  FreeEncodeTables();
  return status == 0 ? SUCCESS : status;
}
