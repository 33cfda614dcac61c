// The window's reading of a schedule time (H:MM or H:MM:SS) on arbitrary texts. An accepted
// text gives the time its ASCII digits say, within a day, and that time printed as the grid
// prints it reads back the same. A refused text raises the error that names it, with each
// control character shown as U+FFFD, so that the message is never cut short.
#include <QString>
#include <QStringList>
#include <QTime>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "ui/main.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The forms by their own definition: after blanks at either end are dropped, two or three
// fields of one or two ASCII digits between colons; hour 0..23, minute and second 0..59.
std::optional<QTime> Expected(const QString& Text) {
  const QStringList fields = Text.trimmed().split(QLatin1Char(':'));
  if (fields.size() < 2 || fields.size() > 3) return std::nullopt;
  int values[3] = {0, 0, 0};
  for (qsizetype i = 0; i < fields.size(); ++i) {
    const QString& f = fields[i];
    if (f.isEmpty() || f.size() > 2) return std::nullopt;
    for (QChar c : f) {
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
      values[i] = values[i] * 10 + (c.unicode() - '0');
    }
  }
  if (values[0] > 23 || values[1] > 59 || values[2] > 59) return std::nullopt;
  return QTime(values[0], values[1], values[2]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64) return 0;
  const QString text =
      QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const std::optional<QTime> expected = Expected(text);
  try {
    const QTime time = qev::StrToTime(text);
    Check(expected.has_value() && time == *expected);
    Check(time.hour() <= 23 && time.minute() <= 59 && time.second() <= 59 && time.msec() == 0);
    const QString printed = qev::TfMain::TimeBCDToString(static_cast<std::uint8_t>(time.second()),
                                                         static_cast<std::uint8_t>(time.minute()),
                                                         static_cast<std::uint8_t>(time.hour()));
    Check(qev::StrToTime(printed) == time);
  } catch (const qev::EConvertError& error) {
    Check(!expected.has_value());
    QString shown = text;
    for (QChar& c : shown) {
      if (c.category() == QChar::Other_Control) c = QChar::ReplacementCharacter;
    }
    Check(QString::fromUtf8(error.what()) ==
          QStringLiteral("'") + shown + QStringLiteral("' is not a valid time"));
  }
  return 0;
}
