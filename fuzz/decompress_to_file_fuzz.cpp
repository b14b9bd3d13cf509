// libFuzzer target of the decompress operations that write a file: the first byte of the input
// chooses the operation and output code (TGA 0..3, BMP 4, 5, 24, 104, 108, 124, TIFF 7 and 8,
// PCX 9, GIF 10), the rest is the compressed file (ORVA, JFIF or JTIF). The operation must end
// with a status, leave its input unchanged and the codec idle and, once its output is removed,
// leave no far block, handle, EMS or XMS block or other file. Writes are capped so that a header
// announcing a huge image fails instead of filling the disk.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "codec/codec_state.h"
#include "codec/decompress.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/dos.h"
#include "platform/ems.h"
#include "platform/far_heap.h"
#include "platform/xms.h"

namespace {

using DecompressFn = int16_t (*)(const char*, const char*, int16_t);

struct Operation {
  DecompressFn decompress;
  int16_t code;
};

constexpr Operation kOperations[] = {
    {DecompressToTga, DECOMPRESS_TGA8},     {DecompressToTga, DECOMPRESS_TGA16},
    {DecompressToTga, DECOMPRESS_TGA24},    {DecompressToTga, DECOMPRESS_TGA32},
    {DecompressToBmp, DECOMPRESS_BMP4},     {DecompressToBmp, DECOMPRESS_BMP8},
    {DecompressToBmp, DECOMPRESS_BMP24},    {DecompressToBmp, DECOMPRESS_OS2_BMP4},
    {DecompressToBmp, DECOMPRESS_OS2_BMP8}, {DecompressToBmp, DECOMPRESS_OS2_BMP24},
    {DecompressToTif, DECOMPRESS_TIF8},     {DecompressToTif, DECOMPRESS_TIF24},
    {DecompressToPcx, DECOMPRESS_PCX},      {DecompressToGif, DECOMPRESS_GIF},
};
constexpr size_t kOperationCount = sizeof(kOperations) / sizeof(kOperations[0]);
constexpr char kOutputName[] = "output.img";
constexpr int64_t kWriteCap = 16 << 20;

void Fail(const char* what) {
  std::fprintf(stderr, "decompress to a file: %s\n", what);
  std::abort();
}

std::vector<uint8_t> Contents(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const Operation& operation = kOperations[data[0] % kOperationCount];
  const char* name = WriteFuzzInput(data + 1, size - 1);
  const std::vector<uint8_t> before(data + 1, data + size);
  const uint32_t blocks = FarHeapBlocksInUse();

  LimitDosWrites(kWriteCap);
  operation.decompress(name, kOutputName, operation.code);
  LimitDosWrites(-1);

  if (Contents(name) != before) Fail("the input file changed");
  std::error_code error;
  std::filesystem::remove(kOutputName, error);
  if (CodecBusy() != CODEC_IDLE) Fail("the codec left busy");
  if (FarHeapBlocksInUse() != blocks) Fail("far blocks left");
  if (DosOpenHandleCount() != 0) Fail("DOS handles left open");
  if (EmsHandlesInUse() != 0 || XmsHandlesInUse() != 0) Fail("EMS or XMS blocks left");
  CheckOnlyInputLeft();
  return 0;
}
