#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include "control/qev_control.h"
#include "ui/field_edits.h"
#include "ui/status_line.h"

class QComboBox;
class QEvent;

namespace qev {

namespace profile {
struct TSettings;
}

// A day of the weekly schedule: its power-on and power-off fields.
struct TDayRow {
  QComboBox* PowerOn = nullptr;
  QComboBox* PowerOff = nullptr;
};

// The fields that edit the device's settings, made and placed by the window: the weekly
// schedule grid, its daily column, and the CEC pair beside it, whose edits go through the same
// states and the same queue.
struct TScheduleFields {
  // By the protocol's day number (0 Sunday to 6 Saturday); the grid shows the days Monday
  // first, in kGridDays order.
  std::array<TDayRow, 7> Days{};
  // The daily column: a time picked or typed there is copied into every day of its row.
  QComboBox* DailyPowerOn = nullptr;
  QComboBox* DailyPowerOff = nullptr;
  QComboBox* CecAddress = nullptr;
  QComboBox* TvInput = nullptr;
};

// The schedule grid: what its fields show (the device's values, marked where they are not
// known or not taken), the state of each (TFieldEdits), and the edits the user makes in them,
// sent as a day, the week or the CEC pair, or queued while the controller is busy. It tells
// the status line what it could not send; everything else it reports, the window asks for.
class TScheduleGrid : public QObject {
 public:
  // Runs a handler of the grid so that no exception reaches Qt's event loop.
  using TGuard = std::function<void(const std::function<void()>&)>;

  // Control is the window's controller, null once the window has closed.
  TScheduleGrid(const TScheduleFields& Fields, const std::unique_ptr<TQEVControl>& Control,
                TStatusLine& Status, TGuard Guard, QObject* Parent = nullptr);

  // The field of a setting, and the setting a field edits.
  QComboBox* Field(TSetting Setting) const;
  std::optional<TSetting> SettingOf(const QObject* Field) const;
  const TFieldEdits& Edits() const { return FEdits; }

  // The connection the fields show (the controller's connection count when they were loaded,
  // which every request names) and whether it is up; set at each change of the connection.
  void ShowConnection(std::uint32_t Connections, bool Connected);

  // Writes the fields that show the device (TFieldEdits), sparing what the user is editing: a
  // regular reload leaves a field that has the focus; the load of a new connection writes a
  // focused field too unless it is being typed into, so nothing shown stems from the previous
  // device. Fields whose device value is unknown are marked.
  // Seen is what the controller held at the window's last look.
  void ShowSchedule(const TControlSnapshot& Seen, bool NewConnection = false);
  // The device's CEC pair in its fields, unless the user's edit of it is under way or, but at
  // a new connection, one of its lists is open; marked while unconfirmed.
  void ShowCec(const TControlSnapshot& Seen, bool NewConnection = false);

  // The fields sent as an edit whose outcome is in: stored, they show the device again; not
  // taken, they show the device's value, marked, and Edits gets the setting with why.
  void SettleOutcomes(TSettledEdits& Edits);
  // At a change of the connection: what the user changed and did not send is dropped; the
  // text naming it, or empty.
  QString ForgetUnsent(bool NewConnection);
  // At a new connection: a mark belongs to the connection it was made on.
  void ForgetMarks();
  // One queued edit a tick, when the controller is free.
  void SendQueued();
  // The setting whose fields were sent as request Id, or empty.
  QString SentName(TEditId Id) const;

  // A field of the grid left to another control of the window: a typed edit is sent.
  void FieldLeft(TSetting Setting);
  // Whether Combo is a field of the CEC pair; a key or the wheel on it, as the window's event
  // filter gets them, moves its closed list's choice without writing it (true when the field
  // took the event): the choice is written once it settles.
  bool IsCecList(const QComboBox* Combo) const;
  bool MoveInCecList(QComboBox* Combo, QEvent* Event);

  // The settings whose edit the device has not stored, by name, days in the grid's order and
  // then the CEC parameters: a field in the user's hands or queued, or one sent whose outcome
  // is not in or was no store.
  QStringList NotWritten() const;
  // The settings whose device value is not known to be what the controller shows: a field in
  // the user's hands or queued, an edit sent and not yet answered, or a value unconfirmed.
  QStringList NotConfirmed() const;
  // A setting of a loaded file that went as the user's edit: its fields and its name.
  struct TLoaded {
    std::array<TSetting, 2> Unit;
    QString Name;
  };
  // Each setting of Settings that differs from what the device holds (or whose device value is
  // unknown) goes as the user's edit, as when the user left its field.
  std::vector<TLoaded> Load(const profile::TSettings& Settings);

 private:
  // A time field's time (not used for the list's first entry); raises EConvertError for a text
  // that is not a time of day.
  TSwitchTime FieldTime(TSetting Setting) const;
  // The grid as the editors read it. The field the user left must read as a time; another
  // field the user changed that does not, and every field the user did not change, gives
  // Kept, the controller's value, so one mistake brings one box.
  TSwitchTime GridTime(TSetting Setting, std::optional<TSetting> Left, const TSwitchTime& Kept);
  bool HoldsFocus(TSetting Setting) const;
  // A move of the setting's state; the field's text at this moment is its settled text.
  void SetPhase(TSetting Setting, TFieldPhase Phase, TEditId Id = kNoEdit);
  void Reloaded(TSetting Setting);
  void MarkField(TSetting Setting, bool Unconfirmed, bool Impossible = false);
  void ShowDay(int Day, const TScheduleDay& Times, bool Unconfirmed, bool NewConnection);
  void ShowCecValues(const TCecParams& Cec);
  // Empties a field of the daily column, which holds no value of the device.
  void ClearDaily(TSetting Daily);
  void SettleSetting(const std::array<TSetting, 2>& Settings, const QString& Name,
                     TSettledEdits& Edits);
  bool EditNotWritten(TSetting Setting) const;

  // What the user does to the fields, and the requests it makes.
  void ConnectEdits();
  void FieldTyped(TSetting Setting);
  void FieldActivated(TSetting Setting);
  // A time of the daily column typed or picked: copied into every day of its row.
  void DailyEdited(TSetting Daily);
  void CecPicked(TSetting Setting);
  std::uint32_t EditConnection(std::initializer_list<TSetting> Settings) const;
  void SendDay(int Day, std::optional<TSetting> Left);
  void SendWeek();
  void SendCec();
  void SettleSend(TTake Take, TEditId Id, const std::array<TSetting, 2>& Settings,
                  const QString& Name);

  TScheduleFields FFields;
  const std::unique_ptr<TQEVControl>& FControl;
  TStatusLine& FStatus;
  TGuard FGuard;
  // The state of every setting's field.
  TFieldEdits FEdits;
  std::uint32_t FShownConnections = 0;
  bool FConnected = false;
  // While a key or the wheel moves through a closed CEC list: its pick is not written yet.
  bool FMovingInCecList = false;
};

}  // namespace qev
