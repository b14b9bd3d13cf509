// Row sinks and the palette row writer.
#include "codec/row_sinks.h"

#include <cstring>

#include "core/file_access.h"
#include "core/status.h"
#include "process/optimize_steps.h"

namespace {

// The BitMap's rows are filled from its last row upwards, one per delivered row; the operations
// then set Orientation so that the file's first row is the top of the picture.
int16_t PutRows(SinkContext* c, uint8_t* const* rows, uint16_t count, uint16_t bytes) {
  for (uint16_t i = 0; i < count; ++i) {
    // Rows already delivered set the position: with a height of 480 the first row goes to 479 and
    // the 480th to 0. One more gives -1 and ends in ERR_RANGE.
    const int32_t row = c->State->ImageHeight - 1 - c->RowsDelivered;
    if (row < 0) return ERR_RANGE;
    const int32_t put = PutBitMapRow(c->Target, rows[i], static_cast<int16_t>(row), bytes);
    if (put < 0) return static_cast<int16_t>(put);
    // A negative result is passed on as the status, while zero bytes stored counts as a failure
    // unless none were asked for.
    if (put == 0 && bytes != 0) return ERR_WRITE;
    ++c->RowsDelivered;
  }
  return SUCCESS;
}

int16_t DeliverTga(SinkContext* c, uint8_t* const* rows, uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) {
    // A short write is an error too, and RowsDelivered counts only rows written whole.
    if (WriteFileBytes(c->Destination, rows[i], c->RowBytes) != c->RowBytes) return ERR_WRITE;
    ++c->RowsDelivered;
  }
  return SUCCESS;
}

int16_t DeliverTrueColour(SinkContext* c, uint8_t* const* rows, uint16_t count) {
  return PutRows(c, rows, count, c->RowBytes);
}

// Needs StartPaletteRows first, since WritePaletteRows takes its mode and colour index from the
// shared writer.
int16_t DeliverPalette(SinkContext* c, uint8_t* const* rows, uint16_t count) {
  const uint16_t width = static_cast<uint16_t>(c->State->ImageWidth);
  for (uint16_t i = 0; i < count; ++i) {
    // WritePaletteRows overwrites its row with indices, so it works on a copy and the caller's row
    // stays intact. IndexRow must hold RowBytes bytes, not just one per pixel.
    std::memcpy(c->IndexRow, rows[i], c->RowBytes);
    uint8_t* row = c->IndexRow;
    int16_t status = WritePaletteRows(&row, width, 1, PALETTE_TO_ROWS);
    if (status < 0) return status;
    status = PutRows(c, &row, 1, width);
    if (status < 0) return status;
  }
  return SUCCESS;
}

int16_t DeliverStream(SinkContext* c, uint8_t* const* rows, uint16_t count) {
  int16_t status = c->WriteRows(c->StreamHandle, rows, static_cast<int16_t>(count), 24);
  if (status < 0) return status;
  c->RowsDelivered += count;
  return SUCCESS;
}

// The screen line comes from the writer's own Line, not from RowsDelivered, which moves on only
// once the whole batch has been drawn.
int16_t DeliverVgaPalette(SinkContext* c, uint8_t* const* rows, uint16_t count) {
  const uint16_t width = static_cast<uint16_t>(c->State->ImageWidth);
  for (uint16_t i = 0; i < count; ++i) {
    std::memcpy(c->IndexRow, rows[i], c->RowBytes);
    uint8_t* row = c->IndexRow;
    int16_t status = WritePaletteRows(&row, width, 1, PALETTE_TO_VGA);
    if (status < 0) return status;
  }
  c->RowsDelivered += count;
  return SUCCESS;
}

int16_t DeliverNothing(SinkContext* c, uint8_t* const*, uint16_t count) {
  c->RowsDelivered += count;
  return SUCCESS;
}

// GetRowSink indexes this table by the SinkKind value, so the entries must follow that
// enumeration's order; the assertion below checks only their number.
constexpr RowSink kBuiltIn[] = {
    {DeliverTga},        {DeliverTrueColour}, {DeliverPalette}, {DeliverStream},
    {DeliverVgaPalette}, {DeliverNothing},    {DeliverNothing},
};
static_assert(sizeof(kBuiltIn) / sizeof(kBuiltIn[0]) == static_cast<int>(SinkKind::Count));

// A null entry means that the built-in sink of that kind is used.
const RowSink* installed[static_cast<int>(SinkKind::Count)] = {};

// The palette row writer's state.
struct PaletteWriter {
  int16_t Mode;
  int16_t Destination;
  int16_t X, Y;
  int16_t Direction;
  int32_t Line;
  bool ColourIndexBuilt;
};

PaletteWriter writer;
// Kept apart from the writer so that StartPaletteRows, which replaces the writer, does not drop
// the installed function.
ScreenRowFn screenRow = nullptr;

}  // namespace

const RowSink* GetRowSink(SinkKind kind) {
  const int i = static_cast<int>(kind);
  return installed[i] != nullptr ? installed[i] : &kBuiltIn[i];
}

// Passing null brings the built-in sink back. Only the pointer is stored, so the sink must outlive
// its installation.
void InstallRowSink(SinkKind kind, const RowSink* sink) {
  installed[static_cast<int>(kind)] = sink;
}

void InstallPaletteScreenRow(ScreenRowFn draw) {
  screenRow = draw;
}

int16_t StartPaletteRows(const uint8_t* palette, int16_t mode, int16_t destination, int16_t x,
                         int16_t y, int16_t direction) {
  writer = PaletteWriter{mode, destination, x, y, direction, 0, false};
  // Without a palette, or in grey mode, no index is built and WritePaletteRows takes the first
  // byte of each pixel instead.
  if (palette != nullptr && mode != PALETTE_MODE_GREY) {
    BuildColourIndex(palette, 256);
    writer.ColourIndexBuilt = true;
  }
  // Drawing to the screen needs InstallPaletteScreenRow to have been called beforehand.
  if (destination == PALETTE_TO_VGA && screenRow == nullptr) return ERR_ARGUMENT;
  return SUCCESS;
}

// Converts each row in place: 3 * width bytes go in, and the first width bytes come out as
// indices.
int16_t WritePaletteRows(uint8_t* const* rows, uint16_t width, uint16_t count,
                         int16_t destination) {
  for (uint16_t i = 0; i < count; ++i) {
    uint8_t* row = rows[i];
    // The copy can run forwards in place because the read position 3 * x is never behind the write
    // position x.
    if (writer.Mode == PALETTE_MODE_GREY || !writer.ColourIndexBuilt) {
      // The first byte of each 3-byte pixel is the index (grey: all three are equal).
      for (uint16_t x = 0; x < width; ++x)
        row[x] = row[3 * x];
    } else {
      MapRowToPalette(row, width, 24, row, 256, 1);
    }
    if (destination == PALETTE_TO_VGA && screenRow != nullptr) {
      int16_t status = screenRow(row, width, writer.X, static_cast<int16_t>(writer.Line));
      if (status < 0) return status;
    }
    // Line carries on across calls until StartPaletteRows sets it to 0: a Direction of 1 gives 0,
    // 1, 2 and -1 gives 0, -1, -2.
    writer.Line += writer.Direction;
  }
  return SUCCESS;
}

int16_t EndPaletteRows(int16_t) {
  return SUCCESS;
}
