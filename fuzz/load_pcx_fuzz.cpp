// libFuzzer target of LoadPcx: any input loads or fails with a status, leaking nothing.
#include "formats/pcx.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzLoader(LoadPcx, data, size);
  return 0;
}
