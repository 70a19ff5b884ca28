/*
 * Makes control characters visible and limits a log window's length by deleting its oldest lines
 * in blocks.
 */
#include "logtext.h"

namespace porvali {

QString showControls(const QString &text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    if (c.unicode() < 32) out += '[' + QString::number(c.unicode()) + ']';
    else out += c;
  }
  return out;
}

void LogLines::add(const QString &line) {
  // With 400 and 50, 401 lines become 351.
  if (lines_.size() > cap_) lines_.erase(lines_.begin(), lines_.begin() + drop_);
  lines_.append(line);
}

}  // namespace porvali
