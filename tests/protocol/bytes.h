#pragma once

#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/frame.h"
#include "protocol/qcr_packets.h"

namespace qev {

// Failures show the records field by field.
inline void PrintTo(const TScheduleDay& D, std::ostream* Out) {
  *Out << "day " << int(D.DayOfWeek) << " on " << int(D.OnEnabled) << " " << int(D.OnHour) << ":"
       << int(D.OnMinute) << ":" << int(D.OnSecond) << " off " << int(D.OffEnabled) << " "
       << int(D.OffHour) << ":" << int(D.OffMinute) << ":" << int(D.OffSecond);
}

inline void PrintTo(const TDeviceTime& T, std::ostream* Out) {
  *Out << int(T.Day) << "." << int(T.Month) << "." << int(T.Year) << " " << int(T.Hour) << ":"
       << int(T.Minute) << ":" << int(T.Second) << " weekday " << int(T.DayOfWeek) << " flags "
       << int(T.Flag3) << int(T.Flag7);
}

}  // namespace qev

namespace qev::test {

using Bytes = std::vector<std::uint8_t>;

// "51 09 0E" -> {0x51, 0x09, 0x0E}
inline Bytes Hex(const std::string& text) {
  Bytes out;
  std::istringstream in(text);
  std::string byte;
  while (in >> byte) out.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
  return out;
}

inline Bytes Contents(const TRequest& Request) {
  const auto payload = Request.Payload();
  return Bytes(payload.begin(), payload.end());
}

// The frame of Payload, built in as much room as its frame can need.
inline Bytes FrameOf(const Bytes& Payload) {
  Bytes frame(FrameRoom(Payload.size()));
  frame.resize(EncodeFrame(Payload, frame));
  return frame;
}

// Day Number of the week with the times Times.
inline TScheduleDay Day(std::uint8_t Number, const TDaySchedule& Times) {
  TScheduleDay d;
  d.Times() = Times;
  d.DayOfWeek = Number;
  return d;
}

}  // namespace qev::test
