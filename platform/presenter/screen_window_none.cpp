// The screen window in a build without SDL2: opening it is refused.
#include "platform/presenter/screen_window.h"

bool ScreenWindowBuilt() {
  return false;
}

bool OpenScreenWindow(std::string* message) {
  *message = "this build has no window (SDL2 was not found when it was built)";
  return false;
}

void ShowOnScreenWindow(const ScreenPicture&, const ScreenPicture&) {}

bool TakeScreenWindowKey(uint16_t*) {
  return false;
}

int ScreenWindowKeyDescriptor() {
  return -1;
}

uint32_t ScreenWindowFramesShown() {
  return 0;
}

void CloseScreenWindow() {}
