// Separate processes for the inputs of one orva command.
#include "tools/cli/batch.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

// Runs the jobs as child processes, keeping up to the given number going and starting another
// whenever one ends. The children inherit this environment, so settings made there reach them too.
extern char** environ;

std::string SelfExecutable(const char* argv0) {
  char path[PATH_MAX];
  // readlink adds no terminator, so one byte is kept back for it.
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n > 0) {
    path[n] = '\0';
    return path;
  }
  return argv0;
}

namespace {

pid_t Start(const std::string& program, const std::vector<std::string>& arguments,
            const BatchJob& job) {
  std::vector<std::string> all;
  all.push_back(program);
  all.insert(all.end(), arguments.begin(), arguments.end());
  // Ends the options, so a file name that starts with "-" stays an operand in the child.
  all.push_back("--");
  all.push_back(job.in);
  all.push_back(job.out);
  std::vector<char*> argv;
  // These pointers refer into the strings of `all`, which must not change from here on.
  for (std::string& a : all)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int error = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (error != 0) {
    std::fprintf(stderr, "orva: cannot start %s for %s: %s\n", program.c_str(), job.in.c_str(),
                 std::strerror(error));
    return -1;
  }
  return pid;
}

}  // namespace

int RunBatch(const std::string& program, const std::vector<std::string>& arguments,
             const std::vector<BatchJob>& jobs, int parallel) {
  if (parallel < 1) parallel = 1;
  int failed = 0;
  int running = 0;
  size_t next = 0;
  while (next < jobs.size() || running > 0) {
    while (running < parallel && next < jobs.size()) {
      // A failed start takes no slot, so the loop goes straight on to the next job.
      if (Start(program, arguments, jobs[next++]) < 0) {
        ++failed;
      } else {
        ++running;
      }
    }
    if (running == 0) continue;
    int status = 0;
    pid_t done = ::waitpid(-1, &status, 0);
    if (done < 0) {
      if (errno == EINTR) continue;
      break;  // no children left to wait for
    }
    --running;
    // A child killed by a signal has no exit status and counts as failed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
  }
  return failed;
}
