/*
 * Checks the functions that turn typed text into switch times and turn times and messages into
 * text for display. The cases are tables of literal input and expected output, with no state
 * shared between tests. Refusals are checked down to their exact wording, so a changed message
 * fails here too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "texts/shown_text.h"
#include "texts/time_text.h"

namespace qev {
namespace {

using namespace std::chrono_literals;

TEST(TimeTexts, StrToTimeReadsHMMAndHMMSSOnly) {
  // A time read is a time used.
  const std::pair<const char*, TSwitchTime> good[] = {{"7:15", {true, 7, 15}},
                                                      {"07:00", {true, 7, 0}},
                                                      {"07:00:00", {true, 7, 0}},
                                                      {"23:59:59", {true, 23, 59, 59}},
                                                      {"0:00", {true, 0, 0}},
                                                      {" 6:05 ", {true, 6, 5}},
                                                      {"9:5:7", {true, 9, 5, 7}},
                                                      {"\t7:15\r\n", {true, 7, 15}},
                                                      {"\u00A07:15\u3000", {true, 7, 15}},
                                                      {"\u20287:15\u2029", {true, 7, 15}}};
  // Blanks around a time are dropped, Unicode ones such as U+00A0 and U+3000 included, and
  // left-out seconds count as zero.
  for (const auto& [text, time] : good) EXPECT_EQ(StrToTime(text), time) << text;
  // U+200B and the byte order mark are not trimmed as blanks, and U+0667 is not taken as a digit.
  // The mark's literal is split because \xBF followed by 7 would read as one longer hex escape.
  for (const char* text :
       {"abc", "", "7", "24:00", "7:60", "7:00:60", "7:00:00:00", "-1:00", "7:00 pm", "7.15",
        "Не вкл.", "123:00", "7:15:", ":15", "7::15", "+7:15", "\u0667:15", "\u200B7:15",
        "\xEF\xBB\xBF"
        "7:15"}) {
    try {
      StrToTime(text);
      ADD_FAILURE() << text << " was accepted";
    } catch (const EConvertError& error) {
      EXPECT_EQ(std::string(error.what()), std::string("'") + text + "' is not a valid time");
    }
    // The same texts must come back from ReadTimeOfDay as an empty optional.
    EXPECT_FALSE(ReadTimeOfDay(text).has_value()) << text;
  }
}

TEST(TimeTexts, ARefusedTimeNamesItsControlCharactersAsReplacementMarks) {
  // Split after \0, since \015 would be a single octal escape.
  constexpr char kWithNul[] =
      "7:\0"
      "15\x1F\x7F\u0085\u009F";
  // The explicit length keeps the embedded NUL; built from the pointer alone, the string would end
  // at "7:".
  const std::string withNul(kWithNul, sizeof kWithNul - 1);
  try {
    StrToTime(withNul);
    ADD_FAILURE() << "accepted";
  } catch (const EConvertError& error) {
    // U+0085 and U+009F take two bytes each in UTF-8 but give one mark each, so five control
    // characters make five marks.
    EXPECT_EQ(std::string(error.what()),
              "'7:\uFFFD15\uFFFD\uFFFD\uFFFD\uFFFD' is not a valid time");
  }
}

TEST(ShownTexts, PrintableTextMarksEachControlCharacterOnce) {
  EXPECT_EQ(PrintableText("QEV CEC RTC 0105"), "QEV CEC RTC 0105");
  EXPECT_EQ(PrintableText(std::string("a\0b\nc\r", 6)), "a\uFFFDb\uFFFDc\uFFFD");
  EXPECT_EQ(PrintableText("\x7F\u0080\u009F\u00A0Ж\u2028"), "\uFFFD\uFFFD\uFFFD\u00A0Ж\u2028");
  EXPECT_EQ(PrintableText(""), "");
}

TEST(ShownTexts, TheErrorBoxAppendsAFullStopAfterALetter) {
  EXPECT_EQ(ErrorBoxText("'abc' is not a valid time"), "'abc' is not a valid time.");
  EXPECT_EQ(ErrorBoxText("done."), "done.");
  // A question mark still gains a full stop, while the hyphen below does not.
  EXPECT_EQ(ErrorBoxText("what?"), "what?.");
  EXPECT_EQ(ErrorBoxText("a-"), "a-");
  EXPECT_EQ(ErrorBoxText("время"), "время.");
  EXPECT_EQ(ErrorBoxText(""), "");
}

TEST(TimeTexts, TheClockDriftsFromSixWholeSecondsInEitherDirection) {
  EXPECT_FALSE(ClockDrifts(0ms));
  // 5900 ms is cut to 5 whole seconds, below the limit of six.
  EXPECT_FALSE(ClockDrifts(-5900ms));
  EXPECT_FALSE(ClockDrifts(5900ms));
  EXPECT_TRUE(ClockDrifts(-6000ms));
  EXPECT_TRUE(ClockDrifts(6000ms));
  // About 7.6e11 ms, more than 32 bits can hold.
  EXPECT_TRUE(ClockDrifts(std::chrono::hours(-24 * 365 * 24)));
}

// A time as the schedule grid shows it, whether it is used or not.
TEST(TimeTexts, TimesPrintHourFirstWithTwoDigitsAtLeast) {
  struct TCase {
    TSwitchTime Time;
    const char* Text;
  };
  // A minute of 123 is printed whole, neither cut nor carried into the hour.
  for (const TCase& c :
       {TCase{{true, 7, 30, 5}, "07:30:05"}, TCase{{}, "00:00:00"},
        TCase{{true, 23, 123, 59}, "23:123:59"}, TCase{{false, 22, 30, 0}, "22:30:00"}}) {
    EXPECT_EQ(TimeText(c.Time), c.Text);
  }
}

}  // namespace
}  // namespace qev
