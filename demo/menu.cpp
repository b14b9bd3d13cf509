// The menu program's main routine: start-up, the menu screen, the loop and the exit.
#include "demo/menu.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "demo/menu_console.h"
#include "platform/console.h"
#include "platform/keyboard.h"

namespace {

// These 24 lines fill rows 0 to 23 of the 25-row text screen and leave row 24 for the prompt.
// Another line, or one too wide for 80 columns, would scroll the top of the menu away.
constexpr const char* kMenuLines[] = {
    " 1- Load TGA file to BitMap.             2- Save BitMap as TGA file.\n",
    " 3- Load PCX file to BitMap.             4- Save BitMap as PCX file.\n",
    " 5- Load GIF file to BitMap.             6- Save BitMap as GIF file.\n",
    " 7- Load TIF file to BitMap.             8- Save BitMap as TIF file.\n",
    " 9- Load BMP file to BitMap.            10- Save BitMap as BMP file.\n",
    "11- Load ORVA/JFIF/JTIF file to BitMap. 12- Save BitMap as ORVA/JFIF/JTIF file.\n",
    "13- Flip BitMap.      14- Reverse BitMap.  15- Resize BitMap.  16 Rotate Bitmap\n",
    "17- Optimize BitMap.  18- Clear BitMap.    19- Change BitMap position.\n",
    "20- View BitMap on TARGA.               21- View BitMap on VGA.\n",
    "22- View TGA file on TARGA.             23- View TGA file on VGA.\n",
    "24- View PCX file on TARGA.             25- View PCX file on VGA.\n",
    "26- View GIF file on TARGA.             27- View GIF file on VGA.\n",
    "28- View TIF file on TARGA.             29- View TIF file on VGA.\n",
    "30- View BMP file on TARGA.             31- View BMP file on VGA.\n",
    "32- View ORVA/JFIF/JTIF file on TARGA.  33- View ORVA/JFIF/JTIF file on VGA.\n",
    "34- Compress TGA file.                  35- Decompress to TGA file.\n",
    "36- Compress PCX file.                  37- Decompress to PCX file.\n",
    "38- Compress GIF file.                  39- Decompress to GIF file.\n",
    "40- Compress TIF file.                  41- Decompress to TIF file.\n",
    "42- Compress BMP file.                  43- Decompress to BMP file.\n",
    "44- Compress TARGA screen.              45- Get information on a file.\n",
    "46- Convert a file.                     47- Get VGA/SuperVGA information.\n",
    "48- Set VGA/SuperVGA Resolution.        49- Set VGA/SuperVGA memory size.\n",
    "50- Change BitMap brightness.           51- Capture VGA to BitMap.\n",
};

// RunMenu tests for this before RunSelection, so no group of items needs to know the number.
constexpr int16_t kExitSelection = 100;

// Back to the saved text mode when a view left another mode (or page) on the screen.
void RestoreTextMode(MenuState* s) {
  int16_t mode = 0;
  int16_t page = 0;
  // Mode and page are both compared, and the mode is set again only if one differs. Items that
  // stayed on the text screen therefore cause no mode switch.
  GetVideoState(&mode, &page);
  if (mode != s->SavedMode || page != s->SavedPage) MenuSetVideoMode(s->SavedMode, s->SavedPage);
}

// A missing board is not fatal: targaPresent records it and the other items still work. The order
// matters, as ShowMenu expects the text mode to be set and saves that state for later.
void StartUp(MenuState* s) {
  if (MenuOpenTarga() < 1) {
    MenuPrint("TARGA board initialization error or TARGA not present!\n");
    MenuPrint("Do not atempt to use any of the TARGA functions!\n\n");
    MenuPrint("Press any key to continue.\n");
    MenuBell();
    // Waits here because the mode set below would otherwise wipe the warning before it could be
    // read.
    DosReadKeyNoEcho();
    s->targaPresent = 0;
  } else {
    s->targaPresent = 1;
  }
  MenuSetVideoMode(3, 0);
  ShowMenu(s);
}

// Releases a loaded image before the program ends; with none loaded, FreeFirst does nothing.
int Exit(MenuState* s) {
  FreeFirst(s);
  MenuCloseTarga();
  MenuPrint("\nEXIT DEMO\n\n\n");
  return 0;
}

// The || chain stops at the first group that recognises the number. Selection 4 ends at
// RunImageItem, while 0 is refused by the groups and gets the error message.
void RunSelection(MenuState* s, int16_t selection) {
  if (RunImageItem(s, selection) || RunFileItem(s, selection) || RunVgaItem(s, selection) ||
      RunTargaItem(s, selection)) {
    return;
  }
  Fail("Wrong selection!  Press any key to continue.");
}

}  // namespace

// Draws the menu once and saves the finished screen, which RestoreMenuScreen later copies back. It
// also fills BlankScreen and BlankLine, so it must run before ClearTextScreen, AskInteger or
// AskText.
void ShowMenu(MenuState* s) {
  // Text cells are pairs of a character byte and an attribute byte. 80 x 25 = 2000 cells fill the
  // 4000 bytes exactly: the last pass writes bytes 3998 and 3999.
  for (int i = 0; i < 2000; ++i) {
    s->BlankScreen[i * 2] = 0;
    s->BlankScreen[i * 2 + 1] = 7;
  }
  for (int i = 0; i < 80; ++i) {
    s->BlankLine[i * 2] = 0;
    s->BlankLine[i * 2 + 1] = 15;
  }
  for (const char* line : kMenuLines)
    MenuPrint("%s", line);
  RestoreScreenRect(0, 24, 79, 24, s->BlankLine, 79, 24);
  MenuPrint("\r");
  MenuPrint("Enter your selection, or 100 to exit: ");
  // The mode and page are recorded while the menu is showing, and the screen is copied after the
  // prompt is printed so that the copy includes it.
  GetVideoState(&s->SavedMode, &s->SavedPage);
  SaveScreenRect(0, 0, 79, 24, s->SavedScreen, &s->SavedColumn, &s->SavedRow);
}

void RestoreMenuScreen(MenuState* s) {
  // The text mode must be back before the saved cells are written, since they mean nothing in a
  // graphics mode.
  RestoreTextMode(s);
  RestoreScreenRect(0, 0, 79, 24, s->SavedScreen, 37, 24);
  // The prompt's 38 characters fill columns 0 to 37 of the last row, so typing starts at column 39
  // after one blank cell.
  SetTextCursor(39, 24);
}

// Items call this to get an empty text page with the cursor at the top left, even straight after a
// graphics view.
void ClearTextScreen(MenuState* s) {
  RestoreTextMode(s);
  RestoreScreenRect(0, 0, 79, 24, s->BlankScreen, 79, 24);
  SetTextCursor(0, 0);
}

int16_t AskInteger(MenuState* s, const char* prompt) {
  MenuPrint("%s", prompt);
  // Starting at 0 keeps the result defined if ReadInteger stores nothing; many prompts take 0 as
  // the normal choice.
  int16_t value = 0;
  ReadInteger(&value, s->BlankLine);
  return value;
}

void AskText(MenuState* s, const char* prompt, char* answer) {
  MenuPrint("%s", prompt);
  ReadText(answer, s->BlankLine);
}

// Clearing the flag makes a second call harmless, so the storage is not released twice.
void FreeFirst(MenuState* s) {
  if (s->imageLoaded != 1) return;
  FreeBitMap(&s->WorkBitMap);
  s->imageLoaded = 0;
}

// Returns false after printing the reason, so a caller just has to return.
bool NeedsImage(MenuState* s, const char* message) {
  if (s->imageLoaded != 0) return true;
  MenuPrint("%s", message);
  MenuBell();
  return false;
}

// The text is built first because a variable argument list cannot be handed on to another "..."
// function. vsnprintf cuts it at 1023 characters, and printing through "%s" keeps a percent sign
// in a file name from being read as a conversion.
void Fail(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  MenuPrint("%s", text);
  MenuBell();
}

int RunMenu() {
  static MenuState state;  // 10 KB of screens: not on the stack
  // A static object keeps its contents between calls, so this gives a second run fresh flags,
  // paths and screens.
  state = MenuState{};
  MenuState* s = &state;
  StartUp(s);
  for (;;) {
    RestoreMenuScreen(s);
    int16_t selection = 0;
    ReadInteger(&selection, s->BlankLine);
    // The end of the keyboard input ends the program as the exit item does: no key can come to
    // choose another item.
    if (selection == kExitSelection || KeyboardInputEnded()) return Exit(s);
    RunSelection(s, selection);
    // Keeps the item's message or picture up before the loop starts again, as RestoreMenuScreen
    // repaints all 25 rows.
    PauseForKey(kPauseSeconds);
  }
}
