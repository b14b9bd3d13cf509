// libFuzzer target of LoadTga: any input loads or fails with a status, leaking nothing.
#include "formats/tga.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzLoader(LoadTga, data, size);
  return 0;
}
