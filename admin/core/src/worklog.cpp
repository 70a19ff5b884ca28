/*
 * Lists, saves and deletes the work events of a card, and keeps a log of their saved states beside
 * them. An event and its log rows are tied together by equal values of short number, date and
 * time. Saving therefore moves the log's keys along with the event, then writes the event as a
 * fresh row and adds a log row for the new state. Saving and deleting change both tables inside
 * one transaction, so they cannot drift apart halfway.
 */
#include "worklog.h"

#include "table.h"
#include "values.h"

namespace porvali::admin {

using db::Row;
using db::Table;

namespace {

// Values passed with this key must follow its field order; a shorter list leaves the later fields
// open.
const QString kKey = QStringLiteral("KorttiLyh;Pvm;Aika");

// Right-aligned in three characters: "7" becomes two blanks and 7, "1234" is cut to "123", and an
// empty code becomes three blanks.
QString storedCode(const QString &code) { return code.trimmed().left(3).rightJustified(3, QLatin1Char(' ')); }

// A blank code returns early, since it would otherwise be looked up as three blanks. An unknown
// code also gives an empty text.
QString codeText(db::Database &db, const QString &code) {
  if (code.trimmed().isEmpty()) return {};
  auto row = Table(db, QStringLiteral("TYOMAARE")).findKey(QStringLiteral("Koodi"), {storedCode(code)});
  return row ? row->text(QStringLiteral("Selite")) : QString();
}

// Drops the milliseconds, because a time that carries them would not equal the stored key. An
// invalid time stays invalid.
QTime wholeSeconds(const QTime &t) { return QTime(t.hour(), t.minute(), t.second()); }

}  // namespace

QList<WorkEntry> workEntries(db::Database &db, const QString &shortNo, const QDate &from, const QDate &to) {
  QList<WorkEntry> out;
  // Both bounds start with the card, so an open end still stays within its events.
  QVariantList low{shortNo}, high{shortNo};
  if (from.isValid()) low << from;
  if (to.isValid()) high << to;
  for (const Row &r : Table(db, QStringLiteral("TYOSEURA")).range(kKey, low, high)) {
    const QString code = r.text(QStringLiteral("TyoMaare"));
    out << WorkEntry{r.date(QStringLiteral("Pvm")), r.time(QStringLiteral("Aika")), code.trimmed(), codeText(db, code)};
  }
  return out;
}

QList<WorkChange> workChanges(db::Database &db, const QString &shortNo, const QDate &date, const QTime &time) {
  QList<WorkChange> out;
  for (const Row &r : Table(db, QStringLiteral("TYOSEUMU")).rowsWithKey(kKey, {shortNo, date, wholeSeconds(time)})) {
    const QString code = r.text(QStringLiteral("ATyomaare"));
    out << WorkChange{
        r.date(QStringLiteral("APvm")),     r.time(QStringLiteral("AAika")), code.trimmed(), codeText(db, code),
        r.text(QStringLiteral("Kayttaja")), r.text(QStringLiteral("Selite"))};
  }
  return out;
}

bool saveWorkEntry(db::Database &db, const QString &shortNo, const WorkEdit &e) {
  if (shortNo.isEmpty() || !e.date.isValid() || !e.time.isValid()) return false;
  const QTime time = wholeSeconds(e.time);
  db::Transaction work(db);
  Table events(db, QStringLiteral("TYOSEURA")), log(db, QStringLiteral("TYOSEUMU"));
  if (e.original) {
    const QTime oldTime = wholeSeconds(e.original->time);
    if (e.original->date != e.date || oldTime != time) {
      // The log follows the event to its new date and time.
      for (Row r : log.rowsWithKey(kKey, {shortNo, e.original->date, oldTime})) {
        r.set(QStringLiteral("Pvm"), e.date).set(QStringLiteral("Aika"), time);
        log.post(r);
      }
      events.removeKey(kKey, {shortNo, e.original->date, oldTime});
    }
  }
  // An event edited without being moved also loses its old row here and is appended anew.
  events.removeKey(kKey, {shortNo, e.date, time});  // an event already at the new moment is replaced
  Row entry = events.newRow();
  entry.set(QStringLiteral("KorttiLyh"), shortNo)
      .set(QStringLiteral("Pvm"), e.date)
      .set(QStringLiteral("Aika"), time)
      .set(QStringLiteral("AsNo"), db::storedNumber(e.holder))
      .set(QStringLiteral("TyoMaare"), storedCode(e.code));
  events.append(entry);
  // Pvm and Aika tie the row to the event as it is now, while APvm, AAika and ATyomaare hold the
  // state being recorded.
  auto logRow = [&](const QDate &d, const QTime &t, const QString &code, const QString &user, const QString &note) {
    Row r = log.newRow();
    r.set(QStringLiteral("KorttiLyh"), shortNo)
        .set(QStringLiteral("Pvm"), e.date)
        .set(QStringLiteral("Aika"), time)
        .set(QStringLiteral("AAsno"), db::storedNumber(e.holder))
        .set(QStringLiteral("ATyomaare"), storedCode(code))
        .set(QStringLiteral("APvm"), d)
        .set(QStringLiteral("AAika"), t)
        .set(QStringLiteral("Kayttaja"), user)
        .set(QStringLiteral("Selite"), note.left(100));
    log.append(r);
  };
  // Counted after the move above, so a log that came along prevents a second starting row.
  if (e.original && log.count(kKey, {shortNo, e.date, time}) == 0)
    logRow(e.original->date, wholeSeconds(e.original->time), e.original->code, QString(), QString());  // as it was
  logRow(e.date, time, e.code, e.user, e.note);
  work.commit();
  return true;
}

void removeWorkEntry(db::Database &db, const QString &shortNo, const QDate &date, const QTime &time) {
  db::Transaction work(db);
  Table(db, QStringLiteral("TYOSEURA")).removeKey(kKey, {shortNo, date, wholeSeconds(time)});
  Table(db, QStringLiteral("TYOSEUMU")).removeKey(kKey, {shortNo, date, wholeSeconds(time)});
  work.commit();
}

}  // namespace porvali::admin
