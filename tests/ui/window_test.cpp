// The window on its own: layout, start-up, formats, the About box and shutdown. The controller
// is real but no device answers; nothing here needs one.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSet>
#include <algorithm>
#include <map>

#include "control/qev_control.h"
#include "ui/accessibility.h"
#include "ui/language.h"
#include "ui/main.h"
#include "ui/window_texts.h"
#include "ui_support.h"

namespace qev {
namespace {

using test::FixedPorts;

struct TWindow : ::testing::Test {
  void Make(TPortLister Lister = FixedPorts({"ttyUSB0", "ttyACM3"})) {
    W = std::make_unique<TfMain>(std::move(Lister));
    W->tmr_update->stop();
  }
  void ShowActive() {
    W->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(W.get()));
  }
  std::vector<QWidget*> Children(QWidget* Panel) {
    const QList<QWidget*> list = Panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    return {list.begin(), list.end()};
  }
  QLabel* LabelWithText(const QString& Text) {
    for (QLabel* label : W->findChildren<QLabel*>()) {
      if (label->text() == Text) return label;
    }
    return nullptr;
  }
  void ExpectEveryCaptionFits();
  std::unique_ptr<TfMain> W;
};

TEST_F(TWindow, ShowingReplacesTheDesignTimePortsByTheListersWithTheFirstSelected) {
  Make();
  ASSERT_EQ(W->cbbAdapterPort->count(), 25);
  EXPECT_EQ(W->cbbAdapterPort->currentText(), QStringLiteral("/dev/ttyS0"));
  EXPECT_EQ(W->cbbAdapterPort->itemText(24), QStringLiteral("/dev/ttyS24"));
  ShowActive();
  ASSERT_EQ(W->cbbAdapterPort->count(), 2);
  EXPECT_EQ(W->cbbAdapterPort->itemText(0), QStringLiteral("/dev/ttyUSB0"));
  EXPECT_EQ(W->cbbAdapterPort->itemText(1), QStringLiteral("/dev/ttyACM3"));
  EXPECT_EQ(W->cbbAdapterPort->currentIndex(), 0);
  EXPECT_EQ(W->cbbAdapterPort->currentText(), QStringLiteral("/dev/ttyUSB0"));
  EXPECT_EQ(QApplication::focusWidget(), W->cbbAdapterPort);
}

// The items stay the paths that are connected to; what the system knows of each port is its
// tooltip, and the field's own tooltip follows the current text, picked or typed.
TEST_F(TWindow, EachPortSaysWhatItIsInItsTooltip) {
  std::vector<std::string> described;
  W = std::make_unique<TfMain>(FixedPorts({"ttyACM0", "ttyS4"}), [&](const std::string& Name) {
    described.push_back(Name);
    TPortInfo info;
    info.Name = Name;
    if (Name == "/dev/ttyACM0" || Name == "/dev/serial/by-id/usb-RTC-if00") {
      info.Product = "USB RTC controller";
      info.HasUsbIds = true;
      info.VendorId = 0x1209;
      info.ProductId = 0x0001;
      info.SerialNumber = "A1B2C3";
    }
    return info;
  });
  W->tmr_update->stop();
  ShowActive();
  const QString controller = QStringLiteral("USB RTC controller, 1209:0001, serial A1B2C3");
  QComboBox* port = W->cbbAdapterPort;
  ASSERT_EQ(port->count(), 2);
  EXPECT_EQ(port->itemText(0), QStringLiteral("/dev/ttyACM0"));
  EXPECT_EQ(port->itemData(0, Qt::ToolTipRole).toString(), controller);
  EXPECT_EQ(port->itemData(1, Qt::ToolTipRole).toString(), QString());
  EXPECT_EQ(port->toolTip(), controller);

  test::PickFromList(port, 1);
  ASSERT_TRUE(test::WaitUntil([&] { return port->currentIndex() == 1; }));
  EXPECT_EQ(port->toolTip(), QString());

  // Opening the list described every port anew: another device may sit behind a name now.
  EXPECT_GE(std::count(described.begin(), described.end(), "/dev/ttyACM0"), 2);

  test::TypeInto(port, QStringLiteral("/dev/serial/by-id/usb-RTC-if00"));
  EXPECT_EQ(port->toolTip(), controller);
}

TEST_F(TWindow, NoPortsLeavesTheListEmptyAndTheTextBlank) {
  Make(FixedPorts({}));
  ShowActive();
  EXPECT_EQ(W->cbbAdapterPort->count(), 0);
  EXPECT_EQ(W->cbbAdapterPort->currentIndex(), -1);
  EXPECT_TRUE(W->cbbAdapterPort->currentText().isEmpty());
}

TEST_F(TWindow, StartsWithTheSettingsDisabledInTheirDesignTimeStateAndTheFirstTickShowsTheState) {
  Make();
  ShowActive();
  EXPECT_TRUE(W->StatusText().isEmpty());
  for (QWidget* control : Children(W->pnl_DeviceSettings)) {
    EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
  }
  for (QWidget* control : Children(W->pnl_DeviceConnection)) {
    EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
  }
  EXPECT_EQ(W->lbl_DeviceName->text(), QStringLiteral("нет подключения"));
  EXPECT_EQ(W->lbl_Time->text(), QStringLiteral("?"));
  EXPECT_EQ(W->lbl_PlayerStatus->text(), QStringLiteral("неизвестно"));
  EXPECT_EQ(W->lbl_WorkMode->text(), QStringLiteral("неизвестно"));
  EXPECT_EQ(W->cbb_LogicalAddr->currentIndex(), -1);
  EXPECT_EQ(W->cbb_TVInput->currentIndex(), -1);
  EXPECT_EQ(W->cbbPowerOnTime->currentText(), QString());
  EXPECT_EQ(W->cbbPowerOffTime->currentText(), QString());
  for (int day = 0; day < 7; ++day) {
    for (const auto& [tag, none] : {std::pair{256, "Не вкл."}, std::pair{512, "Не выкл."}}) {
      QComboBox* combo = nullptr;
      for (QComboBox* c : W->pnl_DeviceSettings->findChildren<QComboBox*>()) {
        if (c->property("tag").toInt() == tag + day) combo = c;
      }
      ASSERT_NE(combo, nullptr) << tag + day;
      EXPECT_EQ(combo->currentIndex(), 0);
      EXPECT_EQ(combo->currentText(), QString::fromUtf8(none));
    }
  }

  W->tmr_updateTimer();
  EXPECT_EQ(W->StatusText(), QStringLiteral("Нет подключения к устройству"));
  EXPECT_EQ(W->lbl_DeviceName->text(), QStringLiteral("нет подключения"));
  EXPECT_FALSE(W->btn_TimeSync->isEnabled());
}

TEST_F(TWindow, TheRefreshTimerRunsOnceASecondFromCreation) {
  W = std::make_unique<TfMain>(FixedPorts({"ttyUSB0"}));
  EXPECT_TRUE(W->tmr_update->isActive()) << "started by the window itself";
  EXPECT_EQ(W->tmr_update->interval(), 1000);
  ASSERT_TRUE(test::WaitUntil([&] { return !W->StatusText().isEmpty(); }, 2500));
  EXPECT_EQ(W->StatusText(), QStringLiteral("Нет подключения к устройству"));
}

TEST_F(TWindow, ControlsCarryTheirNamesTagsAndItems) {
  Make();
  const std::map<QString, int> tags = {{"cbbAdapterPort", 4},
                                       {"cbb_LogicalAddr", 5},
                                       {"cbb_TVInput", 5},
                                       {"cbbPowerOnTime", 1},
                                       {"cbbPowerOffTime", 2},
                                       {"cbb_day0_power_on_time", 257},
                                       {"cbb_day0_power_off_time", 513},
                                       {"cbb6", 258},
                                       {"cbb7", 514},
                                       {"cbb8", 259},
                                       {"cbb9", 515},
                                       {"cbb10", 260},
                                       {"cbb11", 516},
                                       {"cbb12", 261},
                                       {"cbb13", 517},
                                       {"cbb14", 262},
                                       {"cbb15", 518},
                                       {"cbb16", 256},
                                       {"cbb17", 512},
                                       {"btn_DeviceConnect", 0},
                                       {"btn_TVGetStatus", 0},
                                       {"lbl_Time", 0}};
  for (const auto& [name, tag] : tags) {
    auto* control = W->findChild<QWidget*>(name);
    ASSERT_NE(control, nullptr) << name.toStdString();
    EXPECT_EQ(control->property("tag").toInt(), tag) << name.toStdString();
  }
  for (QWidget* control : W->findChildren<QWidget*>()) {
    if (qobject_cast<QComboBox*>(control) || qobject_cast<QPushButton*>(control)) {
      EXPECT_TRUE(control->property("tag").isValid()) << control->objectName().toStdString();
    }
  }
  EXPECT_FALSE(W->cbb_LogicalAddr->isEditable());
  EXPECT_FALSE(W->cbb_TVInput->isEditable());
  EXPECT_TRUE(W->cbbAdapterPort->isEditable());
  ASSERT_EQ(W->cbb_LogicalAddr->count(), 15);
  EXPECT_EQ(W->cbb_LogicalAddr->itemText(9), QStringLiteral("A"));
  EXPECT_EQ(W->cbb_LogicalAddr->itemText(14), QStringLiteral("F"));
  ASSERT_EQ(W->cbb_TVInput->count(), 8);
  EXPECT_EQ(W->cbb_TVInput->itemText(2), QStringLiteral("HDMI3"));
  for (QComboBox* combo : {W->cbbPowerOnTime, W->cbb16, W->cbbPowerOffTime, W->cbb17}) {
    ASSERT_EQ(combo->count(), 25);
    EXPECT_TRUE(combo->isEditable());
    EXPECT_EQ(combo->itemText(1), QStringLiteral("00:00"));
    EXPECT_EQ(combo->itemText(8), QStringLiteral("07:00"));
    EXPECT_EQ(combo->itemText(24), QStringLiteral("23:00"));
  }
  EXPECT_EQ(W->cbb16->itemText(0), QStringLiteral("Не вкл."));
  EXPECT_EQ(W->cbb17->itemText(0), QStringLiteral("Не выкл."));
  EXPECT_EQ(W->btn_DeviceConnect->text(), QStringLiteral("По&дключиться"));
  EXPECT_EQ(W->btn_DeviceSearch->text(), QStringLiteral("&Автопоиск"));
  EXPECT_EQ(W->btn_TimeSync->text(), QStringLiteral("Син&хронизировать"));
  EXPECT_EQ(W->btn_TVPowerOn->text(), QStringLiteral("Вклю&чить телевизор"));
  EXPECT_EQ(W->btn_TVPowerOff->text(), QStringLiteral("Вы&ключить телевизор"));
  EXPECT_EQ(W->btn_TVGetStatus->text(), QStringLiteral("Получ&ить статус"));
  EXPECT_EQ(W->lblAdapterPort->text(), QStringLiteral("&Порт подключения устройства"));
  EXPECT_EQ(W->lblPowerOnTime->text(), QStringLiteral("Время &включения"));
  EXPECT_EQ(W->lblPowerOffTime->text(), QStringLiteral("Время в&ыключения"));
  EXPECT_EQ(W->windowTitle(), QStringLiteral("Конфигурация контроллера QEV CEC RTC"));
}

TEST_F(TWindow, TheGridRunsMondayToSundayAfterTheDailyColumnWithCaptionsAboveEachColumn) {
  Make();
  std::vector<QComboBox*> onRow;
  for (QComboBox* combo : W->pnl_DeviceSettings->findChildren<QComboBox*>()) {
    if (combo->y() == W->cbbPowerOnTime->y()) onRow.push_back(combo);
  }
  std::sort(onRow.begin(), onRow.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
  std::vector<int> tags;
  for (QComboBox* combo : onRow) tags.push_back(combo->property("tag").toInt());
  EXPECT_EQ(tags, (std::vector<int>{1, 257, 258, 259, 260, 261, 262, 256}));
  const char* captions[] = {"Ежедневно", "Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"};
  for (std::size_t column = 0; column < onRow.size(); ++column) {
    QLabel* caption = LabelWithText(QString::fromUtf8(captions[column]));
    ASSERT_NE(caption, nullptr) << captions[column];
    EXPECT_LT(caption->geometry().bottom(), onRow[column]->y());
    EXPECT_GE(caption->x(), onRow[column]->x());
    EXPECT_LT(caption->x(), onRow[column]->geometry().right());
  }
  // The power-off row lies below, column for column.
  EXPECT_EQ(W->cbb17->x(), W->cbb16->x());
  EXPECT_GT(W->cbb17->y(), W->cbb16->y());
}

TEST_F(TWindow, IsFixedInSizeWithoutMaximiseCentredAndScaledUniformly) {
  Make();
  ShowActive();
  EXPECT_EQ(W->minimumSize(), W->maximumSize());
  EXPECT_FALSE(W->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(W->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(W->windowFlags() & Qt::MSWindowsFixedSizeDialogHint);
  const double scale = W->LayoutScale();
  EXPECT_GE(scale, 1.0);
  const int clientHeight = W->height() - W->menuBar()->height();
  EXPECT_NEAR(W->width(), 749 * scale, 1.0);
  EXPECT_NEAR(clientHeight, 295 * scale, 1.0);
  EXPECT_NEAR(W->status_bar->height(), 19 * scale, 1.0);
  EXPECT_NEAR(W->btn_DeviceSearch->x(), 448 * scale, 1.0);
  EXPECT_NEAR(W->cbb16->x(), 672 * scale, 1.0);
  EXPECT_NEAR(W->pnl_DeviceSettings->y(), 39 * scale, 1.0);
  const QPoint screenCentre = W->screen()->availableGeometry().center();
  EXPECT_NEAR(W->frameGeometry().center().x(), screenCentre.x(), 2);
  EXPECT_NEAR(W->frameGeometry().center().y(), screenCentre.y(), 2);
}

// In either language: the layout's scale grows to fit the English captions as it does the
// Russian ones.
TEST_F(TWindow, NoCaptionIsClippedOrCovered) {
  for (const TLanguage language : {TLanguage::Russian, TLanguage::English}) {
    SCOPED_TRACE(language == TLanguage::Russian ? "Russian" : "English");
    ASSERT_TRUE(UseLanguage(language));
    ExpectEveryCaptionFits();
  }
  UseLanguage(TLanguage::Russian);
}

void TWindow::ExpectEveryCaptionFits() {
  Make();
  ShowActive();
  W->PanelControlsSetEnabled(W->pnl_DeviceSettings, true);
  for (QWidget* panel : {W->pnl_DeviceConnection, W->pnl_DeviceSettings}) {
    const std::vector<QWidget*> controls = Children(panel);
    for (QWidget* control : controls) {
      const std::string name = control->objectName().toStdString() + " " +
                               control->property("text").toString().toStdString();
      const QRect visible =
          control->geometry().intersected(W->centralWidget()->rect().translated(-panel->pos()));
      EXPECT_EQ(visible, control->geometry()) << name << " lies outside the window";
      if (auto* label = qobject_cast<QLabel*>(control)) {
        EXPECT_LE(label->fontMetrics().horizontalAdvance(WithoutMnemonic(label->text())),
                  label->contentsRect().width())
            << name;
        EXPECT_LE(label->fontMetrics().height(), label->height()) << name;
      } else {
        EXPECT_LE(control->sizeHint().width(), control->width()) << name;
        EXPECT_LE(control->sizeHint().height(), control->height()) << name;
      }
      for (QWidget* other : controls) {
        // Neighbouring grid combos share their border pixel, as in the design.
        if (other == control || qobject_cast<QComboBox*>(control)) continue;
        EXPECT_FALSE(control->geometry().intersects(other->geometry()))
            << name << " overlaps " << other->objectName().toStdString();
      }
    }
  }
  // The longest texts the refresh writes fit as well.
  for (const QString& text : {QStringLiteral("23:59:59"), W->cbb17->itemText(0)}) {
    EXPECT_LE(W->cbb17->fontMetrics().horizontalAdvance(text), W->cbb17->lineEdit()->width());
  }
  for (int day = 0; day < 7; ++day) {
    const QString clock = QStringLiteral("23:59:59 31.12.99 ") + DayName(day) + QLatin1Char('!');
    EXPECT_LE(W->lbl_Time->fontMetrics().horizontalAdvance(clock), W->lbl_Time->width());
  }
  const std::vector<QString> statuses = {
      ConnectionStateText(stSearching, "/dev/ttyUSB0", {}),
      ConnectionStateText(stConnectionLost, "", {}),
      TvPowerStatusText(tvNoAnswer),
  };
  for (const QString& status : statuses) {
    EXPECT_LE(W->status_bar_panel0->fontMetrics().horizontalAdvance(status),
              W->status_bar_panel0->contentsRect().width())
        << status.toStdString();
  }
}

TEST_F(TWindow, TabVisitsEveryControlInOrderFromThePort) {
  Make();
  ShowActive();
  W->PanelControlsSetEnabled(W->pnl_DeviceSettings, true);
  ASSERT_EQ(QApplication::focusWidget(), W->cbbAdapterPort);
  const QStringList expected = {"btn_DeviceConnect",
                                "btn_DeviceSearch",
                                "btn_TimeSync",
                                "cbb_LogicalAddr",
                                "cbb_TVInput",
                                "cbbPowerOnTime",
                                "cbbPowerOffTime",
                                "cbb_day0_power_on_time",
                                "cbb_day0_power_off_time",
                                "cbb6",
                                "cbb7",
                                "cbb8",
                                "cbb9",
                                "cbb10",
                                "cbb11",
                                "cbb12",
                                "cbb13",
                                "cbb14",
                                "cbb15",
                                "cbb16",
                                "cbb17",
                                "btn_TVPowerOn",
                                "btn_TVPowerOff",
                                "btn_TVGetStatus",
                                "cbbAdapterPort"};
  QStringList visited;
  for (qsizetype i = 0; i < expected.size(); ++i) {
    test::TabAway();
    visited << QApplication::focusWidget()->objectName();
  }
  EXPECT_EQ(visited, expected);
}

TEST_F(TWindow, MenuHoldsExitAndAbout) {
  Make();
  ASSERT_EQ(W->menuBar()->actions().size(), 2);
  EXPECT_EQ(W->menuBar()->actions()[0]->menu(), W->N2);
  EXPECT_EQ(W->menuBar()->actions()[1]->menu(), W->N1);
  // Each caption as before, with its first letter as its mnemonic (Alt+У opens Управление).
  EXPECT_EQ(W->N2->title(), QStringLiteral("&Управление"));
  EXPECT_EQ(W->N1->title(), QStringLiteral("&Справка"));
  // The settings file's two entries, then Выход below a separator.
  const QList<QAction*> control = W->N2->actions();
  ASSERT_EQ(control.size(), 4);
  EXPECT_EQ(control[0], W->SaveSettingsAction);
  EXPECT_EQ(control[1], W->LoadSettingsAction);
  EXPECT_TRUE(control[2]->isSeparator());
  EXPECT_EQ(control[3], W->N5);
  EXPECT_EQ(W->SaveSettingsAction->text(), QStringLiteral("&Сохранить настройки в файл…"));
  EXPECT_EQ(W->LoadSettingsAction->text(), QStringLiteral("&Загрузить настройки из файла…"));
  // The status bar's whole text after About, the first items staying where they were.
  EXPECT_EQ(W->N1->actions(), (QList<QAction*>{W->N6, W->N7}));
  EXPECT_EQ(W->N5->text(), QStringLiteral("&Выход"));
  EXPECT_EQ(W->N6->text(), QStringLiteral("&О программе..."));
}

TEST_F(TWindow, AboutShowsSevenLinesWithTheVersionInAnInformationBox) {
  Make();
  ShowActive();
  test::TBoxCloser closer;
  W->N6->trigger();
  ASSERT_EQ(closer.Boxes.size(), 1u);
  const test::TBox& box = closer.Boxes[0];
  EXPECT_EQ(box.Title, QStringLiteral("О программе"));
  EXPECT_EQ(box.Icon, QMessageBox::Information);
  EXPECT_EQ(box.Buttons, QMessageBox::Ok);
  const QStringList lines = box.Text.split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 7);
  EXPECT_EQ(lines[0], QStringLiteral("Конфигурация контроллера QEV CEC RTC"));
  EXPECT_EQ(lines[2], QStringLiteral("Версия A0.1"));
  EXPECT_FALSE(lines[4].isEmpty());
  EXPECT_FALSE(lines[6].isEmpty());
  for (int empty : {1, 3, 5}) EXPECT_TRUE(lines[empty].isEmpty());
  EXPECT_TRUE(W->isVisible());
}

TEST_F(TWindow, ExitClosesTheWindowAndReleasesTheController) {
  Make();
  ShowActive();
  W->N5->trigger();
  EXPECT_FALSE(W->isVisible());
  EXPECT_EQ(W->Control(), nullptr);
  EXPECT_FALSE(W->tmr_update->isActive());
}

TEST_F(TWindow, ClosingDuringASearchEndsPromptlyAndNoTickFollows) {
  // Ports that are listed but cannot be opened: the search waits between open attempts.
  Make(FixedPorts({"qev-absent-port-1", "qev-absent-port-2"}));
  ShowActive();
  W->btn_DeviceSearch->click();
  ASSERT_TRUE(test::WaitUntil([&] {
    W->tmr_updateTimer();
    return W->StatusText().startsWith(
        QStringLiteral("Автоматический поиск устройства (/dev/qev-absent-port-1)"));
  }));
  W->tmr_update->start();
  QElapsedTimer closing;
  closing.start();
  W->close();
  EXPECT_LT(closing.elapsed(), 500);
  EXPECT_EQ(W->Control(), nullptr);
  EXPECT_FALSE(W->tmr_update->isActive());
  const QString shown = W->StatusText();
  QTest::qWait(1200);
  W->tmr_updateTimer();
  EXPECT_EQ(W->StatusText(), shown);
}

TEST_F(TWindow, DailyCombosCopyIntoTheirRowOnlyOnUserChanges) {
  Make();
  ShowActive();
  W->PanelControlsSetEnabled(W->pnl_DeviceSettings, true);
  const std::vector<QComboBox*> onRow = {
      W->cbb_day0_power_on_time, W->cbb6, W->cbb8, W->cbb10, W->cbb12, W->cbb14, W->cbb16};
  const std::vector<QComboBox*> offRow = {
      W->cbb_day0_power_off_time, W->cbb7, W->cbb9, W->cbb11, W->cbb13, W->cbb15, W->cbb17};
  // The window's own assignment is no user change.
  W->cbbPowerOnTime->setCurrentIndex(3);
  for (QComboBox* combo : onRow) EXPECT_EQ(combo->currentIndex(), 0);

  test::PickFromList(W->cbbPowerOnTime, 7);
  ASSERT_EQ(W->cbbPowerOnTime->currentText(), QStringLiteral("06:00"));
  for (QComboBox* combo : onRow) {
    EXPECT_EQ(combo->currentIndex(), 7) << combo->objectName().toStdString();
    EXPECT_EQ(combo->currentText(), QStringLiteral("06:00"));
  }
  for (QComboBox* combo : offRow) EXPECT_EQ(combo->currentText(), QStringLiteral("Не выкл."));

  // Typing clears every day's selection and shows the typed text.
  test::TypeInto(W->cbbPowerOffTime, QStringLiteral("8:30"));
  for (QComboBox* combo : offRow) {
    EXPECT_EQ(combo->currentIndex(), -1) << combo->objectName().toStdString();
    EXPECT_EQ(combo->currentText(), QStringLiteral("8:30"));
  }
  for (QComboBox* combo : onRow) EXPECT_EQ(combo->currentText(), QStringLiteral("06:00"));
}

TEST(TimeTexts, TimeToTextPrintsAtLeastTwoDigitsHourFirst) {
  EXPECT_EQ(TfMain::TimeToText(5, 30, 7), QStringLiteral("07:30:05"));
  EXPECT_EQ(TfMain::TimeToText(0, 0, 0), QStringLiteral("00:00:00"));
  EXPECT_EQ(TfMain::TimeToText(59, 123, 23), QStringLiteral("23:123:59"));
}

TEST(TimeTexts, ClockToTextShowsDateDayNameAndTheFlag) {
  struct TCase {
    std::uint8_t Hour, Minute, Second, Day, Month, Year, DayOfWeek, Flag7;
    const char* Text;
  };
  const TCase cases[] = {
      {14, 5, 9, 21, 3, 13, 4, 0, "14:05:09 21.03.13 Чт"},
      {14, 5, 9, 21, 3, 13, 4, 1, "14:05:09 21.03.13 Чт!"},
      {14, 5, 9, 10, 3, 24, 0, 1, "14:05:09 10.03.24 Вс!"},
      {0, 0, 0, 1, 1, 0, 6, 0, "00:00:00 01.01.00 Сб"},
      {1, 2, 3, 4, 5, 6, 7, 0, "01:02:03 04.05.06 ?"},
      {1, 2, 3, 0, 0, 200, 1, 2, "01:02:03 00.00.200 Пн"},
  };
  for (const TCase& c : cases) {
    TDeviceTime t;
    t.Hour = c.Hour;
    t.Minute = c.Minute;
    t.Second = c.Second;
    t.Day = c.Day;
    t.Month = c.Month;
    t.Year = c.Year;
    t.DayOfWeek = c.DayOfWeek;
    t.Flag7 = c.Flag7;
    t.Flag3 = 1;  // never shown
    EXPECT_EQ(TfMain::ClockToText(t), QString::fromUtf8(c.Text));
  }
}

TEST(TimeTexts, ClockToDateTimeFallsBackToTheYear2000ForAnInvalidClock) {
  TDeviceTime t;
  t.Year = 13;
  t.Month = 3;
  t.Day = 21;
  t.Hour = 14;
  t.Minute = 5;
  t.Second = 9;
  EXPECT_EQ(TfMain::ClockToDateTime(t), QDateTime(QDate(2013, 3, 21), QTime(14, 5, 9)));
  t.Year = 255;
  EXPECT_EQ(TfMain::ClockToDateTime(t).date(), QDate(2255, 3, 21));
  const QDateTime fallback(QDate(2000, 1, 1), QTime(0, 0));
  for (auto change : std::vector<std::function<void(TDeviceTime&)>>{
           [](auto& x) { x.Month = 0; }, [](auto& x) { x.Month = 13; }, [](auto& x) { x.Day = 0; },
           [](auto& x) { x.Month = 2, x.Day = 30; }, [](auto& x) { x.Hour = 24; },
           [](auto& x) { x.Minute = 60; }, [](auto& x) { x.Second = 60; }}) {
    TDeviceTime bad = t;
    change(bad);
    EXPECT_EQ(TfMain::ClockToDateTime(bad), fallback);
  }
}

}  // namespace
}  // namespace qev
