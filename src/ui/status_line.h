#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <vector>

#include "control/control_types.h"
#include "ui/window_texts.h"

class QLabel;
class QWidget;

namespace qev {

// Why the device did not take an edit with this outcome (any but erStored).
TNotTaken NotTakenOf(TEditResult Result);

// Settings by why the device did not take them, indexed by TNotTaken.
using TNotTakenNames = std::array<QStringList, 4>;
// The status texts of Names, by why in the order of kNotTakenReasons.
QStringList NotTakenTexts(const TNotTakenNames& Names);

// An edit whose outcome came in and was no store: its id, the setting's name and why.
struct TSettledEdit {
  TEditId Id;
  QString Name;
  TNotTaken Why;
};
using TSettledEdits = std::vector<TSettledEdit>;

// The status line: what the window says in its status bar's panel, and what it keeps saying
// while the connection is down. It words nothing itself beyond joining the texts it is given
// and those of the edits the device did not take; the window's widgets stay the window's.
class TStatusLine {
 public:
  // Panel is the status bar's one panel, made by MakeStatusPanel.
  explicit TStatusLine(QLabel* Panel) : FPanel(Panel) {}

  // The whole text of the panel, which it may show cut (its tooltip has it too).
  QString Text() const;
  // Shows Text in the panel and tells a screen reader of the change.
  void Show(const QString& Text);
  // The whole text in a box over Parent.
  void ShowDetails(QWidget* Parent) const;

  // A tick without a change of the connection: the text naming what the device did not take
  // (Edits, their lost ones from the controller's list Lost of connection Shown, then Others),
  // empty when nothing was; while the connection is down it is repeated with each state.
  QString NotTakenText(const TSettledEdits& Edits, const QStringList& Others,
                       const TLostEdits& Lost, std::uint32_t Shown, bool Connected);
  // A change of the connection from WasShown: the texts repeated since the connection went
  // down, Edits, Others, the lost edits first; at a connection made nothing is repeated after.
  // The retry text ends with the connection.
  QString ChangeText(const TSettledEdits& Edits, const QStringList& Others, const TLostEdits& Lost,
                     std::uint32_t WasShown, bool Connected);
  // While the device leaves request What unanswered and it is sent again, the panel names it;
  // true when a retry is over whose text the panel still shows, for the state's text to come
  // back. What is empty when no request is retried.
  bool ShowRetry(const QString& What);

  // The edits that connection Connection left without being known stored (Lost, the
  // controller's list, once that connection is lost), leaving out those that the device of the
  // next connection holds; empty for any other connection.
  static QString LostEditsText(const TLostEdits& Lost, std::uint32_t Connection);
  // The texts naming the settled edits that are not in Lost (whose text names the others:
  // AnyLost tells that there are some).
  static QStringList SettledTexts(const TSettledEdits& Edits, const TLostEdits& Lost,
                                  bool& AnyLost);

 private:
  QLabel* FPanel;
  // The not-taken texts other than the lost edits' shown since the connection went down,
  // repeated with each state.
  QStringList FNotTakenWhileDown;
  // The retry text the panel shows, empty when none.
  QString FRetryText;
};

}  // namespace qev
