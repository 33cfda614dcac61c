#pragma once

// Small helpers the window uses to read and write its controls.

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPalette>
#include <QString>
#include <string>

namespace qev {

// The days in the grid's order, Monday first, as the status bar names them.
inline constexpr int kGridDays[] = {1, 2, 3, 4, 5, 6, 0};

// How many entries the CEC fields' lists offer: the logical addresses 1 to F and the HDMI
// inputs 1 to 8. A device value outside them gets an entry of its own after these.
inline constexpr int kListedCecAddresses = 15;
inline constexpr int kListedTvInputs = 8;

// The selected entry in the sense of the window's logic: an editable combo whose text is not the
// text of its current entry (typed, or written by the refresh) has no entry selected.
inline int ItemIndex(const QComboBox* Combo) {
  const int index = Combo->currentIndex();
  if (Combo->isEditable() && index >= 0 && Combo->currentText() != Combo->itemText(index)) {
    return -1;
  }
  return index;
}

// Assignments change a control only when the value differs, so a steady display never repaints.
inline void SetItemIndex(QComboBox* Combo, int Index) {
  if (ItemIndex(Combo) != Index) Combo->setCurrentIndex(Index);
}

inline void SetComboText(QComboBox* Combo, const QString& Text) {
  if (Combo->currentText() != Text) Combo->setEditText(Text);
}

inline void SetCaption(QLabel* Label, const QString& Text) {
  if (Label->text() != Text) Label->setText(Text);
}

inline void SetBackground(QLabel* Label, const QColor& Colour) {
  if (Label->palette().color(QPalette::Window) == Colour) return;
  QPalette palette = Label->palette();
  palette.setColor(QPalette::Window, Colour);
  Label->setPalette(palette);
}

// The colour of a button's face, the clock label's background while the clock keeps time.
inline QColor ButtonColour() { return QApplication::palette().color(QPalette::Button); }

// The core's texts are UTF-8.
inline QString ToQString(const std::string& Text) { return QString::fromStdString(Text); }

}  // namespace qev
