/*
 * Turns a Qt time pattern into a LongTimeFormat. tokensOf splits the pattern into runs of one
 * pattern letter and literal text. fromPattern takes the first hour token, the first minute token
 * after it and the first AM/PM token, and derives the leading zero, separator, clock and
 * designator place from them. format then writes hours, minutes and seconds by those fields.
 */
#include "platform/time_format.h"

#include <vector>

namespace vandrel::platform {
namespace {

// A Qt date/time format as tokens: runs of one pattern letter, and literal text (quoted
// text unquoted, '' standing for one quote).
struct Token {
  QChar letter;  // null for literal text
  int count = 0;
  QString text;
};

// Any other character, pattern letter or not, becomes literal text.
bool isPatternLetter(QChar c) { return QStringLiteral("hHmsztAadMy").contains(c); }

std::vector<Token> tokensOf(const QString& pattern) {
  std::vector<Token> tokens;
  auto literal = [&tokens](const QString& s) {
    // A new literal token opens only after a letter token, so adjacent literal pieces, quoted or
    // not, merge into one string: "HH' h 'mm" gives the single separator " h ".
    if (tokens.empty() || !tokens.back().letter.isNull()) tokens.push_back({});
    tokens.back().text += s;
  };
  for (qsizetype i = 0; i < pattern.size();) {
    const QChar c = pattern[i];
    if (c == u'\'') {
      if (i + 1 < pattern.size() && pattern[i + 1] == u'\'') {
        literal(QStringLiteral("'"));
        i += 2;
        continue;
      }
      // Quoted text runs to the next lone quote. An unterminated quote takes the rest of the
      // pattern, and i = end + 1 then lies past the end, which ends the loop.
      qsizetype end = i + 1;
      QString text;
      while (end < pattern.size()) {
        if (pattern[end] == u'\'') {
          if (end + 1 < pattern.size() && pattern[end + 1] == u'\'') {
            text += u'\'';
            end += 2;
            continue;
          }
          break;
        }
        text += pattern[end++];
      }
      literal(text);
      i = end + 1;
    } else if (isPatternLetter(c)) {
      qsizetype end = i;
      // "AP" and "ap" are one token.
      if ((c == u'A' || c == u'a') && i + 1 < pattern.size() &&
          (pattern[i + 1] == u'P' || pattern[i + 1] == u'p')) {
        tokens.push_back({u'A', 2, {}});
        i += 2;
        continue;
      }
      while (end < pattern.size() && pattern[end] == c) ++end;
      // 'a' is stored as 'A' so fromPattern finds either case with one test; "hh" gives {'h', 2},
      // "ss" gives {'s', 2}.
      tokens.push_back({(c == u'a') ? QChar(u'A') : c, static_cast<int>(end - i), {}});
      i = end;
    } else {
      literal(QString(c));
      ++i;
    }
  }
  return tokens;
}

}  // namespace

LongTimeFormat LongTimeFormat::fromPattern(const QString& pattern, const QString& am,
                                           const QString& pm) {
  LongTimeFormat f;
  const std::vector<Token> tokens = tokensOf(pattern);
  int hour = -1, minute = -1, designator = -1;
  for (int i = 0; i < static_cast<int>(tokens.size()); ++i) {
    const QChar l = tokens[i].letter;
    if ((l == u'h' || l == u'H') && hour < 0) hour = i;
    if (l == u'm' && minute < 0 && hour >= 0) minute = i;
    if (l == u'A' && designator < 0) designator = i;
  }
  // "hh" or "HH" means a leading zero and "h" none; with no hour token the default stays.
  if (hour >= 0) f.leadingZero = tokens[hour].count >= 2;
  if (hour >= 0 && minute > hour) {
    QString between;
    for (int i = hour + 1; i < minute; ++i) between += tokens[i].text;
    // Only literal tokens carry text, so "HH:mm" gives ":", "H.mm" gives ".", and "HHmm" leaves
    // the default ":".
    if (!between.isEmpty()) f.separator = between;
  }
  // An AM/PM token alone is not enough: "H:mm AP" stays a 24-hour clock because its hour letter is
  // 'H'.
  f.twelveHour = designator >= 0 && !(hour >= 0 && tokens[hour].letter == u'H');
  f.designatorFirst = f.twelveHour && hour >= 0 && designator < hour;
  if (!am.isEmpty()) f.am = am;
  if (!pm.isEmpty()) f.pm = pm;
  return f;
}

LongTimeFormat LongTimeFormat::fromLocale(const QLocale& locale) {
  return fromPattern(locale.timeFormat(QLocale::LongFormat), locale.amText(), locale.pmText());
}

QString LongTimeFormat::format(const QTime& t) const {
  int hour = t.hour();
  // 0 becomes 12, 13 becomes 1, and 12 stays 12.
  if (twelveHour) hour = hour % 12 == 0 ? 12 : hour % 12;
  const QString h =
      leadingZero ? QStringLiteral("%1").arg(hour, 2, 10, QChar(u'0')) : QString::number(hour);
  const QString time = h + separator + QStringLiteral("%1").arg(t.minute(), 2, 10, QChar(u'0')) +
                       separator + QStringLiteral("%1").arg(t.second(), 2, 10, QChar(u'0'));
  if (!twelveHour) return time;
  // The designator follows the real hour, so 12:30 gets pm and 00:30 gets am.
  const QString& d = t.hour() < 12 ? am : pm;
  return designatorFirst ? d + u' ' + time : time + u' ' + d;
}

}  // namespace vandrel::platform
