// Set-up and leak checks shared by the loader fuzz targets.
#include "fuzz/support/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "codec/codec_state.h"
#include "platform/dos.h"
#include "platform/ems.h"
#include "platform/far_heap.h"
#include "platform/machine.h"
#include "platform/xms.h"

namespace {

constexpr char kInputName[] = "input.img";
// Empty until StartOnce has run, so it serves both as the "already set up" flag and as the path
// that RemoveDirectory deletes at exit.
std::string directory;

void RemoveDirectory() {
  if (!directory.empty()) std::filesystem::remove_all(directory);
}

// Runs in full on the first input only; later inputs reuse the same folder and machine. mkdtemp
// replaces the X's of the pattern in place, so the string then holds the real folder name. The
// change of working directory is what lets the rest of this file use bare file names and scan ".".
void StartOnce() {
  if (!directory.empty()) return;
  std::string pattern = (std::filesystem::temp_directory_path() / "orva-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  directory = pattern;
  std::filesystem::current_path(directory);
  std::atexit(RemoveDirectory);
  // Small expanded and extended memories keep huge declared images from costing time.
  MachineConfig config;
  config.emsKb = 4 * 1024;
  config.xmsKb = 4 * 1024;
  ConfigureMachine(config);
}

constexpr int64_t kWriteCap = 16 << 20;

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "left after an input: %s\n", what);
  std::abort();
}

// A file that cannot be opened reads as empty, so a deleted input shows up as changed unless it
// was empty to begin with.
std::vector<uint8_t> Contents(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `blocks` is the far block count taken before the code under test ran; handles and EMS/XMS blocks
// are compared with zero instead.
void CheckNothingLeft(uint32_t blocks) {
  Check(FarHeapBlocksInUse() == blocks, "far blocks");
  Check(DosOpenHandleCount() == 0, "DOS handles");
  Check(EmsHandlesInUse() == 0, "EMS handles");
  Check(XmsHandlesInUse() == 0, "XMS blocks");
  CheckOnlyInputLeft();
}

// Reads the first rows, then the last, the middle and the first again: forward, far forward
// and backward requests of a row source, at a cost that does not grow with a declared height.
void ReadRows(BitMap* bitMap) {
  std::vector<uint8_t> row(bitMap->BytesPerLine + 4u);
  const int16_t height = bitMap->Height;
  for (int16_t y = 0; y < height && y < 48; ++y) {
    GetBitMapRow(bitMap, row.data(), y, bitMap->BytesPerLine);
  }
  // For a height of 100 this asks for rows 99, 50 and 0.
  for (int32_t y : {height - 1, height / 2, 0}) {
    if (y >= 0) GetBitMapRow(bitMap, row.data(), static_cast<int16_t>(y), bitMap->BytesPerLine);
  }
}

}  // namespace

void CheckOnlyInputLeft() {
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    if (entry.path().filename() == kInputName) continue;
    std::fprintf(stderr, "file left in the working directory: %s\n",
                 entry.path().filename().c_str());
    std::abort();
  }
}

// Has to come before the other helpers, since it triggers the set-up. The stream is closed on
// return, so the caller can open the file at once with all its bytes in it.
const char* WriteFuzzInput(const uint8_t* data, size_t size) {
  StartOnce();
  std::ofstream out(kInputName, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return kInputName;
}

void FuzzLoader(LoaderFn load, const uint8_t* data, size_t size) {
  const char* name = WriteFuzzInput(data, size);
  const uint32_t blocks = FarHeapBlocksInUse();
  // Memory storage without the disk (a disk BitMap is pre-filled, which only costs time).
  for (uint16_t options : {uint16_t{MEM_ANY | MEM_NO_DISK}, MEM_KEEP_IN_FILE}) {
    BitMap bitMap{};
    int16_t status = load(name, &bitMap, LOAD_TO_BITMAP, options, 0, 0);
    if (status == 1 && BitMapHasStorage(&bitMap)) {
      ReadRows(&bitMap);
      FreeBitMap(&bitMap);
    }
    // Reached after both outcomes: a successful load has just been freed, and a failed one must
    // not have kept storage.
    Check(!BitMapHasStorage(&bitMap), "storage after a failed load");
  }
  CheckNothingLeft(blocks);
}

void FuzzFileOperation(const uint8_t* data, size_t size, const char* output,
                       void (*operation)(const char* input, const char* output,
                                         const void* context),
                       const void* context) {
  const char* name = WriteFuzzInput(data, size);
  const std::vector<uint8_t> before(data, data + size);
  const uint32_t blocks = FarHeapBlocksInUse();
  LimitDosWrites(kWriteCap);
  // No status comes back: a refused input is fine, and only the side effects are judged.
  operation(name, output, context);
  LimitDosWrites(-1);
  Check(Contents(name) == before, "the input file changed");
  std::error_code error;
  // The error_code overload tolerates a missing output. The removal must precede CheckNothingLeft,
  // which would count the output as a leftover.
  std::filesystem::remove(output, error);
  Check(CodecBusy() == CODEC_IDLE, "the codec busy");
  CheckNothingLeft(blocks);
}
