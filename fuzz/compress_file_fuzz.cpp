// libFuzzer target of the compress operations that read an image file (CompressTgaFile,
// CompressPcxFile, CompressGifFile, CompressTifFile, CompressBmpFile): the compression source
// openers and the compress driver's own direct TGA reader. The first byte of the input chooses
// the operation (bits 0-2, modulo 5) and the container (bits 3-5: ORVA, JFIF, JTIF, ORVA1JFIF,
// ORVA1JTIF, ORVA2JFIF, ORVA2JTF, and ORVA with a palette), the rest is the source file. The run
// must end with a status, leave the source unchanged and the codec idle and, once its output is
// removed, leave no far block, handle, EMS or XMS block or other file. Writes are capped so that
// a header announcing a huge image fails instead of filling the disk.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "codec/codec_state.h"
#include "codec/compress.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/dos.h"
#include "platform/ems.h"
#include "platform/far_heap.h"
#include "platform/xms.h"

namespace {

using CompressFn = int16_t (*)(const char*, const char*, int16_t, int16_t, int16_t);

constexpr CompressFn kOperations[] = {CompressTgaFile, CompressPcxFile, CompressGifFile,
                                      CompressTifFile, CompressBmpFile};
constexpr char kOutputName[] = "output.jpg";
constexpr int64_t kWriteCap = 16 << 20;

void Fail(const char* what) {
  std::fprintf(stderr, "compress a file: %s\n", what);
  std::abort();
}

std::vector<uint8_t> Contents(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const CompressFn compress = kOperations[(data[0] & 7) % 5];
  const int16_t container = static_cast<int16_t>((data[0] >> 3) & 7);
  const int16_t format = container == 7 ? 0 : container;
  const int16_t savePalette = container == 7 ? 1 : 0;
  const int16_t qfactor = static_cast<int16_t>(data[0] & 0x80 ? 90 : 25);
  const char* name = WriteFuzzInput(data + 1, size - 1);
  const std::vector<uint8_t> before(data + 1, data + size);
  const uint32_t blocks = FarHeapBlocksInUse();

  LimitDosWrites(kWriteCap);
  compress(name, kOutputName, format, qfactor, savePalette);
  LimitDosWrites(-1);

  if (Contents(name) != before) Fail("the source file changed");
  std::error_code error;
  std::filesystem::remove(kOutputName, error);
  if (CodecBusy() != CODEC_IDLE) Fail("the codec left busy");
  if (FarHeapBlocksInUse() != blocks) Fail("far blocks left");
  if (DosOpenHandleCount() != 0) Fail("DOS handles left open");
  if (EmsHandlesInUse() != 0 || XmsHandlesInUse() != 0) Fail("EMS or XMS blocks left");
  CheckOnlyInputLeft();
  return 0;
}
