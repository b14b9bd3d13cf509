// Runs a program as a user would (a real process in the test's working directory) and collects
// its exit status and output.
#pragma once

#include <string>
#include <vector>

namespace orva_test {

struct ProcessResult {
  int exitCode = -1;  // -1 when the program did not run or ended by a signal
  std::string out;
  std::string err;
};

ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args);
// The same with `input` on standard input (a pipe that ends after it) and `environment`
// ("NAME=VALUE") added to the program's environment.
ProcessResult RunProgramWithInput(const std::string& program, const std::vector<std::string>& args,
                                  const std::string& input,
                                  const std::vector<std::string>& environment = {});
// True when `program` is found on PATH (for the tools of the interop tests).
bool ProgramAvailable(const std::string& program);

}  // namespace orva_test
