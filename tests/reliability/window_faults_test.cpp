// The window while the device misbehaves: its refresh tick never waits for the device, and
// whatever name bytes the device sends are shown without harm.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <algorithm>
#include <sstream>

#include "window_fixture.h"

namespace qev::rel {
namespace {

// ---- The tick while the worker sits in long time-outs ----

struct TTickCase {
  const char* Name;
  const char* Tried;
  // Puts the worker to work that keeps it busy for the whole measurement.
  std::function<void(TWindowFixture&)> Arrange;
};

void PrintTo(const TTickCase& Case, std::ostream* Out) { *Out << Case.Tried; }

class WindowTick : public TWindowFixture, public ::testing::WithParamInterface<TTickCase> {};

// Generous: a tick does a few copies under the cache lock and sets some captions. What this
// catches is a tick that waits for the worker, which would take hundreds of milliseconds.
constexpr std::int64_t kTickLimitUs = 100'000;
constexpr auto kMeasureFor = 3s;

TEST_P(WindowTick, NeverWaitsForTheDevice) {
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  GetParam().Arrange(*this);
  std::int64_t longestUs = 0;
  std::uint64_t ticks = 0;
  const auto end = TSteady::now() + kMeasureFor;
  while (TSteady::now() < end) {
    const auto start = TSteady::now();
    W->Tick();
    longestUs = std::max<std::int64_t>(
        longestUs,
        std::chrono::duration_cast<std::chrono::microseconds>(TSteady::now() - start).count());
    ++ticks;
    QTest::qWait(5);
  }
  EXPECT_EQ(W->Control()->GetState(), stConnected);
  EXPECT_LT(longestUs, kTickLimitUs);
  std::ostringstream figures;
  figures << "longest tick " << longestUs / 1000.0 << " ms";
  Report("window tick", GetParam().Tried, ticks, longestUs >= kTickLimitUs ? 1 : 0, figures.str());
  std::cout << GetParam().Tried << ": " << ticks << " ticks, " << figures.str() << "\n";
  // Let the worker's reads fail at once, so that closing does not wait out its time-outs.
  Device().Unplug();
}

const TTickCase kTickCases[] = {
    {"SilentRefresh", "ticks while a refresh waits out a silent device",
     [](TWindowFixture& F) {
       F.SetFaults(0, [](sim::TFaults& f) { f.Silent = true; });
       F.W->Tick();  // posts the refresh
       ASSERT_TRUE(F.Device().WaitForRequests(1, 5s));
     }},
    {"SilentTvStatus", "ticks while a 20-read TV-status request waits out a silent device",
     [](TWindowFixture& F) {
       F.SetFaults(0, [](sim::TFaults& f) { f.Silent = true; });
       F.W->TvStatusButton->click();
       ASSERT_TRUE(F.Device().WaitForRequests(1, 5s));
     }},
    {"AnsweringDevice", "ticks while every tick's refresh is answered (cache written often)",
     [](TWindowFixture&) {}},
};

INSTANTIATE_TEST_SUITE_P(Faults, WindowTick, ::testing::ValuesIn(kTickCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// ---- Device-supplied name bytes ----
//
// The name is shown as plain text: markup in it is not interpreted, and a control character
// (NUL, line breaks, the unassigned Windows-1251 byte 0x98) is shown as U+FFFD, so the label
// always shows exactly four characters after the prefix, on one line.

struct TNameCase {
  const char* Name;
  std::array<std::uint8_t, 4> Bytes;
  const char* Shown;  // UTF-8
};

void PrintTo(const TNameCase& Case, std::ostream* Out) { *Out << Case.Name; }

class DeviceName : public TWindowFixture, public ::testing::WithParamInterface<TNameCase> {};

TEST_P(DeviceName, IsShownOnOneLineWithEveryCharacter) {
  const TNameCase& c = GetParam();
  Device().Update([&](sim::TDeviceModel& M) { M.NameBytes = c.Bytes; });
  ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
  QLabel* label = W->DeviceNameLabel;
  EXPECT_EQ(label->text(), QString::fromUtf8(c.Shown));
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  const QFontMetrics metrics(label->font());
  EXPECT_EQ(label->sizeHint().height(), W->PortCaption->sizeHint().height()) << "one line";
  EXPECT_GE(label->width(), metrics.horizontalAdvance(label->text())) << "nothing cut off";
  Report("device name", "name bytes shown in the window", 1, HasFailure() ? 1 : 0, c.Name);
}

const TNameCase kNames[] = {
    {"Digits", {'0', '1', '0', '5'}, "QEV CEC RTC 0105"},
    {"NulAndLineBreaks", {0x00, '\n', '\r', 'A'}, "QEV CEC RTC \uFFFD\uFFFD\uFFFDA"},
    {"TabEscapeDelete", {'\t', 0x1B, 0x7F, 0x98}, "QEV CEC RTC \uFFFD\uFFFD\uFFFD\uFFFD"},
    {"Markup", {'<', 'b', 'r', '>'}, "QEV CEC RTC <br>"},
    {"Entity", {'&', 'l', 't', ';'}, "QEV CEC RTC &lt;"},
    {"WideLetters", {0xC6, 0xD9, 0xD8, 0xDE}, "QEV CEC RTC ЖЩШЮ"},
    {"Symbols", {0x97, 0x89, 0xB9, 0x86}, "QEV CEC RTC —‰№†"},
};

INSTANTIATE_TEST_SUITE_P(Bytes, DeviceName, ::testing::ValuesIn(kNames),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace qev::rel
