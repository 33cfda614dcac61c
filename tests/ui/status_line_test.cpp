// The status line on its own, on a panel of its own: what it repeats while the connection is
// down, how it names the edits a lost connection left, and when a retry's text gives way.
#include <gtest/gtest.h>

#include <QLabel>

#include "ui/accessibility.h"
#include "ui/status_line.h"
#include "ui/window_texts.h"

namespace qev {
namespace {

class TStatusLineTest : public ::testing::Test {
 protected:
  TStatusLineTest() { MakeStatusPanel(&Panel); }

  QLabel Panel;
  TStatusLine Line{&Panel};
};

QString Texts(std::initializer_list<QString> Parts) {
  return QStringList(Parts).join(QStringLiteral(". "));
}

// What the device did not take while the connection was down is said with every state until
// a connection is made, and then once more; a text repeated is said once.
TEST_F(TStatusLineTest, WhatWasNotTakenWhileDownIsRepeatedUntilAConnectionIsMade) {
  const QString monday = NotTakenStatusText(TNotTaken::NotAcknowledged, {DayName(1)});
  const QString other = QStringLiteral("other");
  EXPECT_EQ(Line.NotTakenText({{7, DayName(1), TNotTaken::NotAcknowledged}}, {}, {}, 1, false),
            monday);
  EXPECT_EQ(Line.ChangeText({}, {other}, {}, 1, false), Texts({monday, other}));
  EXPECT_EQ(Line.ChangeText({}, {other}, {}, 1, true), Texts({monday, other}))
      << "the connection made names them once more";
  EXPECT_EQ(Line.ChangeText({}, {}, {}, 2, false), QString()) << "and then no more";
  // Connected, nothing is kept for the next change.
  EXPECT_EQ(Line.NotTakenText({{8, DayName(2), TNotTaken::NotStored}}, {}, {}, 2, true),
            NotTakenStatusText(TNotTaken::NotStored, {DayName(2)}));
  EXPECT_EQ(Line.ChangeText({}, {}, {}, 2, false), QString());
}

// The edits a lost connection left are named from the controller's list, first, by why, the
// days in the grid's order; what the next device holds is left out, and a settled edit in the
// list is not named a second time.
TEST_F(TStatusLineTest, TheLostEditsAreNamedFromTheControllersListFirst) {
  TLostEdits lost;
  lost.Connection = 3;
  lost.Edits = {{11, false, 0, erCutOff, {}, {}, hdNotRead},
                {12, false, 1, erCutOff, {}, {}, hdNotHeld},
                {13, false, 2, erCutOff, {}, {}, hdHeld},
                {14, true, 0, erDropped, {}, {}, hdNotRead}};
  const QString lostText = Texts({NotTakenStatusText(TNotTaken::Dropped, {DayName(1), DayName(0)}),
                                  NotTakenStatusText(TNotTaken::NotSent, {CecSettingCaption()})});
  EXPECT_EQ(TStatusLine::LostEditsText(lost, 3), lostText);
  EXPECT_EQ(TStatusLine::LostEditsText(lost, 2), QString()) << "another connection's list";
  const TSettledEdits settled = {{12, DayName(1), TNotTaken::Dropped},
                                 {20, DayName(4), TNotTaken::NotAcknowledged}};
  const QString thursday = NotTakenStatusText(TNotTaken::NotAcknowledged, {DayName(4)});
  EXPECT_EQ(Line.NotTakenText(settled, {}, lost, 3, true), Texts({lostText, thursday}));
  EXPECT_EQ(Line.ChangeText(settled, {}, lost, 3, true), Texts({lostText, thursday}));
}

// A retry's text gives way to the state's once the retry is over, unless something else has
// been said since.
TEST_F(TStatusLineTest, ARetrysTextGivesWayOnlyWhileItIsShown) {
  EXPECT_FALSE(Line.ShowRetry(DayName(1)));
  EXPECT_EQ(Line.Text(), RetryingStatusText(DayName(1)));
  EXPECT_TRUE(Line.ShowRetry(QString()));
  EXPECT_FALSE(Line.ShowRetry(QString())) << "over once";
  EXPECT_FALSE(Line.ShowRetry(DayName(2)));
  Line.Show(QStringLiteral("something else"));
  EXPECT_FALSE(Line.ShowRetry(QString()));
  EXPECT_EQ(Line.Text(), QStringLiteral("something else"));
  // A change of the connection ends the retry.
  EXPECT_FALSE(Line.ShowRetry(DayName(3)));
  Line.ChangeText({}, {}, {}, 1, true);
  EXPECT_FALSE(Line.ShowRetry(QString()));
}

}  // namespace
}  // namespace qev
