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
#include <memory>
#include <optional>
#include <vector>

#include "control/qev_control.h"
#include "link/port_info.h"
#include "link/port_list.h"
#include "protocol/packets.h"
#include "texts/shown_text.h"
#include "texts/time_text.h"
#include "ui/field_edits.h"
#include "ui/port_choice.h"
#include "ui/schedule_grid.h"
#include "ui/status_line.h"
#include "ui/window_texts.h"

class QAction;
class QComboBox;
class QCompleter;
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

// The configuration window: the layout of its controls, the menu, the commands, and the tick
// that ties its parts together: the schedule grid (TScheduleGrid), which works the settings
// fields, and the status line (TStatusLine), which says what happened. Its controls have fixed
// places in logical pixels, laid out for the window's 11-pixel font, and are scaled uniformly
// by LayoutScale() so that every caption fits with the fonts at hand.
class TfMain : public QMainWindow {
  Q_OBJECT

 public:
  explicit TfMain(TPortLister Lister = SystemPortList, TPortDescriber Describer = SystemPortInfo,
                  QWidget* Parent = nullptr);
  ~TfMain() override;

 signals:
  // Emitted on the controller's worker when it told of a change; queued onto the window's thread.
  void ChangeTold();

 public:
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
  // The schedule grid's fields (see TScheduleFields), which FGrid works.
  QComboBox* DailyPowerOnField = nullptr;
  QComboBox* DailyPowerOffField = nullptr;
  using TDayRow = qev::TDayRow;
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
  // What the status bar says (see TStatusLine), and showing Text there.
  QString StatusText() const { return FStatus->Text(); }
  void ShowStatus(const QString& Text) { FStatus->Show(Text); }
  // The controller, or null once the window has closed.
  TQEVControl* Control() const { return FControl.get(); }
  // True once the window, after its first frame, has read the machine's ports into the port
  // field and started its controller's worker.
  bool StartedAfterFirstFrame() const { return FStarted; }

  // One refresh tick: the outcomes of what was sent, a change of the connection, or the steady
  // refresh. The tick timer runs it once a second from the window's creation to its close, and
  // while it runs the window shows each change the controller tells of at once as well.
  void Tick();
  // The tick timer; whoever paces the ticks itself (a test, a measurement) stops it, and with
  // it the showing of changes as they are told.
  QTimer* TickTimer() const { return FTickTimer; }

  // Enables or disables every control of a panel.
  void SetPanelEnabled(QWidget* Panel, bool Enabled);

  // The port given at start: the machine's ports listed in the field and the worker started
  // now rather than after the first frame, then Port shown in the field and connected to, as
  // if typed and Подключиться pressed.
  void ConnectAtStart(const QString& Port);
  // Connects to the port Typed names (see ResolvePortName); false when the controller refused.
  bool ConnectTyped(const std::string& Typed);

  // How far the device's clock is ahead of the PC's local time Pc, in milliseconds, from their
  // calendar fields; a device clock that is no valid date or time counts as the year 2000's
  // first moment.
  static std::int64_t ClockDriftMs(const TCalendarTime& Pc, const TDeviceTime& Device);

 protected:
  void showEvent(QShowEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;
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
  // Fills the port field with the machine's ports, the first one the search would try chosen.
  void FillPortField();
  void RefreshPortList();
  // The port field's text for Подключиться and Автопоиск pressed before the first frame came:
  // the machine's ports read into the field and the worker started first.
  QString PortFieldText();
  // After the first frame (or when asked before it): the port field filled while it still holds
  // the list it was made with, the controller's worker started.
  void ListAfterFirstFrame();
  // Each item's tooltip, and the field's own for its current text, say what the system knows
  // of the port; the items themselves stay the bare paths that are connected to. Listed is the
  // machine's list as just read.
  void DescribePorts(const std::vector<std::string>& Listed);
  void DescribeCurrentPort();

  // The steps of a tick. LoadConnectedDevice shows what a new connection read.
  void LoadConnectedDevice();
  // SettleOutcomes gives the edits whose outcome came in (Edits) and the
  // texts of the rest; ShowConnectionChange is true when it found a change and showed it, with
  // what SettleOutcomes found after the state's text.
  QString SettleOutcomes(TSettledEdits& Edits);
  // Shows what the controller holds now; true when connected and steady (see Tick).
  bool ShowController();
  void ControllerChanged();
  bool ShowConnectionChange(const TSettledEdits& Edits, const QString& NotTaken);
  void ShowClock();
  void ShowStatusAndCec();
  // While the device leaves a request unanswered and it is sent again, the status bar names it;
  // the state's text comes back once the retry is over.
  void ShowRetry();
  // The connection's state at the last look, as the status bar words it.
  QString StateText() const;
  QString RequestName(TEditId Id) const;

  // The buttons and the menu.
  void ConnectClicked();
  void SearchClicked();
  void ShowAbout();
  // Saves what the device holds to a file the user picks, and loads such a file as the user's
  // edits (main_window_settings_file.cpp).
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
  // all the same, or a signal ends the program).
  bool MayClose();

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
  std::unique_ptr<TStatusLine> FStatus;
  std::uint8_t FShownState = 0;
  // The controller's connection count when the shown values were loaded: every request names
  // it, so that the controller refuses one made on the fields of a previous device.
  std::uint32_t FShownConnections = 0;
  // The schedule grid and the CEC pair: their fields' states and edits.
  std::unique_ptr<TScheduleGrid> FGrid;
  // Commands asked of the device on the shown connection, until their outcome is in.
  std::vector<TAsked> FAsked;
  std::optional<TWaitingCommand> FWaitingCommand;
  std::optional<TTvFollowUp> FTvFollowUp;
  bool FClosing = false;
  QTimer* FTickTimer = nullptr;
  // Where the settings file's dialog starts: the folder of the last file chosen.
  QString FSettingsFolder;
  std::optional<TLoadWatch> FLoad;

  std::vector<TPlacement> FPlacements;
  // The schedule's column captions: the daily column's, then Monday's to Sunday's.
  std::vector<QLabel*> FColumnCaptions;
  QWidget* FClient = nullptr;
  // Lent to each editable field's text box as it is made, then taken back: no field completes.
  QCompleter* FNoCompletion = nullptr;
  double FScale = 1.0;
  int FTimeLabelRoom = 0;
  bool FCentred = false;
  // Set by each show: the next paint is the frame after which the ports are read, and the
  // port field holds the list it was made with until then.
  bool FFramePending = false;
  bool FPortsPending = true;
  bool FStarted = false;
};

}  // namespace qev
