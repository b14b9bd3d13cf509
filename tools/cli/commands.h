// The orva tool's subcommands.
#pragma once

// Runs the tool: returns the exit status (0 success, 1 a failed operation, 2 a usage error).
int RunOrva(int argc, char** argv);
