// TComPort on the Win32 communications API. The loopback cases use a pair of COM ports whose
// lines are joined (under Wine: two pseudo-terminals bridged on the host), named in the
// environment variable QEV_WIN_LOOPBACK as "\\.\COMa,\\.\COMb".
#include "link/com_port.h"
#include "link/port_list.h"
#include "link/port_name.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace qev {
namespace {

bool UnderWine() {
  return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

std::string TempFilePath() {
  char dir[MAX_PATH] = {};
  char path[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, dir);
  GetTempFileNameA(dir, "qev", 0, path);
  return path;
}

TEST(WinComPort, ANameThatDoesNotExistStaysClosed) {
  for (const char* name : {"\\\\.\\COM199", "\\\\.\\NoSuchPort", ""}) {
    SCOPED_TRACE(name);
    TComPort port;
    EXPECT_FALSE(port.Open(38400, name));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.LastOpenError().Kind, TOpenFailure::NotFound)
        << port.LastOpenError().SystemError;
    std::uint8_t byte = 0;
    EXPECT_EQ(port.Read(&byte, 1), -1);
    EXPECT_EQ(port.Write(&byte, 1), -1);
  }
}

TEST(WinComPort, AFileThatIsNoSerialPortIsClosedAgain) {
  // CreateFileA opens it; the line settings are refused, and the handle must not stay behind.
  const std::string path = TempFilePath();
  TComPort port;
  EXPECT_FALSE(port.Open(38400, path));
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.LastOpenError().Kind, TOpenFailure::NotASerialPort);
  EXPECT_EQ(port.LastOpenError().Port, path);
  HANDLE exclusive = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(exclusive, INVALID_HANDLE_VALUE) << "the refused port still holds the file";
  if (exclusive != INVALID_HANDLE_VALUE) CloseHandle(exclusive);
  DeleteFileA(path.c_str());
}

class WinLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* pair = std::getenv("QEV_WIN_LOOPBACK");
    ASSERT_NE(pair, nullptr) << "QEV_WIN_LOOPBACK names no pair of joined COM ports";
    const std::string names = pair;
    const std::size_t comma = names.find(',');
    ASSERT_NE(comma, std::string::npos) << names;
    FNameA = names.substr(0, comma);
    FNameB = names.substr(comma + 1);
    ASSERT_TRUE(FA.Open(38400, FNameA)) << FNameA;
    ASSERT_TRUE(FB.Open(38400, FNameB)) << FNameB;
  }

  static std::uint32_t Since(std::uint32_t Start) { return GetTickCount() - Start; }

  // Every byte that arrives at A until a read of it finds the line quiet.
  std::vector<std::uint8_t> DrainA() {
    std::vector<std::uint8_t> got;
    std::uint8_t chunk[16];
    for (std::int32_t n; (n = FA.Read(chunk, sizeof chunk)) > 0;)
      got.insert(got.end(), chunk, chunk + n);
    return got;
  }

  std::string FNameA, FNameB;
  TComPort FA, FB;
};

TEST_F(WinLoopback, EveryByteValuePassesUnchangedBothWays) {
  // CR, LF, XON, XOFF, NUL and 0xFF included: the line must be fully transparent.
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  for (int direction = 0; direction < 2; ++direction) {
    TComPort& from = direction == 0 ? FA : FB;
    TComPort& to = direction == 0 ? FB : FA;
    std::vector<std::uint8_t> got;
    std::thread writer([&] {
      for (std::size_t at = 0; at < all.size(); at += 64) EXPECT_EQ(from.Write(&all[at], 64), 64);
    });
    for (int reads = 0; reads < 20 && got.size() < all.size(); ++reads) {
      std::uint8_t chunk[128];
      const std::int32_t n = to.Read(chunk, sizeof chunk);
      ASSERT_GE(n, 0);
      got.insert(got.end(), chunk, chunk + n);
    }
    writer.join();
    EXPECT_EQ(got, all) << "direction " << direction;
  }
}

TEST_F(WinLoopback, AReadWithNothingArrivingGivesZeroAfterTheTotalTimeOut) {
  std::uint8_t buffer[128];
  const std::uint32_t start = GetTickCount();
  EXPECT_EQ(FA.Read(buffer, 128), 0);
  const std::uint32_t took = Since(start);
  // 5 * 128 + 100 = 740 ms.
  EXPECT_GE(took, 650u);
  EXPECT_LE(took, 1500u);
}

TEST_F(WinLoopback, AReplyIsReturnedAboutFiftyMillisecondsAfterItsLastByte) {
  // Table: the gap inside a 10-byte reply. Sent in one piece, the read takes the whole reply;
  // with a gap well above the 50 ms interval, the read ends after the first part.
  struct Case {
    DWORD GapMs;
    std::int32_t FirstRead;
  };
  for (const Case c : {Case{0, 10}, Case{250, 5}}) {
    SCOPED_TRACE(c.GapMs);
    std::uint32_t lastWrite = 0;
    std::thread writer([&] {
      Sleep(100);
      if (c.GapMs == 0) {
        EXPECT_EQ(FB.Write("0123456789", 10), 10);
      } else {
        EXPECT_EQ(FB.Write("01234", 5), 5);
        Sleep(c.GapMs);
        EXPECT_EQ(FB.Write("56789", 5), 5);
      }
      lastWrite = GetTickCount();
    });
    char buffer[128];
    const std::uint32_t start = GetTickCount();
    const std::int32_t first = FA.Read(buffer, 128);
    const std::uint32_t end = GetTickCount();
    std::int32_t total = first;
    if (first == c.FirstRead && first < 10) total += FA.Read(buffer + first, 128 - first);
    writer.join();
    EXPECT_EQ(first, c.FirstRead);
    EXPECT_EQ(total, 10);
    EXPECT_EQ(std::string(buffer, total > 0 ? total : 0), "0123456789");
    if (c.FirstRead == 10) {
      // Ended by the interval after the last byte, long before the 740 ms total.
      const auto afterLast = static_cast<std::int32_t>(end - lastWrite);
      EXPECT_GE(afterLast, 20);
      EXPECT_LE(afterLast, 400);
      EXPECT_LT(end - start, 650u);
    }
  }
}

using TBytes = std::vector<std::uint8_t>;
using TSteady = std::chrono::steady_clock;

double MsSince(TSteady::time_point Start) {
  return std::chrono::duration<double, std::milli>(TSteady::now() - Start).count();
}

// A frame read ends with the frame however its pieces come, and what follows stays in the port.
// Behind the frame a second frame goes out again and again, a byte every 5 ms, until the read has
// returned: the line never falls quiet for 50 ms, so a read that waited for the gap would run on
// to its count (128 bytes in 640 ms) and a frame read that ends short of it ended at the frame.
// What came in the same chunk as the end byte is handed over with it.
TEST_F(WinLoopback, AFrameReadEndsWithTheFrameAndTheSecondFrameStaysForTheNextRead) {
  struct TCase {
    const char* Name;
    std::vector<TBytes> Pieces;  // sent 10 ms apart, well within the 50 ms gap
    TBytes Frame;                // what the read ends with, before any of the second frame
  };
  const TCase cases[] = {
      {"split over three writes", {{0xFF, 0x50}, {1, 2}, {3, 0xFE}}, {0xFF, 0x50, 1, 2, 3, 0xFE}},
      // 0xFD 0xFB is an escaped 0xFE: the data byte is no end byte, the next one is.
      {"end byte after an escape",
       {{0xFF, 0x50, 0xFD, 0xFB}, {0xFE}},
       {0xFF, 0x50, 0xFD, 0xFB, 0xFE}},
      {"escape and escaped byte in two writes",
       {{0xFF, 0x50, 0xFD}, {0xFB, 0xFE}},
       {0xFF, 0x50, 0xFD, 0xFB, 0xFE}},
      {"an end byte before the start does not end it",
       {{0xFE, 0xFF, 0x50}, {0xFE}},
       {0xFE, 0xFF, 0x50, 0xFE}},
      {"a whole reply in one write", {{0xFF, 0x50, 1, 0xFE}}, {0xFF, 0x50, 1, 0xFE}},
  };
  const TBytes second = {0xFF, 0x53, 0xFE};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::atomic<bool> returned{false};
    TBytes sent;
    std::thread device([&] {
      for (std::size_t i = 0; i < c.Pieces.size(); ++i) {
        if (i > 0) Sleep(10);
        const TBytes& piece = c.Pieces[i];
        EXPECT_EQ(FB.Write(piece.data(), static_cast<std::int32_t>(piece.size())),
                  static_cast<std::int32_t>(piece.size()));
      }
      // Whole second frames, at least one, until the read is over; 2 s is far beyond any read's
      // bounds.
      for (int frames = 0; frames < 130 && (frames == 0 || !returned); ++frames) {
        for (const std::uint8_t byte : second) {
          EXPECT_EQ(FB.Write(&byte, 1), 1);
          sent.push_back(byte);
          Sleep(5);
        }
      }
    });
    std::uint8_t buf[128]{};
    const std::int32_t n = FA.ReadFrame(buf, 128, 0xFF, 0xFE);
    returned = true;
    device.join();
    ASSERT_GT(n, 0);
    EXPECT_LT(n, 128) << "the read ran on past the frame's end";
    const TBytes first(buf, buf + n);
    ASSERT_GE(first.size(), c.Frame.size());
    EXPECT_EQ(TBytes(first.begin(), first.begin() + c.Frame.size()), c.Frame);
    const TBytes along(first.begin() + c.Frame.size(), first.end());
    ASSERT_LE(along.size(), sent.size());
    EXPECT_TRUE(std::equal(along.begin(), along.end(), sent.begin()))
        << "only second-frame bytes may follow the frame in the same chunk";

    // The next frame read starts where the first ended and ends at the next end byte.
    const std::int32_t next = FA.ReadFrame(buf, 128, 0xFF, 0xFE);
    TBytes rest(buf, buf + std::max(next, 0));
    if (along.empty()) {
      EXPECT_EQ(rest, second);
    } else if (along.back() != 0xFE) {
      // The first read ended inside a second frame, whose rest is still to come. One that
      // ended with whole second frames may be all the device sent: it stops once the read is
      // over.
      ASSERT_FALSE(rest.empty());
      EXPECT_EQ(rest.back(), 0xFE);
    }
    // Nothing was lost between the reads.
    const TBytes more = DrainA();
    rest.insert(rest.end(), more.begin(), more.end());
    rest.insert(rest.begin(), along.begin(), along.end());
    EXPECT_EQ(rest, sent);
  }
}

// Without an end byte a frame read ends as a plain read does: the 50 ms gap after the last byte,
// and the total bound of 5 * count + 100 ms when the bytes keep coming or none come at all. Only
// lower bounds are checked: a loaded machine makes a read later, never earlier.
TEST_F(WinLoopback, AFrameReadWithoutAnEndByteEndsByTheGapOrTheTotalTimeOut) {
  {
    SCOPED_TRACE("pieces, then quiet: the gap");
    TSteady::time_point lastWrite;
    std::thread device([&] {
      Sleep(50);
      EXPECT_EQ(FB.Write("\xFF\x50", 2), 2);
      Sleep(10);
      lastWrite = TSteady::now();
      EXPECT_EQ(FB.Write("\x01\x02", 2), 2);
    });
    std::uint8_t buf[128]{};
    const std::int32_t n = FA.ReadFrame(buf, 128, 0xFF, 0xFE);
    const TSteady::time_point end = TSteady::now();
    device.join();
    EXPECT_EQ(TBytes(buf, buf + std::max(n, 0)), (TBytes{0xFF, 0x50, 1, 2}));
    const double quiet = std::chrono::duration<double, std::milli>(end - lastWrite).count();
    EXPECT_GE(quiet, 49.0);
  }
  {
    SCOPED_TRACE("nothing at all: the total time-out");
    std::uint8_t buf[16]{};
    const TSteady::time_point start = TSteady::now();
    EXPECT_EQ(FA.ReadFrame(buf, 16, 0xFF, 0xFE), 0);
    EXPECT_GE(MsSince(start), 5 * 16 + 100 - 1);
  }
  {
    SCOPED_TRACE("a frame that keeps coming without its end: the total time-out");
    std::atomic<bool> returned{false};
    std::thread device([&] {
      EXPECT_EQ(FB.Write("\xFF", 1), 1);
      for (int i = 0; i < 100 && !returned; ++i) {
        EXPECT_EQ(FB.Write("\x11", 1), 1);
        Sleep(20);
      }
    });
    std::uint8_t buf[128]{};
    const TSteady::time_point start = TSteady::now();
    const std::int32_t n = FA.ReadFrame(buf, 128, 0xFF, 0xFE);
    const double took = MsSince(start);
    returned = true;
    device.join();
    EXPECT_GT(n, 1);
    EXPECT_LT(n, 128);
    EXPECT_GE(took, 5 * 128 + 100 - 1);
    DrainA();
  }
}

// A line held by flow control: the write fails once its bound of 5 * count + 100 ms has passed,
// and goes through again once the line is released. Under Wine a second handle on the port sets
// the hold (XOFF as if received, which stops the pseudo-terminal's output); Windows grants no
// second handle on a port that is held.
TEST_F(WinLoopback, AWriteOnAHeldLineFailsAfterItsBound) {
  if (!UnderWine()) GTEST_SKIP() << "needs a second handle on an open port";
  HANDLE raw = CreateFileA(FNameA.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           0, nullptr);
  ASSERT_NE(raw, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(EscapeCommFunction(raw, SETXOFF)) << GetLastError();
  const TBytes frame(10, 0x11);
  const TSteady::time_point start = TSteady::now();
  const std::int32_t held = FA.Write(frame.data(), 10);
  const double took = MsSince(start);
  EXPECT_TRUE(EscapeCommFunction(raw, SETXON)) << GetLastError();
  CloseHandle(raw);
  EXPECT_EQ(held, kPortFailed);
  EXPECT_GE(took, 5 * 10 + 100 - 1);

  // What the held write left in the line's queue may arrive now; then the line carries again.
  DrainA();
  std::uint8_t drained[128];
  while (FB.Read(drained, sizeof drained) > 0) {
  }
  ASSERT_EQ(FA.Write("fresh", 5), 5);
  char buf[16]{};
  ASSERT_EQ(FB.Read(buf, 5), 5);
  EXPECT_EQ(std::string(buf, 5), "fresh");
}

TEST_F(WinLoopback, BytesThatArrivedBeforeOpenAreDiscarded) {
  FA.Close();
  ASSERT_EQ(FB.Write("stale", 5), 5);
  Sleep(150);  // across the bridge into the closed port's queue
  ASSERT_TRUE(FA.Open(38400, FNameA));
  char buffer[128];
  EXPECT_EQ(FA.Read(buffer, 128), 0);
  ASSERT_EQ(FB.Write("fresh", 5), 5);
  ASSERT_EQ(FA.Read(buffer, 128), 5);
  EXPECT_EQ(std::string(buffer, 5), "fresh");
}

TEST_F(WinLoopback, OpenSetsTheLineFormatAndKeepsEveryOtherSetting) {
  // The port's settings are looked at through a second handle, which only Wine grants.
  if (!UnderWine()) GTEST_SKIP() << "needs a second handle on an open port";
  FA.Close();
  HANDLE raw = CreateFileA(FNameA.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           0, nullptr);
  ASSERT_NE(raw, INVALID_HANDLE_VALUE);
  DCB before{};
  before.DCBlength = sizeof before;
  ASSERT_TRUE(GetCommState(raw, &before));
  // Settings another program may have left, Open must change only the line format.
  DCB preset = before;
  preset.BaudRate = 9600;
  preset.StopBits = TWOSTOPBITS;
  preset.XonChar = 0x11;
  preset.XoffChar = 0x13;
  preset.EofChar = 0x1A;
  preset.fOutX = 1;
  preset.fInX = 1;
  preset.fOutxCtsFlow = 1;
  ASSERT_TRUE(SetCommState(raw, &preset));
  CloseHandle(raw);

  ASSERT_TRUE(FA.Open(38400, FNameA));
  raw = CreateFileA(FNameA.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                    nullptr);
  ASSERT_NE(raw, INVALID_HANDLE_VALUE);
  DCB after{};
  after.DCBlength = sizeof after;
  const bool read = GetCommState(raw, &after);
  SetCommState(raw, &before);  // the next case finds the port as it was
  CloseHandle(raw);
  ASSERT_TRUE(read);
  EXPECT_EQ(after.BaudRate, 38400u);
  EXPECT_EQ(after.ByteSize, 8);
  EXPECT_EQ(after.Parity, NOPARITY);
  EXPECT_EQ(after.StopBits, ONESTOPBIT);
  EXPECT_EQ(after.XonChar, 0);
  EXPECT_EQ(after.XoffChar, 0);
  EXPECT_EQ(after.EofChar, 0x1A);
  EXPECT_EQ(after.fOutX, 1u);
  EXPECT_EQ(after.fInX, 1u);
  EXPECT_EQ(after.fOutxCtsFlow, 1u);
  EXPECT_EQ(after.fDtrControl, preset.fDtrControl);
  EXPECT_EQ(after.fRtsControl, preset.fRtsControl);
}

TEST_F(WinLoopback, AHeldPortCannotBeOpenedAgain) {
  if (UnderWine())
    GTEST_SKIP() << "Wine does not hold character devices exclusively: a second CreateFileA of "
                    "a COM port opened with share mode 0 succeeds there";
  TComPort second;
  EXPECT_FALSE(second.Open(38400, FNameA));
  EXPECT_FALSE(second.IsOpen());
  EXPECT_EQ(second.LastOpenError().Kind, TOpenFailure::Busy);
  FA.Close();
  EXPECT_TRUE(second.Open(38400, FNameA)) << "closing must release the port";
}

TEST_F(WinLoopback, ABaudRateThePortRefusesIsTold) {
  if (UnderWine())
    GTEST_SKIP() << "Wine's serial port is a host pseudo-terminal, which takes any baud rate";
  FA.Close();
  EXPECT_FALSE(FA.Open(12345, FNameA));
  EXPECT_EQ(FA.LastOpenError().Kind, TOpenFailure::SettingsRefused);
  EXPECT_EQ(FA.LastOpenError().BaudRate, 12345);
  // Users know the port as COM101, not as the path that is opened.
  EXPECT_EQ(ShownPortName(FA.LastOpenError().Port), "COM101");
  EXPECT_TRUE(FA.Open(38400, FNameA));
  EXPECT_EQ(FA.LastOpenError().Kind, TOpenFailure::None);
}

TEST(WinComPort, ANameThatDoesNotExistIsToldWithoutItsPathPrefix) {
  TComPort port;
  EXPECT_FALSE(port.Open(38400, "\\\\.\\COM199"));
  EXPECT_EQ(port.LastOpenError().Kind, TOpenFailure::NotFound);
  EXPECT_EQ(ShownPortName(port.LastOpenError().Port), "COM199");
}

TEST_F(WinLoopback, ClosedPortsGiveMinusOneAndCloseIsRepeatable) {
  FA.Close();
  FA.Close();
  std::uint8_t byte = 0x7E;
  EXPECT_EQ(FA.Read(&byte, 1), -1);
  EXPECT_EQ(FA.Write(&byte, 1), -1);
  EXPECT_TRUE(FA.Open(38400, FNameA)) << "a closed port opens again";
}

}  // namespace
}  // namespace qev
