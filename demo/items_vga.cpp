// Menu items that drive the VGA screen: viewing the BitMap (21) and files (23, 25, 27, 29, 31,
// 33), the adapter report and settings (47, 48, 49), the capture (51); and the text mode set of
// the menu screen.
//
// NOTE: the VGA adapter and its operations are not part of this build yet. Until they are, the
// machine has no graphics mode to offer: every view and the capture report ERR_CREATE (a video
// mode the BIOS did not accept) through the item's own message, the adapter report finds no
// adapter, and the settings are refused.
#include "core/bitmap.h"
#include "core/status.h"
#include "demo/menu.h"
#include "demo/menu_console.h"
#include "formats/file_info.h"
#include "formats/loader.h"
#include "formats/pcx.h"
#include "platform/registers.h"

namespace {

constexpr int16_t kNoGraphicsMode = ERR_CREATE;

int16_t ViewOnVga(const char*, int16_t, int16_t, int16_t, int16_t) {
  return kNoGraphicsMode;
}

struct Position {
  int16_t x = 0;
  int16_t y = 0;
  int16_t width = 0;
  int16_t height = 0;
};

Position AskPosition(MenuState* s, bool withSize) {
  Position p;
  p.x = AskInteger(s, "Starting X display position, or 0 for normal position: ");
  p.y = AskInteger(s, "Starting Y display position, or 0 for normal position: ");
  if (!withSize) return p;
  p.width = AskInteger(s, "Display width, or 0 for current Width in the file: ");
  p.height = AskInteger(s, "Display height, or 0 for current Height in the file: ");
  return p;
}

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

void ViewBitMapItem(MenuState* s) {
  if (!NeedsImage(s, "Error: No image in the BitMap allocated. Press any key to continue.")) {
    return;
  }
  int16_t width = AskInteger(s, "New viewing screen width 0 for no resize: ");
  int16_t height = AskInteger(s, "New viewing screen height 0 for no resize: ");
  (void)width;
  (void)height;
  s->Result = kNoGraphicsMode;
  if (s->Result == ERR_TOO_MANY_COLOURS) TooManyColoursForBitMap(s);
}

// Items 23, 29 and 31: the file's format is checked first.
struct CheckedView {
  int16_t selection;
  uint8_t format;
  const char* unsupported;
  const char* wrongFormat;
};
constexpr CheckedView kCheckedViews[] = {
    {23, 4, "Error: %s not a supported file format. Press any key to continue.",
     "Error: %s invalid TGA file format. Press any key to continue."},
    {29, 3, "Error: %s not a supported file format. Press any key to continue.",
     "Error: %s Invalid TIF file format. Press any key to continue."},
    {31, 6, "Error: %s Not a supported file format. Press any key to continue.",
     "Error: %s invalid BMP file format. Press any key to continue."},
};

void CheckedViewItem(MenuState* s, const CheckedView& item) {
  AskText(s, "Input file name: ", s->InputPath);
  if (GetFileInfo(s->InputPath, &s->Info) != SUCCESS) {
    Fail(item.unsupported, s->InputPath);
    return;
  }
  if (s->Info.Format != item.format) {
    Fail(item.wrongFormat, s->InputPath);
    return;
  }
  Position p = AskPosition(s, true);
  s->Result = ViewOnVga(s->InputPath, p.width, p.height, p.x, p.y);
  if (s->Result == SUCCESS) return;
  if (s->Result == ERR_TOO_MANY_COLOURS) {
    TooManyColoursForFile(s);
  } else {
    Fail("Error: %d viewing VGA. Press any key to continue.", s->Result);
  }
}

// Items 25 and 27: no check, -17 like any other error.
void PlainViewItem(MenuState* s, const char* failed) {
  AskText(s, "Input file name: ", s->InputPath);
  Position p = AskPosition(s, true);
  s->Result = ViewOnVga(s->InputPath, p.width, p.height, p.x, p.y);
  if (s->Result != SUCCESS) Fail(failed, s->Result);
}

void ViewCompressedItem(MenuState* s) {
  AskText(s, "Input file name: ", s->InputPath);
  Position p = AskPosition(s, false);
  s->Result = ViewOnVga(s->InputPath, 0, 0, p.x, p.y);
  if (s->Result != SUCCESS) {
    Fail("Error: %d Decompressing to VGA. Press any key to continue.", s->Result);
  }
}

void VgaInfoItem(MenuState* s) {
  ClearTextScreen(s);
  int16_t type = 0;
  int16_t width = 0;
  int16_t height = 0;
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
  Fail("Error: Unknown VGA resolution %d. Press any key to continue.", code);
}

void MemoryItem(MenuState* s) {
  int16_t kb = AskInteger(s, "VGA memory in Kbytes: ");
  MenuPrint("Error: %d Unknown VGA memory size", kb);
}

void CaptureItem(MenuState* s) {
  FreeFirst(s);
  AskText(s, "Input PCX file name: ", s->InputPath);
  AskPosition(s, true);  // read and not used
  if (LoadPcx(s->InputPath, &s->WorkBitMap, LOAD_TO_BITMAP, MEM_ANY, 0, 0) != SUCCESS) return;
  // The BitMap holds the image from here on, whatever the later steps do: its storage is
  // released by the next "free first".
  s->imageLoaded = 1;
  s->Result = kNoGraphicsMode;
}

}  // namespace

void MenuSetVideoMode(int16_t mode, int16_t page) {
  Registers r;
  r.a.b.h = 0x00;
  r.a.b.l = static_cast<uint8_t>(mode);
  r.b.b.h = static_cast<uint8_t>(page);
  int86(0x10, &r, &r);
}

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
      PlainViewItem(s, "Error: %d viewing to VGA. Press any key to continue.");
      return true;
    case 27:
      PlainViewItem(s, "Error: %d viewing VGA. Press any key to continue.");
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
