// libFuzzer target of the compress operations that read an image file (CompressTgaFile,
// CompressPcxFile, CompressGifFile, CompressTifFile, CompressBmpFile): the compression source
// openers and the compress driver's own direct TGA reader. The first byte of the input chooses
// the operation (bits 0-2, modulo 5) and the container (bits 3-5: ORVA, JFIF, JTIF, ORVA1JFIF,
// ORVA1JTIF, ORVA2JFIF, ORVA2JTF, and ORVA with a palette), the rest is the source file. The run
// must end with a status, leave the source unchanged and the codec idle and, once its output is
// removed, leave no far block, handle, EMS or XMS block or other file. Writes are capped so that
// a header announcing a huge image fails instead of filling the disk.
#include <cstddef>
#include <cstdint>

#include "codec/compress.h"
#include "fuzz/support/fuzz_support.h"

namespace {

using CompressFn = int16_t (*)(const char*, const char*, int16_t, int16_t, int16_t);

constexpr CompressFn kOperations[] = {CompressTgaFile, CompressPcxFile, CompressGifFile,
                                      CompressTifFile, CompressBmpFile};
constexpr char kOutputName[] = "output.jpg";

struct Choice {
  CompressFn compress;
  int16_t format;
  int16_t qfactor;
  int16_t savePalette;
};

void Run(const char* input, const char* output, const void* context) {
  const auto* c = static_cast<const Choice*>(context);
  c->compress(input, output, c->format, c->qfactor, c->savePalette);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int16_t container = static_cast<int16_t>((data[0] >> 3) & 7);
  const Choice choice{kOperations[(data[0] & 7) % 5], container == 7 ? int16_t{0} : container,
                      static_cast<int16_t>(data[0] & 0x80 ? 90 : 25),
                      container == 7 ? int16_t{1} : int16_t{0}};
  FuzzFileOperation(data + 1, size - 1, kOutputName, Run, &choice);
  return 0;
}
