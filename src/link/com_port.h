#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "link/open_failure.h"

namespace qev {

// What Read and Write give instead of a byte count: the port was not open, or the system call
// failed (on Linux EIO or ENXIO once the device is unplugged).
inline constexpr std::int32_t kPortClosed = -1;
inline constexpr std::int32_t kPortFailed = -2;
// Nothing was transferred because Interrupt was called.
inline constexpr std::int32_t kPortInterrupted = -3;

// Whether the bytes From..To of a read, seen after those before them, complete a frame: a start
// byte, then an end byte. Started carries over from one call to the next within a read.
inline bool FrameEnds(const unsigned char* Bytes, std::int32_t From, std::int32_t To,
                      const std::uint8_t* Frame, bool& Started) {
  for (std::int32_t i = From; i < To; ++i) {
    if (!Started) {
      Started = Bytes[i] == Frame[0];
    } else if (Bytes[i] == Frame[1]) {
      return true;
    }
  }
  return false;
}

// Clears the exclusive flag of every port this process holds open, for a program that is about
// to end without closing them (a worker that does not stop in time, exit called by a library):
// a pseudo-terminal keeps the flag after the last close, and every later opener would be
// refused. Safe in a signal handler and from any thread; the ports stay open and usable, and
// a port opened after it keeps its flag clear.
void ReleaseExclusivePorts();

// One serial port of the operating system: opened exclusively at the given baud, 8N1, with
// fixed read time-outs. Failures are results: Read and Write give the byte count, kPortClosed
// or kPortFailed. Not safe for two threads at once, except Interrupt.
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
  // As Read, and also returns as soon as the bytes received hold StartByte followed, at once or
  // later, by EndByte: a whole frame, for a protocol whose end byte never occurs inside one.
  // Bytes that came in the same chunk as the end byte are handed over with it; later ones stay
  // in the port for the next read.
  std::int32_t ReadFrame(void* Buffer, std::int32_t Count, std::uint8_t StartByte,
                         std::uint8_t EndByte);
  // All Count bytes, or kPortClosed or kPortFailed. kPortFailed also when the driver has not
  // taken them within 5 * Count + 100 ms: a device whose flow control holds the line that long
  // takes nothing more.
  std::int32_t Write(const void* Buffer, std::int32_t Count);
  // Drops every byte that has arrived and not been read yet; bytes that arrive later are read
  // as usual. Does nothing on a closed port.
  void DiscardInput();

  // From any thread: the read or write in progress and every later one end at once, a read
  // with what had arrived, otherwise with kPortInterrupted. For a program that is closing;
  // there is no way back.
  void Interrupt();

 private:
#ifdef _WIN32
  void* FHandle;  // INVALID_HANDLE_VALUE while closed
#else
  int FHandle;     // -1 while closed
  int FInterrupt;  // an event descriptor, readable once Interrupt was called
#endif
  std::atomic<bool> FInterrupted{false};
  TOpenError FLastOpenError;
  void Fail(TOpenFailure Kind, int SystemError);
  std::int32_t ReadUntil(void* Buffer, std::int32_t Count, const std::uint8_t* Frame);
};

}  // namespace qev
