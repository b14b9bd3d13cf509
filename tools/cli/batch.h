// Many inputs at once: the orva tool runs itself once per input, as separate processes. The
// toolkit keeps single library-wide instances (one load, one codec run at a time), so a process
// per file is how it uses several cores, and the same command under a job runner spreads the
// files over several machines.
#pragma once

#include <string>
#include <vector>

struct BatchJob {
  std::string in;
  std::string out;
};

// The program to run for each input (this executable).
std::string SelfExecutable(const char* argv0);

// Runs `program` `arguments...` -- IN OUT for every job, at most `parallel` at a time, and
// returns how many did not end with status 0 (a child that could not start counts).
int RunBatch(const std::string& program, const std::vector<std::string>& arguments,
             const std::vector<BatchJob>& jobs, int parallel);
