// TComPort on the Win32 communications API. The loopback cases use a pair of COM ports whose
// lines are joined (under Wine: two pseudo-terminals bridged on the host), named in the
// environment variable QEV_WIN_LOOPBACK as "\\.\COMa,\\.\COMb".
#include "link/com_port.h"
#include "link/port_list.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/com_port_contract.h"

namespace qev {
namespace {

using support::TBytes;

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

// The pair of joined COM ports named in QEV_WIN_LOOPBACK; empty names where it names none.
using LoopbackNames = std::pair<std::string, std::string>;
LoopbackNames Loopback() {
  const char* pair = std::getenv("QEV_WIN_LOOPBACK");
  const std::string names = pair != nullptr ? pair : "";
  const std::size_t comma = names.find(',');
  if (comma == std::string::npos) {
    ADD_FAILURE() << "QEV_WIN_LOOPBACK names no pair of joined COM ports: " << names;
    return {};
  }
  return {names.substr(0, comma), names.substr(comma + 1)};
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

}  // namespace

// The port's contract on two joined COM ports: the port opens the first, the test is the device
// on the second.
class TComPairLine {
 public:
  // The bridge on the host hands bytes on with a latency of its own.
  static constexpr double kLateFactor = 1.4;

  TComPairLine() {
    const LoopbackNames names = Loopback();
    FNearName = names.first;
    EXPECT_TRUE(FFar.Open(38400, names.second)) << names.second;
  }
  ~TComPairLine() { Release(); }
  TComPairLine(const TComPairLine&) = delete;
  TComPairLine& operator=(const TComPairLine&) = delete;

  std::string PortName() const { return FNearName; }
  void Send(const TBytes& Bytes) {
    const auto size = static_cast<std::int32_t>(Bytes.size());
    EXPECT_EQ(FFar.Write(Bytes.data(), size), size);
  }
  // The far port's own reads end when the line is quiet.
  TBytes Receive(std::size_t Want, int /*QuietMs*/ = 300) {
    TBytes got;
    std::uint8_t chunk[128];
    while (got.size() < Want) {
      const auto ask = static_cast<std::int32_t>(std::min<std::size_t>(Want - got.size(), 128));
      const std::int32_t n = FFar.Read(chunk, ask);
      if (n <= 0) break;
      got.insert(got.end(), chunk, chunk + n);
    }
    return got;
  }
  // Nothing shows the queue of a closed port: the bytes are given time to cross the bridge.
  void AwaitStale() { Sleep(150); }
  // Under Wine a second handle on the port sets the hold (XOFF as if received, which stops the
  // pseudo-terminal's output); Windows grants no second handle on a port that is held.
  bool Hold() {
    if (!UnderWine()) return false;
    FHold = CreateFileA(FNearName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        0, nullptr);
    EXPECT_NE(FHold, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(EscapeCommFunction(FHold, SETXOFF)) << GetLastError();
    return true;
  }
  void Release() {
    if (FHold == INVALID_HANDLE_VALUE) return;
    EXPECT_TRUE(EscapeCommFunction(FHold, SETXON)) << GetLastError();
    CloseHandle(FHold);
    FHold = INVALID_HANDLE_VALUE;
  }
  // Wine does not hold character devices exclusively: a second CreateFileA of a COM port opened
  // with share mode 0 succeeds there.
  bool ExclusiveOpen() const { return !UnderWine(); }

 private:
  std::string FNearName;
  TComPort FFar;
  HANDLE FHold = INVALID_HANDLE_VALUE;
};

namespace support {
INSTANTIATE_TYPED_TEST_SUITE_P(ComPair, ComPortContract, TComPairLine);
}  // namespace support

namespace {

// Cases that look at the port's settings or its refusals, on the first port of the pair.
class WinLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    FNameA = Loopback().first;
    ASSERT_FALSE(FNameA.empty());
    ASSERT_TRUE(FA.Open(38400, FNameA)) << FNameA;
  }

  std::string FNameA;
  TComPort FA;
};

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

}  // namespace
}  // namespace qev
