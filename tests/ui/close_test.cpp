// Closing the window while edits are being written or wait to be: the window asks first; No
// keeps it, and its writes go on; Yes closes it and names what the device did not get, in the
// status bar as it goes and on standard error. The settings are loaded from a file as a user
// loads them, by the menu's keys, the question is answered by keys, and the window's own timer
// paces the ticks. Offscreen, and the cases marked Display also on a real X server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <iostream>

#include "menu_keys.h"
#include "profile/profile.h"
#include "profile/settings.h"
#include "two_devices.h"

namespace qev {
namespace {

using test::Held;

// The window's names of the settings, in the order it names them: the days Monday first, then
// the CEC parameters.
const QStringList kNames = {QStringLiteral("Пн"), QStringLiteral("Вт"),
                            QStringLiteral("Ср"), QStringLiteral("Чт"),
                            QStringLiteral("Пт"), QStringLiteral("Сб"),
                            QStringLiteral("Вс"), QStringLiteral("параметры CEC")};
constexpr int kDayOfName[] = {1, 2, 3, 4, 5, 6, 0};

// The names listed after Prefix in Text, up to Suffix; empty when Text is not of that form.
QStringList Listed(const QString& Text, const QString& Prefix, const QString& Suffix = {}) {
  if (!Text.startsWith(Prefix) || !Text.endsWith(Suffix)) return {};
  return Text.mid(Prefix.size(), Text.size() - Prefix.size() - Suffix.size())
      .split(QStringLiteral(", "));
}

// Whether Names are some of kNames in kNames' order.
bool InWindowOrder(const QStringList& Names) {
  qsizetype at = -1;
  for (const QString& name : Names) {
    const qsizetype index = kNames.indexOf(name);
    if (index <= at) return false;
    at = index;
  }
  return true;
}

// Everything written to standard error while it lives, read back by Text().
class TStderr {
 public:
  explicit TStderr(const QString& Path) : FPath(Path) {
    std::fflush(stderr);
    FSaved = dup(STDERR_FILENO);
    const int file = open(Path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, STDERR_FILENO);
    close(file);
  }
  ~TStderr() { Restore(); }
  TStderr(const TStderr&) = delete;
  TStderr& operator=(const TStderr&) = delete;
  QString Text() {
    Restore();
    QFile file(FPath);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
  }

 private:
  void Restore() {
    if (FSaved < 0) return;
    std::fflush(stderr);
    dup2(FSaved, STDERR_FILENO);
    close(FSaved);
    FSaved = -1;
  }
  QString FPath;
  int FSaved = -1;
};

const QString kAsked = QStringLiteral("Запись в устройство не закончена: ");
const QString kClosed = QStringLiteral("Окно закрыто, запись в устройство не закончена: ");

class TClosing : public test::TTwoDevices {
 protected:
  TClosing() : TTwoDevices({}) {}
  void SetUp() override {
    TTwoDevices::SetUp();
    ASSERT_TRUE(Folder.isValid());
  }

  // Connected to A, which then answers with Faults: the window's own timer ticks from here on,
  // and a file whose seven days and CEC parameters all differ from A's is loaded by the keys.
  void LoadOnA(const sim::TFaults& Faults) {
    ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
    Wanted = Held(A);
    for (std::uint8_t day = 0; day < 7; ++day) {
      Wanted.Days[day].On = support::At(7, 5 * day + 5);
      Wanted.Days[day].Off = support::At(22, 0);
    }
    Wanted.LogicalAddress = 5;
    Wanted.HdmiInput = 3;
    const QString path = Folder.filePath(QStringLiteral("week.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(profile::ProfileJson(Wanted).dump(2) + '\n'));
    file.close();
    A.SetFaults(Faults);
    W->TickTimer()->start();
    ASSERT_NO_FATAL_FAILURE(test::LoadByKeys(*W, path));
  }

  // The settings of the file that A does not hold, by the window's names.
  QStringList NotHeld() {
    const profile::TSettings held = Held(A);
    QStringList names;
    for (std::size_t i = 0; i < 7; ++i) {
      const auto day = static_cast<std::size_t>(kDayOfName[i]);
      if (!(held.Days[day] == Wanted.Days[day])) names << kNames[static_cast<qsizetype>(i)];
    }
    if (held.LogicalAddress != Wanted.LogicalAddress || held.HdmiInput != Wanted.HdmiInput) {
      names << kNames.back();
    }
    return names;
  }

  // Every field shows the file's value as the device's: each edit's outcome is in.
  bool ShowsWanted() const {
    for (int day = 0; day < 7; ++day) {
      const auto d = static_cast<std::size_t>(day);
      const QString on = QString::asprintf("07:%.2d:00", 5 * day + 5);
      if (W->Days[d].PowerOn->currentText() != on ||
          W->Days[d].PowerOff->currentText() != QStringLiteral("22:00:00")) {
        return false;
      }
    }
    return W->CecAddressField->currentIndex() == 4 && W->TvInputField->currentIndex() == 2;
  }

  // A as SetUp made it.
  void ResetA() {
    A.SetFaults({});
    A.Update([](sim::TDeviceModel& m) {
      for (std::uint8_t d = 0; d < 7; ++d) m.Schedule[d] = Day(d, 6);
      m.LogicalAddress = 4;
      m.HdmiInput = 1;
    });
  }

  // Выход by the keys: Alt+У, then В.
  void Exit() { ASSERT_NO_FATAL_FAILURE(test::ChooseByKeys(*W, W->ControlMenu, u'У', u'В')); }

  static bool Contains(const QStringList& All, const QStringList& Some) {
    return std::all_of(Some.begin(), Some.end(), [&](const QString& s) { return All.contains(s); });
  }

  profile::TSettings Wanted;
  QTemporaryDir Folder;
};

sim::TFaults Slow() {
  sim::TFaults f;
  f.DelayMs = 150;
  return f;
}

// No, by each key that means it: the window stays with its controller, the writes go on while
// the question is open and after it, and once the device holds the whole file the window
// closes without asking.
TEST_F(TClosing, DisplayNoKeepsTheWindowAndTheWritesGoing) {
  ASSERT_NO_FATAL_FAILURE(LoadOnA(Slow()));
  // The moment of the close is what is tested: 0.3 s into the writes, with some of them left.
  QTest::qWait(300);
  struct TNo {
    const char* Name;
    Qt::Key Key;
  };
  for (const TNo no : {TNo{"the letter of Нет", static_cast<Qt::Key>(u'Н')},
                       TNo{"Escape", Qt::Key_Escape}, TNo{"Return", Qt::Key_Return}}) {
    const QStringList before = NotHeld();
    if (before.isEmpty()) break;  // written already: nothing left to ask about
    const std::size_t seen = Writes(A);
    // Answered once the device got one more write while the question was open.
    test::TBoxAnswer answer(no.Key, [&] { return Writes(A) > seen || NotHeld().isEmpty(); });
    ASSERT_NO_FATAL_FAILURE(Exit());
    ASSERT_TRUE(test::WaitUntil([&] { return !answer.Boxes.empty(); })) << no.Name;
    ASSERT_TRUE(test::WaitUntil([&] { return QApplication::activeModalWidget() == nullptr; }))
        << no.Name;
    const test::TBox& box = answer.Boxes[0];
    EXPECT_EQ(box.Title, QStringLiteral("Конфигурация контроллера QEV CEC RTC"));
    EXPECT_EQ(box.Icon, QMessageBox::Question);
    EXPECT_TRUE(box.Captions.contains(QStringLiteral("&Да")) &&
                box.Captions.contains(QStringLiteral("&Нет")))
        << box.Captions.join(' ').toStdString();
    const QStringList asked = Listed(box.Text, kAsked, QStringLiteral(". Закрыть окно?"));
    EXPECT_TRUE(InWindowOrder(asked) && !asked.isEmpty()) << box.Text.toStdString();
    EXPECT_TRUE(Contains(asked, before))
        << box.Text.toStdString() << " | device lacks " << before.join(' ').toStdString();
    EXPECT_TRUE(W->isVisible()) << no.Name;
    EXPECT_NE(W->Control(), nullptr) << no.Name;
    EXPECT_TRUE(W->TickTimer()->isActive()) << no.Name;
  }
  // Every write posted has ended, so its outcome is in.
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        return NotHeld().isEmpty() && ShowsWanted() &&
               W->Control()->RequestsDone() == W->Control()->RequestsPosted();
      },
      60000))
      << NotHeld().join(' ').toStdString() << " | " << W->StatusText().toStdString();
  test::TBoxAnswer none(Qt::Key_Escape);
  ASSERT_NO_FATAL_FAILURE(Exit());
  ASSERT_TRUE(test::WaitUntil([&] { return !W->isVisible(); }))
      << (none.Boxes.empty() ? std::string("no question") : none.Boxes[0].Text.toStdString());
  EXPECT_TRUE(none.Boxes.empty()) << none.Boxes[0].Text.toStdString();
  EXPECT_FALSE(W->StatusText().startsWith(kClosed)) << W->StatusText().toStdString();
}

// Yes, 0.3 s after the load, on a slow device and on a silent one: the window goes within a
// second of the answer, and every setting the device did not get is named, in the status bar
// as the window goes and on standard error once the worker has ended. What the device got is
// printed.
TEST_F(TClosing, DisplayYesClosesAndNamesWhatTheDeviceDidNotGet) {
  struct TCase {
    const char* Name;
    sim::TFaults Faults;
  };
  sim::TFaults silent;
  silent.Silent = true;
  for (const TCase& c : {TCase{"slow", Slow()}, TCase{"silent", silent}}) {
    SCOPED_TRACE(c.Name);
    ASSERT_NO_FATAL_FAILURE(LoadOnA(c.Faults));
    // The moment of the close is what is tested: 0.3 s into the writes, with some of them left.
    QTest::qWait(300);
    TStderr err(Folder.filePath(QStringLiteral("stderr.txt")));
    QElapsedTimer sinceAnswer;
    test::TBoxAnswer answer(static_cast<Qt::Key>(u'Д'), {}, [&] { sinceAnswer.start(); });
    ASSERT_NO_FATAL_FAILURE(Exit());
    ASSERT_TRUE(test::WaitUntil([&] { return !W->isVisible(); }));
    const qint64 closedMs = sinceAnswer.isValid() ? sinceAnswer.elapsed() : -1;
    const QStringList lacking = NotHeld();
    QStringList got = kNames;
    for (const QString& name : lacking) got.removeAll(name);
    std::cout << c.Name << ": the device got [" << got.join(' ').toStdString() << "]; "
              << answer.Boxes.size()
              << " question(s) asked; status bar: " << W->StatusText().toStdString() << "\n";
    ASSERT_EQ(answer.Boxes.size(), 1u);
    EXPECT_EQ(W->Control(), nullptr);
    EXPECT_GE(closedMs, 0);
    EXPECT_LE(closedMs, 1000);
    const QString told = err.Text();
    ASSERT_FALSE(lacking.isEmpty()) << "the device got everything within 0.3 s";
    const QStringList asked =
        Listed(answer.Boxes[0].Text, kAsked, QStringLiteral(". Закрыть окно?"));
    const QStringList shown = Listed(W->StatusText(), kClosed);
    QStringList written;
    for (const QString& line : told.split(QLatin1Char('\n'))) {
      if (line.startsWith(QStringLiteral("qev-config: "))) {
        written = Listed(line, QStringLiteral("qev-config: ") + kClosed);
      }
    }
    EXPECT_TRUE(InWindowOrder(shown) && Contains(shown, lacking))
        << W->StatusText().toStdString() << " | device lacks " << lacking.join(' ').toStdString();
    EXPECT_TRUE(InWindowOrder(written) && Contains(written, lacking) && Contains(shown, written))
        << told.toStdString() << " | device lacks " << lacking.join(' ').toStdString();
    EXPECT_TRUE(Contains(asked, shown)) << answer.Boxes[0].Text.toStdString();
    std::cout << c.Name << ": closed " << closedMs << " ms after Да; the status named ["
              << shown.join(' ').toStdString() << "], stderr named ["
              << written.join(' ').toStdString() << "]\n";
    W.reset();
    ResetA();
  }
}

// What the window asks about: an edit still in the user's hands counts, one the device has
// stored or one it refused and the window has named does not.
TEST_F(TClosing, OnlyAnEditNotYetWrittenIsAskedAbout) {
  struct TCase {
    const char* Name;
    std::function<void()> Edit;
    QString Asked;  // empty: no question
  };
  const TCase cases[] = {
      {"nothing edited", [] {}, {}},
      {"a day typed and not left",
       [this] { test::TypeInto(W->Days[3].PowerOff, QStringLiteral("21:00")); },
       QStringLiteral("Запись в устройство не закончена: Ср. Закрыть окно?")},
      {"a day stored",
       [this] {
         test::TypeInto(W->Days[3].PowerOff, QStringLiteral("21:00"));
         test::TabAway();
         ASSERT_TRUE(TickUntil([&] {
           return A.Model().Schedule[3].Off.Hour == 21 &&
                  W->Days[3].PowerOff->currentText() == QStringLiteral("21:00:00");
         }));
       },
       {}},
      {"a day the device did not acknowledge, named",
       [this] {
         DeafA.Set([](const TBytes& R) { return IsDayWrite(R, 3); }, {});
         test::TypeInto(W->Days[3].PowerOff, QStringLiteral("21:00"));
         test::TabAway();
         ASSERT_TRUE(TickUntil([&] {
           return W->StatusText() == QStringLiteral("Устройство не подтвердило запись: Ср");
         }));
       },
       {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_NO_FATAL_FAILURE(OpenAndConnect());
    ASSERT_NO_FATAL_FAILURE(c.Edit());
    test::TBoxAnswer answer(Qt::Key_Escape);
    W->close();
    if (c.Asked.isEmpty()) {
      EXPECT_TRUE(answer.Boxes.empty()) << answer.Boxes[0].Text.toStdString();
      EXPECT_FALSE(W->isVisible());
    } else {
      ASSERT_EQ(answer.Boxes.size(), 1u);
      EXPECT_EQ(answer.Boxes[0].Text, c.Asked);
      EXPECT_TRUE(W->isVisible());
    }
    W.reset();
    DeafA.Clear();
    ResetA();
  }
}

}  // namespace
}  // namespace qev
