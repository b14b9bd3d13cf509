// Board access: configuration, the open sequence as the board sees it, pixel addressing, pages,
// row transfers and their limits, and the switch-over sequence.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/status.h"
#include "display/targa/targa.h"
#include "platform/dos.h"
#include "platform/far_heap.h"
#include "platform/targa_board.h"
#include "tests/display/targa/targa_fixtures.h"

using namespace targa_test;

namespace {

// A TARGASET text and the settings expected after parsing it. The numbers follow the order of the
// comparisons in the test, from RequestedType to SettingE, so a new field has to be added to the
// rows and to the checks in the same place.
struct SetCase {
  const char* text;
  int16_t type, p, x, y, c, h, s, in, g, r, bv, e;
};

TEST(TargaConfig, TargaSetLettersNumbersAndLimits) {
  // Defaults: type 0 (none asked), P 200, X 0, Y 0, C 16, H 16, S 4, IN 0, G, R, BV, E 0.
  const SetCase cases[] = {
      {"T24 P300 X-20 C50", 24, 241, -10, 0, 15, 16, 4, 0, 0, 0, 0, 0},
      {"t8 p100 x7 c100 h0 s50", 8, 100, 7, 0, 31, 0, 3, 0, 0, 0, 0, 0},
      {"N I", 0, 200, 0, 0, 16, 16, 4, 0, 0, 0, 0, 0},   // I without a number: 0
      {"N I7", 0, 200, 0, 0, 16, 16, 4, 0, 0, 0, 0, 0},  // 7 is out of range: stays 0
      {"I2", 0, 200, 0, 0, 16, 16, 4, 2, 0, 0, 0, 0},
      {"n", 0, 200, 0, 0, 16, 16, 4, 2, 0, 0, 0, 0},
      {"P \t 150 Y -30", 0, 150, 0, -30, 16, 16, 4, 0, 0, 0, 0, 0},  // blanks before numbers
      {"X Y5", 0, 200, 0, 5, 16, 16, 4, 0, 0, 0, 0, 0},              // X without a number
      {"P0 C101 H-1 S101 T12", 0, 200, 0, 0, 16, 16, 4, 0, 0, 0, 0, 0},
      {"GRVE", 0, 200, 0, 0, 16, 16, 4, 0, 1, 1, 1, 1},
      {"V B", 0, 200, 0, 0, 16, 16, 4, 0, 0, 0, 0, 0},
      {"#P-5;X+99", 0, 200, 10, 0, 16, 16, 4, 0, 0, 0, 0, 0},
      {"Y99999999999", 0, 200, 0, 32767, 16, 16, 4, 0, 0, 0, 0, 0},
  };
  // A new context with defaults for each text, because the parser changes only the settings that
  // the text names. Without the reset, values from the previous row would remain.
  for (const SetCase& c : cases) {
    TargaContext t;
    SetTargaDefaults(&t);
    ParseTargaSet(&t, c.text);
    EXPECT_EQ(t.RequestedType, c.type) << c.text;
    EXPECT_EQ(t.SettingP, c.p) << c.text;
    EXPECT_EQ(t.SettingX, c.x) << c.text;
    EXPECT_EQ(t.SettingY, c.y) << c.text;
    EXPECT_EQ(t.SettingC, c.c) << c.text;
    EXPECT_EQ(t.SettingH, c.h) << c.text;
    EXPECT_EQ(t.SettingS, c.s) << c.text;
    EXPECT_EQ(t.SettingIN, c.in) << c.text;
    EXPECT_EQ(t.SettingG, c.g) << c.text;
    EXPECT_EQ(t.SettingR, c.r) << c.text;
    EXPECT_EQ(t.SettingBV, c.bv) << c.text;
    EXPECT_EQ(t.SettingE, c.e) << c.text;
  }
}

// The digits name switches that add to the base values 0x8000 and 0x200. "2" adds 0x4000 to the
// segment. In "37" the 3 adds 0x2000 and the 7 adds 0x20 to the port, which gives 0xA000 and
// 0x220, the same as an unset variable. 5, 6, 7 and 8 together add 0xF0. In "4x9" only the 4
// counts, for 0x1000; x and 9 are skipped.
TEST(TargaConfig, TargaVariableSwitches) {
  const struct {
    const char* text;
    uint16_t segment, port;
  } cases[] = {{nullptr, 0xA000, 0x220}, {"2", 0xC000, 0x200}, {"37", 0xA000, 0x220},
               {"5678", 0x8000, 0x2F0},  {"", 0x8000, 0x200},  {"4x9", 0x9000, 0x200}};
  for (const auto& c : cases) {
    TargaContext t;
    SetTargaDefaults(&t);
    ParseTargaBase(&t, c.text);
    EXPECT_EQ(t.MemorySegment, c.segment) << (c.text ? c.text : "(unset)");
    EXPECT_EQ(t.IoBase, c.port) << (c.text ? c.text : "(unset)");
  }
}

TEST(TargaOpen, DefaultSequenceAsTheBoardSeesIt) {
  OpenBoard(16);
  const TargaBoardRegisters* r = TargaBoardState();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Tone, (4 << 5) | 16);  // S 4 in bits 5..7, H 16 in bits 0..4
  EXPECT_EQ(r->Mode, 16 << 1);        // C 16 in bits 1..5, R and BV 0
  // The register holds the distance to 256, so the default P 200 is stored as 56.
  EXPECT_EQ(r->VerticalSize, 256 - 200);
  // Control word 1 and the value phase of the last indexed write (bit 6).
  EXPECT_EQ(r->Control, 0x0041);
  // The context keeps its own copy of the control word, and it must agree with what the board
  // received last.
  EXPECT_EQ(GetTargaContext()->ControlWord, 0x0041);
  // Registers 2 and 3 hold the first and last line of the window, 40 and 40 + 200 = 240, and
  // registers 10 and 11 repeat them.
  const struct {
    int index;
    uint16_t value;
  } expected[] = {{0, 0x55}, {1, 0x155}, {2, 40},   {3, 240}, {4, 0x160}, {5, 1},   {6, 0},
                  {7, 511},  {8, 0x55},  {9, 0x55}, {10, 40}, {11, 240},  {12, 20}, {13, 22},
                  {14, 0},   {15, 511},  {16, 0},   {17, 0},  {18, 0},    {19, 4},  {20, 0}};
  // Compares the value that reached the board and the copy in the context. If the two drift apart,
  // code that relies on the copy works with a wrong picture of the board.
  for (const auto& e : expected) {
    EXPECT_EQ(r->Indexed[e.index], e.value) << "register " << e.index;
    EXPECT_EQ(GetTargaContext()->IndexedRegisters[e.index], e.value) << "register " << e.index;
  }
  EXPECT_EQ(r->DataPorts[0], 0);
  EXPECT_EQ(r->DataPorts[1], 0);
  EXPECT_EQ(GetTargaContext()->ScreenWidth, 512);
  EXPECT_EQ(GetTargaContext()->ScreenHeight, 480);
}

TEST(TargaOpen, SettingsReachTheBoard) {
  // A TARGASET text and the state expected after the open: the window lines, the Y that remains in
  // the context, and the registers that the other letters influence.
  struct Case {
    const char* set;
    uint16_t start, end;
    int16_t y;
    uint8_t mode, tone;
    uint16_t control, reg0, reg1, reg5;
  };
  const Case cases[] = {
      // Y moves the window up; a move past line 20 is cut and Y changed.
      {"Y10", 30, 230, 10, 0x20, 0x90, 0x41, 0x55, 0x155, 1},
      {"Y50", 20, 210, 30, 0x20, 0x90, 0x41, 0x55, 0x155, 1},
      {"Y-30", 49, 261, -9, 0x20, 0x90, 0x41, 0x55, 0x155, 1},
      {"P100 Y-10", 100, 200, -10, 0x20, 0x90, 0x41, 0x55, 0x155, 1},
      {"P300", 20, 261, 0, 0x20, 0x90, 0x41, 0x55, 0x155, 1},
      {"X-4 C0 H100 S100 R V", 40, 240, 0, 0xC0, 0xFF, 0x41, 0x51, 0x151, 1},
      {"E G", 40, 240, 0, 0x20, 0x90, 0x41, 0x40, 0x16B, 0x11},
  };
  for (const Case& c : cases) {
    OpenBoard(16, c.set);
    const TargaBoardRegisters* r = TargaBoardState();
    EXPECT_EQ(r->Indexed[2], c.start) << c.set;
    EXPECT_EQ(r->Indexed[10], c.start) << c.set;
    EXPECT_EQ(r->Indexed[3], c.end) << c.set;
    EXPECT_EQ(r->Indexed[11], c.end) << c.set;
    EXPECT_EQ(GetTargaContext()->SettingY, c.y) << c.set;
    EXPECT_EQ(r->Mode, c.mode) << c.set;
    EXPECT_EQ(r->Tone, c.tone) << c.set;
    EXPECT_EQ(r->Control, c.control) << c.set;
    EXPECT_EQ(r->Indexed[0], c.reg0) << c.set;
    EXPECT_EQ(r->Indexed[1], c.reg1) << c.set;
    EXPECT_EQ(r->Indexed[5], c.reg5) << c.set;
  }
}

// The machine has a 32-bit board throughout, yet the type becomes 24, 32 and then 16. The type
// follows the request and is not read from the board: an argument beats the T of TARGASET, and
// without either it is 16.
TEST(TargaOpen, BoardTypeFromCallerThenTargaSetThenSixteen) {
  MachineConfig config = orva_test::DefaultConfig();
  config.targaBoard = 32;
  ConfigureMachine(config);
  SetDosEnvironment("TARGASET", "T24");
  ASSERT_EQ(OpenTarga(), 1);
  EXPECT_EQ(GetTargaContext()->BoardType, 24);
  ASSERT_EQ(OpenTarga(32), 1);
  const TargaContext* t = GetTargaContext();
  EXPECT_EQ(t->BoardType, 32);
  EXPECT_EQ(t->CellBits, 32);
  EXPECT_EQ(t->BytesPerPixel, 4);
  // A row of 512 pixels with 4 bytes takes 2048 bytes, so 16 rows fill a page of 32768 bytes. The
  // shift of 2 stands for the same 4 bytes per pixel.
  EXPECT_EQ(t->RowsPerPage, 16);
  EXPECT_EQ(t->PixelShift, 2);
  SetDosEnvironment("TARGASET", nullptr);
  ASSERT_EQ(OpenTarga(), 1);
  EXPECT_EQ(GetTargaContext()->BoardType, 16);
  EXPECT_EQ(GetTargaContext()->PixelShift, 1);
}

// The open succeeds only where the board answers. The port comes from the TARGA variable, so the
// same board is missed at 200h and found again with the switches that fit it.
TEST(TargaOpen, NoAnswerWithoutABoardOrAtAnotherBase) {
  MachineConfig config = orva_test::DefaultConfig();
  config.targaBoard = 0;
  ConfigureMachine(config);
  EXPECT_EQ(OpenTarga(), 0);
  ConfigureMachine(orva_test::DefaultConfig());
  SetDosEnvironment("TARGA", "2");  // ports at 200h: the board sits at 220h
  EXPECT_EQ(OpenTarga(), 0);
  SetDosEnvironment("TARGA", "37");  // the board's own switches
  EXPECT_EQ(OpenTarga(), 1);
  SetDosEnvironment("TARGA", nullptr);
  // Now the board itself is moved, to port 2F0h and segment 8000h, which are the values "5678"
  // stands for in the switch test above.
  config = orva_test::DefaultConfig();
  config.targaPort = 0x2F0;
  config.targaSegment = 0x8000;
  ConfigureMachine(config);
  SetDosEnvironment("TARGA", "5678");
  EXPECT_EQ(OpenTarga(), 1);
  const uint8_t cell[2] = {0x34, 0x12};
  WriteTargaPixels(cell, 3, 3, 0);
  EXPECT_EQ((*TargaFrameBuffer())[6], 0x34);
  // The variable outlives the test's own objects, so it is removed here to keep it from steering
  // later opens.
  SetDosEnvironment("TARGA", nullptr);
}

TEST(TargaAddress, EveryModeAndCellSize) {
  struct Case {
    int16_t kind, mode, x, y, page;
    uint16_t offset;
  };
  const Case cases[] = {
      {16, 0, 0, 64, 2, 0},         {8, 0, 0, 64, 1, 0},       {32, 0, 0, 64, 4, 0},
      {24, 0, 0, 64, 4, 0},         {16, 0, 100, 3, 0, 3272},  {16, 1, 511, 479, 14, 32766},
      {32, 0, 511, 479, 29, 32764}, {16, 2, 5, 300, 1, 12298}, {16, 3, 5, 300, 9, 12298},
      {16, 5, 300, 9, 4, 4696},     {32, 6, 300, 9, 16, 9392}, {8, 7, 17, 200, 7, 18449},
      {8, 4, 3, 250, 1, 31235},
  };
  for (const Case& c : cases) {
    OpenBoard(c.kind);
    SetTargaDisplayMode(c.mode);
    // Neither -1 nor the offset 1 is expected by a row of the table, so a result that was not
    // filled in cannot pass.
    int16_t page = -1;
    uint16_t offset = 1;
    TargaPixelAddress(c.x, c.y, &page, &offset);
    EXPECT_EQ(page, c.page) << c.kind << " bits, mode " << c.mode << " at " << c.x << "," << c.y;
    EXPECT_EQ(offset, c.offset) << c.kind << " bits, mode " << c.mode << " at " << c.x << ","
                                << c.y;
  }
}

TEST(TargaAddress, OnePageWriteForTwoWritesToTheSamePage) {
  OpenBoard(16);
  // The counter is compared with its value after the open, since the open may have written pages
  // of its own.
  const uint32_t before = TargaBoardState()->PageWrites;
  SelectTargaPage(3);
  SelectTargaPage(3);
  EXPECT_EQ(TargaBoardState()->PageWrites, before + 1);
  EXPECT_EQ(TargaBoardState()->Page, 3);
  const uint8_t pixel[2] = {1, 2};
  WriteTargaPixels(pixel, 0, 0, 100);  // line 100 lies on page 3 as well
  WriteTargaPixels(pixel, 9, 9, 101);
  EXPECT_EQ(TargaBoardState()->PageWrites, before + 1);
  EXPECT_EQ(GetTargaContext()->CurrentPage, 3);
}

// Every board kind: a row written at a position lands on exactly the cells TargaPixelAddress
// names, reads back unchanged, and a 24-bit board keeps one pixel per cell.
TEST(TargaTransfer, RowsLandOnTheirCellsAndReadBackUnchanged) {
  for (int16_t kind : kBoardKinds) {
    OpenBoard(kind);
    // Pixel size and cell size are kept apart because they differ on the 24-bit board: 3 bytes in
    // the buffer, 4 in the frame. The buffer is stepped with one and the frame with the other.
    const int16_t bpp = GetTargaContext()->BytesPerPixel;
    const int cell = TargaCellBytes();
    std::vector<uint8_t> row(512 * 4);
    // Steps of 7 run through all 256 byte values before repeating, so a row shifted by a byte or a
    // pixel does not match.
    for (size_t i = 0; i < row.size(); ++i)
      row[i] = static_cast<uint8_t>(i * 7 + 3);
    // 63 and 64 lie on both sides of a page boundary for each cell size, and 511 is the last line
    // of the frame buffer.
    for (int16_t line : {0, 63, 64, 300, 479, 511}) {
      WriteTargaPixels(row.data(), 0, 511, line);
      // Filled with a different value first, so that bytes the read leaves out show up in the
      // comparison.
      std::vector<uint8_t> back(512 * 4, 0xEE);
      ReadTargaPixels(back.data(), line, 512, bpp);
      EXPECT_EQ(std::memcmp(back.data(), row.data(), 512u * bpp), 0) << kind << " line " << line;
      const uint8_t* frame = TargaFrameBuffer()->data() + static_cast<size_t>(line) * 512 * cell;
      for (int x : {0, 1, 255, 511}) {
        EXPECT_EQ(std::memcmp(frame + x * cell, row.data() + x * bpp, static_cast<size_t>(bpp)), 0)
            << kind << " line " << line << " x " << x;
        // The fourth byte of a 24-bit cell has no source byte and must still be 0 after the write.
        if (kind == 24) {
          EXPECT_EQ(frame[x * cell + 3], 0);
        }
      }
    }
  }
}

TEST(TargaTransfer, RowsNeverLeaveTheLineTheWindowOrTheFrameBuffer) {
  for (int16_t kind : kBoardKinds) {
    OpenBoard(kind);
    const int cell = TargaCellBytes();
    // A reference to the live frame buffer, so the writes below are visible through it at once.
    std::vector<uint8_t>& frame = *TargaFrameBuffer();
    std::vector<uint8_t> row(1024 * 4, 0xAB);
    // From column 500 with 30 pixels: 12 written, line 11 untouched (no wrap into the next line).
    WriteTargaPixels(row.data(), 500, 529, 10);
    const size_t line10 = 10u * 512 * cell;
    EXPECT_EQ(frame[line10 + 511u * cell], 0xAB) << kind;
    EXPECT_EQ(frame[line10 + 499u * cell], 0) << kind;
    EXPECT_EQ(frame[line10 + 512u * cell], 0) << kind;
    // Left of column 0: the visible part moves in, nothing before the line.
    std::vector<uint8_t> ramp(64 * 4);
    // The ramp starts at 1, so the bytes checked below differ from the 0 of an untouched cell.
    for (size_t i = 0; i < ramp.size(); ++i)
      ramp[i] = static_cast<uint8_t>(i + 1);
    WriteTargaPixels(ramp.data(), -2, 5, 20);
    const int16_t bpp = GetTargaContext()->BytesPerPixel;
    EXPECT_EQ(frame[20u * 512 * cell], ramp[2u * bpp]) << kind;
    EXPECT_EQ(frame[20u * 512 * cell - 1], 0) << kind;
    // Lines outside the frame buffer and columns beyond the board write nothing.
    const std::vector<uint8_t> before = frame;
    WriteTargaPixels(row.data(), 0, 511, 512);
    WriteTargaPixels(row.data(), 0, 511, -1);
    WriteTargaPixels(row.data(), 512, 600, 0);
    WriteTargaPixels(row.data(), 0, 32767, 600);
    EXPECT_TRUE(frame == before) << kind;
    // Reads are clipped the same way: nothing beyond 512 pixels lands in the buffer.
    std::vector<uint8_t> back(1024 * 4, 0x11);
    // Asks for 1000 pixels. The buffer has room for them at 4 bytes each, so a read that is not
    // cut would show as a changed byte behind pixel 512 and not as damaged memory.
    ReadTargaPixels(back.data(), 10, 1000, bpp);
    EXPECT_EQ(back[512u * bpp], 0x11) << kind;
  }
}

// The row is widened in the caller's buffer, so the buffer must hold the converted pixels and not
// just the source. Four pixels on a 32-bit board need 16 bytes: 15 are refused before anything is
// changed, 16 are accepted.
TEST(TargaRow, PutTargaRowRefusesAShortBufferAndConvertsEveryDepth) {
  OpenBoard(32);
  BitMap b{};
  InitBitMap(&b, 4, 1, 8);
  b.Palette[3 * 5] = 10;  // entry 5: red 10, green 20, blue 30
  b.Palette[3 * 5 + 1] = 20;
  b.Palette[3 * 5 + 2] = 30;
  uint8_t row[16] = {5, 5, 5, 5};
  EXPECT_EQ(PutTargaRow(&b, row, 4, 0, 15), ERR_ARGUMENT);
  EXPECT_EQ(row[1], 5);  // untouched
  EXPECT_EQ((*TargaFrameBuffer())[0], 0);
  SetBitMapPosition(&b, 2, 7);
  EXPECT_EQ(PutTargaRow(&b, row, 4, 1, 16), SUCCESS);
  const uint8_t* cell = TargaFrameBuffer()->data() + (8u * 512 + 2) * 4;
  EXPECT_EQ(cell[0], 30);
  EXPECT_EQ(cell[1], 20);
  EXPECT_EQ(cell[2], 10);

  // Depths 1, 4, 16, 24 (both orders) and 32 on a 16-bit board: the same colour each time.
  OpenBoard(16);
  // Two pixels per row, black and then the colour 10, 20, 30. The 16-bit entry is written already
  // reduced to five bits: 30 >> 3 = 3, 20 >> 3 = 2 and 10 >> 3 = 1, packed to 0x0443. `bgr` tells
  // the order of the bytes in the 24-bit rows.
  const struct {
    int16_t bits;
    uint8_t bgr;
    std::vector<uint8_t> bytes;
  } rows[] = {
      {1, 0, {0x40}},  // second pixel is 1
      {4, 0, {0x05}},  // second pixel is 5
      {16,
       0,
       {0, 0, static_cast<uint8_t>(3 | (2 << 5)), static_cast<uint8_t>((2 >> 3) | (1 << 2))}},
      {24, 1, {0, 0, 0, 30, 20, 10}},
      {24, 0, {0, 0, 0, 10, 20, 30}},
      {32, 0, {0, 0, 0, 0, 10, 20, 30, 9}},
  };
  for (const auto& r : rows) {
    BitMap m{};
    InitBitMap(&m, 2, 1, r.bits);
    m.BgrOrder = r.bgr;
    // The 1-bit row refers to palette entry 1 and the 4-bit row to entry 5, so both get the same
    // colour.
    for (int i : {1, 5}) {
      m.Palette[3 * i] = 10;
      m.Palette[3 * i + 1] = 20;
      m.Palette[3 * i + 2] = 30;
    }
    // Eight bytes hold the widest source, two 32-bit pixels. The converted row needs only four.
    std::vector<uint8_t> buffer(8, 0);
    std::memcpy(buffer.data(), r.bytes.data(), r.bytes.size());
    ASSERT_EQ(PutTargaRow(&m, buffer.data(), 2, 0, 8), SUCCESS) << r.bits;
    const uint8_t* p = TargaFrameBuffer()->data() + 2;
    const uint16_t w = static_cast<uint16_t>(p[0] | p[1] << 8);
    if (r.bits == 16) {
      EXPECT_EQ(w, 3 | (2 << 5) | (1 << 10)) << r.bits;
    } else {
      EXPECT_EQ(w, (30 >> 3) | ((20 >> 3) << 5) | ((10 >> 3) << 10)) << r.bits << " " << int(r.bgr);
    }
  }
}

// The menu's hidden item: option, switch over, switch back, on every board kind.
TEST(TargaSwitch, OverAndBackRunToTheirEnd) {
  // Needs its order: the option is chosen and the mode set before the switch over, because the
  // switch back restores the mode that was remembered. Refused options return ERR_ARGUMENT,
  // accepted ones return themselves.
  for (int16_t kind : kBoardKinds) {
    OpenBoard(kind);
    EXPECT_EQ(SetTargaOption(0), 0);
    EXPECT_EQ(SetTargaOption(3), ERR_ARGUMENT);
    EXPECT_EQ(SetTargaOption(-1), ERR_ARGUMENT);
    EXPECT_EQ(SetTargaOption(2), 2);
    SetTargaDisplayMode(1);
    TargaSwitchOver();
    EXPECT_EQ(TargaBoardState()->Control & 0xB000, 0xB000) << kind;
    // The switch back must read the board's status at least once, which the growing counter shows.
    const uint32_t reads = TargaBoardState()->StatusReads;
    TargaSwitchBack();
    EXPECT_GT(TargaBoardState()->StatusReads, reads);
    // Bits 0 and 6 from the open, 14 left set by the switch back, 15 from the switch over,
    // 12 and 13 cleared, the remembered mode 1 in bits 3..5.
    EXPECT_EQ(GetTargaContext()->ControlWord, 0xC049) << kind;
    EXPECT_EQ(TargaBoardState()->Control, 0xC049) << kind;
    EXPECT_EQ(GetTargaContext()->DisplayMode, 1);
    if (kind == 32) {
      EXPECT_EQ(TargaBoardState()->Mode & 1, 0);
    }
    // The board's state can still be read after the close. Bit 0 was set in 0xC049, so finding the
    // two lowest bits clear proves that the close wrote the control word.
    CloseTarga();
    EXPECT_EQ(TargaBoardState()->Control & 3, 0);
  }
}

// Control bit 2 depends on two things, the interlace value and the display mode. With interlace 2
// it is set for modes 3 and 5 and cleared for mode 2. Setting the interlace to 1 clears it at once
// while mode 5 stays selected, so both calls have to update the bit.
TEST(TargaSwitch, InterlaceBitFollowsRegister20AndOddModes) {
  OpenBoard(16);
  SetTargaInterlace(2);
  EXPECT_EQ(TargaBoardState()->Indexed[20], 2);
  SetTargaDisplayMode(3);
  EXPECT_EQ(GetTargaContext()->ControlWord & 4, 4);
  SetTargaDisplayMode(2);
  EXPECT_EQ(GetTargaContext()->ControlWord & 4, 0);
  SetTargaDisplayMode(5);
  EXPECT_EQ(TargaBoardState()->Control & 4, 4);
  SetTargaInterlace(5);  // & 3: one field
  EXPECT_EQ(GetTargaContext()->SettingIN, 1);
  EXPECT_EQ(TargaBoardState()->Control & 4, 0);
  // Indexed register 9-bit values: bit 8 travels in control bit 7.
  WriteTargaIndexed(7, 0x1A5);
  EXPECT_EQ(TargaBoardState()->Indexed[7], 0x1A5);
  // The second value differs only in bit 8. It must come out as 0x0A5, so the control bit that
  // carries bit 8 has to be cleared as well as set.
  WriteTargaIndexed(7, 0x0A5);
  EXPECT_EQ(TargaBoardState()->Indexed[7], 0x0A5);
}

TEST(TargaPicture, ClosedBoardShowsNothingAndLineZeroIsTheBottom) {
  OpenBoard(16);
  // Low byte first this is 0x7FFF, with all five bits of the three colours set, which the picture
  // shows as 255.
  const uint8_t white[2] = {0xFF, 0x7F};
  WriteTargaPixels(white, 0, 0, 0);
  ScreenPicture p = Picture();
  EXPECT_EQ(p.Rgb[(479u * 512) * 3], 255);
  EXPECT_EQ(p.Rgb[0], 0);
  CloseTarga();
  EXPECT_FALSE(PictureOfTargaBoard(&p));
}

}  // namespace
