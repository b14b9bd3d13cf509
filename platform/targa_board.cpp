// The simulated TARGA board: its ports, memory window, retrace status and picture.
#include "platform/targa_board.h"

#include <cstddef>

#include "platform/address_space.h"
#include "platform/ports.h"
#include "platform/screen_picture.h"

namespace {

constexpr uint32_t kWindowBytes = 32768;
constexpr int kCellsPerRow = 512;
constexpr int kRows = 512;
constexpr int kDisplayedRows = 480;
constexpr uint32_t kReadsPerPhase = 8;  // status reads in retrace, and outside it

constexpr uint16_t kControlMemoryOn = 0x0001;
constexpr uint16_t kControlValuePhase = 0x0040;  // B + 401h takes the value, not the index
constexpr uint16_t kControlValueBit8 = 0x0080;

struct Board {
  bool present = false;
  TargaBoardSettings settings;
  TargaBoardRegisters registers;
  std::vector<uint8_t> frame;
  // These two fields mirror the last mapping UpdateWindow made, so that it maps again only when
  // something changed.
  bool mapped = false;
  uint8_t mappedPage = 0;
};

Board board;

// Kinds 24 and 32 both use four-byte cells. The default also catches kinds that ResetTargaBoard
// turns away, which is why TargaCellBytes tests present first.
int16_t CellBytes() {
  switch (board.settings.kind) {
    case 8:
      return 1;
    case 16:
      return 2;
    default:
      return 4;
  }
}

// The buffer holds 8, 16 or 32 pages for cells of 1, 2 or 4 bytes. UpdateWindow divides by this
// count, so the frame must be allocated before a control or page write arrives.
uint32_t PageCount() {
  return static_cast<uint32_t>(board.frame.size() / kWindowBytes);
}

// The window follows the page register while the memory is enabled.
void UpdateWindow() {
  const bool on = (board.registers.Control & kControlMemoryOn) != 0;
  // Page numbers past the end wrap around: with 16 pages, page 18 shows page 2.
  const uint8_t page = static_cast<uint8_t>(board.registers.Page % PageCount());
  if (on && (!board.mapped || page != board.mappedPage)) {
    MapMemoryWindow(MemoryWindow::Targa, board.settings.segment, kWindowBytes,
                    board.frame.data() + static_cast<size_t>(page) * kWindowBytes);
    board.mapped = true;
    board.mappedPage = page;
  } else if (!on && board.mapped) {
    // Only mapped is cleared here; that alone makes the next enable map the window again, even for
    // the same page.
    MapMemoryWindow(MemoryWindow::Targa, board.settings.segment, 0, nullptr);
    board.mapped = false;
  }
}

// The subtraction wraps in 16 bits, so a port below the base matches no case: with base 220h, port
// 21Fh gives FFFFh.
uint16_t Offset(uint16_t port) {
  return static_cast<uint16_t>(port - board.settings.ioBase);
}

// The count before the increment decides: reads 0 to 7 return 1, reads 8 to 15 return 0, and read
// 16 starts the next retrace.
uint8_t RetraceStatus() {
  const uint32_t n = board.registers.StatusReads++;
  return ((n / kReadsPerPhase) & 1) == 0 ? 0x01 : 0x00;
}

// This shares its counter with RetraceStatus, so polling either port advances both. The field
// stays 0 for reads 0 to 15 and is 1 for reads 16 to 31, changing just as a retrace begins.
uint8_t FieldBit() {
  const uint32_t n = board.registers.StatusReads++;
  return static_cast<uint8_t>((n / (2 * kReadsPerPhase)) & 1);
}

uint8_t ReadByte(uint16_t port) {
  switch (Offset(port)) {
    case 0xC00:
      return RetraceStatus();
    case 0xC02:
      return FieldBit();
    case 0x802:
    case 0x800:
      return 0;  // strobes: the value means nothing
    default:
      return 0xFF;
  }
}

void WriteByte(uint16_t port, uint8_t value) {
  TargaBoardRegisters& r = board.registers;
  switch (Offset(port)) {
    case 0x000:
      r.Mode = value;
      break;
    case 0x401:
      if ((r.Control & kControlValuePhase) == 0) {
        // The mask keeps the index within the 32 entries of Indexed.
        r.Index = static_cast<uint8_t>(value & 31);
      } else {
        // The ninth bit comes from the control word, which must therefore be written before the
        // value: 2Ch with control bit 7 set is stored as 12Ch.
        r.Indexed[r.Index] =
            static_cast<uint16_t>(value | ((r.Control & kControlValueBit8) != 0 ? 0x100 : 0));
      }
      break;
    case 0x402:
      r.Tone = value;
      break;
    case 0x403:
      r.VerticalSize = value;
      break;
    case 0x802:
      r.Page = value;
      ++r.PageWrites;
      // A page written while the memory is disabled is only remembered; the control write that
      // enables the memory then maps it.
      UpdateWindow();
      break;
    default:
      break;
  }
}

// A word read is two byte reads. At B + C00h the high byte comes from an unlisted port and is FFh,
// so the result is FF01h or FF00h and the status count advances by one.
uint16_t ReadWord(uint16_t port) {
  return static_cast<uint16_t>(ReadByte(port) | (ReadByte(static_cast<uint16_t>(port + 1)) << 8));
}

// The access width selects the register at B + 0: a word goes to the data port, a byte to Mode.
// The data port at B + 2, Port800 and Control change only through word writes.
void WriteWord(uint16_t port, uint16_t value) {
  TargaBoardRegisters& r = board.registers;
  switch (Offset(port)) {
    case 0x000:
      r.DataPorts[0] = value;
      break;
    case 0x002:
      r.DataPorts[1] = value;
      break;
    case 0x800:
      r.Port800 = value;
      break;
    case 0xC00:
      r.Control = value;
      UpdateWindow();
      break;
    default:
      break;
  }
}

uint8_t Widen5(uint16_t v) {
  // Repeating the top bits at the bottom spreads 0..31 over the full 0..255: 31 becomes 248 + 7 =
  // 255, and 16 becomes 128 + 4 = 132.
  return static_cast<uint8_t>((v << 3) | (v >> 2));
}

// Frame-buffer rows 479 (top) down to 0 (bottom). 8-bit cells are grey levels (the board has no
// colour map); 16-bit cells are 5-5-5 words, blue in the low bits; 32-bit cells are blue, green,
// red and an attribute byte (24-bit boards keep one pixel per cell the same way).
bool TakePicture(ScreenPicture* picture) {
  *picture = ScreenPicture{};
  if (!board.present) return false;
  picture->Graphics = (board.registers.Control & kControlMemoryOn) != 0;
  // The mode is filled in before the Graphics test, so a caller sees it even when the picture is
  // refused.
  picture->Mode = static_cast<int16_t>((board.registers.Control >> 3) & 7);
  if (!picture->Graphics) return false;
  picture->Width = kCellsPerRow;
  picture->Height = kDisplayedRows;
  picture->Rgb.resize(static_cast<size_t>(kCellsPerRow) * kDisplayedRows * 3);
  const int16_t cell = CellBytes();
  uint8_t* out = picture->Rgb.data();
  for (int line = kDisplayedRows - 1; line >= 0; --line) {
    const uint8_t* row = board.frame.data() + static_cast<size_t>(line) * kCellsPerRow * cell;
    for (int x = 0; x < kCellsPerRow; ++x, out += 3) {
      const uint8_t* c = row + x * cell;
      if (cell == 1) {
        out[0] = out[1] = out[2] = c[0];
      } else if (cell == 2) {
        // The cell is put together low byte first; 7C00h comes out as pure red (255, 0, 0), and
        // bit 15 is ignored.
        const uint16_t w = static_cast<uint16_t>(c[0] | c[1] << 8);
        out[0] = Widen5((w >> 10) & 31);
        out[1] = Widen5((w >> 5) & 31);
        out[2] = Widen5(w & 31);
      } else {
        out[0] = c[2];
        out[1] = c[1];
        out[2] = c[0];
      }
    }
  }
  return true;
}

}  // namespace

void ResetTargaBoard(const TargaBoardSettings& settings) {
  board = Board{};
  board.settings = settings;
  const int16_t kind = settings.kind;
  // An unsupported kind stops here with present false and an empty frame, and neither ports nor a
  // picture source are registered.
  if (kind != 8 && kind != 16 && kind != 24 && kind != 32) return;
  board.present = true;
  board.frame.assign(static_cast<size_t>(kCellsPerRow) * kRows * CellBytes(), 0);
  const uint16_t b = settings.ioBase;
  for (uint16_t offset : {0x000, 0x401, 0x402, 0x403, 0x800, 0x802, 0xC00, 0xC02}) {
    const uint16_t port = static_cast<uint16_t>(b + offset);
    ClaimPorts(port, port, ReadByte, WriteByte);
  }
  for (uint16_t offset : {0x000, 0x002, 0x800, 0xC00}) {
    const uint16_t port = static_cast<uint16_t>(b + offset);
    ClaimWordPorts(port, port, ReadWord, WriteWord);
  }
  SetPictureSource(PictureSource::Targa, TakePicture);
}

const TargaBoardRegisters* TargaBoardState() {
  return board.present ? &board.registers : nullptr;
}

// The address stays the same across resets, but the contents are replaced. The memory window
// points into this vector's storage, so callers may change bytes but must not resize it.
std::vector<uint8_t>* TargaFrameBuffer() {
  return &board.frame;
}

int16_t TargaCellBytes() {
  return board.present ? CellBytes() : 0;
}
