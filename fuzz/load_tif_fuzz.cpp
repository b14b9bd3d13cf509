// libFuzzer target of LoadTif: any input loads or fails with a status, leaking nothing.
#include "formats/tiff.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzLoader(LoadTif, data, size);
  return 0;
}
