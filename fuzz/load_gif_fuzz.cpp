// libFuzzer target of LoadGif: any input loads or fails with a status, leaking nothing.
#include "formats/gif.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzLoader(LoadGif, data, size);
  return 0;
}
