#include "ui/accessibility.h"
#include "ui/icon_style.h"
#include "ui/main_window.h"
#include "ui/port_combo.h"
#include "ui/widget_values.h"
#include "ui/window_texts.h"

#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace qev {

namespace {

// The layout in logical pixels, before scaling.
constexpr int kClientWidth = 749;
// The status bar holds two lines of the window's font, so that the longest status texts (an
// open failure's advice with a by-id port path) wrap instead of being cut.
constexpr int kClientHeight = 306;
constexpr int kStatusBarTop = 276;
constexpr int kStatusLines = 2;
constexpr int kLabelHeight = 13;
constexpr int kButtonWidth = 121;
constexpr int kButtonHeight = 25;
constexpr int kComboHeight = 21;
constexpr int kGridComboWidth = 73;

QStringList ScheduleItems(const QString& None) {
  QStringList items{None};
  for (int hour = 0; hour < 24; ++hour) items << QString::asprintf("%.2d:00", hour);
  return items;
}

// What a button's or a combo box's size hint depends on beside the style and the font, which
// the whole window shares: its kind, the room it is given, its texts.
QStringList SizeKey(const QWidget* Widget, QSize Room) {
  QStringList key{QString::number(Room.width()), QString::number(Room.height())};
  if (const auto* button = qobject_cast<const QPushButton*>(Widget)) {
    key << QStringLiteral("button") << button->text();
  } else if (const auto* combo = qobject_cast<const QComboBox*>(Widget)) {
    key << (combo->isEditable() ? QStringLiteral("editable") : QStringLiteral("list"));
    for (int i = 0; i < combo->count(); ++i) key << combo->itemText(i);
  }
  return key;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction: the controls at their logical positions, then the controller.

TfMain::TfMain(TPortLister Lister, TPortDescriber Describer, QWidget* Parent)
    : QMainWindow(Parent), FLister(std::move(Lister)), FDescriber(std::move(Describer)) {
  setObjectName(QStringLiteral("configurationWindow"));
  setWindowTitle(TitleText());
  // Fixed size, system menu and minimise button only.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  QFont font;
  font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
  font.setPixelSize(11);
  setFont(font);

  ReadIconsWhenDrawn();
  CreateControls();
  CreateMenu();
  NameControls();
  ApplyGeometry();
  SetTabOrder();
  PortField->setFocus();
  StartController();
}

// QWidget's destructor deletes the fields after this one has run, and a field can still signal
// then (a list open when the window goes picks its entry): their connections to the window end
// here, while it is whole.
TfMain::~TfMain() {
  for (QObject* child : findChildren<QObject*>())
    QObject::disconnect(child, nullptr, this, nullptr);
  EndController();
}

QLabel* TfMain::AddLabel(QWidget* Panel, const char* Name, const QString& Caption, int Left,
                         int Top, std::vector<QString> Samples) {
  auto* label = new QLabel(Caption, Panel);
  label->setObjectName(QLatin1String(Name));
  // Captions carry texts from outside (the device's name, port names), never markup.
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  Samples.push_back(WithoutMnemonic(Caption));
  // The width is the room up to the next control on the label's row, found in ApplyGeometry.
  FPlacements.push_back({label, QRect(Left, Top, 0, kLabelHeight), std::move(Samples)});
  return label;
}

QPushButton* TfMain::AddButton(QWidget* Panel, const char* Name, const QString& Caption, int Left,
                               int Top) {
  auto* button = new QPushButton(Caption, Panel);
  button->setObjectName(QLatin1String(Name));
  button->setAutoDefault(false);
  FPlacements.push_back(
      {button, QRect(Left, Top, kButtonWidth, kButtonHeight), std::vector<QString>{}});
  return button;
}

QComboBox* TfMain::AddCombo(QWidget* Panel, const QString& Name, bool Editable,
                            const QStringList& Items, int Left, int Top, int Width,
                            QComboBox* Made) {
  QComboBox* combo = Made != nullptr ? Made : new QComboBox(Panel);
  combo->setObjectName(Name);
  if (Editable) {
    // A plain text field: no completion, and Enter never adds the text to the list. A text box
    // given with a completer keeps the combo box from building one of its own (and its list's
    // popup, built when first opened), so the one shared completer is lent and taken back.
    auto* edit = new QLineEdit(combo);
    edit->setPalette(combo->palette());
    edit->setCompleter(FNoCompletion);
    combo->setLineEdit(edit);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);
  }
  combo->setMaxVisibleItems(8);
  combo->addItems(Items);
  FPlacements.push_back({combo, QRect(Left, Top, Width, kComboHeight), std::vector<QString>{}});
  return combo;
}

void TfMain::CreateControls() {
  FNoCompletion = new QCompleter(this);
  FClient = new QWidget(this);
  FClient->setObjectName(QStringLiteral("client"));
  setCentralWidget(FClient);

  // Creation order is the stacking order: settings panel, then the connection panel above it.
  SettingsPanel = new QFrame(FClient);
  SettingsPanel->setObjectName(QStringLiteral("settingsPanel"));
  FPlacements.push_back({SettingsPanel, QRect(0, 39, 753, 242), {}});

  ConnectionPanel = new QFrame(FClient);
  ConnectionPanel->setObjectName(QStringLiteral("connectionPanel"));
  FPlacements.push_back({ConnectionPanel, QRect(0, 0, 745, 33), {}});

  // Connection panel.
  QWidget* connection = ConnectionPanel;
  PortCaption = AddLabel(connection, "portCaption", tr("&Порт подключения устройства"), 8, 12);
  QStringList initialPorts;
  const std::vector<std::string> initialPaths = InitialPortPaths();
  for (const std::string& path : initialPaths) initialPorts << ToQString(path);
  PortField = AddCombo(connection, QStringLiteral("portField"), true, initialPorts, 168, 8, 145,
                       new TPortCombo([this] { RefreshPortList(); }, connection));
  PortField->setCurrentIndex(static_cast<int>(FirstSearchedPort(initialPaths)));
  ConnectButton = AddButton(connection, "connectButton", tr("По&дключиться"), 320, 6);
  SearchButton = AddButton(connection, "searchButton", tr("&Автопоиск"), 448, 6);

  // Settings panel: information and command rows.
  QWidget* settings = SettingsPanel;
  AddLabel(settings, "", tr("Подключено устройство"), 8, 1);
  DeviceNameLabel = AddLabel(settings, "deviceNameLabel", tr("нет подключения"), 168, 1,
                             {QStringLiteral("QEV CEC RTC WWWW")});
  AddLabel(settings, "", tr("Время устройства"), 8, 17);
  std::vector<QString> clockSamples;
  for (int day = 0; day < 7; ++day) {
    clockSamples.push_back(QStringLiteral("00:00:00 00.00.00 ") + DayName(day) + QLatin1Char('!'));
  }
  ClockLabel = AddLabel(settings, "clockLabel", QStringLiteral("?"), 168, 17, clockSamples);
  ClockLabel->setAutoFillBackground(true);
  SetBackground(ClockLabel, ButtonColour());
  SyncClockButton = AddButton(settings, "syncClockButton", tr("Син&хронизировать"), 320, 11);
  // Room for a clock a year and more off (the device's clock may read the year 2000).
  DriftLabel = AddLabel(settings, "driftLabel", QString(), 448, 17,
                        {DriftCaption(-9999999999), DriftCaption(9999999999)});
  AddLabel(settings, "", tr("Состояние плеера"), 8, 33);
  std::vector<QString> playerSamples;
  std::vector<QString> modeSamples;
  for (std::uint8_t value = 0; value < 2; ++value) {
    TDeviceStatus status;
    status.PlayerOn = value;
    status.WorkMode = value;
    playerSamples.push_back(PlayerText(status));
    modeSamples.push_back(WorkModeText(status));
  }
  PlayerLabel = AddLabel(settings, "playerLabel", tr("неизвестно"), 168, 33, playerSamples);
  AddLabel(settings, "", tr("Режим работы"), 8, 49);
  WorkModeLabel = AddLabel(settings, "workModeLabel", tr("неизвестно"), 168, 49, modeSamples);
  QLabel* logicalAddrCaption = AddLabel(settings, "", tr("&Логический адрес CEC"), 8, 79);
  CecAddressField = AddCombo(
      settings, QStringLiteral("cecAddressField"), false,
      {"1", "2", "3", "4", "5", "6", "7", "8", "9", "A", "B", "C", "D", "E", "F"}, 168, 75, 145);
  CecAddressField->setCurrentIndex(-1);
  QLabel* tvInputCaption = AddLabel(settings, "", tr("Вход &телевизора"), 8, 107);
  TvInputField = AddCombo(settings, QStringLiteral("tvInputField"), false,
                          {"HDMI1", "HDMI2", "HDMI3", "HDMI4", "HDMI5", "HDMI6", "HDMI7", "HDMI8"},
                          168, 103, 145);
  TvInputField->setCurrentIndex(-1);
  // The captions beside a field name it for a screen reader too.
  PortCaption->setBuddy(PortField);
  logicalAddrCaption->setBuddy(CecAddressField);
  tvInputCaption->setBuddy(TvInputField);

  // Weekly schedule grid: Monday to Sunday after the daily column; Sunday is day 0.
  PowerOnCaption = AddLabel(settings, "powerOnCaption", tr("Время &включения"), 8, 151);
  PowerOffCaption = AddLabel(settings, "powerOffCaption", tr("Время в&ыключения"), 8, 175);
  FColumnCaptions.push_back(AddLabel(settings, "", tr("Ежедневно"), 176, 135));
  const int columnCaptionLeft[] = {264, 336, 408, 480, 552, 624, 696};
  for (std::size_t column = 0; column < 7; ++column) {
    FColumnCaptions.push_back(
        AddLabel(settings, "", DayName(kGridDays[column]), columnCaptionLeft[column], 135));
  }
  const QStringList onItems = ScheduleItems(tr("Не вкл."));
  const QStringList offItems = ScheduleItems(tr("Не выкл."));
  DailyPowerOnField = AddCombo(settings, QStringLiteral("dailyPowerOnField"), true, onItems, 168,
                               151, kGridComboWidth);
  DailyPowerOffField = AddCombo(settings, QStringLiteral("dailyPowerOffField"), true, offItems, 168,
                                175, kGridComboWidth);
  DailyPowerOnField->setCurrentIndex(-1);
  DailyPowerOffField->setCurrentIndex(-1);
  // A row's caption takes the focus to its daily field, which sets the whole row.
  PowerOnCaption->setBuddy(DailyPowerOnField);
  PowerOffCaption->setBuddy(DailyPowerOffField);

  // Object names by the protocol's day number.
  const char* const dayNames[] = {"sunday",   "monday", "tuesday", "wednesday",
                                  "thursday", "friday", "saturday"};
  for (std::size_t column = 0; column < 7; ++column) {
    const int left = 240 + 72 * static_cast<int>(column);
    const int day = kGridDays[column];
    const QString name = QLatin1String(dayNames[day]);
    TDayRow& row = Days[static_cast<std::size_t>(day)];
    row.PowerOn = AddCombo(settings, name + QStringLiteral("PowerOnField"), true, onItems, left,
                           151, kGridComboWidth);
    row.PowerOff = AddCombo(settings, name + QStringLiteral("PowerOffField"), true, offItems, left,
                            175, kGridComboWidth);
    row.PowerOn->setCurrentIndex(0);
    row.PowerOff->setCurrentIndex(0);
  }

  AddLabel(settings, "", tr("Функциональный контроль"), 8, 214);
  TvOnButton = AddButton(settings, "tvOnButton", tr("Вклю&чить телевизор"), 168, 208);
  TvOffButton = AddButton(settings, "tvOffButton", tr("Вы&ключить телевизор"), 296, 208);
  TvStatusButton = AddButton(settings, "tvStatusButton", tr("Получ&ить статус"), 424, 208);

  // Status bar with its one panel.
  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName(QStringLiteral("statusBar"));
  StatusBar->setSizeGripEnabled(false);
  StatusPanel = new QLabel(StatusBar);
  StatusPanel->setObjectName(QStringLiteral("statusPanel"));
  MakeStatusPanel(StatusPanel);
  StatusPanel->setContentsMargins(3, 0, 3, 0);
  StatusBar->addWidget(StatusPanel, 1);
  setStatusBar(StatusBar);
  FStatus = std::make_unique<TStatusLine>(StatusPanel);

  FTickTimer = new QTimer(this);
  FTickTimer->setObjectName(QStringLiteral("tickTimer"));
  FTickTimer->setInterval(1000);

  // Events: the buttons', and the grid's fields' (TScheduleGrid).
  connect(ConnectButton, &QPushButton::clicked, this, GuardedSlot(&TfMain::ConnectClicked));
  connect(SearchButton, &QPushButton::clicked, this, GuardedSlot(&TfMain::SearchClicked));
  const std::pair<QPushButton*, TDeviceCommand> commands[] = {
      {SyncClockButton, TDeviceCommand::SyncTime},
      {TvOnButton, TDeviceCommand::TvOn},
      {TvOffButton, TDeviceCommand::TvOff},
      {TvStatusButton, TDeviceCommand::TvState}};
  for (const auto& [button, command] : commands) {
    connect(button, &QPushButton::clicked, this, GuardedSlot(&TfMain::AskDevice, command));
  }
  FGrid = std::make_unique<TScheduleGrid>(
      TScheduleFields{Days, DailyPowerOnField, DailyPowerOffField, CecAddressField, TvInputField},
      FControl, *FStatus, [this](const std::function<void()>& Handler) { Guarded(Handler); });
  // Leaving a field goes through eventFilter, as does the wheel: a combo follows it only while
  // it has the keyboard focus, and the wheel never gives the focus.
  for (QComboBox* combo : findChildren<QComboBox*>()) {
    combo->setFocusPolicy(Qt::StrongFocus);
    combo->installEventFilter(this);
  }
  // Enter in the port field connects; Enter on a focused button presses it.
  connect(PortField->lineEdit(), &QLineEdit::returnPressed, ConnectButton, &QPushButton::click);
  for (QPushButton* button : findChildren<QPushButton*>()) button->installEventFilter(this);
  connect(PortField, &QComboBox::currentTextChanged, this,
          GuardedSlot(&TfMain::DescribeCurrentPort));
  connect(FTickTimer, &QTimer::timeout, this, GuardedSlot(&TfMain::Tick));
}

void TfMain::CreateMenu() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("menuBar"));
  ControlMenu = bar->addMenu(tr("&Управление"));
  ControlMenu->setObjectName(QStringLiteral("controlMenu"));
  SaveSettingsAction = ControlMenu->addAction(tr("&Сохранить настройки в файл…"));
  SaveSettingsAction->setObjectName(QStringLiteral("saveSettingsAction"));
  LoadSettingsAction = ControlMenu->addAction(tr("&Загрузить настройки из файла…"));
  LoadSettingsAction->setObjectName(QStringLiteral("loadSettingsAction"));
  ControlMenu->addSeparator();
  ExitAction = ControlMenu->addAction(tr("&Выход"));
  ExitAction->setObjectName(QStringLiteral("exitAction"));
  HelpMenu = bar->addMenu(tr("&Справка"));
  HelpMenu->setObjectName(QStringLiteral("helpMenu"));
  AboutAction = HelpMenu->addAction(tr("&О программе..."));
  AboutAction->setObjectName(QStringLiteral("aboutAction"));
  // After the first items, which keyboard users reach with Alt and Down.
  StatusDetailsAction = HelpMenu->addAction(tr("&Подробнее о состоянии..."));
  StatusDetailsAction->setObjectName(QStringLiteral("statusDetailsAction"));
  connect(ExitAction, &QAction::triggered, this, &TfMain::close);
  connect(SaveSettingsAction, &QAction::triggered, this, GuardedSlot(&TfMain::SaveSettingsClicked));
  connect(LoadSettingsAction, &QAction::triggered, this, GuardedSlot(&TfMain::LoadSettingsClicked));
  connect(AboutAction, &QAction::triggered, this, GuardedSlot(&TfMain::ShowAbout));
  connect(StatusDetailsAction, &QAction::triggered, this,
          [this] { Guarded([this] { FStatus->ShowDetails(this); }); });
  OpenMenusByPhysicalKeys(this);
}

// What a screen reader says of each control. The schedule's fields have no caption of their
// own, only their row's and column's, so each is named by both and labelled by both captions.
// The name is on the field itself, which takes the focus, and on its text box too.
void TfMain::NameControls() {
  NameField(PortField, WithoutMnemonic(PortCaption->text()));
  NameField(CecAddressField, tr("Логический адрес CEC"));
  NameField(TvInputField, tr("Вход телевизора"));
  const QString onNames[] = {tr("Ежедневно, время включения"), tr("Пн, время включения"),
                             tr("Вт, время включения"),        tr("Ср, время включения"),
                             tr("Чт, время включения"),        tr("Пт, время включения"),
                             tr("Сб, время включения"),        tr("Вс, время включения")};
  const QString offNames[] = {tr("Ежедневно, время выключения"), tr("Пн, время выключения"),
                              tr("Вт, время выключения"),        tr("Ср, время выключения"),
                              tr("Чт, время выключения"),        tr("Пт, время выключения"),
                              tr("Сб, время выключения"),        tr("Вс, время выключения")};
  // Columns: the daily one, then Monday to Sunday (day 1 … 6, 0).
  for (std::size_t column = 0; column < 8; ++column) {
    const TDayRow row = column == 0 ? TDayRow{DailyPowerOnField, DailyPowerOffField}
                                    : Days[static_cast<std::size_t>(kGridDays[column - 1])];
    QLabel* caption = FColumnCaptions[column];
    NameField(row.PowerOn, onNames[column], {caption, PowerOnCaption});
    NameField(row.PowerOff, offNames[column], {caption, PowerOffCaption});
  }
  for (QPushButton* button : findChildren<QPushButton*>()) {
    button->setAccessibleName(WithoutMnemonic(button->text()));
  }
}

// The layout, made to fit the fonts at hand: labels widened to their row's next control, one
// scale found for the whole layout, then every control placed at it.
void TfMain::ApplyGeometry() {
  WidenLabelsToTheirRow();
  FScale = ScaleThatFits();
  PlaceScaled();
}

// A label reaches to the next control that starts to its right on the same row.
void TfMain::WidenLabelsToTheirRow() {
  for (TPlacement& label : FPlacements) {
    if (qobject_cast<QLabel*>(label.Widget) == nullptr) continue;
    int right = kClientWidth;
    for (const TPlacement& other : FPlacements) {
      if (other.Widget == label.Widget || other.Widget->parent() != label.Widget->parent())
        continue;
      const bool sameRow = other.Layout.top() < label.Layout.top() + kLabelHeight &&
                           label.Layout.top() < other.Layout.top() + other.Layout.height();
      if (sameRow && other.Layout.left() > label.Layout.left()) {
        right = std::min(right, other.Layout.left());
      }
    }
    label.Layout.setWidth(right - label.Layout.left());
  }
}

// The smallest uniform scale, in hundredths, at which every caption, item and sample text fits.
double TfMain::ScaleThatFits() const {
  double scale = 1.0;
  const QFontMetrics metrics(font());
  std::set<QStringList> measured;
  const auto need = [&scale](int Required, int Logical) {
    if (Logical > 0) scale = std::max(scale, static_cast<double>(Required) / Logical);
  };
  for (const TPlacement& placement : FPlacements) {
    if (auto* label = qobject_cast<QLabel*>(placement.Widget)) {
      int width = 0;
      for (const QString& text : placement.Samples) {
        width = std::max(width, metrics.horizontalAdvance(text));
      }
      need(width + 2 * label->margin() + 2, placement.Layout.width());
      need(metrics.height(), placement.Layout.height());
    } else if (qobject_cast<QPushButton*>(placement.Widget) != nullptr ||
               qobject_cast<QComboBox*>(placement.Widget) != nullptr) {
      // The schedule's fields come in two kinds, each many times over: a field like one asked
      // already needs what that one needed.
      if (!measured.insert(SizeKey(placement.Widget, placement.Layout.size())).second) continue;
      const QSize hint = placement.Widget->sizeHint();
      need(hint.width(), placement.Layout.width());
      need(hint.height(), placement.Layout.height());
    }
  }
  need(StatusBar->sizeHint().height(), kClientHeight - kStatusBarTop);
  // The lines, and the room the bar keeps around its panel.
  need(kStatusLines * metrics.lineSpacing() + 6, kClientHeight - kStatusBarTop);
  return std::ceil(scale * 100.0) / 100.0;
}

void TfMain::PlaceScaled() {
  const auto scaled = [this](int Value) { return static_cast<int>(std::lround(Value * FScale)); };
  for (const TPlacement& placement : FPlacements) {
    const QRect& d = placement.Layout;
    placement.Widget->setGeometry(scaled(d.left()), scaled(d.top()),
                                  scaled(d.left() + d.width()) - scaled(d.left()),
                                  scaled(d.top() + d.height()) - scaled(d.top()));
  }
  FTimeLabelRoom = ClockLabel->width();
  FClient->setFixedSize(scaled(kClientWidth), scaled(kStatusBarTop));
  StatusBar->setFixedHeight(scaled(kClientHeight) - scaled(kStatusBarTop));
  setFixedSize(sizeHint());
}

void TfMain::SetTabOrder() {
  std::vector<QWidget*> order = {PortField,         ConnectButton,     SearchButton,
                                 SyncClockButton,   CecAddressField,   TvInputField,
                                 DailyPowerOnField, DailyPowerOffField};
  for (const int day : kGridDays) {
    order.push_back(Days[static_cast<std::size_t>(day)].PowerOn);
    order.push_back(Days[static_cast<std::size_t>(day)].PowerOff);
  }
  order.insert(order.end(), {TvOnButton, TvOffButton, TvStatusButton});
  for (std::size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

}  // namespace qev
