// PNG against ImageMagick: the PNGs we write decode in ImageMagick to the pixels we wrote, and
// the PNGs ImageMagick writes (palette, grey, true colour, with alpha, 16-bit, 1-bit, interlaced)
// load in ours with the pixels ImageMagick itself decodes from them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/presenter/png_image.h"
#include "tests/support/test_support.h"

using namespace orva_test;

namespace {

constexpr char kConvert[] = "/usr/bin/convert";
// Every picture in these tests has this size. At 13 pixels a row, a 1-bit row (13 bits) or a 4-bit
// row (52 bits) ends inside a byte, so the padding at row ends is exercised too.
constexpr int kWidth = 13;
constexpr int kHeight = 7;

// GTEST_SKIP returns from the function it stands in, so this must be used directly in a test body,
// before any work. Both tools are required even by a test that calls only one of them.
#define REQUIRE_CONVERT()                       \
  if (access(kConvert, X_OK) != 0)              \
    GTEST_SKIP() << "ImageMagick (" << kConvert \
                 << ") is not "                 \
                    "installed";                \
  if (access("/usr/bin/pngtopnm", X_OK) != 0) GTEST_SKIP() << "netpbm (pngtopnm) is not installed"

// The arguments pass through the shell, so expressions such as 'i/w' need their quotes. Error
// output is discarded, and a failure shows only as false.
bool RunConvert(const std::string& arguments) {
  std::string command = std::string(kConvert) + " " + arguments + " 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

std::vector<uint8_t> MagickRgb(const std::string& file) {
  // Removed first, so that pixels from an earlier call can't pass for this one's if convert fails.
  std::remove("magick.rgb");
  // "-alpha off" drops the alpha without blending it into the colours. The result is headerless,
  // three bytes a pixel: 13 x 7 x 3 = 273 bytes. EXPECT is used because a fatal ASSERT can't stand
  // in a function that returns a value.
  EXPECT_TRUE(RunConvert(file + " -alpha off -depth 8 rgb:magick.rgb")) << file;
  return ReadFile("magick.rgb");
}

// netpbm's decode of a 16-bit PNG, its samples as stored (ImageMagick applies the file's gamma
// to grey images and rounds its own way), each cut to its high byte as our reader does.
std::vector<uint8_t> NetpbmHighBytes(const std::string& file) {
  std::remove("netpbm.pnm");
  std::string command = "/usr/bin/pngtopnm " + file + " > netpbm.pnm 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << file;
  std::vector<uint8_t> pnm = ReadFile("netpbm.pnm");
  // "P5" or "P6", width, height, maxval 65535, each followed by one white-space byte.
  size_t fields = 0;
  size_t at = 0;
  // Stops just past the fourth white-space byte, on the first sample: for "P6\n13 7\n65535\n" that
  // is offset 14.
  while (fields < 4 && at < pnm.size()) {
    if (pnm[at] == ' ' || pnm[at] == '\n') ++fields;
    ++at;
  }
  bool grey = pnm.size() > 1 && pnm[1] == '5';
  std::vector<uint8_t> rgb;
  // Samples are two bytes, high byte first. Taking the first truncates: 0x12FF gives 0x12, where
  // rounding to 8 bits would give 0x13.
  for (; at + 1 < pnm.size(); at += 2) {
    rgb.push_back(pnm[at]);
    if (grey) rgb.insert(rgb.end(), {pnm[at], pnm[at]});
  }
  return rgb;
}

// Red, green, blue of every pixel, the palette applied and grey repeated.
std::vector<uint8_t> Rgb(const PngImage& image) {
  std::vector<uint8_t> rgb;
  // One step is one pixel in the image's own layout, so the result has three bytes a pixel
  // whatever the layout and can be compared with the outside decoders' output.
  for (size_t i = 0; i < image.Pixels.size(); i += PngBytesPerPixel(image.Layout)) {
    const uint8_t* p = &image.Pixels[i];
    if (image.Layout == PngLayout::Rgb) {
      rgb.insert(rgb.end(), p, p + 3);
    } else if (image.Layout == PngLayout::Grey) {
      rgb.insert(rgb.end(), {p[0], p[0], p[0]});
    } else {
      const uint8_t* entry = &image.Palette[static_cast<size_t>(p[0]) * 3];
      rgb.insert(rgb.end(), entry, entry + 3);
    }
  }
  return rgb;
}

// Values depend on x and y differently in each channel, so a flip, a swapped channel or a shifted
// row changes the pixels. All fit a byte without wrapping: at most 228 for red and 216 for green,
// at least 183 for blue, and at most 246 for grey.
PngImage Asymmetric(PngLayout layout) {
  PngImage image;
  image.Width = kWidth;
  image.Height = kHeight;
  image.Layout = layout;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (layout == PngLayout::Rgb) {
        image.Pixels.insert(image.Pixels.end(),
                            {static_cast<uint8_t>(x * 19), static_cast<uint8_t>(y * 36),
                             static_cast<uint8_t>(255 - x * y)});
      } else {
        image.Pixels.push_back(
            static_cast<uint8_t>(layout == PngLayout::Grey ? x * 20 + y : (x + y * 3) % 40));
      }
    }
  }
  if (layout == PngLayout::Palette) {
    // The indexes above reach at most 12 + 6 * 3 = 30, so each has an entry among these 40.
    for (int i = 0; i < 40; ++i) {
      image.Palette.insert(image.Palette.end(),
                           {static_cast<uint8_t>(i * 6), static_cast<uint8_t>(250 - i * 5),
                            static_cast<uint8_t>(i * i % 256)});
    }
  }
  return image;
}

TEST(PngInterop, OurFilesOpenInImageMagickWithTheSamePixels) {
  REQUIRE_CONVERT();
  struct Case {
    PngLayout layout;
    uint8_t colourType;  // IHDR colour type
  } cases[] = {{PngLayout::Palette, 3}, {PngLayout::Grey, 0}, {PngLayout::Rgb, 2}};
  for (const Case& c : cases) {
    PngImage image = Asymmetric(c.layout);
    std::string error;
    ASSERT_TRUE(WritePng("ours.png", image, &error)) << error;
    // Offset 25 is 8 signature bytes, 8 of chunk length and type, 8 of width and height, and 1 of
    // bit depth. The pixel comparison alone would not notice a palette picture stored as true
    // colour.
    EXPECT_EQ(ReadFile("ours.png")[25], c.colourType);
    EXPECT_EQ(MagickRgb("ours.png"), Rgb(image)) << "colour type " << int{c.colourType};
  }
}

TEST(PngInterop, ImageMagickFilesLoadInOurs) {
  REQUIRE_CONVERT();
  // The source picture, as raw RGB for ImageMagick to read.
  WriteFile("source.rgb", Rgb(Asymmetric(PngLayout::Rgb)));
  // Raw RGB carries no size, so 13x7 must agree with kWidth and kHeight. The trailing space
  // separates the arguments appended below.
  const std::string source = "-size 13x7 -depth 8 rgb:source.rgb ";
  struct Case {
    const char* name;
    std::string arguments;
    PngLayout layout;
    // Besides being the expected note, this selects the reference decoder in the last check of the
    // loop.
    bool reduced16;
    bool droppedAlpha;
  } cases[] = {
      {"palette", source + "-colors 40 png8:m.png", PngLayout::Palette, false, false},
      {"palette 4-bit", source + "-colors 12 png8:m.png", PngLayout::Palette, false, false},
      {"grey", source + "-colorspace gray -define png:color-type=0 png:m.png", PngLayout::Grey,
       false, false},
      {"grey 1-bit", source + "-monochrome png:m.png", PngLayout::Grey, false, false},
      {"rgb", source + "png24:m.png", PngLayout::Rgb, false, false},
      {"rgb interlaced", source + "-interlace PNG png24:m.png", PngLayout::Rgb, false, false},
      {"rgba", source + "-alpha set -channel A -fx 'i/w' +channel png32:m.png", PngLayout::Rgb,
       false, true},
      {"rgb 16-bit", source + "-depth 16 -fx 'u+j/977' png48:m.png", PngLayout::Rgb, true, false},
      {"grey 16-bit", source + "-colorspace gray -depth 16 -define png:color-type=0 png:m.png",
       PngLayout::Grey, true, false},
      {"rgba 16-bit", source + "-depth 16 -alpha set -channel A -fx 'j/h' +channel png64:m.png",
       PngLayout::Rgb, true, true},
  };
  for (const Case& c : cases) {
    // Each case writes the same name, so the previous case's file must not be left to be read
    // again.
    std::remove("m.png");
    ASSERT_TRUE(RunConvert(c.arguments)) << c.name;
    PngImage image;
    PngReadNotes notes;
    std::string error;
    ASSERT_TRUE(ReadPng("m.png", &image, &notes, &error)) << c.name << ": " << error;
    EXPECT_EQ(image.Layout, c.layout) << c.name;
    EXPECT_EQ(image.Width, kWidth) << c.name;
    EXPECT_EQ(image.Height, kHeight) << c.name;
    EXPECT_EQ(notes.Reduced16, c.reduced16) << c.name;
    EXPECT_EQ(notes.DroppedAlpha, c.droppedAlpha) << c.name;
    // For 16-bit files both sides keep the high byte; ImageMagick's rounding could differ by one.
    EXPECT_EQ(Rgb(image), c.reduced16 ? NetpbmHighBytes("m.png") : MagickRgb("m.png")) << c.name;
  }
}

}  // namespace
