// Replay driver for the fuzz targets without libFuzzer: every file named on the command line, and
// every regular file of every folder named there, goes once through LLVMFuzzerTestOneInput. With
// --prefixes each input is also replayed cut short at every length below its own (up to
// kMaxPrefixLength), so that a corpus of valid files also checks every truncation point.
//
// A target reports a finding by aborting (or through the sanitizers), which fails the run; the
// name of the input being replayed is printed first so that the failing file is known, and
// --verbose prints every prefix length as well (rerun the one file with it to find the length).
//
// The inputs are read before anything runs: the targets move the working directory into a
// private temporary folder of their own.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxPrefixLength = 4096;

struct Input {
  std::string name;
  std::vector<uint8_t> bytes;
};

bool ReadInput(const fs::path& path, std::vector<Input>* inputs) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
    return false;
  }
  Input input;
  input.name = path.string();
  input.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  inputs->push_back(std::move(input));
  return true;
}

// A missing folder is not an error: a target may have no regression files yet.
bool CollectPath(const fs::path& path, std::vector<Input>* inputs) {
  std::error_code error;
  if (!fs::exists(path, error)) {
    std::fprintf(stderr, "replay: %s does not exist (skipped)\n", path.c_str());
    return true;
  }
  if (!fs::is_directory(path, error)) return ReadInput(path, inputs);
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(path, error)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    if (!ReadInput(file, inputs)) return false;
  }
  return true;
}

void Run(const Input& input, size_t length, bool announce) {
  if (announce) {
    std::fprintf(stderr, "replay: %s (%zu bytes)\n", input.name.c_str(), length);
    std::fflush(stderr);
  }
  // A copy of exactly `length` bytes, so that a read past the end is caught by the sanitizers.
  std::vector<uint8_t> bytes(input.bytes.begin(), input.bytes.begin() + length);
  LLVMFuzzerTestOneInput(bytes.empty() ? nullptr : bytes.data(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  bool prefixes = false;
  bool verbose = false;
  std::vector<Input> inputs;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--prefixes") == 0) {
      prefixes = true;
      continue;
    }
    if (std::strcmp(argv[i], "--verbose") == 0) {
      verbose = true;
      continue;
    }
    if (!CollectPath(fs::absolute(argv[i]), &inputs)) return 2;
  }
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);

  // The targets that write their input in the working directory get a private one here.
  std::string pattern = (fs::temp_directory_path() / "orva-replay-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 2;
  const fs::path scratch(pattern);
  fs::current_path(scratch);

  size_t runs = 0;
  for (const Input& input : inputs) {
    Run(input, input.bytes.size(), true);
    ++runs;
    if (!prefixes) continue;
    const size_t limit = std::min(input.bytes.size(), kMaxPrefixLength + 1);
    for (size_t length = 0; length < limit; ++length) {
      Run(input, length, verbose);
      ++runs;
    }
  }
  fs::current_path(fs::temp_directory_path());
  std::error_code error;
  fs::remove_all(scratch, error);
  std::printf("replay: %zu inputs, %zu runs, no finding\n", inputs.size(), runs);
  return 0;
}
