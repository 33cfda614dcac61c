#pragma once

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>

#include "control/qev_control.h"

namespace qev {

// What a settings field of the window edits: a day's power-on or power-off time (Day is the
// protocol's day number, 0 Sunday to 6 Saturday), the CEC logical address, the television's
// input, or a time of the daily column, which the user copies into every day of its row.
struct TSetting {
  enum TKind : std::uint8_t { PowerOn, PowerOff, CecAddress, TvInput, DailyPowerOn, DailyPowerOff };
  TKind Kind = PowerOn;
  int Day = 0;  // for PowerOn and PowerOff

  static constexpr TSetting On(int Day) { return {PowerOn, Day}; }
  static constexpr TSetting Off(int Day) { return {PowerOff, Day}; }
  friend constexpr bool operator==(const TSetting&, const TSetting&) = default;
};

// Every setting: the days' times, Sunday's first, then the CEC pair and the daily column.
inline constexpr std::size_t kSettingCount = 18;
constexpr std::array<TSetting, kSettingCount> AllSettings() {
  std::array<TSetting, kSettingCount> all{};
  for (int day = 0; day < 7; ++day) {
    all[static_cast<std::size_t>(2 * day)] = TSetting::On(day);
    all[static_cast<std::size_t>(2 * day + 1)] = TSetting::Off(day);
  }
  all[14] = {TSetting::CecAddress, 0};
  all[15] = {TSetting::TvInput, 0};
  all[16] = {TSetting::DailyPowerOn, 0};
  all[17] = {TSetting::DailyPowerOff, 0};
  return all;
}

// What a settings field may show, and when. One state per setting, kept here and nowhere
// else:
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
// Moves: Shown, Refused, Queued or Sent → Typing on a user's edit only; the setting then
// belongs to the connection shown at that moment, and a send of it for any other is refused.
// Leaving a Typing field: a taken edit → Sent(id) for the fields of its setting; nothing to
// write → Shown; busy → Queued; refused (not connected, or for an earlier connection) or an
// invalid text → Refused. Sent(id) once its outcome is in: stored → Shown; anything else →
// Refused. A change of the connection: Queued fields, and Typing fields without the focus →
// Refused (not sent); a Typing field that has the focus keeps its text and its connection.
enum TFieldPhase : std::uint8_t { fpShown, fpTyping, fpQueued, fpSent, fpRefused };

struct TFieldEdit {
  TFieldPhase Phase = fpShown;
  TEditId Id = kNoEdit;          // for fpSent
  std::uint32_t Connection = 0;  // the connection the user's text was made for
  QString Settled;               // the text shown when it last left Typing or was reloaded
};

// The states of every setting's field. The window hands over the text its field shows where a
// move needs it; the model holds no widget.
class TFieldEdits {
 public:
  const TFieldEdit& Get(TSetting Setting) const { return FEdits[Index(Setting)]; }
  TFieldPhase Phase(TSetting Setting) const { return Get(Setting).Phase; }
  // A move to any state but Typing; Shown is the field's text at this moment, its settled text.
  void Set(TSetting Setting, TFieldPhase Phase, const QString& Shown, TEditId Id = kNoEdit) {
    TFieldEdit& e = FEdits[Index(Setting)];
    e.Phase = Phase;
    e.Id = Phase == fpSent ? Id : kNoEdit;
    e.Settled = Shown;
  }
  // The user changed the field for the connection shown; text still being changed keeps the
  // connection it was begun for.
  void Typed(TSetting Setting, std::uint32_t Connection) {
    TFieldEdit& e = FEdits[Index(Setting)];
    if (!HoldsUserText(Setting)) e.Connection = Connection;
    e.Phase = fpTyping;
    e.Id = kNoEdit;
  }
  // The reload wrote the device's value, Shown, into the field.
  void Reloaded(TSetting Setting, const QString& Shown) { FEdits[Index(Setting)].Settled = Shown; }
  // True for Qt's activated of a field that shows, as Shown, what it showed when it last
  // settled.
  bool Echo(TSetting Setting, const QString& Shown) const {
    const TFieldEdit& e = Get(Setting);
    return e.Phase != fpTyping && Shown == e.Settled;
  }
  // True while the field holds what the user typed and has not been settled: the reload
  // leaves it, and an edit of its setting reads its text instead of the device's value.
  bool HoldsUserText(TSetting Setting) const {
    const TFieldPhase phase = Phase(Setting);
    return phase == fpTyping || phase == fpQueued;
  }
  // True when the reload may write the device's value into the field.
  bool ShowsDevice(TSetting Setting) const {
    const TFieldPhase phase = Phase(Setting);
    return phase == fpShown || phase == fpRefused;
  }

 private:
  static constexpr std::size_t Index(TSetting Setting) {
    switch (Setting.Kind) {
      case TSetting::PowerOn:
        return static_cast<std::size_t>(2 * Setting.Day);
      case TSetting::PowerOff:
        return static_cast<std::size_t>(2 * Setting.Day + 1);
      case TSetting::CecAddress:
        return 14;
      case TSetting::TvInput:
        return 15;
      case TSetting::DailyPowerOn:
        return 16;
      case TSetting::DailyPowerOff:
        return 17;
    }
    return 0;
  }

  std::array<TFieldEdit, kSettingCount> FEdits;
};

}  // namespace qev
