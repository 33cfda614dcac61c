#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "protocol/packets.h"

namespace qev {

// What the controller's week says the television should be, at a moment of the controller's
// own clock.
enum class TTvExpected : std::uint8_t { Nothing, On, Off };

// Why nothing is expected.
enum class TNoExpectation : std::uint8_t {
  None,           // something is expected
  EmptyWeek,      // the week has no enabled switching time that can occur
  CommandMode,    // the player gives the orders; the controller does not follow its week
  ClockNotValid,  // the controller's clock names no day or no time of day
};

// One switching time of the week as it falls around the clock reading.
struct TSwitchingTime {
  std::uint8_t Day = 0;  // 0 Sunday .. 6 Saturday
  std::uint8_t Hour = 0;
  std::uint8_t Minute = 0;
  std::uint8_t Second = 0;
  bool On = false;  // what it switches the television to
  // Seconds from the clock reading: how long ago for the last one, how long until for the next
  // one (0 .. a week).
  std::int64_t Seconds = 0;

  friend bool operator==(const TSwitchingTime&, const TSwitchingTime&) = default;
};

struct TTvSchedule {
  TTvExpected Expected = TTvExpected::Nothing;
  TNoExpectation Why = TNoExpectation::EmptyWeek;
  // The switching time the clock passed last (at or before the reading), which Expected comes
  // from, and the one it reaches next (after the reading); both absent when nothing is
  // expected.
  std::optional<TSwitchingTime> Last;
  std::optional<TSwitchingTime> Next;
  // Last was passed less than the grace time ago: the television may still be switching.
  bool InGrace = false;

  friend bool operator==(const TTvSchedule&, const TTvSchedule&) = default;
};

// What the controller has switched the television to by its week (Week[d] is day d, 0 Sunday),
// read at Clock, in WorkMode (0 autonomous, 1 command mode): the last enabled switching time at
// or before the clock, looking back through the week; a power-on and a power-off time at the
// same moment switch it off, as the device does. Times that cannot occur (hour above 23, minute
// or second above 59) never switch.
TTvSchedule ScheduleExpectation(const std::array<TScheduleDay, 7>& Week, const TDeviceTime& Clock,
                                std::uint8_t WorkMode, std::chrono::seconds Grace);

// The television's state against what the week expects.
enum class TTvVerdict : std::uint8_t {
  Healthy,   // as scheduled, nothing expected, or inside the grace time
  Mismatch,  // not in the scheduled state after the grace time
  NoAnswer,  // the television did not answer the controller
  NotRead,   // the controller reported no state
};

// TvState is a TTvPowerState, or any other value for a state not read.
TTvVerdict JudgeTv(const TTvSchedule& Schedule, std::int32_t TvState);

}  // namespace qev
