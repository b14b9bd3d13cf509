// The encoder core: parameter checks, table set-up, band geometry, the output buffer, and the
// MCU loop that drives colour conversion, DCT, quantisation and Huffman coding.
#include "codec/encoder.h"

#include <algorithm>
#include <cstring>

#include "codec/encoder_internal.h"
#include "codec/tables.h"
#include "core/status.h"
#include "platform/worker_pool.h"

namespace {

EncoderState state;

// Room the fast path needs for one block: at most 22 + 63 x 26 bits of codes, every byte of
// them possibly stuffed, plus the four bytes the accumulator may hold back.
constexpr uint32_t kFastRoom = 512;

struct SamplingRow {
  int16_t H0, V0;
};
constexpr SamplingRow kSamplingRows[] = {{2, 1}, {1, 1}, {2, 2}, {4, 1}};

int16_t CheckSampling(const EncodeParams& p) {
  for (const SamplingRow& row : kSamplingRows) {
    if (p.HSampling[0] == row.H0 && p.VSampling[0] == row.V0 && p.HSampling[1] == 1 &&
        p.VSampling[1] == 1 && p.HSampling[2] == 1 && p.VSampling[2] == 1 && p.HSampling[3] == 0 &&
        p.VSampling[3] == 0) {
      return 0;
    }
  }
  return ERR_SAMPLING;
}

int16_t CheckInputLayout(EncoderState* e) {
  const EncodeParams& p = e->Params;
  if (p.InputType < 0 || p.InputType > 2) return ERR_INPUT_TYPE;
  const int16_t* b = p.InputBits;
  if (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0) return ERR_INPUT_LAYOUT;
  if (p.InputType == INPUT_GREY && b[0] == 8 && b[1] == 0 && b[2] == 0 && p.AlphaBits == 0) {
    e->Layout = LAYOUT_GREY;
    e->BytesPerPixel = 1;
  } else if (p.InputType == INPUT_COLOUR && b[0] == 5 && b[1] == 5 && b[2] == 5 &&
             p.AlphaBits == 1) {
    e->Layout = LAYOUT_16;
    e->BytesPerPixel = 2;
  } else if (p.InputType == INPUT_COLOUR && b[0] == 8 && b[1] == 8 && b[2] == 8 &&
             p.AlphaBits == 0) {
    e->Layout = LAYOUT_24;
    e->BytesPerPixel = 3;
  } else if (p.InputType == INPUT_COLOUR && b[0] == 8 && b[1] == 8 && b[2] == 8 &&
             p.AlphaBits == 8) {
    e->Layout = LAYOUT_32;
    e->BytesPerPixel = 4;
  } else {
    return ERR_INPUT_LAYOUT;
  }
  e->InputBitsPerPixel = static_cast<int16_t>(8 * e->BytesPerPixel);
  return 0;
}

uint32_t RowBytesAt(uint32_t pixels, const EncoderState* e) {
  return (pixels * static_cast<uint32_t>(e->InputBitsPerPixel) + 7) / 8;
}

// Tiles and the band size (whole tile, whole MCU rows of the tile, or MCUs of one MCU row).
int16_t ChooseGeometry(EncoderState* e) {
  EncodeParams& p = e->Params;
  if (p.Width == 0 || p.Height == 0) return ERR_EMPTY_IMAGE;
  const McuGeometry& g = e->Geometry;
  uint32_t tileWidth = p.TileWidth;
  uint32_t tileLength = p.TileLength;
  if (tileWidth < p.Width) {
    if (tileWidth == 0 || tileWidth % g.McuWidth != 0) return ERR_TILE_SIZE;
  } else {
    tileWidth = p.Width;
  }
  if (tileLength < p.Height) {
    if (tileLength == 0 || tileLength % g.McuHeight != 0) return ERR_TILE_SIZE;
  } else {
    tileLength = p.Height;
  }
  const uint32_t across = (p.Width + tileWidth - 1) / tileWidth;
  const uint32_t down = (p.Height + tileLength - 1) / tileLength;
  if (across * down > 65535) return ERR_TILE_SIZE;
  e->TileWidth = static_cast<uint16_t>(tileWidth);
  e->TileLength = static_cast<uint16_t>(tileLength);
  e->TilesAcross = static_cast<uint16_t>(across);
  e->TilesDown = static_cast<uint16_t>(down);
  p.TileCount = static_cast<uint16_t>(across * down);

  const uint32_t budget = p.MemoryBudget > 0 ? static_cast<uint32_t>(p.MemoryBudget) : 0;
  const uint32_t tileRowBytes = RowBytesAt(tileWidth, e);
  if (static_cast<uint64_t>(tileRowBytes) * tileLength <= budget) {
    e->BandWidth = static_cast<uint16_t>(tileWidth);
    e->BandHeight = static_cast<uint16_t>(tileLength);
    return 0;
  }
  const uint32_t mcuRows = budget / tileRowBytes / g.McuHeight;
  if (mcuRows >= 1) {
    e->BandWidth = static_cast<uint16_t>(tileWidth);
    e->BandHeight = static_cast<uint16_t>(mcuRows * g.McuHeight);
    return 0;
  }
  const uint32_t mcus = budget / (RowBytesAt(g.McuWidth, e) * g.McuHeight);
  if (mcus == 0) return ERR_MEMORY_BUDGET;
  e->BandWidth = static_cast<uint16_t>(mcus * g.McuWidth);
  e->BandHeight = g.McuHeight;
  return 0;
}

bool HasZeroEntry(const uint8_t* table) {
  for (int i = 0; i < 64; ++i) {
    if (table[i] == 0) return true;
  }
  return false;
}

int16_t SetUpTables(EncoderState* e) {
  const TableSet* set = nullptr;
  int16_t status = GetTableSet(e->Params.TableSet, &set);
  if (status != 0) return status;
  const uint8_t* quant[4] = {};
  const uint8_t* dc[4] = {};
  const uint8_t* ac[4] = {};
  const int16_t n = e->Components;
  for (int16_t i = 0; i < n; ++i) {
    quant[i] = e->Params.QuantTables[i] != nullptr ? e->Params.QuantTables[i] : set->Quant[i];
    dc[i] = e->Params.DcTables[i] != nullptr ? e->Params.DcTables[i] : set->Dc[i];
    ac[i] = e->Params.AcTables[i] != nullptr ? e->Params.AcTables[i] : set->Ac[i];
    if (quant[i] == nullptr || HasZeroEntry(quant[i])) return ERR_QUANT_TABLE;
  }
  e->QuantCount = NumberTables(quant, n, 64, e->QuantNumber);
  for (int16_t i = 0; i < n; ++i) {
    const int16_t number = e->QuantNumber[i];
    if (e->ScaledQuant[number] != nullptr) continue;
    auto* scaled = static_cast<uint8_t*>(AllocateCodecTable(64));
    if (scaled == nullptr) return ERR_NO_MEMORY;
    e->ScaledQuant[number] = scaled;
    status = ScaleQuantTable(quant[i], e->Params.EncodeQuality, scaled);
    if (status != 0) return status;
  }
  for (int16_t i = 0; i < n; ++i) {
    if (dc[i] == nullptr) return ERR_DC_TABLE;
    const uint16_t values = HuffmanValueCount(dc[i]);
    if (values < 2 || values > 12) return ERR_DC_TABLE;
  }
  for (int16_t i = 0; i < n; ++i) {
    if (ac[i] == nullptr) return ERR_AC_TABLE;
    const uint16_t values = HuffmanValueCount(ac[i]);
    if (values < 13 || values > 162) return ERR_AC_TABLE;
  }
  e->DcCount = NumberTables(dc, n, 0, e->DcNumber);
  if (e->DcCount > 2) return ERR_DC_TABLE_COUNT;
  e->AcCount = NumberTables(ac, n, 0, e->AcNumber);
  if (e->AcCount > 2) return ERR_AC_TABLE_COUNT;
  for (int16_t i = 0; i < n; ++i) {
    e->DcTable[e->DcNumber[i]] = dc[i];
    e->AcTable[e->AcNumber[i]] = ac[i];
  }
  return 0;
}

int16_t BuildDerivedTables(EncoderState* e) {
  for (int16_t t = 0; t < e->QuantCount; ++t) {
    auto* derived = static_cast<QuantDerived*>(AllocateCodecTable(sizeof(QuantDerived)));
    if (derived == nullptr) return ERR_NO_MEMORY;
    BuildQuantDerived(e->ScaledQuant[t], derived);
    e->Quant[t] = derived;
  }
  for (int16_t t = 0; t < e->DcCount; ++t) {
    auto* derived = static_cast<HuffmanDerived*>(AllocateCodecTable(sizeof(HuffmanDerived)));
    if (derived == nullptr) return ERR_NO_MEMORY;
    if (BuildHuffmanDerived(e->DcTable[t], derived) != 0) return ERR_DC_TABLE;
    e->DcCodes[t] = derived;
  }
  for (int16_t t = 0; t < e->AcCount; ++t) {
    auto* derived = static_cast<HuffmanDerived*>(AllocateCodecTable(sizeof(HuffmanDerived)));
    if (derived == nullptr) return ERR_NO_MEMORY;
    if (BuildHuffmanDerived(e->AcTable[t], derived) != 0) return ERR_AC_TABLE;
    e->AcCodes[t] = derived;
  }
  return BuildColourTables(e);
}

// Asks WriteBuffer for a buffer without writing anything.
int16_t RequestBuffer(EncoderState* e) {
  uint8_t* buffer = nullptr;
  uint16_t length = 0;
  const int16_t status = e->Params.WriteBuffer(&buffer, -1, &length);
  if (status != 0) return status;
  if (buffer == nullptr || length == 0) return ERR_NO_OUTPUT_BUFFER;
  e->BufferStart = e->Position = buffer;
  e->BufferEnd = buffer + length;
  return 0;
}

DecodeBand EmptyBand() {
  return DecodeBand{1, 0, 0, 0};
}

// The rectangle of the band at (bandColumn, bandRow) inside the current tile.
DecodeBand BandAt(const EncoderState* e, uint32_t bandColumn, uint32_t bandRow) {
  const uint32_t tileX = (e->TileIndex % e->TilesAcross) * static_cast<uint32_t>(e->TileWidth);
  const uint32_t tileY = (e->TileIndex / e->TilesAcross) * static_cast<uint32_t>(e->TileLength);
  uint32_t tileRight = tileX + e->TileWidth;
  if (tileRight > e->Params.Width) tileRight = e->Params.Width;
  uint32_t tileBottom = tileY + e->TileLength;
  if (tileBottom > e->Params.Height) tileBottom = e->Params.Height;
  const uint32_t x0 = tileX + bandColumn;
  const uint32_t y0 = tileY + bandRow;
  uint32_t x1 = x0 + e->BandWidth;
  if (x1 > tileRight) x1 = tileRight;
  uint32_t y1 = y0 + e->BandHeight;
  if (y1 > tileBottom) y1 = tileBottom;
  return DecodeBand{static_cast<uint16_t>(x0), static_cast<uint16_t>(y0),
                    static_cast<uint16_t>(x1 - 1), static_cast<uint16_t>(y1 - 1)};
}

void StartTile(EncoderState* e) {
  const McuGeometry& g = e->Geometry;
  const uint32_t tileX = (e->TileIndex % e->TilesAcross) * static_cast<uint32_t>(e->TileWidth);
  const uint32_t tileY = (e->TileIndex / e->TilesAcross) * static_cast<uint32_t>(e->TileLength);
  const uint32_t width = std::min<uint32_t>(e->TileWidth, e->Params.Width - tileX);
  const uint32_t height = std::min<uint32_t>(e->TileLength, e->Params.Height - tileY);
  e->McusLeftInTile =
      ((width + g.McuWidth - 1) / g.McuWidth) * ((height + g.McuHeight - 1) / g.McuHeight);
  e->Prediction[0] = e->Prediction[1] = e->Prediction[2] = 0;
  e->RestartCount = e->Params.RestartInterval;
  e->RestartNumber = 0;
  e->TileOffsets[e->TileIndex] = OutputOffset(e);
  e->Wanted = BandAt(e, 0, 0);
}

// The right and bottom edges (exclusive) of the current tile, clipped to the image.
uint32_t TileRight(const EncoderState* e) {
  const uint32_t tileX = (e->TileIndex % e->TilesAcross) * static_cast<uint32_t>(e->TileWidth);
  const uint32_t right = tileX + e->TileWidth;
  return right > e->Params.Width ? e->Params.Width : right;
}

uint32_t TileBottom(const EncoderState* e) {
  const uint32_t tileY = (e->TileIndex / e->TilesAcross) * static_cast<uint32_t>(e->TileLength);
  const uint32_t bottom = tileY + e->TileLength;
  return bottom > e->Params.Height ? e->Params.Height : bottom;
}

int16_t Fail(EncoderState* e, int16_t status) {
  SetCodecBusy(CODEC_IDLE);
  e->Error = 0;
  return status;
}

// Pixel rows of one MCU, and in `*offset` where its first pixel lies in each: in place when it
// lies inside the band (the band's own row pointers), otherwise copied into the scratch area
// with the last pixel of each row and the last row repeated out to the MCU edge.
const uint8_t* const* GatherMcu(const EncoderState* e, uint8_t* const* rows, uint32_t bandColumns,
                                uint32_t bandRows, uint32_t x0, uint32_t y0, uint8_t* scratch,
                                const uint8_t** mcuRows, uint32_t* offset) {
  const McuGeometry& g = e->Geometry;
  const uint32_t bpp = static_cast<uint32_t>(e->BytesPerPixel);
  if (x0 + g.McuWidth <= bandColumns && y0 + g.McuHeight <= bandRows) {
    *offset = x0 * bpp;
    return rows + y0;
  }
  *offset = 0;
  const uint32_t columns = bandColumns > x0 ? bandColumns - x0 : 0;
  const uint32_t available = columns < g.McuWidth ? columns : g.McuWidth;
  const uint32_t rowBytes = g.McuWidth * bpp;
  for (uint32_t y = 0; y < g.McuHeight; ++y) {
    uint8_t* out = scratch + y * rowBytes;
    mcuRows[y] = out;
    if (available == 0 || y0 >= bandRows) {
      if (bpp == 2) {
        for (uint32_t x = 0; x < g.McuWidth; ++x) {
          out[2 * x] = 0x10;
          out[2 * x + 1] = 0x42;
        }
      } else {
        std::memset(out, 128, rowBytes);
      }
      continue;
    }
    const uint32_t sourceRow = y0 + y < bandRows ? y0 + y : bandRows - 1;
    const uint8_t* in = rows[sourceRow] + x0 * bpp;
    std::memcpy(out, in, available * bpp);
    for (uint32_t x = available; x < g.McuWidth; ++x) {
      std::memcpy(out + x * bpp, in + (available - 1) * bpp, bpp);
    }
  }
  return mcuRows;
}

void ToZigzag(const int16_t* quantised, int16_t* zigzag) {
  for (int k = 0; k < 64; ++k)
    zigzag[k] = quantised[kZigzagToTransposed[k]];
}

// Number of blocks in an MCU, in coding order: the luminance blocks in raster order within the
// MCU, then Cb and Cr.
int16_t McuBlockCount(const EncoderState* e) {
  return static_cast<int16_t>(e->Geometry.Blocks[0] + e->Components - 1);
}

// Colour conversion, forward DCT and quantisation of one MCU: reads only the band rows and the
// tables, so MCUs may be transformed in any order and on any thread.
void TransformMcu(const EncoderState* e, const uint8_t* const* mcuRows, uint32_t offset,
                  int16_t* quantised, uint64_t* nonZero) {
  int16_t samples[10 * 64];
  int32_t coefficients[10 * 64];
  ConvertMcu(e, mcuRows, offset, samples);
  const int16_t lumaBlocks = e->Geometry.Blocks[0];
  const int16_t count = McuBlockCount(e);
  ForwardDctBlocks(samples, count, coefficients);
  for (int16_t i = 0; i < count; ++i) {
    const int16_t c = i < lumaBlocks ? 0 : static_cast<int16_t>(i - lumaBlocks + 1);
    nonZero[i] = Quantise(coefficients + 64 * i, e->Quant[e->QuantNumber[c]], quantised + 64 * i);
  }
}

// The component of each block of an MCU, in coding order.
void McuComponents(const EncoderState* e, int16_t* component) {
  const int16_t lumaBlocks = e->Geometry.Blocks[0];
  const int16_t count = McuBlockCount(e);
  for (int16_t i = 0; i < count; ++i)
    component[i] = i < lumaBlocks ? 0 : static_cast<int16_t>(i - lumaBlocks + 1);
}

// Huffman coding of one transformed MCU, in order, and the restart marker after it.
int16_t CodeMcuBlocks(EncoderState* e, const int16_t* quantised, const uint64_t* nonZero) {
  int16_t component[10];
  McuComponents(e, component);
  const int16_t count = McuBlockCount(e);
  if (static_cast<uint32_t>(e->BufferEnd - e->Position) > kFastRoom * count) {
    EncodeBlocksFast(e, quantised, nonZero, component, count);
  } else {
    // Near the end of the buffer: block by block, the last ones tested byte by byte.
    for (int16_t i = 0; i < count; ++i) {
      if (static_cast<uint32_t>(e->BufferEnd - e->Position) > kFastRoom) {
        EncodeBlocksFast(e, quantised + 64 * i, nonZero + i, component + i, 1);
      } else {
        int16_t zigzag[64];
        ToZigzag(quantised + 64 * i, zigzag);
        const int16_t status = EncodeBlockChecked(e, zigzag, nonZero[i], component[i]);
        if (status != 0) return status;
      }
    }
  }
  // A restart marker separates two intervals: none follows the tile's last MCU (T.81 B.2.1).
  --e->McusLeftInTile;
  if (e->Params.RestartInterval != 0 && --e->RestartCount == 0 && e->McusLeftInTile != 0) {
    const int16_t status = WriteRestartMarker(e);
    if (status != 0) return status;
    e->Prediction[0] = e->Prediction[1] = e->Prediction[2] = 0;
    e->RestartCount = e->Params.RestartInterval;
  }
  return 0;
}

int16_t CodeMcu(EncoderState* e, const uint8_t* const* mcuRows, uint32_t offset) {
  int16_t quantised[10 * 64];
  uint64_t nonZero[10];
  TransformMcu(e, mcuRows, offset, quantised, nonZero);
  return CodeMcuBlocks(e, quantised, nonZero);
}

// One band, MCU after MCU on the calling thread.
int16_t CodeBandSerially(EncoderState* e, uint8_t* const* rows, uint32_t bandColumns,
                         uint32_t bandRows) {
  const McuGeometry& g = e->Geometry;
  uint8_t scratch[32 * 16 * 4];
  const uint8_t* mcuRows[16];
  for (uint32_t y0 = 0; y0 < bandRows; y0 += g.McuHeight) {
    for (uint32_t x0 = 0; x0 < bandColumns; x0 += g.McuWidth) {
      uint32_t offset = 0;
      const uint8_t* const* pixels =
          GatherMcu(e, rows, bandColumns, bandRows, x0, y0, scratch, mcuRows, &offset);
      const int16_t status = CodeMcu(e, pixels, offset);
      if (status != 0) return status;
    }
  }
  return 0;
}

// Bands on several threads. EncodeBand copies the band's rows into a work area (a slot) and
// hands runs of its MCUs to the workers, which transform them into the slot's block area; then
// it Huffman-codes the band before (the other slot) in order as each run is ready, and returns,
// so that the driver reads the next band while the workers are still transforming this one. The
// last band of a tile is coded before EncodeBand returns, and SettleEncode codes a band still
// waiting when the driver stops early. The coded bytes are those of the serial loop: only the
// order in which the independent transforms are done changes.
//
// Every band gets the same number of tasks (runs of McusPerTask MCUs; a short band leaves the
// last ones empty), so that task number n belongs to band n / TasksPerBand, in slot
// (n / TasksPerBand) % 2: a task reads only its own slot, which stays untouched until its band
// is coded.
}  // namespace

struct BandSlot {
  uint8_t* Pixels;        // the band's rows, one after another
  uint8_t** Rows;         // pointers to them
  uint8_t* Blocks;        // per MCU: quantised blocks, then their non-zero masks
  uint8_t* Bits;          // per task: the raw bits of its MCUs after the first (when workers code)
  RawBitString* Strings;  // per task: where its bits end
  uint32_t Columns;
  uint32_t RowCount;
  uint32_t McusAcross;
  uint32_t Mcus;
  uint32_t FirstTask;
  bool Pending;  // transformed (or being transformed), not yet coded
};

struct BandPipeline {
  const EncoderState* Encoder;
  BandSlot Slot[2];
  uint32_t RowBytes;  // of a full band row
  uint32_t McuBytes;
  uint32_t McusPerTask;
  uint32_t TasksPerBand;
  uint32_t TaskBitBytes;  // room for one task's raw bits
  bool WorkersCode;       // workers Huffman-code their runs too
  int Current;            // the slot the next band goes to
};

namespace {

constexpr uint32_t McuAreaBytes(int16_t blocks) {
  return static_cast<uint32_t>(blocks) * (64 * sizeof(int16_t) + sizeof(uint64_t));
}

constexpr uint32_t RoundUp64(uint32_t bytes) {
  return (bytes + 63u) & ~63u;
}

int16_t* SlotQuantised(const BandPipeline& w, const BandSlot& slot, uint32_t mcu) {
  return reinterpret_cast<int16_t*>(slot.Blocks + static_cast<size_t>(mcu) * w.McuBytes);
}

uint64_t* SlotNonZero(const BandPipeline& w, const BandSlot& slot, uint32_t mcu) {
  const int16_t count = McuBlockCount(w.Encoder);
  return reinterpret_cast<uint64_t*>(slot.Blocks + static_cast<size_t>(mcu) * w.McuBytes +
                                     64 * sizeof(int16_t) * count);
}

// The DC predictions after an MCU: the DC value of each component's last block in it.
void PredictionsAfter(const EncoderState* e, const int16_t* quantised, int16_t* prediction) {
  const int16_t lumaBlocks = e->Geometry.Blocks[0];
  prediction[0] = quantised[64 * (lumaBlocks - 1)];
  for (int16_t c = 1; c < e->Components; ++c)
    prediction[c] = quantised[64 * (lumaBlocks + c - 1)];
}

// A task transforms its run of MCUs and, when workers code, Huffman-codes every MCU of it but
// the first: the DC predictions for the second follow from the first alone, while those for the
// first depend on the run before, so the calling thread codes that one itself, in order, before
// it appends the rest of the run's bits.
void TransformTask(void* context, uint32_t number) {
  const BandPipeline& w = *static_cast<const BandPipeline*>(context);
  const BandSlot& slot = w.Slot[(number / w.TasksPerBand) % 2];
  const EncoderState* e = w.Encoder;
  const McuGeometry& g = e->Geometry;
  uint8_t scratch[32 * 16 * 4];
  const uint8_t* mcuRows[16];
  const uint32_t task = number % w.TasksPerBand;
  const uint32_t first = task * w.McusPerTask;
  const uint32_t end = first + w.McusPerTask < slot.Mcus ? first + w.McusPerTask : slot.Mcus;
  int16_t component[10];
  McuComponents(e, component);
  const int16_t count = McuBlockCount(e);
  int16_t prediction[3] = {};
  RawBitWriter bits{0, 0, w.WorkersCode ? slot.Bits + size_t{task} * w.TaskBitBytes : nullptr};
  for (uint32_t m = first; m < end; ++m) {
    const uint32_t x0 = (m % slot.McusAcross) * g.McuWidth;
    const uint32_t y0 = (m / slot.McusAcross) * g.McuHeight;
    uint32_t offset = 0;
    const uint8_t* const* pixels =
        GatherMcu(e, slot.Rows, slot.Columns, slot.RowCount, x0, y0, scratch, mcuRows, &offset);
    int16_t* quantised = SlotQuantised(w, slot, m);
    uint64_t* nonZero = SlotNonZero(w, slot, m);
    TransformMcu(e, pixels, offset, quantised, nonZero);
    if (!w.WorkersCode) continue;
    if (m == first) {
      PredictionsAfter(e, quantised, prediction);
    } else {
      EncodeBlocksRaw(e, quantised, nonZero, component, count, prediction, &bits);
    }
  }
  if (w.WorkersCode) FinishRawBits(&bits, &slot.Strings[task]);
}

// Bands of fewer MCUs than this are not worth the workers.
constexpr uint32_t kParallelMcus = 16;

// Workers code their runs when no restart marker can fall inside one (a marker resets the DC
// predictions and pads to a byte boundary, which only the calling thread knows) and their raw
// bits fit a work area; otherwise the calling thread codes every MCU as it waits for them.
void StartWorkerCoding(EncoderState* e, BandPipeline* w) {
  if (e->Params.RestartInterval != 0) return;
  const uint64_t taskBytes =
      uint64_t{w->McusPerTask} * static_cast<uint64_t>(McuBlockCount(e)) * kRawBytesPerBlock + 64;
  const uint64_t stringBytes = RoundUp64(w->TasksPerBand * sizeof(RawBitString));
  const uint64_t slotBytes = taskBytes * w->TasksPerBand + stringBytes;
  if (2 * slotBytes > (uint64_t{1} << 30)) return;
  auto* area = static_cast<uint8_t*>(AllocateCodecWork(static_cast<uint32_t>(2 * slotBytes)));
  if (area == nullptr) return;
  for (BandSlot& slot : w->Slot) {
    slot.Strings = reinterpret_cast<RawBitString*>(area);
    slot.Bits = area + stringBytes;
    area += slotBytes;
  }
  w->TaskBitBytes = static_cast<uint32_t>(taskBytes);
  w->WorkersCode = true;
  e->Threading = 3;
}

// Sets up the pipeline at the first band of an encode, when there are workers and the band is
// large enough; false means the encode goes on serially.
bool StartPipeline(EncoderState* e) {
  if (WorkThreadCount() < 2) return false;
  const McuGeometry& g = e->Geometry;
  const uint32_t across = (e->BandWidth + g.McuWidth - 1u) / g.McuWidth;
  const uint32_t mcus = across * ((e->BandHeight + g.McuHeight - 1u) / g.McuHeight);
  if (mcus < kParallelMcus) return false;
  const uint32_t rowBytes = RowBytesAt(e->BandWidth, e);
  const uint32_t pixelBytes = RoundUp64(rowBytes * e->BandHeight);
  const uint32_t pointerBytes = RoundUp64(e->BandHeight * static_cast<uint32_t>(sizeof(uint8_t*)));
  const uint32_t mcuBytes = McuAreaBytes(McuBlockCount(e));
  const uint32_t blockBytes = RoundUp64(mcus * mcuBytes);
  const uint32_t slotBytes = pixelBytes + pointerBytes + blockBytes;
  auto* area = static_cast<uint8_t*>(
      AllocateCodecWork(RoundUp64(sizeof(BandPipeline)) + 2 * slotBytes + 64));
  if (area == nullptr) return false;
  auto* w = new (area) BandPipeline{};
  uint8_t* at = area + RoundUp64(sizeof(BandPipeline));
  for (BandSlot& slot : w->Slot) {
    slot.Pixels = at;
    slot.Rows = reinterpret_cast<uint8_t**>(at + pixelBytes);
    slot.Blocks = at + pixelBytes + pointerBytes;
    at += slotBytes;
  }
  w->Encoder = e;
  w->RowBytes = rowBytes;
  w->McuBytes = mcuBytes;
  // About four runs per thread, so that coding can start early and the threads stay even.
  w->McusPerTask = mcus / (4u * WorkThreadCount());
  if (w->McusPerTask < 16) w->McusPerTask = 16;
  w->TasksPerBand = (mcus + w->McusPerTask - 1) / w->McusPerTask;
  e->Threading = 2;
  StartWorkerCoding(e, w);
  e->Pipeline = w;
  OpenWork(TransformTask, w);
  return true;
}

// Copies the band into the current slot and hands its transforms to the workers.
BandSlot* QueueBand(EncoderState* e, uint8_t* const* rows, uint32_t bandColumns,
                    uint32_t bandRows) {
  BandPipeline& w = *e->Pipeline;
  const McuGeometry& g = e->Geometry;
  BandSlot& slot = w.Slot[w.Current];
  const uint32_t rowBytes = RowBytesAt(bandColumns, e);
  // Rows read into the slot itself (EncodeBandRows) are in place already.
  if (rows != slot.Rows) {
    for (uint32_t r = 0; r < bandRows; ++r) {
      slot.Rows[r] = slot.Pixels + static_cast<size_t>(r) * w.RowBytes;
      std::memcpy(slot.Rows[r], rows[r], rowBytes);
    }
  }
  slot.Columns = bandColumns;
  slot.RowCount = bandRows;
  slot.McusAcross = (bandColumns + g.McuWidth - 1u) / g.McuWidth;
  slot.Mcus = slot.McusAcross * ((bandRows + g.McuHeight - 1u) / g.McuHeight);
  slot.Pending = true;
  slot.FirstTask = AddWork(w.TasksPerBand);
  w.Current ^= 1;
  return &slot;
}

// Huffman-codes a queued band, run after run as the workers finish them.
int16_t CodeSlot(EncoderState* e, BandSlot* slot) {
  const BandPipeline& w = *e->Pipeline;
  slot->Pending = false;
  int16_t status = 0;
  for (uint32_t t = 0; t < w.TasksPerBand && status == 0; ++t) {
    AwaitTask(slot->FirstTask + t);
    const uint32_t first = t * w.McusPerTask;
    const uint32_t end = first + w.McusPerTask < slot->Mcus ? first + w.McusPerTask : slot->Mcus;
    if (!w.WorkersCode) {
      for (uint32_t m = first; m < end && status == 0; ++m)
        status = CodeMcuBlocks(e, SlotQuantised(w, *slot, m), SlotNonZero(w, *slot, m));
      continue;
    }
    if (first >= end) continue;
    status = CodeMcuBlocks(e, SlotQuantised(w, *slot, first), SlotNonZero(w, *slot, first));
    if (status != 0 || end - first < 2) continue;
    status = AppendRawBits(e, slot->Bits + size_t{t} * w.TaskBitBytes, slot->Strings[t]);
    e->McusLeftInTile -= end - first - 1;
    PredictionsAfter(e, SlotQuantised(w, *slot, end - 1), e->Prediction);
  }
  return status;
}

// The band waiting in the slot before the current one, if any.
BandSlot* WaitingBand(EncoderState* e) {
  if (e->Pipeline == nullptr) return nullptr;
  BandSlot* older = &e->Pipeline->Slot[e->Pipeline->Current ^ 1];
  return older->Pending ? older : nullptr;
}

// Queues the band, codes the one before it, and codes this one too when it ends its tile.
int16_t CodeBandPipelined(EncoderState* e, uint8_t* const* rows, uint32_t bandColumns,
                          uint32_t bandRows, bool endsTile) {
  BandSlot* older = WaitingBand(e);
  BandSlot* mine = QueueBand(e, rows, bandColumns, bandRows);
  int16_t status = older != nullptr ? CodeSlot(e, older) : 0;
  if (status == 0 && endsTile) status = CodeSlot(e, mine);
  return status;
}

// The tile is complete: pad the last byte with 0 bits, hand the buffer on, record the count.
int16_t FinishTile(EncoderState* e) {
  int16_t status = FlushBits(e, 0);
  if (status == 0) status = OutputFlush(e);
  if (status != 0) return status;
  e->TileByteCounts[e->TileIndex] = OutputOffset(e) - e->TileOffsets[e->TileIndex];
  return 0;
}

int16_t FinishImage(EncoderState* e) {
  int16_t status = 0;
  if (e->Params.Container == CONTAINER_JFIF) status = WriteJfifTrailer(e);
  if (status == 0 && e->Params.Container == CONTAINER_TIFF) status = WriteTiffTrailer(e);
  if (status == 0) status = OutputFlush(e);
  return status;
}

}  // namespace

EncoderState* Encoder() {
  return &state;
}

int16_t OutputFlush(EncoderState* e) {
  uint8_t* buffer = e->BufferStart;
  uint16_t length = static_cast<uint16_t>(e->Position - e->BufferStart);
  const uint16_t handed = length;
  const int16_t status = e->Params.WriteBuffer(&buffer, -1, &length);
  if (status != 0) return status;
  e->BytesHanded += handed;
  if (buffer == nullptr || length == 0) return ERR_NO_OUTPUT_BUFFER;
  e->BufferStart = e->Position = buffer;
  e->BufferEnd = buffer + length;
  return 0;
}

int16_t OutputByte(EncoderState* e, uint8_t byte) {
  if (e->Position == e->BufferEnd) {
    const int16_t status = OutputFlush(e);
    if (status != 0) return status;
  }
  *e->Position++ = byte;
  return 0;
}

int16_t OutputBytes(EncoderState* e, const uint8_t* bytes, uint32_t count) {
  while (count > 0) {
    if (e->Position == e->BufferEnd) {
      const int16_t status = OutputFlush(e);
      if (status != 0) return status;
    }
    uint32_t room = static_cast<uint32_t>(e->BufferEnd - e->Position);
    if (room > count) room = count;
    std::memcpy(e->Position, bytes, room);
    e->Position += room;
    bytes += room;
    count -= room;
  }
  return 0;
}

int16_t OutputWord16Be(EncoderState* e, uint16_t value) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return OutputBytes(e, bytes, 2);
}

int16_t OutputWord16Le(EncoderState* e, uint16_t value) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  return OutputBytes(e, bytes, 2);
}

int16_t OutputWord32Le(EncoderState* e, uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return OutputBytes(e, bytes, 4);
}

int16_t OutputAt(EncoderState* e, int32_t position, const uint8_t* bytes, uint32_t count) {
  int16_t status = OutputFlush(e);
  while (status == 0 && count > 0) {
    uint32_t piece = static_cast<uint32_t>(e->BufferEnd - e->BufferStart);
    if (piece > count) piece = count;
    std::memcpy(e->BufferStart, bytes, piece);
    uint8_t* buffer = e->BufferStart;
    uint16_t length = static_cast<uint16_t>(piece);
    status = e->Params.WriteBuffer(&buffer, position, &length);
    if (status != 0) break;
    if (buffer == nullptr || length == 0) return ERR_NO_OUTPUT_BUFFER;
    e->BufferStart = e->Position = buffer;
    e->BufferEnd = buffer + length;
    position += static_cast<int32_t>(piece);
    bytes += piece;
    count -= piece;
  }
  return status;
}

int16_t StartEncode(EncodeParams* params) {
  if (CodecBusy() != CODEC_IDLE) return ERR_BUSY;
  FreeEncodeTables();
  EncoderState* e = &state;
  *e = EncoderState{};
  e->Params = *params;
  EncodeParams& p = e->Params;
  if (p.WriteBuffer == nullptr) return ERR_NO_CALLBACK;

  int16_t status = CheckSampling(p);
  if (status != 0) return status;
  const TableSet* set = nullptr;
  status = GetTableSet(p.TableSet, &set);
  if (status != 0) return status;
  status = CheckInputLayout(e);
  if (status != 0) return status;
  e->Components = e->Layout == LAYOUT_GREY ? 1 : set->Components;
  if (e->Components == 0) return ERR_QUANT_TABLE;
  if (e->Components == 1) {
    // One component is coded non-interleaved (T.81 A.2.2): each MCU is a single 8 x 8 block,
    // whatever sampling factors the frame header states.
    p.HSampling[0] = 1;
    p.VSampling[0] = 1;
  }
  status =
      ComputeMcuGeometry(p.HSampling, p.VSampling, e->Components, p.Width, p.Height, &e->Geometry);
  if (status != 0) return status;

  status = ChooseGeometry(e);
  if (status != 0) return status;
  status = SetUpTables(e);
  if (status != 0) return status;
  status = BuildDerivedTables(e);
  if (status != 0) return status;
  e->RestartCount = p.RestartInterval;
  e->Stuffing = 1;

  const uint32_t tileBytes = 4u * p.TileCount;
  e->TileOffsets = static_cast<uint32_t*>(AllocateCodecTable(tileBytes));
  e->TileByteCounts = static_cast<uint32_t*>(AllocateCodecTable(tileBytes));
  if (e->TileOffsets == nullptr || e->TileByteCounts == nullptr) return ERR_NO_MEMORY;
  std::memset(e->TileOffsets, 0, tileBytes);
  std::memset(e->TileByteCounts, 0, tileBytes);
  p.TileOffsets = e->TileOffsets;
  p.TileByteCounts = e->TileByteCounts;

  if (p.Container < CONTAINER_ORVA || p.Container > CONTAINER_TIFF) return ERR_FORMAT;
  status = RequestBuffer(e);
  if (status != 0) return status;
  if (p.Container == CONTAINER_JFIF) status = WriteJfifHeaders(e);
  if (p.Container == CONTAINER_TIFF) status = WriteTiffHeaders(e);
  if (status != 0) return status;

  e->Accumulator = 0;
  e->BitCount = 0;
  e->TileIndex = 0;
  StartTile(e);
  params->BandWidth = e->BandWidth;
  params->BandHeight = e->BandHeight;
  params->TileCount = p.TileCount;
  params->TileOffsets = p.TileOffsets;
  params->TileByteCounts = p.TileByteCounts;
  p.BandWidth = e->BandWidth;
  p.BandHeight = e->BandHeight;
  SetCodecBusy(CODEC_ENCODING);
  return 0;
}

int16_t LimitEncodeBandHeight(uint16_t* rows) {
  EncoderState* e = &state;
  if (CodecBusy() != CODEC_ENCODING) return ERR_NOT_STARTED;
  const uint16_t mcuHeight = e->Geometry.McuHeight;
  if (*rows >= e->BandHeight) {
    *rows = e->BandHeight;
    return 0;
  }
  if (*rows < mcuHeight) return ERR_BAND_MEMORY;
  e->BandHeight = static_cast<uint16_t>(*rows - *rows % mcuHeight);
  e->Params.BandHeight = e->BandHeight;
  e->Wanted = BandAt(e, 0, 0);
  *rows = e->BandHeight;
  return 0;
}

int16_t EncodeBand(uint8_t* const* rows, DecodeBand* next) {
  EncoderState* e = &state;
  if (CodecBusy() != CODEC_ENCODING) return ERR_NOT_STARTED;
  const DecodeBand band = e->Wanted;
  const uint32_t bandColumns = static_cast<uint32_t>(band.LastColumn) - band.FirstColumn + 1;
  const uint32_t bandRows = static_cast<uint32_t>(band.LastRow) - band.FirstRow + 1;
  // A row must lie in one 64 KB segment: on this flat target that is a row of at most 65535
  // bytes, and every row must be there.
  if (RowBytesAt(bandColumns, e) > 65535) return Fail(e, ERR_SEGMENT_CROSSING);
  for (uint32_t r = 0; r < bandRows; ++r) {
    if (rows[r] == nullptr) return Fail(e, ERR_SEGMENT_CROSSING);
  }

  if (e->BandsCoded++ == 0) StartPipeline(e);
  int16_t coded = 0;
  if (e->Pipeline != nullptr) {
    const bool endsTile =
        band.LastColumn + 1u >= TileRight(e) && band.LastRow + 1u >= TileBottom(e);
    coded = CodeBandPipelined(e, rows, bandColumns, bandRows, endsTile);
  } else {
    coded = CodeBandSerially(e, rows, bandColumns, bandRows);
  }
  if (coded != 0) return Fail(e, coded);

  // The next band of this tile, or the next tile, or the end.
  const uint32_t tileX = (e->TileIndex % e->TilesAcross) * static_cast<uint32_t>(e->TileWidth);
  const uint32_t tileY = (e->TileIndex / e->TilesAcross) * static_cast<uint32_t>(e->TileLength);
  const uint32_t tileRight = TileRight(e);
  const uint32_t tileBottom = TileBottom(e);
  if (band.LastColumn + 1u < tileRight) {
    e->Wanted = BandAt(e, band.LastColumn + 1u - tileX, band.FirstRow - tileY);
  } else if (band.LastRow + 1u < tileBottom) {
    e->Wanted = BandAt(e, 0, band.LastRow + 1u - tileY);
  } else {
    int16_t status = FinishTile(e);
    if (status != 0) return Fail(e, status);
    if (e->TileIndex + 1u < e->Params.TileCount) {
      ++e->TileIndex;
      StartTile(e);
    } else {
      status = FinishImage(e);
      if (status != 0) return Fail(e, status);
      SetCodecBusy(CODEC_IDLE);
      *next = EmptyBand();
      return 0;
    }
  }
  *next = e->Wanted;
  return 0;
}

uint8_t* const* EncodeBandRows(uint32_t rowBytes, uint32_t rows, bool bottomUp) {
  EncoderState* e = &state;
  if (CodecBusy() != CODEC_ENCODING || e->Pipeline == nullptr) return nullptr;
  BandPipeline& w = *e->Pipeline;
  if (rowBytes > w.RowBytes || rows > e->BandHeight) return nullptr;
  // The slot the next band goes to: its band before was coded by the last EncodeBand, so no
  // worker reads it.
  BandSlot& slot = w.Slot[w.Current];
  if (slot.Pending) return nullptr;
  for (uint32_t r = 0; r < rows; ++r) {
    const uint32_t place = bottomUp ? rows - 1 - r : r;
    slot.Rows[r] = slot.Pixels + static_cast<size_t>(place) * w.RowBytes;
  }
  return slot.Rows;
}

int16_t EncodeThreading() {
  return state.Threading;
}

int16_t SettleEncode() {
  EncoderState* e = &state;
  if (CodecBusy() != CODEC_ENCODING) return 0;
  BandSlot* older = WaitingBand(e);
  if (older == nullptr) return 0;
  const int16_t status = CodeSlot(e, older);
  return status != 0 ? Fail(e, status) : 0;
}

void QuantiseBlockForTest(const int16_t* samples, const uint8_t* scaledZigzag, int16_t* zigzag) {
  QuantDerived derived;
  int32_t coefficients[64];
  int16_t quantised[64];
  BuildQuantDerived(scaledZigzag, &derived);
  ForwardDct(samples, coefficients);
  Quantise(coefficients, &derived, quantised);
  ToZigzag(quantised, zigzag);
}
