// libFuzzer target of GetFileInfo: any input is recognised or refused with -7 or -9, leaving no
// far block or DOS handle behind.
#include <cstdio>
#include <cstdlib>

#include "formats/file_info.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/dos.h"
#include "platform/far_heap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* name = WriteFuzzInput(data, size);
  uint32_t blocks = FarHeapBlocksInUse();
  FileInfo info{};
  int16_t status = GetFileInfo(name, &info);
  if (status != 1 && status != -7 && status != -9) {
    std::fprintf(stderr, "unexpected status %d\n", status);
    std::abort();
  }
  if (FarHeapBlocksInUse() != blocks || DosOpenHandleCount() != 0) {
    std::fprintf(stderr, "leak after GetFileInfo\n");
    std::abort();
  }
  return 0;
}
