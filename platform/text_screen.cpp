// Text modes of the video BIOS over the text buffer in the address space.
#include "platform/text_screen.h"

#include "platform/address_space.h"
#include "platform/registers.h"
#include "platform/video_bios.h"

namespace {

constexpr uint16_t kBdaPageOffset = 0x004E;
constexpr uint16_t kBdaCursors = 0x0050;  // eight words, low byte column, high byte row
constexpr uint16_t kBdaCursorShape = 0x0060;
constexpr uint16_t kBdaRows = 0x0084;  // rows minus one (EGA and later)
constexpr uint16_t kPageCells = 2048;
constexpr uint8_t kBlankAttribute = 0x07;
constexpr int kColourPages = 8;

BellHook bellHook = nullptr;
CursorMoveHook cursorMoveHook = nullptr;
bool shown = true;

// Both display bits must be set; one of them alone counts as colour.
bool Monochrome() {
  return (PeekWord(kBiosDataSegment, kBdaEquipment) & 0x0030) == 0x0030;
}

// The mask keeps the page within the eight cursor words and the eight pages of the colour buffer.
uint8_t ActivePage() {
  return PeekByte(kBiosDataSegment, kBdaActivePage) & 7;
}

// Pages are 2048 cells apart although 80 x 25 fills only 2000. For example, page 1, row 2, column
// 5 at 80 columns is cell 2048 + 160 + 5 = 2213, byte 4426.
uint16_t CellOffset(uint8_t page, int row, int column) {
  return static_cast<uint16_t>((page * kPageCells + row * TextColumns() + column) * 2);
}

void PutCell(uint8_t page, int row, int column, uint8_t character, uint8_t attribute) {
  uint16_t at = CellOffset(page, row, column);
  PokeByte(TextBufferSegment(), at, character);
  PokeByte(TextBufferSegment(), static_cast<uint16_t>(at + 1), attribute);
}

// A stored word of 0C05h means column 5, row 12.
void GetCursor(uint8_t page, int* column, int* row) {
  uint16_t word = PeekWord(kBiosDataSegment, static_cast<uint16_t>(kBdaCursors + page * 2));
  *column = word & 0xFF;
  *row = word >> 8;
}

void SetCursor(uint8_t page, int column, int row) {
  PokeWord(kBiosDataSegment, static_cast<uint16_t>(kBdaCursors + page * 2),
           static_cast<uint16_t>((row & 0xFF) << 8 | (column & 0xFF)));
}

// Moves the rows of the window top..bottom, left..right by `lines` (up when positive), filling
// the rows that come free with blanks of `attribute`; 0 lines blanks the whole window.
void Scroll(uint8_t page, int top, int left, int bottom, int right, int lines, uint8_t attribute) {
  int columns = TextColumns();
  // Callers may pass corners beyond the screen; the right and bottom edges are pulled in, so a
  // right edge of 200 becomes 79 at 80 columns.
  if (right >= columns) right = columns - 1;
  if (bottom >= kTextRows) bottom = kTextRows - 1;
  // An inverted window does nothing, and neither does one that starts below the last row, because
  // bottom has already been cut to 24.
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  // Zero and counts that reach the window's height in either direction all become the full height,
  // so the first loop below finds no source row and blanks each row.
  if (lines == 0 || lines >= height || -lines >= height) lines = height;
  uint16_t segment = TextBufferSegment();
  auto copyRow = [&](int to, int from) {
    for (int c = left; c <= right; ++c) {
      PokeWord(segment, CellOffset(page, to, c), PeekWord(segment, CellOffset(page, from, c)));
    }
  };
  auto blankRow = [&](int row) {
    for (int c = left; c <= right; ++c)
      PutCell(page, row, c, ' ', attribute);
  };
  if (lines > 0) {
    // Going up, rows are handled from the top so that each source row is read before it is
    // overwritten. With 1 line over rows 0 to 24, row 0 takes row 1 and row 24 is blanked.
    for (int r = top; r <= bottom; ++r) {
      if (r + lines <= bottom) {
        copyRow(r, r + lines);
      } else {
        blankRow(r);
      }
    }
  } else {
    // Going down needs the opposite order for the same reason. Here lines is negative: with -2
    // over rows 0 to 24, row 24 takes row 22, and rows 1 and 0 are blanked.
    for (int r = bottom; r >= top; --r) {
      if (r + lines >= top) {
        copyRow(r, r + lines);
      } else {
        blankRow(r);
      }
    }
  }
}

void ClearBuffer() {
  uint16_t segment = TextBufferSegment();
  // This covers 4 KB or 32 KB, including the cells of each page that lie beyond its 25 rows.
  int cells = Monochrome() ? kPageCells : kPageCells * kColourPages;
  for (int i = 0; i < cells; ++i) {
    PokeByte(segment, static_cast<uint16_t>(i * 2), ' ');
    PokeByte(segment, static_cast<uint16_t>(i * 2 + 1), kBlankAttribute);
  }
}

bool OnModeSet(uint8_t mode, bool keepMemory) {
  bool text = mode <= 3 || mode == 7;
  shown = text;
  // A graphics mode changes only the shown flag; the columns, page and cursors in the BIOS data
  // area stay as they were.
  if (!text) return false;
  PokeWord(kBiosDataSegment, kBdaColumns, mode <= 1 ? 40 : 80);
  PokeByte(kBiosDataSegment, kBdaActivePage, 0);
  PokeWord(kBiosDataSegment, kBdaPageOffset, 0);
  PokeByte(kBiosDataSegment, kBdaRows, kTextRows - 1);
  PokeWord(kBiosDataSegment, kBdaCrtcBase, mode == 7 ? 0x3B4 : 0x3D4);
  for (uint8_t page = 0; page < kColourPages; ++page)
    SetCursor(page, 0, 0);
  // The cursors go home on all pages even when the memory is kept.
  if (!keepMemory) ClearBuffer();
  return true;
}

void SetCursorShape(Registers* r) {
  PokeWord(kBiosDataSegment, kBdaCursorShape, r->c.x);
}

void SetCursorPosition(Registers* r) {
  // The position is stored unchecked. With a row of 25 or more, WriteRepeated writes nothing.
  SetCursor(r->b.b.h & 7, r->d.b.l, r->d.b.h);
  // The hook runs after the new position is stored, so it can already read it.
  if (cursorMoveHook != nullptr) cursorMoveHook();
}

void GetCursorPosition(Registers* r) {
  int column = 0;
  int row = 0;
  GetCursor(r->b.b.h & 7, &column, &row);
  r->d.b.l = static_cast<uint8_t>(column);
  r->d.b.h = static_cast<uint8_t>(row);
  r->c.x = PeekWord(kBiosDataSegment, kBdaCursorShape);
}

void SelectPage(Registers* r) {
  uint8_t page = r->a.b.l & 7;
  // The monochrome buffer has a single page, so each request there selects page 0.
  if (Monochrome()) page = 0;
  PokeByte(kBiosDataSegment, kBdaActivePage, page);
  // The offset is in bytes: page 3 starts at 3 x 2048 x 2 = 12288.
  PokeWord(kBiosDataSegment, kBdaPageOffset, static_cast<uint16_t>(page * kPageCells * 2));
}

void ScrollUp(Registers* r) {
  // BH carries the attribute for the blank rows here, not a page, so the scroll applies to the
  // active page.
  Scroll(ActivePage(), r->c.b.h, r->c.b.l, r->d.b.h, r->d.b.l, r->a.b.l, r->b.b.h);
}

void ScrollDown(Registers* r) {
  // AL is widened to int before the negation, so 255 becomes -255 and Scroll cuts it to the
  // window's height; 0 stays 0 and clears the window.
  Scroll(ActivePage(), r->c.b.h, r->c.b.l, r->d.b.h, r->d.b.l, -r->a.b.l, r->b.b.h);
}

void ReadCell(Registers* r) {
  uint8_t page = r->b.b.h & 7;
  int column = 0;
  int row = 0;
  GetCursor(page, &column, &row);
  uint16_t at = CellOffset(page, row, column);
  r->a.b.l = PeekByte(TextBufferSegment(), at);
  r->a.b.h = PeekByte(TextBufferSegment(), static_cast<uint16_t>(at + 1));
}

// Functions 09h and 0Ah: the character CX times from the cursor, which does not move.
void WriteRepeated(Registers* r, bool withAttribute) {
  uint8_t page = r->b.b.h & 7;
  int column = 0;
  int row = 0;
  GetCursor(page, &column, &row);
  int columns = TextColumns();
  // A run that passes the right edge continues on the next row, but it stops after the last row
  // without scrolling. CX = 0 writes nothing.
  for (uint16_t i = 0; i < r->c.x && row < kTextRows; ++i) {
    uint16_t at = CellOffset(page, row, column);
    PokeByte(TextBufferSegment(), at, r->a.b.l);
    if (withAttribute) PokeByte(TextBufferSegment(), static_cast<uint16_t>(at + 1), r->b.b.l);
    if (++column == columns) {
      column = 0;
      ++row;
    }
  }
}

void WriteWithAttribute(Registers* r) {
  WriteRepeated(r, true);
}

void WriteKeepingAttribute(Registers* r) {
  WriteRepeated(r, false);
}

void Teletype(Registers* r) {
  TeletypeOutput(r->a.b.l);
}

}  // namespace

uint16_t TextBufferSegment() {
  return Monochrome() ? kMonoTextSegment : kColourTextSegment;
}

int TextColumns() {
  // The width follows the BIOS mode byte, not the column word that OnModeSet stores.
  return PeekByte(kBiosDataSegment, kBdaVideoMode) <= 1 ? 40 : 80;
}

bool TextScreenShown() {
  return shown;
}

void SetBellHook(BellHook hook) {
  bellHook = hook;
}

void SetCursorMoveHook(CursorMoveHook hook) {
  cursorMoveHook = hook;
}

void TeletypeOutput(uint8_t character) {
  uint8_t page = ActivePage();
  int column = 0;
  int row = 0;
  GetCursor(page, &column, &row);
  int columns = TextColumns();
  switch (character) {
    case 7:
      if (bellHook != nullptr) bellHook();
      // The bell leaves at once, as it neither moves the cursor nor scrolls.
      return;
    case 8:
      // Backspace only moves the cursor: it erases nothing and stops at column 0.
      if (column > 0) --column;
      break;
    case 10:
      // A line feed keeps the column and a carriage return keeps the row, so starting a new line
      // takes both.
      ++row;
      break;
    case 13:
      column = 0;
      break;
    default: {
      uint16_t at = CellOffset(page, row, column);
      // Only the character byte is written; the cell keeps the attribute it had.
      PokeByte(TextBufferSegment(), at, character);
      if (++column == columns) {
        column = 0;
        ++row;
      }
      break;
    }
  }
  // A line feed or a wrap can leave the row at 25. After a character at row 24, column 79, the
  // page moves up one row and the cursor ends at row 24, column 0.
  if (row >= kTextRows) {
    Scroll(page, 0, 0, kTextRows - 1, columns - 1, 1, kBlankAttribute);
    row = kTextRows - 1;
  }
  SetCursor(page, column, row);
}

TextScreenView ViewTextScreen() {
  TextScreenView view;
  uint8_t page = ActivePage();
  view.Columns = TextColumns();
  // Cells starts at the first cell of the active page, so readers count rows from 0 without adding
  // a page offset.
  view.Cells = RealAddress(TextBufferSegment(), CellOffset(page, 0, 0));
  GetCursor(page, &view.CursorColumn, &view.CursorRow);
  view.Shown = shown;
  return view;
}

void ResetTextScreen() {
  shown = true;
  // Both hooks are dropped here, so a program must install them after the reset.
  bellHook = nullptr;
  cursorMoveHook = nullptr;
  SetVideoFunction(0x01, SetCursorShape);
  SetVideoFunction(0x02, SetCursorPosition);
  SetVideoFunction(0x03, GetCursorPosition);
  SetVideoFunction(0x05, SelectPage);
  SetVideoFunction(0x06, ScrollUp);
  SetVideoFunction(0x07, ScrollDown);
  SetVideoFunction(0x08, ReadCell);
  SetVideoFunction(0x09, WriteWithAttribute);
  SetVideoFunction(0x0A, WriteKeepingAttribute);
  SetVideoFunction(0x0E, Teletype);
  AddModeSetHandler(OnModeSet);
  PokeWord(kBiosDataSegment, kBdaCursorShape, 0x0607);
  // The mode comes from the BIOS data area, which must already hold a text mode; otherwise
  // OnModeSet returns early and the buffer is not blanked.
  OnModeSet(PeekByte(kBiosDataSegment, kBdaVideoMode), false);
}
