// What the presenter costs the toolkit: the same work with the presenter not started, started
// with everything that draws switched off, and started with screenshots on, in one run.
//
// The work is what the menu does between two pauses: load a 4000 x 3000 true-colour TGA file
// into a BitMap in expanded memory and compress it to JFIF with the Escape check on (so the
// codec polls the keyboard between rows and the presenter's key-wait hook is reached), and view
// a 1024 x 768 true-colour TGA file on the VGA (high colour) and on the TARGA board. Each line
// gives the best of nine wall times and its ratio to the presenter-off time. The last lines are
// the cost of one presentation itself (the pictures taken and compared, the preview rendered,
// a screenshot written), which happens only when the program waits for a key.
//
//   presenter_bench [work directory]   (default: a new directory under /tmp, removed at the end)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "codec/compress.h"
#include "core/bitmap.h"
#include "core/file_access.h"
#include "core/status.h"
#include "display/targa/targa.h"
#include "display/targa/targa_view.h"
#include "display/vga/vga.h"
#include "display/vga/vga_view.h"
#include "formats/tga.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/presenter/presenter.h"
#include "platform/registers.h"
#include "platform/screen_picture.h"

namespace {

constexpr int16_t kWidth = 4000;
constexpr int16_t kHeight = 3000;
constexpr int kRuns = 9;

double Best(const std::function<void()>& work) {
  double best = 1e9;
  for (int i = 0; i < kRuns; ++i) {
    auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

bool MakeSource() {
  BitMap bitMap{};
  InitBitMap(&bitMap, kWidth, kHeight, 24);
  if (AllocateBitMap(&bitMap, 2) != SUCCESS) return false;
  std::string row(bitMap.BytesPerLine, '\0');
  for (int16_t y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      row[x * 3 + 0] = static_cast<char>(x * 255 / kWidth);
      row[x * 3 + 1] = static_cast<char>(y * 255 / kHeight);
      row[x * 3 + 2] = static_cast<char>((x ^ y) & 255);
    }
    PutBitMapRow(&bitMap, reinterpret_cast<const uint8_t*>(row.data()), y, bitMap.BytesPerLine);
  }
  int16_t status = SaveTga("source.tga", &bitMap, 24);
  FreeBitMap(&bitMap);
  if (status != SUCCESS) return false;
  BitMap view{};
  InitBitMap(&view, 1024, 768, 24);
  if (AllocateBitMap(&view, 2) != SUCCESS) return false;
  for (int16_t y = 0; y < 768; ++y) {
    PutBitMapRow(&view, reinterpret_cast<const uint8_t*>(row.data()), y, view.BytesPerLine);
  }
  status = SaveTga("view.tga", &view, 24);
  FreeBitMap(&view);
  return status == SUCCESS;
}

void ViewOnVga() {
  if (ViewTgaOnVga("view.tga", 0, 0, 0, 0) != SUCCESS) std::abort();
  SetVideoMode(3, 0);
}

void ViewOnBoard() {
  if (ViewTgaOnTarga("view.tga", 0, 0, 0, 0) != SUCCESS) std::abort();
}

void LoadAndCompress() {
  BitMap bitMap{};
  if (LoadTga("source.tga", &bitMap, 4, 2, 0, 0) != SUCCESS) std::abort();
  SetEscapeAbort(1);
  if (CompressBitMap(&bitMap, "out.jpg", 1, 75, 0) != SUCCESS) std::abort();
  SetEscapeAbort(0);
  FreeBitMap(&bitMap);
  // A key read, as the menu's pause reads one: the next run's first empty poll is again the
  // start of a wait.
  PushCharacter(' ');
  Registers read;
  read.a.b.h = 0x00;
  int86(0x16, &read, &read);
}

// A 640 x 480 picture on the VGA screen that changes with every call, so that every
// presentation finds something new to show.
int frame = 0;
bool ChangingPicture(ScreenPicture* picture) {
  picture->Graphics = true;
  picture->Mode = 0x101;
  picture->Width = 640;
  picture->Height = 480;
  picture->Rgb.assign(640 * 480 * 3, static_cast<uint8_t>(++frame));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  bool own = argc < 2;
  fs::path dir = own ? fs::temp_directory_path() / ("presenter-bench-" + std::to_string(getpid()))
                     : fs::path(argv[1]);
  fs::create_directories(dir);
  fs::current_path(dir);
  ConfigureMachine(MachineConfig{});
  if (!MakeSource()) {
    std::fprintf(stderr, "presenter_bench: cannot make the source file\n");
    return 1;
  }
  if (OpenTarga() < 1) {
    std::fprintf(stderr, "presenter_bench: no TARGA board\n");
    return 1;
  }
  struct Work {
    const char* name;
    void (*run)();
    double off, quiet, drawing;
  } works[] = {{"load + compress 4000x3000", LoadAndCompress, 0, 0, 0},
               {"view 1024x768 on the VGA  ", ViewOnVga, 0, 0, 0},
               {"view 1024x768 on the board", ViewOnBoard, 0, 0, 0}};
  int terminal = open("/dev/null", O_WRONLY);
  PresenterSettings quiet;
  quiet.Preview = PreviewSetting::Off;
  PresenterSettings drawing;
  drawing.Preview = PreviewSetting::On;  // rendered into /dev/null
  drawing.ScreenshotFolder = "shots";
  for (Work& w : works) {
    w.off = Best(w.run);
    StartPresenter(quiet, -1);
    w.quiet = Best(w.run);
    StopPresenter();
    StartPresenter(drawing, terminal);
    w.drawing = Best(w.run);
    StopPresenter();
  }
  std::printf("best of %d runs       presenter off   on, nothing drawn   on, preview and shots\n",
              kRuns);
  for (const Work& w : works) {
    std::printf("%s  %8.3f s   %8.3f s (%.3f)   %8.3f s (%.3f)\n", w.name, w.off, w.quiet,
                w.quiet / w.off, w.drawing, w.drawing / w.off);
  }
  // One presentation at a pause, with a fresh picture on each screen every time.
  SetPictureSource(PictureSource::Vga, ChangingPicture);
  StartPresenter(quiet, -1);
  double compare = Best(PresentScreens);
  StopPresenter();
  StartPresenter(drawing, terminal);
  uint32_t before = ScreenshotsWritten();
  double present = Best(PresentScreens);
  uint32_t shots = ScreenshotsWritten() - before;
  StopPresenter();
  close(terminal);
  std::printf("one presentation at a pause (a new 640x480 VGA picture and the board's 512x480):\n");
  std::printf("  pictures taken and compared              %6.1f ms\n", compare * 1000);
  std::printf("  with the preview and the screenshots     %6.1f ms (%u screenshots in %d runs)\n",
              present * 1000, shots, kRuns);
  CloseTarga();
  fs::current_path(dir.parent_path());
  if (own) fs::remove_all(dir);
  return 0;
}
