// The reading of a schedule time (H:MM or H:MM:SS) on arbitrary texts, as the window hands it
// over (its QString as UTF-8) and as raw bytes. An accepted text gives the time its ASCII
// digits say, within a day, and that time printed as the grid prints it reads back the same. A
// refused text raises the error that names it, with each control character shown as U+FFFD, so
// that the message is never cut short. Qt's own trimming and character classes are the oracle.
#include <QString>
#include <QStringList>
#include <QTime>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "texts/time_text.h"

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
    const qev::TSwitchTime time = qev::StrToTime(text.toStdString());
    Check(time.Enabled && expected.has_value() &&
          QTime(time.Hour, time.Minute, time.Second) == *expected);
    Check(qev::StrToTime(qev::TimeText(time)) == time);
  } catch (const qev::EConvertError& error) {
    Check(!expected.has_value());
    QString shown = text;
    for (QChar& c : shown) {
      if (c.category() == QChar::Other_Control) c = QChar::ReplacementCharacter;
    }
    Check(QString::fromUtf8(error.what()) ==
          QStringLiteral("'") + shown + QStringLiteral("' is not a valid time"));
  }
  // The bytes as they came, valid UTF-8 or not: a time is read only where the text is one.
  const std::optional<qev::TSwitchTime> raw =
      qev::ReadTimeOfDay(std::string_view(reinterpret_cast<const char*>(data), size));
  Check(raw.has_value() == expected.has_value());
  if (raw) Check(QTime(raw->Hour, raw->Minute, raw->Second) == *expected);
  return 0;
}
