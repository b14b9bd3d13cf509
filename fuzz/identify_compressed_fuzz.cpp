// libFuzzer target for compressed-file identification: the input is classified as a prefix and,
// written to a file, identified with the file-information check. Either must end with one of
// the defined results, leaving no far block allocated and no DOS handle open.
#include <cstdint>
#include <cstdlib>

#include "codec/identify.h"
#include "core/status.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/dos.h"
#include "platform/far_heap.h"

namespace {

bool Defined(int16_t result) {
  return result == ERR_UNRECOGNISED_FILE ||
         (result >= IDENTIFIED_TGA && result <= IDENTIFIED_JTIF && result != 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IdentifiedFile record{};
  const int16_t prefix = ClassifyCompressedPrefix(
      data, static_cast<uint32_t>(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : size), &record);
  if (!Defined(prefix)) std::abort();
  const char* name = WriteFuzzInput(data, size);
  const uint32_t blocks = FarHeapBlocksInUse();
  const int16_t result = IdentifyCompressedFile(name);
  if (!Defined(result)) std::abort();
  // The file check can only turn a recognised kind into "unrecognised", never into another kind.
  if (result != prefix && result != ERR_UNRECOGNISED_FILE) std::abort();
  if (FarHeapBlocksInUse() != blocks || DosOpenHandleCount() != 0) std::abort();
  return 0;
}
