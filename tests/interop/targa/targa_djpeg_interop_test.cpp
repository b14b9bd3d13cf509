// The TARGA screen compressed into the JFIF-family formats opens in libjpeg's djpeg upright: the
// stream carries the board's top line first.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/status.h"
#include "display/targa/targa_codec.h"
#include "display/targa/targa_view.h"
#include "tests/display/targa/targa_fixtures.h"

using namespace targa_test;

namespace {

// Views a pattern on board kinds 16, 24 and 32, keeps the screen picture as the reference, then
// compresses the screen in formats 1, 3 and 5 and has djpeg decode each result. ReadPpm loads the
// decoded file and Psnr measures it against the reference. The passes share file names in the
// working directory, so each one overwrites the last.
std::vector<uint8_t> ReadPpm(const std::string& path, int* width, int* height) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> *width >> *height >> maxval;
  // Extraction stops after the maxval digits; the one whitespace byte ending the header must go,
  // or every sample would shift by one.
  in.get();
  std::vector<uint8_t> pixels(static_cast<size_t>(*width) * *height * 3);
  in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
  if (magic != "P6" || !in) pixels.clear();
  return pixels;
}

// Signal-to-noise ratio in dB. A constant error of 8 gives 10 * log10(65025 / 64), about 30.07,
// just over the limit used below.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  // Equal pictures have no error to divide by, so they score a fixed 99.
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * a.size() / sum);
}

TEST(TargaInterop, JfifScreensOpenUprightInDjpeg) {
  if (std::system("test -x /usr/bin/djpeg") != 0) GTEST_SKIP() << "djpeg is not installed";
  for (int16_t kind : {16, 24, 32}) {
    OpenBoard(kind);
    BitMap pattern{};
    MakePattern(&pattern, 512, 480);
    ASSERT_EQ(ViewBitMapOnTarga(&pattern, 0, 0), SUCCESS);
    FreeBitMap(&pattern);
    const ScreenPicture screen = Picture();
    for (int16_t format : {1, 3, 5}) {
      ASSERT_EQ(CompressTargaScreen("screen.jpg", format, 75), SUCCESS);
      const int status =
          std::system("/usr/bin/djpeg -ppm -outfile screen.ppm screen.jpg 2> djpeg.err");
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << kind << " format " << format;
      EXPECT_TRUE(orva_test::ReadFile("djpeg.err").empty()) << "djpeg warned";
      int w = 0;
      int h = 0;
      const std::vector<uint8_t> seen = ReadPpm("screen.ppm", &w, &h);
      ASSERT_EQ(w, 512);
      ASSERT_EQ(h, 480);
      EXPECT_GT(Psnr(seen, screen.Rgb), 30.0) << kind << " format " << format;
    }
  }
}

}  // namespace
