// Runs programs for tests: fork, redirect standard output and error to files, exec, wait.
#include "tests/support/process_runner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace orva_test {

namespace {

// Starts a program in a child process and hands back its exit status and what it printed.
// RunProgram and RunProgramWithInput both end in Run, which sends the two output streams to files
// in the working directory, waits for the child, then reads them through Slurp and deletes them.
// The file names are fixed, so two runs must not overlap in one directory.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the program with standard input from `inputPath`.
ProcessResult Run(const std::string& program, const std::vector<std::string>& args,
                  const char* inputPath, const std::vector<std::string>& environment) {
  ProcessResult result;
  const std::string outPath = ".run.stdout";
  const std::string errPath = ".run.stderr";
  pid_t child = fork();
  if (child < 0) return result;
  if (child == 0) {
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = ::open(inputPath, O_RDONLY);
    // 127 is the shell's status for a command that was not found, and a failed exec below gives it
    // too. _exit skips the exit handlers and unflushed stream buffers copied from the test
    // process.
    if (out < 0 || err < 0 || in < 0) _exit(127);
    // Only the child's environment changes, and before execvp, so a PATH given here also steers
    // the search for the program.
    for (const std::string& setting : environment)
      ::putenv(const_cast<char*>(setting.c_str()));
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return result;
  // A program killed by a signal keeps the initial -1, but its output is still collected.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.out = Slurp(outPath);
  result.err = Slurp(errPath);
  ::unlink(outPath.c_str());
  ::unlink(errPath.c_str());
  return result;
}

}  // namespace

ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
  return Run(program, args, "/dev/null", {});
}

ProcessResult RunProgramWithInput(const std::string& program, const std::vector<std::string>& args,
                                  const std::string& input,
                                  const std::vector<std::string>& environment) {
  // The keys go through a file: a pipe would need a writer beside the waiting parent.
  const std::string inPath = ".run.stdin";
  {
    // The inner scope closes the stream, so the input is written out before the child opens the
    // file.
    std::ofstream in(inPath, std::ios::binary);
    in << input;
  }
  ProcessResult result = Run(program, args, inPath.c_str(), environment);
  ::unlink(inPath.c_str());
  return result;
}

bool ProgramAvailable(const std::string& program) {
  // A name with a slash is a path and skips the PATH search, as in execvp.
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace orva_test
