// Machine settings and reset.
#include "platform/machine.h"

#include <cstdlib>
#include <string>

#include "platform/address_space.h"
#include "platform/console.h"
#include "platform/crtc_status.h"
#include "platform/dos.h"
#include "platform/ems.h"
#include "platform/far_heap.h"
#include "platform/keyboard.h"
#include "platform/ports.h"
#include "platform/registers.h"
#include "platform/screen_picture.h"
#include "platform/targa_board.h"
#include "platform/text_screen.h"
#include "platform/vga_adapter.h"
#include "platform/video_bios.h"
#include "platform/worker_pool.h"
#include "platform/xms.h"

namespace {

// Holds the active configuration and rebuilds the device models from it. Settings are read from
// the environment over the defaults, a malformed one falling back to its default, and
// ConfigureMachine then runs the resets in order. Callers that need a machine go through
// EnsureMachineStarted, which does this once on demand.
MachineConfig current;
uint32_t generation = 0;
bool started = false;

uint32_t Setting(const char* name, uint32_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  unsigned long value = std::strtoul(text, &end, 10);
  // The whole text must be a number. The upper limit of 4194303 KB still fits 32 bits once
  // multiplied by 1024, as ConfigureMachine does for conventional memory.
  if (end == nullptr || *end != '\0' || value > 0x3FFFFFul) return fallback;
  return static_cast<uint32_t>(value);
}

// A 16-bit hexadecimal setting (port or segment).
uint16_t HexSetting(const char* name, uint16_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  unsigned long value = std::strtoul(text, &end, 16);
  if (end == nullptr || *end != '\0' || value > 0xFFFFul) return fallback;
  return static_cast<uint16_t>(value);
}

int16_t BoardSetting(const char* name, int16_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  const std::string value(text);
  if (value == "none") return 0;
  // Matching the exact texts first means std::stoi gets nothing it could throw on.
  if (value == "8" || value == "16" || value == "24" || value == "32") {
    return static_cast<int16_t>(std::stoi(value));
  }
  return fallback;
}

}  // namespace

MachineConfig MachineConfigFromHost() {
  MachineConfig config;
  config.conventionalKb = Setting("ORVA_CONV_KB", config.conventionalKb);
  config.emsKb = Setting("ORVA_EMS_KB", config.emsKb);
  config.xmsKb = Setting("ORVA_XMS_KB", config.xmsKb);
  const uint32_t threads = Setting("ORVA_THREADS", config.threads);
  // Clamped because a plain cast would turn 65536 into 0, which means the host's processors.
  config.threads = static_cast<uint16_t>(threads > 0xFFFF ? 0xFFFF : threads);
  config.targaBoard = BoardSetting("ORVA_TARGA_BOARD", config.targaBoard);
  config.targaPort = HexSetting("ORVA_TARGA_PORT", config.targaPort);
  config.targaSegment = HexSetting("ORVA_TARGA_SEGMENT", config.targaSegment);
  ParseVgaSetting(std::getenv("ORVA_VGA"), &config.vga);  // an unknown setting keeps the default
  return config;
}

void ConfigureMachine(const MachineConfig& config) {
  current = config;
  // Set before the resets, so that one reaching EnsureMachineStarted does not start a second
  // configuration inside this one.
  started = true;
  ++generation;
  // Memory and handler tables are cleared before the devices reset, because those resets write
  // into them: ResetKeyboard stores its buffer pointers and installs interrupt 16h.
  ClearAddressSpace();
  ClearServiceHandlers();
  ResetPorts();
  ResetVideoBios();
  ResetTextScreen();
  ResetCrtcStatus();
  ResetPictureSources();
  ResetFarHeap(config.conventionalKb * 1024);
  ResetDos();
  ResetKeyboard();
  ResetConsole();
  // Expanded memory is counted in 16 KB pages, so 262144 KB gives 16384 pages.
  ResetEms(config.emsKb / 16, config.emsVersion);
  ResetXms(config.xmsKb);
  ResetWorkers(config.threads);
  ResetTargaBoard(TargaBoardSettings{config.targaBoard, config.targaPort, config.targaSegment});
  ResetVgaAdapter(config.vga);
}

const MachineConfig& CurrentMachineConfig() {
  return current;
}

uint32_t MachineGeneration() {
  // Starting first means that the result is at least 1 for the first machine.
  EnsureMachineStarted();
  return generation;
}

void EnsureMachineStarted() {
  if (!started) ConfigureMachine(MachineConfigFromHost());
}
