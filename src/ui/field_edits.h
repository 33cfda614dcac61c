#pragma once

#include <QComboBox>
#include <QHash>
#include <QString>
#include <cstdint>

#include "control/qev_control.h"

namespace qev {

// What a settings field of the window may show, and when. One state per field, kept here and
// nowhere else:
//
//   Shown    shows the device's value; the reload keeps it so (for the daily column: the value
//            last copied into its row, or nothing)
//   Typing   the user changed it (typed, picked, or copied from the daily column) and has not
//            left it yet; nothing overwrites it
//   Queued   left while the controller was busy with another request; a later tick sends it
//   Sent     sent as edit Id; it shows the edit until the edit's outcome is in
//   Refused  the device did not take the edit, it was never sent, or its text was no time:
//            shows the device's value again, marked, once the user has left it
//
// What the user does reaches the model as these events, one meaning for each Qt signal:
//
//   textEdited   the user typed: → Typing.
//   activated    the user chose an entry (from the list, with the arrow keys or the wheel):
//                → Typing. Qt emits it also when a field whose text equals an entry loses the
//                focus or takes Return; the text is then the one the field showed when it last
//                settled (Echo), which is no edit and moves nothing.
//   focus out    to another control of this window: the field is left (see below). The list
//                opening, another window taking the focus, or a disabled field leave nothing.
//   focus in     nothing: a field focused again without typing keeps its state.
//
// Moves: Shown, Refused, Queued or Sent → Typing on a user's edit only; the field then belongs
// to the connection shown at that moment, and a send of it for any other is refused. Leaving a
// Typing field: a taken edit → Sent(id) for the fields of its setting; nothing to write →
// Shown; busy → Queued; refused (not connected, or for an earlier connection) or an invalid
// text → Refused. Sent(id) once its outcome is in: stored → Shown; anything else → Refused. A
// change of the connection: Queued fields, and Typing fields without the focus → Refused (not
// sent); a Typing field that has the focus keeps its text and its connection.
enum TFieldPhase : std::uint8_t { fpShown, fpTyping, fpQueued, fpSent, fpRefused };

struct TFieldEdit {
  TFieldPhase Phase = fpShown;
  TEditId Id = kNoEdit;          // for fpSent
  std::uint32_t Connection = 0;  // the connection the user's text was made for
  QString Settled;               // the text shown when it last left Typing or was reloaded
};

class TFieldEdits {
 public:
  TFieldEdit Get(const QComboBox* Field) const { return FFields.value(Field); }
  TFieldPhase Phase(const QComboBox* Field) const { return Get(Field).Phase; }
  // A move to any state but Typing; the field's text at this moment is its settled text.
  void Set(const QComboBox* Field, TFieldPhase Phase, TEditId Id = kNoEdit) {
    TFieldEdit& e = FFields[Field];
    e.Phase = Phase;
    e.Id = Phase == fpSent ? Id : kNoEdit;
    e.Settled = Field->currentText();
  }
  // The user changed the field for the connection shown; text still being changed keeps the
  // connection it was begun for.
  void Typed(const QComboBox* Field, std::uint32_t Connection) {
    TFieldEdit& e = FFields[Field];
    if (!HoldsUserText(Field)) e.Connection = Connection;
    e.Phase = fpTyping;
    e.Id = kNoEdit;
  }
  // The reload wrote the device's value into the field.
  void Reloaded(const QComboBox* Field) { FFields[Field].Settled = Field->currentText(); }
  // True for Qt's activated of a field that shows what it showed when it last settled.
  bool Echo(const QComboBox* Field) const {
    const TFieldEdit e = Get(Field);
    return e.Phase != fpTyping && Field->currentText() == e.Settled;
  }
  // True while the field holds what the user typed and has not been settled: the reload
  // leaves it, and an edit of its setting reads its text instead of the device's value.
  bool HoldsUserText(const QComboBox* Field) const {
    const TFieldPhase phase = Phase(Field);
    return phase == fpTyping || phase == fpQueued;
  }
  // True when the reload may write the device's value into the field.
  bool ShowsDevice(const QComboBox* Field) const {
    const TFieldPhase phase = Phase(Field);
    return phase == fpShown || phase == fpRefused;
  }

 private:
  QHash<const QComboBox*, TFieldEdit> FFields;
};

}  // namespace qev
