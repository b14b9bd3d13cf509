// libFuzzer target of the decoder: the input is a compressed file (ORVA file, JFIF-family stream
// or JTIF file, whatever its first bytes say) decoded into a BitMap with DecompressToBitMap, as a
// palette result allowed (type 1) or as true colour (type 3, chosen by the low bit of the last
// byte), on one thread or on three (bit 1 of the last byte: workers, and the decoding ahead on
// the side thread that three threads bring). The decode must end with a status and leave no far block, DOS handle, EMS or XMS block
// or file behind (a leak aborts, so the fuzzer reports it like a crash). Writes are capped so
// that a header announcing a huge image fails to allocate a disk BitMap quickly.
//
// Seeds (fuzz/corpus/decompress_fuzz): the compressor's own ORVA (colour, grey, with palette, in
// field mode), JFIF and JTIF files in 1 x 1, 2 x 1 and 2 x 2 sampling, and cjpeg's files with
// restart markers and optimised tables.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "codec/codec_state.h"
#include "codec/decompress.h"
#include "core/bitmap.h"
#include "core/status.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/dos.h"
#include "platform/ems.h"
#include "platform/far_heap.h"
#include "platform/worker_pool.h"
#include "platform/xms.h"

namespace {

constexpr int64_t kWriteCap = 16 << 20;

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "after a decode: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* name = WriteFuzzInput(data, size);
  const uint32_t blocks = FarHeapBlocksInUse();
  LimitDosWrites(kWriteCap);
  const int16_t type =
      (size > 0 && (data[size - 1] & 1)) ? DECOMPRESS_TYPE_TRUE_COLOUR : DECOMPRESS_TYPE_PALETTE;
  ResetWorkers(size > 0 && (data[size - 1] & 2) ? 3 : 1);
  BitMap bitMap{};
  const int16_t status = DecompressToBitMap(name, &bitMap, type);
  Check(status == SUCCESS || status < 0, "a status that is neither success nor an error");
  Check(status == SUCCESS || !BitMapHasStorage(&bitMap), "storage kept after a failure");
  FreeBitMap(&bitMap);
  LimitDosWrites(-1);
  Check(CodecBusy() == CODEC_IDLE, "the codec left busy");
  Check(FarHeapBlocksInUse() == blocks, "far blocks left allocated");
  Check(DosOpenHandleCount() == 0, "DOS handles left open");
  Check(EmsHandlesInUse() == 0, "EMS handles left allocated");
  Check(XmsHandlesInUse() == 0, "XMS blocks left allocated");
  CheckOnlyInputLeft();
  return 0;
}
