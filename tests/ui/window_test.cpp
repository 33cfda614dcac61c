// The window on its own: layout, start-up, formats, the About box and shutdown. The controller
// is real but no device answers; nothing here needs one.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QScreen>
#include <QSet>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QToolButton>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "control/port_probe.h"
#include "control/qev_control.h"
#include "ui/accessibility.h"
#include "ui/language.h"
#include "ui/main_window.h"
#include "ui/window_texts.h"
#include "ui_support.h"

namespace qev {
namespace {

using test::FixedPorts;

struct TWindow : ::testing::Test {
  void Make(TPortLister Lister = FixedPorts({"ttyUSB0", "ttyACM3"})) {
    W = std::make_unique<TfMain>(std::move(Lister));
    W->TickTimer()->stop();
  }
  void ShowActive() {
    W->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(W.get()));
    ASSERT_TRUE(test::Settled(*W));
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
  // Opens Menu with Alt and its letter, then picks its item by the item's letter, as a user
  // does from the keyboard.
  void PickFromMenu(QMenu* Menu, char16_t MenuLetter, char16_t ItemLetter) {
    const QChar menu(MenuLetter);
    const QChar item(ItemLetter);
    QTest::sendKeyEvent(QTest::Click, W.get(), static_cast<Qt::Key>(menu.unicode()),
                        QString(menu.toLower()), Qt::AltModifier);
    ASSERT_TRUE(test::WaitUntil([&] { return Menu->isVisible(); }));
    QTest::sendKeyEvent(QTest::Click, Menu, static_cast<Qt::Key>(item.unicode()),
                        QString(item.toLower()), Qt::NoModifier);
  }
  std::unique_ptr<TfMain> W;
};

// The field starts on the first port the automatic search would try: never on the two legacy
// ports it skips, while the list holds another.
TEST_F(TWindow, ShowingReplacesTheInitialPortsByTheListersWithTheFirstSearchedSelected) {
  Make();
  ASSERT_EQ(W->PortField->count(), 25);
  EXPECT_EQ(W->PortField->currentText(), QStringLiteral("/dev/ttyS2"));
  EXPECT_EQ(W->PortField->itemText(10), QStringLiteral("/dev/ttyS10"));
  EXPECT_EQ(W->PortField->itemText(24), QStringLiteral("/dev/ttyS24"));
  ShowActive();
  ASSERT_EQ(W->PortField->count(), 2);
  EXPECT_EQ(W->PortField->itemText(0), QStringLiteral("/dev/ttyUSB0"));
  EXPECT_EQ(W->PortField->itemText(1), QStringLiteral("/dev/ttyACM3"));
  EXPECT_EQ(W->PortField->currentIndex(), 0);
  EXPECT_EQ(W->PortField->currentText(), QStringLiteral("/dev/ttyUSB0"));
  EXPECT_EQ(QApplication::focusWidget(), W->PortField);
  W.reset();
  struct TCase {
    std::vector<std::string> Listed;
    QString Chosen;
  };
  const TCase cases[] = {
      {{"ttyS0", "ttyS1", "ttyACM0"}, QStringLiteral("/dev/ttyACM0")},
      {{"ttyS1", "ttyS4", "ttyS0"}, QStringLiteral("/dev/ttyS4")},
      {{"ttyS0", "ttyS1"}, QStringLiteral("/dev/ttyS0")},
      {{}, QString()},
  };
  for (const TCase& c : cases) {
    Make(FixedPorts(c.Listed));
    ShowActive();
    EXPECT_EQ(W->PortField->currentText(), c.Chosen) << c.Listed.size();
    W.reset();
  }
}

// Calls Then at the window's first paint event, before the window handles it.
class TAtFirstPaint : public QObject {
 public:
  TAtFirstPaint(QWidget* Window, std::function<void()> Then) : FThen(std::move(Then)) {
    Window->installEventFilter(this);
  }
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::Paint && FThen) std::exchange(FThen, nullptr)();
    return QObject::eventFilter(Watched, Event);
  }

 private:
  std::function<void()> FThen;
};

// The first frame comes first: the machine's ports are read, and the controller's worker
// started, only once the window has been painted; the port field then lists them, and the
// controller takes what was pressed meanwhile. The list is read once for each filling of the
// field, whatever the number of ports.
TEST_F(TWindow, ThePortsAreReadOnceAfterTheFirstFrameAndTheControllerStartsThen) {
  for (const std::size_t ports : {1U, 6U}) {
    int reads = 0;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < ports; ++i) names.push_back("ttyUSB" + std::to_string(i));
    Make([&reads, names] {
      ++reads;
      return names;
    });
    int readsAtPaint = -1;
    bool startedAtPaint = true;
    const TAtFirstPaint watch(W.get(), [&] {
      readsAtPaint = reads;
      startedAtPaint = W->StartedAfterFirstFrame();
    });
    ShowActive();
    EXPECT_EQ(readsAtPaint, 0) << ports;
    EXPECT_FALSE(startedAtPaint) << ports;
    EXPECT_EQ(reads, 1) << ports;
    ASSERT_EQ(W->PortField->count(), static_cast<int>(ports));
    EXPECT_EQ(W->PortField->currentText(), QStringLiteral("/dev/ttyUSB0"));
    reads = 0;
    W->PortField->showPopup();
    EXPECT_EQ(reads, 1) << ports;
    W->PortField->hidePopup();
    // The worker runs: a connection asked for is taken and tried (to no port at all).
    const QTemporaryDir folder;
    ASSERT_TRUE(W->Control()->Connect(folder.filePath(QStringLiteral("none")).toStdString()));
    EXPECT_TRUE(test::WaitUntil([&] {
      return W->Control()->RequestsDone() == W->Control()->RequestsPosted();
    })) << ports;
    W.reset();
  }
}

// The menu bar's overflow button, which this window never shows, has the style's own icon, read
// only when drawn: showing the window loads no image format plugin.
TEST_F(TWindow, TheFirstFrameLoadsNoImageFormatAndTheOverflowIconIsTheStyles) {
  const auto loadedImageFormats = [] {
    std::ifstream maps("/proc/self/maps");
    int found = 0;
    for (std::string line; std::getline(maps, line);) {
      found += line.find("/imageformats/") != std::string::npos;
    }
    return found;
  };
  ASSERT_EQ(loadedImageFormats(), 0) << "loaded before the window was made";
  Make();
  ShowActive();
  EXPECT_EQ(loadedImageFormats(), 0);
  const auto* overflow = W->menuBar()->findChild<QToolButton*>();
  ASSERT_NE(overflow, nullptr);
  EXPECT_FALSE(overflow->isVisible());
  // The same style as the window's, made afresh, reads its icon the usual way.
  const auto* proxy = qobject_cast<const QProxyStyle*>(QApplication::style());
  const std::unique_ptr<QStyle> plain(QStyleFactory::create(
      proxy != nullptr ? proxy->baseStyle()->name() : QApplication::style()->name()));
  ASSERT_NE(plain, nullptr);
  const QImage expected =
      plain->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton).pixmap(16).toImage();
  EXPECT_FALSE(expected.isNull());
  EXPECT_EQ(overflow->icon().pixmap(16).toImage(), expected);
}

// An editable field completes nothing: a prefix of an item stays as typed.
TEST_F(TWindow, TypingTheStartOfAnItemCompletesNothing) {
  Make(FixedPorts({"ttyUSB0"}));
  W->SetPanelEnabled(W->SettingsPanel, true);
  ShowActive();
  const std::pair<QComboBox*, QString> typed[] = {{W->PortField, QStringLiteral("/dev/tty")},
                                                  {W->Days[1].PowerOn, QStringLiteral("0")},
                                                  {W->DailyPowerOffField, QStringLiteral("2")}};
  for (const auto& [field, text] : typed) {
    test::TypeInto(field, text);
    EXPECT_EQ(field->currentText().toStdString(), text.toStdString());
    EXPECT_EQ(field->lineEdit()->selectedText().toStdString(), "") << text.toStdString();
  }
}

// The items stay the paths that are connected to; what the system knows of each port is its
// tooltip, and the field's own tooltip follows the current text, picked or typed.
TEST_F(TWindow, EachPortSaysWhatItIsInItsTooltip) {
  std::vector<std::string> described;
  // The describer is given the full path, not the lister's bare name, hence the comparison with
  // /dev/ttyACM0. For ttyS4 it returns an info with nothing but the name, which must lead to an
  // empty tooltip rather than one repeating the path.
  W = std::make_unique<TfMain>(FixedPorts({"ttyACM0", "ttyS4"}), [&](const std::string& Name) {
    described.push_back(Name);
    TPortInfo info;
    info.Name = Name;
    if (Name == "/dev/ttyACM0" || Name == "/dev/serial/by-id/usb-RTC-if00") {
      info.Product = "USB RTC controller";
      info.HasUsbIds = true;
      info.VendorId = 0x1209;
      // A small number on purpose: the tooltip must show 0x0001 padded to four hex digits, as in
      // 1209:0001.
      info.ProductId = 0x0001;
      info.SerialNumber = "A1B2C3";
    }
    return info;
  });
  W->TickTimer()->stop();
  ShowActive();
  const QString controller = QStringLiteral("USB RTC controller, 1209:0001, serial A1B2C3");
  QComboBox* port = W->PortField;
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

  // This path is not in the list, so no item's stored tooltip can supply the answer; the field has
  // to describe the typed text itself.
  test::TypeInto(port, QStringLiteral("/dev/serial/by-id/usb-RTC-if00"));
  EXPECT_EQ(port->toolTip(), controller);
}

TEST_F(TWindow, NoPortsLeavesTheListEmptyAndTheTextBlank) {
  Make(FixedPorts({}));
  ShowActive();
  // The 25 initial entries must go even when the lister has nothing to put in their place.
  EXPECT_EQ(W->PortField->count(), 0);
  EXPECT_EQ(W->PortField->currentIndex(), -1);
  EXPECT_TRUE(W->PortField->currentText().isEmpty());
}

TEST_F(TWindow, StartsWithTheSettingsDisabledInTheirInitialStateAndTheFirstTickShowsTheState) {
  Make();
  ShowActive();
  EXPECT_TRUE(W->StatusText().isEmpty());
  for (QWidget* control : Children(W->SettingsPanel)) {
    EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
  }
  // The connection controls stay usable without a device, since they are the way to get one.
  for (QWidget* control : Children(W->ConnectionPanel)) {
    EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
  }
  EXPECT_EQ(W->DeviceNameLabel->text(), QStringLiteral("нет подключения"));
  EXPECT_EQ(W->ClockLabel->text(), QStringLiteral("?"));
  EXPECT_EQ(W->PlayerLabel->text(), QStringLiteral("неизвестно"));
  EXPECT_EQ(W->WorkModeLabel->text(), QStringLiteral("неизвестно"));
  // No selection (-1) stands for a value not known yet. The day combos below differ: they start on
  // entry 0, their real "not switched" choice.
  EXPECT_EQ(W->CecAddressField->currentIndex(), -1);
  EXPECT_EQ(W->TvInputField->currentIndex(), -1);
  EXPECT_EQ(W->DailyPowerOnField->currentText(), QString());
  EXPECT_EQ(W->DailyPowerOffField->currentText(), QString());
  for (const TfMain::TDayRow& day : W->Days) {
    // std::pair's deduction turns both literals into const char*, so the two pairs have the same
    // type and can share one braced list although the texts differ in length.
    for (const auto& [combo, none] :
         {std::pair{day.PowerOn, "Не вкл."}, std::pair{day.PowerOff, "Не выкл."}}) {
      EXPECT_EQ(combo->currentIndex(), 0) << combo->objectName().toStdString();
      EXPECT_EQ(combo->currentText(), QString::fromUtf8(none));
    }
  }

  // The first tick replaces the blank status by the connection state. With no device connected it
  // must leave the settings disabled, which the clock button stands for here.
  W->Tick();
  EXPECT_EQ(W->StatusText(), QStringLiteral("Нет подключения к устройству"));
  EXPECT_EQ(W->DeviceNameLabel->text(), QStringLiteral("нет подключения"));
  EXPECT_FALSE(W->SyncClockButton->isEnabled());
}

// Nobody calls Tick(): the window's own timer does, from its creation, not its first show (its
// pace against a device is in device_test).
TEST_F(TWindow, TheWindowTicksByItselfFromItsCreation) {
  // Make is not used because it would stop the timer under test. The window is never shown either;
  // WaitUntil keeps processing events, which is what lets the timer fire.
  W = std::make_unique<TfMain>(FixedPorts({"ttyUSB0"}));
  ASSERT_TRUE(test::WaitUntil([&] { return !W->StatusText().isEmpty(); }, 10000));
  EXPECT_EQ(W->StatusText(), QStringLiteral("Нет подключения к устройству"));
}

TEST_F(TWindow, ControlsOfferTheirItemsAndCaptions) {
  Make();
  EXPECT_FALSE(W->CecAddressField->isEditable());
  EXPECT_FALSE(W->TvInputField->isEditable());
  EXPECT_TRUE(W->PortField->isEditable());
  // An item's text is its index plus one as a hex digit: index 9 reads A (10) and index 14 reads F
  // (15). Address 0 is not offered.
  ASSERT_EQ(W->CecAddressField->count(), 15);
  EXPECT_EQ(W->CecAddressField->itemText(9), QStringLiteral("A"));
  EXPECT_EQ(W->CecAddressField->itemText(14), QStringLiteral("F"));
  ASSERT_EQ(W->TvInputField->count(), 8);
  EXPECT_EQ(W->TvInputField->itemText(2), QStringLiteral("HDMI3"));
  for (QComboBox* combo :
       {W->DailyPowerOnField, W->Days[0].PowerOn, W->DailyPowerOffField, W->Days[0].PowerOff}) {
    // One "not switched" entry followed by the 24 full hours, so hour h sits at index h + 1: 07:00
    // at 8, 23:00 at 24.
    ASSERT_EQ(combo->count(), 25);
    EXPECT_TRUE(combo->isEditable());
    EXPECT_EQ(combo->itemText(1), QStringLiteral("00:00"));
    EXPECT_EQ(combo->itemText(8), QStringLiteral("07:00"));
    EXPECT_EQ(combo->itemText(24), QStringLiteral("23:00"));
  }
  EXPECT_EQ(W->Days[0].PowerOn->itemText(0), QStringLiteral("Не вкл."));
  EXPECT_EQ(W->Days[0].PowerOff->itemText(0), QStringLiteral("Не выкл."));
  // The ampersand marks the Alt letter, often inside the word so that no two controls share one:
  // Д, А, Х, Ч, К, И, П, В and Ы, which also leave У and С to the menus. A shared letter would
  // make the shortcut ambiguous. Keep them distinct when a caption changes.
  EXPECT_EQ(W->ConnectButton->text(), QStringLiteral("По&дключиться"));
  EXPECT_EQ(W->SearchButton->text(), QStringLiteral("&Автопоиск"));
  EXPECT_EQ(W->SyncClockButton->text(), QStringLiteral("Син&хронизировать"));
  EXPECT_EQ(W->TvOnButton->text(), QStringLiteral("Вклю&чить телевизор"));
  EXPECT_EQ(W->TvOffButton->text(), QStringLiteral("Вы&ключить телевизор"));
  EXPECT_EQ(W->TvStatusButton->text(), QStringLiteral("Получ&ить статус"));
  EXPECT_EQ(W->PortCaption->text(), QStringLiteral("&Порт подключения устройства"));
  EXPECT_EQ(W->PowerOnCaption->text(), QStringLiteral("Время &включения"));
  EXPECT_EQ(W->PowerOffCaption->text(), QStringLiteral("Время в&ыключения"));
  EXPECT_EQ(W->windowTitle(), QStringLiteral("Конфигурация контроллера QEV CEC RTC"));
}

TEST_F(TWindow, TheGridRunsMondayToSundayAfterTheDailyColumnWithCaptionsAboveEachColumn) {
  Make();
  std::vector<QComboBox*> onRow;
  // Picks the row by its y coordinate, so a stray combo on the same line would fail the comparison
  // below. The window is not shown here: the geometry must be in place once it is built.
  for (QComboBox* combo : W->SettingsPanel->findChildren<QComboBox*>()) {
    if (combo->y() == W->DailyPowerOnField->y()) onRow.push_back(combo);
  }
  std::sort(onRow.begin(), onRow.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
  // Days is indexed from Sunday as 0, while the grid starts on Monday, so Days[0] comes last.
  const std::vector<QComboBox*> columns = {
      W->DailyPowerOnField, W->Days[1].PowerOn, W->Days[2].PowerOn, W->Days[3].PowerOn,
      W->Days[4].PowerOn,   W->Days[5].PowerOn, W->Days[6].PowerOn, W->Days[0].PowerOn};
  EXPECT_EQ(onRow, columns);
  const char* captions[] = {"Ежедневно", "Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"};
  for (std::size_t column = 0; column < onRow.size(); ++column) {
    QLabel* caption = LabelWithText(QString::fromUtf8(captions[column]));
    ASSERT_NE(caption, nullptr) << captions[column];
    EXPECT_LT(caption->geometry().bottom(), onRow[column]->y());
    // The caption's left edge must fall within the width of its own combo, which ties it to that
    // column and not to a neighbour.
    EXPECT_GE(caption->x(), onRow[column]->x());
    EXPECT_LT(caption->x(), onRow[column]->geometry().right());
  }
  // The power-off row lies below, column for column.
  EXPECT_EQ(W->DailyPowerOffField->x(), W->DailyPowerOnField->x());
  EXPECT_GT(W->DailyPowerOffField->y(), W->DailyPowerOnField->y());
  for (const TfMain::TDayRow& day : W->Days) {
    EXPECT_EQ(day.PowerOff->x(), day.PowerOn->x()) << day.PowerOff->objectName().toStdString();
    EXPECT_EQ(day.PowerOff->y(), W->DailyPowerOffField->y());
  }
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
  EXPECT_NEAR(clientHeight, 306 * scale, 1.0);
  EXPECT_NEAR(W->StatusBar->height(), 30 * scale, 1.0);
  EXPECT_NEAR(W->SearchButton->x(), 448 * scale, 1.0);
  EXPECT_NEAR(W->Days[0].PowerOn->x(), 672 * scale, 1.0);
  EXPECT_NEAR(W->SettingsPanel->y(), 39 * scale, 1.0);
  const QPoint screenCentre = W->screen()->availableGeometry().center();
  EXPECT_NEAR(W->frameGeometry().center().x(), screenCentre.x(), 2);
  EXPECT_NEAR(W->frameGeometry().center().y(), screenCentre.y(), 2);
}

// In either language: the layout's scale grows to fit the English captions as it does the
// Russian ones.
TEST_F(TWindow, NoCaptionIsClippedOrCovered) {
  for (const TLanguage language : {TLanguage::Russian, TLanguage::English}) {
    // Both passes fail on the same lines of the helper; the trace tells which language was in
    // force.
    SCOPED_TRACE(language == TLanguage::Russian ? "Russian" : "English");
    ASSERT_TRUE(UseLanguage(language));
    ExpectEveryCaptionFits();
  }
  // The language outlasts this test, and the other tests here compare Russian texts, so it must be
  // put back.
  UseLanguage(TLanguage::Russian);
}

// Set the language before the call: the helper builds its own window, replacing whatever W held,
// and measures the captions of that language.
void TWindow::ExpectEveryCaptionFits() {
  Make();
  ShowActive();
  W->SetPanelEnabled(W->SettingsPanel, true);
  for (QWidget* panel : {W->ConnectionPanel, W->SettingsPanel}) {
    const std::vector<QWidget*> controls = Children(panel);
    for (QWidget* control : controls) {
      const std::string name = control->objectName().toStdString() + " " +
                               control->property("text").toString().toStdString();
      // Control geometry is relative to its panel, so the central widget's rectangle is moved into
      // panel coordinates first. With the settings panel at y 39, its top edge becomes -39. The
      // intersection equals the control's geometry only when nothing sticks out.
      const QRect visible =
          control->geometry().intersected(W->centralWidget()->rect().translated(-panel->pos()));
      EXPECT_EQ(visible, control->geometry()) << name << " lies outside the window";
      if (auto* label = qobject_cast<QLabel*>(control)) {
        // The mnemonic ampersand is not drawn, so it is taken out before the width is measured.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(WithoutMnemonic(label->text())),
                  label->contentsRect().width())
            << name;
        EXPECT_LE(label->fontMetrics().height(), label->height()) << name;
      } else {
        EXPECT_LE(control->sizeHint().width(), control->width()) << name;
        EXPECT_LE(control->sizeHint().height(), control->height()) << name;
      }
      // A combo is skipped as the first of a pair only. A label or button lying over a combo is
      // still caught when the loop reaches that label or button.
      for (QWidget* other : controls) {
        // Neighbouring grid combos share their border pixel.
        if (other == control || qobject_cast<QComboBox*>(control)) continue;
        EXPECT_FALSE(control->geometry().intersects(other->geometry()))
            << name << " overlaps " << other->objectName().toStdString();
      }
    }
  }
  // The longest texts the refresh writes fit as well.
  for (const QString& text : {QStringLiteral("23:59:59"), W->Days[0].PowerOff->itemText(0)}) {
    // Measured against the inner line edit, since the combo's arrow and frame take part of its
    // width.
    EXPECT_LE(W->Days[0].PowerOff->fontMetrics().horizontalAdvance(text),
              W->Days[0].PowerOff->lineEdit()->width());
  }
  // Day names differ in width, so all seven are tried, with the exclamation mark that the clock's
  // flag can add.
  for (int day = 0; day < 7; ++day) {
    const QString clock = QStringLiteral("23:59:59 31.12.99 ") + DayName(day) + QLatin1Char('!');
    EXPECT_LE(W->ClockLabel->fontMetrics().horizontalAdvance(clock), W->ClockLabel->width());
  }
  const std::vector<QString> statuses = {
      ConnectionStateText(stSearching, "/dev/ttyUSB0", {}),
      ConnectionStateText(stConnectionLost, "", {}),
      TvPowerStatusText(tvNoAnswer),
  };
  for (const QString& status : statuses) {
    EXPECT_LE(W->StatusPanel->fontMetrics().horizontalAdvance(status),
              W->StatusPanel->contentsRect().width())
        << status.toStdString();
  }
}

TEST_F(TWindow, TabVisitsEveryControlInOrderFromThePort) {
  Make();
  ShowActive();
  // Tab passes over disabled controls, and without a device the settings are disabled, so they are
  // enabled by hand.
  W->SetPanelEnabled(W->SettingsPanel, true);
  ASSERT_EQ(QApplication::focusWidget(), W->PortField);
  std::vector<QWidget*> expected = {W->ConnectButton,     W->SearchButton, W->SyncClockButton,
                                    W->CecAddressField,   W->TvInputField, W->DailyPowerOnField,
                                    W->DailyPowerOffField};
  // Monday first and Sunday (0) last, as on screen; within a day the focus goes down from on to
  // off before moving to the next column.
  for (const int day : {1, 2, 3, 4, 5, 6, 0}) {
    expected.push_back(W->Days[static_cast<std::size_t>(day)].PowerOn);
    expected.push_back(W->Days[static_cast<std::size_t>(day)].PowerOff);
  }
  // The port field closes the list to prove that Tab wraps round: 7 stops, 14 in the grid, 3
  // buttons and the port make 25 presses.
  expected.insert(expected.end(), {W->TvOnButton, W->TvOffButton, W->TvStatusButton, W->PortField});
  // Turns the widgets into object names, as a failed comparison would otherwise print bare
  // pointers.
  const auto names = [](const std::vector<QWidget*>& Widgets) {
    QStringList list;
    for (const QWidget* widget : Widgets) list << widget->objectName();
    return list;
  };
  std::vector<QWidget*> visited;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    test::TabAway();
    visited.push_back(QApplication::focusWidget());
  }
  EXPECT_EQ(visited, expected) << names(visited).join(' ').toStdString();
}

TEST_F(TWindow, MenuHoldsExitAndAbout) {
  Make();
  ASSERT_EQ(W->menuBar()->actions().size(), 2);
  EXPECT_EQ(W->menuBar()->actions()[0]->menu(), W->ControlMenu);
  EXPECT_EQ(W->menuBar()->actions()[1]->menu(), W->HelpMenu);
  // Each caption with its first letter as its mnemonic (Alt+У opens Управление).
  EXPECT_EQ(W->ControlMenu->title(), QStringLiteral("&Управление"));
  EXPECT_EQ(W->HelpMenu->title(), QStringLiteral("&Справка"));
  // The settings file's two entries, then Выход below a separator.
  const QList<QAction*> control = W->ControlMenu->actions();
  ASSERT_EQ(control.size(), 4);
  EXPECT_EQ(control[0], W->SaveSettingsAction);
  EXPECT_EQ(control[1], W->LoadSettingsAction);
  EXPECT_TRUE(control[2]->isSeparator());
  EXPECT_EQ(control[3], W->ExitAction);
  EXPECT_EQ(W->SaveSettingsAction->text(), QStringLiteral("&Сохранить настройки в файл…"));
  EXPECT_EQ(W->LoadSettingsAction->text(), QStringLiteral("&Загрузить настройки из файла…"));
  // The status bar's whole text after About, the first items staying where they were.
  EXPECT_EQ(W->HelpMenu->actions(), (QList<QAction*>{W->AboutAction, W->StatusDetailsAction}));
  EXPECT_EQ(W->ExitAction->text(), QStringLiteral("&Выход"));
  EXPECT_EQ(W->AboutAction->text(), QStringLiteral("&О программе..."));
}

TEST_F(TWindow, AboutShowsSevenLinesWithTheVersionInAnInformationBox) {
  Make();
  ShowActive();
  // Must exist before the menu pick: a modal box runs its own event loop, and the pick may not
  // return until the box is closed. The closer's timer fires inside that loop and presses OK.
  test::TBoxCloser closer;
  // Alt+С opens Справка, О picks О программе.
  PickFromMenu(W->HelpMenu, u'С', u'О');
  ASSERT_TRUE(test::WaitUntil([&] { return !closer.Boxes.empty(); }));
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
  // The texts stand at the even indices 0 to 6, with a blank line between neighbours.
  for (int empty : {1, 3, 5}) EXPECT_TRUE(lines[empty].isEmpty());
  EXPECT_TRUE(W->isVisible());
}

TEST_F(TWindow, ExitClosesTheWindowAndReleasesTheController) {
  Make();
  ShowActive();
  // Alt+У opens Управление, В picks Выход.
  PickFromMenu(W->ControlMenu, u'У', u'В');
  ASSERT_TRUE(test::WaitUntil([&] { return !W->isVisible(); }));
  // Closing hides the window without destroying it, so W can still be asked. The controller goes
  // at the close, not with the window's destructor, and code that runs later must expect a null
  // Control().
  EXPECT_EQ(W->Control(), nullptr);
  EXPECT_FALSE(W->TickTimer()->isActive());
}

TEST_F(TWindow, ClosingDuringASearchEndsPromptlyAndNoTickFollows) {
  // Ports that are listed but cannot be opened: the search waits between open attempts.
  Make(FixedPorts({"qev-absent-port-1", "qev-absent-port-2"}));
  ShowActive();
  test::Click(W->SearchButton);
  ASSERT_TRUE(test::WaitUntil([&] {
    W->Tick();
    return W->StatusText().startsWith(
        QStringLiteral("Автоматический поиск устройства (/dev/qev-absent-port-1)"));
  }));
  W->TickTimer()->start();
  QElapsedTimer closing;
  closing.start();
  W->close();
  // The close stops the search's waits rather than waiting them out: left alone, these ports'
  // opens and the waits after them take kOpenAttempts + 1 waits of kOpenWaitMs.
  EXPECT_LT(closing.elapsed(), (kOpenAttempts + 1) * kOpenWaitMs);
  EXPECT_EQ(W->Control(), nullptr);
  EXPECT_FALSE(W->TickTimer()->isActive());
  const QString shown = W->StatusText();
  // What is tested is that no tick comes: this waits longer than the tick's interval.
  QTest::qWait(1200);
  W->Tick();
  EXPECT_EQ(W->StatusText(), shown);
}

TEST_F(TWindow, DailyCombosCopyIntoTheirRowOnlyOnUserChanges) {
  Make();
  ShowActive();
  W->SetPanelEnabled(W->SettingsPanel, true);
  const std::vector<QComboBox*> onRow = {W->Days[1].PowerOn, W->Days[2].PowerOn, W->Days[3].PowerOn,
                                         W->Days[4].PowerOn, W->Days[5].PowerOn, W->Days[6].PowerOn,
                                         W->Days[0].PowerOn};
  const std::vector<QComboBox*> offRow = {
      W->Days[1].PowerOff, W->Days[2].PowerOff, W->Days[3].PowerOff, W->Days[4].PowerOff,
      W->Days[5].PowerOff, W->Days[6].PowerOff, W->Days[0].PowerOff};
  // The window's own assignment is no user change.
  W->DailyPowerOnField->setCurrentIndex(3);
  for (QComboBox* combo : onRow) EXPECT_EQ(combo->currentIndex(), 0);

  // Index 7 is 06:00, by the rule of hour plus one.
  test::PickFromList(W->DailyPowerOnField, 7);
  ASSERT_EQ(W->DailyPowerOnField->currentText(), QStringLiteral("06:00"));
  for (QComboBox* combo : onRow) {
    EXPECT_EQ(combo->currentIndex(), 7) << combo->objectName().toStdString();
    EXPECT_EQ(combo->currentText(), QStringLiteral("06:00"));
  }
  for (QComboBox* combo : offRow) EXPECT_EQ(combo->currentText(), QStringLiteral("Не выкл."));

  // Typing clears every day's selection and shows the typed text.
  test::TypeInto(W->DailyPowerOffField, QStringLiteral("8:30"));
  for (QComboBox* combo : offRow) {
    EXPECT_EQ(combo->currentIndex(), -1) << combo->objectName().toStdString();
    EXPECT_EQ(combo->currentText(), QStringLiteral("8:30"));
  }
  for (QComboBox* combo : onRow) EXPECT_EQ(combo->currentText(), QStringLiteral("06:00"));
}

TEST(ClockTexts, TheClockShowsDateDayNameAndTheFlag) {
  struct TCase {
    std::uint8_t Hour, Minute, Second, Day, Month, Year, DayOfWeek, Flag7;
    const char* Text;
  };
  // The day name comes from DayOfWeek, not from the date: 0 is Sunday, 6 Saturday, and 7 gives a
  // question mark. Flag7 adds the exclamation mark at 1 but not at 2. Numbers are padded to two
  // digits and otherwise shown as they are, even when no such date exists: year 0 reads 00, year
  // 200 reads 200, and day and month 0 read 00.00.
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
    EXPECT_EQ(ClockText(t), QString::fromUtf8(c.Text));
  }
}

// The drift is read from the calendar fields: a midnight between the two clocks, and a device
// time inside the hour a spring-forward skips (no local date-time exists there), count as any
// other; a device clock that is no valid date or time counts from the year 2000's first moment.
TEST(ClockTexts, TheDriftComesFromTheFieldsAndAnInvalidClockFromTheYear2000) {
  TDeviceTime t;
  t.Year = 13;
  t.Month = 3;
  t.Day = 21;
  t.Hour = 14;
  t.Minute = 5;
  t.Second = 9;
  const auto pc = [](int Year, int Month, int Day, int Hour, int Minute, int Second, int Ms) {
    TCalendarTime c;
    c.Year = Year;
    c.Month = Month;
    c.Day = Day;
    c.Hour = Hour;
    c.Minute = Minute;
    c.Second = Second;
    c.Millisecond = Ms;
    return c;
  };
  EXPECT_EQ(TfMain::ClockDriftMs(pc(2013, 3, 21, 14, 5, 2, 500), t), 6500);
  EXPECT_EQ(TfMain::ClockDriftMs(pc(2013, 3, 21, 14, 5, 16, 0), t), -7000);
  TDeviceTime afterMidnight = t;
  afterMidnight.Day = 22;
  afterMidnight.Hour = 0;
  afterMidnight.Minute = 0;
  afterMidnight.Second = 5;
  EXPECT_EQ(TfMain::ClockDriftMs(pc(2013, 3, 21, 23, 59, 59, 500), afterMidnight), 5500);
  TDeviceTime year255 = t;
  year255.Year = 255;
  EXPECT_EQ(TfMain::ClockDriftMs(pc(2255, 3, 21, 14, 5, 9, 0), year255), 0);
  // Europe's spring-forward of 2027: local 02:00 to 03:00 on 28 March does not exist.
  const test::TLocalZone berlin("Europe/Berlin");
  TDeviceTime inTheGap = t;
  inTheGap.Year = 27;
  inTheGap.Day = 28;
  inTheGap.Hour = 2;
  inTheGap.Minute = 30;
  inTheGap.Second = 0;
  EXPECT_EQ(TfMain::ClockDriftMs(pc(2027, 3, 28, 1, 30, 0, 0), inTheGap), 3'600'000);
  EXPECT_EQ(TfMain::ClockDriftMs(pc(2027, 3, 28, 3, 30, 0, 0), inTheGap), -3'600'000);
  for (auto change : std::vector<std::function<void(TDeviceTime&)>>{
           [](auto& x) { x.Month = 0; }, [](auto& x) { x.Month = 13; }, [](auto& x) { x.Day = 0; },
           [](auto& x) { x.Month = 2, x.Day = 30; }, [](auto& x) { x.Hour = 24; },
           [](auto& x) { x.Minute = 60; }, [](auto& x) { x.Second = 60; }}) {
    TDeviceTime bad = t;
    change(bad);
    EXPECT_EQ(TfMain::ClockDriftMs(pc(2000, 1, 1, 0, 0, 1, 0), bad), -1000);
  }
}

}  // namespace
}  // namespace qev
