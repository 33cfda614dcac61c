#pragma once

#include <ctime>

#include <gtest/gtest.h>

#include "link/clock.h"

namespace qev::support {

// Now's fields against the C library's broken-down time of the same second.
inline void ExpectCalendarTime(const TCalendarTime& Now, const std::tm& Want) {
  EXPECT_EQ(Now.Year, Want.tm_year + 1900);
  EXPECT_EQ(Now.Month, Want.tm_mon + 1);
  EXPECT_EQ(Now.Day, Want.tm_mday);
  EXPECT_EQ(Now.Hour, Want.tm_hour);
  EXPECT_EQ(Now.Minute, Want.tm_min);
  EXPECT_EQ(Now.Second, Want.tm_sec);
  EXPECT_EQ(Now.DayOfWeek, Want.tm_wday);  // 0 = Sunday on both sides
  EXPECT_GE(Now.Millisecond, 0);
  EXPECT_LE(Now.Millisecond, 999);
}

}  // namespace qev::support
