// The menu program: the state it holds for the whole run, the menu screen, the loop and the
// items. Items are grouped by what they drive: the BitMap (load, save, process), files
// (compress, decompress, information, conversion), the VGA screen and the TARGA board.
#pragma once

#include <cstdint>

#include "core/bitmap.h"
#include "formats/file_info.h"

inline constexpr int16_t kPauseSeconds = 99;

struct MenuState {
  BitMap WorkBitMap{};  // the BitMap: the working image
  BitMap NewBitMap{};   // destination of resizing, optimising and capturing
  int16_t imageLoaded = 0;
  int16_t targaPresent = 0;
  char InputPath[160] = {};
  char OutputPath[160] = {};
  char QfactorText[100] = {};
  FileInfo Info{};
  int16_t Result = 0;
  uint8_t SavedScreen[4000] = {};
  uint8_t BlankScreen[4000] = {};
  uint8_t BlankLine[160] = {};
  int16_t SavedMode = 0;
  int16_t SavedPage = 0;
  int16_t SavedColumn = 0;
  int16_t SavedRow = 0;
};

// Start-up (board, text mode, menu screen), then the loop until item 100 or the end of input;
// returns the exit status (0).
int RunMenu();

// The menu screen.
void ShowMenu(MenuState* s);
void RestoreMenuScreen(MenuState* s);
void ClearTextScreen(MenuState* s);

// Prompt helpers shared by the items.
int16_t AskInteger(MenuState* s, const char* prompt);
void AskText(MenuState* s, const char* prompt, char* answer);
// Frees the BitMap when it holds an image (the "free first" step).
void FreeFirst(MenuState* s);
// True when the BitMap holds an image; otherwise prints `message` and the bell.
bool NeedsImage(MenuState* s, const char* message);
// Prints `message` and the bell.
void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Items, each returning nothing; `selection` picks among the items of a group.
bool RunImageItem(MenuState* s, int16_t selection);  // 1-19, 50
bool RunFileItem(MenuState* s, int16_t selection);   // 34-43, 45, 46
bool RunVgaItem(MenuState* s, int16_t selection);    // 21, 23, 25, ..., 33, 47-49, 51
bool RunTargaItem(MenuState* s, int16_t selection);  // 20, 22, ..., 32, 44, 99

// The display operations the menu needs outside the items: the board at start-up and exit, and
// the BIOS mode set of the text screen.
int16_t MenuOpenTarga();
void MenuCloseTarga();
void MenuSetVideoMode(int16_t mode, int16_t page);
