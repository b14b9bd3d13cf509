// Helpers of the VGA display tests: a machine with a chosen adapter, and looks at the simulated
// device (its video memory, its mode, its screen picture) rather than at the driver's records.
#pragma once

#include <cstdint>
#include <vector>

#include "display/vga/vga.h"
#include "platform/machine.h"
#include "platform/screen_picture.h"
#include "platform/vga_adapter.h"
#include "tests/support/test_support.h"

namespace vga_test {

inline void UseAdapter(VgaFamily family, uint32_t kb) {
  MachineConfig config = orva_test::DefaultConfig();
  config.vga = VgaConfig{family, kb};
  ConfigureMachine(config);
}

inline std::vector<uint8_t> Picture(int32_t* width, int32_t* height) {
  ScreenPicture picture;
  PictureOfVgaScreen(&picture);
  *width = picture.Width;
  *height = picture.Height;
  return picture.Rgb;
}

}  // namespace vga_test
