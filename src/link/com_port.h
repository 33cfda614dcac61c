#pragma once

#include <cstdint>
#include <string>

#include "link/open_failure.h"

namespace qev {

// What Read and Write give instead of a byte count: the port was not open, or the system call
// failed (on Linux EIO or ENXIO once the device is unplugged).
inline constexpr std::int32_t kPortClosed = -1;
inline constexpr std::int32_t kPortFailed = -2;

// One serial port of the operating system: opened exclusively at the given baud, 8N1, with
// fixed read time-outs. Failures are results: Read and Write give the byte count, kPortClosed
// or kPortFailed. Not safe for two threads at once.
class TComPort {
 public:
  TComPort();
  ~TComPort();
  TComPort(const TComPort&) = delete;
  TComPort& operator=(const TComPort&) = delete;

  // True when the port is open and its line settings were applied. Call on a closed port.
  bool Open(std::int32_t BaudRate, const std::string& PortName);
  // Why the last Open failed; Kind is None after a successful one.
  const TOpenError& LastOpenError() const;
  void Close();
  bool IsOpen() const;

  // Returns when Count bytes have arrived, 50 ms after the last byte once one has arrived,
  // or 5 * Count + 100 ms after the read began, with what arrived by then.
  std::int32_t Read(void* Buffer, std::int32_t Count);
  // All Count bytes, or kPortClosed or kPortFailed.
  std::int32_t Write(const void* Buffer, std::int32_t Count);

 private:
#ifdef _WIN32
  void* FHandle;  // INVALID_HANDLE_VALUE while closed
#else
  int FHandle;  // -1 while closed
#endif
  TOpenError FLastOpenError;
  void Fail(TOpenFailure Kind, int SystemError);
};

}  // namespace qev
