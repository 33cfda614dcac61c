#include <gtest/gtest.h>

#include "protocol/qcr_packets.h"

namespace qev {
namespace {

TEST(Records, NewRecordHoldsItsCodeAndZeros) {
  TGetCurrentTimeResponsePacketData t;
  EXPECT_EQ(t.Cmd, 0);
  for (std::uint8_t f :
       {t.Second, t.Minute, t.Hour, t.Day, t.Month, t.Year, t.DayOfWeek, t.Flag3, t.Flag7}) {
    EXPECT_EQ(f, 0);
  }
  TSetOnOffTimePacketData s(cmdSetOnOffTime);
  EXPECT_EQ(s.Cmd, cmdSetOnOffTime);
  for (std::uint8_t f : {s.DayOfWeek, s.OnEnabled, s.OnSecond, s.OnMinute, s.OnHour, s.OffEnabled,
                         s.OffSecond, s.OffMinute, s.OffHour}) {
    EXPECT_EQ(f, 0);
  }
  TGetOnOffTimePacketData q(cmdGetOnOffTime, 6);
  EXPECT_EQ(q.Cmd, 0x52);
  EXPECT_EQ(q.DayOfWeek, 6);
}

TEST(Records, DeviceNameDecodesWindows1251) {
  EXPECT_EQ(DeviceNameFromIdBytes({'0', '1', '0', '2'}), "QEV CEC RTC 0102");
  EXPECT_EQ(DeviceNameFromIdBytes({0xC0, 0xFF, 0xA8, 0xB9}), "QEV CEC RTC АяЁ№");
  const std::string withNul = DeviceNameFromIdBytes({0x00, 'A', 'B', 'C'});
  ASSERT_EQ(withNul.size(), 16u);
  EXPECT_EQ(withNul[12], '\0');
  EXPECT_EQ(withNul.substr(13), "ABC");
  // Every byte value is one character: the unassigned 0x98 included.
  EXPECT_EQ(DeviceNameFromIdBytes({0x98, 0x98, 0x98, 0x98}),
            "QEV CEC RTC \u0098\u0098\u0098\u0098");
}

}  // namespace
}  // namespace qev
