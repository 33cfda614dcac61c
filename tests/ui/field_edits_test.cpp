// The window's model of its settings fields on its own, without a window: the moves of one
// setting's state, which connection a user's text belongs to, the echo Qt sends as a field is
// left, and that each setting keeps a state of its own.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ui/field_edits.h"

namespace qev {
namespace {

TEST(FieldEdits, EachMoveSetsWhatTheReloadMayWriteAndWhichConnectionTheTextIsFor) {
  struct TStep {
    std::string What;
    std::function<void(TFieldEdits&)> Do;
    TFieldPhase Phase;
    bool HoldsUserText;
    bool ShowsDevice;
    std::uint32_t Connection;
    TEditId Id;
  };
  const TSetting monday = TSetting::On(1);
  const TStep steps[] = {
      {"untouched", [](TFieldEdits&) {}, fpShown, false, true, 0, kNoEdit},
      {"typed on connection 3", [&](TFieldEdits& F) { F.Typed(monday, 3); }, fpTyping, true, false,
       3, kNoEdit},
      {"typed on, the window now showing connection 5", [&](TFieldEdits& F) { F.Typed(monday, 5); },
       fpTyping, true, false, 3, kNoEdit},
      {"left while busy", [&](TFieldEdits& F) { F.Set(monday, fpQueued, "7:15"); }, fpQueued, true,
       false, 3, kNoEdit},
      {"typed again while queued", [&](TFieldEdits& F) { F.Typed(monday, 7); }, fpTyping, true,
       false, 3, kNoEdit},
      {"sent as edit 9", [&](TFieldEdits& F) { F.Set(monday, fpSent, "7:15", 9); }, fpSent, false,
       false, 3, 9},
      {"typed while sent: the text is for the connection shown",
       [&](TFieldEdits& F) { F.Typed(monday, 7); }, fpTyping, true, false, 7, kNoEdit},
      {"refused", [&](TFieldEdits& F) { F.Set(monday, fpRefused, "06:00:00", 9); }, fpRefused,
       false, true, 7, kNoEdit},
      {"stored", [&](TFieldEdits& F) { F.Set(monday, fpShown, "07:15:00"); }, fpShown, false, true,
       7, kNoEdit},
  };
  TFieldEdits fields;
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.What);
    step.Do(fields);
    EXPECT_EQ(fields.Phase(monday), step.Phase);
    EXPECT_EQ(fields.HoldsUserText(monday), step.HoldsUserText);
    EXPECT_EQ(fields.ShowsDevice(monday), step.ShowsDevice);
    EXPECT_EQ(fields.Get(monday).Connection, step.Connection);
    EXPECT_EQ(fields.Get(monday).Id, step.Id);
  }
}

// Qt's activated as a field is left repeats the text the field last settled on: no edit. The
// same text while the user is typing, or another text, is one.
TEST(FieldEdits, TheEchoIsTheSettledTextOutsideTyping) {
  const TSetting input{TSetting::TvInput};
  TFieldEdits fields;
  EXPECT_TRUE(fields.Echo(input, QString()));
  fields.Reloaded(input, QStringLiteral("HDMI2"));
  EXPECT_TRUE(fields.Echo(input, QStringLiteral("HDMI2")));
  EXPECT_FALSE(fields.Echo(input, QStringLiteral("HDMI3")));
  fields.Typed(input, 1);
  EXPECT_FALSE(fields.Echo(input, QStringLiteral("HDMI2")));
  fields.Set(input, fpSent, QStringLiteral("HDMI3"), 4);
  EXPECT_TRUE(fields.Echo(input, QStringLiteral("HDMI3")));
  EXPECT_FALSE(fields.Echo(input, QStringLiteral("HDMI2")));
}

// A day's power-on and power-off, the same time of another day, the CEC pair and the daily
// column are settings of their own.
TEST(FieldEdits, EverySettingHasAStateOfItsOwn) {
  const auto all = AllSettings();
  for (std::size_t typed = 0; typed < all.size(); ++typed) {
    TFieldEdits fields;
    fields.Typed(all[typed], 2);
    for (std::size_t other = 0; other < all.size(); ++other) {
      EXPECT_EQ(fields.Phase(all[other]), other == typed ? fpTyping : fpShown)
          << "typed " << typed << ", looked at " << other;
    }
  }
  for (std::size_t a = 0; a < all.size(); ++a) {
    for (std::size_t b = 0; b < all.size(); ++b) EXPECT_EQ(all[a] == all[b], a == b);
  }
}

}  // namespace
}  // namespace qev
