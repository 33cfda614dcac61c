/*
 * Builds the main window in code: it creates the widgets on two panels, records for each panel,
 * label, button and combo a rectangle in design pixels, then enlarges the whole design by one
 * scale until its texts fit. FPlacements carries those rectangles from the creating helpers to the
 * geometry steps, so a control made without an entry there is neither measured nor placed. The
 * constructor's order matters: controls, menu, accessible names, geometry, tab order, then
 * FormCreate on a finished window. Tags given to the schedule combos are how GridCombo finds them
 * again by day. Signals are connected after the controls are filled, so filling them sets off no
 * handler.
 */
#include "ui/accessibility.h"
#include "ui/main.h"
#include "ui/port_combo.h"
#include "ui/widget_values.h"
#include "ui/window_texts.h"

#include <QAction>
#include <QComboBox>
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
#include <utility>

namespace qev {

namespace {

// Sizes in design pixels, at scale 1. The client height includes the status bar, which gets 295 -
// 276 = 19 pixels, but not the menu bar.
constexpr int kDesignClientWidth = 749;
constexpr int kDesignClientHeight = 295;
constexpr int kDesignStatusBarTop = 276;
constexpr int kDesignLabelHeight = 13;
constexpr int kDesignButtonWidth = 121;
constexpr int kDesignButtonHeight = 25;
constexpr int kDesignComboHeight = 21;
// One pixel more than the 72-pixel step between the schedule's columns, so neighbouring fields
// overlap by a pixel and share a border.
constexpr int kDesignGridComboWidth = 73;

// Gives 25 entries: None at index 0, then hour h at index h + 1, so "07:00" is entry 8. None has
// to stay first, because FieldTime reads index 0 as a time that is not enabled.
QStringList ScheduleItems(const QString& None) {
  QStringList items{None};
  for (int hour = 0; hour < 24; ++hour) items << QString::asprintf("%.2d:00", hour);
  return items;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction: the controls of the 96-dpi design, then FormCreate.

TfMain::TfMain(TPortLister Lister, TPortDescriber Describer, QWidget* Parent)
    : QMainWindow(Parent), FLister(std::move(Lister)), FDescriber(std::move(Describer)) {
  setObjectName(QStringLiteral("fMain"));
  setWindowTitle(TitleText());
  // Fixed size, system menu and minimise button only.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  // The size is in pixels because the design's coordinates are too; a point size would change with
  // the screen's dpi. ScaleThatFits measures with this font, so it has to be set before
  // ApplyGeometry, and the scale makes up for a wider family being the one found.
  QFont font;
  font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
  font.setPixelSize(11);
  setFont(font);

  // NameControls needs the captions and tagged combos made here, and ApplyGeometry needs the
  // placements and the status bar. The menu also comes before the geometry, since the window's
  // final size includes the menu bar.
  CreateControls();
  CreateMenu();
  NameControls();
  ApplyGeometry();
  SetTabOrder();
  cbbAdapterPort->setFocus();
  FormCreate();
}

// FormClose runs while the child widgets still exist: Qt deletes them in the base class
// destructor, after this body and after the members are gone.
TfMain::~TfMain() { FormClose(); }

// Samples are the longer texts the label may show later; they only take part in measuring. The
// panel owns the label, and FPlacements merely points to it.
QLabel* TfMain::AddLabel(QWidget* Panel, const char* Name, const QString& Caption, int Left,
                         int Top, std::vector<QString> Samples) {
  auto* label = new QLabel(Caption, Panel);
  label->setObjectName(QLatin1String(Name));
  label->setProperty("tag", 0);
  // Captions carry texts from outside (the device's name, port names), never markup.
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The caption is measured as well, without its mnemonic mark, which takes no room on screen. A
  // label without samples of its own is therefore still made wide enough for its first text.
  Samples.push_back(WithoutMnemonic(Caption));
  // The width is the room up to the next control on the label's row, found in ApplyGeometry.
  FPlacements.push_back({label, QRect(Left, Top, 0, kDesignLabelHeight), std::move(Samples)});
  return label;
}

QPushButton* TfMain::AddButton(QWidget* Panel, const char* Name, const QString& Caption, int Left,
                               int Top) {
  auto* button = new QPushButton(Caption, Panel);
  button->setObjectName(QLatin1String(Name));
  button->setProperty("tag", 0);
  button->setAutoDefault(false);
  // No samples are needed: ScaleThatFits asks a button or a combo for its size hint, which already
  // covers its text.
  FPlacements.push_back(
      {button, QRect(Left, Top, kDesignButtonWidth, kDesignButtonHeight), std::vector<QString>{}});
  return button;
}

// Made lets the caller supply a combo of a derived class. It must already be a child of Panel,
// because Panel is used only when a combo is created here and the coordinates are relative to it.
QComboBox* TfMain::AddCombo(QWidget* Panel, const char* Name, bool Editable,
                            const QStringList& Items, int Tag, int Left, int Top, int Width,
                            QComboBox* Made) {
  QComboBox* combo = Made != nullptr ? Made : new QComboBox(Panel);
  combo->setObjectName(QLatin1String(Name));
  combo->setProperty("tag", Tag);
  combo->setEditable(Editable);
  if (Editable) {
    // A plain text field: no completion, and Enter never adds the text to the list.
    combo->setInsertPolicy(QComboBox::NoInsert);
    // This has to follow setEditable, which creates the text box together with a default
    // completer.
    combo->setCompleter(nullptr);
  }
  combo->setMaxVisibleItems(8);
  // Filling an empty combo selects its first entry, so callers that want nothing shown set the
  // index to -1 afterwards.
  combo->addItems(Items);
  FPlacements.push_back(
      {combo, QRect(Left, Top, Width, kDesignComboHeight), std::vector<QString>{}});
  return combo;
}

// Coordinates below are relative to the panel a control sits on. The widgets belong to their Qt
// parents, and the members are plain pointers to them.
void TfMain::CreateControls() {
  FClient = new QWidget(this);
  FClient->setObjectName(QStringLiteral("client"));
  setCentralWidget(FClient);

  // Creation order is the stacking order: settings panel, then the connection panel above it.
  pnl_DeviceSettings = new QFrame(FClient);
  pnl_DeviceSettings->setObjectName(QStringLiteral("pnl_DeviceSettings"));
  pnl_DeviceSettings->setProperty("tag", 0);
  // The panel reaches past the client area, to 753 of 749 across and to 39 + 242 = 281 of 276
  // down. The fixed size given to FClient in PlaceScaled cuts off the rest.
  FPlacements.push_back({pnl_DeviceSettings, QRect(0, 39, 753, 242), {}});

  pnl_DeviceConnection = new QFrame(FClient);
  pnl_DeviceConnection->setObjectName(QStringLiteral("pnl_DeviceConnection"));
  pnl_DeviceConnection->setProperty("tag", 0);
  FPlacements.push_back({pnl_DeviceConnection, QRect(0, 0, 745, 33), {}});

  // Connection panel.
  QWidget* connection = pnl_DeviceConnection;
  lblAdapterPort =
      AddLabel(connection, "lblAdapterPort", tr("&Порт подключения устройства"), 8, 12);
  QStringList designPorts;
  for (const std::string& path : DesignTimePortPaths()) designPorts << ToQString(path);
  cbbAdapterPort = AddCombo(connection, "cbbAdapterPort", true, designPorts, 4, 168, 8, 145,
                            new TPortCombo([this] { RefreshPortList(); }, connection));
  cbbAdapterPort->setCurrentIndex(0);
  btn_DeviceConnect = AddButton(connection, "btn_DeviceConnect", tr("По&дключиться"), 320, 6);
  btn_DeviceSearch = AddButton(connection, "btn_DeviceSearch", tr("&Автопоиск"), 448, 6);

  // Settings panel: information and command rows.
  QWidget* settings = pnl_DeviceSettings;
  AddLabel(settings, "", tr("Подключено устройство"), 8, 1);
  lbl_DeviceName = AddLabel(settings, "lbl_DeviceName", tr("нет подключения"), 168, 1,
                            {QStringLiteral("QEV CEC RTC WWWW")});
  AddLabel(settings, "", tr("Время устройства"), 8, 17);
  // Day names differ in width, so there is one sample for each day and the widest decides. Room is
  // set aside now because the layout is not worked out again when the clock text changes.
  std::vector<QString> clockSamples;
  for (int day = 0; day < 7; ++day) {
    clockSamples.push_back(QStringLiteral("00:00:00 00.00.00 ") + DayName(day) + QLatin1Char('!'));
  }
  lbl_Time = AddLabel(settings, "lbl_Time", QStringLiteral("?"), 168, 17, clockSamples);
  lbl_Time->setAutoFillBackground(true);
  SetBackground(lbl_Time, BtnFace());
  btn_TimeSync = AddButton(settings, "btn_TimeSync", tr("Син&хронизировать"), 320, 11);
  AddLabel(settings, "", tr("Состояние плеера"), 8, 33);
  std::vector<QString> playerSamples;
  std::vector<QString> modeSamples;
  // Takes the texts for both values, 0 and 1, from the functions that produce them, so a reworded
  // or translated text is measured too.
  for (std::uint8_t value = 0; value < 2; ++value) {
    TDeviceStatus status;
    status.PlayerOn = value;
    status.WorkMode = value;
    playerSamples.push_back(PlayerText(status));
    modeSamples.push_back(WorkModeText(status));
  }
  lbl_PlayerStatus =
      AddLabel(settings, "lbl_PlayerStatus", tr("неизвестно"), 168, 33, playerSamples);
  AddLabel(settings, "", tr("Режим работы"), 8, 49);
  lbl_WorkMode = AddLabel(settings, "lbl_WorkMode", tr("неизвестно"), 168, 49, modeSamples);
  // SendCec turns an entry into a value as index + 1, so "A" at index 9 is address 10 and "HDMI1"
  // at index 0 is input 1. Entries of both lists must stay in order and without gaps.
  QLabel* logicalAddrCaption = AddLabel(settings, "", tr("&Логический адрес CEC"), 8, 79);
  cbb_LogicalAddr = AddCombo(
      settings, "cbb_LogicalAddr", false,
      {"1", "2", "3", "4", "5", "6", "7", "8", "9", "A", "B", "C", "D", "E", "F"}, 5, 168, 75, 145);
  // Nothing is selected at first; the first entry would look like an address read from the device.
  cbb_LogicalAddr->setCurrentIndex(-1);
  QLabel* tvInputCaption = AddLabel(settings, "", tr("Вход &телевизора"), 8, 107);
  cbb_TVInput = AddCombo(settings, "cbb_TVInput", false,
                         {"HDMI1", "HDMI2", "HDMI3", "HDMI4", "HDMI5", "HDMI6", "HDMI7", "HDMI8"},
                         5, 168, 103, 145);
  cbb_TVInput->setCurrentIndex(-1);
  // The captions beside a field name it for a screen reader too.
  lblAdapterPort->setBuddy(cbbAdapterPort);
  // The buddy also gives the caption's mnemonic its target: Alt with the marked letter moves the
  // focus to the field.
  logicalAddrCaption->setBuddy(cbb_LogicalAddr);
  tvInputCaption->setBuddy(cbb_TVInput);

  // Weekly schedule grid: Monday to Sunday after the daily column; Sunday is day 0.
  lblPowerOnTime = AddLabel(settings, "lblPowerOnTime", tr("Время &включения"), 8, 151);
  lblPowerOffTime = AddLabel(settings, "lblPowerOffTime", tr("Время в&ыключения"), 8, 175);
  // NameControls reads these captions by position: the daily one at 0, then Monday at 1 up to
  // Sunday at 7. They have to be added in that order.
  FColumnCaptions.push_back(AddLabel(settings, "", tr("Ежедневно"), 176, 135));
  // Each caption starts 24 pixels inside its column: the fields start at 240 + 72 * column, the
  // captions at 264 + 72 * column.
  const int columnCaptionLeft[] = {264, 336, 408, 480, 552, 624, 696};
  const int columnDay[] = {1, 2, 3, 4, 5, 6, 0};
  for (int column = 0; column < 7; ++column) {
    FColumnCaptions.push_back(
        AddLabel(settings, "", DayName(columnDay[column]), columnCaptionLeft[column], 135));
  }
  const QStringList onItems = ScheduleItems(tr("Не вкл."));
  const QStringList offItems = ScheduleItems(tr("Не выкл."));
  cbbPowerOnTime = AddCombo(settings, "cbbPowerOnTime", true, onItems, kPowerOnRow, 168, 151,
                            kDesignGridComboWidth);
  cbbPowerOffTime = AddCombo(settings, "cbbPowerOffTime", true, offItems, kPowerOffRow, 168, 175,
                             kDesignGridComboWidth);
  // The daily fields start empty, which DailyEdited and FieldLeft take as nothing to do. Entry 0
  // would instead stand for switching off the time of the whole row.
  cbbPowerOnTime->setCurrentIndex(-1);
  cbbPowerOffTime->setCurrentIndex(-1);
  // A row's caption takes the focus to its daily field, which sets the whole row.
  lblPowerOnTime->setBuddy(cbbPowerOnTime);
  lblPowerOffTime->setBuddy(cbbPowerOffTime);

  // Holds the addresses of the member pointers, so that the loop below can fill the members as it
  // creates the combos.
  struct TColumn {
    const char* OnName;
    const char* OffName;
    QComboBox** On;
    QComboBox** Off;
  };
  // Rows run from Monday to Sunday and are matched to columnDay by position, whatever the names
  // say: cbb_day0_power_on_time is in column 0 and belongs to day 1, Monday, while cbb16 and cbb17
  // belong to day 0, Sunday.
  const TColumn columns[] = {
      {"cbb_day0_power_on_time", "cbb_day0_power_off_time", &cbb_day0_power_on_time,
       &cbb_day0_power_off_time},
      {"cbb6", "cbb7", &cbb6, &cbb7},
      {"cbb8", "cbb9", &cbb8, &cbb9},
      {"cbb10", "cbb11", &cbb10, &cbb11},
      {"cbb12", "cbb13", &cbb12, &cbb13},
      {"cbb14", "cbb15", &cbb14, &cbb15},
      {"cbb16", "cbb17", &cbb16, &cbb17},
  };
  for (int column = 0; column < 7; ++column) {
    // The last column starts at 240 + 72 * 6 = 672 and ends at 745, just inside the client width
    // of 749.
    const int left = 240 + 72 * column;
    const int day = columnDay[column];
    *columns[column].On = AddCombo(settings, columns[column].OnName, true, onItems, PowerOnTag(day),
                                   left, 151, kDesignGridComboWidth);
    *columns[column].Off = AddCombo(settings, columns[column].OffName, true, offItems,
                                    PowerOffTag(day), left, 175, kDesignGridComboWidth);
    (*columns[column].On)->setCurrentIndex(0);
    (*columns[column].Off)->setCurrentIndex(0);
  }

  AddLabel(settings, "", tr("Функциональный контроль"), 8, 214);
  btn_TVPowerOn = AddButton(settings, "btn_TVPowerOn", tr("Вклю&чить телевизор"), 168, 208);
  btn_TVPowerOff = AddButton(settings, "btn_TVPowerOff", tr("Вы&ключить телевизор"), 296, 208);
  btn_TVGetStatus = AddButton(settings, "btn_TVGetStatus", tr("Получ&ить статус"), 424, 208);

  // Status bar with its one panel.
  status_bar = new QStatusBar(this);
  status_bar->setObjectName(QStringLiteral("status_bar"));
  status_bar->setSizeGripEnabled(false);
  status_bar_panel0 = new QLabel(status_bar);
  status_bar_panel0->setObjectName(QStringLiteral("status_bar_panel0"));
  MakeStatusPanel(status_bar_panel0);
  status_bar_panel0->setContentsMargins(3, 0, 3, 0);
  // The stretch of 1 lets the single panel take the full width of the bar.
  status_bar->addWidget(status_bar_panel0, 1);
  setStatusBar(status_bar);

  tmr_update = new QTimer(this);
  tmr_update->setObjectName(QStringLiteral("tmr_update"));
  // In milliseconds. The timer is only set up here, not started, so no tick can arrive while the
  // window is being built.
  tmr_update->setInterval(1000);

  // Events. OnChange only for user changes (a pick, or typing); OnExit through eventFilter.
  connect(btn_DeviceConnect, &QPushButton::clicked, this,
          GuardedSlot(&TfMain::btn_DeviceConnectClick));
  connect(btn_DeviceSearch, &QPushButton::clicked, this,
          GuardedSlot(&TfMain::btn_DeviceSearchClick));
  connect(btn_TimeSync, &QPushButton::clicked, this, GuardedSlot(&TfMain::btn_TimeSyncClick));
  connect(btn_TVPowerOn, &QPushButton::clicked, this, GuardedSlot(&TfMain::btn_TVPowerOnClick));
  connect(btn_TVPowerOff, &QPushButton::clicked, this, GuardedSlot(&TfMain::btn_TVPowerOffClick));
  connect(btn_TVGetStatus, &QPushButton::clicked, this, GuardedSlot(&TfMain::btn_TVGetStatusClick));
  // One handler serves both fields and is passed the combo concerned. The activated signal comes
  // from a user's choice, even of the entry already shown, and not from setCurrentIndex, so
  // showing a device's value does not count as an edit.
  for (QComboBox* cec : {cbb_LogicalAddr, cbb_TVInput}) {
    connect(cec, &QComboBox::activated, this,
            GuardedSlot(&TfMain::cbb_LogicalAddrChange, static_cast<QObject*>(cec)));
  }
  for (QComboBox* daily : {cbbPowerOnTime, cbbPowerOffTime}) {
    // Choosing an entry and typing lead to the same handler, but only the first is checked for an
    // echo. Typed text goes straight through, since textEdited is not emitted when the program
    // sets the text.
    const auto change = GuardedSlot(&TfMain::cbbPowerOnTimeChange, static_cast<QObject*>(daily));
    // The activated that echoes a text equal to an entry as the field is left is no edit.
    connect(daily, &QComboBox::activated, this, [this, daily, change] {
      if (!FFields.Echo(daily)) change();
    });
    connect(daily->lineEdit(), &QLineEdit::textEdited, this, change);
  }
  // Finds the combos by searching the window's children, so it has to come after the last one is
  // created; a combo added later would miss its focus policy and event filter.
  ConnectFieldEdits();
  // Enter in the port field connects; Enter on a focused button presses it.
  connect(cbbAdapterPort->lineEdit(), &QLineEdit::returnPressed, btn_DeviceConnect,
          &QPushButton::click);
  for (QPushButton* button : findChildren<QPushButton*>()) button->installEventFilter(this);
  // Unlike activated, this signal also fires when the program changes the text. Connecting it
  // after the port list was filled keeps that filling from asking for a description.
  connect(cbbAdapterPort, &QComboBox::currentTextChanged, this,
          GuardedSlot(&TfMain::DescribeCurrentPort));
  connect(tmr_update, &QTimer::timeout, this, GuardedSlot(&TfMain::tmr_updateTimer));
}

// The first call of menuBar creates the bar. The menus own their actions, and the members only
// point to them.
void TfMain::CreateMenu() {
  QMenuBar* mm1 = menuBar();
  mm1->setObjectName(QStringLiteral("mm1"));
  N2 = mm1->addMenu(tr("&Управление"));
  N2->setObjectName(QStringLiteral("N2"));
  SaveSettingsAction = N2->addAction(tr("&Сохранить настройки в файл…"));
  SaveSettingsAction->setObjectName(QStringLiteral("SaveSettingsAction"));
  LoadSettingsAction = N2->addAction(tr("&Загрузить настройки из файла…"));
  LoadSettingsAction->setObjectName(QStringLiteral("LoadSettingsAction"));
  N2->addSeparator();
  N5 = N2->addAction(tr("&Выход"));
  N5->setObjectName(QStringLiteral("N5"));
  N1 = mm1->addMenu(tr("&Справка"));
  N1->setObjectName(QStringLiteral("N1"));
  N6 = N1->addAction(tr("&О программе..."));
  N6->setObjectName(QStringLiteral("N6"));
  // After the first items, which keyboard users reach with Alt and Down.
  N7 = N1->addAction(tr("&Подробнее о состоянии..."));
  N7->setObjectName(QStringLiteral("N7"));
  connect(N5, &QAction::triggered, this, GuardedSlot(&TfMain::N5Click));
  connect(SaveSettingsAction, &QAction::triggered, this, GuardedSlot(&TfMain::SaveSettingsClick));
  connect(LoadSettingsAction, &QAction::triggered, this, GuardedSlot(&TfMain::LoadSettingsClick));
  connect(N6, &QAction::triggered, this, GuardedSlot(&TfMain::N6Click));
  connect(N7, &QAction::triggered, this, GuardedSlot(&TfMain::N7Click));
  OpenMenusByPhysicalKeys(this);
}

// What a screen reader says of each control. The schedule's fields have no caption of their
// own, only their row's and column's, so each is named by both and labelled by both captions.
// The name is on the field itself, which takes the focus, and on its text box too.
void TfMain::NameControls() {
  NameField(cbbAdapterPort, WithoutMnemonic(lblAdapterPort->text()));
  NameField(cbb_LogicalAddr, tr("Логический адрес CEC"));
  NameField(cbb_TVInput, tr("Вход телевизора"));
  const QString onNames[] = {tr("Ежедневно, время включения"), tr("Пн, время включения"),
                             tr("Вт, время включения"),        tr("Ср, время включения"),
                             tr("Чт, время включения"),        tr("Пт, время включения"),
                             tr("Сб, время включения"),        tr("Вс, время включения")};
  const QString offNames[] = {tr("Ежедневно, время выключения"), tr("Пн, время выключения"),
                              tr("Вт, время выключения"),        tr("Ср, время выключения"),
                              tr("Чт, время выключения"),        tr("Пт, время выключения"),
                              tr("Сб, время выключения"),        tr("Вс, время выключения")};
  // Columns: the daily one, then Monday to Sunday (day 1 … 6, 0).
  const int columnDay[] = {-1, 1, 2, 3, 4, 5, 6, 0};
  // The names, columnDay and FColumnCaptions share one index: column 1 is day 1 with the Monday
  // texts, column 7 is day 0 with the Sunday texts. A column moved in one of them has to move in
  // all.
  for (int column = 0; column < 8; ++column) {
    const int day = columnDay[column];
    // Day -1 marks the daily column, which has members of its own and is not looked up by day. For
    // the others GridCombo must find a match, so the tags have to be those CreateControls gave.
    QComboBox* on = day < 0 ? cbbPowerOnTime : GridCombo(PowerOnTag(day));
    QComboBox* off = day < 0 ? cbbPowerOffTime : GridCombo(PowerOffTag(day));
    QLabel* caption = FColumnCaptions[static_cast<std::size_t>(column)];
    NameField(on, onNames[column], {caption, lblPowerOnTime});
    NameField(off, offNames[column], {caption, lblPowerOffTime});
  }
  for (QPushButton* button : findChildren<QPushButton*>()) {
    // The name is a copy and takes precedence over the button's text, so code that changes a
    // caption has to set the name again.
    button->setAccessibleName(WithoutMnemonic(button->text()));
  }
}

// The 96-dpi design, made to fit the fonts at hand: labels widened to their row's next control,
// one scale found for the whole design, then every control placed at it.
void TfMain::ApplyGeometry() {
  // Labels are recorded with width 0. Without this step ScaleThatFits would leave their widths out
  // of account and PlaceScaled would make them invisible.
  WidenLabelsToTheirRow();
  FScale = ScaleThatFits();
  PlaceScaled();
}

// A label reaches to the next control that starts to its right on the same row.
void TfMain::WidenLabelsToTheirRow() {
  // Only widths change here, while the search looks at tops, heights and left edges, so the order
  // in which labels are handled does not affect the result.
  for (TPlacement& label : FPlacements) {
    if (qobject_cast<QLabel*>(label.Widget) == nullptr) continue;
    // With nothing to its right a label runs to the client's edge: lbl_WorkMode at 168 gets 749 -
    // 168 = 581. The limit holds in panel coordinates because both panels start at 0.
    int right = kDesignClientWidth;
    for (const TPlacement& other : FPlacements) {
      // Positions on different panels cannot be compared, as they are relative to different
      // parents.
      if (other.Widget == label.Widget || other.Widget->parent() != label.Widget->parent())
        continue;
      // Two controls share a row if their vertical spans overlap at all. The label at top 33
      // covers 33 to 46 and the synchronise button 11 to 36, so lbl_PlayerStatus stops at 320 and
      // is 152 wide.
      const bool sameRow = other.Design.top() < label.Design.top() + kDesignLabelHeight &&
                           label.Design.top() < other.Design.top() + other.Design.height();
      if (sameRow && other.Design.left() > label.Design.left()) {
        right = std::min(right, other.Design.left());
      }
    }
    label.Design.setWidth(right - label.Design.left());
  }
}

// The smallest uniform scale, in hundredths, at which every caption, item and sample text fits.
double TfMain::ScaleThatFits() const {
  // Starting from 1 means the design may grow but does not shrink below its own size.
  double scale = 1.0;
  const QFontMetrics metrics(font());
  // Raises the scale to the ratio a text needs: 176 pixels required where 160 were designed gives
  // 1.1. The check for a positive size avoids a division by zero.
  const auto need = [&scale](int Required, int Designed) {
    if (Designed > 0) scale = std::max(scale, static_cast<double>(Required) / Designed);
  };
  for (const TPlacement& placement : FPlacements) {
    if (auto* label = qobject_cast<QLabel*>(placement.Widget)) {
      int width = 0;
      for (const QString& text : placement.Samples) {
        width = std::max(width, metrics.horizontalAdvance(text));
      }
      // Two pixels beyond the margins keep the widest text from touching the label's edge.
      need(width + 2 * label->margin() + 2, placement.Design.width());
      need(metrics.height(), placement.Design.height());
    } else if (qobject_cast<QPushButton*>(placement.Widget) != nullptr ||
               qobject_cast<QComboBox*>(placement.Widget) != nullptr) {
      // The hint depends on the texts a control holds, so buttons and combos must have theirs
      // before this runs. The panels match neither branch and do not influence the scale.
      const QSize hint = placement.Widget->sizeHint();
      need(hint.width(), placement.Design.width());
      need(hint.height(), placement.Design.height());
    }
  }
  need(status_bar->sizeHint().height(), kDesignClientHeight - kDesignStatusBarTop);
  // Rounded up, since rounding down could cut the text that set the scale: a status bar needing 21
  // of its 19 pixels gives 1.105..., which becomes 1.11.
  return std::ceil(scale * 100.0) / 100.0;
}

// Edges are scaled and rounded, and sizes are taken as their differences, so controls that meet in
// the design still meet. At 1.11 a field at 168 with width 73 runs from 186 to 268, which is 82
// wide; rounding the width alone would give 81 and end it at 267.
void TfMain::PlaceScaled() {
  const auto scaled = [this](int Value) { return static_cast<int>(std::lround(Value * FScale)); };
  for (const TPlacement& placement : FPlacements) {
    const QRect& d = placement.Design;
    placement.Widget->setGeometry(scaled(d.left()), scaled(d.top()),
                                  scaled(d.left() + d.width()) - scaled(d.left()),
                                  scaled(d.top() + d.height()) - scaled(d.top()));
  }
  // Read after the loop, when the label has its final width; at scale 1 that is 152.
  FTimeLabelRoom = lbl_Time->width();
  FClient->setFixedSize(scaled(kDesignClientWidth), scaled(kDesignStatusBarTop));
  status_bar->setFixedHeight(scaled(kDesignClientHeight) - scaled(kDesignStatusBarTop));
  // Comes last because the hint is made up from the fixed sizes just set for the client area and
  // the status bar, plus the menu bar.
  setFixedSize(sizeHint());
}

// Follows the window from top to bottom, and in the schedule goes down each column, on time before
// off time. Each call puts the second widget right after the first, so the pairs have to be linked
// from the front; a new control needs an entry here.
void TfMain::SetTabOrder() {
  const std::vector<QWidget*> order = {cbbAdapterPort,
                                       btn_DeviceConnect,
                                       btn_DeviceSearch,
                                       btn_TimeSync,
                                       cbb_LogicalAddr,
                                       cbb_TVInput,
                                       cbbPowerOnTime,
                                       cbbPowerOffTime,
                                       cbb_day0_power_on_time,
                                       cbb_day0_power_off_time,
                                       cbb6,
                                       cbb7,
                                       cbb8,
                                       cbb9,
                                       cbb10,
                                       cbb11,
                                       cbb12,
                                       cbb13,
                                       cbb14,
                                       cbb15,
                                       cbb16,
                                       cbb17,
                                       btn_TVPowerOn,
                                       btn_TVPowerOff,
                                       btn_TVGetStatus};
  for (std::size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

// Looks only at direct children of the settings panel, so the port field cannot match. Gives the
// first combo with the tag, or null if there is none.
QComboBox* TfMain::GridCombo(int Tag) const {
  for (QObject* child : pnl_DeviceSettings->children()) {
    auto* combo = qobject_cast<QComboBox*>(child);
    // The qualified name is needed because the parameter Tag hides the function of the same name.
    if (combo != nullptr && qev::Tag(combo) == Tag) return combo;
  }
  return nullptr;
}

QString TfMain::StatusText() const { return StatusPanelText(status_bar_panel0); }

// The messages of the editors and commands go through here, and StatusText reads back from the
// same panel.
void TfMain::ShowStatus(const QString& Text) { ShowInStatusPanel(status_bar_panel0, Text); }

// The whole status text, which the panel may show cut (its tooltip has it too).
void TfMain::N7Click() {
  // The box keeps the text it was opened with. While exec waits, its event loop still delivers
  // timer ticks, and a status they show changes the panel but not the box.
  QMessageBox box(QMessageBox::Information, TitleText(), StatusText(), QMessageBox::Ok, this);
  box.exec();
}

}  // namespace qev
