/*
 * Builds and reads caret-separated messages. BusMessage::parse splits out every field, while
 * BusHeader::of finds the five header fields by their carets and makes only views; both take a
 * short line and leave it to the caller to check that the header is complete.
 */
#include "busmessage.h"

#include <algorithm>

namespace porvali {

QString BuildMessage(const QString &kind, const QString &receiver, const QString &sender, const QString &via,
                     const QString &flag, const QString &data) {
  QString m;
  m.reserve(5 * 8 + data.size() + 6);
  for (const QString *f : {&kind, &receiver, &sender, &via, &flag}) {
    m += f->left(kBusHeaderMax);
    m += '^';
  }
  m += data.left(kBusDataMax);
  m += '^';
  return m;
}

BusMessage BusMessage::parse(const QString &text) {
  BusMessage m;
  QStringList fields = splitMessage(text);
  QString *const header[] = {&m.kind, &m.receiver, &m.sender, &m.via, &m.flag};
  m.headerFields_ = int(std::min<qsizetype>(fields.size(), 5));
  for (int i = 0; i < m.headerFields_; ++i) *header[i] = fields[i];
  // Splitting "k^r^s^v^f^x^" gives seven fields, so data holds "x" and an empty item.
  if (fields.size() > 5) m.data = fields.mid(5);
  return m;
}

BusHeader BusHeader::of(QStringView text) {
  BusHeader h;
  QStringView *const fields[] = {&h.kind, &h.receiver, &h.sender, &h.via, &h.flag};
  qsizetype from = 0;
  for (int i = 0; i < 5; ++i) {
    const qsizetype caret = text.indexOf(u'^', from);
    // The fifth field is the last when no data follows, as the splitter has it.
    if (caret < 0) {
      if (i < 4) return h;
      *fields[i] = text.mid(from);
      break;
    }
    *fields[i] = text.mid(from, caret - from);
    from = caret + 1;
  }
  h.complete = true;
  return h;
}

QString BusMessage::text() const {
  // Only as many header fields as parse counted go out, so a line that came with three is not
  // padded to five.
  QStringList fields = QStringList{kind, receiver, sender, via, flag}.mid(0, headerFields_);
  fields += data;
  return fields.join(QLatin1Char('^'));
}

}  // namespace porvali
