// libFuzzer target of the orva tool's look at JPEG frame headers and TIFF directories (the words
// it prints for progressive JPEG and JPEG-compressed TIFF): any input gives an answer without
// reading out of bounds, and a frame it reports comes with the marker it found.
#include <cstdio>
#include <cstdlib>

#include "fuzz/support/fuzz_support.h"
#include "tools/cli/probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* name = WriteFuzzInput(data, size);
  JpegProbe jpeg = ProbeJpeg(name);
  if (jpeg.found && (jpeg.marker < 0xC0 || jpeg.marker > 0xCF)) {
    std::fprintf(stderr, "a frame with marker %02X\n", jpeg.marker);
    std::abort();
  }
  (void)UnsupportedJpegKind(jpeg);
  TiffProbe tiff = ProbeTiff(name);
  if (tiff.ownJtif && tiff.compression != 6) {
    std::fprintf(stderr, "own JTIF with compression %u\n", tiff.compression);
    std::abort();
  }
  (void)TiffCompressionName(tiff.compression);
  CheckOnlyInputLeft();
  return 0;
}
