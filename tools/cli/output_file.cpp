// Temporary outputs renamed into place, and standard input and output, for the orva tool.
#include "tools/cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos.h"

namespace {

// The temporaries of this process, for the signal handler: fixed arrays, no allocation.
constexpr int kMaxRemembered = 8;
// Room for a path together with its closing zero byte, so the longest path that is remembered has
// 4095 bytes.
constexpr size_t kPathBytes = 4096;
char remembered[kMaxRemembered][kPathBytes];
// One flag for each slot of `remembered`. The type is one that a signal handler may read while
// ordinary code writes it.
volatile sig_atomic_t rememberedUsed[kMaxRemembered];

// Takes the first free slot. A path that is too long, or one that comes when all slots are taken,
// is left out without an error: the file still works, but OnSignal does not know of it.
void Remember(const std::string& path) {
  if (path.size() >= kPathBytes) return;
  for (int i = 0; i < kMaxRemembered; ++i) {
    if (rememberedUsed[i]) continue;
    std::memcpy(remembered[i], path.c_str(), path.size() + 1);
    // The flag is set after the copy because OnSignal reads the text of a slot only when its flag
    // is set.
    rememberedUsed[i] = 1;
    return;
  }
}

void Forget(const std::string& path) {
  for (int i = 0; i < kMaxRemembered; ++i) {
    if (rememberedUsed[i] && path == remembered[i]) rememberedUsed[i] = 0;
  }
}

// SIGINT, SIGTERM and SIGHUP held off while it lives (errno is kept for the caller).
class SignalsHeld {
 public:
  // The former mask is saved and later put back, instead of simply unblocking the three signals,
  // so one that was blocked before stays blocked. A signal that arrives meanwhile stays pending
  // until the destructor restores the mask, and by then the new file has been remembered.
  SignalsHeld() {
    sigset_t terminating;
    sigemptyset(&terminating);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
      sigaddset(&terminating, signal);
    ::sigprocmask(SIG_BLOCK, &terminating, &previous_);
  }
  ~SignalsHeld() {
    int saved = errno;
    ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
    errno = saved;
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// Works from the fixed arrays because a handler may interrupt an allocation. After the cleanup it
// restores the default action and raises the signal again, so the process ends by that signal and
// its parent can see which one it was.
void OnSignal(int signal) {
  for (int i = 0; i < kMaxRemembered; ++i) {
    if (rememberedUsed[i]) ::unlink(remembered[i]);
  }
  RemoveTempFiles();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Gives "a" for "a/b.tga", "/" for "/b.tga" and "." for "b.tga", so the result can always be
// followed by a slash and a name.
std::string Folder(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string TempFolder() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

// Creates a new empty file "<folder>/.<base>.orva-<pid>-<n>.tmp"; the name, or "" with errno.
std::string CreateTemp(const std::string& folder, const std::string& base) {
  // The counter runs on across calls, so two outputs for the same target in one run try different
  // names.
  static unsigned counter = 0;
  // File systems commonly limit a name to 255 bytes. With the base cut at 180, the dot, process
  // number, counter and suffix still fit.
  std::string stem = base.size() > 180 ? base.substr(0, 180) : base;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = folder + "/." + stem + ".orva-" + std::to_string(::getpid()) + "-" +
                       std::to_string(counter++) + ".tmp";
    // O_EXCL makes the call fail on an existing name instead of opening that file. The mode 0666
    // leaves the permissions to the user's umask. The descriptor is closed at once, as the writer
    // opens the file by name.
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    // Only a name already taken is worth another try, with the next counter value. Other errors,
    // such as a missing folder, would repeat, so they end the search with errno intact for the
    // message.
    if (errno != EEXIST) return "";
  }
  return "";
}

bool CopyToStandardOutput(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[65536];
  bool ok = true;
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    // A write may take fewer bytes than offered, above all on a pipe. If 4096 of 65536 bytes go
    // out, the next round offers the other 61440 from buffer + 4096.
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::write(STDOUT_FILENO, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        ::close(fd);
        return false;
      }
      done += put;
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace

void InstallOutputCleanup() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP})
    ::sigaction(signal, &action, nullptr);
}

// lstat looks at the entry itself, so a symbolic link whose target is gone still counts as
// existing. IsDirectory uses stat and follows links.
bool PathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

OutputFile::~OutputFile() {
  Abandon();
}

// Refuses early what would fail after the work is done, then creates the temporary. Start again on
// the same object only after Commit or Abandon, because `temp_` holds just one name.
bool OutputFile::Begin(const std::string& target, bool noClobber, std::string* error) {
  target_ = target;
  noClobber_ = noClobber;
  const bool toStdout = target == "-";
  if (!toStdout) {
    if (IsDirectory(target)) {
      *error = target + " is a directory";
      return false;
    }
    if (noClobber && PathExists(target)) {
      *error = target + " exists; not replaced (--no-clobber)";
      return false;
    }
  }
  std::string folder = toStdout ? TempFolder() : Folder(target);
  {
    // No terminating signal between making the file and remembering it.
    SignalsHeld held;
    temp_ = CreateTemp(folder, toStdout ? std::string("stdout") : BaseName(target));
    if (!temp_.empty()) Remember(temp_);
  }
  if (temp_.empty()) {
    *error = "cannot write " + (toStdout ? "a temporary file in " + folder : target) + ": " +
             std::strerror(errno);
    return false;
  }
  active_ = true;
  return true;
}

// Needs a successful Begin; without one it returns false and leaves `error` as it was. Past that
// test every path ends with the object inactive, so the destructor has nothing left to remove.
bool OutputFile::Commit(std::string* error) {
  if (!active_) return false;
  if (target_ == "-") {
    bool ok = CopyToStandardOutput(temp_);
    if (!ok) *error = std::string("writing standard output: ") + std::strerror(errno);
    Abandon();
    return ok;
  }
  struct stat old {};
  if (::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    // The replacement keeps the permissions of the file it replaces.
    ::chmod(temp_.c_str(), old.st_mode & 07777);
  }
  if (noClobber_) {
    // A hard link fails when the target appeared while we worked; rename would not.
    if (::link(temp_.c_str(), target_.c_str()) == 0) {
      // The target is now a second name for the same data, so removing the temporary name leaves
      // the finished file in place.
      Abandon();
      return true;
    }
    if (errno == EEXIST) {
      *error = target_ + " exists; not replaced (--no-clobber)";
      Abandon();
      return false;
    }
    // The link can also fail for other reasons, for instance on a file system without hard links.
    // The target is then looked up by name before falling back to the rename.
    if (PathExists(target_)) {
      *error = target_ + " exists; not replaced (--no-clobber)";
      Abandon();
      return false;
    }
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    *error = "cannot write " + target_ + ": " + std::strerror(errno);
    Abandon();
    return false;
  }
  Forget(temp_);
  active_ = false;
  return true;
}

// Does nothing on an inactive object, so it can follow Commit or be called twice. The file is
// removed before its slot is freed; a signal between the two merely tries to remove it again.
void OutputFile::Abandon() {
  if (!active_) return;
  ::unlink(temp_.c_str());
  Forget(temp_);
  active_ = false;
}

// `spooled_` is set only for "-", so a file that the user named is left alone.
InputFile::~InputFile() {
  if (!spooled_) return;
  ::unlink(path_.c_str());
  Forget(path_);
}

bool InputFile::Begin(const std::string& name, std::string* error) {
  if (name != "-") {
    path_ = name;
    return true;
  }
  std::string pattern = TempFolder() + "/orva-stdin-XXXXXX";
  int fd = -1;
  {
    SignalsHeld held;
    // mkostemp replaces the X characters in place, so from here `pattern` holds the real file
    // name.
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) Remember(pattern);
  }
  if (fd < 0) {
    *error =
        "cannot make a temporary file for standard input: " + std::string(std::strerror(errno));
    return false;
  }
  path_ = pattern;
  // Set before the copying starts, so that the destructor also removes the temporary when reading
  // or writing fails halfway.
  spooled_ = true;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = std::string("reading standard input: ") + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::write(fd, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        *error = std::string("spooling standard input: ") + std::strerror(errno);
        ::close(fd);
        return false;
      }
      done += put;
    }
  }
  ::close(fd);
  return true;
}
