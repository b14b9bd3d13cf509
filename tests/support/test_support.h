// Support shared by the unit tests.
//
// The test main gives every test a freshly configured virtual machine and its own empty working
// directory (disk BitMaps make their temporary files there), and afterwards fails the test if a
// far block, a DOS handle, an EMS or XMS allocation or a temporary file was left behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "platform/machine.h"

namespace orva_test {

// The machine every test starts with (the defaults, independent of the host's ORVA_ variables).
MachineConfig DefaultConfig();

// Writes `bytes` to `path` (relative to the test's working directory).
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& path);
// Files in the working directory, sorted.
std::vector<std::string> ListDirectory();

// Storage kinds a test can ask for by name, and the machine and options that produce them.
enum class Kind { Conventional, Ems, Xms, Disk, DiskUncached };
const char* KindName(Kind kind);
// Storage options that put a BitMap in `kind` on the default machine.
uint16_t StorageOptionsFor(Kind kind);
// The storage flag a BitMap of `kind` carries.
uint16_t FlagFor(Kind kind);

// A BitMap of the given geometry allocated in `kind` (asserts success).
void MakeBitMap(BitMap* bitMap, Kind kind, int16_t width, int16_t height, int16_t bits);

}  // namespace orva_test
