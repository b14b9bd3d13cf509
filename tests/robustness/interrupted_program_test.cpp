// The orva program interrupted in the middle of a conversion whose image lives in a temporary
// disk file (no expanded or extended memory): SIGINT and SIGTERM end it, its temporary files go
// with it, and the source file is as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/status.h"
#include "formats/tga.h"
#include "tests/support/test_support.h"

namespace {

bool IsTemporary(const std::string& name) {
  return name.size() == 12 && name.compare(0, 2, "OV") == 0 && name.compare(8, 4, ".TMP") == 0;
}

bool AnyTemporary() {
  for (const std::string& name : orva_test::ListDirectory()) {
    if (IsTemporary(name)) return true;
  }
  return false;
}

// A 1600 × 1200 picture at 24 bits: about 5.8 MB, so that the conversion runs long enough.
void WriteLargeSource() {
  BitMap bitMap{};
  orva_test::MakeBitMap(&bitMap, orva_test::Kind::Xms, 1600, 1200, 24);
  std::vector<uint8_t> row(bitMap.BytesPerLine);
  for (int16_t y = 0; y < bitMap.Height; ++y) {
    for (size_t i = 0; i < row.size(); ++i)
      row[i] = static_cast<uint8_t>(i * 3 + y);
    PutBitMapRow(&bitMap, row.data(), y, bitMap.BytesPerLine);
  }
  ASSERT_EQ(SaveTga("large.tga", &bitMap, 24), SUCCESS);
  FreeBitMap(&bitMap);
}

TEST(InterruptedProgram, SignalsRemoveTheTemporaryFilesOfAConversion) {
  const std::string program = std::string(ORVA_BIN_DIR) + "/orva";
  if (access(program.c_str(), X_OK) != 0) GTEST_SKIP() << program << " is not built";
  WriteLargeSource();
  const std::vector<uint8_t> source = orva_test::ReadFile("large.tga");
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setenv("ORVA_EMS_KB", "0", 1);
      setenv("ORVA_XMS_KB", "0", 1);
      execl(program.c_str(), "orva", "convert", "large.tga", "large.gif", "--bits", "8",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    // Wait until the disk BitMap exists, then interrupt.
    bool seen = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!seen && std::chrono::steady_clock::now() < deadline) {
      seen = AnyTemporary();
      if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
      int status = 0;
      if (!seen && waitpid(child, &status, WNOHANG) == child) {
        child = -1;
        break;
      }
    }
    ASSERT_TRUE(seen) << "the conversion ended before its temporary file was seen";
    ASSERT_EQ(kill(child, signal), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    EXPECT_FALSE(AnyTemporary()) << "a temporary file survived the signal";
    EXPECT_EQ(orva_test::ReadFile("large.tga"), source);
    unlink("large.gif");
  }
}

}  // namespace
