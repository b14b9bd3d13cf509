// DOS file services over host files, and the run-time library calls that reach them.
#include "platform/dos.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "platform/address_space.h"
#include "platform/console.h"
#include "platform/registers.h"

namespace {

// Answers interrupt 21h with host file calls and builds the run-time library's file functions on
// top of it. A call such as DosOpen fills a Registers, goes through int86 to DosService, and gets
// its result back in AX and the carry flag; DosService finds the host descriptor for a DOS handle
// in the table in DosState. ResetDos attaches DosService to the interrupt, so it has to run before
// the file calls. The list of temporary files is kept apart from DosState because a signal handler
// uses it.
constexpr int kFirstHandle = 5;  // 0..4 are the standard devices
constexpr int kMaxHandles = 64;

struct DosState {
  // Indexed by DOS handle and meaningful only where open[] is true. Slots 0 to 4 stay unused,
  // which leaves 59 handles for files.
  int hostFd[kMaxHandles] = {};
  bool open[kMaxHandles] = {};
  uint32_t createFailCountdown = 0;
  int64_t writeAllowance = -1;
  std::map<std::string, std::string> environment;  // overrides of the host environment
  // Names hidden from the host environment. A name is in this map or in the overrides, not in
  // both.
  std::map<std::string, bool> removed;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  uint32_t tempCounter = 0;
};

// Live temporary files, by full path, in fixed storage: the signal handler may only use
// async-signal-safe calls (unlink) on memory that is always there.
constexpr int kMaxTempFiles = 32;
constexpr size_t kTempPathBytes = 1024;
char tempPaths[kMaxTempFiles][kTempPathBytes];
volatile sig_atomic_t tempUsed[kMaxTempFiles];

void RememberTempFile(const char* name) {
  // The 16 bytes held back leave room for the slash, a 12-character temporary name and the
  // terminating zero, so the joined path is not cut.
  char directory[kTempPathBytes - 16];
  if (::getcwd(directory, sizeof directory) == nullptr) return;
  for (int i = 0; i < kMaxTempFiles; ++i) {
    if (tempUsed[i]) continue;
    std::snprintf(tempPaths[i], kTempPathBytes, "%s/%s", directory, name);
    // Set only after the path is complete, since RemoveTempFiles takes a set flag to mean a usable
    // path.
    tempUsed[i] = 1;
    return;
  }
}

void ForgetTempFile(const char* name) {
  char resolved[kTempPathBytes];
  char directory[kTempPathBytes - 16];
  if (name == nullptr || ::getcwd(directory, sizeof directory) == nullptr) return;
  // Entries are matched as text, so a relative name is joined to the current directory exactly as
  // RememberTempFile did it.
  if (name[0] == '/') {
    std::snprintf(resolved, sizeof resolved, "%s", name);
  } else {
    std::snprintf(resolved, sizeof resolved, "%s/%s", directory, name);
  }
  for (int i = 0; i < kMaxTempFiles; ++i) {
    if (tempUsed[i] && std::strcmp(tempPaths[i], resolved) == 0) tempUsed[i] = 0;
  }
}

TerminationHook terminationHook = nullptr;

// Restoring the default action and raising the signal again makes the process end by that signal,
// so its parent sees the true cause. The signal is blocked while its handler runs, so the second
// one takes effect on return.
void OnTerminatingSignal(int signal) {
  RemoveTempFiles();
  if (terminationHook != nullptr) terminationHook();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Built on first use, which is also the moment ClockMs counts from; ResetDos does not restart that
// clock.
DosState& State() {
  static DosState state;
  return state;
}

void Error(Registers* r, uint16_t code) {
  r->carry = true;
  r->a.x = code;
}

// Must run straight after the failed host call, before another call changes errno. Two results
// steer callers: DosOpen creates the file on "not found", and DosCreateTempFile tries another name
// on "exists".
uint16_t ErrorFromErrno() {
  switch (errno) {
    case ENOENT:
      return DOS_ERROR_NOT_FOUND;
    case ENOTDIR:
      return DOS_ERROR_PATH;
    case EEXIST:
      return DOS_ERROR_EXISTS;
    case EMFILE:
    case ENFILE:
      return DOS_ERROR_TOO_MANY_FILES;
    default:
      return DOS_ERROR_ACCESS;
  }
}

// The range is tested before the table is indexed. A failed open's -1 arrives here as 65535 and is
// turned away like any unknown handle.
int HostFd(DosState& dos, uint16_t handle) {
  if (handle < kFirstHandle || handle >= kMaxHandles || !dos.open[handle]) return -1;
  return dos.hostFd[handle];
}

// Opens the host file and gives it a DOS handle.
void OpenHandle(DosState& dos, Registers* r, const char* name, int hostFlags) {
  if (name == nullptr) return Error(r, DOS_ERROR_NOT_FOUND);
  int handle = kFirstHandle;
  // The lowest free handle is taken. This comes before the host open, so a full table neither
  // creates nor truncates a file.
  while (handle < kMaxHandles && dos.open[handle])
    ++handle;
  if (handle == kMaxHandles) return Error(r, DOS_ERROR_TOO_MANY_FILES);
  // Only creations count down. With a count of 2 the first one passes and leaves 1, the second
  // reaches 0 and fails, and at 0 the hook is off again.
  if ((hostFlags & O_CREAT) != 0 && dos.createFailCountdown > 0 && --dos.createFailCountdown == 0) {
    return Error(r, DOS_ERROR_ACCESS);
  }
  int fd = ::open(name, hostFlags | O_CLOEXEC, 0666);
  if (fd < 0) return Error(r, ErrorFromErrno());
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {  // DOS files are plain files
    ::close(fd);
    return Error(r, DOS_ERROR_ACCESS);
  }
  dos.hostFd[handle] = fd;
  dos.open[handle] = true;
  r->carry = false;
  r->a.x = static_cast<uint16_t>(handle);
}

void Read(DosState& dos, Registers* r) {
  int fd = HostFd(dos, r->b.x);
  if (fd < 0) return Error(r, DOS_ERROR_BAD_HANDLE);
  size_t want = r->c.x;
  size_t done = 0;
  auto* buffer = static_cast<uint8_t*>(r->Pointer);
  // The host may deliver less than asked, so reading goes on until the count is met or the file
  // ends. With 100 bytes left, a request for 512 returns AX = 100 with carry clear.
  while (done < want) {
    ssize_t got = ::read(fd, buffer + done, want - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Error(r, DOS_ERROR_READ);
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  r->carry = false;
  r->a.x = static_cast<uint16_t>(done);
}

void Write(DosState& dos, Registers* r) {
  // Tested before HostFd, which rejects handles below kFirstHandle.
  if (r->b.x == 1 || r->b.x == 2) {  // standard output and error: the console device
    ConsoleWrite(static_cast<const uint8_t*>(r->Pointer), r->c.x);
    r->carry = false;
    r->a.x = r->c.x;
    return;
  }
  int fd = HostFd(dos, r->b.x);
  if (fd < 0) return Error(r, DOS_ERROR_BAD_HANDLE);
  size_t want = r->c.x;
  if (want == 0) {  // DOS: a write of 0 bytes sets the file's length to the current position
    off_t here = ::lseek(fd, 0, SEEK_CUR);
    if (here < 0 || ::ftruncate(fd, here) != 0) return Error(r, DOS_ERROR_WRITE);
    r->carry = false;
    r->a.x = 0;
    return;
  }
  // A full disk shows as a short count with carry clear, not as an error. With 1000 bytes allowed,
  // two writes of 600 return 600 and then 400.
  if (dos.writeAllowance >= 0 && static_cast<int64_t>(want) > dos.writeAllowance) {
    want = static_cast<size_t>(dos.writeAllowance);  // the disk is full
  }
  size_t done = 0;
  const auto* buffer = static_cast<const uint8_t*>(r->Pointer);
  while (done < want) {
    ssize_t put = ::write(fd, buffer + done, want - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<size_t>(put);
  }
  // Charged with what was really written, so a host write that falls short does not use up the
  // allowance.
  if (dos.writeAllowance >= 0) dos.writeAllowance -= static_cast<int64_t>(done);
  r->carry = false;
  r->a.x = static_cast<uint16_t>(done);
}

// Get disk free space (function 36h) of the current drive (DL 0) or drive DL (1 = A:, all the
// same host folder here): AX sectors per cluster, BX free clusters, CX bytes per sector, DX
// clusters in all. The free space of the file system that holds the current folder, shown as
// 32 KB clusters (64 sectors of 512 bytes) and, as DOS can count, at most 65535 of them; a disk
// made to fill up by the write limit has no more free than that limit.
void FreeSpace(const DosState& dos, Registers* r) {
  constexpr uint64_t kCluster = 64 * 512;
  struct statvfs info {};
  if (::statvfs(".", &info) != 0) {
    r->a.x = 0xFFFF;  // invalid drive
    return;
  }
  uint64_t free = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
  uint64_t total = static_cast<uint64_t>(info.f_blocks) * info.f_frsize;
  // An allowance of 100000 bytes is shown as 3 free clusters, which DosFreeDiskBytes turns into
  // 98304 bytes.
  if (dos.writeAllowance >= 0 && static_cast<uint64_t>(dos.writeAllowance) < free) {
    free = static_cast<uint64_t>(dos.writeAllowance);
  }
  r->a.x = 64;
  r->b.x = static_cast<uint16_t>(free / kCluster > 0xFFFF ? 0xFFFF : free / kCluster);
  r->c.x = 512;
  r->d.x = static_cast<uint16_t>(total / kCluster > 0xFFFF ? 0xFFFF : total / kCluster);
}

void Seek(DosState& dos, Registers* r) {
  int fd = HostFd(dos, r->b.x);
  if (fd < 0) return Error(r, DOS_ERROR_BAD_HANDLE);
  // CX:DX is a signed offset, so FFFF:FFFE moves back by two bytes.
  int32_t offset = static_cast<int32_t>((static_cast<uint32_t>(r->c.x) << 16) | r->d.x);
  int whence = r->a.b.l == 0 ? SEEK_SET : r->a.b.l == 1 ? SEEK_CUR : SEEK_END;
  if (r->a.b.l > 2) return Error(r, DOS_ERROR_SEEK);
  off_t at = ::lseek(fd, offset, whence);
  if (at < 0 || at > 0x7FFFFFFF) return Error(r, DOS_ERROR_SEEK);
  r->carry = false;
  // The new position goes back as DX:AX: 12345h gives DX = 1 and AX = 2345h.
  r->a.x = static_cast<uint16_t>(at & 0xFFFF);
  r->d.x = static_cast<uint16_t>(static_cast<uint32_t>(at) >> 16);
}

void Close(DosState& dos, Registers* r) {
  int fd = HostFd(dos, r->b.x);
  if (fd < 0) return Error(r, DOS_ERROR_BAD_HANDLE);
  ::close(fd);
  dos.open[r->b.x] = false;
  r->carry = false;
}

void DosService(Registers* r) {
  DosState& dos = State();
  const char* name = static_cast<const char*>(r->Pointer);
  // Success is assumed here; the functions below set carry through Error when they fail.
  r->carry = false;
  switch (r->a.b.h) {
    case 0x02:
    case 0x06:
    case 0x08:
      ConsoleService(r);
      break;
    case 0x25:
      SetInterruptVector(r->a.b.l, r->ds, r->d.x);
      break;
    case 0x35: {
      uint16_t segment = 0;
      uint16_t offset = 0;
      GetInterruptVector(r->a.b.l, &segment, &offset);
      r->es = segment;
      r->b.x = offset;
      break;
    }
    case 0x3C:
      OpenHandle(dos, r, name, O_RDWR | O_CREAT | O_TRUNC);
      break;
    case 0x3D: {
      // Only the low two bits select the access, and the value 3 opens for reading and writing
      // like 2.
      int access = r->a.b.l & 3;
      OpenHandle(dos, r, name, access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR);
      break;
    }
    case 0x3E:
      Close(dos, r);
      break;
    case 0x3F:
      Read(dos, r);
      break;
    case 0x40:
      Write(dos, r);
      break;
    case 0x41:
      if (name == nullptr || ::unlink(name) != 0) {
        Error(r, ErrorFromErrno());
      } else {
        ForgetTempFile(name);
      }
      break;
    case 0x42:
      Seek(dos, r);
      break;
    case 0x5B:
      OpenHandle(dos, r, name, O_RDWR | O_CREAT | O_EXCL);
      break;
    case 0x36:
      FreeSpace(dos, r);
      break;
    default:
      Error(r, 0x01);  // invalid function
      break;
  }
}

// On failure the DOS error code stays in r->a.x for the caller to examine. This suits functions
// whose AX result is below 8000h, as handles are; a larger one would look negative.
int16_t CallDos(Registers* r) {
  int86(0x21, r, r);
  return r->carry ? -1 : static_cast<int16_t>(r->a.x);
}

}  // namespace

int16_t DosOpen(const char* name, uint16_t flags, uint16_t /*mode*/) {
  Registers r;
  r.Pointer = const_cast<char*>(name);
  uint8_t access = static_cast<uint8_t>(flags & 3);
  // Tested before the truncating branch: with all three flags set, function 3Ch would empty an
  // existing file instead of refusing it.
  if ((flags & DOS_O_CREAT) != 0 && (flags & DOS_O_EXCL) != 0) {
    r.a.b.h = 0x5B;
    return CallDos(&r);
  }
  if ((flags & DOS_O_CREAT) != 0 && (flags & DOS_O_TRUNC) != 0) {
    r.a.b.h = 0x3C;
    return CallDos(&r);
  }
  r.a.b.h = 0x3D;
  r.a.b.l = access;
  int16_t handle = CallDos(&r);
  // A missing file is the one failure that leads on to creation; others, such as denied access,
  // are returned as they are.
  if (handle >= 0 || (flags & DOS_O_CREAT) == 0 || r.a.x != DOS_ERROR_NOT_FOUND) {
    if (handle >= 0 && (flags & DOS_O_TRUNC) != 0) {
      Registers t;
      t.a.b.h = 0x40;
      t.b.x = static_cast<uint16_t>(handle);
      // The handle was just opened and stands at position 0, so a write of zero bytes cuts the
      // file to nothing.
      t.c.x = 0;
      CallDos(&t);
    }
    return handle;
  }
  Registers c;
  c.a.b.h = 0x3C;
  c.Pointer = const_cast<char*>(name);
  return CallDos(&c);
}

int16_t DosClose(int16_t handle) {
  Registers r;
  r.a.b.h = 0x3E;
  r.b.x = static_cast<uint16_t>(handle);
  // Close leaves AX alone, so on success it still has 3Eh in its high byte and is not negative.
  return CallDos(&r) < 0 ? -1 : 0;
}

int32_t DosSeek(int16_t handle, int32_t offset, int origin) {
  Registers r;
  r.a.b.h = 0x42;
  r.a.b.l = static_cast<uint8_t>(origin);
  r.b.x = static_cast<uint16_t>(handle);
  r.c.x = static_cast<uint16_t>(static_cast<uint32_t>(offset) >> 16);
  r.d.x = static_cast<uint16_t>(offset);
  // Called without CallDos because AX is only the low word of the position: at 9000h it would be
  // taken for a negative result.
  int86(0x21, &r, &r);
  if (r.carry) return -1;
  return static_cast<int32_t>((static_cast<uint32_t>(r.d.x) << 16) | r.a.x);
}

int32_t DosFileLength(int16_t handle) {
  int32_t here = DosSeek(handle, 0, DOS_SEEK_CUR);
  if (here < 0) return -1;
  int32_t length = DosSeek(handle, 0, DOS_SEEK_END);
  // Puts the position back, so measuring a file does not disturb a read or write in progress.
  DosSeek(handle, here, DOS_SEEK_SET);
  return length;
}

uint32_t DosFreeDiskBytes() {
  Registers r;
  r.a.b.h = 0x36;
  r.d.b.l = 0;  // the current drive
  int86(0x21, &r, &r);
  // FreeSpace reports failure through AX alone and leaves carry clear. The largest product, 64 x
  // 65535 x 512 = 2147450880, fits in 32 bits.
  if (r.a.x == 0xFFFF) return 0;
  return static_cast<uint32_t>(r.a.x) * r.b.x * r.c.x;
}

int16_t DosDelete(const char* name) {
  Registers r;
  r.a.b.h = 0x41;
  r.Pointer = const_cast<char*>(name);
  return CallDos(&r) < 0 ? -1 : 0;
}

int16_t DosCreateTempFile(const char* prefix, char name[13]) {
  DosState& dos = State();
  char candidate[16];
  // Six digits after a two-letter prefix make an 8.3 name. The process id spreads concurrent
  // programs over different names; creating with "create new" makes sure that an existing file
  // is never taken over, whoever made it.
  uint32_t seed = static_cast<uint32_t>(::getpid()) * 7919u;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // The counter moves on with every attempt and is kept between calls, so a new call does not
    // retry the last name. Process id 1234 gives 9772046, so the first number is 772046.
    uint32_t number = (seed + dos.tempCounter++) % 1000000u;
    std::snprintf(candidate, sizeof candidate, "%.2s%06u.TMP", prefix, number);
    Registers r;
    r.a.b.h = 0x5B;
    r.Pointer = candidate;
    // The terminating signals wait while the file is made and remembered: a signal in between
    // would leave a file that the clean-up does not know of.
    sigset_t terminating;
    sigset_t previous;
    sigemptyset(&terminating);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
      sigaddset(&terminating, signal);
    ::sigprocmask(SIG_BLOCK, &terminating, &previous);
    // On success the file is open and recorded before the signal mask is restored.
    int16_t handle = CallDos(&r);
    if (handle >= 0) RememberTempFile(candidate);
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (handle >= 0) {
      // Two letters, six digits and ".TMP" make 12 characters, 13 with the terminating zero.
      std::memcpy(name, candidate, 13);
      name[12] = '\0';
      return handle;
    }
    // Only a name clash is worth another attempt; a full handle table or a denied directory would
    // fail again.
    if (r.a.x != DOS_ERROR_EXISTS) return -1;
  }
  return -1;
}

void InstallTempFileCleanup() {
  struct sigaction action {};
  action.sa_handler = OnTerminatingSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP})
    ::sigaction(signal, &action, nullptr);
}

void SetTerminationHook(TerminationHook hook) {
  terminationHook = hook;
}

// Also runs inside the signal handler, so it is limited to unlink and the fixed arrays: no
// allocation, no DosState and no interrupt 21h.
void RemoveTempFiles() {
  for (int i = 0; i < kMaxTempFiles; ++i) {
    if (!tempUsed[i]) continue;
    ::unlink(tempPaths[i]);
    tempUsed[i] = 0;
  }
}

bool DosSameFile(const char* first, const char* second) {
  if (first == nullptr || second == nullptr) return false;
  struct stat a {};
  struct stat b {};
  if (::stat(first, &a) != 0 || ::stat(second, &b) != 0) return false;
  // Device and inode together identify a host file, which is why links and different spellings
  // compare equal.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool DosNameIsOpen(const char* name) {
  if (name == nullptr) return false;
  struct stat file {};
  if (::stat(name, &file) != 0) return false;
  DosState& dos = State();
  for (int handle = kFirstHandle; handle < kMaxHandles; ++handle) {
    // The open descriptor itself is examined, so no record of the name it was opened under is
    // needed.
    struct stat open {};
    if (!dos.open[handle] || ::fstat(dos.hostFd[handle], &open) != 0) continue;
    if (open.st_dev == file.st_dev && open.st_ino == file.st_ino) return true;
  }
  return false;
}

uint32_t ClockMs() {
  // The time of day advances with the BIOS timer tick: 1193182 / 65536 = 18.2065 ticks a second,
  // so the clock moves in steps of about 55 ms.
  auto elapsed = std::chrono::steady_clock::now() - State().start;
  uint64_t us =
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
  // Division drops the part of a tick not yet finished. One second gives 18 whole ticks, which the
  // next line turns into 988 ms; tick 19 reads 1043 ms.
  uint64_t ticks = us * 1193182u / 65536u / 1000000u;
  return static_cast<uint32_t>(ticks * 65536000u / 1193182u);
}

const char* GetDosEnvironment(const char* name) {
  if (name == nullptr) return nullptr;
  DosState& dos = State();
  // An override wins over a removal mark, and both win over the host. The pointer to an override
  // is good only until that variable is changed or ResetDos clears the map.
  auto it = dos.environment.find(name);
  if (it != dos.environment.end()) return it->second.c_str();
  if (dos.removed.count(name) != 0) return nullptr;
  return std::getenv(name);
}

void SetDosEnvironment(const char* name, const char* value) {
  DosState& dos = State();
  if (value == nullptr) {
    dos.environment.erase(name);
    // Erasing the override alone would let the host's value show through again, so the removal is
    // recorded.
    dos.removed[name] = true;
  } else {
    dos.removed.erase(name);
    dos.environment[name] = value;
  }
}

uint32_t DosOpenHandleCount() {
  uint32_t count = 0;
  for (bool used : State().open)
    count += used ? 1 : 0;
  return count;
}

void FailDosCreate(uint32_t n) {
  State().createFailCountdown = n;
}

void LimitDosWrites(int64_t bytes) {
  // The same number also caps the free space that FreeSpace reports.
  State().writeAllowance = bytes;
}

void ResetDos() {
  DosState& dos = State();
  for (int h = 0; h < kMaxHandles; ++h) {
    if (dos.open[h]) ::close(dos.hostFd[h]);
    dos.open[h] = false;
  }
  dos.createFailCountdown = 0;
  dos.writeAllowance = -1;
  dos.environment.clear();
  dos.removed.clear();
  // DosService is local to these functions, and this is the one place that attaches it to
  // interrupt 21h.
  SetInterruptHandler(0x21, DosService);
}
