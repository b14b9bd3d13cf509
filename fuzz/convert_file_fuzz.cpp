// libFuzzer target of ConvertFile. The first two bytes of the input choose the conversion (source
// format, target format, bits per pixel and an optional resize to at most 64 × 64); the rest is
// the source file. The conversion must end with a status, leave the source file unchanged and,
// once its output is removed, leave no far block, handle, EMS or XMS block or other file.
// Writes are capped so that a header announcing a huge image fails instead of filling the disk.
#include <cstddef>
#include <cstdint>

#include "formats/convert.h"
#include "formats/file_info.h"
#include "fuzz/support/fuzz_support.h"

namespace {

constexpr int16_t kSources[] = {FILE_FORMAT_PCX, FILE_FORMAT_GIF, FILE_FORMAT_TIFF, FILE_FORMAT_TGA,
                                FILE_FORMAT_BMP};
constexpr int16_t kTargets[] = {FILE_FORMAT_PCX, FILE_FORMAT_GIF, FILE_FORMAT_TIFF,
                                FILE_FORMAT_TGA, FILE_FORMAT_BMP, FILE_FORMAT_OS2_BMP};
constexpr int16_t kDepths[] = {1, 4, 8, 16, 24, 32, 0, 2};
constexpr char kOutputName[] = "output.img";

struct Choice {
  int16_t inFormat, outFormat, width, height, bits;
};

void Run(const char* input, const char* output, const void* context) {
  const auto* c = static_cast<const Choice*>(context);
  ConvertFile(input, c->inFormat, output, c->outFormat, c->width, c->height, c->bits);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Choice choice{kSources[(data[0] & 7) % 5], kTargets[(data[0] >> 3) % 6], 0, 0,
                kDepths[data[1] & 7]};
  if (data[1] & 0x80) {
    choice.width = static_cast<int16_t>(((data[1] >> 3) & 0x0F) * 4 + 1);
    choice.height = static_cast<int16_t>((data[0] >> 6) * 16 + 3);
  }
  FuzzFileOperation(data + 2, size - 2, kOutputName, Run, &choice);
  return 0;
}
