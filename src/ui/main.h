#pragma once

#include <QDateTime>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QTime>
#include <array>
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

// The configuration window. Controls keep their designer names; each carries its integer tag in
// the dynamic property "tag". All geometry is that of the 96-dpi design, scaled uniformly by
// LayoutScale() so that captions fit with the fonts at hand.
class TfMain : public QMainWindow {
  Q_OBJECT

 public:
  explicit TfMain(TPortLister Lister = SystemPortList, TPortDescriber Describer = SystemPortInfo,
                  QWidget* Parent = nullptr);
  ~TfMain() override;

  // Connection panel.
  QFrame* pnl_DeviceConnection = nullptr;
  QLabel* lblAdapterPort = nullptr;
  QComboBox* cbbAdapterPort = nullptr;
  QPushButton* btn_DeviceConnect = nullptr;
  QPushButton* btn_DeviceSearch = nullptr;

  // Settings panel.
  QFrame* pnl_DeviceSettings = nullptr;
  QLabel* lbl_DeviceName = nullptr;
  QLabel* lbl_Time = nullptr;
  QPushButton* btn_TimeSync = nullptr;
  QLabel* lbl_PlayerStatus = nullptr;
  QLabel* lbl_WorkMode = nullptr;
  QComboBox* cbb_LogicalAddr = nullptr;
  QComboBox* cbb_TVInput = nullptr;
  QLabel* lblPowerOnTime = nullptr;
  QLabel* lblPowerOffTime = nullptr;
  QComboBox* cbbPowerOnTime = nullptr;
  QComboBox* cbbPowerOffTime = nullptr;
  QComboBox* cbb_day0_power_on_time = nullptr;  // Monday
  QComboBox* cbb_day0_power_off_time = nullptr;
  QComboBox* cbb6 = nullptr;  // Tuesday
  QComboBox* cbb7 = nullptr;
  QComboBox* cbb8 = nullptr;  // Wednesday
  QComboBox* cbb9 = nullptr;
  QComboBox* cbb10 = nullptr;  // Thursday
  QComboBox* cbb11 = nullptr;
  QComboBox* cbb12 = nullptr;  // Friday
  QComboBox* cbb13 = nullptr;
  QComboBox* cbb14 = nullptr;  // Saturday
  QComboBox* cbb15 = nullptr;
  QComboBox* cbb16 = nullptr;  // Sunday
  QComboBox* cbb17 = nullptr;
  QPushButton* btn_TVPowerOn = nullptr;
  QPushButton* btn_TVPowerOff = nullptr;
  QPushButton* btn_TVGetStatus = nullptr;

  QStatusBar* status_bar = nullptr;
  QLabel* status_bar_panel0 = nullptr;  // the status bar's one panel

  QMenu* N2 = nullptr;    // "Управление"
  QAction* N5 = nullptr;  // "Выход"
  QMenu* N1 = nullptr;    // "Справка"
  QAction* N6 = nullptr;  // "О программе..."
  QAction* N7 = nullptr;  // "Подробнее о состоянии...": the whole status text
  // Управление's entries above Выход: "Сохранить настройки в файл…", "Загрузить настройки из
  // файла…".
  QAction* SaveSettingsAction = nullptr;
  QAction* LoadSettingsAction = nullptr;

  QTimer* tmr_update = nullptr;

  // The factor by which the design geometry was scaled (1 or more).
  double LayoutScale() const { return FScale; }
  // The text of the status bar's panel.
  QString StatusText() const;
  // Shows Text in the status bar's panel and tells a screen reader of the change.
  void ShowStatus(const QString& Text);
  // The controller, or null once the window has closed.
  TQEVControl* Control() const { return FControl.get(); }

  // One refresh tick; tmr_update calls it once a second.
  void tmr_updateTimer();
  // Writes the grid's fields that show the device (TFieldEdits), sparing what the user is
  // editing: a regular reload leaves a field that has the focus; the load of a new connection
  // writes a focused field too unless it is being typed into, so nothing shown stems from the
  // previous device. Fields whose device value is unknown are marked.
  void updateTimes(const std::array<TScheduleDay, 7>& Times, bool NewConnection = false);
  void cbbSetTimeByTag(int Tag, const QString& Text);
  // One time of the grid: enabled flag, second, minute, hour.
  struct TTimeField {
    std::uint8_t Enabled = 0;
    std::uint8_t Second = 0;
    std::uint8_t Minute = 0;
    std::uint8_t Hour = 0;
  };
  // Raises EConvertError for a text that is not a time of day.
  void cbbGetTimeByTag(int Tag, std::uint8_t& Enabled, std::uint8_t& Second, std::uint8_t& Minute,
                       std::uint8_t& Hour);
  static QString TimeToText(std::uint8_t Second, std::uint8_t Minute, std::uint8_t Hour);
  static QString ClockToText(const TDeviceTime& Time);
  static QDateTime ClockToDateTime(const TDeviceTime& Time);

  void PanelControlsSetEnabled(QWidget* Panel, bool Enabled);
  void GetComPortList();

  // Editors and commands. Sender is the control that fired.
  void cbbPowerOnTimeChange(QObject* Sender);
  void cbbPowerOnTimeExit(QObject* Sender);
  void cbb_day0_power_on_timeExit(QObject* Sender);
  void cbb_LogicalAddrChange(QObject* Sender);
  void btn_DeviceConnectClick();
  // Connects to the port Typed names (see PortToOpen); false when the controller refused.
  bool ConnectTyped(const std::string& Typed);
  void btn_DeviceSearchClick();
  void btn_TimeSyncClick();
  void btn_TVPowerOnClick();
  void btn_TVPowerOffClick();
  void btn_TVGetStatusClick();
  void N5Click();
  // Saves what the device holds to a file the user picks, and loads such a file as the user's
  // edits (main_settings_file.cpp).
  void SaveSettingsClick();
  void LoadSettingsClick();
  void N6Click();
  void N7Click();

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  struct TPlacement {
    QWidget* Widget;
    QRect Design;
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
  QComboBox* AddCombo(QWidget* Panel, const char* Name, bool Editable, const QStringList& Items,
                      int Tag, int Left, int Top, int Width, QComboBox* Made = nullptr);
  QComboBox* GridCombo(int Tag) const;
  void RefreshPortList();
  // Each item's tooltip, and the field's own for its current text, say what the system knows
  // of the port; the items themselves stay the bare paths that are connected to.
  void DescribePorts();
  void DescribeCurrentPort();

  // The grid as the editors read it. The field the user left must read as a time; another
  // field the user changed that does not, and every field the user did not change, gives
  // Kept, the controller's value, so one mistake brings one box.
  TTimeField GridTime(int Tag, const QObject* Left, const TTimeField& Kept);
  std::array<QComboBox*, 2> DayFields(int Day) const;
  bool HoldsFocus(const QComboBox* Combo) const;
  void MarkField(QComboBox* Field, bool Unconfirmed);
  void LoadConnectedDevice();
  // The steps of a tick. ShowConnectionChange is true when it found a change and showed it,
  // with NotTaken (what SettleOutcomes found) after the state's text.
  QString SettleOutcomes();
  bool ShowConnectionChange(const QString& NotTaken);
  QString ForgetUnsent(bool NewConnection);
  void ShowClock();
  void ShowStatusAndCec();
  // While the device leaves a request unanswered and it is sent again, the status bar names it;
  // the state's text comes back once the retry is over.
  void ShowRetry();
  QString RequestName(TEditId Id) const;
  // The editors' requests and what their answers do to the fields.
  void FieldTyped(QComboBox* Field);
  void FieldActivated(QComboBox* Field);
  std::uint32_t EditConnection(std::initializer_list<const QComboBox*> Fields) const;
  void ConnectFieldEdits();
  void SendDay(int Day, const QObject* Left);
  void SendWeek();
  void SendCec();
  void SettleSend(TTake Take, TEditId Id, const std::array<QComboBox*, 2>& Fields,
                  const QString& Setting);
  void SendQueued();
  struct TAsked {
    TEditId Id;
    std::uint32_t Connection;  // the connection it was asked on
    TDeviceCommand Command;
  };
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
  // The settings file (main_settings_file.cpp): the settings whose device value is not
  // confirmed, and the settings of a loaded file sent as the user's edits.
  QStringList SettingsNotConfirmed();
  QStringList EditSettings(const profile::TSettings& Settings);

  void FormCreate();
  void FormShow();
  void FormClose();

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
  std::uint8_t FShownState = 0;
  // The controller's connection count when the shown values were loaded: every request names
  // it, so that the controller refuses one made on the fields of a previous device.
  std::uint32_t FShownConnections = 0;
  // The state of every settings field.
  TFieldEdits FFields;
  // The not-taken texts shown since the connection went down, repeated with each state.
  QStringList FNotTakenWhileDown;
  // Commands asked of the device on the shown connection, until their outcome is in.
  std::vector<TAsked> FAsked;
  std::optional<TWaitingCommand> FWaitingCommand;
  // The retry text the status bar shows, empty when none.
  QString FRetryText;
  bool FClosing = false;
  // Where the settings file's dialog starts: the folder of the last file chosen.
  QString FSettingsFolder;

  std::vector<TPlacement> FPlacements;
  // The schedule's column captions: the daily column's, then Monday's to Sunday's.
  std::vector<QLabel*> FColumnCaptions;
  QWidget* FClient = nullptr;
  double FScale = 1.0;
  int FTimeLabelRoom = 0;
  bool FCentred = false;
};

}  // namespace qev
