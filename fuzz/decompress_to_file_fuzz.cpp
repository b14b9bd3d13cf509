// libFuzzer target of the decompress operations that write a file: the first byte of the input
// chooses the operation and output code (TGA 0..3, BMP 4, 5, 24, 104, 108, 124, TIFF 7 and 8,
// PCX 9, GIF 10), the rest is the compressed file (ORVA, JFIF or JTIF). The operation must end
// with a status, leave its input unchanged and the codec idle and, once its output is removed,
// leave no far block, handle, EMS or XMS block or other file. Writes are capped so that a header
// announcing a huge image fails instead of filling the disk.
#include <cstddef>
#include <cstdint>

#include "codec/decompress.h"
#include "fuzz/support/fuzz_support.h"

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

void Run(const char* input, const char* output, const void* context) {
  const auto* operation = static_cast<const Operation*>(context);
  operation->decompress(input, output, operation->code);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  FuzzFileOperation(data + 1, size - 1, kOutputName, Run, &kOperations[data[0] % kOperationCount]);
  return 0;
}
