#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "control/qev_control.h"
#include "control_fixture.h"
#include "support/foreign_terminal.h"

namespace qev::test {
namespace {

using ::testing::ElementsAre;

// A skipped legacy port's path as the name the system would list for it.
std::string Listed(const std::string& SkippedPath) {
  return SkippedPath.substr(PortPathPrefix.size());
}

class ControlSearch : public TControlFixture {};

// Probed in order: a listed name that cannot be opened, a port with a silent device, the
// device. The skipped legacy name before them is never tried, the port after them never probed.
TEST_F(ControlSearch, StopsAtTheFirstPortThatAnswersAndNamesEachProbeInTheStateText) {
  sim::TDeviceSimulator silent;
  sim::TFaults mute;
  mute.Silent = true;
  silent.SetFaults(mute);
  sim::TDeviceSimulator after;
  const std::string skipped = Listed(SearchSkippedPorts().front());
  Ports.Set(
      {skipped, "pts/no-such-port", silent.ListedName(), Device.ListedName(), after.ListedName()});
  Start();
  ASSERT_TRUE(Control->StartSearch());
  ASSERT_TRUE(WaitUntil([&] { return !silent.Requests().empty(); }));
  EXPECT_EQ(Control->GetState(), stSearching);
  EXPECT_EQ(Control->GetPortName(), silent.Path()) << "the port being tried";

  ASSERT_TRUE(WaitUntil([&] { return Control->GetState() == stConnected; }));
  EXPECT_EQ(Control->GetPortName(), Device.Path());
  EXPECT_EQ(Control->GetDeviceName(), "QEV CEC RTC 0105");
  EXPECT_THAT(silent.Requests(), ElementsAre(TBytes{0x01})) << "one ping, then the next port";
  EXPECT_TRUE(after.Requests().empty());
  // One read of the list for the search and one per probed port; none for the skipped name.
  EXPECT_EQ(Ports.Calls(), 1 + 3);
  // The port the device answered on stays open for the commands that follow.
  Device.ClearRequests();
  Run([&] { return Control->RequestRefresh(); });
  EXPECT_THAT(Device.Requests(), ElementsAre(TBytes{'P'}, TBytes{'Y'}));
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
  // Only the differently spelt name was looked up and tried: one failed open sequence of five
  // attempts and six 500 ms waits, no ping.
  EXPECT_EQ(Ports.Calls(), 1 + 1);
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
  Run([&] { return Control->StartSearch(); });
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
