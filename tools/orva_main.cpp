// orva: the toolkit's command-line front end.
#include "tools/cli/commands.h"

int main(int argc, char** argv) {
  return RunOrva(argc, argv);
}
