#pragma once
// The long time format of the activity log, derived from a locale.
//
// Hour with or without a leading zero, the locale's separator (":" when it has none),
// minutes and seconds as two digits, no fractions; on a 12-hour clock the hour runs
// 12, 1, ... 11 and the morning or afternoon designator ("am"/"pm" when the locale has none)
// follows after one blank, or precedes the time followed by one blank.
#include <QLocale>
#include <QString>
#include <QTime>

namespace vandrel::platform {

struct LongTimeFormat {
  bool leadingZero = true;
  QString separator = QStringLiteral(":");
  bool twelveHour = false;
  QString am = QStringLiteral("am");
  QString pm = QStringLiteral("pm");
  bool designatorFirst = false;

  // Read from the locale's long time format (hour token, the text between hour and
  // minutes, the AM/PM token and its place) and its AM and PM texts.
  static LongTimeFormat fromLocale(const QLocale& locale);
  // Parses a Qt time format string such as "HH:mm:ss t" or "h:mm:ss AP".
  static LongTimeFormat fromPattern(const QString& pattern, const QString& am, const QString& pm);
  QString format(const QTime& t) const;
};

}  // namespace vandrel::platform
