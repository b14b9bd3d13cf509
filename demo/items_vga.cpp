// Menu items that drive the VGA screen: viewing the BitMap (21) and files (23, 25, 27, 29, 31,
// 33), the adapter report and settings (47, 48, 49), the capture (51); and the text mode set of
// the menu screen.
#include "codec/decompress_vga.h"
#include "core/bitmap.h"
#include "core/status.h"
#include "demo/menu.h"
#include "demo/menu_console.h"
#include "display/vga/vga.h"
#include "display/vga/vga_view.h"
#include "formats/file_info.h"
#include "formats/loader.h"
#include "formats/pcx.h"

namespace {

using FileViewer = int16_t (*)(const char*, int16_t, int16_t, int16_t, int16_t);

// Answers about where and how large to show a picture. The zero defaults matter: a size that is
// not asked for reads as 0, which the prompts define as the size in the file.
struct Position {
  int16_t x = 0;
  int16_t y = 0;
  int16_t width = 0;
  int16_t height = 0;
};

// With withSize false the two size questions are skipped and width and height stay 0;
// ViewCompressedItem uses it this way because its viewer takes no size.
Position AskPosition(MenuState* s, bool withSize) {
  Position p;
  p.x = AskInteger(s, "Starting X display position, or 0 for normal position: ");
  p.y = AskInteger(s, "Starting Y display position, or 0 for normal position: ");
  if (!withSize) return p;
  p.width = AskInteger(s, "Display width, or 0 for current Width in the file: ");
  p.height = AskInteger(s, "Display height, or 0 for current Height in the file: ");
  return p;
}

// The screen is cleared first because ClearTextScreen also brings back the saved text mode if
// another one is active. The function does not wait for the key it mentions: the pause in RunMenu
// does that after the item returns.
void TooManyColoursForBitMap(MenuState* s) {
  ClearTextScreen(s);
  MenuPrint("This is a %d bit/pixel image containing more that 256 colors.\n",
            s->WorkBitMap.BitsPerPixel);
  MenuPrint("A VGA/SuperVGA card can only handle up to 256 colors.\n");
  MenuPrint("To be able to view the image you must first optimize the BitMap.\n");
  MenuPrint("This will find the best 256 colors to represent this image.\n\n");
  MenuPrint("\nPress any key to continue.");
  MenuBell();
}

// The depth comes from s->Info, so GetFileInfo must have filled it for this same file.
// CheckedViewItem does that before it can reach this call; PlainViewItem does not.
void TooManyColoursForFile(MenuState* s) {
  ClearTextScreen(s);
  MenuPrint("\n%s is a %d bit/pixel image containing more that 256 colors.\n", s->InputPath,
            s->Info.BitsPerPixel);
  MenuPrint("A VGA/SuperVGA card can only handle up to 256 colors.\n");
  MenuPrint("To be able to view this file you must load the file to \n");
  MenuPrint("the BitMap. Then run optimize the BitMap.\n");
  MenuPrint("This will find the best 256 colors to represent the image.");
  MenuPrint("Afterwards, you can view the BitMap to the screen.\n\n");
  MenuPrint("Press any key to continue.");
  MenuBell();
}

// Width and height of 0 ask for no resize. WorkBitMap stays the working image, so the user can
// follow the advice on too many colours and run the optimize item next.
void ViewBitMapItem(MenuState* s) {
  if (!NeedsImage(s, "Error: No image in the BitMap allocated. Press any key to continue.")) {
    return;
  }
  int16_t width = AskInteger(s, "New viewing screen width 0 for no resize: ");
  int16_t height = AskInteger(s, "New viewing screen height 0 for no resize: ");
  s->Result = ViewBitMapOnVga(&s->WorkBitMap, width, height);
  if (s->Result == ERR_TOO_MANY_COLOURS) TooManyColoursForBitMap(s);
}

// Items 23, 29 and 31: the file's format is checked first.
struct CheckedView {
  int16_t selection;
  FileViewer view;
  // Must equal the Format that GetFileInfo reports for the file, otherwise the view is refused.
  uint8_t format;
  // Both messages are formats with one %s for the path: this one is for a file that GetFileInfo
  // cannot identify, the next for a known file of another format.
  const char* unsupported;
  const char* wrongFormat;
};
// RunVgaItem searches this table first. Items 25 and 27 are left out because they view without a
// format check and are called from the switch.
constexpr CheckedView kCheckedViews[] = {
    {23, ViewTgaOnVga, 4, "Error: %s not a supported file format. Press any key to continue.",
     "Error: %s invalid TGA file format. Press any key to continue."},
    {29, ViewTifOnVga, 3, "Error: %s not a supported file format. Press any key to continue.",
     "Error: %s Invalid TIF file format. Press any key to continue."},
    {31, ViewBmpOnVga, 6, "Error: %s Not a supported file format. Press any key to continue.",
     "Error: %s invalid BMP file format. Press any key to continue."},
};

// Checks the file before asking for position and size, so a wrong file costs the user one answer
// and not five. No loaded image is needed, as the viewer reads the file itself.
void CheckedViewItem(MenuState* s, const CheckedView& item) {
  AskText(s, "Input file name: ", s->InputPath);
  // Besides checking the file this fills s->Info, whose depth TooManyColoursForFile prints later.
  if (GetFileInfo(s->InputPath, &s->Info) != SUCCESS) {
    Fail(item.unsupported, s->InputPath);
    return;
  }
  // Item 23 expects format 4, for example; a file reported as 3 is readable but gets the "invalid
  // TGA" message.
  if (s->Info.Format != item.format) {
    Fail(item.wrongFormat, s->InputPath);
    return;
  }
  Position p = AskPosition(s, true);
  // Size goes before position here, the reverse of the order in which AskPosition asks.
  s->Result = item.view(s->InputPath, p.width, p.height, p.x, p.y);
  // Success prints nothing, so no text is written over the picture, which stays up until the pause
  // in RunMenu ends.
  if (s->Result == SUCCESS) return;
  if (s->Result == ERR_TOO_MANY_COLOURS) {
    TooManyColoursForFile(s);
  } else {
    Fail("Error: %d viewing VGA. Press any key to continue.", s->Result);
  }
}

// Items 25 and 27: no check, -17 like any other error.
void PlainViewItem(MenuState* s, FileViewer view, const char* failed) {
  AskText(s, "Input file name: ", s->InputPath);
  Position p = AskPosition(s, true);
  s->Result = view(s->InputPath, p.width, p.height, p.x, p.y);
  // The caller supplies `failed` with one %d for the status.
  if (s->Result != SUCCESS) Fail(failed, s->Result);
}

void ViewCompressedItem(MenuState* s) {
  AskText(s, "Input file name: ", s->InputPath);
  Position p = AskPosition(s, false);
  s->Result = ViewCompressedOnVga(s->InputPath, p.x, p.y);
  if (s->Result != SUCCESS) {
    Fail("Error: %d Decompressing to VGA. Press any key to continue.", s->Result);
  }
}

void VgaInfoItem(MenuState* s) {
  ClearTextScreen(s);
  // The values start at 0 so that a type GetVgaInfo does not set matches none of the branches
  // below; then just the closing line is printed.
  int16_t type = 0;
  int16_t width = 0;
  int16_t height = 0;
  GetVgaInfo(&type, &width, &height);
  if (type == 3) {
    MenuPrint("\n\nVIDEO TYPE =  EGA\nWidth = %d, Height = %d", width, height);
  } else if (type == 2) {
    MenuPrint("\n\nVIDEO TYPE = Standared VGA with 256K of memory\nWidth = %d, Height = %d", width,
              height);
  } else if (type == 1) {
    MenuPrint("\n\nVIDEO TYPE =  SuperVGA with 512K or more memory\nWidth = %d, Height = %d", width,
              height);
  }
  MenuPrint("\n\nPress any key to continue.");
}

void ResolutionItem(MenuState* s) {
  int16_t code =
      AskInteger(s, "MAX VGA resolution 0-320x200, 1-640x350, 2-640x480, 3-800x600, 4-1024x768. ");
  // The code itself is passed on, not a width and height, so it must be one of the five listed: 2
  // selects 640x480, while -1 and 5 are refused and the current setting stays.
  if (code < 0 || code > 4) {
    Fail("Error: Unknown VGA resolution %d. Press any key to continue.", code);
    return;
  }
  SetVgaResolution(code);
  MenuPrint("VGA size set OK!  Press any key to continue.");
}

void MemoryItem(MenuState* s) {
  int16_t kb = AskInteger(s, "VGA memory in Kbytes: ");
  // 256 is the smallest size accepted. Zero and negative answers are caught by the same test, and
  // the earlier memory setting is kept.
  if (kb < 256) {
    MenuPrint("Error: %d Unknown VGA memory size", kb);
    return;
  }
  SetVgaMemorySize(kb);
  MenuPrint("VGA memory set! Press any key to continue.\n");
}

// Loads a PCX file, shows it, reads the screen back into NewBitMap and writes that to screen.pcx.
// Each step needs the one before it, so the item stops at the first load, view or capture that
// fails.
void CaptureItem(MenuState* s) {
  FreeFirst(s);
  AskText(s, "Input PCX file name: ", s->InputPath);
  AskPosition(s, true);  // read and not used
  if (LoadPcx(s->InputPath, &s->WorkBitMap, LOAD_TO_BITMAP, MEM_ANY, 0, 0) != SUCCESS) return;
  // The BitMap holds the image from here on, whatever the later steps do: its storage is
  // released by the next "free first".
  s->imageLoaded = 1;
  // The picture must be on the screen before the capture, which takes its pixels from there and
  // not from WorkBitMap.
  if (ViewBitMapOnVga(&s->WorkBitMap, 0, 0) != SUCCESS) return;
  if (CaptureVgaToBitMap(&s->NewBitMap, 0, 0, 0, 0) != SUCCESS) return;
  // The file name is fixed, so a later capture in the same directory uses the same file. A depth
  // of 8 bits covers the 256 colours a VGA screen can show.
  SavePcx("screen.pcx", &s->NewBitMap, 8);
  // The captured copy is released here because imageLoaded and FreeFirst track WorkBitMap alone.
  // The working image after this item is the loaded PCX, not the capture.
  FreeBitMap(&s->NewBitMap);
}

}  // namespace

// Gives the main menu code a mode set without including the VGA headers; StartUp and
// RestoreTextMode use it.
void MenuSetVideoMode(int16_t mode, int16_t page) {
  SetVideoMode(mode, page);
}

// Tries the checked viewers, then the switch. False passes the number on to the next group, so a
// new item must have a number that no earlier group claims.
bool RunVgaItem(MenuState* s, int16_t selection) {
  for (const CheckedView& item : kCheckedViews) {
    if (item.selection != selection) continue;
    CheckedViewItem(s, item);
    return true;
  }
  switch (selection) {
    case 21:
      ViewBitMapItem(s);
      return true;
    case 25:
      PlainViewItem(s, ViewPcxOnVga, "Error: %d viewing to VGA. Press any key to continue.");
      return true;
    case 27:
      PlainViewItem(s, ViewGifOnVga, "Error: %d viewing VGA. Press any key to continue.");
      return true;
    case 33:
      ViewCompressedItem(s);
      return true;
    case 47:
      VgaInfoItem(s);
      return true;
    case 48:
      ResolutionItem(s);
      return true;
    case 49:
      MemoryItem(s);
      return true;
    case 51:
      CaptureItem(s);
      return true;
    default:
      return false;
  }
}
