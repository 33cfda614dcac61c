#pragma once

// The frames that the frame benchmarks build and unpack, shared with the driver that names
// them in the table.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "protocol/frame.h"
#include "protocol/packets.h"

namespace qev::bench {

inline TScheduleDay ScheduleWriteRecord() {
  TScheduleDay d;
  d.DayOfWeek = 1;
  d.Times() = {{true, 7, 0}, {true, 22, 30}};
  return d;
}

using TFrameBytes = std::vector<std::uint8_t>;

inline TFrameBytes PayloadFrame(std::span<const std::uint8_t> Payload) {
  TFrameBytes frame(FrameRoom(Payload.size()));
  frame.resize(EncodeFrame(Payload, frame));
  return frame;
}

inline TFrameBytes PayloadFrame(std::initializer_list<std::uint8_t> Bytes) {
  return PayloadFrame(std::span(Bytes.begin(), Bytes.size()));
}

inline TFrameBytes PingRequestFrame() { return PayloadFrame(PingRequest().Payload()); }

inline TFrameBytes ScheduleWriteFrame() {
  return PayloadFrame(SetOnOffTimeRequest(ScheduleWriteRecord()).Payload());
}

inline TFrameBytes PingReplyFrame() { return PayloadFrame({rspPing}); }

// 14:05:09 on 21.03.13, a Thursday.
inline TFrameBytes ClockReplyFrame() {
  return PayloadFrame({cmdGetCurrentTime, 9, 5, 14, 21, 3, 13, 4});
}

}  // namespace qev::bench
