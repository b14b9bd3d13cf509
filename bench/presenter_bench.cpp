// What the presenter costs the toolkit: the same work with the presenter not started, started
// with everything that draws switched off, and started with screenshots on, in one run.
//
// The work is what the menu does between two pauses: load a 4000 x 3000 true-colour TGA file
// into a BitMap in expanded memory and compress it to JFIF with the Escape check on (so the
// codec polls the keyboard between rows and the presenter's key-wait hook is reached). Each line
// gives the best of five wall times and its ratio to the presenter-off time. The last line is
// the cost of one presentation itself (the pictures taken, compared and a 640 x 480 screenshot
// written), which happens only when the program waits for a key.
//
//   presenter_bench [work directory]   (default: a new directory under /tmp, removed at the end)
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
#include "formats/tga.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/presenter/presenter.h"
#include "platform/registers.h"
#include "platform/screen_picture.h"

namespace {

constexpr int16_t kWidth = 4000;
constexpr int16_t kHeight = 3000;
constexpr int kRuns = 5;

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
  return status == SUCCESS;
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
  double off = Best(LoadAndCompress);
  PresenterSettings quiet;
  quiet.Preview = PreviewSetting::Off;
  StartPresenter(quiet, -1);
  double idle = Best(LoadAndCompress);
  StopPresenter();
  PresenterSettings shots = quiet;
  shots.ScreenshotFolder = "shots";
  SetPictureSource(PictureSource::Vga, ChangingPicture);
  StartPresenter(shots, -1);
  double withShots = Best(LoadAndCompress);
  uint32_t shotsDuringWork = ScreenshotsWritten();
  double present = Best(PresentScreens);
  StopPresenter();
  std::printf("load + compress %dx%d, best of %d:\n", kWidth, kHeight, kRuns);
  std::printf("  presenter off                  %8.3f s\n", off);
  std::printf("  presenter on, nothing drawn    %8.3f s   ratio %.3f\n", idle, idle / off);
  std::printf("  presenter on, screenshots      %8.3f s   ratio %.3f\n", withShots,
              withShots / off);
  std::printf(
      "  (the codec's key polls reached the presenter: %u screenshots in %d runs; %ju "
      "bytes of JFIF)\n",
      shotsDuringWork, kRuns, static_cast<uintmax_t>(fs::file_size("out.jpg")));
  std::printf("one presentation with a 640x480 screenshot: %.1f ms\n", present * 1000);
  fs::current_path(dir.parent_path());
  if (own) fs::remove_all(dir);
  return 0;
}
