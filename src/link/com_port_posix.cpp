#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "link/com_port.h"
#include "link/port_holder.h"
#include "link/terminal_rule.h"

namespace qev {

namespace {

// Gap after the last byte that ends a read once something has arrived, and the total time a
// read may take: TotalConstant + TotalPerByte * Count.
constexpr std::int64_t kIntervalMs = 50;
constexpr std::int64_t kTotalPerByteMs = 5;
constexpr std::int64_t kTotalConstantMs = 100;

std::int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

constexpr std::int64_t kNsPerMs = 1'000'000;

// When a transfer of Count bytes must have ended: TotalConstant + TotalPerByte * Count from now.
std::int64_t TransferEnd(std::int32_t Count) {
  return MonotonicNs() +
         (kTotalConstantMs + kTotalPerByteMs * static_cast<std::int64_t>(Count)) * kNsPerMs;
}

// The milliseconds left until End, rounded up, so that poll does not wake just before the end
// and turn into a busy loop; 0 once End has come.
int MsUntil(std::int64_t End) {
  const std::int64_t left = End - MonotonicNs();
  return left <= 0 ? 0 : static_cast<int>((left + kNsPerMs - 1) / kNsPerMs);
}

enum class TWait { Ready, Again, Failed };

// Waits at most Ms for Fd to be ready for Events or for the interrupt descriptor (none when
// negative) to be readable. Again: nothing to do yet (the time ran out, a signal came, or the
// port was interrupted), the caller looks at its flag and its time again. Failed: poll failed,
// or Fd reported a hang-up or an error instead: the device is gone or broken.
TWait WaitFor(int Fd, short Events, int Interrupt, int Ms) {
  pollfd pfd[2] = {{Fd, Events, 0}, {Interrupt, POLLIN, 0}};
  const int ready = poll(pfd, Interrupt >= 0 ? 2 : 1, Ms);
  if (ready < 0) return errno == EINTR ? TWait::Again : TWait::Failed;
  if (ready == 0 || pfd[1].revents != 0) return TWait::Again;
  return (pfd[0].revents & Events) == 0 ? TWait::Failed : TWait::Ready;
}

// One read of what has arrived: the bytes read; 0 when there were none after all (a signal
// came first); -1 when the terminal, having reported input, gave an error or end of file: it
// has been hung up.
ssize_t ReadArrived(int Fd, unsigned char* To, std::int32_t Room) {
  const ssize_t n = read(Fd, To, static_cast<std::size_t>(Room));
  if (n > 0) return n;
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
  return -1;
}

// What one write gives besides a byte count: the driver's queue is full; the write failed.
constexpr ssize_t kQueueFull = -2;
constexpr ssize_t kWriteFailed = -1;

// One write of what the driver takes now: the bytes taken; 0 when a signal came first (write
// again); kQueueFull or kWriteFailed.
ssize_t WriteSome(int Fd, const unsigned char* From, std::int32_t Count) {
  const ssize_t n = write(Fd, From, static_cast<std::size_t>(Count));
  if (n > 0) return n;
  if (n < 0 && errno == EINTR) return 0;
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kQueueFull;
  return kWriteFailed;
}

bool SpeedFor(std::int32_t BaudRate, speed_t& Speed) {
  struct Rate {
    std::int32_t Baud;
    speed_t Code;
  };
  static constexpr Rate kRates[] = {
      {50, B50},           {75, B75},         {110, B110},       {134, B134},     {150, B150},
      {200, B200},         {300, B300},       {600, B600},       {1200, B1200},   {1800, B1800},
      {2400, B2400},       {4800, B4800},     {9600, B9600},     {19200, B19200}, {38400, B38400},
      {57600, B57600},     {115200, B115200}, {230400, B230400},
#ifdef B460800
      {460800, B460800},
#endif
#ifdef B500000
      {500000, B500000},
#endif
#ifdef B576000
      {576000, B576000},
#endif
#ifdef B921600
      {921600, B921600},
#endif
#ifdef B1000000
      {1000000, B1000000},
#endif
#ifdef B1152000
      {1152000, B1152000},
#endif
#ifdef B1500000
      {1500000, B1500000},
#endif
#ifdef B2000000
      {2000000, B2000000},
#endif
#ifdef B2500000
      {2500000, B2500000},
#endif
#ifdef B3000000
      {3000000, B3000000},
#endif
#ifdef B3500000
      {3500000, B3500000},
#endif
#ifdef B4000000
      {4000000, B4000000},
#endif
  };
  for (const Rate& r : kRates) {
    if (r.Baud == BaudRate) {
      Speed = r.Code;
      return true;
    }
  }
  return false;
}

// Puts an open terminal into the state the link needs. The terminal's default line discipline
// is made for people typing: it turns CR into LF, takes 0x11 and 0x13 as XON/XOFF and drops
// them, echoes what it receives, raises signals on some control characters and holds input
// back until a line ends. Any of that would rewrite or swallow bytes of a binary frame, so the
// port runs in raw mode instead of keeping those settings. Only hardware flow control is left
// as the port had it, since that depends on the cable and the adapter rather than on the data.
bool ApplyLineSettings(int Fd, std::int32_t BaudRate) {
  speed_t speed{};
  if (!SpeedFor(BaudRate, speed)) {
    errno = EINVAL;
    return false;
  }
  termios tio{};
  if (tcgetattr(Fd, &tio) != 0) return false;
  cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  // Reads wait in poll, so a read call never has to block in the driver.
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (cfsetspeed(&tio, speed) != 0) return false;
  return tcsetattr(Fd, TCSANOW, &tio) == 0;
}

TOpenFailure OpenFailureOf(int Error) {
  switch (Error) {
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case ENXIO:  // the node is there, its device is not (unplugged)
    case EIO:    // a legacy port's node with no UART behind it
      return TOpenFailure::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return TOpenFailure::NoPermission;
    case EBUSY:  // another program set the terminal exclusive
      return TOpenFailure::Busy;
    case EISDIR:
      return TOpenFailure::NotASerialPort;
    default:
      return TOpenFailure::Other;
  }
}

// tcgetattr on something that opened: a file or a device that is no terminal says ENOTTY; a
// terminal that has been hung up says EIO.
TOpenFailure TerminalFailureOf(int Error) {
  switch (Error) {
    case ENOTTY:
    case EINVAL:
      return TOpenFailure::NotASerialPort;
    case EIO:
    case ENXIO:
    case ENODEV:
      return TOpenFailure::NotFound;
    default:
      return TOpenFailure::Other;
  }
}

// The user or group of an id by name, or the number when the system has no name for it.
std::string UserName(uid_t Id) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(Id, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    return std::to_string(Id);
  return found->pw_name;
}

std::string GroupName(gid_t Id) {
  std::vector<char> buffer(16384);
  group entry{};
  group* found = nullptr;
  if (getgrgid_r(Id, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    return std::to_string(Id);
  return found->gr_name;
}

// Who may open the device node: its owner, its group and its permission bits, so that the
// advice can tell whether joining the group helps.
void NoteNodeAccess(TOpenError& Error) {
  struct stat node {};
  if (stat(Error.Port.c_str(), &node) != 0) return;
  Error.Owner = UserName(node.st_uid);
  Error.Group = GroupName(node.st_gid);
  Error.NodeMode = static_cast<unsigned>(node.st_mode) & 07777u;
}

}  // namespace

namespace {

// The descriptors of the ports open with the exclusive flag set, each stored plus one so that
// zero marks a free slot, and the line settings each had before its open; lock-free, so that
// a signal handler may read them. A slot's settings are written before its descriptor.
constexpr int kMaxExclusive = 16;
std::atomic<int> gExclusive[kMaxExclusive];
termios gSavedSettings[kMaxExclusive];
// Set once the program releases its ports on its way out: a port the worker opens after that
// keeps its exclusive flag clear.
std::atomic<bool> gReleased{false};

// A slot being filled: taken, its settings not yet written.
constexpr int kFilling = -1;

void NoteExclusive(int Fd, const termios& Saved) {
  for (int i = 0; i < kMaxExclusive; ++i) {
    int free = 0;
    if (!gExclusive[i].compare_exchange_strong(free, kFilling)) continue;
    gSavedSettings[i] = Saved;
    gExclusive[i].store(Fd + 1);
    return;
  }
}

void ForgetExclusive(int Fd) {
  for (std::atomic<int>& slot : gExclusive) {
    int held = Fd + 1;
    if (slot.compare_exchange_strong(held, 0)) return;
  }
}

TDeviceNumber NumberOf(dev_t Device) { return {major(Device), minor(Device)}; }

TOpenError RefusalOf(const std::string& Path, TOpenFailure Kind, int SystemError) {
  TOpenError error;
  error.Port = Path;
  error.Kind = Kind;
  error.SystemError = SystemError;
  return error;
}

TOpenError HeldBy(const std::string& Path, const TPortHolder& Holder, THold How) {
  TOpenError error = RefusalOf(Path, TOpenFailure::Busy, EBUSY);
  error.Holder = Holder.Name;
  error.HolderPid = Holder.Pid;
  error.Hold = How;
  return error;
}

}  // namespace

void ReleaseExclusivePorts() {
  const int saved = errno;
  gReleased.store(true);
  for (int i = 0; i < kMaxExclusive; ++i) {
    const int held = gExclusive[i].load();
    if (held <= 0) continue;
    ioctl(held - 1, TIOCNXCL);
    tcsetattr(held - 1, TCSANOW, &gSavedSettings[i]);
  }
  errno = saved;
}

namespace {

// What RefusalBeforeOpen decides without looking at other programs' open files.
TOpenError NodeRefusal(const std::string& Path, const TTerminalContext& Terminals) {
  struct stat node {};
  if (stat(Path.c_str(), &node) != 0) {
    const int error = errno;
    return RefusalOf(Path, OpenFailureOf(error), error);
  }
  // Opening a FIFO would wake its writers, and opening some devices starts what they drive.
  if (!S_ISCHR(node.st_mode)) {
    return RefusalOf(Path, TOpenFailure::NotASerialPort, S_ISDIR(node.st_mode) ? EISDIR : ENOTTY);
  }
  const TTerminalRefusal refusal = TerminalRefusalOf(NumberOf(node.st_rdev), Terminals);
  if (refusal.Kind != TOpenFailure::None) {
    TOpenError error =
        RefusalOf(Path, refusal.Kind, refusal.Kind == TOpenFailure::NotASerialPort ? ENOTTY : 0);
    error.Own = refusal.Own;
    return error;
  }
  if (const TPortHolder locker = LockFileHolder(Path); locker.Pid != 0) {
    return HeldBy(Path, locker, THold::LockFile);
  }
  return TOpenError{};
}

}  // namespace

std::vector<TOpenError> RefusalsBeforeOpen(const std::vector<std::string>& Paths, TOpenMode Mode) {
  const TTerminalContext terminals = SystemTerminalContext();
  std::vector<TOpenError> refusals;
  std::vector<std::string> unrefused;
  for (const std::string& path : Paths) {
    refusals.push_back(NodeRefusal(path, terminals));
    if (refusals.back().Kind == TOpenFailure::None) unrefused.push_back(path);
  }
  if (Mode != TOpenMode::Probe || unrefused.empty()) return refusals;
  const std::vector<TPortHolder> holders = FindPortHolders(unrefused);
  std::size_t next = 0;
  for (std::size_t i = 0; i < Paths.size(); ++i) {
    if (refusals[i].Kind != TOpenFailure::None) continue;
    const TPortHolder& holder = holders[next++];
    if (holder.Pid != 0) refusals[i] = HeldBy(Paths[i], holder, THold::Open);
  }
  return refusals;
}

TOpenError RefusalBeforeOpen(const std::string& Path, TOpenMode Mode) {
  return RefusalsBeforeOpen({Path}, Mode).front();
}

struct TComPort::TLineState {
  termios Settings{};
};

// Without its event descriptor (the system is out of them) the port works all the same, only
// Interrupt cannot end a wait early: the waits are bounded anyway.
TComPort::TComPort() : FHandle(-1), FInterrupt(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TComPort::~TComPort() {
  Close();
  if (FInterrupt >= 0) close(FInterrupt);
}

void TComPort::Interrupt() {
  FInterrupted.store(true);
  if (FInterrupt >= 0) {
    const std::uint64_t one = 1;
    // The counter only grows, so the descriptor stays readable for every later wait.
    [[maybe_unused]] const ssize_t n = write(FInterrupt, &one, sizeof(one));
  }
}

bool TComPort::Open(std::int32_t BaudRate, const std::string& PortName, TOpenMode Mode) {
  // A handle still held would otherwise leak together with its lock, and the device would stay
  // blocked for everybody until this program ends.
  Close();
  FLastOpenError = RefusalBeforeOpen(PortName, Mode);
  FLastOpenError.Port = PortName;
  FLastOpenError.BaudRate = BaudRate;
  if (FLastOpenError.Kind != TOpenFailure::None) return false;
  // Non-blocking, so that opening a port whose modem lines say "no carrier" does not hang; all
  // transfers go through poll. Never the controlling terminal of this process.
  const int fd = open(PortName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    Fail(OpenFailureOf(error), error);
    return false;
  }
  if (!Claim(fd, BaudRate)) {
    close(fd);
    return false;
  }
  FHandle = fd;
  return true;
}

// Nothing of the terminal changes until it is known to be a free terminal, the one that was
// looked at before the open; from the first change on, every failure puts its settings back.
bool TComPort::Claim(int Fd, std::int32_t BaudRate) {
  struct stat node {};
  struct stat opened {};
  if (fstat(Fd, &opened) != 0 || stat(FLastOpenError.Port.c_str(), &node) != 0 ||
      !S_ISCHR(opened.st_mode) || opened.st_rdev != node.st_rdev) {
    Fail(TOpenFailure::NotASerialPort, ENOTTY);
    return false;
  }
  termios saved{};
  if (tcgetattr(Fd, &saved) != 0) {
    const int error = errno;
    Fail(TerminalFailureOf(error), error);
    return false;
  }
  // Administrators are let past another program's exclusive flag: they leave it alone, too.
  int exclusive = 0;
  if (ioctl(Fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
    Fail(TOpenFailure::Busy, EBUSY);
    FLastOpenError.Hold = THold::Exclusive;
    return false;
  }
  // flock keeps out other programs that lock the device the same way; TIOCEXCL makes every
  // further open of the terminal fail for programs without administrator rights.
  if (flock(Fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    Fail(error == EWOULDBLOCK ? TOpenFailure::Busy : TOpenFailure::Other, error);
    if (error == EWOULDBLOCK) FLastOpenError.Hold = THold::Locked;
    return false;
  }
  // Noted before the flag is set and the release checked after it, so that a release at the
  // program's end, running at the same time on another thread, clears it either way.
  NoteExclusive(Fd, saved);
  if (ioctl(Fd, TIOCEXCL) != 0) {
    const int error = errno;
    ForgetExclusive(Fd);
    Fail(TOpenFailure::Other, error);
    return false;
  }
  if (gReleased.load()) ioctl(Fd, TIOCNXCL);
  if (!ApplyLineSettings(Fd, BaudRate)) {
    const int error = errno;
    ForgetExclusive(Fd);
    tcsetattr(Fd, TCSANOW, &saved);
    ioctl(Fd, TIOCNXCL);
    Fail(TOpenFailure::SettingsRefused, error);
    return false;
  }
  // Discard what the device sent before now. This comes after the settings, so that nothing
  // received while they were being changed survives either.
  tcflush(Fd, TCIOFLUSH);
  FSaved = std::make_unique<TLineState>(TLineState{saved});
  return true;
}

const TOpenError& TComPort::LastOpenError() const { return FLastOpenError; }

// The search for the holder finds other programs only, whatever this one holds.
void TComPort::Fail(TOpenFailure Kind, int SystemError) {
  FLastOpenError.Kind = Kind;
  FLastOpenError.SystemError = SystemError;
  if (Kind == TOpenFailure::NoPermission) NoteNodeAccess(FLastOpenError);
  if (Kind == TOpenFailure::Busy) {
    const TPortHolder holder = FindPortHolder(FLastOpenError.Port);
    FLastOpenError.Holder = holder.Name;
    FLastOpenError.HolderPid = holder.Pid;
  }
}

void TComPort::Close() {
  if (FHandle >= 0) {
    // The exclusive flag belongs to the terminal, not to this handle; a pseudo-terminal keeps
    // it after the last close, so it is cleared explicitly. Its settings, too, stay with the
    // terminal for the next program: they go back to what that program had left. Put back at
    // once, without waiting for output to drain, which a held line may never let happen.
    ForgetExclusive(FHandle);
    if (FSaved) tcsetattr(FHandle, TCSANOW, &FSaved->Settings);
    ioctl(FHandle, TIOCNXCL);
    close(FHandle);
  }
  FSaved.reset();
  FHandle = -1;
}

void TComPort::TakeOver(TComPort& From) {
  if (&From == this) return;
  Close();
  FHandle = std::exchange(From.FHandle, -1);
  FSaved = std::move(From.FSaved);
  FLastOpenError = From.FLastOpenError;
}

bool TComPort::IsOpen() const { return FHandle >= 0; }

std::int32_t TComPort::Read(void* Buffer, std::int32_t Count) {
  return ReadUntil(Buffer, Count, nullptr);
}

std::int32_t TComPort::ReadFrame(void* Buffer, std::int32_t Count, std::uint8_t StartByte,
                                 std::uint8_t EndByte) {
  const std::uint8_t frame[2] = {StartByte, EndByte};
  return ReadUntil(Buffer, Count, frame);
}

// Frame, when given, holds the start and end bytes whose arrival in that order ends the read.
std::int32_t TComPort::ReadUntil(void* Buffer, std::int32_t Count, const std::uint8_t* Frame) {
  if (FHandle < 0) return kPortClosed;
  if (Count <= 0) return 0;
  auto* out = static_cast<unsigned char*>(Buffer);
  const std::int64_t totalEnd = TransferEnd(Count);
  std::int64_t intervalEnd = totalEnd;
  std::int32_t got = 0;
  bool started = false;
  // When a call fails after some bytes came, those bytes are handed over; the failure shows at
  // the next read.
  const auto endWith = [&got](std::int32_t Failure) { return got > 0 ? got : Failure; };
  while (got < Count) {
    if (FInterrupted.load()) return endWith(kPortInterrupted);
    const int waitMs = MsUntil(std::min(intervalEnd, totalEnd));
    if (waitMs == 0) break;
    const TWait wait = WaitFor(FHandle, POLLIN, FInterrupt, waitMs);
    if (wait == TWait::Failed) return endWith(kPortFailed);
    if (wait == TWait::Again) continue;
    const ssize_t n = ReadArrived(FHandle, out + got, Count - got);
    if (n < 0) return endWith(kPortFailed);
    if (n == 0) continue;
    const std::int32_t from = got;
    got += static_cast<std::int32_t>(n);
    intervalEnd = MonotonicNs() + kIntervalMs * kNsPerMs;
    if (Frame != nullptr && FrameEnds(out, from, got, Frame, started)) return got;
  }
  return got;
}

void TComPort::DiscardInput() {
  if (FHandle >= 0) tcflush(FHandle, TCIFLUSH);
}

std::int32_t TComPort::Write(const void* Buffer, std::int32_t Count) {
  if (FHandle < 0) return kPortClosed;
  if (Count <= 0) return 0;
  const auto* in = static_cast<const unsigned char*>(Buffer);
  const std::int64_t deadline = TransferEnd(Count);
  std::int32_t done = 0;
  while (done < Count) {
    if (FInterrupted.load()) return kPortInterrupted;
    const ssize_t n = WriteSome(FHandle, in + done, Count - done);
    if (n == kWriteFailed) return kPortFailed;
    if (n == kQueueFull) {
      // Wait until the driver takes more, within the bound.
      const int waitMs = MsUntil(deadline);
      if (waitMs == 0 || WaitFor(FHandle, POLLOUT, FInterrupt, waitMs) == TWait::Failed) {
        return kPortFailed;
      }
      continue;
    }
    done += static_cast<std::int32_t>(n);
  }
  return done;
}

}  // namespace qev
