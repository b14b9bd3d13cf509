// The virtual PC as a whole: its settings and its reset.
//
// Settings come from environment variables with the prefix ORVA_ (read by MachineConfigFromHost)
// or, in tests, from a MachineConfig passed to ConfigureMachine. The defaults describe a
// well-equipped machine: 600 KB of free conventional memory, 256 MB each of expanded and extended
// memory (enough for a 30-megapixel true-colour image in either).
//
//   ORVA_CONV_KB   free conventional memory for the far heap, in KB      (default 600)
//   ORVA_EMS_KB    expanded memory, in KB; 0 = no expanded memory manager  (default 262144)
//   ORVA_XMS_KB    extended memory, in KB; 0 = no XMS driver              (default 262144)
//   ORVA_TARGA_BOARD    TARGA board: 8, 16, 24, 32 or none                 (default 16)
//   ORVA_TARGA_PORT     the board's base port, hexadecimal                 (default 220)
//   ORVA_TARGA_SEGMENT  the segment of its memory window, hexadecimal      (default A000)
//   ORVA_THREADS        threads of a codec run, the calling one included; 1 = no worker
//                       threads (default: the host's processors)
//   ORVA_VGA       display adapter, family[:KB] (platform/vga_adapter.h)  (default trident:1024)
#pragma once

#include <cstdint>

#include "platform/vga_adapter.h"

struct MachineConfig {
  uint32_t conventionalKb = 600;
  uint32_t emsKb = 256 * 1024;
  uint32_t xmsKb = 256 * 1024;
  uint8_t emsVersion = 0x40;       // LIM 4.0, BCD
  int16_t targaBoard = 16;         // 8, 16, 24 or 32; 0 = no board
  uint16_t targaPort = 0x220;      // the board's base port
  uint16_t targaSegment = 0xA000;  // the segment of its memory window
  uint16_t threads = 0;            // codec threads; 0 = the host's processors
  VgaConfig vga;                   // a SuperVGA with high colour and 1 MB
};

// The defaults overridden by the ORVA_ environment variables of the host.
MachineConfig MachineConfigFromHost();
// Resets every device of the machine and applies `config`: memory managers lose their blocks,
// DOS closes its handles, the keyboard buffer empties, the address space is cleared.
void ConfigureMachine(const MachineConfig& config);
// The configuration the machine runs with now.
const MachineConfig& CurrentMachineConfig();
// Increases with every reset, so that software that remembers what it detected (the EMS check)
// can tell that the machine changed under it.
uint32_t MachineGeneration();
// Configures the machine from the host the first time it is needed.
void EnsureMachineStarted();
