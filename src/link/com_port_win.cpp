#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>

#include "link/com_port.h"

namespace qev {

namespace {

// Gap after the last byte that ends a read once something has arrived, and the total time a
// read may take: TotalConstant + TotalPerByte * Count. Writes have the same total bound.
constexpr DWORD kIntervalMs = 50;
constexpr DWORD kTotalPerByteMs = 5;
constexpr DWORD kTotalConstantMs = 100;
// The longest one ReadFile waits, so that Interrupt is seen within this time.
constexpr DWORD kSliceMs = 20;

// Milliseconds of the performance counter, finer than the tick count's 16 ms steps.
ULONGLONG NowMs() {
  return static_cast<ULONGLONG>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count());
}

// A read that returns as soon as a byte is there, with every byte there is, or after Ms with
// none.
bool SetShortRead(HANDLE Handle, DWORD Ms) {
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
  timeouts.ReadTotalTimeoutConstant = Ms;
  timeouts.WriteTotalTimeoutMultiplier = kTotalPerByteMs;
  timeouts.WriteTotalTimeoutConstant = kTotalConstantMs;
  return SetCommTimeouts(Handle, &timeouts) != FALSE;
}

}  // namespace

struct TComPort::TLineState {
  DCB Settings{};
  COMMTIMEOUTS Timeouts{};
};

TComPort::TComPort() : FHandle(INVALID_HANDLE_VALUE) { Close(); }

TComPort::~TComPort() { Close(); }

namespace {

TOpenFailure OpenFailureOf(DWORD Error) {
  switch (Error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_NOT_READY:
      return TOpenFailure::NotFound;
    // A COM port is opened with share mode 0, so a second opener is told "access denied": that
    // is what a port held by another program gives.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return TOpenFailure::Busy;
    default:
      return TOpenFailure::Other;
  }
}

}  // namespace

TOpenError RefusalBeforeOpen(const std::string& Path, TOpenMode /*Mode*/) {
  TOpenError none;
  none.Port = Path;
  return none;
}

std::vector<TOpenError> RefusalsBeforeOpen(const std::vector<std::string>& Paths, TOpenMode Mode) {
  std::vector<TOpenError> refusals;
  for (const std::string& path : Paths) refusals.push_back(RefusalBeforeOpen(path, Mode));
  return refusals;
}

bool TComPort::Open(std::int32_t BaudRate, const std::string& PortName, TOpenMode /*Mode*/) {
  Close();
  FLastOpenError = TOpenError{};
  FLastOpenError.Port = PortName;
  FLastOpenError.BaudRate = BaudRate;
  // Synchronous I/O, held exclusively: no other program may open the port while we have it.
  FHandle = CreateFileA(PortName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        0, nullptr);
  if (FHandle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    Fail(OpenFailureOf(error), static_cast<int>(error));
    return false;
  }

  // Only a communications device has line settings to read; anything else is left as it is.
  auto saved = std::make_unique<TLineState>();
  saved->Settings.DCBlength = sizeof(saved->Settings);
  if (GetCommState(FHandle, &saved->Settings) == FALSE ||
      GetCommTimeouts(FHandle, &saved->Timeouts) == FALSE) {
    const DWORD stateError = GetLastError();
    Close();
    Fail(TOpenFailure::NotASerialPort, static_cast<int>(stateError));
    return false;
  }
  // Only the line format changes; flow control, DTR/RTS and the special characters stay as
  // the port had them. What the port had is put back at the close.
  FSaved = std::move(saved);
  DCB dcb = FSaved->Settings;
  dcb.BaudRate = static_cast<DWORD>(BaudRate);
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.XonChar = 0;
  dcb.XoffChar = 0;
  const bool applied = SetCommState(FHandle, &dcb) != FALSE;
  const DWORD applyError = applied ? 0 : GetLastError();

  // Reads are short reads that the read loop puts together under its own bounds; a write that
  // the driver has not taken within 5 * count + 100 ms ends short.
  SetShortRead(FHandle, kSliceMs);

  SetupComm(FHandle, 128, 128);
  // What the device sent before we opened is stale.
  PurgeComm(FHandle, PURGE_TXCLEAR | PURGE_RXCLEAR);

  // Only the line settings decide: refused time-outs, queue sizes or purge still leave a
  // usable port.
  if (!applied) {
    Close();
    Fail(TOpenFailure::SettingsRefused, static_cast<int>(applyError));
    return false;
  }
  return true;
}

// A COM port's exclusive access ends with the process.
void ReleaseExclusivePorts() {}

const TOpenError& TComPort::LastOpenError() const { return FLastOpenError; }

// Windows does not tell who holds a port, nor does a COM port have a group to join.
void TComPort::Fail(TOpenFailure Kind, int SystemError) {
  FLastOpenError.Kind = Kind;
  FLastOpenError.SystemError = SystemError;
}

void TComPort::Close() {
  if (FHandle != INVALID_HANDLE_VALUE) {
    if (FSaved) {
      SetCommState(FHandle, &FSaved->Settings);
      SetCommTimeouts(FHandle, &FSaved->Timeouts);
    }
    CloseHandle(FHandle);
  }
  FSaved.reset();
  FHandle = INVALID_HANDLE_VALUE;
}

void TComPort::TakeOver(TComPort& From) {
  if (&From == this) return;
  Close();
  FHandle = std::exchange(From.FHandle, INVALID_HANDLE_VALUE);
  FSaved = std::move(From.FSaved);
  FLastOpenError = From.FLastOpenError;
}

bool TComPort::IsOpen() const { return FHandle != INVALID_HANDLE_VALUE; }

void TComPort::Interrupt() { FInterrupted.store(true); }

std::int32_t TComPort::Read(void* Buffer, std::int32_t Count) {
  return ReadUntil(Buffer, Count, nullptr);
}

std::int32_t TComPort::ReadFrame(void* Buffer, std::int32_t Count, std::uint8_t StartByte,
                                 std::uint8_t EndByte) {
  const std::uint8_t frame[2] = {StartByte, EndByte};
  return ReadUntil(Buffer, Count, frame);
}

// Short reads in a loop that keeps the 50 ms gap and the total bound, each wait at most one
// slice long so that Interrupt ends the read within a slice. Frame, when given, holds the start
// and end bytes whose arrival in that order ends the read.
std::int32_t TComPort::ReadUntil(void* Buffer, std::int32_t Count, const std::uint8_t* Frame) {
  if (FHandle == INVALID_HANDLE_VALUE) return kPortClosed;
  if (Count <= 0) return 0;
  auto* out = static_cast<unsigned char*>(Buffer);
  const ULONGLONG start = NowMs();
  const ULONGLONG totalEnd =
      start + kTotalConstantMs + kTotalPerByteMs * static_cast<ULONGLONG>(Count);
  ULONGLONG intervalEnd = totalEnd;
  std::int32_t got = 0;
  bool started = false;
  while (got < Count) {
    if (FInterrupted.load()) return got > 0 ? got : kPortInterrupted;
    const ULONGLONG end = intervalEnd < totalEnd ? intervalEnd : totalEnd;
    const ULONGLONG now = NowMs();
    if (now >= end) break;
    const ULONGLONG left = end - now;
    const DWORD waitMs = left < kSliceMs ? static_cast<DWORD>(left) : kSliceMs;
    if (!SetShortRead(FHandle, waitMs)) return got > 0 ? got : kPortFailed;
    DWORD n = 0;
    if (!ReadFile(FHandle, out + got, static_cast<DWORD>(Count - got), &n, nullptr)) {
      return got > 0 ? got : kPortFailed;
    }
    if (n == 0) continue;
    const std::int32_t from = got;
    got += static_cast<std::int32_t>(n);
    intervalEnd = NowMs() + kIntervalMs;
    if (Frame != nullptr && FrameEnds(out, from, got, Frame, started)) return got;
  }
  return got;
}

void TComPort::DiscardInput() {
  if (FHandle != INVALID_HANDLE_VALUE) PurgeComm(FHandle, PURGE_RXCLEAR);
}

std::int32_t TComPort::Write(const void* Buffer, std::int32_t Count) {
  if (FHandle == INVALID_HANDLE_VALUE) return kPortClosed;
  if (Count <= 0) return 0;
  if (FInterrupted.load()) return kPortInterrupted;
  DWORD done = 0;
  if (!WriteFile(FHandle, Buffer, static_cast<DWORD>(Count), &done, nullptr)) return kPortFailed;
  // Short only when the write time-out ran out with the line held.
  if (done < static_cast<DWORD>(Count)) return kPortFailed;
  return static_cast<std::int32_t>(done);
}

}  // namespace qev
