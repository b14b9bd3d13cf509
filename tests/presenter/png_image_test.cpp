// PNG reading and writing: exact round trips of the three layouts, and refusals that leave
// nothing behind.
#include "platform/presenter/png_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// An asymmetric picture: every pixel different, so flips and channel swaps show.
PngImage Picture(PngLayout layout, int32_t width, int32_t height) {
  PngImage image;
  image.Width = width;
  image.Height = height;
  image.Layout = layout;
  int32_t bytes = PngBytesPerPixel(layout);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      for (int32_t c = 0; c < bytes; ++c) {
        // The modulus keeps samples in 0 to 250, so a palette index made here stays inside the 256
        // entries built below. Pixel (1, 2), channel 1 gives 7 + 62 + 85 = 154.
        image.Pixels.push_back(static_cast<uint8_t>((x * 7 + y * 31 + c * 85) % 251));
      }
    }
  }
  if (layout == PngLayout::Palette) {
    for (int i = 0; i < 256; ++i) {
      // Three bytes an entry, 768 in all. The casts wrap: entry 100 gets 100, 155 and 300 - 256 =
      // 44.
      image.Palette.insert(
          image.Palette.end(),
          {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 3)});
    }
  }
  return image;
}

TEST(Png, EachLayoutRoundTripsExactly) {
  for (PngLayout layout : {PngLayout::Palette, PngLayout::Grey, PngLayout::Rgb}) {
    // An odd width gives rows of 13 or 39 bytes, so a mix-up between row length and a padded
    // stride would show.
    PngImage written = Picture(layout, 13, 7);
    std::string error;
    ASSERT_TRUE(WritePng("p.png", written, &error)) << error;
    PngImage read;
    PngReadNotes notes;
    ASSERT_TRUE(ReadPng("p.png", &read, &notes, &error)) << error;
    EXPECT_EQ(read.Layout, layout);
    EXPECT_EQ(read.Width, 13);
    EXPECT_EQ(read.Height, 7);
    EXPECT_EQ(read.Pixels, written.Pixels);
    // Grey and Rgb pictures carry no palette, so for them both sides must be empty.
    EXPECT_EQ(read.Palette, written.Palette);
    EXPECT_FALSE(notes.Reduced16);
    EXPECT_FALSE(notes.DroppedAlpha);
  }
}

TEST(Png, RefusedWritesLeaveNoFileAndKeepTheOldOne) {
  orva_test::WriteFile("old.png", {1, 2, 3});
  PngImage bad = Picture(PngLayout::Palette, 4, 4);
  bad.Palette.resize(3 * 10);  // indices up to 250 point beyond ten entries
  std::string error;
  EXPECT_FALSE(WritePng("old.png", bad, &error));
  EXPECT_EQ(error, "pixel index beyond the palette");
  PngImage shortPixels = Picture(PngLayout::Rgb, 4, 4);
  // One byte short of the 4 x 4 x 3 = 48 that the size and layout call for.
  shortPixels.Pixels.pop_back();
  EXPECT_FALSE(WritePng("old.png", shortPixels, &error));
  EXPECT_FALSE(WritePng("missing-folder/x.png", Picture(PngLayout::Grey, 2, 2), &error));
  EXPECT_EQ(orva_test::ReadFile("old.png"), (std::vector<uint8_t>{1, 2, 3}));
  // The listing also catches a leftover temporary file from a refused write.
  EXPECT_EQ(orva_test::ListDirectory(), (std::vector<std::string>{"old.png"}));
}

TEST(Png, MalformedFilesAreRefusedAtEveryLength) {
  std::string error;
  ASSERT_TRUE(WritePng("good.png", Picture(PngLayout::Rgb, 9, 5), &error));
  std::vector<uint8_t> good = orva_test::ReadFile("good.png");
  PngImage image;
  PngReadNotes notes;
  for (size_t length = 0; length < good.size(); ++length) {
    orva_test::WriteFile("cut.png", std::vector<uint8_t>(good.begin(), good.begin() + length));
    EXPECT_FALSE(ReadPng("cut.png", &image, &notes, &error)) << "length " << length;
    // The same image object goes through the whole loop, so a refusal must not leave partly
    // decoded pixels in it.
    EXPECT_TRUE(image.Pixels.empty());
  }
  std::vector<uint8_t> corrupt = good;
  corrupt[20] ^= 0x40;  // the header's width: its CRC no longer matches
  orva_test::WriteFile("crc.png", corrupt);
  EXPECT_FALSE(ReadPng("crc.png", &image, &notes, &error));
  // Ten bytes are more than the eight of the PNG signature, so the refusal comes from the content
  // and not from a short file.
  orva_test::WriteFile("text.png", {'h', 'e', 'l', 'l', 'o', ' ', 'p', 'n', 'g', '!'});
  EXPECT_FALSE(ReadPng("text.png", &image, &notes, &error));
  EXPECT_EQ(error, "not a PNG file");
  EXPECT_FALSE(ReadPng("absent.png", &image, &notes, &error));
}

}  // namespace
