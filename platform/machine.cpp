// Machine settings and reset.
#include "platform/machine.h"

#include <cstdlib>

#include "platform/address_space.h"
#include "platform/dos.h"
#include "platform/ems.h"
#include "platform/far_heap.h"
#include "platform/keyboard.h"
#include "platform/ports.h"
#include "platform/registers.h"
#include "platform/screen_picture.h"
#include "platform/vga_adapter.h"
#include "platform/video_bios.h"
#include "platform/xms.h"

namespace {

MachineConfig current;
uint32_t generation = 0;
bool started = false;

uint32_t Setting(const char* name, uint32_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  unsigned long value = std::strtoul(text, &end, 10);
  if (end == nullptr || *end != '\0' || value > 0x3FFFFFul) return fallback;
  return static_cast<uint32_t>(value);
}

}  // namespace

MachineConfig MachineConfigFromHost() {
  MachineConfig config;
  config.conventionalKb = Setting("ORVA_CONV_KB", config.conventionalKb);
  config.emsKb = Setting("ORVA_EMS_KB", config.emsKb);
  config.xmsKb = Setting("ORVA_XMS_KB", config.xmsKb);
  ParseVgaSetting(std::getenv("ORVA_VGA"), &config.vga);  // an unknown setting keeps the default
  return config;
}

void ConfigureMachine(const MachineConfig& config) {
  current = config;
  started = true;
  ++generation;
  ClearAddressSpace();
  ClearServiceHandlers();
  ResetPorts();
  ResetVideoBios();
  ResetPictureSources();
  ResetFarHeap(config.conventionalKb * 1024);
  ResetDos();
  ResetKeyboard();
  ResetEms(config.emsKb / 16, config.emsVersion);
  ResetXms(config.xmsKb);
  ResetVgaAdapter(config.vga);
}

const MachineConfig& CurrentMachineConfig() {
  return current;
}

uint32_t MachineGeneration() {
  EnsureMachineStarted();
  return generation;
}

void EnsureMachineStarted() {
  if (!started) ConfigureMachine(MachineConfigFromHost());
}
