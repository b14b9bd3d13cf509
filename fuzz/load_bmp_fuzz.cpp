// libFuzzer target of LoadBmp: any input loads or fails with a status, leaking nothing.
#include "formats/bmp.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzLoader(LoadBmp, data, size);
  return 0;
}
