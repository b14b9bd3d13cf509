// libFuzzer target of the VGA screen paths: the input is shown through every file viewer (TGA,
// PCX, GIF, TIFF, BMP; at the file's own size, at a placed position and scaled) and through the
// decoder's screen sinks (ORVA file, JFIF-family stream or JTIF file viewed directly), on an
// adapter chosen by the low bits of the last byte: a high-colour SuperVGA (Trident, 1 MB), a
// 256-colour one with little memory (ET4000, 256 KB) or plain VGA (mode 13h only). Each view
// must end with a status, never draw outside video memory, and leave no far block, DOS handle,
// EMS or XMS block or file behind and the codec idle.
//
// Seeds (fuzz/corpus/view_on_vga_fuzz): small files of each format from the loaders' seeds and
// two compressed files from the decoder's.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "codec/codec_state.h"
#include "codec/decompress_vga.h"
#include "core/status.h"
#include "display/vga/vga_view.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/dos.h"
#include "platform/ems.h"
#include "platform/far_heap.h"
#include "platform/machine.h"
#include "platform/vga_adapter.h"
#include "platform/xms.h"

namespace {

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "VGA fuzz: %s\n", what);
  std::abort();
}

void Machine(uint8_t choice) {
  MachineConfig config;
  config.emsKb = 4 * 1024;
  config.xmsKb = 4 * 1024;
  config.targaBoard = 0;
  static const char* const kAdapters[] = {"trident:1024", "et4000:256", "vga", "trident:1024"};
  ParseVgaSetting(kAdapters[choice & 3], &config.vga);
  ConfigureMachine(config);
}

using FileViewer = int16_t (*)(const char*, int16_t, int16_t, int16_t, int16_t);

void CheckStatus(int16_t status) {
  Check(status == SUCCESS || status <= 0, "a status that is neither success nor an error");
  Check(CodecBusy() == CODEC_IDLE, "the codec left busy");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* name = WriteFuzzInput(data, size);
  Machine(size > 0 ? data[size - 1] : 0);
  const uint32_t blocks = FarHeapBlocksInUse();
  const FileViewer viewers[] = {ViewTgaOnVga, ViewPcxOnVga, ViewGifOnVga, ViewTifOnVga,
                                ViewBmpOnVga};
  struct Placement {
    int16_t width, height, x, y;
  };
  const Placement placements[] = {{0, 0, 0, 0}, {0, 0, 630, 470}, {37, 23, 5, 5}};
  for (FileViewer view : viewers) {
    for (const Placement& p : placements)
      CheckStatus(view(name, p.width, p.height, p.x, p.y));
  }
  for (int16_t at : {0, 600})
    CheckStatus(ViewCompressedOnVga(name, at, at));
  Check(FarHeapBlocksInUse() == blocks, "far blocks left allocated");
  Check(DosOpenHandleCount() == 0, "DOS handles left open");
  Check(EmsHandlesInUse() == 0 && XmsHandlesInUse() == 0, "EMS or XMS memory left allocated");
  CheckOnlyInputLeft();
  return 0;
}
