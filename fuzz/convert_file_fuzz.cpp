// libFuzzer target of ConvertFile. The first two bytes of the input choose the conversion (source
// format, target format, bits per pixel and an optional resize to at most 64 × 64); the rest is
// the source file. The conversion must end with a status, leave the source file unchanged and,
// once its output is removed, leave no far block, handle, EMS or XMS block or other file.
// Writes are capped so that a header announcing a huge image fails instead of filling the disk.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "formats/convert.h"
#include "formats/file_info.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/dos.h"
#include "platform/ems.h"
#include "platform/far_heap.h"
#include "platform/xms.h"

namespace {

constexpr int16_t kSources[] = {FILE_FORMAT_PCX, FILE_FORMAT_GIF, FILE_FORMAT_TIFF, FILE_FORMAT_TGA,
                                FILE_FORMAT_BMP};
constexpr int16_t kTargets[] = {FILE_FORMAT_PCX, FILE_FORMAT_GIF, FILE_FORMAT_TIFF,
                                FILE_FORMAT_TGA, FILE_FORMAT_BMP, FILE_FORMAT_OS2_BMP};
constexpr int16_t kDepths[] = {1, 4, 8, 16, 24, 32, 0, 2};
constexpr char kOutputName[] = "output.img";
constexpr int64_t kWriteCap = 16 << 20;

void Fail(const char* what) {
  std::fprintf(stderr, "ConvertFile: %s\n", what);
  std::abort();
}

std::vector<uint8_t> Contents(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int16_t inFormat = kSources[(data[0] & 7) % 5];
  const int16_t outFormat = kTargets[(data[0] >> 3) % 6];
  const int16_t bits = kDepths[data[1] & 7];
  int16_t width = 0;
  int16_t height = 0;
  if (data[1] & 0x80) {
    width = static_cast<int16_t>(((data[1] >> 3) & 0x0F) * 4 + 1);
    height = static_cast<int16_t>((data[0] >> 6) * 16 + 3);
  }
  const char* name = WriteFuzzInput(data + 2, size - 2);
  const std::vector<uint8_t> before(data + 2, data + size);
  const uint32_t blocks = FarHeapBlocksInUse();

  LimitDosWrites(kWriteCap);
  ConvertFile(name, inFormat, kOutputName, outFormat, width, height, bits);
  LimitDosWrites(-1);

  if (Contents(name) != before) Fail("the source file changed");
  std::error_code error;
  std::filesystem::remove(kOutputName, error);
  if (FarHeapBlocksInUse() != blocks) Fail("far blocks left");
  if (DosOpenHandleCount() != 0) Fail("DOS handles left open");
  if (EmsHandlesInUse() != 0 || XmsHandlesInUse() != 0) Fail("EMS or XMS blocks left");
  CheckOnlyInputLeft();
  return 0;
}
