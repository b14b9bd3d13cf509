// `orva view`: a file shown on one of the virtual PC's screens, as the menu's view items show it
// (22 and its siblings on the board, 23 and its siblings on the VGA), then the screen's picture
// written as a PNG and previewed in the terminal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class ViewScreen { Vga, Targa };

// Shows `path` (any image or compressed file) with its lower-left corner at x, y, at width x
// height (0, 0: its own size). Opens the screen first; the toolkit status, or 0 with `error`
// set when the screen is not there.
int16_t ShowFileOnScreen(ViewScreen screen, const std::string& path, int16_t width, int16_t height,
                         int16_t x, int16_t y, std::string* error);
// Writes the screen's picture as a true-colour PNG; false with the reason.
bool WriteScreenPicture(ViewScreen screen, const std::string& path, std::string* error);
// The presenter's turn, as when the menu pauses: the terminal preview (ORVA_PREVIEW) and the
// screenshots (ORVA_SCREENSHOTS). Problems with the settings are returned.
std::vector<std::string> PresentViewedScreens();
// Leaves the screen as the menu does at its end.
void CloseViewedScreen(ViewScreen screen);
