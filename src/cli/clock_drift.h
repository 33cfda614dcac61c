#pragma once

#include <chrono>
#include <optional>

#include "link/clock.h"
#include "protocol/packets.h"

namespace qev::cli {

// The device's clock minus the PC's, both local wall-clock times; nothing when the device's
// date or time is not a valid one.
std::optional<std::chrono::milliseconds> ClockDifference(const TCalendarTime& Pc,
                                                         const TDeviceTime& Device);

}  // namespace qev::cli
