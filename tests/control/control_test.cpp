/*
 * Tests of the controller's public calls against a simulated device, with the fixture supplying
 * the device, the port list and a fake clock. Most tests fill the device model, connect, post one
 * request through Run, and then compare three things: the bytes the device received, the model it
 * holds, and the values the controller has cached. The first two tests leave the worker suspended
 * to look at the empty cache and the mailbox alone. The later ones cover connecting, the commands,
 * reading from a second thread, the change callback and what the mailbox takes while a command
 * runs. Requests are matched as exact lists, so an extra or reordered transaction fails a test.
 */
#include "control/qev_control.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "control_fixture.h"

namespace qev::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Day DayOfWeek on at OnHour:OnMinute with the day's number for its second, and off at
// OffHour:OffMinute, a time used on odd days only.
TScheduleDay Day(std::uint8_t DayOfWeek, int OnHour, int OnMinute, int OffHour, int OffMinute) {
  // The on time's second carries the day number, so two days mixed up would differ even in that
  // field. DayOfWeek % 2 enables the off time on days 1, 3 and 5 and disables it on 0, 2, 4 and 6,
  // so both flag values pass through every week read or written.
  return support::Day(DayOfWeek, {At(OnHour, OnMinute, DayOfWeek),
                                  support::Time(DayOfWeek % 2 != 0, OffHour, OffMinute)});
}

// A device whose every value differs from the cache's initial zeros.
void FillModel(sim::TDeviceModel& M) {
  // These four characters end the name the tests expect, "QEV CEC RTC 0105".
  M.NameBytes = {'0', '1', '0', '5'};
  M.RawClock = true;
  // In order: second, minute, hour, day, month, year, then a byte of packed fields. 0x80 is
  // expected back as 0, 0, 1 in the last three fields of TDeviceTime.
  M.RawClockBytes = {9, 5, 14, 10, 3, 24, 0x80};
  for (std::uint8_t d = 0; d < 7; ++d) {
    // Day 2 becomes on at 08:12:02 and off at 22:30, since 6 + 2 = 8, 10 + 2 = 12 and 20 + 2 % 3 =
    // 22. Several tests below count on these numbers.
    M.Schedule[d] = Day(d, 6 + d, 10 + d, 20 + d % 3, 30);
  }
  M.LogicalAddress = 4;
  M.HdmiInput = 2;
  M.WorkMode = 1;
  M.PlayerOn = 1;
  M.TvPowerState = 1;
}

// Fixture whose device is filled before any controller starts, so the first connection already
// reads these values.
class Controller : public TControlFixture {
 protected:
  void SetUp() override {
    TControlFixture::SetUp();
    Device.Update(FillModel);
  }
  std::array<TScheduleDay, 7> Times() {
    std::array<TScheduleDay, 7> t{};
    Control->GetOnOffTimes(t);
    return t;
  }
};

// ---- Cache and guards, with no worker running ----

TEST_F(Controller, StartsDisconnectedWithAnEmptyCache) {
  // The worker stays suspended, so what the getters return here is the initial cache and not
  // something read from the device.
  Start(TWorkerStart::Suspended);
  EXPECT_EQ(Control->GetState(), stDisconnected);
  EXPECT_EQ(Control->GetDeviceName(), "?");
  EXPECT_EQ(Control->GetPortName(), "");
  EXPECT_EQ(Control->GetTvPowerState(), kTvStateNotAsked);
  EXPECT_EQ(Control->GetCecParams(), TCecParams{});
  EXPECT_EQ(Control->GetDeviceStatus(), TDeviceStatus{});
  EXPECT_EQ(Control->GetCurrentTime(), TDeviceTime{});
  for (const auto& d : Times()) EXPECT_EQ(d, TScheduleDay{});
}

TEST_F(Controller, OnlyConnectAndSearchAreTakenBeforeAConnectionAndOnlyIntoAnEmptyMailbox) {
  Start(TWorkerStart::Suspended);  // nobody empties the mailbox
  TCecParams cec;
  cec.LogicalAddress = 5;
  TScheduleDay day;
  // The day and the week both differ from the empty cache, so the refusals below cannot mean that
  // there was nothing to write.
  day.On.Hour = 7;
  std::array<TScheduleDay, 7> week{};
  week[1].On.Hour = 7;
  // Each call passes the connection count read at that moment, so an outdated count cannot be the
  // cause of a refusal either.
  EXPECT_FALSE(Control->RequestRefresh());
  EXPECT_FALSE(Control->RequestTimeSync(Control->GetConnectionCount()).Taken());
  EXPECT_FALSE(Control->SetCecParams(cec, Control->GetConnectionCount()).Taken());
  EXPECT_FALSE(Control->SetOnOffTime(day, Control->GetConnectionCount()).Taken());
  EXPECT_FALSE(Control->SetOnOffTimes(week, Control->GetConnectionCount()).Taken());
  EXPECT_FALSE(Control->TvPowerOn(Control->GetConnectionCount()).Taken());
  EXPECT_FALSE(Control->TvPowerOff(Control->GetConnectionCount()).Taken());
  EXPECT_FALSE(Control->RequestTvPowerState(Control->GetConnectionCount()).Taken());
  EXPECT_EQ(Control->GetCecParams().LogicalAddress, 0) << "a refused setter changes nothing";
  EXPECT_EQ(Times()[0].On.Hour, 0);
  EXPECT_EQ(Times()[1].On.Hour, 0);

  EXPECT_TRUE(Control->Connect("first"));
  // The port name shows as soon as the request is taken, before any worker has acted on it. The
  // refused second Connect must therefore leave it alone too.
  EXPECT_EQ(Control->GetPortName(), "first");
  EXPECT_FALSE(Control->Connect("second")) << "not queued behind the first";
  EXPECT_FALSE(Control->StartSearch());
  EXPECT_EQ(Control->GetPortName(), "first");
}

// ---- Connection ----

TEST_F(Controller, ConnectReadsNameStatusCecClockAndTheWholeWeekInOrder) {
  Connect();
  EXPECT_EQ(Control->GetState(), stConnected);
  EXPECT_EQ(Control->GetDeviceName(), "QEV CEC RTC 0105");
  EXPECT_EQ(Control->GetPortName(), Device.Path());
  EXPECT_EQ(Control->GetDeviceStatus(), (TDeviceStatus{.WorkMode = 1, .PlayerOn = 1}));
  EXPECT_EQ(Control->GetCecParams(), (TCecParams{.LogicalAddress = 4, .HdmiInput = 2}));
  EXPECT_EQ(Control->GetCurrentTime(), (TDeviceTime{9, 5, 14, 10, 3, 24, 0, 0, 1}));
  const auto times = Times();
  for (std::uint8_t d = 0; d < 7; ++d) {
    EXPECT_EQ(times[d], Day(d, 6 + d, 10 + d, 20 + d % 3, 30)) << "day " << int(d);
  }
  EXPECT_EQ(Control->GetTvPowerState(), kTvStateNotAsked) << "not read while connecting";
}

// Connects step by step because the requests of the connection itself are what is checked. After
// the ping 0x01 and the name 'X' come status 'Y', CEC pair 'T' and clock 'P', then 'R' for each of
// the seven days: 3 + 7 makes the ten reads.
TEST_F(Controller, ConnectSendsPingIdentificationAndTheTenReadsInOrder) {
  Start();
  Ports.Set({Device.ListedName()});
  Run([&] { return Control->Connect(Device.Path()); });
  EXPECT_THAT(Device.Requests(),
              ElementsAre(TBytes{0x01}, TBytes{'X'}, TBytes{'Y'}, TBytes{'T'}, TBytes{'P'},
                          TBytes{'R', 0}, TBytes{'R', 1}, TBytes{'R', 2}, TBytes{'R', 3},
                          TBytes{'R', 4}, TBytes{'R', 5}, TBytes{'R', 6}));
}

// A bare name passes the port-list check; what is opened must then be that listed port, not a
// file of the same name below the current directory.
TEST_F(Controller, ABareNameOpensTheListedPortNotAFileInTheWorkingDirectory) {
  namespace fs = std::filesystem;
  // The process id keeps test processes running at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("qev-bare-" + std::to_string(getpid()));
  const std::string bare = Device.ListedName();
  // The listed name may itself contain a directory part, so the parents of the decoy file are
  // created, not just dir.
  fs::create_directories((dir / bare).parent_path());
  std::ofstream(dir / bare) << "not a port";
  const fs::path before = fs::current_path();
  // The working directory belongs to the whole process. It is changed before the controller opens
  // anything, and restored once Run is over and before the directory is deleted, so later tests do
  // not run in a directory that is gone.
  fs::current_path(dir);
  Start();
  Ports.Set({bare});
  Run([&] { return Control->Connect(bare); });
  fs::current_path(before);
  fs::remove_all(dir);
  EXPECT_EQ(Control->GetState(), stConnected);
  EXPECT_EQ(Control->GetPortName(), bare) << "the name stays as it was given";
}

struct TOpenCase {
  const char* Name;
  const char* Listed;  // the one port the machine lists, or none
  std::size_t Waits;   // 500 ms waits, each ten 50 ms sleeps
  TOpenFailure Reason;
};

// GoogleTest finds this by its name and uses it to print the parameter; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const TOpenCase& Case, std::ostream* Out) { *Out << Case.Name; }

// Derives from the plain fixture, as no case gets far enough to read the model.
class ControlConnectFailure : public TControlFixture,
                              public ::testing::WithParamInterface<TOpenCase> {};

// A name the machine does not list is not opened at all: one wait. A listed name that opens but
// is no serial port (here a device that is no terminal) fails at its first attempt, without a
// wait, since waiting cannot change that. The open error says why.
TEST_P(ControlConnectFailure, EndsInConnectErrorAfterItsWaitsWithoutTalking) {
  const TOpenCase& c = GetParam();
  Start();
  // An empty Listed leaves the port list as it is and asks for the simulator's own path, a port
  // that exists but is not listed. Otherwise the listed name is used with the path prefix in
  // front.
  if (*c.Listed != 0) Ports.Set({c.Listed});
  const std::string name = *c.Listed != 0 ? PortPathPrefix + c.Listed : Device.Path();
  Run([&] { return Control->Connect(name); });
  EXPECT_EQ(Control->GetState(), stConnectError);
  EXPECT_EQ(Control->GetOpenError().Kind, c.Reason);
  EXPECT_EQ(Control->GetOpenError().Port, name);
  // One wait gives ten entries of "sleep 50", 500 ms in all; zero waits give an empty trace, so a
  // single needless sleep fails the case.
  EXPECT_EQ(Clock.Trace(), std::vector<std::string>(c.Waits * 10, "sleep 50"));
  EXPECT_EQ(Control->GetPortName(), name);
  EXPECT_TRUE(Device.Requests().empty());
}

// The lambda turns Name into the suffix of the test's name, so a Name may hold only letters,
// digits and underscores and must be unique.
INSTANTIATE_TEST_SUITE_P(Ports, ControlConnectFailure,
                         ::testing::Values(TOpenCase{"NotListed", "", 1, TOpenFailure::NotFound},
                                           TOpenCase{"ListedButNoPort", "null", 0,
                                                     TOpenFailure::NotASerialPort}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(Controller, ConnectWhileConnectedConnectsAgain) {
  Connect();
  // The name changes between the two connections, so the second one passes only if it reads the
  // device again instead of keeping the cached name.
  Device.Update([](sim::TDeviceModel& M) { M.NameBytes = {'0', '2', '0', '0'}; });
  Run([&] { return Control->Connect(Device.Path()); });
  EXPECT_EQ(Control->GetState(), stConnected);
  EXPECT_EQ(Control->GetDeviceName(), "QEV CEC RTC 0200");
}

// Without a clock the controller sets the device to the PC's own time (the fixture's fake
// clock, never handed over, would say 1 January 2000).
TEST_F(Controller, WithoutAClockItRunsOnTheRealOne) {
  // Replaces the fixture's controller with one given only the port list and no clock.
  Control = std::make_unique<TQEVControl>([this] { return Ports.Get(); });
  Ports.Set({Device.ListedName()});
  ASSERT_TRUE(Control->Connect(Device.Path()));
  ASSERT_TRUE(WaitUntil([&] { return Control->GetState() == stConnected; }));
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const TTicket sync = Control->RequestTimeSync(Control->GetConnectionCount());
  ASSERT_TRUE(sync.Taken());
  // A taken ticket only says that the request was accepted. Its outcome stays erPending until the
  // worker is done, so the model is looked at after that.
  ASSERT_TRUE(WaitUntil([&] { return Control->GetOutcome(sync.Id) != erPending; }));
  EXPECT_EQ(Control->GetOutcome(sync.Id), erStored);
  const auto set = Device.Model().LastSetClock;
  ASSERT_TRUE(set.has_value());
  // tm_year counts from 1900, so 2024 is 124 and gives 24; tm_mon counts from 0, hence the + 1
  // below. Finer fields are not compared, because time passes between reading the PC's clock here
  // and the sync.
  EXPECT_EQ((*set)[5], local.tm_year % 100) << "the year of the PC's clock";
  EXPECT_EQ((*set)[4], local.tm_mon + 1);
  EXPECT_EQ(Clock.Passes(), 0u) << "the fake clock is not used";
}

// ---- Commands ----

TEST_F(Controller, RefreshReadsClockThenStatus) {
  Connect();
  Device.Update([](sim::TDeviceModel& M) {
    // The last byte 0x0E is binary 00001110: the low three bits give 6, the next bit 1 and the top
    // bit 0, which are the last three fields expected below.
    M.RawClockBytes = {30, 59, 23, 31, 12, 99, 0x0E};
    M.WorkMode = 0;
  });
  Run([&] { return Control->RequestRefresh(); });
  // The exact match relies on the log holding nothing from the connection at this point.
  EXPECT_THAT(Device.Requests(), ElementsAre(TBytes{'P'}, TBytes{'Y'}));
  EXPECT_EQ(Control->GetCurrentTime(), (TDeviceTime{30, 59, 23, 31, 12, 99, 6, 1, 0}));
  EXPECT_EQ(Control->GetDeviceStatus(), (TDeviceStatus{.WorkMode = 0, .PlayerOn = 1}));
  EXPECT_EQ(Control->GetState(), stConnected);
}

TEST_F(Controller, TimeSyncSendsThePcTimeSplitThenReadsTheClockBack) {
  Connect();
  // Now runs from year down to millisecond and weekday, while Request runs from second up to year
  // and weekday after the 'Q'. The year is sent as its distance from 2000 in one byte: 2013 gives
  // 13, and 2299 gives 299, of which 43 is left.
  struct TCase {
    TCalendarTime Now;
    TBytes Request;
  };
  const TCase cases[] = {
      // Thursday 21 March 2013, 14:05:09.750: the milliseconds are dropped.
      {{2013, 3, 21, 14, 5, 9, 750, 4}, {'Q', 9, 5, 14, 21, 3, 13, 4}},
      {{2024, 3, 10, 14, 5, 9, 0, 0}, {'Q', 9, 5, 14, 10, 3, 24, 0}},        // a Sunday
      {{2000, 1, 1, 0, 0, 0, 999, 6}, {'Q', 0, 0, 0, 1, 1, 0, 6}},           // a Saturday
      {{2299, 12, 31, 23, 59, 59, 0, 0}, {'Q', 59, 59, 23, 31, 12, 43, 0}},  // 299 & 0xFF
  };
  for (const TCase& c : cases) {
    // Each round compares the whole log, so the requests of the round before have to go first.
    Device.ClearRequests();
    Clock.SetNow(c.Now);
    Run([&] { return Control->RequestTimeSync(Control->GetConnectionCount()).Taken(); });
    EXPECT_THAT(Device.Requests(), ElementsAre(c.Request, TBytes{'P'})) << c.Now.Year;
  }
}

TEST_F(Controller, CecWriteSendsBothCachedValuesAndReadsThemBack) {
  Connect();
  TCecParams same;
  same.LogicalAddress = 4;
  same.HdmiInput = 2;
  EXPECT_FALSE(Control->SetCecParams(same, Control->GetConnectionCount()).Taken())
      << "nothing to write";

  TCecParams changed = same;
  // Only the input changes, yet the request carries address 4 as well: the pair is written as one.
  changed.HdmiInput = 3;
  Run([&] { return Control->SetCecParams(changed, Control->GetConnectionCount()).Taken(); });
  EXPECT_THAT(Device.Requests(), ElementsAre(TBytes{'U', 4, 3}, TBytes{'T'}));
  // The model shows that the write arrived; the cache on the next line shows that it was read
  // back.
  EXPECT_EQ(Device.Model().HdmiInput, 3);
  EXPECT_EQ(Control->GetCecParams(), (TCecParams{.LogicalAddress = 4, .HdmiInput = 3}));
}

TEST_F(Controller, OneDayIsWrittenWholeAndReadBackAlone) {
  Connect();
  const auto before = Times();
  // Rebuilds day 2 from its cached times, so it equals the cache and is refused as unchanged.
  TScheduleDay day = support::Day(2, before[2].Times());
  EXPECT_FALSE(Control->SetOnOffTime(day, Control->GetConnectionCount()).Taken())
      << "nothing to write";

  // The off time of day 2 is disabled, but a new minute in it (30 to 45) still counts as a change.
  // In the request, 0x82 is the enabled flag 0x80 plus second 2, and 0x00 is a disabled time with
  // second 0.
  day.Off.Minute = 45;
  Run([&] { return Control->SetOnOffTime(day, Control->GetConnectionCount()).Taken(); });
  // Day 2: on at 08:12:02 (enabled), off at 22:45:00 (disabled).
  EXPECT_THAT(Device.Requests(),
              ElementsAre(TBytes{'S', 2, 0x82, 12, 8, 0x00, 45, 22}, TBytes{'R', 2}));
  EXPECT_EQ(Device.Model().Schedule[2].Off.Minute, 45);
  EXPECT_EQ(Times()[2].Off.Minute, 45);
}

TEST_F(Controller, ADayAboveSaturdayIsRefused) {
  Connect();
  TScheduleDay day;
  // Days run from 0 to 6, so 7 is the first value out of range.
  day.DayOfWeek = 7;
  day.On.Hour = 1;
  EXPECT_FALSE(Control->SetOnOffTime(day, Control->GetConnectionCount()).Taken());
  Run([&] { return Control->RequestRefresh(); });  // the mailbox was left empty
  EXPECT_THAT(Device.Requests(), ElementsAre(TBytes{'P'}, TBytes{'Y'}));
}

TEST_F(Controller, TheWeekIsWrittenAndReadInFourteenTransactionsPairedByPosition) {
  Connect();
  auto week = Times();
  EXPECT_FALSE(Control->SetOnOffTimes(week, Control->GetConnectionCount()).Taken())
      << "nothing to write";

  // Day 3 was on at 6 + 3 = 9. This one change makes all seven days be written and then read back,
  // which gives the fourteen transactions.
  week[3].On.Hour = 5;
  week[3].DayOfWeek = 6;  // the position counts, not the record's day
  Run([&] { return Control->SetOnOffTimes(week, Control->GetConnectionCount()).Taken(); });
  std::vector<TBytes> kinds;
  // Keeps just the command and the day of each request, since the times do not matter here. Each
  // request must have at least two bytes for this.
  for (const TBytes& r : Device.Requests()) kinds.push_back({r[0], r[1]});
  EXPECT_THAT(kinds, ElementsAre(TBytes{'S', 0}, TBytes{'S', 1}, TBytes{'S', 2}, TBytes{'S', 3},
                                 TBytes{'S', 4}, TBytes{'S', 5}, TBytes{'S', 6}, TBytes{'R', 0},
                                 TBytes{'R', 1}, TBytes{'R', 2}, TBytes{'R', 3}, TBytes{'R', 4},
                                 TBytes{'R', 5}, TBytes{'R', 6}));
  const sim::TDeviceModel model = Device.Model();
  EXPECT_EQ(model.Schedule[3].On.Hour, 5);
  // Day 6 keeps its own 6 + 6 = 12, although record 3 claimed to be day 6.
  EXPECT_EQ(model.Schedule[6].On.Hour, 12);
  EXPECT_EQ(Times()[3].On.Hour, 5);
  EXPECT_EQ(Times()[3].DayOfWeek, 3) << "the device's day, read back";
}

TEST_F(Controller, TelevisionOnOffAndStatus) {
  Connect();
  // With no switching time the model shows the new state as soon as the command has been carried
  // out.
  Device.Update([](sim::TDeviceModel& M) { M.TvSwitchTime = std::chrono::milliseconds(0); });
  Run([&] { return Control->TvPowerOn(Control->GetConnectionCount()).Taken(); });
  // The command and the state count in opposite directions: 'V' 1 switches on and leaves state 0,
  // 'V' 0 switches off and leaves state 1. The model starts at 1, so switching on is a real
  // change.
  EXPECT_EQ(Device.Model().TvPowerState, 0);
  Run([&] { return Control->TvPowerOff(Control->GetConnectionCount()).Taken(); });
  EXPECT_EQ(Device.Model().TvPowerState, 1);
  // Neither command reads the state back; that takes the separate 'W' request below.
  EXPECT_THAT(Device.Requests(), ElementsAre(TBytes{'V', 1}, TBytes{'V', 0}));

  // The state is kept as the device sent it, a value outside the known states included.
  for (const std::uint8_t state : {0, 1, 2, 3, 4, 5, 200}) {
    Device.Update([&](sim::TDeviceModel& M) { M.TvPowerState = state; });
    Device.ClearRequests();
    Run([&] { return Control->RequestTvPowerState(Control->GetConnectionCount()).Taken(); });
    EXPECT_THAT(Device.Requests(), ElementsAre(TBytes{'W'}));
    EXPECT_EQ(Control->GetTvPowerState(), state);
  }
}

// The window reads the cache while the worker stores replies into it: every record it gets is
// one whole reading, never half of an old and half of a new one.
TEST_F(Controller, ReadersSeeEveryCachedRecordWhole) {
  // Equal bytes are the mark of a whole record, so the first reading must have them too; the
  // values from FillModel would look torn.
  Device.Update([](sim::TDeviceModel& M) { M.RawClockBytes = {0, 0, 0, 0, 0, 0, 0}; });
  Connect();
  std::atomic<bool> done{false};
  std::thread writer([&] {
    // Up to 12, so that every round is a date and time (month 12 at most).
    for (std::uint8_t round = 1; round <= 12; ++round) {
      Device.Update([round](sim::TDeviceModel& M) {
        M.RawClockBytes = {round, round, round, round, round, round, 0};
      });
      // RequestRefresh returns false while the mailbox is full, so it is tried until it is taken.
      // A refresh still queued may read the bytes of a later round, which are equal among
      // themselves as well.
      WaitUntil([&] { return Control->RequestRefresh(); });
    }
    done = true;
  });
  while (!done) {
    const TDeviceTime t = Control->GetCurrentTime();
    const TBytes bytes{t.Second, t.Minute, t.Hour, t.Day, t.Month, t.Year};
    ASSERT_EQ(std::count(bytes.begin(), bytes.end(), bytes[0]), 6) << "torn record";
    // The results are dropped: these calls only add more readers while the worker is storing.
    Control->GetOpenError();
    Control->GetDeviceStatus();
  }
  writer.join();
  // The writer ends once its last refresh is taken, not once it has run, so the value of round 12
  // may still be on its way.
  EXPECT_TRUE(WaitUntil([&] { return Control->GetCurrentTime().Second == 12; }));
}

// ---- Telling the front end ----

// What a front end learns at each call: the state, and an edit's outcome, as of that moment.
struct TCalls {
  // Guards both lists, which the callback fills while the test thread polls them.
  std::mutex Lock;
  std::vector<TConnectionState> States;
  std::vector<TEditResult> Outcomes;
  // Atomic because the test sets it while callbacks may be running, and the callback reads it
  // before taking Lock. While it is kNoEdit only states are recorded.
  std::atomic<TEditId> Watched{kNoEdit};
};

TEST_F(Controller, TellsTheFrontEndOfEachChangeOnceItCanBeRead) {
  Start();
  TCalls calls;
  // Registered before Connect, or the call for stConnecting could be missed. The callback itself
  // calls back into the controller, so it must be possible to read it during a notification.
  Control->OnChange([&] {
    const TControlSnapshot now = Control->Snapshot();
    const TEditId watched = calls.Watched.load();
    const std::lock_guard<std::mutex> lock(calls.Lock);
    calls.States.push_back(now.State);
    if (watched != kNoEdit) calls.Outcomes.push_back(Control->GetOutcome(watched));
  });
  Ports.Set({Device.ListedName()});
  ASSERT_TRUE(Control->Connect(Device.Path()));
  ASSERT_TRUE(WaitUntil([&] {
    const std::lock_guard<std::mutex> lock(calls.Lock);
    return !calls.States.empty() && calls.States.back() == stConnected;
  }));
  {
    const std::lock_guard<std::mutex> lock(calls.Lock);
    EXPECT_EQ(calls.States.front(), stConnecting) << "told at the start of the chain too";
  }

  TScheduleDay day = Times()[4];
  day.DayOfWeek = 4;
  // Gives a minute that surely differs and stays in range: 30 becomes 31, and 59 would become 0.
  // An unchanged day would be refused.
  day.Off.Minute = static_cast<std::uint8_t>((day.Off.Minute + 1) % 60);
  const TTicket ticket = Control->SetOnOffTime(day, Control->GetConnectionCount());
  ASSERT_TRUE(ticket.Taken());
  // The id exists only once SetOnOffTime has returned, so outcomes are collected from here on.
  calls.Watched = ticket.Id;
  ASSERT_TRUE(WaitUntil([&] {
    const std::lock_guard<std::mutex> lock(calls.Lock);
    return !calls.Outcomes.empty() && calls.Outcomes.back() == erStored;
  })) << "the stored outcome is told, not left for the next look";
}

TEST_F(Controller, AFrontEndThatLeftIsNotCalledAgain) {
  Connect();
  std::atomic<int> calls{0};
  Control->OnChange([&] { ++calls; });
  Run([&] { return Control->RequestRefresh(); });
  // Shows that the callback was in use, without which the unchanged count at the end would prove
  // nothing.
  ASSERT_TRUE(WaitUntil([&] { return calls.load() > 0; }));
  Control->OnChange({});
  // Read after the callback was taken away, so calls made up to then are in the count. The refresh
  // and the new connection that follow must add none.
  const int before = calls.load();
  Run([&] { return Control->RequestRefresh(); });
  Run([&] { return Control->Connect(Device.Path()); });
  EXPECT_EQ(calls.load(), before);
}

// ---- Mailbox while a command runs ----

TEST_F(Controller, OneFurtherRequestIsTakenWhileARefreshRunsAndRunsRightAfterIt) {
  Connect();
  sim::TFaults slow;
  // Slow answers keep the refresh running long enough for the requests below to meet it.
  slow.DelayMs = 300;
  Device.SetFaults(slow);
  ASSERT_TRUE(Control->RequestRefresh());
  // Once the device has seen the first request, the worker has taken the refresh out of the
  // mailbox, which leaves room for exactly one more.
  ASSERT_TRUE(AwaitRequests(1));
  EXPECT_TRUE(Control->RequestTimeSync(Control->GetConnectionCount()).Taken());
  EXPECT_FALSE(Control->RequestRefresh()) << "the mailbox is full again";
  // Two requests of the refresh, 'P' and 'Y', and two of the time sync, 'Q' and 'P'. The third is
  // matched loosely because it carries the time; its command byte is checked on its own.
  ASSERT_TRUE(AwaitRequests(4));
  EXPECT_THAT(Device.Requests(), ElementsAre(TBytes{'P'}, TBytes{'Y'}, ::testing::_, TBytes{'P'}));
  EXPECT_EQ(Device.Requests()[2][0], 'Q');
}

TEST_F(Controller, NothingIsTakenWhileATelevisionCommandRuns) {
  Connect();
  sim::TFaults slow;
  slow.DelayMs = 300;
  Device.SetFaults(slow);
  // Unlike a refresh, each of these three keeps the mailbox closed until it has finished.
  for (const auto& post : std::vector<std::function<bool()>>{
           [&] { return Control->TvPowerOn(Control->GetConnectionCount()).Taken(); },
           [&] { return Control->TvPowerOff(Control->GetConnectionCount()).Taken(); },
           [&] { return Control->RequestTvPowerState(Control->GetConnectionCount()).Taken(); }}) {
    Device.ClearRequests();
    // The second function runs while the posted command is under way. Waiting for the device's
    // first request makes sure the command has really started before the refusals are checked.
    Run(post, [&] {
      ASSERT_TRUE(AwaitRequests(1));
      EXPECT_FALSE(Control->RequestRefresh());
      EXPECT_FALSE(Control->StartSearch());
      EXPECT_FALSE(Control->Connect(Device.Path()));
    });
    // One request in all: the command's own, so the refused calls sent nothing.
    EXPECT_EQ(Device.Requests().size(), 1u);
  }
}

}  // namespace
}  // namespace qev::test
