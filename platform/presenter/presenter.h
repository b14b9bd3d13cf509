// The presenter: what a person sees of the virtual PC's graphics screens.
//
// When the program starts waiting for a key (the keyboard's wait hook) the presenter takes the
// pictures of the VGA screen and the TARGA board and shows them: as a preview in the host
// terminal (in place of the text screen while a graphics mode or the board holds a picture), as
// numbered PNG screenshots in a folder, and in a window of its own. It reads the screens only
// through their picture calls and never blocks the program; when it is not started the toolkit
// runs exactly as without it.
//
// Settings (environment variables of the host, read by PresenterSettingsFromHost):
//   ORVA_PREVIEW          auto | on | off: the terminal preview (auto: when both standard input
//                         and the terminal are terminals, so never in scripted runs)   (auto)
//   ORVA_PREVIEW_SCREEN   last | vga | targa: the screen previewed when both hold a picture
//                         (last: the one whose picture changed last)                   (last)
//   ORVA_SCREENSHOTS      a folder: every presented picture is also written there as a PNG
//                         at its true size, numbered NNNN-vga.png / NNNN-targa.png      (none)
//   ORVA_WINDOW           1: open the screen window (needs a display and an SDL2 build)  (0)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/screen_picture.h"

enum class PreviewSetting { Auto, On, Off };
enum class PreviewScreen { Last, Vga, Targa };

struct PresenterSettings {
  PreviewSetting Preview = PreviewSetting::Auto;
  PreviewScreen Screen = PreviewScreen::Last;
  std::string ScreenshotFolder;  // empty: no screenshots
  bool Window = false;
};

// The settings from the host's ORVA_ variables; a value that is not understood is named in
// `problems` and the default kept.
PresenterSettings PresenterSettingsFromHost(std::vector<std::string>* problems);

// The BIOS key word of F12: the screenshot key.
inline constexpr uint16_t kScreenshotKey = 0x8600;

// Starts presenting on `terminal` (a descriptor, -1 for none) and installs the key-wait hook.
// Returns the messages a person should see (a window that could not be opened, a folder that
// does not exist); the rest starts anyway.
std::vector<std::string> StartPresenter(const PresenterSettings& settings, int terminal);
// Removes the hook and closes the window.
void StopPresenter();
bool PresenterRunning();

// What the key-wait hook does: take the pictures and show what changed.
void PresentScreens();
// Writes the picture of every screen that holds one now (the F12 key) to the screenshot folder,
// or the current folder when none was set; returns the files written.
std::vector<std::string> TakeScreenshots();
// True while the terminal shows a preview instead of the text screen.
bool PreviewShowing();
// Called when the preview leaves the terminal (the mode went back to text and the board holds
// nothing), so that the text screen can be drawn again.
void SetTextScreenRedraw(void (*redraw)());
// A key typed into the screen window, for the program's key source; F12 there takes
// screenshots and is not passed on.
bool TakePresenterKey(uint16_t* key);
// Readable while window keys wait; -1 without a window.
int PresenterKeyDescriptor();

// For the host console's key handling: true (and the screenshots taken) when `key` is F12.
bool TakeScreenshotKey(uint16_t key);

// The presenter for a program on the host console (the menu): the settings from the host, the
// preview on standard output, the text screen redrawn by the console when a preview ends, F12
// and the window's keys through the console's key handling, and the presenter stopped at exit.
// Returns what the user should be told about the settings.
std::vector<std::string> StartPresenterOnHostConsole();

// The number of screenshots written so far in this run (for messages and tests).
uint32_t ScreenshotsWritten();
