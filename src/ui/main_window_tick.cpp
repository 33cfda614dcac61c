#include "ui/main_window.h"
#include "ui/widget_values.h"
#include "ui/window_texts.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <tuple>
#include <utility>

namespace qev {

namespace {

// The clock label's background while the device clock drifts from the PC's.
const QColor kDriftColour(128, 128, 0);
// A clock reading older than this is no longer shown as the device's clock: the refresh reads
// it every second, and a read that needs all its attempts takes under four.
constexpr std::uint32_t kClockShownMs = 5000;

// The device's time against the PC's at the moment of the read.
std::chrono::milliseconds Drift(const TClockReading& Reading) {
  return std::chrono::milliseconds(TfMain::ClockDriftMs(Reading.PcTime, Reading.Time));
}

// In whole seconds, truncated toward zero as the drift colour counts them.
std::int64_t DriftSeconds(const TClockReading& Reading) {
  return std::chrono::duration_cast<std::chrono::seconds>(Drift(Reading)).count();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Refresh.

// Each tick shows what the controller knows and, while connected, asks for the steady refresh.
void TfMain::Tick() {
  if (FControl && ShowController()) FControl->RequestRefresh();
}

// The worker told of a change: shown at once, once for all the changes told since the last.
// Whoever paces the ticks itself paces this too.
void TfMain::ControllerChanged() {
  FChangeQueued.store(false);
  if (FControl && !FClosing && FTickTimer->isActive()) ShowController();
}

// First the outcomes of what was sent (a drop at a loss shows while the connection is down),
// then what the controller holds, read at one moment after them: either a change of the
// connection is followed (and nothing else), or, while connected, the steady refresh is shown
// and true returned.
bool TfMain::ShowController() {
  TSettledEdits edits;
  QStringList texts(SettleOutcomes(edits));
  const QString loaded = SettleLoad();
  if (!loaded.isEmpty()) texts << loaded;
  texts.removeAll(QString());
  FSeen = FControl->Snapshot();
  if (ShowConnectionChange(edits, texts.join(QStringLiteral(". ")))) return false;
  // The lost edits are named from the controller's list, with each state too.
  const QString notTaken = FStatus->NotTakenText(edits, texts, FSeen.LostEdits, FShownConnections,
                                                 FShownState == stConnected);
  if (!notTaken.isEmpty()) {
    // While the connection is down the text says so too, and the fields concerned show the
    // last values read from the device.
    ShowStatus(FShownState == stConnected ? notTaken
                                          : StateText() + QStringLiteral(". ") + notTaken);
    FGrid->ShowSchedule(FSeen);
  }
  if (FShownState != stConnected) return false;
  FGrid->SendQueued();
  SendWaitingCommand();
  AskTvStateAfterSwitch();
  ShowClock();
  ShowStatusAndCec();
  FGrid->ShowSchedule(FSeen);
  ShowRetry();
  return true;
}

bool TfMain::ShowConnectionChange(const TSettledEdits& Edits, const QString& NotTaken) {
  const TConnectionState state = FSeen.State;
  // A reconnect may have gone from connected through connecting back to connected since the
  // last tick; the new connection is a change all the same.
  const std::uint32_t connections = FSeen.Connections;
  const bool newConnection = state == stConnected && connections != FShownConnections;
  if (state == FShownState && !newConnection) return false;
  // What the device did not take stays named through the states of a loss and its retries,
  // until a connection is made. A command asked before stays asked: its outcome (dropped or
  // cut off at the loss) is named once it is in; one still waiting to be sent never will be.
  // The edits that the loss left without being known stored are named with the new connection
  // too, unless its device holds them: their fields show what it read, unmarked (ForgetMarks).
  const std::uint32_t wasShown = FShownConnections;
  FShownState = state;
  FShownConnections = connections;
  FGrid->ShowConnection(FShownConnections, FShownState == stConnected);
  QStringList others;
  if (!NotTaken.isEmpty()) others << NotTaken;
  if (FWaitingCommand) others << CommandNotSentStatusText(FWaitingCommand->Command);
  FWaitingCommand.reset();
  FTvFollowUp.reset();
  const QString notSent = FGrid->ForgetUnsent(FShownState == stConnected);
  if (!notSent.isEmpty()) others << notSent;
  const QString notTaken =
      FStatus->ChangeText(Edits, others, FSeen.LostEdits, wasShown, FShownState == stConnected);
  QString text = ConnectionStateText(state, FSeen.PortName, FSeen.OpenError);
  if (const QString leftAlone =
          state == stNotFound ? SearchLeftAloneText(FSeen.SearchLog) : QString();
      !leftAlone.isEmpty()) {
    text += QStringLiteral(". ") + leftAlone;
  }
  if (!notTaken.isEmpty()) text += QStringLiteral(". ") + notTaken;
  if (FShownState == stConnected) {
    FGrid->ForgetMarks();
    LoadConnectedDevice();
  } else {
    SetPanelEnabled(SettingsPanel, false);
    SetCaption(DeviceNameLabel, tr("нет подключения"));
    FGrid->ShowSchedule(FSeen);
  }
  ShowStatus(text);
  return true;
}

// The fields sent as an edit whose outcome is in: stored, they show the device again; not
// taken, they show the device's value, marked, and the text returned names the settings: sent
// and not acknowledged, sent and cut off by the end of the connection (the device may hold
// either), or never sent; the edits that a lost connection left are named from the controller's
// list of them (LostEditsText).
QString TfMain::SettleOutcomes(TSettledEdits& Edits) {
  FGrid->SettleOutcomes(Edits);
  // A loaded file's setting is named with the whole load's result.
  std::erase_if(Edits,
                [this](const TSettledEdit& Edit) { return NoteLoadOutcome(Edit.Name, Edit.Why); });
  QStringList texts;
  SettleAsked(texts);
  return texts.join(QStringLiteral(". "));
}

// The commands asked of the device: the television's state is shown once answered, on the
// connection it was asked on; any command the device did not acknowledge, or that the end of
// a connection dropped or cut off, is named.
void TfMain::SettleAsked(QStringList& Texts) {
  std::vector<TAsked> waiting;
  const std::uint32_t connection = FControl->GetConnectionCount();
  for (const TAsked& asked : FAsked) {
    const TEditResult result = FControl->GetOutcome(asked.Id);
    // A state asked after a switch the device did not acknowledge says so first.
    if (asked.Command == TDeviceCommand::TvState && asked.Connection == connection &&
        result != erPending && FTvFollowUp && !FTvFollowUp->Before.isEmpty()) {
      Texts << FTvFollowUp->Before;
    }
    switch (result) {
      case erPending:
        waiting.push_back(asked);
        break;
      case erCutOff:
        Texts << CommandCutOffStatusText(asked.Command);
        break;
      case erDropped:
        Texts << CommandNotSentStatusText(asked.Command);
        break;
      default:
        // What was answered on the previous connection is that device's, not this one's.
        if (asked.Connection == connection || result != erStored) {
          const QString text = AskedOutcomeText(asked, result);
          if (!text.isEmpty()) Texts << text;
        }
        break;
    }
    FollowTelevision(asked, result);
  }
  FAsked = std::move(waiting);
}

// A command answered, or left unanswered: the clock's setting with the drift its clock read
// back shows; the television's state, as the outcome of the switch it follows once it settles.
QString TfMain::AskedOutcomeText(const TAsked& Asked, TEditResult Result) {
  const TClockReading reading = FControl->GetClockReading();
  const bool readBack =
      reading.Read && reading.Connection == Asked.Connection && reading.AgeMs <= kClockShownMs;
  switch (Asked.Command) {
    case TDeviceCommand::SyncTime:
      if (Result == erStored) {
        return readBack ? ClockSetStatusText(DriftSeconds(reading)) : ClockSetUnreadStatusText();
      }
      if (Result == erNotStored && readBack) return ClockNotSetStatusText(DriftSeconds(reading));
      break;
    case TDeviceCommand::TvState:
      if (Result != erStored) break;
      if (FTvFollowUp && TvFollowUpEnds(Result)) {
        return TvSwitchOutcomeText(FTvFollowUp->Switch, FControl->GetTvPowerState());
      }
      return TvPowerStatusText(FControl->GetTvPowerState());
    case TDeviceCommand::TvOn:
    case TDeviceCommand::TvOff:
      if (Result == erStored) return {};
      break;
  }
  return NotAnsweredStatusText(Asked.Command);
}

void TfMain::ShowRetry() {
  const TEditId id = FSeen.RetriedRequest;
  if (FStatus->ShowRetry(id == kNoEdit ? QString() : RequestName(id))) ShowStatus(StateText());
}

QString TfMain::StateText() const {
  return ConnectionStateText(FSeen.State, FSeen.PortName, FSeen.OpenError);
}

// The setting whose fields were sent as request Id, or the command asked as it.
QString TfMain::RequestName(TEditId Id) const {
  if (QString name = FGrid->SentName(Id); !name.isEmpty()) return name;
  for (const TAsked& asked : FAsked) {
    if (asked.Id == Id) return CommandCaption(asked.Command);
  }
  return {};
}

// Only a clock read on this connection and lately is the device's: otherwise the label is
// empty. The drift is the device's time against the PC's at the moment of the read.
void TfMain::ShowClock() {
  const TClockReading& reading = FSeen.Clock;
  const bool current =
      reading.Read && reading.Connection == FShownConnections && reading.AgeMs <= kClockShownMs;
  SetCaption(ClockLabel, current ? ClockText(reading.Time) : QString());
  // Like the other labels it is as wide as its text, so the drift colour marks the text only.
  ClockLabel->resize(std::min(ClockLabel->sizeHint().width(), FTimeLabelRoom),
                     ClockLabel->height());
  const std::chrono::milliseconds drift = current ? Drift(reading) : std::chrono::milliseconds(0);
  SetBackground(ClockLabel, ClockDrifts(drift) ? kDriftColour : ButtonColour());
  // The colour is not all: the drift in seconds beside the button, and said with the clock to a
  // screen reader on the button that sets it.
  SetCaption(DriftLabel, current ? DriftCaption(DriftSeconds(reading)) : QString());
  const QString description =
      current ? ClockDescription(ClockLabel->text(), DriftSeconds(reading)) : QString();
  if (SyncClockButton->accessibleDescription() != description) {
    SyncClockButton->setAccessibleDescription(description);
  }
}

// A pick the user made stays until its outcome is in.
void TfMain::ShowStatusAndCec() {
  SetCaption(PlayerLabel, PlayerText(FSeen.Status));
  SetCaption(WorkModeLabel, WorkModeText(FSeen.Status));
  FGrid->ShowCec(FSeen);
}

void TfMain::LoadConnectedDevice() {
  SetPanelEnabled(SettingsPanel, true);
  SetComboText(PortField, ToQString(ShownPortName(FSeen.PortName)));
  SetCaption(DeviceNameLabel, ToQString(PrintableText(FSeen.DeviceName)));
  SetCaption(PlayerLabel, PlayerText(FSeen.Status));
  SetCaption(WorkModeLabel, WorkModeText(FSeen.Status));
  FGrid->ShowCec(FSeen, true);
  FGrid->ShowSchedule(FSeen, true);
}

// Dates and times without a zone: a date-time of the local zone is invalid inside the hour
// that a spring-forward skips, which the device's clock (local time, set by hand or from a PC
// before the change) may well read.
std::int64_t TfMain::ClockDriftMs(const TCalendarTime& Pc, const TDeviceTime& Device) {
  QDate date(2000 + Device.Year, Device.Month, Device.Day);
  QTime time(Device.Hour, Device.Minute, Device.Second);
  if (!date.isValid() || !time.isValid()) {
    date = QDate(2000, 1, 1);
    time = QTime(0, 0);
  }
  const QDate pcDate(Pc.Year, Pc.Month, Pc.Day);
  const QTime pcTime(Pc.Hour, Pc.Minute, Pc.Second, Pc.Millisecond);
  constexpr std::int64_t kDayMs = 86'400'000;
  return (date.toJulianDay() - pcDate.toJulianDay()) * kDayMs + pcTime.msecsTo(time);
}

}  // namespace qev
