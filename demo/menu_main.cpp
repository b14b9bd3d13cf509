// The menu program: the toolkit's executable, on the virtual PC set up from the ORVA_ settings.
#include "demo/menu.h"
#include "platform/dos.h"
#include "platform/host_console.h"
#include "platform/machine.h"

int main() {
  EnsureMachineStarted();
  InstallTempFileCleanup();
  StartHostConsole();
  return RunMenu();
}
