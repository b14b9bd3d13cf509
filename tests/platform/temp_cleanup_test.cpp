// A program stopped by a signal removes the temporary files of its disk BitMaps.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/bitmap.h"
#include "core/status.h"
#include "platform/dos.h"
#include "tests/support/test_support.h"

TEST(TempFileCleanup, SignalsRemoveTemporaryFiles) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      InstallTempFileCleanup();
      BitMap a{};
      BitMap b{};
      InitBitMap(&a, 100, 100, 8);
      InitBitMap(&b, 100, 100, 24);
      if (AllocateBitMap(&a, MEM_DISK_ONLY) != SUCCESS) _exit(3);
      if (AllocateBitMap(&b, MEM_DISK_ONLY) != SUCCESS) _exit(3);
      if (orva_test::ListDirectory().size() != 2) _exit(4);
      raise(signal);
      _exit(5);  // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal) << "the signal still ends the program";
    EXPECT_TRUE(orva_test::ListDirectory().empty()) << "signal " << signal;
  }
}

TEST(TempFileCleanup, DeletedFilesAreForgotten) {
  // A temporary file freed normally is not removed again later (a new file of the same name made
  // by someone else must survive).
  BitMap a{};
  InitBitMap(&a, 10, 10, 8);
  ASSERT_EQ(AllocateBitMap(&a, MEM_DISK_ONLY), SUCCESS);
  std::string name = a.TempName;
  FreeBitMap(&a);
  orva_test::WriteFile(name, {1, 2, 3});
  RemoveTempFiles();
  EXPECT_EQ(orva_test::ReadFile(name).size(), 3u);
  unlink(name.c_str());
}
