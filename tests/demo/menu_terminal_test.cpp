// The menu program in a real terminal, as a person uses it: tmux runs a shell at 80 x 25, keys
// go in with send-keys and the screen comes back with capture-pane. Skipped without tmux.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process_runner.h"
#include "tests/support/test_support.h"

namespace {

const std::string kMenu = std::string(ORVA_BIN_DIR) + "/menu";
const std::string kSamples = std::string(ORVA_BIN_DIR) + "/make_samples";

// Output of a shell command.
std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    out.append(buffer, got);
  ::pclose(pipe);
  return out;
}

class Terminal {
 public:
  Terminal() : socket_("orva-menu-test-" + std::to_string(::getpid())) {}
  ~Terminal() { Tmux("kill-server"); }

  bool Start(const std::string& directory) {
    return std::system((Command("new-session -d -x 80 -y 25 -c '" + directory +
                                "' 'bash --norc --noprofile'") +
                        " 2>/dev/null")
                           .c_str()) == 0;
  }
  // Keys as send-keys takes them ("Enter", "C-c", or literal text with -l).
  void Keys(const std::string& keys) { Tmux("send-keys -t 0 " + keys); }
  void Type(const std::string& text) { Tmux("send-keys -t 0 -l '" + text + "'"); }
  std::string Screen() { return Capture(Command("capture-pane -p -t 0")); }
  std::string Cursor() { return Capture(Command("display -p -t 0 '#{cursor_x},#{cursor_y}'")); }
  // Waits until the screen shows `text` (up to fifteen seconds: a test run on every core of a
  // small machine can hold tmux back for seconds).
  bool WaitFor(const std::string& text) {
    for (int i = 0; i < 300; ++i) {
      if (Screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  std::string Command(const std::string& arguments) {
    return "tmux -L " + socket_ + " " + arguments;
  }
  void Tmux(const std::string& arguments) {
    std::system((Command(arguments) + " >/dev/null 2>&1").c_str());
  }
  std::string socket_;
};

std::vector<std::string> Lines(const std::string& screen) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at = screen.find('\n'); at != std::string::npos; at = screen.find('\n', start)) {
    lines.push_back(screen.substr(start, at - start));
    start = at + 1;
  }
  return lines;
}

bool TemporaryFilesLeft() {
  for (const std::string& name : orva_test::ListDirectory()) {
    if (name.find(".TMP") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

TEST(MenuTerminal, DrawnAtEightyByTwentyFiveAndLeftSaneByCtrlC) {
  if (!orva_test::ProgramAvailable("tmux")) GTEST_SKIP() << "tmux is not installed";
  ASSERT_EQ(orva_test::RunProgram(kSamples, {"samples"}).exitCode, 0);
  Terminal t;
  ASSERT_TRUE(t.Start(std::filesystem::current_path().string()));
  t.Type("stty -g > before.txt; ORVA_EMS_KB=0 ORVA_XMS_KB=0 ORVA_TARGA_BOARD=16 " + kMenu);
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor("Enter your selection, or 100 to exit:")) << t.Screen();
  std::vector<std::string> rows = Lines(t.Screen());
  ASSERT_GE(rows.size(), 25u);
  EXPECT_EQ(rows[0].rfind(" 1- Load TGA file to BitMap.", 0), 0u) << t.Screen();
  EXPECT_EQ(rows[23].rfind("50- Change BitMap brightness.", 0), 0u);
  EXPECT_EQ(rows[24].rfind("Enter your selection, or 100 to exit:", 0), 0u);
  EXPECT_EQ(t.Cursor(), "39,24\n");

  // A TGA loaded (into a temporary file: no EMS or XMS), the pause ended by a key.
  t.Type("1");
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor("Input file name:"));
  t.Type("samples/pattern-24.tga");
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor("samples/pattern-24.tga loaded to the BitMap. Press any key to continue."))
      << t.Screen();
  EXPECT_TRUE(TemporaryFilesLeft()) << "the BitMap lives in a temporary file";
  t.Type("x");
  ASSERT_TRUE(t.WaitFor("Enter your selection"));
  EXPECT_EQ(t.Screen().find("loaded to the BitMap"), std::string::npos) << "the menu came back";

  // Saved as BMP, compressed and decompressed; Backspace edits the answer.
  t.Type("10");
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor("Output file name:"));
  t.Type("out.bmx");
  t.Keys("BSpace");
  t.Type("p");
  t.Keys("Enter");
  t.Type("24");
  t.Keys("Enter");
  t.Type("0");
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor("out.bmp saved OK.  Press any key to continue.")) << t.Screen();
  t.Keys("Enter");
  t.Type("12");
  t.Keys("Enter out.jpg Enter 1 Enter 20 Enter");
  ASSERT_TRUE(t.WaitFor("BitMap compressed. Press any key to continue.")) << t.Screen();
  t.Keys("Escape");
  t.Keys("1 1 Enter out.jpg Enter");
  ASSERT_TRUE(t.WaitFor("Image decompressed to a BitMap. Press any key to continue."))
      << t.Screen();

  // A view on the VGA screen, then a key: the menu's text mode and screen come back.
  t.Keys("Enter");
  t.Keys("2 3 Enter");
  ASSERT_TRUE(t.WaitFor("Input file name:"));
  t.Type("samples/pattern-8.tga");
  t.Keys("Enter 0 Enter 0 Enter 0 Enter 0 Enter");
  ASSERT_TRUE(t.WaitFor("VGA mode")) << "the presenter's preview of the picture\n" << t.Screen();
  t.Keys("Space");
  ASSERT_TRUE(t.WaitFor(" 1- Load TGA file to BitMap.")) << t.Screen();
  ASSERT_TRUE(t.WaitFor("Enter your selection, or 100 to exit:")) << t.Screen();

  // Ctrl-C ends the program: no temporary file, the terminal as it was.
  t.Keys("C-c");
  t.Type("echo status=$?; stty -g > after.txt; echo done");
  t.Keys("Enter");
  ASSERT_TRUE(t.WaitFor("status=130\ndone")) << t.Screen();
  EXPECT_FALSE(TemporaryFilesLeft());
  EXPECT_EQ(orva_test::ReadFile("before.txt"), orva_test::ReadFile("after.txt"));
  EXPECT_FALSE(orva_test::ReadFile("out.bmp").empty());
  EXPECT_FALSE(orva_test::ReadFile("out.jpg").empty());
}
