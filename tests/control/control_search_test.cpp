#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "control/qev_control.h"
#include "control_fixture.h"
#include "link/com_port.h"
#include "support/foreign_terminal.h"

namespace qev::test {
namespace {

using ::testing::AnyOf;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A skipped legacy port's path as the name the system would list for it.
std::string Listed(const std::string& SkippedPath) {
  return SkippedPath.substr(PortPathPrefix.size());
}

class ControlSearch : public TControlFixture {};

// A device model that names itself by Id ("QEV CEC RTC <Id>").
sim::TDeviceModel Named(const char (&Id)[5]) {
  sim::TDeviceModel model;
  std::copy(Id, Id + 4, model.NameBytes.begin());
  return model;
}

// Asked at once: a listed name that cannot be opened, two ports with a silent device, a free
// terminal of another program's, the device. The skipped legacy name before them is never
// tried; every port but the device's is closed by the time the search ends, the terminal's
// settings put back.
TEST_F(ControlSearch, FindsTheDeviceAmongSilentPortsAndLetsEveryOtherGoAtOnce) {
  sim::TFaults mute;
  mute.Silent = true;
  sim::TDeviceSimulator silent1;
  sim::TDeviceSimulator silent2;
  silent1.SetFaults(mute);
  silent2.SetFaults(mute);
  support::TForeignTerminal free(false);
  const std::string skipped = Listed(SearchSkippedPorts().front());
  Ports.Set({skipped, "pts/no-such-port", silent1.ListedName(), silent2.ListedName(),
             free.Path.substr(PortPathPrefix.size()), Device.ListedName()});
  Start();
  Run([&] { return Control->StartSearch(); });
  ASSERT_EQ(Control->GetState(), stConnected);
  EXPECT_EQ(Control->GetPortName(), Device.Path());
  EXPECT_EQ(Control->GetDeviceName(), "QEV CEC RTC 0105");
  // Overtaken before or after the ping went out: at most the ping.
  for (sim::TDeviceSimulator* silent : {&silent1, &silent2}) {
    EXPECT_THAT(silent->Requests(), AnyOf(IsEmpty(), ElementsAre(TBytes{cmdPing})));
  }
  EXPECT_TRUE(free.Unchanged()) << "the free terminal's settings were not put back";
  // Each probed port is closed: a program of its own may open it exclusively again.
  for (const std::string& path : {silent1.Path(), silent2.Path(), free.Path}) {
    TComPort other;
    EXPECT_TRUE(other.Open(38400, path)) << path << " is still held";
  }
  const std::vector<TSearchEntry> log = Control->GetSearchLog();
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0].Step, TSearchStep::Legacy);
  EXPECT_EQ(log[1].Port, "/dev/pts/no-such-port");
  // Its open is tried again and again, unless the device's answer ends that early.
  EXPECT_THAT(log[1].End, AnyOf(TProbeEnd::NotOpened, TProbeEnd::Overtaken));
  for (const std::size_t i : {2u, 3u, 4u}) {
    EXPECT_EQ(log[i].Step, TSearchStep::Probed) << log[i].Port;
    EXPECT_EQ(log[i].End, TProbeEnd::Overtaken) << log[i].Port;
  }
  EXPECT_EQ(log[5].End, TProbeEnd::Answered);
  // The port the device answered on stays open for the commands that follow.
  Device.ClearRequests();
  Run([&] { return Control->RequestRefresh(); });
  EXPECT_THAT(Device.Requests(), ElementsAre(TBytes{'P'}, TBytes{'Y'}));
}

// Two devices answer; the one the order of preference puts first wins whichever answers first:
// the port given to the search, then a port with a USB identity. (Among ports of one rank the
// first to answer wins.)
TEST_F(ControlSearch, OfTwoDevicesThatAnswerTakesTheOnePreferred) {
  struct TCase {
    const char* Name;
    bool GiveSecond;   // the search is given the second device's port
    bool UsbOnSecond;  // the system tells a USB identity for the second device's port
  };
  const TCase cases[] = {
      {"given port first", true, false},
      {"USB identity first", false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    sim::TDeviceSimulator second;
    second.SetModel(Named("0207"));
    Ports.Set({Device.ListedName(), second.ListedName()});
    const std::string usbPath = c.UsbOnSecond ? second.Path() : std::string();
    Control = std::make_unique<TQEVControl>([this] { return Ports.Get(); }, &Clock,
                                            [usbPath](const std::string& Path) {
                                              TPortInfo info;
                                              info.HasUsbIds = !usbPath.empty() && Path == usbPath;
                                              return info;
                                            });
    Run([&] { return Control->StartSearch(c.GiveSecond ? second.Path() : std::string()); });
    ASSERT_EQ(Control->GetState(), stConnected);
    EXPECT_EQ(Control->GetDeviceName(), "QEV CEC RTC 0207");
    EXPECT_EQ(Control->GetPortName(), second.Path());
    Control.reset();
  }
}

// While connected, the connection's device is asked first over the open connection; when it
// answers the connection stays as it was, whatever else is silent or answers. The log tells
// how each other port ended.
TEST_F(ControlSearch, WhileConnectedKeepsTheConnectionWhoseDeviceAnswers) {
  sim::TFaults mute;
  mute.Silent = true;
  sim::TDeviceSimulator silent;
  silent.SetFaults(mute);
  sim::TDeviceSimulator other;
  other.SetModel(Named("0207"));
  Connect();
  const std::uint32_t connection = Control->GetConnectionCount();
  Ports.Set({silent.ListedName(), other.ListedName(), Device.ListedName()});
  Run([&] { return Control->StartSearch(); });
  ASSERT_EQ(Control->GetState(), stConnected);
  EXPECT_EQ(Control->GetPortName(), Device.Path());
  EXPECT_EQ(Control->GetDeviceName(), "QEV CEC RTC 0105");
  EXPECT_EQ(Control->GetConnectionCount(), connection) << "the connection was made anew";
  EXPECT_THAT(Device.Requests(), ElementsAre(TBytes{cmdPing}, TBytes{cmdGetDeviceId}))
      << "a ping and the identification, nothing read anew";
  const std::vector<TSearchEntry> log = Control->GetSearchLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2].Port, Device.Path());
  EXPECT_EQ(log[2].End, TProbeEnd::Answered);
  EXPECT_EQ(log[0].End, TProbeEnd::Overtaken);
  // With no other port, a silent connection's device ends the search unanswered, and the log
  // says the port was silent.
  silent.ClearRequests();
  Ports.Set({Device.ListedName()});
  Device.SetFaults(mute);
  Run([&] { return Control->StartSearch(); });
  EXPECT_EQ(Control->GetState(), stNotFound);
  ASSERT_EQ(Control->GetSearchLog().size(), 1u);
  EXPECT_EQ(Control->GetSearchLog()[0].End, TProbeEnd::Silent);
}

TEST_F(ControlSearch, NeverOpensTheTwoLegacyPortsButComparesTheirNamesExactly) {
  const std::vector<std::string>& skipped = SearchSkippedPorts();
  ASSERT_EQ(skipped.size(), 2u);
  std::string upper = Listed(skipped[0]);
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  ASSERT_NE(upper, Listed(skipped[0]));
  Ports.Set({Listed(skipped[0]), upper, Listed(skipped[1])});
  Start();
  Run([&] { return Control->StartSearch(); });
  EXPECT_EQ(Control->GetState(), stNotFound);
  EXPECT_EQ(Control->GetPortName(), skipped[1]) << "the last entry, though it was skipped";
  // The list was read once, and only the differently spelt name was tried: one failed open
  // sequence of five attempts and six 500 ms waits, no ping.
  EXPECT_EQ(Ports.Calls(), 1);
  EXPECT_EQ(Clock.Trace(), std::vector<std::string>(60, "sleep 50"));
}

TEST_F(ControlSearch, WithNoPortsEndsAtOnceAndKeepsThePortName) {
  Start();
  Run([&] { return Control->Connect("pts/not-listed"); });
  ASSERT_EQ(Control->GetState(), stConnectError);
  Clock.ClearTrace();
  Run([&] { return Control->StartSearch(); });
  EXPECT_EQ(Control->GetState(), stNotFound);
  EXPECT_EQ(Control->GetPortName(), "pts/not-listed");
  EXPECT_TRUE(Clock.Trace().empty());
}

// Beside the device, two terminals of other programs' at 9600 baud in line mode: one that
// another program holds open, which the search leaves alone, saying so, without a byte or a
// change; and one that nobody holds, which is probed and gets its settings back.
TEST_F(ControlSearch, LeavesATerminalAnotherProgramHoldsAndPutsBackTheSettingsOfOneItProbed) {
  support::TForeignTerminal held(true);
  held.HoldInAnotherProgram();
  support::TForeignTerminal free(false);
  Ports.Set({held.Path.substr(PortPathPrefix.size()), free.Path.substr(PortPathPrefix.size()),
             Device.ListedName()});
  Start();
  // The free terminal is asked first, so that its probe goes out before the device answers.
  Run([&] { return Control->StartSearch(free.Path); });
  ASSERT_EQ(Control->GetState(), stConnected);
  EXPECT_EQ(Control->GetPortName(), Device.Path());

  EXPECT_TRUE(held.Unchanged());
  EXPECT_TRUE(held.Received().empty()) << "a byte reached the held terminal";
  EXPECT_TRUE(free.Unchanged());
  EXPECT_FALSE(free.Received().empty()) << "the free terminal was probed";

  const std::vector<TSearchEntry> log = Control->GetSearchLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].Port, held.Path);
  EXPECT_EQ(log[0].Step, TSearchStep::Refused);
  EXPECT_EQ(log[0].Why.Kind, TOpenFailure::Busy);
  EXPECT_EQ(log[0].Why.Hold, THold::Open);
  EXPECT_EQ(log[0].Why.HolderPid, held.Holder);
  EXPECT_EQ(log[1].Port, free.Path);
  EXPECT_EQ(log[1].Step, TSearchStep::Probed);
  EXPECT_EQ(log[2].Port, Device.Path());
  EXPECT_EQ(log[2].Step, TSearchStep::Probed);
  // The connection it ends with is the device's; closing it later leaves the others as they are.
  Control.reset();
  EXPECT_TRUE(held.Unchanged());
  EXPECT_TRUE(free.Unchanged());
}

}  // namespace
}  // namespace qev::test
