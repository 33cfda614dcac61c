// The window's settings file, used as a user does: Управление opened with Alt and its letter,
// the entry picked by its letter, the file dialog answered by typing a path and Enter. Against
// the simulated device over a pseudo-terminal; offscreen, and the cases marked Display also on
// a real X server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "menu_keys.h"
#include "profile/profile.h"
#include "profile/settings.h"
#include "run_program.h"
#include "sim/device_simulator.h"
#include "support/spawned.h"
#include "two_devices.h"
#include "ui/language.h"
#include "ui/main_window.h"
#include "ui_support.h"

namespace qev {
namespace {

using test::Held;

std::string ProfileText(const profile::TSettings& Settings) {
  return profile::ProfileJson(Settings).dump(2) + '\n';
}

QByteArray Contents(const QString& Path) {
  QFile file(Path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void Write(const QString& Path, const QByteArray& Bytes) {
  QFile file(Path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(Bytes), Bytes.size());
}

// The two devices of the window's tests, with a folder for the files and the menu's keys.
class TSettingsFile : public test::TTwoDevices {
 protected:
  TSettingsFile() : TTwoDevices({}) {}
  void SetUp() override {
    TTwoDevices::SetUp();
    ASSERT_TRUE(Folder.isValid());
  }

  QString File(const char* Name) const { return Folder.filePath(QLatin1String(Name)); }

  // The window shown and active, not connected.
  void Open() {
    W = std::make_unique<TfMain>(test::FixedPorts({A.ListedName(), B.ListedName()}));
    W->TickTimer()->stop();
    W->show();
    // A display without a window manager activates nothing by itself.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(W.get()));
    ASSERT_TRUE(test::Settled(*W));
    W->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(W.get()));
    ASSERT_TRUE(test::Settled(*W));
  }
  // Connects to Device as a user does: its port typed, then Connect clicked.
  void Connect(sim::TDeviceSimulator& Device) {
    const std::uint32_t before = W->Control()->GetConnectionCount();
    test::TypeInto(W->PortField, QString::fromStdString(Device.Path()));
    test::Click(W->ConnectButton);
    ASSERT_TRUE(test::WaitUntil(
        [&] {
          return W->Control()->GetConnectionCount() > before &&
                 W->Control()->GetState() == stConnected;
        },
        10000));
    W->Tick();
    Device.ClearRequests();
  }
  // Управление → an entry, by the keys: Alt and the menu's letter (У, or C in English), then the
  // entry's letter (С or З; S or L).
  void Choose(char16_t Letter, char16_t MenuLetter = u'У') {
    test::ChooseByKeys(*W, W->ControlMenu, MenuLetter, Letter);
  }
  // Saves or loads Path through the menu and its dialog.
  void UseFile(char16_t Letter, const QString& Path) {
    test::TDialogAnswer answer(Path);
    ASSERT_NO_FATAL_FAILURE(Choose(Letter));
    ASSERT_TRUE(test::WaitUntil([&] { return !W->ControlMenu->isVisible(); }));
    ASSERT_FALSE(answer.Title.isEmpty()) << "no file dialog";
    EXPECT_EQ(answer.Title, Letter == u'С' ? QStringLiteral("Сохранить настройки в файл")
                                           : QStringLiteral("Загрузить настройки из файла"));
  }
  void Save(const QString& Path) { UseFile(u'С', Path); }
  void Load(const QString& Path) { UseFile(u'З', Path); }
  // No field of the grid or of the CEC pair waits for an outcome or holds a refused edit.
  bool AllSettled() const {
    for (const QComboBox* field : W->SettingsPanel->findChildren<QComboBox*>()) {
      if (Marked(field)) return false;
    }
    return W->Control()->MailboxFree();
  }

  QTemporaryDir Folder;
};

// Save writes what `qevctl export` writes of the same device, byte for byte; loading that file
// into another device makes it hold the same settings, each shown as the device holds it, and
// saving from that device gives the same bytes again.
TEST_F(TSettingsFile, DisplaySaveThenLoadRoundTripsQevctlsProfile) {
  A.Update([](sim::TDeviceModel& m) {
    m.Schedule[1] = support::Day(1, {support::At(6, 30, 15), support::At(22, 0)});
    m.Schedule[2] = support::Day(2, {{}, support::At(23, 45)});
    m.Schedule[3] = support::Day(3, {});
    m.Schedule[4] = support::Day(4, {support::At(7, 5), {}});
    m.Schedule[0] = support::Day(0, {support::At(10, 0, 59), support::At(12, 30)});
    m.LogicalAddress = 11;
    m.HdmiInput = 3;
  });
  const QString exported = File("exported.json");
  // Spawned, not forked: the simulators' threads already run.
  const test::TRunResult qevctl =
      test::RunProgram(QEV_QEVCTL_PROGRAM, {"--port", A.Path(), "export", exported.toStdString()});
  ASSERT_EQ(qevctl.ExitCode, 0) << qevctl.Err;

  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_NO_FATAL_FAILURE(Connect(A));
  const QString saved = File("saved.json");
  ASSERT_NO_FATAL_FAILURE(Save(saved));
  EXPECT_EQ(W->StatusText(), QStringLiteral("Настройки сохранены в файл ") + saved);
  ASSERT_FALSE(Contents(exported).isEmpty());
  EXPECT_EQ(Contents(saved), Contents(exported));
  EXPECT_EQ(Writes(A), 0u);

  ASSERT_NO_FATAL_FAILURE(Connect(B));
  ASSERT_NO_FATAL_FAILURE(Load(saved));
  EXPECT_EQ(
      W->StatusText(),
      QStringLiteral("Настройки из файла %1 записываются в устройство: параметры CEC, Пн, Вт, Ср, "
                     "Чт, Вс")
          .arg(saved));
  const std::string wanted = ProfileText(Held(A));
  ASSERT_TRUE(TickUntil([&] { return ProfileText(Held(B)) == wanted && AllSettled(); }))
      << ProfileText(Held(B)) << W->StatusText().toStdString();
  // Once every setting is stored the text says so, and no longer that they are being written:
  // by the tick that sees the last outcome, which may come after the one that saw it settle.
  const QString stored = QStringLiteral("Настройки из файла %1 записаны в устройство").arg(saved);
  EXPECT_TRUE(TickUntil([&] { return W->StatusText() == stored; }))
      << W->StatusText().toStdString();
  EXPECT_EQ(W->Days[1].PowerOn->currentText(), QStringLiteral("06:30:15"));
  EXPECT_EQ(W->Days[2].PowerOff->currentText(), QStringLiteral("23:45:00"));
  EXPECT_EQ(W->Days[3].PowerOn->currentIndex(), 0) << "no power-on on Wednesday";
  EXPECT_EQ(W->CecAddressField->currentIndex(), 10);
  EXPECT_EQ(W->TvInputField->currentIndex(), 2);

  const QString again = File("again.json");
  ASSERT_NO_FATAL_FAILURE(Save(again));
  EXPECT_EQ(Contents(again), Contents(exported));
}

// The device does not acknowledge Wednesday and Friday: once every setting has its outcome,
// the status bar names both as not taken (not only the last), and their fields show the
// device's values, marked; Monday and the CEC parameters are stored.
TEST_F(TSettingsFile, DisplayALoadTheDeviceRefusesDaysOfNamesEachOfThem) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_NO_FATAL_FAILURE(Connect(A));
  profile::TSettings wanted = Held(A);
  wanted.Days[1].On = support::At(7, 15);
  wanted.Days[3].Off = support::At(21, 0);
  wanted.Days[5].On = support::At(8, 0);
  wanted.LogicalAddress = 5;
  const QString path = File("refused.json");
  ASSERT_NO_FATAL_FAILURE(Write(path, QByteArray::fromStdString(ProfileText(wanted))));
  DeafA.Set(
      [](const TBytes& R) {
        return R.size() > 1 && R[0] == cmdSetOnOffTime && (R[1] == 3 || R[1] == 5);
      },
      {});
  ASSERT_NO_FATAL_FAILURE(Load(path));
  const QString refused =
      QStringLiteral(
          "Настройки из файла %1 записаны не все. Устройство не подтвердило запись: "
          "Ср, Пт")
          .arg(path);
  ASSERT_TRUE(TickUntil([&] { return W->StatusText() == refused; }))
      << W->StatusText().toStdString();
  ASSERT_TRUE(TickUntil([&] {
    return A.Model().Schedule[1].On.Minute == 15 && A.Model().LogicalAddress == 5 &&
           W->Control()->MailboxFree() &&
           W->Days[3].PowerOff->currentText() == QStringLiteral("Не выкл.") &&
           W->Days[5].PowerOn->currentText() == QStringLiteral("06:00:00");
  })) << W->StatusText().toStdString();
  EXPECT_TRUE(W->Days[3].PowerOff->property("refused").toBool());
  EXPECT_TRUE(W->Days[5].PowerOn->property("refused").toBool());
  EXPECT_FALSE(A.Model().Schedule[3].Off.Enabled);
  EXPECT_EQ(W->Days[1].PowerOn->currentText(), QStringLiteral("07:15:00"));
  EXPECT_FALSE(W->Days[1].PowerOn->property("refused").toBool());
  EXPECT_EQ(W->StatusText(), refused) << "the stored settings do not replace the text";
}

// A file the reader refuses sends nothing: the status bar and the error box say which file
// and why, the key first where there is one, and no field changes.
TEST_F(TSettingsFile, ABrokenFileSendsNothingAndSaysWhy) {
  const std::string good = ProfileText(Held(A));
  const std::string json = good.substr(0, good.rfind('}'));
  struct TCase {
    const char* Name;
    QByteArray Bytes;  // empty: a FIFO
    QString Why;
  };
  QByteArray large(static_cast<qsizetype>(profile::kProfileSizeLimit) + 1, ' ');
  QByteArray notUtf8 = QByteArray::fromStdString(good);
  notUtf8.replace("qev-profile", "qev-\xff\xfeprofile");
  const TCase cases[] = {
      {"cut.json", QByteArray::fromStdString(good.substr(0, 40)),
       QStringLiteral("это не JSON (строка ")},
      {"unknown.json", QByteArray::fromStdString(json + ", \"colour\": 1}"),
       QStringLiteral("colour: неизвестный ключ")},
      {"range.json",
       QByteArray::fromStdString(good).replace("\"logical_address\": 4", "\"logical_address\": 16"),
       QStringLiteral("cec.logical_address: должно быть от 1 до 15")},
      {"time.json", QByteArray::fromStdString(good).replace("\"06:00:00\"", "\"25:00\""),
       QStringLiteral("schedule.sun.on: \"25:00\" не время суток")},
      {"twice.json", QByteArray::fromStdString(json + ", \"version\": 1}"),
       QStringLiteral("version: указан дважды")},
      {"deep.json", QByteArray(100000, '['), QStringLiteral("вложено глубже")},
      {"long-key.json",
       QByteArray::fromStdString(json + ", \"" + std::string(500000, 'k') + "\": 1}"),
       QString(59, u'k') + QStringLiteral("…: неизвестный ключ")},
      {"latin1.json", notUtf8, QStringLiteral("это не JSON")},
      {"large.json", large, QStringLiteral("файл больше 1 МиБ")},
      {"fifo.json", QByteArray(), QStringLiteral("это не обычный файл")},
  };
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_NO_FATAL_FAILURE(Connect(A));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString path = File(c.Name);
    if (c.Bytes.isEmpty()) {
      ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
      ASSERT_NO_FATAL_FAILURE(Write(path, c.Bytes));
    }
    test::TBoxCloser closer;
    ASSERT_NO_FATAL_FAILURE(Load(path));
    const QString prefix = QStringLiteral("Настройки из файла %1 не загружены: ").arg(path);
    EXPECT_TRUE(W->StatusText().startsWith(prefix + c.Why)) << W->StatusText().toStdString();
    ASSERT_TRUE(test::WaitUntil([&] { return !closer.Boxes.empty(); }));
    EXPECT_TRUE(closer.Boxes[0].Text.contains(prefix + c.Why))
        << closer.Boxes[0].Text.toStdString();
    for (int tick = 0; tick < 3; ++tick) W->Tick();
    EXPECT_EQ(Writes(A), 0u);
    EXPECT_EQ(W->Days[1].PowerOn->currentText(), QStringLiteral("06:00:00"));
  }
}

// Save refuses while a setting's device value is unknown (a write of Tuesday the device stored
// without acknowledging it, whose read-back it does not answer either): nothing is written, and
// the status bar and the error box name Tuesday.
TEST_F(TSettingsFile, SaveWhileASettingIsUnconfirmedWritesNothingAndNamesIt) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_NO_FATAL_FAILURE(Connect(A));
  DeafA.Set([](const TBytes& R) { return R.size() > 1 && R[0] == cmdGetOnOffTime && R[1] == 2; },
            [](const TBytes& R) { return R.size() > 1 && R[0] == cmdSetOnOffTime && R[1] == 2; });
  test::TypeInto(W->Days[2].PowerOn, QStringLiteral("8:30"));
  test::TabAway();
  ASSERT_TRUE(TickUntil([&] { return W->Control()->GetUnconfirmed().Days[2]; }))
      << W->StatusText().toStdString();
  const QString path = File("unconfirmed.json");
  test::TBoxCloser closer;
  ASSERT_NO_FATAL_FAILURE(Save(path));
  const QString text =
      QStringLiteral("Настройки не сохранены: устройство не подтвердило значение: Вт");
  EXPECT_EQ(W->StatusText(), text);
  ASSERT_TRUE(test::WaitUntil([&] { return !closer.Boxes.empty(); }));
  EXPECT_TRUE(closer.Boxes[0].Text.contains(text)) << closer.Boxes[0].Text.toStdString();
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_TRUE(QDir(Folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty())
      << "no temporary file left";
}

// A file that cannot be written is named with the reason, and nothing is left behind.
TEST_F(TSettingsFile, AFailedWriteSaysWhy) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_NO_FATAL_FAILURE(Connect(A));
  const QString path = File("no-such-folder/settings.json");
  test::TBoxCloser closer;
  ASSERT_NO_FATAL_FAILURE(Save(path));
  const QString prefix = QStringLiteral("Файл %1 не записан: ").arg(path);
  EXPECT_TRUE(W->StatusText().startsWith(prefix)) << W->StatusText().toStdString();
  EXPECT_GT(W->StatusText().size(), prefix.size()) << "a reason follows";
  ASSERT_TRUE(test::WaitUntil([&] { return !closer.Boxes.empty(); }));
  EXPECT_TRUE(closer.Boxes[0].Text.contains(W->StatusText()));
  EXPECT_TRUE(QDir(Folder.path())
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                  .isEmpty());
}

// Without a connection neither entry opens a dialog: the status bar says why, in either
// language, each entry reached by its letters.
TEST_F(TSettingsFile, WithoutAConnectionNothingIsSavedOrLoaded) {
  struct TRussianAfter {
    ~TRussianAfter() { UseLanguage(TLanguage::Russian); }
  } russianAfter;
  struct TCase {
    TLanguage Language;
    char16_t MenuLetter;
    char16_t Letter;
    QString Text;
  };
  const TCase cases[] = {
      {TLanguage::Russian, u'У', u'С',
       QStringLiteral("Нет подключения к устройству: настройки не сохранены")},
      {TLanguage::Russian, u'У', u'З',
       QStringLiteral("Нет подключения к устройству: настройки из файла не загружены")},
      {TLanguage::English, u'C', u'S',
       QStringLiteral("Not connected to the device: the settings were not saved")},
      {TLanguage::English, u'C', u'L',
       QStringLiteral("Not connected to the device: the settings were not loaded")},
  };
  for (const TCase& c : cases) {
    ASSERT_TRUE(UseLanguage(c.Language));
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(Choose(c.Letter, c.MenuLetter));
    ASSERT_TRUE(test::WaitUntil([&] { return W->StatusText() == c.Text; }))
        << W->StatusText().toStdString();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

// The file dialog answered by the X server's own keys, as a user types them: the absolute path
// of a file and one Enter open that file, whether it lies in another folder than the dialog's or
// in the dialog's own beside a file whose name it begins (the completion list open as Enter
// comes). The keys go to whatever the display has focused, completion list included.
TEST_F(TSettingsFile, DisplayATypedAbsolutePathAndOneEnterOpenTheFile) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs X keys";
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_NO_FATAL_FAILURE(Connect(A));
  // Saved first, so that the dialog starts in the folder of the file saved.
  ASSERT_NO_FATAL_FAILURE(Save(File("week.json")));
  ASSERT_TRUE(QDir(Folder.path()).mkdir(QStringLiteral("elsewhere")));
  ASSERT_TRUE(QFile::copy(File("week.json"), File("elsewhere/settings.json")));
  ASSERT_TRUE(QFile::copy(File("week.json"), File("week2.json")));
  for (const char* name : {"elsewhere/settings.json", "week.json"}) {
    const QString typed = File(name);
    SCOPED_TRACE(typed.toStdString());
    bool typing = false;
    // Typed on the X display by xdotool while the dialog runs its own event loop.
    std::optional<support::TSpawned> keys;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || !dialog->isVisible() || typing) return;
      if (qobject_cast<QLineEdit*>(QApplication::focusWidget()) == nullptr) return;
      keys.emplace(std::vector<std::string>{"sh", "-c",
                                            "xdotool type --delay 10 \"$0\" && xdotool key Return",
                                            typed.toStdString()},
                   File("xdotool.log").toStdString());
      typing = keys->Started();
    });
    answer.start(20);
    // A dialog that the keys leave open is closed after a generous while, failing the test.
    QString leftOpenWith;
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [&] {
      if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        const auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        leftOpenWith = field != nullptr ? field->text() : QStringLiteral("?");
        dialog->reject();
      }
    });
    giveUp.start(30000);
    ASSERT_NO_FATAL_FAILURE(Choose(u'З'));
    ASSERT_TRUE(
        test::WaitUntil([&] { return QApplication::activeModalWidget() == nullptr; }, 40000));
    ASSERT_TRUE(typing) << "no file dialog";
    EXPECT_EQ(keys->Finish(std::chrono::seconds(10)), 0) << keys->Log();
    EXPECT_TRUE(leftOpenWith.isNull())
        << "the dialog stayed open, its field holding '" << leftOpenWith.toStdString() << "'";
    EXPECT_EQ(W->StatusText(), QStringLiteral("Устройство уже хранит настройки из файла ") + typed);
  }
}

}  // namespace
}  // namespace qev
