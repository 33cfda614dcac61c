#pragma once

// The frames that the frame benchmarks build and unpack, shared with the driver that names
// them in the table.
#include <cstdint>
#include <initializer_list>

#include "protocol/pkt_container_usb.h"
#include "protocol/qcr_packets.h"

namespace qev::bench {

inline TSetOnOffTimePacketData ScheduleWriteRecord() {
  TSetOnOffTimePacketData d(cmdSetOnOffTime);
  d.DayOfWeek = 1;
  d.OnEnabled = 1;
  d.OnHour = 7;
  d.OffEnabled = 1;
  d.OffMinute = 30;
  d.OffHour = 22;
  return d;
}

inline TPktContainerUsb PayloadFrame(std::initializer_list<std::uint8_t> Bytes) {
  TPktContainer payload;
  for (std::uint8_t b : Bytes) payload.Buf[payload.Len++] = b;
  return TPktContainerUsb(payload);
}

inline TPktContainerUsb PingRequestFrame() {
  return TPktContainerUsb(TQevCecRtcPacket(TQcrPacketData(cmdPing)));
}

inline TPktContainerUsb ScheduleWriteFrame() {
  return TPktContainerUsb(TQevCecRtcPacket(ScheduleWriteRecord()));
}

inline TPktContainerUsb PingReplyFrame() { return PayloadFrame({rspPing}); }

// 14:05:09 on 21.03.13, a Thursday.
inline TPktContainerUsb ClockReplyFrame() {
  return PayloadFrame({cmdGetCurrentTime, 9, 5, 14, 21, 3, 13, 4});
}

}  // namespace qev::bench
