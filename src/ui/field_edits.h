#pragma once

#include <QHash>
#include <cstdint>

#include "control/qev_control.h"

class QComboBox;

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
// Moves: Shown, Refused, Queued or Sent → Typing on a user's edit only. Leaving a Typing field:
// a taken edit → Sent(id) for the fields of its setting; nothing to write → Shown; busy →
// Queued; refused (not connected, or for an earlier connection) or an invalid text → Refused.
// Sent(id) once its outcome is in: stored → Shown; anything else → Refused. A new connection:
// Typing and Queued fields without the focus → Refused (not sent).
enum TFieldPhase : std::uint8_t { fpShown, fpTyping, fpQueued, fpSent, fpRefused };

struct TFieldEdit {
  TFieldPhase Phase = fpShown;
  TEditId Id = kNoEdit;  // for fpSent
};

class TFieldEdits {
 public:
  TFieldEdit Get(const QComboBox* Field) const { return FFields.value(Field); }
  TFieldPhase Phase(const QComboBox* Field) const { return Get(Field).Phase; }
  void Set(const QComboBox* Field, TFieldPhase Phase, TEditId Id = kNoEdit) {
    FFields.insert(Field, TFieldEdit{Phase, Phase == fpSent ? Id : kNoEdit});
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
