#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "link/com_port.h"

namespace qev {

TComPort::TComPort() : FHandle(INVALID_HANDLE_VALUE) { Close(); }

TComPort::~TComPort() { Close(); }

bool TComPort::Open(std::int32_t BaudRate, const std::string& PortName) {
  // Synchronous I/O, held exclusively: no other program may open the port while we have it.
  FHandle = CreateFileA(PortName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        0, nullptr);
  if (FHandle == INVALID_HANDLE_VALUE) return false;

  // Only the line format changes; flow control, DTR/RTS and the special characters stay as
  // the port had them.
  DCB Dcb{};
  Dcb.DCBlength = sizeof(Dcb);
  GetCommState(FHandle, &Dcb);
  Dcb.BaudRate = static_cast<DWORD>(BaudRate);
  Dcb.ByteSize = 8;
  Dcb.Parity = NOPARITY;
  Dcb.StopBits = ONESTOPBIT;
  Dcb.XonChar = 0;
  Dcb.XoffChar = 0;
  const bool Applied = SetCommState(FHandle, &Dcb) != FALSE;

  // A read ends 50 ms after the last byte once one has arrived, or 5 * count + 100 ms after it
  // began; writes have no time limit.
  COMMTIMEOUTS Timeouts{};
  GetCommTimeouts(FHandle, &Timeouts);
  Timeouts.ReadIntervalTimeout = 50;
  Timeouts.ReadTotalTimeoutMultiplier = 5;
  Timeouts.ReadTotalTimeoutConstant = 100;
  Timeouts.WriteTotalTimeoutMultiplier = 0;
  Timeouts.WriteTotalTimeoutConstant = 0;
  SetCommTimeouts(FHandle, &Timeouts);

  SetupComm(FHandle, 128, 128);
  // What the device sent before we opened is stale.
  PurgeComm(FHandle, PURGE_TXCLEAR | PURGE_RXCLEAR);

  // Only the line settings decide: refused time-outs, queue sizes or purge still leave a
  // usable port.
  if (!Applied) {
    Close();
    return false;
  }
  return true;
}

void TComPort::Close() {
  if (FHandle != INVALID_HANDLE_VALUE) CloseHandle(FHandle);
  FHandle = INVALID_HANDLE_VALUE;
}

bool TComPort::IsOpen() const { return FHandle != INVALID_HANDLE_VALUE; }

std::int32_t TComPort::Read(void* Buffer, std::int32_t Count) {
  if (FHandle == INVALID_HANDLE_VALUE) return -1;
  if (Count <= 0) return 0;
  DWORD Done = 0;
  if (!ReadFile(FHandle, Buffer, static_cast<DWORD>(Count), &Done, nullptr)) return -2;
  return static_cast<std::int32_t>(Done);
}

std::int32_t TComPort::Write(const void* Buffer, std::int32_t Count) {
  if (FHandle == INVALID_HANDLE_VALUE) return -1;
  if (Count <= 0) return 0;
  DWORD Done = 0;
  if (!WriteFile(FHandle, Buffer, static_cast<DWORD>(Count), &Done, nullptr)) return -2;
  return static_cast<std::int32_t>(Done);
}

}  // namespace qev
