/*
 * Builds the status panel's texts from edits the device did not take and remembers what must be
 * said again while the connection is down. Settled edits are split against the controller's lost
 * list: those in it are worded by LostEditsText, the rest by SettledTexts, so no edit is named by
 * both. NotTakenText adds to FNotTakenWhileDown, and ChangeText replays that list, then keeps or
 * empties it.
 */
#include "ui/status_line.h"

#include "ui/accessibility.h"
#include "ui/widget_values.h"

#include <QLabel>
#include <QMessageBox>
#include <algorithm>

namespace qev {

namespace {

const QString kJoin = QStringLiteral(". ");

}  // namespace

// Any outcome without a branch of its own ends as NotAcknowledged, erStored too, so a stored edit
// must be filtered out before the call.
TNotTaken NotTakenOf(TEditResult Result) {
  return Result == erDropped     ? TNotTaken::NotSent
         : Result == erCutOff    ? TNotTaken::Dropped
         : Result == erNotStored ? TNotTaken::NotStored
                                 : TNotTaken::NotAcknowledged;
}

QStringList NotTakenTexts(const TNotTakenNames& Names) {
  QStringList texts;
  for (const TNotTaken why : kNotTakenReasons) {
    const QStringList& named = Names[static_cast<std::size_t>(why)];
    // A reason without names is skipped, as its sentence would end at the colon.
    if (!named.isEmpty()) texts << NotTakenStatusText(why, named);
  }
  return texts;
}

QString TStatusLine::Text() const { return StatusPanelText(FPanel); }

void TStatusLine::Show(const QString& Text) { ShowInStatusPanel(FPanel, Text); }

void TStatusLine::ShowDetails(QWidget* Parent) const {
  QMessageBox box(QMessageBox::Information, TitleText(), Text(), QMessageBox::Ok, Parent);
  box.exec();
}

QString TStatusLine::NotTakenText(const TSettledEdits& Edits, const QStringList& Others,
                                  const TLostEdits& Lost, std::uint32_t Shown, bool Connected) {
  bool anyLost = false;
  QStringList texts = SettledTexts(Edits, Lost, anyLost) + Others;
  // Kept before the lost edits' text goes in front: ChangeText builds that text anew from the list
  // and would otherwise show it twice.
  if (!Connected) FNotTakenWhileDown << texts;
  if (const QString lostText = anyLost ? LostEditsText(Lost, Shown) : QString();
      !lostText.isEmpty()) {
    texts.prepend(lostText);
  }
  return texts.join(kJoin);
}

// What the device did not take stays named through the states of a loss and its retries,
// until a connection is made.
QString TStatusLine::ChangeText(const TSettledEdits& Edits, const QStringList& Others,
                                const TLostEdits& Lost, std::uint32_t WasShown, bool Connected) {
  const QString lost = LostEditsText(Lost, WasShown);
  bool anyLost = false;
  QStringList notTaken = FNotTakenWhileDown + SettledTexts(Edits, Lost, anyLost) + Others;
  // A text kept from an earlier state can come in again; the first one stays, so the order holds.
  notTaken.removeDuplicates();
  FNotTakenWhileDown = Connected ? QStringList() : notTaken;
  FRetryText.clear();
  if (!lost.isEmpty()) notTaken.prepend(lost);
  return notTaken.join(kJoin);
}

bool TStatusLine::ShowRetry(const QString& What) {
  if (!What.isEmpty()) {
    FRetryText = RetryingStatusText(What);
    Show(FRetryText);
    return false;
  }
  if (FRetryText.isEmpty()) return false;
  // False when another text has replaced the retry since, so the caller does not overwrite it.
  const bool shown = FPanel->text() == FRetryText;
  FRetryText.clear();
  return shown;
}

QStringList TStatusLine::SettledTexts(const TSettledEdits& Edits, const TLostEdits& Lost,
                                      bool& AnyLost) {
  TNotTakenNames names;
  AnyLost = false;
  for (const TSettledEdit& edit : Edits) {
    // Matched by id, as two edits of one setting share a name.
    if (std::ranges::any_of(Lost.Edits, [&edit](const TLostEdit& L) { return L.Id == edit.Id; })) {
      AnyLost = true;
    } else {
      names[static_cast<std::size_t>(edit.Why)] << edit.Name;
    }
  }
  return NotTakenTexts(names);
}

QString TStatusLine::LostEditsText(const TLostEdits& Lost, std::uint32_t Connection) {
  // Zero stands for no connection and must not match a list that also holds zero.
  if (Connection == 0 || Lost.Connection != Connection) return QString();
  TNotTakenNames names;
  const auto name = [&names](const TLostEdit& Edit, const QString& Name) {
    QStringList& named = names[static_cast<std::size_t>(NotTakenOf(Edit.Outcome))];
    if (Edit.Held != hdHeld && !named.contains(Name)) named << Name;
  };
  // The outer loop sets the order: lost edits of days 0, 3 and 3 give "Ср, Вс", with the repeated
  // day named once.
  for (const int day : kGridDays) {
    for (const TLostEdit& edit : Lost.Edits) {
      if (!edit.Cec && edit.Day == day) name(edit, DayName(day));
    }
  }
  for (const TLostEdit& edit : Lost.Edits) {
    if (edit.Cec) name(edit, CecSettingCaption());
  }
  return NotTakenTexts(names).join(kJoin);
}

}  // namespace qev
