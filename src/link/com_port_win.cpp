#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "link/com_port.h"

namespace qev {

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

bool TComPort::Open(std::int32_t BaudRate, const std::string& PortName) {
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

  // Only the line format changes; flow control, DTR/RTS and the special characters stay as
  // the port had them.
  DCB dcb{};
  dcb.DCBlength = sizeof(dcb);
  // Only a communications device has line settings to read.
  const bool isCommDevice = GetCommState(FHandle, &dcb) != FALSE;
  const DWORD stateError = isCommDevice ? 0 : GetLastError();
  dcb.BaudRate = static_cast<DWORD>(BaudRate);
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.XonChar = 0;
  dcb.XoffChar = 0;
  const bool applied = SetCommState(FHandle, &dcb) != FALSE;
  const DWORD applyError = applied ? 0 : GetLastError();

  // A read ends 50 ms after the last byte once one has arrived, or 5 * count + 100 ms after it
  // began; writes have no time limit.
  COMMTIMEOUTS timeouts{};
  GetCommTimeouts(FHandle, &timeouts);
  timeouts.ReadIntervalTimeout = 50;
  timeouts.ReadTotalTimeoutMultiplier = 5;
  timeouts.ReadTotalTimeoutConstant = 100;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = 0;
  SetCommTimeouts(FHandle, &timeouts);

  SetupComm(FHandle, 128, 128);
  // What the device sent before we opened is stale.
  PurgeComm(FHandle, PURGE_TXCLEAR | PURGE_RXCLEAR);

  // Only the line settings decide: refused time-outs, queue sizes or purge still leave a
  // usable port.
  if (!applied) {
    Close();
    Fail(isCommDevice ? TOpenFailure::SettingsRefused : TOpenFailure::NotASerialPort,
         static_cast<int>(isCommDevice ? applyError : stateError));
    return false;
  }
  return true;
}

const TOpenError& TComPort::LastOpenError() const { return FLastOpenError; }

// Windows does not tell who holds a port, nor does a COM port have a group to join.
void TComPort::Fail(TOpenFailure Kind, int SystemError) {
  FLastOpenError.Kind = Kind;
  FLastOpenError.SystemError = SystemError;
}

void TComPort::Close() {
  if (FHandle != INVALID_HANDLE_VALUE) CloseHandle(FHandle);
  FHandle = INVALID_HANDLE_VALUE;
}

bool TComPort::IsOpen() const { return FHandle != INVALID_HANDLE_VALUE; }

std::int32_t TComPort::Read(void* Buffer, std::int32_t Count) {
  if (FHandle == INVALID_HANDLE_VALUE) return kPortClosed;
  if (Count <= 0) return 0;
  DWORD done = 0;
  if (!ReadFile(FHandle, Buffer, static_cast<DWORD>(Count), &done, nullptr)) return kPortFailed;
  return static_cast<std::int32_t>(done);
}

std::int32_t TComPort::Write(const void* Buffer, std::int32_t Count) {
  if (FHandle == INVALID_HANDLE_VALUE) return kPortClosed;
  if (Count <= 0) return 0;
  DWORD done = 0;
  if (!WriteFile(FHandle, Buffer, static_cast<DWORD>(Count), &done, nullptr)) return kPortFailed;
  return static_cast<std::int32_t>(done);
}

}  // namespace qev
