// The screen window: the VGA screen and the TARGA board side by side at their true sizes (scaled
// up by a whole factor when the display has room), in a window of its own on the host's
// display. It runs on a thread of its own that owns every window-system call; the program's
// thread only hands it pictures and collects the keys typed into it, so it never waits for the
// window. Built when SDL2 is found; otherwise opening it is refused.
#pragma once

#include <cstdint>
#include <string>

#include "platform/screen_picture.h"

// True when this build has the window.
bool ScreenWindowBuilt();
// Opens the window; false with the reason (no display, no SDL2 in this build) in `message`.
bool OpenScreenWindow(std::string* message);
// Shows these pictures (an empty picture leaves its half out) from the next frame on.
void ShowOnScreenWindow(const ScreenPicture& vga, const ScreenPicture& board);
// A key typed into the window (scan code << 8 | character), oldest first; false when none.
// Closing the window types Escape, then "100" and Enter: the menu's way out.
bool TakeScreenWindowKey(uint16_t* key);
// A descriptor that is readable while keys wait (for a key source that waits on the terminal
// too); -1 when the window is not open.
int ScreenWindowKeyDescriptor();
// How many frames the window has drawn from pictures it was given (for tests).
uint32_t ScreenWindowFramesShown();
void CloseScreenWindow();
