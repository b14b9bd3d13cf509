// Helpers shared by the unit tests.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/status.h"
#include "platform/far_heap.h"

namespace orva_test {

// Reads and writes whole files for the tests and builds BitMaps in a chosen kind of storage.
// MakeBitMap turns a Kind into allocation options with StorageOptionsFor, then uses FlagFor to
// check where the BitMap really landed. Disk and DiskUncached share options and flag, and part
// only when MakeBitMap drops the cache.
MachineConfig DefaultConfig() {
  return MachineConfig{};
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> ListDirectory() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    names.push_back(entry.path().filename().string());
  }
  // The directory iterator's order is unspecified, so sorting gives the tests a stable list.
  std::sort(names.begin(), names.end());
  return names;
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Conventional:
      return "Conventional";
    case Kind::Ems:
      return "Ems";
    case Kind::Xms:
      return "Xms";
    case Kind::Disk:
      return "Disk";
    case Kind::DiskUncached:
      return "DiskUncached";
  }
  return "?";
}

uint16_t StorageOptionsFor(Kind kind) {
  switch (kind) {
    case Kind::Conventional:
      return MEM_ANY;
    case Kind::Ems:
      return MEM_EMS_OR_DISK;  // EMS first, disk as the fallback
    case Kind::Xms:
      return MEM_XMS_ONLY;
    case Kind::Disk:
    case Kind::DiskUncached:
      return MEM_DISK_ONLY;
  }
  return MEM_ANY;
}

uint16_t FlagFor(Kind kind) {
  switch (kind) {
    case Kind::Conventional:
      return BITMAP_CONVENTIONAL;
    case Kind::Ems:
      return BITMAP_EMS;
    case Kind::Xms:
      return BITMAP_XMS;
    case Kind::Disk:
    case Kind::DiskUncached:
      return BITMAP_DISK;
  }
  return 0;
}

// The old contents are overwritten, not freed, so pass a BitMap that owns nothing. A failed
// assertion returns only from this helper, and the calling test goes on.
void MakeBitMap(BitMap* bitMap, Kind kind, int16_t width, int16_t height, int16_t bits) {
  *bitMap = BitMap{};
  InitBitMap(bitMap, width, height, bits);
  ASSERT_EQ(AllocateBitMap(bitMap, StorageOptionsFor(kind)), SUCCESS) << KindName(kind);
  // Success alone is not enough: MEM_EMS_OR_DISK may succeed on disk, and a test asking for Ems
  // would then exercise the wrong storage.
  ASSERT_NE(bitMap->Flags & FlagFor(kind), 0) << KindName(kind);
  if (kind == Kind::DiskUncached) {
    // A disk BitMap whose cache could not be had: rows go straight to the file.
    FarFree(bitMap->CacheBuffer);
    bitMap->CacheBuffer = nullptr;
  }
}

}  // namespace orva_test
