// The menu program: the toolkit's executable, on the virtual PC set up from the ORVA_ settings.
#include "demo/menu.h"
#include "platform/dos.h"
#include "platform/host_console.h"
#include "platform/machine.h"
#include "platform/presenter/presenter.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// What the presenter had to say about its settings, said again once the terminal is back to
// normal (the menu's screen covers it at the start).
std::vector<std::string> presenterMessages;
bool interactive = false;

void TellPresenterMessages() {
  for (const std::string& message : presenterMessages) {
    std::fprintf(stderr, "menu: %s\n", message.c_str());
  }
}

// Registered before the console's own exit handler, so it runs after the terminal is restored.
void RepeatPresenterMessages() {
  if (interactive) TellPresenterMessages();
}

}  // namespace

int main() {
  EnsureMachineStarted();
  InstallTempFileCleanup();
  presenterMessages = StartPresenterOnHostConsole();
  TellPresenterMessages();
  std::atexit(RepeatPresenterMessages);
  interactive = StartHostConsole() == HostConsoleMode::Interactive;
  return RunMenu();
}
