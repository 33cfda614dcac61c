#include <gtest/gtest.h>

#include "bytes.h"
#include "protocol/packets.h"

namespace qev {
namespace {

// The controller tells an unchanged day by its times alone: the number a reply names may be the
// device's own 7, or another position's.
TEST(Records, ADaysTimesCompareWithoutItsNumber) {
  TScheduleDay monday = test::Day(1, {test::At(7, 0), {}});
  TScheduleDay seven = test::Day(7, monday.Times());
  EXPECT_EQ(monday.Times(), seven.Times());
  EXPECT_NE(monday, seven);
  seven.Off.Minute = 30;
  EXPECT_NE(monday.Times(), seven.Times());
  seven.Times() = monday.Times();
  EXPECT_EQ(seven.DayOfWeek, 7) << "copying the times keeps the number";
  EXPECT_EQ(seven, test::Day(7, monday.Times()));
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
