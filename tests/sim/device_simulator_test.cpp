#include "sim/device_simulator.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/bytes.h"
#include "support/day_values.h"
#include "support/wait.h"

extern char** environ;

namespace qev::sim {
namespace {

using TBytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;
using TSteady = std::chrono::steady_clock;

using support::Hex;

std::string ToHex(const TBytes& Bytes) {
  std::string out;
  // Room for a space, two digits and the closing NUL. The first byte goes without the space, so FF
  // and 08 give "FF 08".
  char b[4];
  for (std::uint8_t v : Bytes) {
    std::snprintf(b, sizeof(b), out.empty() ? "%02X" : " %02X", v);
    out += b;
  }
  return out;
}

// The tool's end of the line: a raw descriptor on the slave, read in the pieces that the
// port's 50 ms inter-byte time-out would return.
class TLine {
 public:
  // O_NOCTTY keeps the line from becoming the test process's controlling terminal. A failed open
  // leaves FFd negative, which IsOpen reports.
  explicit TLine(const std::string& Path) : FFd(open(Path.c_str(), O_RDWR | O_NOCTTY)) {
    if (FFd >= 0) {
      termios tio{};
      tcgetattr(FFd, &tio);
      // Raw mode turns off echo, line buffering and CR/LF translation, any of which would alter
      // the bytes under test.
      cfmakeraw(&tio);
      tcsetattr(FFd, TCSANOW, &tio);
      // As the port does on opening: what waits on the line from before is dropped.
      tcflush(FFd, TCIOFLUSH);
    }
  }
  // Takes ownership of an open descriptor and leaves its terminal settings alone; used for the
  // master side of a pair.
  explicit TLine(int Fd) : FFd(Fd) {}
  ~TLine() { Close(); }
  TLine(const TLine&) = delete;
  TLine& operator=(const TLine&) = delete;

  bool IsOpen() const { return FFd >= 0; }
  void Close() {
    if (FFd >= 0) close(FFd);
    // Makes a second Close, such as the destructor's, do nothing instead of closing a number that
    // may have been reused.
    FFd = -1;
  }

  ssize_t Write(const TBytes& Bytes) { return write(FFd, Bytes.data(), Bytes.size()); }

  // Bytes up to and including the first frame end, or what came within Timeout.
  TBytes Reply(std::chrono::milliseconds Timeout = 2000ms) {
    TBytes out;
    const auto end = TSteady::now() + Timeout;
    // An FE before any FF does not end the reply. Bytes ahead of the frame are kept, so unexpected
    // noise makes a comparison fail.
    bool started = false;
    while (TSteady::now() < end) {
      std::uint8_t b;
      if (!ReadByte(b, end)) break;
      out.push_back(b);
      started = started || b == 0xFF;
      if (started && b == 0xFE) break;
    }
    return out;
  }

  // Everything that arrives until the line has been quiet for Quiet, cut into the pieces
  // that a read with a 50 ms inter-byte time-out would return.
  std::vector<TBytes> Pieces(std::chrono::milliseconds Quiet = 300ms) {
    std::vector<TBytes> out;
    // The first byte is given Quiet from the call; after that the wait restarts with each byte.
    auto last = TSteady::now();
    while (true) {
      std::uint8_t b;
      if (!ReadByte(b, last + Quiet)) break;
      const auto now = TSteady::now();
      // The first byte opens a piece however long it took to come; later ones do so only after a
      // gap of more than 50 ms.
      if (out.empty() || now - last > 50ms) out.emplace_back();
      out.back().push_back(b);
      last = now;
    }
    return out;
  }

  // Sends Request as one frame and returns the reply's bytes.
  TBytes Ask(const TBytes& Request) {
    // Reply takes whichever frame comes first, so an earlier answer still unread would be mistaken
    // for this one.
    Write(Framed(Request));
    return Reply();
  }

  // Puts FF before and FE after the payload and escapes FD, FE and FF as FD followed by the value
  // less 3: FF becomes FD FC, FE becomes FD FB. No payload byte can then pass for a frame's start
  // or end.
  static TBytes Framed(const TBytes& Payload) {
    TBytes out{0xFF};
    for (std::uint8_t b : Payload) {
      if (b >= 0xFD) {
        out.push_back(0xFD);
        out.push_back(static_cast<std::uint8_t>(b - 3));
      } else {
        out.push_back(b);
      }
    }
    out.push_back(0xFE);
    return out;
  }

 private:
  bool ReadByte(std::uint8_t& B, TSteady::time_point Deadline) {
    while (true) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TSteady::now());
      // Checked before poll because a negative time-out would make poll wait without end. The cast
      // drops fractions, so less than 1 ms left counts as expired.
      if (left.count() <= 0) return false;
      pollfd p{FFd, POLLIN, 0};
      // A time-out or an interrupted poll goes round again, and the deadline above decides whether
      // to give up.
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      const ssize_t n = read(FFd, &B, 1);
      if (n == 1) return true;
      // End of file or a hard error, such as EIO on an unplugged line, gives up at once instead of
      // waiting out the deadline.
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
    }
  }

  int FFd;
};

// A device with known contents; the clock is raw so that its reply is fixed.
TDeviceModel KnownModel() {
  TDeviceModel m;
  m.NameBytes = {0x30, 0x31, 0x30, 0x32};
  m.LogicalAddress = 4;
  m.HdmiInput = 2;
  m.WorkMode = 1;
  m.PlayerOn = 0;
  m.TvPowerState = 1;
  m.RawClock = true;
  m.RawClockBytes = {0x09, 0x05, 0x0E, 0x0A, 0x03, 0x18, 0x80};
  m.Schedule[1].Times() = {support::At(7, 0), support::At(22, 30)};
  return m;
}

class SimulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Device.Path().empty());
    Device.SetModel(KnownModel());
    ASSERT_TRUE(Tool.IsOpen());
  }

  // Must stay ahead of Tool, whose initializer needs the path; this order also closes the tool's
  // end before the simulator is destroyed.
  TDeviceSimulator Device;
  TLine Tool{Device.Path()};
};

TEST_F(SimulatorTest, AnswersEveryCommandWithItsReplyLayout) {
  // The rows share one device, so order matters: the writes 53, 55, 51 and 56 follow the reads
  // whose replies depend on the starting model.
  const struct {
    const char* Request;
    const char* Frame;
  } cases[] = {
      {"01", "FF 08 FE"},
      {"58", "FF 58 52 54 43 30 31 30 32 FE"},
      {"59", "FF 59 02 FE"},
      {"54", "FF 54 04 02 FE"},
      {"52 01", "FF 52 01 80 00 07 80 1E 16 FE"},
      {"52 00", "FF 52 00 00 00 00 00 00 00 FE"},
      {"50", "FF 50 09 05 0E 0A 03 18 80 FE"},
      {"57", "FF 57 01 FE"},
      {"53 05 80 00 07 80 00 17", "FF 53 05 FE"},
      {"55 05 03", "FF 55 FE"},
      {"51 09 05 0E 0A 03 18 00", "FF 51 FE"},
      {"56 01", "FF 56 FE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Request);
    EXPECT_EQ(ToHex(Tool.Ask(Hex(c.Request))), c.Frame);
  }
  // Requests are recorded as bare payloads, without frame bytes or escapes, so they match the
  // table's text.
  const auto requests = Device.Requests();
  ASSERT_EQ(requests.size(), std::size(cases));
  for (std::size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(ToHex(requests[i]), cases[i].Request);
}

// The bytes on the line each way are counted whole, noise included, from the last clear on.
TEST_F(SimulatorTest, CountsTheBytesOnTheLineEachWay) {
  // A reply can reach the tool a moment before the simulator counts its write: each count is
  // awaited before it is cleared or compared.
  const auto awaitCounted = [this](std::uint64_t ToTool) {
    const auto until = TSteady::now() + std::chrono::seconds(10);
    while (Device.WireBytes().ToTool < ToTool && TSteady::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  awaitCounted(Tool.Ask(Hex("58")).size());
  Device.ClearRequests();
  Tool.Write({0x00, 0x11});  // noise before a frame is received too
  const TBytes reply = Tool.Ask(Hex("52 01"));
  const TBytes status = Tool.Ask(Hex("59"));
  const std::uint64_t sent =
      2 + TLine::Framed(Hex("52 01")).size() + TLine::Framed(Hex("59")).size();
  const std::uint64_t answered = reply.size() + status.size();
  awaitCounted(answered);
  EXPECT_EQ(Device.WireBytes().FromTool, sent);
  EXPECT_EQ(Device.WireBytes().ToTool, answered);
}

TEST_F(SimulatorTest, UnknownShortOrOutOfRangeRequestsAreRecordedAndNotAnswered) {
  for (const char* request : {"00", "02", "5A", "FF", "52", "52 07", "53 07 80 00 07 80 00 17",
                              "53 01 80", "51 09 05", "55 04", "56"}) {
    SCOPED_TRACE(request);
    Tool.Write(TLine::Framed(Hex(request)));
    EXPECT_TRUE(Tool.Pieces(150ms).empty());
  }
  EXPECT_EQ(Device.Requests().size(), 11u);
  EXPECT_EQ(Device.Model().Schedule[1].On.Hour, 7) << "a short 'S' changed the day";
  EXPECT_EQ(Device.Model().LogicalAddress, 4);
  EXPECT_EQ(ToHex(Tool.Ask(Hex("01"))), "FF 08 FE") << "still answering";
}

TEST_F(SimulatorTest, WrittenScheduleDayAndCecParametersReadBackMasked) {
  // Friday: on at 06:45:30, off at 23:00:00; stray top bits of minute and hour are dropped.
  EXPECT_EQ(ToHex(Tool.Ask(Hex("53 05 9E AD 06 80 00 97"))), "FF 53 05 FE");
  EXPECT_EQ(ToHex(Tool.Ask(Hex("52 05"))), "FF 52 05 9E 2D 06 80 00 17 FE");
  const auto friday = Device.Model().Schedule[5];
  EXPECT_EQ(friday, support::Day(5, {support::At(6, 45, 30), support::At(23, 0)}));

  // A day with neither time: both flags clear.
  EXPECT_EQ(ToHex(Tool.Ask(Hex("53 01 00 00 00 00 00 00"))), "FF 53 01 FE");
  EXPECT_EQ(ToHex(Tool.Ask(Hex("52 01"))), "FF 52 01 00 00 00 00 00 00 FE");

  EXPECT_EQ(ToHex(Tool.Ask(Hex("55 0B 07"))), "FF 55 FE");
  EXPECT_EQ(ToHex(Tool.Ask(Hex("54"))), "FF 54 0B 07 FE");
}

TEST_F(SimulatorTest, SetClockKeepsTheRawBytesAndTheClockTicksOnFromThem) {
  // Sunday 10 March 2024, 14:05:09.
  EXPECT_EQ(ToHex(Tool.Ask(Hex("51 09 05 0E 0A 03 18 00"))), "FF 51 FE");
  const auto model = Device.Model();
  ASSERT_TRUE(model.LastSetClock.has_value());
  EXPECT_EQ(ToHex(TBytes(model.LastSetClock->begin(), model.LastSetClock->end())),
            "09 05 0E 0A 03 18 00");
  EXPECT_FALSE(model.RawClock) << "setting the clock ends the raw reading";
  EXPECT_EQ(ToHex(Tool.Ask(Hex("50"))), "FF 50 09 05 0E 0A 03 18 00 FE");

  // The first reading that differs is one second on, however late it comes after the tick.
  Device.Update([](TDeviceModel& m) { m.Flag7 = true; });
  std::string ticked;
  // Flag7 turns the last byte from 00 into 80, so the text compared with is the unticked time with
  // the flag on, and only a changed second ends the wait.
  ASSERT_TRUE(support::WaitUntil(
      [&] {
        ticked = ToHex(Tool.Ask(Hex("50")));
        return ticked != "FF 50 09 05 0E 0A 03 18 80 FE";
      },
      5s, 10ms));
  EXPECT_EQ(ticked, "FF 50 0A 05 0E 0A 03 18 80 FE");

  // A time ahead of the PC's reads back at once as set: Thursday 1 January 2099, 12:00:00.
  Tool.Ask(Hex("51 00 00 0C 01 01 63 04"));
  // 63 is 99, the year 2099. Flag7 is still on, so weekday 04 comes back as 84.
  EXPECT_EQ(ToHex(Tool.Ask(Hex("50"))), "FF 50 00 00 0C 01 01 63 84 FE");

  // Across midnight at the end of a year: Saturday 31 December 2022, 23:59:59.
  Tool.Ask(Hex("51 3B 3B 17 1F 0C 16 06"));
  // Moves the clock on by one second without waiting for it. The day, month and year roll over to
  // 1 January 2023, and weekday 6 wraps to 0, shown as 80 with the flag.
  Device.Update([](TDeviceModel& m) { m.ClockOffset += 1000ms; });
  EXPECT_EQ(ToHex(Tool.Ask(Hex("50"))), "FF 50 00 00 00 01 01 17 80 FE");
}

TEST_F(SimulatorTest, UnsetClockFollowsThePcClock) {
  // The fixture's model has a fixed raw clock, which has to be off before the running time shows.
  Device.Update([](TDeviceModel& m) {
    m.RawClock = false;
    m.Flag7 = false;
  });
  // The bracket is read from the clock the simulator reads: time() reads a coarser clock that
  // lags it, so across the start of a second the reply would be newer than the bracket's end.
  const auto pcSeconds = [] {
    return std::chrono::system_clock::to_time_t(
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
  };
  const std::time_t before = pcSeconds();
  const TBytes reply = Tool.Ask(Hex("50"));
  const std::time_t after = pcSeconds();
  ASSERT_EQ(reply.size(), 10u);
  bool matches = false;
  // The reply may fall on either side of a second's change, so each second of the bracket is
  // tried.
  for (std::time_t t = before; t <= after; ++t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    // tm_mon counts from 0 and tm_year from 1900, while the line carries months from 1 and years
    // from 2000: 2024 is 124 in tm_year and 24 here.
    const TBytes expected{0xFF,
                          0x50,
                          static_cast<std::uint8_t>(tm.tm_sec),
                          static_cast<std::uint8_t>(tm.tm_min),
                          static_cast<std::uint8_t>(tm.tm_hour),
                          static_cast<std::uint8_t>(tm.tm_mday),
                          static_cast<std::uint8_t>(tm.tm_mon + 1),
                          static_cast<std::uint8_t>(tm.tm_year - 100),
                          static_cast<std::uint8_t>(tm.tm_wday),
                          0xFE};
    matches = matches || reply == expected;
  }
  EXPECT_TRUE(matches) << ToHex(reply);
}

TEST_F(SimulatorTest, TelevisionPassesThroughItsSwitchingState) {
  Device.Update([](TDeviceModel& m) { m.TvSwitchTime = 400ms; });
  // Command 56 01 passes through state 2 to 0, and 56 00 through 3 to 1.
  for (const auto& [power, switching, settled] :
       {std::tuple{"56 01", "FF 57 02 FE", "FF 57 00 FE"},
        std::tuple{"56 00", "FF 57 03 FE", "FF 57 01 FE"}}) {
    SCOPED_TRACE(power);
    EXPECT_EQ(ToHex(Tool.Ask(Hex(power))), "FF 56 FE");
    // Has to be asked within the 400 ms switch time; the 450 ms sleep then goes past it.
    EXPECT_EQ(ToHex(Tool.Ask(Hex("57"))), switching);
    std::this_thread::sleep_for(450ms);
    EXPECT_EQ(ToHex(Tool.Ask(Hex("57"))), settled);
  }
  // A state set by hand wins over a switch under way.
  Tool.Ask(Hex("56 01"));
  Device.Update([](TDeviceModel& m) { m.TvPowerState = 4; });
  // Waits beyond the switch time, when the pending switch would have replaced state 4 if it were
  // still alive.
  std::this_thread::sleep_for(450ms);
  EXPECT_EQ(ToHex(Tool.Ask(Hex("57"))), "FF 57 04 FE");
}

TEST_F(SimulatorTest, FaultsShowOnTheLine) {
  // Each row gives one fault, a request and the pieces expected back. The wrong-day faults name
  // the day after the one asked for: 1 gives 2, and 6 wraps to 0.
  const struct {
    const char* Name;
    std::function<void(TFaults&)> Set;
    const char* Request;
    // A split reply is cut at half its length, rounded down: 10 bytes into 5 and 5, the 3-byte
    // ping into 1 and 2. Noise in front is not counted and travels with the first half.
    std::vector<const char*> Pieces;
  } cases[] = {
      {"split",
       [](TFaults& f) { f.SplitReply = true; },
       "58",
       {"FF 58 52 54 43", "30 31 30 32 FE"}},
      {"split ping", [](TFaults& f) { f.SplitReply = true; }, "01", {"FF", "08 FE"}},
      {"noise", [](TFaults& f) { f.NoiseBefore = true; }, "59", {"00 11 22 FF 59 02 FE"}},
      {"noise and split",
       [](TFaults& f) { f.NoiseBefore = f.SplitReply = true; },
       "54",
       {"00 11 22 FF 54", "04 02 FE"}},
      {"wrong code", [](TFaults& f) { f.WrongCode = true; }, "01", {"FF 5A FE"}},
      {"repeated", [](TFaults& f) { f.RepeatReply = true; }, "59", {"FF 59 02 FE FF 59 02 FE"}},
      {"repeated later",
       [](TFaults& f) {
         f.RepeatReply = true;
         // Longer than the 50 ms at which Pieces cuts, so the repeat shows as a piece of its own;
         // without it both frames arrive as one.
         f.RepeatGapMs = 120;
       },
       "59",
       {"FF 59 02 FE", "FF 59 02 FE"}},
      {"cut-off frame before",
       [](TFaults& f) { f.CutFrameBefore = true; },
       "54",
       {"FF 54 FF 54 04 02 FE"}},
      {"wrong day echo",
       [](TFaults& f) { f.WrongDayEcho = true; },
       "53 06 80 00 07 00 00 00",
       {"FF 53 00 FE"}},
      {"wrong day named",
       [](TFaults& f) { f.WrongDayEcho = true; },
       "52 01",
       {"FF 52 02 80 00 07 80 1E 16 FE"}},
      {"silent", [](TFaults& f) { f.Silent = true; }, "01", {}},
      {"ignored",
       [](TFaults& f) { f.Ignore = [](const TBytes& r) { return r[0] == 0x52; }; },
       "52 04",
       {}},
      {"not ignored",
       [](TFaults& f) { f.Ignore = [](const TBytes& r) { return r[0] == 0x52; }; },
       "54",
       {"FF 54 04 02 FE"}},
      {"paced", [](TFaults& f) { f.Paced = true; }, "58", {"FF 58 52 54 43 30 31 30 32 FE"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Fresh for each row, so that no fault carries over into the next case.
    TFaults faults;
    c.Set(faults);
    Device.SetFaults(faults);
    Tool.Write(TLine::Framed(Hex(c.Request)));
    std::vector<std::string> pieces;
    // Pieces returns only after 300 ms of quiet, which keeps a late repeat or second half out of
    // the next row.
    for (const auto& p : Tool.Pieces()) pieces.push_back(ToHex(p));
    EXPECT_EQ(pieces, std::vector<std::string>(c.Pieces.begin(), c.Pieces.end()));
  }
  EXPECT_EQ(Device.Requests().size(), std::size(cases)) << "every request is recorded";
}

TEST_F(SimulatorTest, SilentOrIgnoredRequestsChangeNothing) {
  TFaults faults;
  faults.Silent = true;
  Device.SetFaults(faults);
  Tool.Write(TLine::Framed(Hex("55 09 09")));
  faults.Silent = false;
  faults.Ignore = [](const TBytes& r) { return r[0] == 0x53 && r[1] == 4; };
  ASSERT_TRUE(Device.WaitForRequests(1, 2000ms));
  Device.SetFaults(faults);
  Tool.Write(TLine::Framed(Hex("53 04 80 00 07 00 00 00")));
  EXPECT_TRUE(Tool.Pieces(200ms).empty());
  EXPECT_EQ(Device.Model().LogicalAddress, 4);
  EXPECT_FALSE(Device.Model().Schedule[4].On.Enabled);
}

// A forgotten request is answered as usual and changes nothing: the device acknowledges a write
// it does not store.
TEST_F(SimulatorTest, AForgottenWriteIsAcknowledgedAndNotStored) {
  TFaults faults;
  faults.Forget = [](const TBytes& r) { return r[0] == 0x53 || r[0] == 0x55 || r[0] == 0x51; };
  Device.SetFaults(faults);
  EXPECT_EQ(ToHex(Tool.Ask(Hex("53 01 80 0F 07 00 00 00"))), "FF 53 01 FE");
  EXPECT_EQ(ToHex(Tool.Ask(Hex("55 09 09"))), "FF 55 FE");
  EXPECT_EQ(ToHex(Tool.Ask(Hex("51 00 00 00 01 01 00 06"))), "FF 51 FE");
  const TDeviceModel held = Device.Model();
  EXPECT_EQ(held.Schedule[1], KnownModel().Schedule[1]);
  EXPECT_EQ(held.LogicalAddress, 4);
  EXPECT_TRUE(held.RawClock) << "the clock was not set";
  EXPECT_FALSE(held.LastSetClock.has_value());
  // Reads are answered as ever.
  EXPECT_EQ(ToHex(Tool.Ask(Hex("54"))), "FF 54 04 02 FE");
}

// A deferred reply goes out once its delay has passed on the given clock, while the requests
// after it are answered at once; it tells what the device held when it was asked. On the
// steady clock the simulator sends it by itself.
TEST_F(SimulatorTest, ADeferredReplyComesByItsClockWithTheValueOfItsTime) {
  std::atomic<std::uint32_t> tick{1000};
  TFaults faults;
  faults.DeferClock = [&tick] { return tick.load(); };
  faults.Defer = [](const TBytes& r) { return r[0] == 0x54 ? 6000u : 0u; };
  Device.SetFaults(faults);
  Tool.Write(TLine::Framed(Hex("54")));
  ASSERT_TRUE(support::WaitUntil([&] { return Device.DeferredReplies() == 1; }, 2000ms));
  faults.Defer = {};
  Device.SetFaults(faults);
  // Stored meanwhile, and acknowledged at once.
  EXPECT_EQ(ToHex(Tool.Ask(Hex("55 07 03"))), "FF 55 FE");
  tick = 6999;
  Device.SendDueReplies();
  EXPECT_TRUE(Tool.Pieces(200ms).empty()) << "not yet due";
  tick = 7000;
  EXPECT_TRUE(Tool.Pieces(200ms).empty()) << "due, and sent in the test's step only";
  Device.SendDueReplies();
  EXPECT_EQ(ToHex(Tool.Reply()), "FF 54 04 02 FE") << "the value held when it was asked";
  EXPECT_EQ(Device.DeferredReplies(), 0u);
  EXPECT_EQ(ToHex(Tool.Ask(Hex("54"))), "FF 54 07 03 FE");

  faults = {};
  faults.Defer = [](const TBytes& r) { return r[0] == 0x01 ? 300u : 0u; };
  Device.SetFaults(faults);
  const auto start = TSteady::now();
  Tool.Write(TLine::Framed(Hex("01")));
  EXPECT_EQ(ToHex(Tool.Reply(3000ms)), "FF 08 FE");
  EXPECT_GE(TSteady::now() - start, 290ms);
}

TEST_F(SimulatorTest, HeldBackReplyComesAfterTheNextRequest) {
  TFaults faults;
  faults.HoldBack = true;
  Device.SetFaults(faults);
  Tool.Write(TLine::Framed(Hex("50")));
  EXPECT_TRUE(Tool.Pieces(200ms).empty()) << "the clock reply is held";
  // The next request gets the clock reply in place of its own.
  EXPECT_EQ(ToHex(Tool.Ask(Hex("59"))), "FF 50 09 05 0E 0A 03 18 80 FE");
  EXPECT_TRUE(Tool.Pieces(200ms).empty());

  // Switched off: the reply still held goes out, and the request's own follows apart from it.
  // The gap is widened so that a reader held up on a loaded machine still sees two pieces.
  TFaults off;
  off.SplitGapMs = 600;
  Device.SetFaults(off);
  Tool.Write(TLine::Framed(Hex("54")));
  std::vector<std::string> pieces;
  for (const auto& p : Tool.Pieces(900ms)) pieces.push_back(ToHex(p));
  EXPECT_EQ(pieces, (std::vector<std::string>{"FF 59 02 FE", "FF 54 04 02 FE"}));
}

TEST_F(SimulatorTest, DelayAndPacingHoldTheReplyBack) {
  TFaults faults;
  faults.DelayMs = 200;
  Device.SetFaults(faults);
  auto start = TSteady::now();
  EXPECT_EQ(ToHex(Tool.Ask(Hex("01"))), "FF 08 FE");
  // Only lower bounds are checked, since a busy machine can only make a reply later. The 10 ms of
  // slack absorbs timer differences.
  EXPECT_GE(TSteady::now() - start, 190ms);

  // LateBy adds to the delay of the requests it picks.
  faults.LateBy = [](const TBytes& Request) { return Request[0] == cmdGetCecParams ? 300u : 0u; };
  Device.SetFaults(faults);
  start = TSteady::now();
  EXPECT_EQ(ToHex(Tool.Ask(Hex("54"))), "FF 54 04 02 FE");
  // DelayMs is still 200, so the picked request waits 200 + 300 = 500 ms.
  EXPECT_GE(TSteady::now() - start, 490ms);

  // 120 bytes at 38400 baud take about 31 ms on the line.
  faults = {};
  faults.Paced = true;
  Device.SetFaults(faults);
  const TBytes flood(120, 0x41);
  start = TSteady::now();
  Device.SendRaw(flood);
  // With start and stop bits a byte takes 10 bits: 1200 bits at 38400 baud are 31.25 ms. The time
  // is measured around SendRaw itself, so the call has to last as long as the sending.
  EXPECT_GE(TSteady::now() - start, 28ms);
  const auto pieces = Tool.Pieces(100ms);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0], flood);
}

TEST_F(SimulatorTest, FramesAreFoundInAnyCutOfTheInput) {
  // Noise first, a frame cut in three writes, an escaped byte, two frames in one write.
  Tool.Write(Hex("00 13 11 FE 55 FF 53"));
  std::this_thread::sleep_for(30ms);
  Tool.Write(Hex("02 80 00 07"));
  std::this_thread::sleep_for(30ms);
  Tool.Write(Hex("FD FC 00 00 FE FF 52 02 FE FF FE FF 01 FE"));
  std::vector<std::string> pieces;
  for (const auto& p : Tool.Pieces()) pieces.push_back(ToHex(p));
  std::string all;
  for (const auto& p : pieces) all += (all.empty() ? "" : " ") + p;
  EXPECT_EQ(all, "FF 53 02 FE FF 52 02 80 00 07 FD FC 00 00 FE FF 08 FE");
  const auto requests = Device.Requests();
  ASSERT_EQ(requests.size(), 3u) << "the empty frame is no request";
  EXPECT_EQ(ToHex(requests[0]), "53 02 80 00 07 FF 00 00");
  EXPECT_EQ(Device.Model().Schedule[2].Off.Second, 127);
}

TEST_F(SimulatorTest, GarbageAndEndlessFramesDoNotStopIt) {
  TBytes garbage;
  // A fixed seed gives the same garbage on every run, so a failure can be repeated.
  std::uint32_t x = 12345;
  for (int i = 0; i < 20000; ++i) {
    x = x * 1103515245u + 12345u;
    const auto b = static_cast<std::uint8_t>(x >> 16);
    // Keeps frame ends out of the garbage, so that only the FE appended at the end can close a
    // frame.
    garbage.push_back(b == 0xFE ? 0x00 : b);
  }
  garbage.push_back(0xFE);
  // The descriptor blocks when the line is full, so this returns only if the simulator keeps
  // reading.
  Tool.Write(garbage);
  Tool.Pieces(200ms);
  // A frame start followed by more bytes than any frame holds is dropped as garbage.
  TBytes endless{0xFF};
  endless.insert(endless.end(), 3000, 0x50);
  Tool.Write(endless);
  Tool.Pieces(200ms);
  EXPECT_EQ(ToHex(Tool.Ask(Hex("01"))), "FF 08 FE");
}

TEST_F(SimulatorTest, SurvivesTheToolClosingAndReopeningThePort) {
  for (int i = 0; i < 50; ++i) {
    SCOPED_TRACE(i);
    // Closes the fixture's own end in the first round and does nothing later. Each round's line
    // closes with its scope, leaving the terminal without a holder in between.
    Tool.Close();
    TLine again(Device.Path());
    ASSERT_TRUE(again.IsOpen());
    ASSERT_EQ(ToHex(again.Ask(Hex("01"))), "FF 08 FE");
  }
  // Closed before the reply came: the simulator writes it to a line nobody holds, and serves
  // the next opener.
  {
    TLine once(Device.Path());
    TFaults faults;
    faults.DelayMs = 100;
    Device.SetFaults(faults);
    once.Write(TLine::Framed(Hex("59")));
  }
  // Longer than the 100 ms delay, so the orphaned reply is already written when the next line
  // opens and flushes it away.
  std::this_thread::sleep_for(200ms);
  Device.SetFaults({});
  TLine last(Device.Path());
  EXPECT_EQ(ToHex(last.Ask(Hex("54"))), "FF 54 04 02 FE");
}

TEST_F(SimulatorTest, UnpluggedLineFailsForTheTool) {
  ASSERT_EQ(ToHex(Tool.Ask(Hex("01"))), "FF 08 FE");
  Device.Unplug();
  errno = 0;
  EXPECT_EQ(Tool.Write(TLine::Framed(Hex("01"))), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_TRUE(Tool.Reply(200ms).empty());
  // Sending on an unplugged device must be harmless to the caller.
  Device.SendRaw(Hex("FF 08 FE"));
  TLine again(Device.Path());
  // The path may be gone or may still open; either passes as long as no byte can be written.
  EXPECT_FALSE(again.IsOpen() && again.Write(TLine::Framed(Hex("01"))) > 0);
}

// The television: a device whose clock follows the PC's, in autonomous work mode, with an
// empty week and the television off.
TDeviceModel TelevisionModel() {
  TDeviceModel m;
  m.WorkMode = 0;
  m.TvPowerState = tvOff;
  m.TvSwitchTime = 0ms;
  return m;
}

// Enables, in M's week, a power-on (On) or power-off time at the second that the device clock
// reads In from now; returns that second of the device clock.
std::chrono::system_clock::time_point SwitchingIn(TDeviceModel& M, std::chrono::seconds In,
                                                  bool On) {
  const auto at = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now() +
                                                           M.ClockOffset + In);
  const std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm tm{};
  localtime_r(&t, &tm);
  TScheduleDay& d = M.Schedule[static_cast<std::size_t>(tm.tm_wday)];
  d.DayOfWeek = static_cast<std::uint8_t>(tm.tm_wday);
  (On ? d.On : d.Off) = support::At(tm.tm_hour, tm.tm_min, tm.tm_sec);
  return at;
}

TEST(SimulatedTelevision, FollowsTheWeekAsTheDeviceClockPassesItsTimes) {
  const struct {
    const char* Name;
    std::uint8_t Before;
    std::function<std::chrono::system_clock::time_point(TDeviceModel&)> Set;
    std::uint8_t After;
  } cases[] = {
      {"power-on time", tvOff, [](TDeviceModel& m) { return SwitchingIn(m, 2s, true); }, tvOn},
      {"power-off time", tvOn, [](TDeviceModel& m) { return SwitchingIn(m, 2s, false); }, tvOff},
      {"the switch takes its time from the switching time on", tvOff,
       [](TDeviceModel& m) {
         m.TvSwitchTime = 120s;
         return SwitchingIn(m, 2s, true);
       },
       tvSwitchingOn},
      {"the last time passed wins", tvOff,
       [](TDeviceModel& m) {
         SwitchingIn(m, 1s, false);
         return SwitchingIn(m, 2s, true);
       },
       tvOn},
      {"command mode", tvOff,
       [](TDeviceModel& m) {
         m.WorkMode = 1;
         return SwitchingIn(m, 2s, true);
       },
       tvOff},
      {"a time already past when the week was written", tvOff,
       [](TDeviceModel& m) { return SwitchingIn(m, -5s, true); }, tvOff},
      {"the clock set beyond the time", tvOff,
       [](TDeviceModel& m) {
         const auto at = SwitchingIn(m, 30s, true);
         m.ClockOffset += 60s;
         return at;
       },
       tvOff},
      {"a clock held still", tvOff,
       [](TDeviceModel& m) {
         m.RawClock = true;
         return SwitchingIn(m, 2s, true);
       },
       tvOff},
      {"the television ignores the controller", tvOff,
       [](TDeviceModel& m) {
         m.TvIgnoresController = true;
         return SwitchingIn(m, 2s, true);
       },
       tvOff},
      {"the television is cut from the mains", tvOff,
       [](TDeviceModel& m) {
         m.TvUnpowered = true;
         return SwitchingIn(m, 2s, true);
       },
       tvOff},
  };
  // Side by side, so that one wait for the clock serves every case.
  std::vector<std::unique_ptr<TDeviceSimulator>> devices;
  std::vector<std::chrono::system_clock::time_point> times;
  for (const auto& c : cases) {
    devices.push_back(std::make_unique<TDeviceSimulator>());
    TDeviceModel m = TelevisionModel();
    m.TvPowerState = c.Before;
    devices.back()->SetModel(m);
    devices.back()->Update([&](TDeviceModel& Model) { times.push_back(c.Set(Model)); });
    EXPECT_EQ(devices.back()->Model().TvPowerState, c.Before) << c.Name;
  }
  for (std::size_t i = 0; i < devices.size(); ++i) {
    SCOPED_TRACE(cases[i].Name);
    const auto offset = devices[i]->Model().ClockOffset;
    // The second after the switching time has begun on the device clock.
    ASSERT_TRUE(support::WaitUntil(
        [&] { return std::chrono::system_clock::now() + offset >= times[i] + 1s; }, 10s, 20ms));
    EXPECT_EQ(devices[i]->Model().TvPowerState, cases[i].After);
  }
}

TEST(SimulatedTelevision, AnswersTheControllerAsItsFaultsSay) {
  using TMs = std::chrono::milliseconds;
  const struct {
    const char* Name;
    std::function<void(TDeviceModel&)> Set;
    const char* StateAfterOn;  // the 'W' reply after "56 01"
    TMs AtLeast;               // how long that reply waits, at least ...
    TMs Within;                // ... and at most, on any machine
  } cases[] = {
      {"obeys", [](TDeviceModel&) {}, "FF 57 00 FE", 0ms, 5000ms},
      {"ignores the controller", [](TDeviceModel& m) { m.TvIgnoresController = true; },
       "FF 57 01 FE", 0ms, 5000ms},
      {"answers late", [](TDeviceModel& m) { m.TvAnswerDelay = 400ms; }, "FF 57 00 FE", 400ms,
       5000ms},
      {"answers after the controller gave up", [](TDeviceModel& m) { m.TvAnswerDelay = 20s; },
       "FF 57 04 FE", kTvAnswerLimit, 10000ms},
      {"cut from the mains", [](TDeviceModel& m) { m.TvUnpowered = true; }, "FF 57 04 FE",
       kTvAnswerLimit, 10000ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TDeviceSimulator device;
    TDeviceModel m = TelevisionModel();
    c.Set(m);
    device.SetModel(m);
    TLine tool(device.Path());
    EXPECT_EQ(ToHex(tool.Ask(Hex("56 01"))), "FF 56 FE");
    const auto start = TSteady::now();
    tool.Write(TLine::Framed(Hex("57")));
    EXPECT_EQ(ToHex(tool.Reply(15000ms)), c.StateAfterOn);
    const auto waited = TSteady::now() - start;
    EXPECT_GE(waited, c.AtLeast);
    EXPECT_LT(waited, c.Within);
  }
}

TEST(SimulatedTelevision, PowerComingBackLeavesItOff) {
  TDeviceSimulator device;
  TDeviceModel m = TelevisionModel();
  m.TvPowerState = tvOn;
  device.SetModel(m);
  TLine tool(device.Path());
  device.Update([](TDeviceModel& Model) { Model.TvUnpowered = true; });
  EXPECT_EQ(ToHex(tool.Ask(Hex("57"))), "FF 57 04 FE");
  device.Update([](TDeviceModel& Model) { Model.TvUnpowered = false; });
  EXPECT_EQ(ToHex(tool.Ask(Hex("57"))), "FF 57 01 FE");
  EXPECT_EQ(ToHex(tool.Ask(Hex("56 01"))), "FF 56 FE");
  EXPECT_EQ(ToHex(tool.Ask(Hex("57"))), "FF 57 00 FE");
}

TEST(SimulatorLifetime, WaitForRequestsTimesOutAndDestructionIsPromptMidReply) {
  auto start = TSteady::now();
  {
    TDeviceSimulator device;
    EXPECT_FALSE(device.WaitForRequests(1, 100ms));
    TLine tool(device.Path());
    TFaults faults;
    faults.DelayMs = 10000;
    device.SetFaults(faults);
    tool.Write(TLine::Framed(Hex("01")));
    // Makes sure the request has arrived and its 10 s delay is under way before the scope ends.
    EXPECT_TRUE(device.WaitForRequests(1, 2000ms));
  }
  // Well under the 10 s delay, so the destructor must have cut the wait short.
  EXPECT_LT(TSteady::now() - start, 5s);
}

TEST(SimulatorOnDevice, ServesAnExistingTerminal) {
  int master = -1;
  int slave = -1;
  char name[256]{};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  // The simulator opens the terminal again by its name; the test keeps the master and plays the
  // tool on it.
  close(slave);
  TDeviceSimulator device{std::string(name)};
  ASSERT_EQ(device.Path(), name);
  TLine tool(master);
  // No model is set here, so this is the simulator's own default name, 0105.
  EXPECT_EQ(ToHex(tool.Ask(Hex("58"))), "FF 58 52 54 43 30 31 30 35 FE");
  // Control bytes pass untouched: the device side is raw.
  EXPECT_EQ(ToHex(tool.Ask(Hex("55 0D 11"))), "FF 55 FE");
  EXPECT_EQ(ToHex(tool.Ask(Hex("54"))), "FF 54 0D 11 FE");

  TDeviceSimulator missing{std::string("/nonexistent/tty")};
  // A terminal that cannot be opened is reported by an empty path, not by an exception.
  EXPECT_TRUE(missing.Path().empty());
}

// The name a port lister gives for the device: the path below /dev/, or the path as it stands
// when it lies elsewhere.
TEST(SimulatorOnDevice, ListedNameIsThePathBelowTheDeviceDirectory) {
  TDeviceSimulator pty;
  ASSERT_EQ(pty.Path().rfind("/dev/pts/", 0), 0u) << pty.Path();
  EXPECT_EQ(pty.ListedName(), pty.Path().substr(std::string("/dev/").size()));

  int master = -1;
  int slave = -1;
  char name[256]{};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  close(slave);
  // mkdtemp overwrites the X's in place, so this has to be a writable array. The link made in the
  // directory gives the terminal a path outside /dev/.
  char dir[] = "/tmp/qev-sim-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string link = std::string(dir) + "/port";
  ASSERT_EQ(symlink(name, link.c_str()), 0);
  {
    TDeviceSimulator elsewhere{link};
    EXPECT_EQ(elsewhere.Path(), link);
    EXPECT_EQ(elsewhere.ListedName(), link);
  }
  unlink(link.c_str());
  rmdir(dir);
  close(master);

  TDeviceSimulator missing{std::string("/nonexistent/tty")};
  EXPECT_EQ(missing.ListedName(), "");
}

TEST(SimulatorProgram, PrintsItsPathServesAndStopsOnSignal) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the pipe, from which its path is read below.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char program[] = QEV_SIM_PROGRAM;
  char nameFlag[] = "--name";
  // The literal is split because a hex escape takes in every hex digit after it, and D is one. The
  // byte C0 checks that a name outside ASCII passes unchanged.
  char name[] =
      "AB\xC0"
      "D";
  char paced[] = "--paced";
  char* argv[] = {program, nameFlag, name, paced, nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, program, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // With this copy left open, the read below would never see the end of the pipe if the child quit
  // without printing a line.
  close(out[1]);

  std::string path;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') path += c;
  close(out[0]);
  ASSERT_FALSE(path.empty());
  {
    TLine tool(path);
    ASSERT_TRUE(tool.IsOpen());
    EXPECT_EQ(ToHex(tool.Ask(Hex("58"))), "FF 58 52 54 43 41 42 C0 44 FE");
  }
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // A normal exit with code 0 shows that the program handled SIGTERM and was not killed by it.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace qev::sim
