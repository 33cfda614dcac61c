#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// Clears the exclusive flag of every port this process holds open and puts back the line
// settings each had before the open, for a program that is about to end without closing them
// (a worker that does not stop in time, exit called by a library): a pseudo-terminal keeps the
// flag after the last close, and every later opener would be refused. Safe in a signal handler
// and from any thread; the ports stay open, and a port opened after it keeps its flag clear.
void ReleaseExclusivePorts();

// What an open is for: the connection to a port the user chose, or the search's probe, which
// also leaves alone a port that another program has open. ProbeLookedAt is a probe's open of a
// port that RefusalsBeforeOpen let through just before, with every other port of the search:
// the open checks all the rest again, but does not go through every process's open files a
// second time.
enum class TOpenMode { Connect, Probe, ProbeLookedAt };

// Why Path must not be opened as a port, decided before anything of it is touched, without
// opening it: not a terminal device (a file, a FIFO, a device of no serial driver: Kind
// NotASerialPort), a terminal of the program's own or the console, a port that a lock file
// gives to another program, and for a probe one that another program has open (Busy). Kind is
// None when the open may go ahead; it can still fail. On Windows, where only the ports of the
// device map are opened, always None.
TOpenError RefusalBeforeOpen(const std::string& Path, TOpenMode Mode);
// RefusalBeforeOpen of each of Paths, in their order, as it decides for each, with one look at
// the terminals of the program's own and, for a probe, one pass over other programs' open files
// for all of them: a search asks every port at once.
std::vector<TOpenError> RefusalsBeforeOpen(const std::vector<std::string>& Paths, TOpenMode Mode);

// One serial port of the operating system: opened exclusively at the given baud, 8N1, with
// fixed read time-outs. Its line settings as they were before the open are put back at every
// close, and when an open fails after it changed them. Failures are results: Read and Write
// give the byte count, kPortClosed or kPortFailed. Not safe for two threads at once, except
// Interrupt.
class TComPort {
 public:
  TComPort();
  ~TComPort();
  TComPort(const TComPort&) = delete;
  TComPort& operator=(const TComPort&) = delete;

  // True when the port is open and its line settings were applied. Refuses what
  // RefusalBeforeOpen refuses, and a terminal that another program made exclusive or locked,
  // before changing anything of it.
  bool Open(std::int32_t BaudRate, const std::string& PortName,
            TOpenMode Mode = TOpenMode::Connect);
  // Why the last Open failed; Kind is None after a successful one.
  const TOpenError& LastOpenError() const;
  void Close();
  // Closes this port and takes From's open port in its place, with the line settings to put
  // back at its close; From is closed afterwards, without having touched the line. Each keeps
  // its own Interrupt.
  void TakeOver(TComPort& From);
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
  // Takes the terminal just opened as Fd for this port: the checks that need it open, the
  // lock, the exclusive flag, the line settings. False, with the terminal as it was, when one
  // of them fails.
  bool Claim(int Fd, std::int32_t BaudRate);
#endif
  std::atomic<bool> FInterrupted{false};
  TOpenError FLastOpenError;
  // The line settings the port had before the open, put back at the close.
  struct TLineState;
  std::unique_ptr<TLineState> FSaved;
  void Fail(TOpenFailure Kind, int SystemError);
  std::int32_t ReadUntil(void* Buffer, std::int32_t Count, const std::uint8_t* Frame);
};

}  // namespace qev
