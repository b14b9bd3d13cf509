// Decoder driver: PrepareDecompression and DecodeCompressedFile.
#include "codec/decode_driver.h"

#include <cstring>

#include "codec/bands.h"
#include "codec/codec_state.h"
#include "codec/compress.h"
#include "codec/decoder.h"
#include "codec/identify.h"
#include "codec/row_sinks.h"
#include "codec/tables.h"
#include "core/file_access.h"
#include "core/status.h"
#include "platform/dos.h"
#include "platform/far_heap.h"
#include "platform/progress.h"

namespace {

constexpr int32_t kVgaBudget = 4194304;
constexpr uint16_t kMaxWorkBuffer = 0xFFE0;
constexpr uint32_t kIdentifyWindow = 1000;
constexpr uint8_t kTgaTrueColour = 2;
constexpr uint8_t kTopDownDescriptor = 0x20;
constexpr int32_t kMaxImageSide = 32767;  // BitMap sizes are 16-bit signed

DecoderState state;

// The input-refill routine's view of the source (the routine takes no context).
struct SourceFile {
  int16_t Handle = -1;
  uint8_t* Work = nullptr;
  bool Unscramble = false;
  uint8_t Scramble = 0;
};

SourceFile source;

int16_t RefillFromSource(int32_t seekDistance, uint16_t requested, uint8_t** buffer,
                         uint16_t* count) {
  *buffer = source.Work;
  *count = 0;
  if (seekDistance != -1 && DosSeek(source.Handle, seekDistance, DOS_SEEK_CUR) < 0) {
    return ERR_READ;
  }
  uint16_t want = requested < state.WorkBufferSize ? requested : state.WorkBufferSize;
  if (state.ThumbnailSkip > 0) {
    // The first chunk ends where the JFIF APP0 segment ends.
    want = static_cast<uint16_t>(state.ThumbnailSkip) < state.WorkBufferSize
               ? static_cast<uint16_t>(state.ThumbnailSkip)
               : state.WorkBufferSize;
    state.ThumbnailSkip = 0;
  }
  const uint16_t got = ReadFileBytes(source.Handle, source.Work, want);
  if (source.Unscramble) {
    for (uint16_t i = 0; i < got; ++i)
      source.Work[i] = static_cast<uint8_t>(source.Work[i] - source.Scramble);
  }
  *count = got;
  return 0;
}

uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Everything one decode holds, released by Finish.
struct Run {
  DecodeParams Params{};
  int16_t Destination = -1;
  BandSet Bands{};
  uint8_t* Pending = nullptr;  // interlace: the held row and the averaged row
  uint8_t* Average = nullptr;
  bool HavePending = false;
  SinkContext Sink{};
  const RowSink* Rows = nullptr;
  StreamCloseFn CloseStream = nullptr;
  bool StreamOpen = false;
  bool PaletteRows = false;
  bool CoreStarted = false;
  uint8_t QuantTables[3][64]{};
  uint8_t Descriptor = 0;
};

int16_t ReadExactly(int16_t handle, uint8_t* buffer, uint16_t count) {
  return ReadFileBytes(handle, buffer, count) == count ? SUCCESS : ERR_READ;
}

// The ORVA preamble after the signature: the TGA header fields, the quality factor and the
// palette; sets the parameter block for a container without markers.
int16_t ReadOrvaPreamble(Run& run) {
  uint8_t h[20];
  int16_t status = ReadExactly(source.Handle, h, sizeof(h));
  if (status < 0) return status;
  // IDLength, ColorMapType, ImageType, ColorMapOrigin, ColorMapLength, ColorMapEntrySize,
  // XOrigin, YOrigin, Width, Height, PixelDepth, Descriptor; then QualityFactor.
  const uint8_t colorMapType = h[1];
  uint8_t imageType = h[2];
  state.XOrigin = static_cast<int16_t>(Le16(h + 8));
  state.YOrigin = static_cast<int16_t>(Le16(h + 10));
  const uint16_t width = Le16(h + 12);
  const uint16_t height = Le16(h + 14);
  run.Descriptor = h[17];
  state.QualityFactor = static_cast<int16_t>(Le16(h + 18));
  state.OrvaImageType = imageType;
  state.TopDown = (run.Descriptor & 0x30) > 0x10 ? 1 : 0;
  if (colorMapType == 1) {
    state.HasPalette = 1;
    status = ReadExactly(source.Handle, state.Palette, sizeof(state.Palette));
    if (status < 0) return status;
  }
  DecodeParams& p = run.Params;
  if (imageType & ORVA_FIELD) state.Interlaced = 1;
  if (imageType & ORVA_GREY) state.ComponentCount = 1;
  if (imageType & ORVA_1X1) p.HSampling[0] = 1;
  if (imageType & ORVA_2X2) p.HSampling[0] = p.VSampling[0] = 2;
  imageType &= 0x0F;
  p.EncodeQuality = state.QualityFactor;
  p.Width = width;
  p.Height = height;
  p.Container = CONTAINER_ORVA;
  // No tables are stored: the colour set's, with the quantisation tables rebuilt from the
  // quality factor. A grey file codes only the first component: the grey set.
  p.TableSet = state.ComponentCount == 1 ? TABLE_SET_GREY : TABLE_SET_COLOUR;
  const TableSet* set = nullptr;
  status = GetTableSet(p.TableSet, &set);
  if (status < 0) return status;
  for (int i = 0; i < set->Components; ++i) {
    status = ScaleQuantTable(set->Quant[i], state.QualityFactor, run.QuantTables[i]);
    if (status < 0) return status;
    p.QuantTables[i] = run.QuantTables[i];
    p.DcTables[i] = set->Dc[i];
    p.AcTables[i] = set->Ac[i];
  }
  return SUCCESS;
}

// A JFIF-family file: the top-down rule, the start of the stream and the thumbnail skip.
int16_t PositionMarkerStream() {
  uint8_t window[kIdentifyWindow];
  const uint16_t got = ReadFileBytes(source.Handle, window, kIdentifyWindow);
  // The library's own writer puts "ORVA" at offset 24 (the comment text) and the top-down mark
  // at offset 51; a file from elsewhere runs top-down.
  const bool ownWriter = got >= 52 && std::memcmp(window + 24, "ORVA", 4) == 0;
  state.TopDown = (!ownWriter || window[51] == '1') ? 1 : 0;
  int32_t start = -1;
  for (uint32_t i = 0; i + 2 < got && i <= 998; ++i) {
    if (window[i] == 0xFF && window[i + 1] == 0xD8 && window[i + 2] == 0xFF) {
      start = static_cast<int32_t>(i);
      break;
    }
  }
  if (start < 0) return ERR_FORMAT;
  if (DosSeek(source.Handle, start, DOS_SEEK_SET) != start) return ERR_READ;
  // FF D8 FF E0 length "JFIF" 0 version units Xdensity Ydensity Xthumbnail Ythumbnail.
  const uint8_t* s = window + start;
  if (static_cast<uint32_t>(start) + 20 <= got && s[3] == 0xE0 && s[18] != 0 && s[19] != 0) {
    state.ThumbnailSkip = static_cast<int16_t>(((s[4] << 8) | s[5]) + 4);
  }
  return SUCCESS;
}

void SetOutputFormat(DecodeParams& p, int16_t bytes) {
  p.AlphaBits = 0;
  p.InputBits[0] = p.InputBits[1] = p.InputBits[2] = p.InputBits[3] = 0;
  switch (bytes) {
    case 1:
      p.InputType = INPUT_GREY;
      p.InputBits[0] = 8;
      break;
    case 2:
      p.InputType = INPUT_COLOUR;
      p.InputBits[0] = p.InputBits[1] = p.InputBits[2] = 5;
      p.AlphaBits = 1;
      break;
    default:
      p.InputType = INPUT_COLOUR;
      p.InputBits[0] = p.InputBits[1] = p.InputBits[2] = 8;
      p.AlphaBits = bytes == 4 ? 8 : 0;
      break;
  }
}

int16_t WriteOutputHeader(Run& run) {
  uint8_t h[18] = {};
  h[2] = kTgaTrueColour;
  PutLe16(h + 8, static_cast<uint16_t>(state.XOrigin));
  PutLe16(h + 10, static_cast<uint16_t>(state.YOrigin));
  PutLe16(h + 12, static_cast<uint16_t>(state.ImageWidth));
  PutLe16(h + 14, static_cast<uint16_t>(state.ImageHeight));
  h[16] = static_cast<uint8_t>(8 * state.OutputBytesPerPixel);
  h[17] = state.TopDown ? kTopDownDescriptor : 0;
  return WriteFileBytes(run.Destination, h, sizeof(h)) == sizeof(h) ? SUCCESS : ERR_WRITE;
}

bool Streamed() {
  return state.TifBits == 24 || state.BmpBits == 24;
}

// The palette is not wanted when the caller asked for true colour or a deep TIFF or BMP.
void ApplyPaletteRules() {
  if (state.ForceTrueColour || (state.OutputKind == OUTPUT_TIF && state.TifBits > 8) ||
      (state.OutputKind == OUTPUT_BMP && state.BmpBits > 8)) {
    state.HasPalette = 0;
  }
}

void GreyRamp() {
  for (int i = 0; i < 256; ++i) {
    state.Palette[3 * i] = state.Palette[3 * i + 1] = state.Palette[3 * i + 2] =
        static_cast<uint8_t>(i);
  }
}

// Chooses the sink and prepares it (BitMap allocation, stream opening, palette row writer).
int16_t StartSink(Run& run, const char* destinationPath, BitMap* bitMap, StreamOpenFn openStream,
                  StreamRowsFn writeRows) {
  SinkContext& c = run.Sink;
  c.State = &state;
  c.Target = bitMap;
  c.Destination = run.Destination;
  c.RowBytes = static_cast<uint16_t>(state.ImageWidth * state.OutputBytesPerPixel);
  SinkKind kind = SinkKind::TgaFile;
  if (state.ToVga) {
    kind = state.ToTarga ? SinkKind::TargaDirect : SinkKind::VgaDirect;
  } else if (state.VgaPaletteMode && state.HasPalette) {
    state.PaletteRowsToVga = PALETTE_TO_VGA;
    state.BitMapReady = 1;
    kind = SinkKind::VgaPalette;
  } else if (state.ToBitMap && state.HasPalette) {
    if (bitMap == nullptr) return ERR_ARGUMENT;
    if (state.CallerBitMap) FreeBitMap(bitMap);
    int16_t status = InitBitMap(bitMap, state.ImageWidth, state.ImageHeight, 8);
    if (status < 0) return status;
    status = AllocateBitMap(bitMap, MEM_NOT_CONVENTIONAL);
    if (status < 0) return status;
    std::memcpy(bitMap->Palette, state.Palette, sizeof(state.Palette));
    bitMap->ColorCount = 256;
    if (state.ComponentCount == 1) bitMap->Flags |= BITMAP_GREY;
    state.BitMapReady = 1;
    kind = SinkKind::BitMapPalette;
  } else if (Streamed()) {
    const int16_t handle = openStream(destinationPath, state.ImageWidth, state.ImageHeight, 24, 0,
                                      0, state.TopDown ? 1 : -1);
    if (handle <= 0) return handle;
    c.StreamHandle = handle;
    c.WriteRows = writeRows;
    run.StreamOpen = true;
    kind = SinkKind::Stream;
  } else if (state.ToBitMap) {
    if (bitMap == nullptr) return ERR_ARGUMENT;
    if (state.CallerBitMap && bitMap->BitsPerPixel == 24) {
      if (bitMap->Height < state.ImageHeight) return ERR_RANGE;
    } else {
      // A caller's BitMap of another depth narrower than both sides of the image is too small.
      if (state.CallerBitMap && bitMap->Width < state.ImageWidth &&
          bitMap->Width < state.ImageHeight) {
        return ERR_RANGE;
      }
      // No caller's BitMap, or one of 8 bits for a file without a palette: the rows need a
      // 24-bit BitMap (the operation reduces it to 8 bits afterwards).
      if (state.CallerBitMap) FreeBitMap(bitMap);
      int16_t status = InitBitMap(bitMap, state.ImageWidth, state.ImageHeight, 24);
      if (status < 0) return status;
      status = AllocateBitMap(bitMap, MEM_NOT_CONVENTIONAL);
      if (status < 0) return status;
    }
    bitMap->BgrOrder = 1;
    state.BitMapReady = 1;
    kind = SinkKind::BitMapTrueColour;
  } else if (run.Destination < 0) {
    return ERR_ARGUMENT;  // a file output needs its destination
  }
  if (kind == SinkKind::BitMapPalette || kind == SinkKind::VgaPalette) {
    c.IndexRow = static_cast<uint8_t*>(FarAlloc(c.RowBytes));
    if (c.IndexRow == nullptr) return ERR_NO_MEMORY;
    const int16_t mode = state.ComponentCount == 1 ? PALETTE_MODE_GREY : PALETTE_MODE_COLOUR;
    int16_t status = StartPaletteRows(state.Palette, mode, state.PaletteRowsToVga, state.ViewX,
                                      state.ViewY, state.TopDown ? -1 : 1);
    if (status < 1) return status;
    run.PaletteRows = true;
  }
  run.Rows = GetRowSink(kind);
  return SUCCESS;
}

// Interlaced rows: output row 2i is decoded row i, row 2i + 1 the mean of decoded rows i and
// i + 1 (per byte, or per 5-bit channel of a 16-bit pixel with bit 15 clear).
void AverageRows(const uint8_t* a, const uint8_t* b, uint8_t* out, uint16_t bytes) {
  if (state.OutputBytesPerPixel == 2) {
    for (uint16_t i = 0; i + 1 < bytes; i += 2) {
      const uint16_t x = Le16(a + i);
      const uint16_t y = Le16(b + i);
      uint16_t m = 0;
      for (int shift = 0; shift < 15; shift += 5) {
        const uint16_t cx = (x >> shift) & 31;
        const uint16_t cy = (y >> shift) & 31;
        m = static_cast<uint16_t>(m | (((cx + cy) >> 1) << shift));
      }
      PutLe16(out + i, m);
    }
    return;
  }
  for (uint16_t i = 0; i < bytes; ++i)
    out[i] = static_cast<uint8_t>((a[i] + b[i]) >> 1);
}

int16_t DeliverRows(Run& run, uint8_t* const* rows, uint16_t count) {
  if (!state.Interlaced) return run.Rows->Deliver(&run.Sink, rows, count);
  const uint16_t bytes = run.Sink.RowBytes;
  for (uint16_t i = 0; i < count; ++i) {
    if (run.HavePending) {
      AverageRows(run.Pending, rows[i], run.Average, bytes);
      uint8_t* pair[2] = {run.Pending, run.Average};
      int16_t status = run.Rows->Deliver(&run.Sink, pair, 2);
      if (status < 0) return status;
    }
    std::memcpy(run.Pending, rows[i], bytes);
    run.HavePending = true;
  }
  state.PendingRow = run.HavePending ? 1 : 0;
  return SUCCESS;
}

// The very last row of an interlaced image is delivered twice.
int16_t FlushInterlace(Run& run) {
  if (!state.Interlaced || !run.HavePending) return SUCCESS;
  std::memcpy(run.Average, run.Pending, run.Sink.RowBytes);
  uint8_t* pair[2] = {run.Pending, run.Average};
  run.HavePending = false;
  state.PendingRow = 0;
  return run.Rows->Deliver(&run.Sink, pair, 2);
}

// A band's rows (in the band buffers or lent by the core) in groups of StripRows.
int16_t DeliverBand(Run& run, const DecodeBand& band, uint8_t* const* filled) {
  const uint32_t rows = band.LastRow - band.FirstRow + 1u;
  const uint16_t group = run.Bands.StripRows == 0 ? 1 : run.Bands.StripRows;
  for (uint32_t first = 0; first < rows; first += group) {
    const uint32_t n = rows - first < group ? rows - first : group;
    int16_t status = DeliverRows(run, filled + first, static_cast<uint16_t>(n));
    if (status < 0) return status;
  }
  return SUCCESS;
}

// Every sink only reads the rows it is given, so the core may lend its own.
int16_t DecodeBands(Run& run) {
  DecodeBand band{};
  uint8_t* const* filled = nullptr;
  int32_t r = ReadDecodedBandRows(run.Bands.Rows, &filled, &band);
  if (static_cast<int16_t>(r) < 0) return static_cast<int16_t>(r);
  while (!IsEmptyBand(band)) {
    int16_t status = DeliverBand(run, band, filled);
    if (status < 0) return status;
    ReportProgress(band.LastRow + 1u, static_cast<uint32_t>(run.Params.Height));
    if (CheckEscape()) return ERR_ABORTED;
    r = ReadDecodedBandRows(run.Bands.Rows, &filled, &band);
    if (static_cast<int16_t>(r) < 0) return static_cast<int16_t>(r);
    if (CheckEscape()) return ERR_ABORTED;
  }
  return FlushInterlace(run);
}

int16_t Decode(Run& run, const char* sourcePath, const char* destinationPath, BitMap* bitMap,
               StreamOpenFn openStream, StreamRowsFn writeRows) {
  // The VGA sink stores no rows, so its budget is 4 MB; but its bands are far memory too, so
  // never more than can be allocated (a larger budget would only make the bands fail).
  int32_t budget = kVgaBudget;
  // The board's sink measures memory like every other; the VGA's keeps its fixed budget unless
  // less can be allocated.
  int32_t measured = 0;
  if (MeasureMemory(&measured) < 0) {
    if (!state.ToVga || state.ToTarga) return ERR_NO_MEMORY;
  } else if (!state.ToVga || state.ToTarga || measured < budget) {
    budget = measured;
  }
  source.Handle = OpenFile(sourcePath, OPEN_READ_BINARY, OPEN_MODE_READ);
  if (source.Handle < 0) return ERR_SOURCE_OPEN;
  source.Unscramble = state.IsOrvaFile != 0;
  source.Scramble = OrvaScrambleConstant();
  if (state.IsOrvaFile) {
    uint8_t signature[4];
    int16_t status = ReadExactly(source.Handle, signature, sizeof(signature));
    if (status < 0) return status;
  }
  if (!Streamed() && destinationPath != nullptr) {
    run.Destination = OpenFile(destinationPath, OPEN_CREATE_BINARY, OPEN_MODE_READ_WRITE);
    if (run.Destination < 0) return ERR_OUTPUT_CREATE;
  }
  const int32_t work = budget / 4 < kMaxWorkBuffer ? budget / 4 : kMaxWorkBuffer;
  state.WorkBufferSize = static_cast<uint16_t>(work);
  source.Work = static_cast<uint8_t*>(FarAlloc(state.WorkBufferSize));
  if (source.Work == nullptr || state.WorkBufferSize == 0) return ERR_NO_MEMORY;

  DecodeParams& p = run.Params;
  SetDecodeDefaults(&p);
  p.ReadBuffer = RefillFromSource;
  p.MarkerReceiver = nullptr;
  p.MemoryBudget = budget - state.WorkBufferSize;
  state.HasPalette = 0;
  int16_t status = SUCCESS;
  if (state.IsOrvaFile) {
    status = ReadOrvaPreamble(run);
    ApplyPaletteRules();
  } else if (state.IsJtif) {
    p.Container = CONTAINER_TIFF;
  } else {
    status = PositionMarkerStream();
  }
  if (status < 0) return status;

  const int16_t bytes = state.OutputBytesPerPixel;
  if (bytes < 2 || bytes > 4) return ERR_FORMAT;
  SetOutputFormat(p, bytes);
  status = StartDecode(&p);
  if (status < 0) return status;
  run.CoreStarted = true;
  const DecodedImageInfo* info = LastDecodedImageInfo();
  state.ComponentCount = info->ComponentCount;
  if (state.IsJtif) {
    const int16_t o = info->OrientationTag;
    state.TopDown = (o == 1 || o == 2 || o == 5 || o == 6) ? 0 : 1;
  }
  if (p.BandWidth < p.Width) return ERR_NO_MEMORY;

  state.ImageWidth = static_cast<int16_t>(p.Width);
  const int32_t height = state.Interlaced ? 2 * static_cast<int32_t>(p.Height) : p.Height;
  if (p.Width > kMaxImageSide || height > kMaxImageSide) return ERR_FORMAT;
  state.ImageHeight = static_cast<int16_t>(height);
  if (run.Destination >= 0) {
    status = WriteOutputHeader(run);
    if (status < 0) return status;
  }
  if (state.Interlaced) {
    const uint32_t rowBytes = static_cast<uint32_t>(p.Width) * bytes;
    run.Pending = static_cast<uint8_t*>(FarAlloc(rowBytes));
    run.Average = static_cast<uint8_t*>(FarAlloc(rowBytes));
    if (run.Pending == nullptr || run.Average == nullptr) return ERR_NO_MEMORY;
  }
  if (state.ComponentCount == 1) {
    GreyRamp();
    state.HasPalette = 1;
    ApplyPaletteRules();
  }
  status = StartSink(run, destinationPath, bitMap, openStream, writeRows);
  if (status < 0) return status;
  // The bands come last, sized from what everything else of the run has left.
  status = AllocateFittingBands(&run.Bands, p.BandWidth, &p.BandHeight,
                                static_cast<int16_t>(8 * bytes), LimitDecodeBandHeight);
  if (status < 0) return status;
  return DecodeBands(run);
}

void Finish(Run& run, int16_t status) {
  if (status < 0 && run.CoreStarted && CodecBusy() == CODEC_DECODING) AbortEncode();
  if (run.StreamOpen && run.CloseStream != nullptr) run.CloseStream(run.Sink.StreamHandle);
  if (run.PaletteRows) EndPaletteRows(state.PaletteRowsToVga);
  FreeEncodeTables();
  FarFree(run.Pending);
  FarFree(run.Average);
  FarFree(run.Sink.IndexRow);
  FarFree(source.Work);
  source.Work = nullptr;
  FreeBands(&run.Bands);
  if (source.Handle >= 0) DosClose(source.Handle);
  source.Handle = -1;
  if (run.Destination >= 0) DosClose(run.Destination);
}

}  // namespace

DecoderState* GetDecoderState() {
  return &state;
}

int16_t PrepareDecompression(const char* path) {
  state = DecoderState{};
  state.ComponentCount = 3;
  state.OutputBytesPerPixel = 3;
  switch (IdentifyCompressedFile(path)) {
    case IDENTIFIED_ORVA:
      state.IsOrvaFile = 1;
      break;
    case IDENTIFIED_JFIF:
      break;
    case IDENTIFIED_JTIF:
      state.IsJtif = 1;
      break;
    default:
      return ERR_FORMAT;
  }
  return SUCCESS;
}

int16_t DecodeCompressedFile(const char* sourcePath, const char* destinationPath, BitMap* bitMap,
                             StreamOpenFn openStream, StreamRowsFn writeRows,
                             StreamCloseFn closeStream) {
  Run run;
  run.CloseStream = closeStream;
  if (Streamed() && (openStream == nullptr || writeRows == nullptr)) return ERR_ARGUMENT;
  // Creating the output would truncate the file being decoded: refused before anything opens.
  const bool overwritesSource = sourcePath != nullptr && destinationPath != nullptr &&
                                DosSameFile(sourcePath, destinationPath);
  int16_t status = overwritesSource
                       ? ERR_OUTPUT_CREATE
                       : Decode(run, sourcePath, destinationPath, bitMap, openStream, writeRows);
  Finish(run, status);
  if (status < 0 && state.BitMapReady && bitMap != nullptr && state.ToBitMap) FreeBitMap(bitMap);
  return status < 0 ? status : SUCCESS;
}
