// Rotation: the tables, the angle normalisation, the grow-to-fit size, quarter and half turns as
// exact pixel permutations on every depth and storage kind, and the failure paths.
#include "process/rotate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "core/status.h"
#include "platform/far_heap.h"
#include "platform/machine.h"
#include "tests/process/pixels.h"
#include "tests/support/test_support.h"

using orva_test::Kind;
using orva_test::MakeBitMap;
using process_test::Fill;
using process_test::Image;
using process_test::kDepths;
using process_test::kKinds;
using process_test::Pattern;
using process_test::Read;

namespace {

// Where new pixel (x, y) of a turned W × H image (new size w × h) comes from, as seen top-down.
using Source = std::function<void(int x, int y, int w, int h, int W, int H, int* sx, int* sy)>;

const Source kQuarterLeft = [](int x, int y, int, int, int W, int, int* sx, int* sy) {
  *sx = W - 1 - y;  // 90 degrees counter-clockwise: the right edge becomes the top
  *sy = x;
};
const Source kQuarterRight = [](int x, int y, int, int, int, int H, int* sx, int* sy) {
  *sx = y;
  *sy = H - 1 - x;
};
const Source kHalf = [](int x, int y, int, int, int W, int H, int* sx, int* sy) {
  *sx = W - 1 - x;
  *sy = H - 1 - y;
};
const Source kSame = [](int x, int y, int, int, int, int, int* sx, int* sy) {
  *sx = x;
  *sy = y;
};

struct Turn {
  int16_t degrees;
  int16_t resize;
  bool swapsSides;
  const Source* source;
};

// Turns a patterned W × H image and compares every pixel with the permutation.
void CheckTurn(Kind kind, int16_t bits, int16_t width, int16_t height, const Turn& t) {
  SCOPED_TRACE(testing::Message() << orva_test::KindName(kind) << " " << bits << " bits " << width
                                  << "x" << height << " by " << t.degrees << " resize "
                                  << t.resize);
  BitMap b;
  MakeBitMap(&b, kind, width, height, bits);
  Fill(&b, [bits](int x, int y) { return Pattern(x, y, bits); });
  Image before = Read(&b);
  ASSERT_EQ(RotateBitMap(&b, t.degrees, t.resize), SUCCESS);
  int w = t.swapsSides ? height : width;
  int h = t.swapsSides ? width : height;
  ASSERT_EQ(b.Width, w);
  ASSERT_EQ(b.Height, h);
  EXPECT_EQ(b.Orientation, 2);
  Image after = Read(&b);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int sx = 0;
      int sy = 0;
      (*t.source)(x, y, w, h, width, height, &sx, &sy);
      ASSERT_EQ(after.At(x, y), before.At(sx, sy)) << x << "," << y;
    }
  }
  FreeBitMap(&b);
}

}  // namespace

TEST(RotateTables, SineAndCosineTimes10000RoundedAsStated) {
  EXPECT_EQ(SineTimes10000(1), 175);
  EXPECT_EQ(CosineTimes10000(1), 9998);
  EXPECT_EQ(SineTimes10000(90), 10000);
  EXPECT_EQ(SineTimes10000(181), -174);
  EXPECT_EQ(CosineTimes10000(180), -9999);
  for (int d = 0; d < 360; ++d) {
    double r = d * 3.14159265358979323846 / 180.0;
    EXPECT_EQ(SineTimes10000(static_cast<int16_t>(d)), static_cast<int>(std::sin(r) * 10000 + 0.5))
        << d;
    EXPECT_EQ(CosineTimes10000(static_cast<int16_t>(d)),
              static_cast<int>(std::cos(r) * 10000 + 0.5))
        << d;
  }
}

TEST(RotatePoint, RoundsToNearestOnBothSidesOfZero) {
  RotatedPoint p = RotatePoint(3, -2, 0);  // cos 0 = 10000, sin 0 = 0: unchanged
  EXPECT_EQ(p.first, 3);
  EXPECT_EQ(p.second, -2);
  p = RotatePoint(-1, 0, 180);  // cos 180 = -9999: 0.9999 rounds to 1, not to 0
  EXPECT_EQ(p.first, 1);
  p = RotatePoint(1, 0, 180);
  EXPECT_EQ(p.first, -1);
  p = RotatePoint(1, 1, 45);  // cos 45 = sin 45 = 7071
  EXPECT_EQ(p.first, 0);
  EXPECT_EQ(p.second, 1);  // 1.4142
}

TEST(RotateBitMap, ZeroDegreesTouchesNothing) {
  BitMap b;
  MakeBitMap(&b, Kind::Conventional, 5, 3, 8);
  BitMap before = b;
  uint32_t blocks = FarHeapBlocksInUse();
  FailAllFarAllocations(true);  // nothing may even try to allocate
  EXPECT_EQ(RotateBitMap(&b, 0, 1), SUCCESS);
  FailAllFarAllocations(false);
  EXPECT_EQ(FarHeapBlocksInUse(), blocks);
  EXPECT_EQ(std::memcmp(&before, &b, sizeof b), 0);
  FreeBitMap(&b);
}

TEST(RotateBitMap, QuarterAndHalfTurnsArePermutations) {
  // Without resize the size stays, so quarter turns fit only square images; half turns fit any.
  // With resize the new size is the turned size rounded up to even, so even sides are exact.
  const Turn square[] = {{90, 0, false, &kQuarterLeft},   {-270, 0, false, &kQuarterLeft},
                         {270, 0, false, &kQuarterRight}, {-90, 0, false, &kQuarterRight},
                         {180, 0, false, &kHalf},         {-180, 0, false, &kHalf},
                         {360, 0, false, &kSame},         {-360, 0, false, &kSame}};
  const Turn grown[] = {{90, 1, true, &kQuarterLeft},
                        {270, 1, true, &kQuarterRight},
                        {180, 1, false, &kHalf},
                        {360, 1, false, &kSame}};
  for (Kind kind : kKinds) {
    for (int16_t bits : kDepths) {
      for (int16_t side : {6, 7}) {
        for (const Turn& t : square)
          CheckTurn(kind, bits, side, side, t);
      }
      CheckTurn(kind, bits, 9, 4, {180, 0, false, &kHalf});
      CheckTurn(kind, bits, 5, 8, {-180, 0, false, &kHalf});
      for (const Turn& t : grown)
        CheckTurn(kind, bits, 10, 4, t);
    }
  }
}

TEST(RotateBitMap, GrowsFourByTwoToTwoByFour) {
  BitMap b;
  MakeBitMap(&b, Kind::Ems, 4, 2, 8);
  Fill(&b, [](int x, int y) { return static_cast<uint32_t>(1 + x + 4 * y); });
  ASSERT_EQ(RotateBitMap(&b, 90, 1), SUCCESS);
  EXPECT_EQ(b.Width, 2);
  EXPECT_EQ(b.Height, 4);
  Image out = Read(&b);
  const std::vector<uint32_t> want = {4, 8, 3, 7, 2, 6, 1, 5};  // right column on top
  EXPECT_EQ(out.pixels, want);
  FreeBitMap(&b);
}

TEST(RotateBitMap, OddSidesGrowByOneWithoutLosingOrRepeatingAPixel) {
  // 5 × 3 by 90 degrees grows to 4 × 6: the centres are half a pixel apart, every source pixel
  // lands exactly once and one row and one column stay 0.
  BitMap b;
  MakeBitMap(&b, Kind::Xms, 5, 3, 32);
  Fill(&b, [](int x, int y) { return static_cast<uint32_t>(1 + x + 5 * y); });
  ASSERT_EQ(RotateBitMap(&b, 90, 1), SUCCESS);
  EXPECT_EQ(b.Width, 4);
  EXPECT_EQ(b.Height, 6);
  Image out = Read(&b);
  std::multiset<uint32_t> seen(out.pixels.begin(), out.pixels.end());
  for (uint32_t v = 1; v <= 15; ++v)
    EXPECT_EQ(seen.count(v), 1u) << v;
  EXPECT_EQ(seen.count(0), 24u - 15u);
  FreeBitMap(&b);
}

TEST(RotateBitMap, ABottomUpSourceTurnsAsDisplayed) {
  // Orientation 0 stores the bottom row first; the result runs top-down (Orientation 2).
  BitMap b;
  MakeBitMap(&b, Kind::Disk, 4, 4, 8);
  b.Orientation = 0;
  Fill(&b, [](int x, int y) { return static_cast<uint32_t>(1 + x + 4 * y); });
  Image stored = Read(&b);
  ASSERT_EQ(RotateBitMap(&b, 90, 0), SUCCESS);
  EXPECT_EQ(b.Orientation, 2);
  Image out = Read(&b);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      // Displayed source pixel (sx, sy) is stored in row 3 - sy.
      ASSERT_EQ(out.At(x, y), stored.At(3 - y, 3 - x)) << x << "," << y;
    }
  }
  FreeBitMap(&b);
}

TEST(RotateBitMap, FortyFiveDegreesCutsTheCorners) {
  BitMap b;
  MakeBitMap(&b, Kind::Conventional, 20, 20, 8);
  Fill(&b, [](int, int) { return 0xFFu; });
  ASSERT_EQ(RotateBitMap(&b, 45, 0), SUCCESS);
  Image out = Read(&b);
  for (auto [x, y] : {std::pair{0, 0}, std::pair{19, 0}, std::pair{0, 19}, std::pair{19, 19}}) {
    EXPECT_EQ(out.At(x, y), 0u) << x << "," << y;
  }
  EXPECT_EQ(out.At(10, 10), 0xFFu);
  EXPECT_EQ(out.At(10, 0), 0xFFu);  // the edge midpoints stay inside the turned square
  FreeBitMap(&b);

  MakeBitMap(&b, Kind::Conventional, 20, 20, 8);
  Fill(&b, [](int, int) { return 0xFFu; });
  ASSERT_EQ(RotateBitMap(&b, 45, 1), SUCCESS);  // grown: nothing of the square is lost
  EXPECT_EQ(b.Width, 28);
  EXPECT_EQ(b.Height, 28);
  out = Read(&b);
  int filled = 0;
  for (uint32_t v : out.pixels)
    filled += v == 0xFF;
  EXPECT_NEAR(filled, 400, 40);
  FreeBitMap(&b);
}

TEST(RotateBitMap, AnyAngleTakesTheNearestSourcePixel) {
  // The inverse mapping written out per pixel: centres at (size - 1) / 2 on doubled
  // coordinates, rounded to nearest. The banded, windowed rotation must agree everywhere.
  auto floorDiv = [](int64_t v, int64_t d) { return v >= 0 ? v / d : -((-v + d - 1) / d); };
  for (int16_t bits : {1, 4, 24}) {
    for (int16_t degrees : {1, 17, 45, 123, 200, -59}) {
      for (int16_t resize : {0, 1}) {
        SCOPED_TRACE(testing::Message() << bits << " bits by " << degrees << " resize " << resize);
        const int W = 37, H = 23;
        BitMap b;
        MakeBitMap(&b, Kind::Ems, W, H, bits);
        Fill(&b, [bits](int x, int y) { return Pattern(x, y, bits); });
        Image before = Read(&b);
        ASSERT_EQ(RotateBitMap(&b, degrees, resize), SUCCESS);
        Image after = Read(&b);
        int n = ((180 - degrees) % 360 + 360) % 360;
        int64_t c = CosineTimes10000(static_cast<int16_t>(n));
        int64_t s = SineTimes10000(static_cast<int16_t>(n));
        for (int k = 0; k < b.Height; ++k) {
          for (int l = 0; l < b.Width; ++l) {
            int64_t a = b.Height - 1 - 2 * k;
            int64_t bb = b.Width - 1 - 2 * l;
            int64_t ys = floorDiv((H - 1) * 10000 + c * a - s * bb + 10000, 20000);
            int64_t xs = floorDiv((W - 1) * 10000 + c * bb + s * a + 10000, 20000);
            bool inside = ys >= 0 && ys < H && xs >= 0 && xs < W;
            uint32_t want = inside ? before.At(static_cast<int>(xs), static_cast<int>(ys)) : 0;
            ASSERT_EQ(after.At(l, k), want) << l << "," << k;
          }
        }
        FreeBitMap(&b);
      }
    }
  }
}

TEST(RotateBitMap, ASmallWindowGivesTheSameResult) {
  // Little conventional memory forces one-row bands and a 16 KB window, so blocks are split
  // many times; the pixels must not change.
  Image results[2];
  for (int run = 0; run < 2; ++run) {
    MachineConfig config = orva_test::DefaultConfig();
    if (run == 1) config.conventionalKb = 24;
    ConfigureMachine(config);
    BitMap b;
    MakeBitMap(&b, Kind::Ems, 300, 200, 24);
    Fill(&b, [](int x, int y) { return Pattern(x, y, 24); });
    ASSERT_EQ(RotateBitMap(&b, 33, 1), SUCCESS);
    results[run] = Read(&b);
    FreeBitMap(&b);
  }
  EXPECT_EQ(results[0], results[1]);
}

TEST(RotateBitMap, RefusalsAndFailuresLeaveTheImage) {
  BitMap b;
  MakeBitMap(&b, Kind::Conventional, 8, 8, 2);
  Fill(&b, [](int x, int y) { return Pattern(x, y, 2); });
  Image before = Read(&b);
  EXPECT_EQ(RotateBitMap(&b, 90, 0), ERR_ARGUMENT);  // no 2-bit pixel copy
  EXPECT_EQ(Read(&b), before);
  FreeBitMap(&b);

  MakeBitMap(&b, Kind::Xms, 8, 8, 8);
  Fill(&b, [](int x, int y) { return Pattern(x, y, 8); });
  before = Read(&b);
  FailAllFarAllocations(true);
  EXPECT_EQ(RotateBitMap(&b, 90, 0), ERR_NO_MEMORY);
  FailAllFarAllocations(false);
  EXPECT_EQ(Read(&b), before);
  FreeBitMap(&b);

  std::vector<uint8_t> rows(3 * 8, 0x22);  // a file holding 3 of its 8 rows
  process_test::MakeFileBacked(&b, 8, 8, 8, &rows);
  EXPECT_EQ(RotateBitMap(&b, 90, 0), ERR_READ);
  EXPECT_NE(b.Flags & BITMAP_FILE_BACKED, 0);
  FreeBitMap(&b);

  BitMap wide{};  // grown at 45 degrees it would pass 32767 pixels
  InitBitMap(&wide, 30000, 30000, 1);
  EXPECT_EQ(RotateBitMap(&wide, 45, 1), ERR_RANGE);
}
