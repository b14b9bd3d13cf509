// Test main: a fresh machine and a private working directory per test, and the leak checks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/dos.h"
#include "platform/ems.h"
#include "platform/far_heap.h"
#include "platform/machine.h"
#include "platform/work_memory.h"
#include "platform/xms.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Gives each test its own folder below a root made for the run, configures the virtual machine
// before and after it, and checks that nothing it allocated remains. OnTestStart records the block
// counts that OnTestEnd compares with, so the two work as a pair. main makes the root, registers
// the listener and removes the root after the run.
class MachineListener : public testing::EmptyTestEventListener {
 public:
  explicit MachineListener(fs::path root) : root_(std::move(root)) {}

  void OnTestStart(const testing::TestInfo& info) override {
    dir_ = root_ / (std::string(info.test_suite_name()) + "." + info.name());
    for (char& c : const_cast<std::string&>(dir_.native())) {
      if (c == '<' || c == '>' || c == ' ') c = '_';
    }
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    ConfigureMachine(orva_test::DefaultConfig());
    // Counted after the machine is configured, so blocks that were already in use at this point
    // are not taken for leaks.
    farBlocks_ = FarHeapBlocksInUse();
    workBlocks_ = WorkBlocksInUse();
  }

  void OnTestEnd(const testing::TestInfo&) override {
    EXPECT_EQ(FarHeapBlocksInUse(), farBlocks_) << "far blocks left allocated";
    EXPECT_EQ(WorkBlocksInUse(), workBlocks_) << "work memory left allocated";
    EXPECT_EQ(DosOpenHandleCount(), 0u) << "DOS handles left open";
    EXPECT_EQ(EmsHandlesInUse(), 0u) << "EMS handles left allocated";
    EXPECT_EQ(XmsHandlesInUse(), 0u) << "XMS blocks left allocated";
    for (const auto& entry : fs::directory_iterator(dir_)) {
      std::string name = entry.path().filename().string();
      // Such a name has 12 characters, as in OV123456.TMP, with the extension at index 8. The
      // length is tested first because compare throws when its start lies past the end.
      bool temporary =
          name.size() == 12 && name.compare(0, 2, "OV") == 0 && name.compare(8, 4, ".TMP") == 0;
      EXPECT_FALSE(temporary) << "temporary file left behind: " << name;
    }
    ConfigureMachine(orva_test::DefaultConfig());  // closes what a failing test left open
    fs::current_path(root_);
    fs::remove_all(dir_);
  }

 private:
  fs::path root_;
  fs::path dir_;
  uint32_t farBlocks_ = 0;
  uint32_t workBlocks_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  std::string pattern = (fs::temp_directory_path() / "orva-tests-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 2;
  // mkdtemp has replaced the X's inside pattern, so the root path can be built only now.
  fs::path root(pattern);
  testing::UnitTest::GetInstance()->listeners().Append(new MachineListener(root));
  int result = RUN_ALL_TESTS();
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(root);
  return result;
}
