// libFuzzer target of the TARGA board's decoder sink: the input is a compressed file (ORVA file,
// JFIF-family stream or JTIF file) decoded straight onto a 16-, 24- or 32-bit board (the low bits
// of the last byte choose) at the origin (shrink-to-fit) and near the screen's top right corner.
// Each decode must end with a status, never write outside the board's window, and leave no far
// block, DOS handle or file behind and the codec idle. The input is also read as a TARGASET
// value: every setting must stay within its limits.
//
// Seeds (fuzz/corpus/view_compressed_on_targa_fuzz): five of the decoder's seeds (ORVA in field
// mode and grey, JFIF 2 x 2, JTIF 1 x 1, cjpeg with restart markers).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "codec/codec_state.h"
#include "core/status.h"
#include "display/targa/targa.h"
#include "display/targa/targa_codec.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/dos.h"
#include "platform/far_heap.h"

namespace {

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "TARGA fuzz: %s\n", what);
  std::abort();
}

void CheckSettings(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size < 256 ? size : 256);
  TargaContext t;
  SetTargaDefaults(&t);
  ParseTargaSet(&t, text.c_str());
  Check(t.SettingP >= 1 && t.SettingP <= 241, "P out of range");
  Check(t.SettingX >= -10 && t.SettingX <= 10, "X out of range");
  Check(t.SettingC >= 0 && t.SettingC <= 31 && t.SettingH >= 0 && t.SettingH <= 31, "C or H");
  Check(t.SettingS >= 0 && t.SettingS <= 7 && t.SettingIN >= 0 && t.SettingIN <= 3, "S or I");
  ParseTargaBase(&t, text.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckSettings(data, size);
  const char* name = WriteFuzzInput(data, size);
  const uint32_t blocks = FarHeapBlocksInUse();
  const int16_t kinds[] = {16, 24, 32, 16};
  const int16_t kind = kinds[size > 0 ? data[size - 1] & 3 : 0];
  Check(OpenTarga(kind) == 1, "the board did not open");
  for (const int16_t at : {0, 470}) {
    const int16_t status = ViewCompressedOnTarga(name, at, at);
    Check(status == SUCCESS || status < 0, "a status that is neither success nor an error");
    Check(CodecBusy() == CODEC_IDLE, "the codec left busy");
  }
  CloseTarga();
  Check(FarHeapBlocksInUse() == blocks, "far blocks left allocated");
  Check(DosOpenHandleCount() == 0, "DOS handles left open");
  CheckOnlyInputLeft();
  return 0;
}
