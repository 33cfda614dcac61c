#pragma once

#include <QDateTime>
#include <QDeadlineTimer>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QTime>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include "control/qev_control.h"
#include "link/port_info.h"
#include "link/port_list.h"
#include "protocol/qcr_packets.h"
#include "texts/shown_text.h"
#include "texts/time_text.h"
#include "ui/field_edits.h"
#include "ui/port_choice.h"
#include "ui/window_texts.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;
class QTimer;

namespace qev {

namespace profile {
struct TSettings;
}

// The configuration window. Its controls have fixed places in logical pixels, laid out for the
// window's 11-pixel font, and are scaled uniformly by LayoutScale() so that every caption fits
// with the fonts at hand.
class TfMain : public QMainWindow {
  Q_OBJECT

 public:
  explicit TfMain(TPortLister Lister = SystemPortList, TPortDescriber Describer = SystemPortInfo,
                  QWidget* Parent = nullptr);
  ~TfMain() override;

  // Connection panel.
  QFrame* ConnectionPanel = nullptr;
  QLabel* PortCaption = nullptr;
  QComboBox* PortField = nullptr;
  QPushButton* ConnectButton = nullptr;
  QPushButton* SearchButton = nullptr;

  // Settings panel.
  QFrame* SettingsPanel = nullptr;
  QLabel* DeviceNameLabel = nullptr;
  QLabel* ClockLabel = nullptr;
  QPushButton* SyncClockButton = nullptr;
  // The clock's drift from the PC's in seconds, beside Синхронизировать; the button's accessible
  // description says the clock and its drift to a screen reader.
  QLabel* DriftLabel = nullptr;
  QLabel* PlayerLabel = nullptr;
  QLabel* WorkModeLabel = nullptr;
  QComboBox* CecAddressField = nullptr;
  QComboBox* TvInputField = nullptr;
  QLabel* PowerOnCaption = nullptr;
  QLabel* PowerOffCaption = nullptr;
  // The daily column: a time picked or typed there is copied into every day of its row.
  QComboBox* DailyPowerOnField = nullptr;
  QComboBox* DailyPowerOffField = nullptr;
  // A day of the weekly schedule: its power-on and power-off fields.
  struct TDayRow {
    QComboBox* PowerOn = nullptr;
    QComboBox* PowerOff = nullptr;
  };
  // The schedule by the protocol's day number (0 Sunday to 6 Saturday); the grid shows the
  // days Monday first, in kGridDays order.
  std::array<TDayRow, 7> Days{};
  QPushButton* TvOnButton = nullptr;
  QPushButton* TvOffButton = nullptr;
  QPushButton* TvStatusButton = nullptr;

  QStatusBar* StatusBar = nullptr;
  QLabel* StatusPanel = nullptr;  // the status bar's one panel

  QMenu* ControlMenu = nullptr;    // "Управление"
  QAction* ExitAction = nullptr;   // "Выход"
  QMenu* HelpMenu = nullptr;       // "Справка"
  QAction* AboutAction = nullptr;  // "О программе..."
  QAction* StatusDetailsAction = nullptr;  // "Подробнее о состоянии...": the whole status
  // Управление's entries above Выход: "Сохранить настройки в файл…", "Загрузить настройки из
  // файла…".
  QAction* SaveSettingsAction = nullptr;
  QAction* LoadSettingsAction = nullptr;

  // The factor by which the layout was scaled (1 or more).
  double LayoutScale() const { return FScale; }
  // The text of the status bar's panel.
  QString StatusText() const;
  // Shows Text in the status bar's panel and tells a screen reader of the change.
  void ShowStatus(const QString& Text);
  // The controller, or null once the window has closed.
  TQEVControl* Control() const { return FControl.get(); }

  // One refresh tick: the outcomes of what was sent, a change of the connection, or the steady
  // refresh. The tick timer runs it once a second from the window's creation to its close, and
  // while it runs the window shows each change the controller tells of at once as well.
  void Tick();
  // The tick timer; whoever paces the ticks itself (a test, a measurement) stops it, and with
  // it the showing of changes as they are told.
  QTimer* TickTimer() const { return FTickTimer; }

  // Enables or disables every control of a panel.
  void SetPanelEnabled(QWidget* Panel, bool Enabled);

  // Connects to the port Typed names (see ResolvePortName); false when the controller refused.
  bool ConnectTyped(const std::string& Typed);

  // One time of the grid: enabled flag, second, minute, hour.
  struct TTimeField {
    std::uint8_t Enabled = 0;
    std::uint8_t Second = 0;
    std::uint8_t Minute = 0;
    std::uint8_t Hour = 0;
  };

  // How far the device's clock is ahead of the PC's local time Pc, in milliseconds, from their
  // calendar fields; a device clock that is no valid date or time counts as the year 2000's
  // first moment.
  static std::int64_t ClockDriftMs(const TCalendarTime& Pc, const TDeviceTime& Device);

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  struct TPlacement {
    QWidget* Widget;
    QRect Layout;                  // in logical pixels, before scaling
    std::vector<QString> Samples;  // label texts the label must be able to show
  };

  void CreateControls();
  void CreateMenu();
  void NameControls();
  void ApplyGeometry();
  void WidenLabelsToTheirRow();
  double ScaleThatFits() const;
  void PlaceScaled();
  void SetTabOrder();
  QLabel* AddLabel(QWidget* Panel, const char* Name, const QString& Caption, int Left, int Top,
                   std::vector<QString> Samples = {});
  QPushButton* AddButton(QWidget* Panel, const char* Name, const QString& Caption, int Left,
                         int Top);
  QComboBox* AddCombo(QWidget* Panel, const QString& Name, bool Editable, const QStringList& Items,
                      int Left, int Top, int Width, QComboBox* Made = nullptr);
  // The field of a setting, and the setting a settings field edits.
  QComboBox* Field(TSetting Setting) const;
  std::optional<TSetting> SettingOf(const QObject* Field) const;
  // Fills the port field with the machine's ports, the first one the search would try chosen.
  void FillPortField();
  void RefreshPortList();
  // Each item's tooltip, and the field's own for its current text, say what the system knows
  // of the port; the items themselves stay the bare paths that are connected to.
  void DescribePorts();
  void DescribeCurrentPort();

  // A time field's time; raises EConvertError for a text that is not a time of day.
  TTimeField FieldTime(TSetting Setting) const;
  // The grid as the editors read it. The field the user left must read as a time; another
  // field the user changed that does not, and every field the user did not change, gives
  // Kept, the controller's value, so one mistake brings one box.
  TTimeField GridTime(TSetting Setting, std::optional<TSetting> Left, const TTimeField& Kept);
  bool HoldsFocus(TSetting Setting) const;
  // A move of the setting's state; the field's text at this moment is its settled text.
  void SetPhase(TSetting Setting, TFieldPhase Phase, TEditId Id = kNoEdit);
  void Reloaded(TSetting Setting);
  void MarkField(TSetting Setting, bool Unconfirmed, bool Impossible = false);
  // Empties a field of the daily column, which holds no value of the device.
  void ClearDaily(TSetting Daily);
  // Writes the grid's fields that show the device (TFieldEdits), sparing what the user is
  // editing: a regular reload leaves a field that has the focus; the load of a new connection
  // writes a focused field too unless it is being typed into, so nothing shown stems from the
  // previous device. Fields whose device value is unknown are marked.
  void ShowSchedule(bool NewConnection = false);
  void LoadConnectedDevice();
  void ShowCec();
  // The steps of a tick. SettleOutcomes gives the edits whose outcome came in (Edits) and the
  // texts of the rest; ShowConnectionChange is true when it found a change and showed it, with
  // what SettleOutcomes found after the state's text.
  // Settings by why the device did not take them, indexed by TNotTaken.
  using TNotTakenNames = std::array<QStringList, 4>;
  struct TSettledEdit {
    TEditId Id;
    QString Name;  // the setting's
    TNotTaken Why;
  };
  using TSettledEdits = std::vector<TSettledEdit>;
  QString SettleOutcomes(TSettledEdits& Edits);
  void SettleSetting(const std::array<TSetting, 2>& Settings, const QString& Name,
                     TSettledEdits& Edits);
  // The edits that connection Connection left without being known stored (Lost, the
  // controller's list, once that connection is lost), leaving out those that the device of the
  // next connection holds; empty for any other connection.
  static QString LostEditsText(const TLostEdits& Lost, std::uint32_t Connection);
  // The texts naming the settled edits that are not in Lost (whose text names the others:
  // AnyLost tells that there are some).
  static QStringList SettledTexts(const TSettledEdits& Edits, const TLostEdits& Lost,
                                  bool& AnyLost);
  // Shows what the controller holds now; true when connected and steady (see Tick).
  bool ShowController();
  void ControllerChanged();
  bool ShowConnectionChange(const TSettledEdits& Edits, const QString& NotTaken);
  QString ForgetUnsent(bool NewConnection);
  void ForgetMarks();
  void ShowClock();
  void ShowStatusAndCec();
  // While the device leaves a request unanswered and it is sent again, the status bar names it;
  // the state's text comes back once the retry is over.
  void ShowRetry();
  QString RequestName(TEditId Id) const;

  // What the user does to the settings fields, and the requests it makes.
  void FieldTyped(TSetting Setting);
  void FieldActivated(TSetting Setting);
  // A time of the daily column typed or picked: copied into every day of its row.
  void DailyEdited(TSetting Daily);
  // A field of the grid left to another control of the window.
  void FieldLeft(TSetting Setting);
  void CecPicked(TSetting Setting);
  bool IsCecList(const QComboBox* Combo) const;
  bool MoveInCecList(QComboBox* Combo, QEvent* Event);
  std::uint32_t EditConnection(std::initializer_list<TSetting> Settings) const;
  void ConnectFieldEdits();
  void SendDay(int Day, std::optional<TSetting> Left);
  void SendWeek();
  void SendCec();
  void SettleSend(TTake Take, TEditId Id, const std::array<TSetting, 2>& Settings,
                  const QString& Name);
  void SendQueued();

  // The buttons and the menu.
  void ConnectClicked();
  void SearchClicked();
  void ShowAbout();
  // The whole status text, which the panel may show cut (its tooltip has it too).
  void ShowStatusDetails();
  // Saves what the device holds to a file the user picks, and loads such a file as the user's
  // edits (main_settings_file.cpp).
  void SaveSettingsClicked();
  void LoadSettingsClicked();
  struct TAsked {
    TEditId Id;
    std::uint32_t Connection;  // the connection it was asked on
    TDeviceCommand Command;
  };
  // A command the device is asked to carry out; its outcome is looked at by the ticks.
  void AskDevice(TDeviceCommand Command);
  void Ask(const TTicket& Ticket, TDeviceCommand Command);
  void SettleAsked(QStringList& Texts);
  TTicket PostCommand(TDeviceCommand Command);
  // A command pressed while the controller was busy, sent by a tick once it is free, on the
  // connection it was pressed on.
  struct TWaitingCommand {
    TDeviceCommand Command;
    std::uint32_t Connection;
  };
  void SendWaitingCommand();
  // After the television is switched, the window asks its state itself, on the connection the
  // switch was made on, and again while the television reports a switching state, for a
  // bounded while. Before is what the switch's outcome said (its lack of an acknowledgement),
  // shown before each state; the state that ends it is told as the switch's outcome.
  struct TTvFollowUp {
    TDeviceCommand Switch = TDeviceCommand::TvOn;
    std::uint32_t Connection = 0;
    QDeadlineTimer Until;
    QDeadlineTimer NextAsk;
    QString Before;
    bool Asked = false;
  };
  void FollowTelevision(const TAsked& Asked, TEditResult Result);
  bool TvFollowUpEnds(TEditResult Result);
  // The text of a command whose outcome is in on the connection shown.
  QString AskedOutcomeText(const TAsked& Asked, TEditResult Result);
  void AskTvStateAfterSwitch();
  // The settings file (main_settings_file.cpp): the settings whose device value is not
  // confirmed, and the settings of a loaded file sent as the user's edits.
  QStringList SettingsNotConfirmed();
  QStringList EditSettings(const profile::TSettings& Settings);
  // A loaded file's settings, each until its outcome is in; then the status bar names the
  // whole result at once. A setting the user edits again meanwhile is the user's, not the
  // load's.
  struct TLoadItem {
    std::array<TSetting, 2> Unit;
    QString Name;  // as the status bar names it
    std::optional<TNotTaken> Why;
  };
  struct TLoadWatch {
    QString Path;
    std::vector<TLoadItem> Items;
  };
  // Records why the device did not take the setting Name when a load waits for it; false when
  // no load does.
  bool NoteLoadOutcome(const QString& Name, TNotTaken Why);
  // The load's whole result once every setting of it has its outcome, else empty.
  QString SettleLoad();

  void StartController();
  void EndController();
  // Closing: whether the window may close (nothing is being written, the user chose to close
  // all the same, or a signal ends the program); the settings whose edit the device has not
  // stored, by name, days in the grid's order and then the CEC parameters: a field in the
  // user's hands or queued, or one sent whose outcome is not in or was no store; and that one
  // field's part of it.
  bool MayClose();
  QStringList SettingsNotWritten();
  bool EditNotWritten(TSetting Setting);

  // Runs a handler so that no exception reaches Qt's event loop: a failure ends the handler and
  // shows the application's error box once control is back in the event loop.
  void Guarded(const std::function<void()>& Handler);
  // The slot that runs a handler of the window guarded, with the arguments given.
  template <typename... Params, typename... Args>
  auto GuardedSlot(void (TfMain::*Handler)(Params...), Args... Arguments) {
    return [this, Handler, Arguments...] {
      Guarded([this, Handler, Arguments...] { (this->*Handler)(Arguments...); });
    };
  }
  void ShowErrorBox(const QString& Message);

  TPortLister FLister;
  TPortDescriber FDescriber;
  // The port the user typed that the machine does not list, which the controller may open too.
  TNamedPort FNamedPort;
  std::unique_ptr<TQEVControl> FControl;
  // What the controller held at the last look, read at one moment.
  TControlSnapshot FSeen;
  // A change the worker told of waits to be shown.
  std::atomic<bool> FChangeQueued{false};
  std::uint8_t FShownState = 0;
  // The controller's connection count when the shown values were loaded: every request names
  // it, so that the controller refuses one made on the fields of a previous device.
  std::uint32_t FShownConnections = 0;
  // The state of every setting's field.
  TFieldEdits FFields;
  // The not-taken texts other than the lost edits' shown since the connection went down,
  // repeated with each state.
  QStringList FNotTakenWhileDown;
  // Commands asked of the device on the shown connection, until their outcome is in.
  std::vector<TAsked> FAsked;
  std::optional<TWaitingCommand> FWaitingCommand;
  std::optional<TTvFollowUp> FTvFollowUp;
  // The retry text the status bar shows, empty when none.
  QString FRetryText;
  bool FClosing = false;
  // While a key or the wheel moves through a closed CEC list: its pick is not written yet.
  bool FMovingInCecList = false;
  QTimer* FTickTimer = nullptr;
  // Where the settings file's dialog starts: the folder of the last file chosen.
  QString FSettingsFolder;
  std::optional<TLoadWatch> FLoad;

  std::vector<TPlacement> FPlacements;
  // The schedule's column captions: the daily column's, then Monday's to Sunday's.
  std::vector<QLabel*> FColumnCaptions;
  QWidget* FClient = nullptr;
  double FScale = 1.0;
  int FTimeLabelRoom = 0;
  bool FCentred = false;
};

}  // namespace qev
