// Menu items that drive the TARGA board: viewing the BitMap (20) and files (22, 24, 26, 28, 30,
// 32), compressing its screen (44), the board test (99); and opening and closing the board.
#include "core/status.h"
#include "demo/menu.h"
#include "demo/menu_console.h"
#include "display/targa/targa.h"
#include "display/targa/targa_codec.h"
#include "display/targa/targa_view.h"

namespace {

using FileViewer = int16_t (*)(const char*, int16_t, int16_t, int16_t, int16_t);

// Relies on targaPresent, which StartUp sets once. A board that was not found at start-up
// therefore stays refused for the whole run.
bool NeedsTarga(MenuState* s, const char* message) {
  if (s->targaPresent != 0) return true;
  Fail("%s", message);
  return false;
}

// Shared by ViewBitMapItem and the first four table rows; the row for item 30 has its own text
// with different spacing.
constexpr const char* kInitialisation =
    "Error: TARGA board initialization.  Press any key to continue.";

// One menu number with its viewer and the texts that differ between formats. `failed` is a format
// that takes one %d for the status, while notPresent and heightPrompt are printed as plain text.
struct FileView {
  int16_t selection;
  FileViewer view;
  const char* notPresent;
  const char* heightPrompt;
  const char* failed;
};
// RunTargaItem searches these rows before its switch. A viewer with the same five parameters can
// be added as a row; item 32 has no row because its viewer takes no display size.
constexpr FileView kFileViews[] = {
    {22, ViewTgaOnTarga, kInitialisation, "Display height, or 0 for current Height in the file: ",
     "Error: %d Viewing to the TARGA. Press any key to continue."},
    {24, ViewPcxOnTarga, kInitialisation, "Display height, or 0 for current Height in the file: ",
     "Error: %d viewing to the TARGA. Press any key to continue."},
    {26, ViewGifOnTarga, kInitialisation, "Display height, or 0 for current Height in the file: ",
     "Error: %d viewing to TARGA. Press any key to continue."},
    {28, ViewTifOnTarga, kInitialisation, "Display height, or 0 for current Height in the file: ",
     "Error: %d viewing to the TARGA. Press any key to continue."},
    {30, ViewBmpOnTarga, "Error: TARGA board initialization. Press any key to continue.",
     "Display height, or 0 for current Heigth in the file: ",
     "Error: %d viewing to the TARGA. Press any key to continue."},
};

// The board is checked before the image, so when both are missing the user sees the board message
// alone.
void ViewBitMapItem(MenuState* s) {
  if (!NeedsTarga(s, kInitialisation)) return;
  if (!NeedsImage(s, "Error: No image in the BitMap allocated. Press any key to continue.")) {
    return;
  }
  s->Result = ViewBitMapOnTarga(&s->WorkBitMap, 0, 0);
  if (s->Result == SUCCESS) {
    MenuPrint("BitMap viewed to TARGA successfully.  Press any key to continue.");
  } else {
    Fail("Error: %d viewing to the TARGA screen.  Press any key to continue.", s->Result);
  }
}

// Runs any row of kFileViews. The file goes straight to the viewer, so WorkBitMap is neither
// needed nor changed and a loaded image survives.
void FileViewItem(MenuState* s, const FileView& item) {
  if (!NeedsTarga(s, item.notPresent)) return;
  AskText(s, "Input file name: ", s->InputPath);
  int16_t x = AskInteger(s, "Starting X display position, or 0 for normal position: ");
  int16_t y = AskInteger(s, "Starting Y display position, or 0 for normal position: ");
  int16_t width = AskInteger(s, "Display width, or 0 for current Width in the file: ");
  int16_t height = AskInteger(s, item.heightPrompt);
  // The questions run position then size, but the viewer takes size then position. Answers 10, 20,
  // 320, 200 become width 320, height 200, x 10, y 20. All four are int16_t, so the compiler would
  // not notice a swap.
  s->Result = item.view(s->InputPath, width, height, x, y);
  if (s->Result == SUCCESS) {
    MenuPrint("%s successfully loaded to TARGA. Press any key to continue.", s->InputPath);
  } else {
    Fail(item.failed, s->Result);
  }
}

// Asks for a position but no size, since the compressed viewer takes just the path, x and y.
void ViewCompressedItem(MenuState* s) {
  if (!NeedsTarga(s, "Error: Cannot initialize TARGA board.  Press any key to continue.")) return;
  AskText(s, "Input file name: ", s->InputPath);
  int16_t x = AskInteger(s, "Starting X display position, or 0 for normal position: ");
  int16_t y = AskInteger(s, "Starting Y display position, or 0 for normal position: ");
  s->Result = ViewCompressedOnTarga(s->InputPath, x, y);
  if (s->Result == SUCCESS) {
    MenuPrint("Decompress %s to TARGA screen. Press any key to continue.", s->InputPath);
  } else {
    Fail("Error: %d Decompressing to TARGA. Press any key to continue.", s->Result);
  }
}

// The source is the board's screen and not WorkBitMap, so the board is required but a loaded image
// is not. Unlike CompressItem it asks no palette question, because CompressTargaScreen has no such
// parameter.
void CompressScreenItem(MenuState* s) {
  if (!NeedsTarga(s, "Error: Cannot initialize TARGA board.  Press any key to continue.")) return;
  AskText(s, "Output file name: ", s->OutputPath);
  MenuPrint("Compress format 0 - ORVA, 1 - JFIF, 2 - JTIF, 3 - ORVA1JFIF, 4 - ORVA1JTIF,\n");
  int16_t format = AskInteger(s, "5 - ORVA2JFIF, 6 - ORVA2JTF: ");
  AskText(s, "Qfactor 1 to 255 or ORVA defined PQ1, PQ2, QFS, QMS, QS, SQS, SQT, MCQ, MC ",
          s->QfactorText);
  int16_t qfactor = ParseQfactor(s->QfactorText);
  // A bad quality text stops the item before the screen is compressed, and s->Result is left as it
  // was.
  if (qfactor == ERR_QFACTOR) {
    Fail("Error: Bad qfactor. Press any key to continue.");
    return;
  }
  s->Result = CompressTargaScreen(s->OutputPath, format, qfactor);
  if (s->Result == SUCCESS) {
    MenuPrint("File: %s TARGA screen compressed. Press any key to continue.", s->OutputPath);
  } else {
    Fail("Error: %d TARGA screen compression.", s->Result);
  }
}

void BoardTestItem() {
  SetTargaOption(0);
  TargaSwitchOver();
  // The pause has to stand between the two switches; without it the switch back would follow at
  // once and there would be no time to look at the board's output.
  PauseForKey(kPauseSeconds);
  TargaSwitchBack();
}

}  // namespace

// Lets the main menu code open the board without including the TARGA headers. The result is passed
// through unchanged, and StartUp takes a value below 1 as "no board".
int16_t MenuOpenTarga() {
  return OpenTarga();
}

// Exit calls this on each normal end of the menu, whether or not StartUp found a board.
void MenuCloseTarga() {
  CloseTarga();
}

// Same contract as the other groups: true means the number was recognised, not that the item
// succeeded. The file viewers are found in the table, the remaining items in the switch.
bool RunTargaItem(MenuState* s, int16_t selection) {
  for (const FileView& item : kFileViews) {
    if (item.selection != selection) continue;
    FileViewItem(s, item);
    return true;
  }
  switch (selection) {
    case 20:
      ViewBitMapItem(s);
      return true;
    case 32:
      ViewCompressedItem(s);
      return true;
    case 44:
      CompressScreenItem(s);
      return true;
    case 99:
      BoardTestItem();
      return true;
    default:
      return false;
  }
}
