// Decoder core: StartDecode and ReadDecodedBand.
//
// Per MCU (T.81 A.2.3, interleaved order): for each component its blocks (component 0 has
// H x V of them in raster order), each Huffman-decoded with DC prediction and dequantised into
// natural order, then the inverse DCT into the component's plane of the MCU buffer; then the
// colour stage writes the MCU's pixels straight into the band rows, or through a private MCU
// buffer when the MCU is cut by the image edge or the output window.
//
// With worker threads the calling thread only Huffman-decodes: the dequantised blocks of each
// MCU of a band go into a record of one of two band slots of a work area. ReadDecodedBand hands
// the slot of the band it returns (decoded by the call before) to the workers in one batch of
// runs, which do the inverse DCT, the colour stage and the placing into the band rows; meanwhile
// the calling thread Huffman-decodes the next band into the other slot, and returns when the
// whole band is placed. The pixels are those of the serial path (the same routines on the same
// numbers, only on other threads and in another order); a failure met while decoding ahead is
// kept with its band and reported by the call that would have decoded it.
//
// With three threads or more and one coded piece, the Huffman decoding moves off the calling
// thread too, onto the side thread (the lane), which decodes band after band ahead into four
// band slots while the calling thread writes the bands returned before. The input stays the
// calling thread's: it reads the refill routine's chunks ahead into a ring of copies, which the
// lane's own refill takes in order, with the status each read gave; so the lane sees the bytes
// and failures the serial decoder sees, at the same places.
//
// The end of the coded data: without a restart interval, a marker met inside the data ends the
// MCU row it stands in (the row's remaining MCUs are written as 0), and decoding goes on after
// the marker with the next MCU row and fresh DC predictions. An EOI marker ends the data: the
// MCUs after the last one that the data covers are written as 0. When the file itself ends inside
// the coded data the decode fails with ERR_TRUNCATED.
#include <atomic>
#include <cstring>

#include "codec/bit_reader.h"
#include "codec/codec_state.h"
#include "codec/colour_inverse.h"
#include "codec/decoder.h"
#include "codec/decoder_core.h"
#include "codec/huffman_decode.h"
#include "codec/idct.h"
#include "codec/tables.h"
#include "core/status.h"
#include "platform/worker_pool.h"

namespace {

constexpr uint8_t kEoiCode = 0xD9;  // second byte of the end-of-image marker

struct ComponentState {
  const HuffmanLookup* Dc;
  const HuffmanLookup* Ac;
  const DequantTable* Dequant;
  int16_t Blocks;
  int16_t Predictor;
};

struct CoreState {
  DecodeParams Params;
  DecoderHeaders* Headers;
  DecodeInput Input;
  BitReader Reader;
  McuShape Shape;
  McuConverter Convert;
  int16_t Components;
  int16_t Bpp;
  uint16_t McuW, McuH, McusAcross, McusDown;
  HuffmanLookup DcLookups[2];
  HuffmanLookup AcLookups[2];
  DequantTable* Dequant;  // one per distinct quantisation table
  ComponentState Component[3];
  uint16_t Left, Top, Right, Bottom;
  uint16_t McuRowsPerBand;
  uint16_t NextMcuRow;
  uint16_t McuRowsPerPiece;  // 0: one piece
  uint32_t Piece;
  uint32_t RestartCountdown;
  bool DataEnded;
  int16_t Threading;  // what DecodeThreading reports
  DecodedImageInfo Info;
  alignas(16) int16_t Mcu[kMcuPlanes * 64];
  alignas(16) int16_t Block[2][64];
  alignas(16) uint8_t McuOut[32 * 16 * 4];
};

CoreState core;

// What placing an MCU needs to know, fixed for the whole decode. The workers have their own copy
// (in the work area): read next to the bit reader, which the decoding thread changes all the
// time, every read would have to fetch the cache line back from that thread.
struct McuLayout {
  McuConverter Convert;
  int16_t Bpp;
  uint16_t McuW, McuH;
  uint16_t Left, Right, Top, Bottom;        // the window
  int16_t Planes;                           // blocks per MCU
  const DequantTable* Dequant[kMcuPlanes];  // per block of the MCU
};

McuLayout LayoutOf(const CoreState& c) {
  McuLayout l{c.Convert, c.Bpp,    c.McuW,
              c.McuH,    c.Left,   c.Right,
              c.Top,     c.Bottom, static_cast<int16_t>(c.Component[0].Blocks + c.Components - 1),
              {}};
  for (int16_t b = 0; b < l.Planes && b < kMcuPlanes; ++b) {
    const int16_t component = b < c.Component[0].Blocks ? 0 : b - c.Component[0].Blocks + 1;
    l.Dequant[b] = c.Component[component].Dequant;
  }
  return l;
}

// The layout of the serial path, set when the decode starts.
McuLayout serialLayout;

// Where an MCU lands: its pixels x0..x0+McuW-1, y0..y0+McuH-1 against the window and the band.
struct McuPlacement {
  uint16_t X0, Y0;        // the MCU's first pixel
  uint32_t VisX0, VisX1;  // visible columns (inclusive), VisX1 < VisX0 when none
  uint32_t VisY0, VisY1;  // visible rows
};

// The placement of the MCU in MCU row `m` and column `c`.
McuPlacement PlacementOf(const McuLayout& l, uint16_t m, uint16_t c) {
  McuPlacement p{};
  p.X0 = static_cast<uint16_t>(c * l.McuW);
  p.Y0 = static_cast<uint16_t>(m * l.McuH);
  p.VisX0 = p.X0 > l.Left ? p.X0 : l.Left;
  p.VisX1 = p.X0 + l.McuW - 1u < l.Right ? p.X0 + l.McuW - 1u : l.Right;
  p.VisY0 = p.Y0 > l.Top ? p.Y0 : l.Top;
  p.VisY1 = p.Y0 + l.McuH - 1u < l.Bottom ? p.Y0 + l.McuH - 1u : l.Bottom;
  return p;
}

// One MCU for the workers: where it goes; where its blocks lie in the band's coefficient area
// is the record's entry of the slot's Starts. The area holds, per block, a word with the number
// of AC coefficients the Huffman decoder produced and the DC value, then as many (natural
// position, value) pairs, one 32-bit word each: a quarter of a whole block's bytes for typical
// data, so that less memory passes from the decoding thread to the others.
struct McuRecord {
  uint16_t McuRow, Column;
  bool Blank;
};

// Words a block may take in the coefficient area: its first word and at most 63 AC words.
constexpr uint32_t kBlockWords = 64;

// One band decoded ahead: its records and coefficients, and what ReadDecodedBand returns for it.
struct BandSlot {
  McuRecord* Records;
  uint32_t* Starts;  // per record, its first word in the coefficient area
  uint32_t* Words;   // the coefficient area
  uint32_t Queued;   // records of the band
  uint32_t Used;     // words of the coefficient area used
  uint16_t Included;
  uint16_t FirstRow, LastRow;
  int16_t Status;  // a failure met while decoding the band (the band is not returned)
  bool Finished;   // the last band of the image
  bool Truncated;  // the file ended inside the coded data after the last band
};

constexpr int kBandSlots = 4;
constexpr uint32_t kRingChunks = 8;
constexpr uint32_t kChunkBytes = 65536;  // a chunk of the refill routine is at most 65535 bytes

// A copy of one chunk of the refill routine, and the status the read gave.
struct InputChunk {
  uint8_t* Bytes;
  uint16_t Count;
  int16_t Status;
};

// Decoding ahead on the side thread. Band j goes to slot j % kBandSlots once band
// j - kBandSlots has been returned; chunk n of the input to ring entry n % kRingChunks once the
// lane has taken chunk n - kRingChunks + 1 (it reads a chunk until it takes the next).
struct DecodeLane {
  InputChunk Ring[kRingChunks];
  uint8_t* Carried;                          // the part of the chunk in hand when the lane started
  ReadBufferFn Refill;                       // the driver's refill routine (calling thread only)
  alignas(64) std::atomic<uint32_t> Fed{0};  // chunks in the ring (calling thread)
  alignas(64) std::atomic<uint32_t> Taken{0};     // chunks the lane has taken
  alignas(64) std::atomic<uint32_t> Decoded{0};   // bands decoded (lane)
  alignas(64) std::atomic<uint32_t> Released{0};  // bands returned (calling thread)
  // Counted up by the lane for every band decoded and every chunk taken; the calling thread
  // sleeps on it (saying so in CallerWaits) when it has nothing to feed.
  alignas(64) std::atomic<uint32_t> Progress{0};
  std::atomic<bool> CallerWaits{false};
  uint32_t Returned;  // bands returned (calling thread)
  bool InputDone;     // the refill routine gave its end or a failure (calling thread)
  // Two sets of rows of one band of the window: the workers place band k + 1 into set
  // (k + 1) % 2 while the caller writes band k, which may be in set k % 2 (when it reads the
  // core's rows) or in its own. Ahead is the number of the band placed ahead, or none.
  uint8_t** Shadow[2];
  uint32_t ShadowRowBytes;
  uint32_t Ahead;
};

constexpr uint32_t kNoBand = 0xFFFFFFFFu;

// The work area of a threaded decode (work memory): band slots, one placed by the workers while
// the calling thread (or the lane) fills another. Only one band is placed at a time; `Placing`,
// `Rows` and the run size are written before its runs are handed out and kept until they are
// done.
struct DecodeWork {
  McuLayout Layout;
  BandSlot Slot[kBandSlots];
  DecodeLane* Lane;         // null: the calling thread decodes, in two slots
  uint16_t McuRowsPerBand;  // the band height the slots are decoded at, fixed at the start
  const BandSlot* Placing;
  uint8_t* const* Rows;
  uint32_t RecordsPerRun;
  uint32_t FirstRun;  // task number of the placed band's first run
  uint32_t Numbers;   // task numbers given out (the stream's next number)
  int16_t Filling;    // the slot the calling thread decodes into
  bool Ahead;         // the slot not being filled holds a decoded band
};

DecodeWork* work = nullptr;

int16_t Fail(int16_t status) {
  SetCodecBusy(CODEC_IDLE);
  return status;
}

// Bytes per output pixel from the output-format fields: 1, 2, 3 or 4; ERR_NO_PIXELS or
// ERR_INPUT_LAYOUT.
int16_t OutputBytes(const DecodeParams& p) {
  const int16_t* b = p.InputBits;
  if (b[0] == 0 && b[1] == 0 && b[2] == 0 && p.AlphaBits == 0) return ERR_NO_PIXELS;
  if (p.InputType == INPUT_GREY)
    return (b[0] == 8 && b[1] == 0 && b[2] == 0) ? 1 : ERR_INPUT_LAYOUT;
  if (p.InputType != INPUT_COLOUR) return ERR_INPUT_TYPE;
  if (b[0] == 5 && b[1] == 5 && b[2] == 5 && p.AlphaBits == 1) return 2;
  if (b[0] == 8 && b[1] == 8 && b[2] == 8 && p.AlphaBits == 0) return 3;
  if (b[0] == 8 && b[1] == 8 && b[2] == 8 && p.AlphaBits == 8) return 4;
  return ERR_INPUT_LAYOUT;
}

// The MCU shape: grey for one component (a non-interleaved scan has one block per MCU,
// whatever its sampling factors, T.81 A.2.2); for three, chroma 1 x 1 and luminance 1 x 1,
// 2 x 1, 2 x 2 or 4 x 1.
int16_t ChooseShape(const DecodeParams& p, int16_t components, McuShape* shape) {
  if (components == 1) {
    *shape = McuShape::Grey;
    return 0;
  }
  for (int i = 1; i < 3; ++i) {
    if (p.HSampling[i] != 1 || p.VSampling[i] != 1) return ERR_SAMPLING;
  }
  const int16_t h = p.HSampling[0];
  const int16_t v = p.VSampling[0];
  if (h == 1 && v == 1) {
    *shape = McuShape::S1x1;
  } else if (h == 2 && v == 1) {
    *shape = McuShape::S2x1;
  } else if (h == 2 && v == 2) {
    *shape = McuShape::S2x2;
  } else if (h == 4 && v == 1) {
    *shape = McuShape::S4x1;
  } else {
    return ERR_SAMPLING;
  }
  return 0;
}

int16_t ComponentCountOf(const DecodeParams& p, const DecoderHeaders& h) {
  if (p.Container != CONTAINER_ORVA) return h.ComponentCount;
  const TableSet* set = nullptr;
  if (GetTableSet(p.TableSet, &set) < 0) return 0;
  return set->Components;
}

int16_t BuildDerivedTables(int16_t n) {
  DecodeParams& p = core.Params;
  for (int i = 0; i < n; ++i) {
    if (p.QuantTables[i] == nullptr) return ERR_QUANT_TABLE;
  }
  for (int i = 0; i < n; ++i) {
    if (p.DcTables[i] == nullptr) return ERR_DC_TABLE;
  }
  for (int i = 0; i < n; ++i) {
    if (p.AcTables[i] == nullptr) return ERR_AC_TABLE;
  }
  int16_t quantNumber[4], dcNumber[4], acNumber[4];
  const int16_t quants = NumberTables(p.QuantTables, n, 64, quantNumber);
  const int16_t dcs = NumberTables(p.DcTables, n, 0, dcNumber);
  const int16_t acs = NumberTables(p.AcTables, n, 0, acNumber);
  if (dcs > 2) return ERR_DC_TABLE_COUNT;
  if (acs > 2) return ERR_AC_TABLE_COUNT;

  core.Dequant = static_cast<DequantTable*>(AllocateCodecTable(sizeof(DequantTable) * quants));
  if (core.Dequant == nullptr) return ERR_NO_MEMORY;
  bool quantBuilt[4] = {}, dcBuilt[2] = {}, acBuilt[2] = {};
  for (int i = 0; i < n; ++i) {
    if (!quantBuilt[quantNumber[i]])
      BuildDequantTable(p.QuantTables[i], &core.Dequant[quantNumber[i]]);
    quantBuilt[quantNumber[i]] = true;
  }
  for (int i = 0; i < n; ++i) {
    if (!dcBuilt[dcNumber[i]]) {
      int16_t status = BuildDcLookup(p.DcTables[i], &core.DcLookups[dcNumber[i]]);
      if (status < 0) return status;
      BuildFastLookup(&core.DcLookups[dcNumber[i]]);
      dcBuilt[dcNumber[i]] = true;
    }
    if (!acBuilt[acNumber[i]]) {
      int16_t status = BuildAcLookup(p.AcTables[i], &core.AcLookups[acNumber[i]]);
      if (status < 0) return status;
      BuildFastLookup(&core.AcLookups[acNumber[i]]);
      acBuilt[acNumber[i]] = true;
    }
    core.Component[i].Dc = &core.DcLookups[dcNumber[i]];
    core.Component[i].Ac = &core.AcLookups[acNumber[i]];
    core.Component[i].Dequant = &core.Dequant[quantNumber[i]];
  }
  return 0;
}

void ClearPredictors() {
  for (ComponentState& c : core.Component)
    c.Predictor = 0;
}

// Primes the bit reader at the input's position: ERR_TRUNCATED when no coded byte follows.
int16_t PrimeReader() {
  int16_t status = ResetBitReader(&core.Reader, &core.Input);
  if (status < 0) return status;
  if (core.Reader.Bits - core.Reader.Fill <= 0) return ERR_TRUNCATED;
  ClearPredictors();
  core.RestartCountdown = core.Params.RestartInterval;
  return 0;
}

// The output window, limited to the image, and the band size the memory budget allows.
int16_t SetWindowAndBand() {
  DecodeParams& p = core.Params;
  const uint16_t* w = p.OutputWindow;
  if (w[0] >= p.Width || w[1] >= p.Height || (w[0] * 8u * core.Bpp) % 8 != 0) return ERR_WINDOW;
  core.Left = w[0];
  core.Top = w[1];
  core.Right = w[2] < p.Width ? w[2] : static_cast<uint16_t>(p.Width - 1);
  core.Bottom = w[3] < p.Height ? w[3] : static_cast<uint16_t>(p.Height - 1);
  if (core.Right < core.Left || core.Bottom < core.Top) return ERR_WINDOW;
  const uint32_t windowWidth = core.Right - core.Left + 1u;
  const uint32_t windowHeight = core.Bottom - core.Top + 1u;
  const uint32_t rowBytes = windowWidth * static_cast<uint32_t>(core.Bpp);
  const uint32_t budget = p.MemoryBudget > 0 ? static_cast<uint32_t>(p.MemoryBudget) : 0;
  const uint32_t mcuRows = budget / (rowBytes * core.McuH);
  if (mcuRows >= 1) {
    uint32_t height = mcuRows * core.McuH;
    if (height > windowHeight) height = windowHeight;
    p.BandWidth = static_cast<uint16_t>(windowWidth);
    p.BandHeight = static_cast<uint16_t>(height);
  } else {
    // Not even one MCU row of the window's width: bands narrower than the window (the driver
    // refuses those); the window is narrowed to match, so no row is written past its band.
    const uint32_t mcus = budget / (static_cast<uint32_t>(core.McuW) * core.McuH * core.Bpp);
    if (mcus == 0) return ERR_MEMORY_BUDGET;
    uint32_t width = mcus * core.McuW;
    if (width > windowWidth) width = windowWidth;
    p.BandWidth = static_cast<uint16_t>(width);
    p.BandHeight = static_cast<uint16_t>(windowHeight < core.McuH ? windowHeight : core.McuH);
    core.Right = static_cast<uint16_t>(core.Left + width - 1);
  }
  core.McuRowsPerBand = static_cast<uint16_t>(p.BandHeight / core.McuH);
  if (core.McuRowsPerBand == 0) core.McuRowsPerBand = 1;
  return 0;
}

int16_t StartPieces() {
  DecoderHeaders* h = core.Headers;
  const DecodeParams& p = core.Params;
  core.Piece = 0;
  core.McuRowsPerPiece = 0;
  if (p.Container != CONTAINER_TIFF) return 0;
  if (h->PieceCount > 1) {
    if (p.TileLength % core.McuH != 0) return ERR_TILE_SIZE;
    core.McuRowsPerPiece = static_cast<uint16_t>(p.TileLength / core.McuH);
  }
  return InputSeek(&core.Input, h->PieceOffsets[0]);
}

}  // namespace

void SetDecodeDefaults(DecodeParams* params) {
  SetEncodeDefaults(params);
}

const DecodedImageInfo* LastDecodedImageInfo() {
  return &core.Info;
}

int16_t DecodeThreading() {
  return core.Threading;
}

int16_t StartDecode(DecodeParams* params) {
  if (CodecBusy() != CODEC_IDLE) return ERR_BUSY;
  FreeEncodeTables();
  core = CoreState{};
  work = nullptr;
  core.Params = *params;
  DecodeParams& p = core.Params;
  if (p.ReadBuffer == nullptr) return ERR_NO_CALLBACK;

  core.Headers = static_cast<DecoderHeaders*>(AllocateCodecTable(sizeof(DecoderHeaders)));
  if (core.Headers == nullptr) return ERR_NO_MEMORY;
  *core.Headers = DecoderHeaders{};
  StartInput(&core.Input, p.ReadBuffer, 0xFFE0);

  int16_t status = 0;
  switch (p.Container) {
    case CONTAINER_ORVA:
      break;
    case CONTAINER_JFIF:
      status = ReadMarkers(&core.Input, &p, core.Headers);
      break;
    case CONTAINER_TIFF:
      status = ReadJtifDirectory(&core.Input, &p, core.Headers);
      break;
    default:
      return ERR_FORMAT;
  }
  if (status < 0) return status;
  if (p.Container == CONTAINER_JFIF && !core.Headers->ScanFound) return ERR_FORMAT;

  // The colour stage and the output pixel format.
  if (p.TableSet < 0 || p.TableSet >= kTableSetCount) return ERR_TABLE_SET;
  const int16_t n = ComponentCountOf(p, *core.Headers);
  if (n != 1 && n != 3) return ERR_FORMAT;
  if (p.TableSet == 2 || p.TableSet == 3) return ERR_FORMAT;  // RGB or CMYK data: no converter
  if (p.TableSet == TABLE_SET_GREY && n != 1) return ERR_FORMAT;
  const int16_t bytes = OutputBytes(p);
  if (bytes < 0) return bytes;
  if (bytes == 1 && n != 1) return ERR_INPUT_LAYOUT;
  status = ChooseShape(p, n, &core.Shape);
  if (status < 0) return status;
  core.Components = n;
  core.Bpp = bytes;
  core.Convert = ConverterFor(core.Shape);
  if (n == 3 && core.Headers->AdobeTransform == 0) {
    // Red, green and blue stored as they are; only unsampled components are taken.
    if (core.Shape != McuShape::S1x1) return ERR_FORMAT;
    core.Convert = ConvertRgbMcu;
  }

  // Geometry.
  if (p.Width == 0 || p.Height == 0) return ERR_EMPTY_IMAGE;
  core.McuW = static_cast<uint16_t>(McuWidth(core.Shape));
  core.McuH = static_cast<uint16_t>(McuHeight(core.Shape));
  core.McusAcross = static_cast<uint16_t>((p.Width + core.McuW - 1u) / core.McuW);
  core.McusDown = static_cast<uint16_t>((p.Height + core.McuH - 1u) / core.McuH);
  core.Component[0].Blocks = McuLumaBlocks(core.Shape);
  core.Component[1].Blocks = core.Component[2].Blocks = 1;

  status = BuildDerivedTables(n);
  if (status < 0) return status;
  status = StartPieces();
  if (status < 0) return status;
  status = PrimeReader();
  if (status < 0) return status;
  status = SetWindowAndBand();
  if (status < 0) return status;

  serialLayout = LayoutOf(core);
  core.Info.ComponentCount = n;
  core.Info.BytesPerPixel = bytes;
  core.Info.OrientationTag = core.Headers->OrientationTag;
  core.Info.McuWidth = static_cast<int16_t>(core.McuW);
  core.Info.McuHeight = static_cast<int16_t>(core.McuH);
  *params = p;
  SetCodecBusy(CODEC_DECODING);
  return 0;
}

namespace {

// The inverse DCTs of one MCU's blocks, two at a time: a block with more than its DC term waits
// in one of two coefficient buffers until a second comes (or the MCU ends).
struct PairedDct {
  int16_t (*Buffers)[64];
  int16_t* Waiting = nullptr;  // a block not yet transformed, and its plane
  int16_t* WaitingPlane = nullptr;

  // The buffer the next block is decoded into.
  int16_t* Free() const { return Waiting == Buffers[0] ? Buffers[1] : Buffers[0]; }
  void Add(int16_t* block, int16_t* plane) {
    if (Waiting == nullptr) {
      Waiting = block;
      WaitingPlane = plane;
      return;
    }
    InverseDctPair(Waiting, block, WaitingPlane, plane);
    Waiting = nullptr;
  }
  void Finish() {
    if (Waiting != nullptr) InverseDct(Waiting, WaitingPlane);
    Waiting = nullptr;
  }
};

// Decodes the blocks of one MCU into the MCU buffer.
int16_t DecodeMcu() {
  int16_t* plane = core.Mcu;
  PairedDct dct{core.Block};
  for (int16_t c = 0; c < core.Components; ++c) {
    ComponentState& cs = core.Component[c];
    for (int16_t b = 0; b < cs.Blocks; ++b) {
      int16_t* block = dct.Free();
      int16_t last = DecodeBlock(&core.Reader, *cs.Dc, *cs.Ac, *cs.Dequant, &cs.Predictor, block);
      if (last < 0) return last;
      if (last == 0) {
        InverseDctFlat(block[0], plane);
      } else {
        dct.Add(block, plane);
      }
      plane += 64;
    }
  }
  dct.Finish();
  return 0;
}

// Writes the converted MCU `mcu` into the band rows (or 0 bytes when `blank`); `scratch` holds
// an MCU of output pixels.
void PlaceMcu(const McuLayout& core, const McuPlacement& m, uint8_t* const* rows,
              uint16_t bandFirstRow, bool blank, const int16_t* mcu, uint8_t* scratch) {
  const uint16_t bpp = static_cast<uint16_t>(core.Bpp);
  const bool full = m.VisX0 == m.X0 && m.VisX1 == m.X0 + core.McuW - 1u && m.VisY0 == m.Y0 &&
                    m.VisY1 == m.Y0 + core.McuH - 1u;
  uint8_t* dst[16];
  const uint16_t visibleRows = static_cast<uint16_t>(m.VisY1 - m.VisY0 + 1);
  const uint16_t visibleBytes = static_cast<uint16_t>((m.VisX1 - m.VisX0 + 1) * bpp);
  uint8_t* const* firstRow = rows + (m.VisY0 - bandFirstRow);
  const size_t firstByte = static_cast<size_t>(m.VisX0 - core.Left) * bpp;
  for (size_t r = 0; r < visibleRows; ++r)
    dst[r] = firstRow[r] + firstByte;
  if (blank) {
    for (uint16_t r = 0; r < visibleRows; ++r)
      std::memset(dst[r], 0, visibleBytes);
    return;
  }
  if (full) {
    core.Convert(dst, mcu, core.Bpp);
    return;
  }
  const uint16_t stride = static_cast<uint16_t>(core.McuW * bpp);
  uint8_t* out[16];
  for (uint16_t r = 0; r < core.McuH; ++r)
    out[r] = scratch + r * stride;
  core.Convert(out, mcu, core.Bpp);
  StoreMcu(dst, scratch + (m.VisY0 - m.Y0) * stride + (m.VisX0 - m.X0) * bpp, stride, visibleRows,
           visibleBytes);
}

// The blocks of an MCU for the packed Huffman decoding of the threaded paths (the workers do
// the rest); set when the work area is.
McuCoding packedCoding;

McuCoding CodingOf(CoreState& c) {
  McuCoding coding{};
  for (int16_t comp = 0; comp < c.Components; ++comp) {
    ComponentState& cs = c.Component[comp];
    for (int16_t b = 0; b < cs.Blocks && coding.Blocks < kMcuPlanes; ++b) {
      coding.Dc[coding.Blocks] = cs.Dc;
      coding.Ac[coding.Blocks] = cs.Ac;
      coding.Predictor[coding.Blocks] = &cs.Predictor;
      ++coding.Blocks;
    }
  }
  return coding;
}

// A run of records: the inverse DCT of every block, the colour stage and the placing.
void PlaceRun(void* context, uint32_t number) {
  const DecodeWork& w = *static_cast<const DecodeWork*>(context);
  const BandSlot& slot = *w.Placing;
  const uint32_t first = (number - w.FirstRun) * w.RecordsPerRun;
  const uint32_t end =
      first + w.RecordsPerRun < slot.Queued ? first + w.RecordsPerRun : slot.Queued;
  alignas(16) int16_t mcu[kMcuPlanes * 64];
  alignas(16) int16_t blocks[2][64];
  alignas(16) uint8_t scratch[32 * 16 * 4];
  const int16_t planes = w.Layout.Planes;
  for (uint32_t i = first; i < end; ++i) {
    const McuRecord& r = slot.Records[i];
    if (!r.Blank) {
      const uint32_t* words = slot.Words + slot.Starts[i];
      PairedDct dct{blocks};
      for (int16_t b = 0; b < planes; ++b) {
        const int32_t* factor = w.Layout.Dequant[b]->Factor;
        const uint32_t first = *words++;
        const uint32_t count = first & 0xFFFFu;
        const int16_t dc = DequantiseCoefficient(static_cast<int16_t>(first >> 16), factor[0]);
        if (count == 0) {
          InverseDctFlat(dc, mcu + 64 * b);
          continue;
        }
        int16_t* block = dct.Free();
        ClearBlock(block);
        block[0] = dc;
        for (uint32_t k = 0; k < count; ++k, ++words) {
          const uint32_t natural = *words & 0xFF;
          block[natural] =
              DequantiseCoefficient(static_cast<int16_t>(*words >> 16), factor[natural]);
        }
        dct.Add(block, mcu + 64 * b);
      }
      dct.Finish();
    }
    PlaceMcu(w.Layout, PlacementOf(w.Layout, r.McuRow, r.Column), w.Rows, slot.FirstRow, r.Blank,
             mcu, scratch);
  }
}

// Records per run: a few runs per thread, so that the threads finish close together.
uint32_t RecordsPerRun(uint32_t bandRecords) {
  const uint32_t runs = 3u * WorkThreadCount();
  uint32_t n = (bandRecords + runs - 1) / runs;
  return n < 4 ? 4 : n;
}

void DecodeAhead();

// Waits on the side thread until `ready()`; false when the lane is asked to stop first.
template <typename Ready>
bool LaneWait(Ready ready) {
  for (;;) {
    if (SideTaskStopping()) return false;
    const uint32_t seen = SideSignals();
    if (ready()) return true;
    AwaitSideSignal(seen);
  }
}

void TellCaller(DecodeLane& l) {
  l.Progress.fetch_add(1, std::memory_order_seq_cst);
  if (l.CallerWaits.load(std::memory_order_seq_cst)) l.Progress.notify_all();
}

// The lane's refill routine: the next chunk of the ring, with the status its read gave. The end
// of the input and a failure stay where they are, as the refill routine would give them again.
int16_t LaneRefill(int32_t seekDistance, uint16_t, uint8_t** buffer, uint16_t* count) {
  DecodeLane& l = *work->Lane;
  *buffer = nullptr;
  *count = 0;
  if (seekDistance != -1) return ERR_READ;  // one piece, read straight on
  const uint32_t n = l.Taken.load(std::memory_order_relaxed);
  if (!LaneWait([&] { return l.Fed.load(std::memory_order_acquire) > n; })) return ERR_ABORTED;
  const InputChunk& chunk = l.Ring[n % kRingChunks];
  if (chunk.Status < 0) return chunk.Status;
  *buffer = chunk.Bytes;
  *count = chunk.Count;
  if (chunk.Count != 0) {
    l.Taken.store(n + 1, std::memory_order_release);
    TellCaller(l);
  }
  return 0;
}

// The side task: bands decoded in order until the last one or a failure.
void LaneTask(void*) {
  DecodeLane& l = *work->Lane;
  for (uint32_t j = 0;; ++j) {
    if (!LaneWait([&] { return l.Released.load(std::memory_order_acquire) + kBandSlots > j; }))
      return;
    work->Filling = static_cast<int16_t>(j % kBandSlots);
    DecodeAhead();
    const BandSlot& slot = work->Slot[work->Filling];
    const bool last = slot.Status < 0 || slot.Finished;
    l.Decoded.store(j + 1, std::memory_order_release);
    TellCaller(l);
    if (last) return;
  }
}

// Reads chunks of the input into the ring while it has room (calling thread).
void FeedLane() {
  DecodeLane& l = *work->Lane;
  bool fed = false;
  while (!l.InputDone) {
    const uint32_t n = l.Fed.load(std::memory_order_relaxed);
    if (n + 1 >= l.Taken.load(std::memory_order_acquire) + kRingChunks) break;
    InputChunk& chunk = l.Ring[n % kRingChunks];
    uint8_t* buffer = nullptr;
    uint16_t count = 0;
    const int16_t status = l.Refill(-1, core.Input.ChunkSize, &buffer, &count);
    if (status < 0 || buffer == nullptr) count = 0;
    if (count > 0) std::memcpy(chunk.Bytes, buffer, count);
    chunk.Count = count;
    chunk.Status = status < 0 ? status : 0;
    l.InputDone = status < 0 || count == 0;
    l.Fed.store(n + 1, std::memory_order_release);
    fed = true;
  }
  if (fed) SignalSideTask();
}

// Starts the lane in `area`: the rest of the chunk in hand is copied (the refill routine's
// buffer is reused by the next read), the input is fed, and the side task started.
void StartLane(uint8_t* area, uint32_t head, uint32_t bandRows, uint32_t shadowRowBytes) {
  auto* l = new (area) DecodeLane{};
  for (uint32_t i = 0; i < kRingChunks; ++i)
    l->Ring[i].Bytes = area + head + i * kChunkBytes;
  l->Carried = area + head + kRingChunks * kChunkBytes;
  uint8_t* shadow = l->Carried + kChunkBytes;
  for (uint8_t**& set : l->Shadow) {
    set = reinterpret_cast<uint8_t**>(shadow);
    uint8_t* pixels = shadow + ((bandRows * sizeof(uint8_t*) + 63u) & ~63u);
    for (uint32_t r = 0; r < bandRows; ++r)
      set[r] = pixels + static_cast<size_t>(r) * shadowRowBytes;
    shadow = pixels + static_cast<size_t>(bandRows) * shadowRowBytes;
    shadow += (64u - reinterpret_cast<uintptr_t>(shadow) % 64u) % 64u;
  }
  l->ShadowRowBytes = shadowRowBytes;
  l->Ahead = kNoBand;
  const uint32_t rest = InputAvailable(&core.Input);
  if (rest > 0) std::memcpy(l->Carried, core.Input.Position, rest);
  core.Input.Position = l->Carried;
  core.Input.End = l->Carried + rest;
  l->Refill = core.Input.Refill;
  core.Input.Refill = LaneRefill;
  l->InputDone = core.Input.Ended;
  work->Lane = l;
  FeedLane();
  StartSideTask(LaneTask, nullptr);
}

// Waits on the calling thread until the lane has decoded band `k`, feeding it input meanwhile.
void AwaitLaneBand(uint32_t k) {
  DecodeLane& l = *work->Lane;
  const auto ready = [&] { return l.Decoded.load(std::memory_order_acquire) > k; };
  for (int i = 0; !ready(); ++i) {
    FeedLane();
    if (i < 4096) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
      continue;
    }
    // Asleep until the lane has decoded a band or taken a chunk (which may leave room to feed):
    // the progress count is read before the last look, so nothing it does after is missed.
    l.CallerWaits.store(true, std::memory_order_seq_cst);
    const uint32_t seen = l.Progress.load(std::memory_order_seq_cst);
    FeedLane();
    if (!ready()) l.Progress.wait(seen, std::memory_order_seq_cst);
    l.CallerWaits.store(false, std::memory_order_seq_cst);
  }
}

// Sets up the work area at the first band when there are workers; otherwise (or when the
// memory cannot be had) the decode stays serial.
void StartWorkers() {
  if (WorkThreadCount() < 2) return;
  const uint32_t records = static_cast<uint32_t>(core.McuRowsPerBand) * core.McusAcross;
  const uint32_t head = (sizeof(DecodeWork) + 63u) & ~63u;
  const uint32_t recordBytes = ((records * static_cast<uint32_t>(sizeof(McuRecord)) + 63u) & ~63u) +
                               ((records * 4u + 63u) & ~63u);
  // Room for every block of the band at its largest, and one MCU more for the one being decoded.
  const uint32_t wordBytes = (records + 1) * kMcuPlanes * kBlockWords * 4u;
  const uint32_t slotBytes = (recordBytes + wordBytes + 63u) & ~63u;
  // The lane needs a third thread (the calling thread writes, the workers place) and an input
  // read straight on: the pieces of a tiled file are found by seeking.
  const bool lane = WorkThreadCount() >= 3 && core.McuRowsPerPiece == 0;
  const int slots = lane ? kBandSlots : 2;
  const uint32_t laneHead = (sizeof(DecodeLane) + 63u) & ~63u;
  const uint32_t shadowRowBytes = (core.Right - core.Left + 1u) * static_cast<uint32_t>(core.Bpp);
  const uint32_t bandRows = static_cast<uint32_t>(core.McuRowsPerBand) * core.McuH;
  const uint32_t shadowBytes =
      ((bandRows * sizeof(uint8_t*) + 63u) & ~63u) + ((bandRows * shadowRowBytes + 63u) & ~63u);
  // (64 bytes more, as the host block is not aligned to the lane's 64-byte lines.)
  const uint64_t laneBytes =
      lane ? uint64_t{laneHead} + (kRingChunks + 1) * kChunkBytes + 2 * uint64_t{shadowBytes} + 64
           : 0;
  const uint64_t total = uint64_t{head} + uint64_t{slotBytes} * slots + laneBytes;
  if (total > 0xFFFFFFFFu) return;
  auto* area = static_cast<uint8_t*>(AllocateCodecWork(static_cast<uint32_t>(total)));
  if (area == nullptr) return;
  work = new (area) DecodeWork{};
  for (int i = 0; i < slots; ++i) {
    uint8_t* base = area + head + static_cast<size_t>(i) * slotBytes;
    work->Slot[i].Records = reinterpret_cast<McuRecord*>(base);
    work->Slot[i].Starts = reinterpret_cast<uint32_t*>(
        base + ((records * static_cast<uint32_t>(sizeof(McuRecord)) + 63u) & ~63u));
    work->Slot[i].Words = reinterpret_cast<uint32_t*>(base + recordBytes);
  }
  work->Layout = LayoutOf(core);
  work->McuRowsPerBand = core.McuRowsPerBand;
  core.Threading = lane ? 3 : 2;
  packedCoding = CodingOf(core);
  OpenWork(PlaceRun, work);
  if (lane) {
    const uintptr_t at =
        reinterpret_cast<uintptr_t>(area + head + static_cast<size_t>(slots) * slotBytes);
    StartLane(reinterpret_cast<uint8_t*>((at + 63u) & ~uintptr_t{63}), laneHead, bandRows,
              shadowRowBytes);
  }
}

// Hands the band of `slot` to the workers, to be placed into `rows`.
void HandOutBand(const BandSlot& slot, uint8_t* const* rows) {
  DecodeWork& w = *work;
  w.Placing = &slot;
  w.Rows = rows;
  w.RecordsPerRun = RecordsPerRun(slot.Queued);
  w.FirstRun = w.Numbers;
  const uint32_t runs = (slot.Queued + w.RecordsPerRun - 1) / w.RecordsPerRun;
  w.Numbers += runs;
  if (runs > 0) AddWork(runs);
}

// Waits until every run of the band handed out last is placed.
void AwaitBand() {
  if (work == nullptr || work->Placing == nullptr) return;
  for (uint32_t n = work->FirstRun; n < work->Numbers; ++n)
    AwaitTask(n);
  work->Placing = nullptr;
}

// The coded data has run out at an MCU boundary: ERR_TRUNCATED when the file ended, else (a
// marker) the rest of the image is left undecoded.
int16_t DataRanOut() {
  if (core.Reader.InputEnded && !core.Reader.MarkerHit) return ERR_TRUNCATED;
  core.DataEnded = true;
  return 0;
}

// True when the reader stands at a marker with at most the padding bits of the last byte (or
// bits fed after the marker) left before it.
bool AtMarker(const BitReader& reader) {
  return reader.MarkerHit && reader.Bits - reader.Fill < 8;
}

// Without a restart interval, at a marker: EOI ends the coded data; any other marker is passed
// and the reader starts again after it, with fresh DC predictions. A marker met inside an MCU
// row (after its first MCU) ends that row; one that stands before the row's first MCU ends the
// row before, so the row is decoded from the data after it. 0 or a negative status.
int16_t PassMarker(uint16_t column, bool* rowEnded) {
  if (core.Reader.Marker == kEoiCode) return DataRanOut();
  int16_t status = RestartBitReader(&core.Reader);
  if (status < 0) return status;
  ClearPredictors();
  if (column > 0) *rowEnded = true;
  return 0;
}

int16_t StartNextPiece() {
  ++core.Piece;
  if (core.Piece >= core.Headers->PieceCount) return ERR_FORMAT;
  int16_t status = InputSeek(&core.Input, core.Headers->PieceOffsets[core.Piece]);
  if (status < 0) return status;
  status = ResetBitReader(&core.Reader, &core.Input);
  if (status < 0) return status;
  ClearPredictors();
  core.RestartCountdown = core.Params.RestartInterval;
  return 0;
}

// After a failed MCU: a failure that ran into the end of the coded data (the bits fed after a
// marker or the end) ends the data (a marker is passed), and the MCU is blank; any other is
// returned. 0 or that status.
int16_t AfterFailedMcu(int16_t status, uint16_t interval, bool* rowEnded) {
  if (!BitsOverrun(&core.Reader) && !NearDataEnd(&core.Reader)) return status;
  return interval == 0 && core.Reader.MarkerHit ? PassMarker(1, rowEnded) : DataRanOut();
}

// Queues column `c` of MCU row `m` for the workers; its words (none when blank) start at `start`.
void QueueMcu(BandSlot& slot, uint16_t m, uint16_t c, bool blank, uint32_t start) {
  slot.Records[slot.Queued] = McuRecord{m, c, blank};
  slot.Starts[slot.Queued] = start;
  ++slot.Queued;
}

// For the workers, a stored row without restart intervals whose every column is in the window:
// the stretch of MCUs whose top-ups stay plain goes in one call, the rest one MCU at a time.
// The next column to take the careful way, or McusAcross; a negative status.
int32_t DecodePlainStretch(BandSlot& slot, uint16_t m, uint16_t c, bool* rowEnded) {
  int16_t failed = 0;
  const uint32_t n = DecodeMcuRunPacked(&core.Reader, packedCoding, slot.Words, &slot.Used,
                                        core.McusAcross - c, slot.Starts + slot.Queued, &failed);
  for (uint32_t i = 0; i < n; ++i)
    slot.Records[slot.Queued + i] = McuRecord{m, static_cast<uint16_t>(c + i), false};
  slot.Queued += n;
  c = static_cast<uint16_t>(c + n);
  if (failed == 0) return c;
  const int16_t status = AfterFailedMcu(failed, 0, rowEnded);
  if (status < 0) return status;
  QueueMcu(slot, m, c, true, slot.Used);
  return c + 1;
}

// Decodes MCU row `m`; stores it into the band rows when `store`.
int16_t DecodeMcuRow(uint16_t m, uint8_t* const* rows, uint16_t bandFirstRow, bool store) {
  if (core.McuRowsPerPiece != 0 && m != 0 && m % core.McuRowsPerPiece == 0) {
    int16_t status = StartNextPiece();
    if (status < 0) return status;
  }
  const uint16_t interval = core.Params.RestartInterval;
  BandSlot* slot = work != nullptr ? &work->Slot[work->Filling] : nullptr;
  const bool stretches = slot != nullptr && store && interval == 0 && core.Left < core.McuW &&
                         static_cast<uint32_t>(core.McusAcross - 1u) * core.McuW <= core.Right;
  bool rowEnded = false;
  for (uint16_t c = 0; c < core.McusAcross; ++c) {
    if (stretches && !core.DataEnded && !rowEnded) {
      const int32_t next = DecodePlainStretch(*slot, m, c, &rowEnded);
      if (next < 0) return static_cast<int16_t>(next);
      if (next != c) {
        c = static_cast<uint16_t>(next - 1);  // (the loop steps on)
        continue;
      }
    }
    if (!core.DataEnded && !rowEnded) {
      if (interval == 0) {
        int16_t status = FillBits(&core.Reader);  // a marker near enough is seen now
        if (status == 0 && AtMarker(core.Reader)) status = PassMarker(c, &rowEnded);
        if (status < 0) return status;
      } else {
        if (core.RestartCountdown == 0) {
          int16_t status = RestartBitReader(&core.Reader);
          if (status < 0) return status;
          ClearPredictors();
          core.RestartCountdown = interval;
        }
        --core.RestartCountdown;
      }
      if (!rowEnded && BitsOverrun(&core.Reader)) {
        int16_t status = DataRanOut();
        if (status < 0) return status;
      }
    }
    bool blank = core.DataEnded || rowEnded;
    uint32_t* wordsEnd = nullptr;
    if (!blank) {
      // An MCU that is not stored goes to the coefficient area too, and is forgotten.
      int16_t status = slot != nullptr ? DecodeMcuPacked(&core.Reader, packedCoding,
                                                         slot->Words + slot->Used, &wordsEnd)
                                       : DecodeMcu();
      if (status < 0) {
        status = AfterFailedMcu(status, interval, &rowEnded);
        if (status < 0) return status;
        blank = true;
      }
    }
    if (!store) continue;
    const uint32_t x0 = static_cast<uint32_t>(c) * core.McuW;
    if (x0 > core.Right || x0 + core.McuW - 1u < core.Left) continue;  // outside the window
    if (slot == nullptr) {
      PlaceMcu(serialLayout, PlacementOf(serialLayout, m, c), rows, bandFirstRow, blank, core.Mcu,
               core.McuOut);
      continue;
    }
    QueueMcu(*slot, m, c, blank, slot->Used);
    if (!blank) slot->Used = static_cast<uint32_t>(wordsEnd - slot->Words);
  }
  return 0;
}

}  // namespace

int16_t LimitDecodeBandHeight(uint16_t* rows) {
  if (CodecBusy() != CODEC_DECODING) return ERR_NOT_STARTED;
  if (*rows >= core.Params.BandHeight) {
    *rows = core.Params.BandHeight;
    return 0;
  }
  if (*rows < core.McuH) return ERR_BAND_MEMORY;
  core.Params.BandHeight = static_cast<uint16_t>(*rows - *rows % core.McuH);
  core.McuRowsPerBand = static_cast<uint16_t>(core.Params.BandHeight / core.McuH);
  *rows = core.Params.BandHeight;
  return 0;
}

namespace {

// Decodes the MCU rows of the next band (into `rows`, or into the filling slot when there are
// workers) and says where the band lies: `*included` MCU rows stored, from `*firstRow` to
// `*lastRow`. 0 or a negative status.
int16_t DecodeBandRows(uint8_t* const* rows, uint16_t mcuRows, uint16_t* included,
                       uint32_t* firstRow, uint32_t* lastRow) {
  *included = 0;
  *firstRow = 0;
  *lastRow = 0;
  while (core.NextMcuRow < core.McusDown && *included < mcuRows) {
    const uint32_t top = static_cast<uint32_t>(core.NextMcuRow) * core.McuH;
    if (top > core.Bottom) break;
    const uint32_t bottom = top + core.McuH - 1;
    const bool store = bottom >= core.Top;
    if (store && *included == 0) *firstRow = top > core.Top ? top : core.Top;
    int16_t status = DecodeMcuRow(core.NextMcuRow, rows, static_cast<uint16_t>(*firstRow), store);
    if (status < 0) return status;
    ++core.NextMcuRow;
    if (store) {
      ++*included;
      *lastRow = bottom < core.Bottom ? bottom : core.Bottom;
    }
  }
  return 0;
}

bool ImageFinished() {
  return core.NextMcuRow >= core.McusDown ||
         static_cast<uint32_t>(core.NextMcuRow) * core.McuH > core.Bottom;
}

bool EndedInsideData() {
  return core.Reader.InputEnded && !core.Reader.MarkerHit && BitsOverrun(&core.Reader);
}

// Decodes the next band into the filling slot, keeping with it what its return needs.
void DecodeAhead() {
  BandSlot& slot = work->Slot[work->Filling];
  slot.Queued = 0;
  slot.Used = 0;
  uint32_t firstRow = 0, lastRow = 0;
  slot.Status = DecodeBandRows(nullptr, work->McuRowsPerBand, &slot.Included, &firstRow, &lastRow);
  slot.FirstRow = static_cast<uint16_t>(firstRow);
  slot.LastRow = static_cast<uint16_t>(lastRow);
  slot.Finished = slot.Status == 0 && ImageFinished();
  slot.Truncated = slot.Finished && EndedInsideData();
  work->Ahead = true;
}

// The threaded ReadDecodedBand: the band decoded ahead is placed while the next is decoded.
int32_t ReadBandWithWorkers(uint8_t* const* rows, DecodeBand* band) {
  if (!work->Ahead) DecodeAhead();
  const BandSlot& slot = work->Slot[work->Filling];
  work->Filling = static_cast<int16_t>(1 - work->Filling);
  work->Ahead = false;
  if (slot.Status < 0) return Fail(slot.Status);
  // The band was decoded at the height allowed then: a lower limit set since cannot be kept.
  if (slot.Included > core.McuRowsPerBand) return Fail(ERR_BAND_MEMORY);
  HandOutBand(slot, rows);
  if (!slot.Finished) DecodeAhead();
  AwaitBand();
  if (slot.Finished) {
    if (slot.Truncated) return Fail(ERR_TRUNCATED);
    SetCodecBusy(CODEC_IDLE);
  }
  if (slot.Included > 0) {
    *band = DecodeBand{core.Left, slot.FirstRow, core.Right, slot.LastRow};
  }
  return 0;
}

// ReadDecodedBand with the lane: the band it decoded is placed by the workers and returned, and
// its slot given back to the lane.
// A band of the lane that can be placed: decoded, without failure, of a height the caller's
// rows still have.
bool Placeable(const BandSlot& slot) {
  return slot.Status == 0 && slot.Included <= core.McuRowsPerBand;
}

// Hands band k + 1 to the workers, to be placed into its set of shadow rows while the caller
// writes band k, when the lane has decoded it already.
void PlaceAhead(DecodeLane& l, uint32_t k) {
  if (l.Decoded.load(std::memory_order_acquire) <= k + 1) return;
  const BandSlot& next = work->Slot[(k + 1) % kBandSlots];
  if (!Placeable(next)) return;
  HandOutBand(next, l.Shadow[(k + 1) % 2]);
  l.Ahead = k + 1;
}

// Band k for the caller: when it was placed ahead in its shadow rows, those rows are lent to a
// caller that takes them (`filled`) or copied into its rows; otherwise it is placed now into the
// caller's rows.
void PlaceBand(DecodeLane& l, uint32_t k, const BandSlot& slot, uint8_t* const* rows,
               uint8_t* const** filled) {
  if (l.Ahead == k) {
    AwaitBand();
    l.Ahead = kNoBand;
    uint8_t* const* shadow = l.Shadow[k % 2];
    if (filled != nullptr) {
      *filled = shadow;
      return;
    }
    const uint32_t count = slot.Included > 0 ? slot.LastRow - slot.FirstRow + 1u : 0;
    for (uint32_t r = 0; r < count; ++r)
      std::memcpy(rows[r], shadow[r], l.ShadowRowBytes);
    return;
  }
  HandOutBand(slot, rows);
  AwaitBand();
}

int32_t ReadBandWithLane(uint8_t* const* rows, uint8_t* const** filled, DecodeBand* band) {
  DecodeLane& l = *work->Lane;
  const uint32_t k = l.Returned;
  FeedLane();
  AwaitLaneBand(k);
  const BandSlot& slot = work->Slot[k % kBandSlots];
  if (!Placeable(slot)) {
    AwaitBand();
    StopSideTask();
    return Fail(slot.Status < 0 ? slot.Status : ERR_BAND_MEMORY);
  }
  PlaceBand(l, k, slot, rows, filled);
  const DecodeBand placed{core.Left, slot.FirstRow, core.Right, slot.LastRow};
  const bool included = slot.Included > 0;
  const bool finished = slot.Finished;
  const bool truncated = slot.Truncated;
  l.Returned = k + 1;
  l.Released.store(k + 1, std::memory_order_release);
  SignalSideTask();
  if (!finished) PlaceAhead(l, k);
  if (finished) {
    StopSideTask();  // the lane has returned after the last band
    if (truncated) return Fail(ERR_TRUNCATED);
    SetCodecBusy(CODEC_IDLE);
  }
  if (included) *band = placed;
  return 0;
}

}  // namespace

int32_t ReadDecodedBand(uint8_t* const* rows, DecodeBand* band) {
  return ReadDecodedBandRows(rows, nullptr, band);
}

int32_t ReadDecodedBandRows(uint8_t* const* rows, uint8_t* const** filled, DecodeBand* band) {
  if (filled != nullptr) *filled = rows;
  *band = DecodeBand{1, 0, 0, 0};
  if (CodecBusy() != CODEC_DECODING) return 0;
  if (work == nullptr && core.NextMcuRow == 0) StartWorkers();  // (the lane owns NextMcuRow)
  if (work != nullptr) {
    return work->Lane != nullptr ? ReadBandWithLane(rows, filled, band)
                                 : ReadBandWithWorkers(rows, band);
  }
  uint16_t included = 0;
  uint32_t firstRow = 0;
  uint32_t lastRow = 0;
  int16_t status = DecodeBandRows(rows, core.McuRowsPerBand, &included, &firstRow, &lastRow);
  if (status < 0) return Fail(status);
  if (ImageFinished()) {
    if (EndedInsideData()) return Fail(ERR_TRUNCATED);
    SetCodecBusy(CODEC_IDLE);
  }
  if (included > 0) {
    *band = DecodeBand{core.Left, static_cast<uint16_t>(firstRow), core.Right,
                       static_cast<uint16_t>(lastRow)};
  }
  return 0;
}
