#include "customermerge.h"

#include "codepage.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <filesystem>
#include <optional>

#include "database.h"
#include "mergecore.h"
#include "param.h"
#include "table.h"
#include "terapofiles.h"
#include "values.h"

namespace porvali::merge {

namespace {

const QString kWork = QStringLiteral("ASIAKAS1");
const QString kCustomers = QStringLiteral("ASIAKAS");
const QString kCounter = QStringLiteral("AsiNo");
// The work tables of one merge, private to its connection and transaction.
const QString kPlan = QStringLiteral("MERGEPLAN");
// Pairs of old and new number, holding just the copied customers whose number changes.
const QString kMap = QStringLiteral("MERGEMAP");

// How many of a file's problems a refusal lists.
constexpr int kProblemsShown = 20;

QString typeCode(QChar c) { return QString(c); }

// The fields of ASIAKAS that ASIAKAS1 also has: what the copies carry.
QStringList sharedFields() {
  const db::TableDef *customers = db::findTable(kCustomers);
  const db::TableDef *work = db::findTable(kWork);
  QStringList fields;
  for (const db::FieldDef &f : customers->fields)
    if (work->field(f.name)) fields << f.name;
  return fields;
}

// The prefix goes before each field: A and B with "a." give "a.A, a.B".
QString joined(const QStringList &fields, const QString &prefix = {}) {
  QStringList out;
  for (const QString &f : fields) out << prefix + f;
  return out.join(QStringLiteral(", "));
}

// Reports progress and is also the way to cancel: a callback that returns false raises
// MergeAborted, which leaves the caller before its commit. Without a callback nothing can be
// cancelled.
void step(const MergeProgress &progress, const QString &info, qint64 done, qint64 total) {
  if (progress && !progress(info, done, total)) throw MergeAborted();
}

QString refusalOfFiles(const QStringList &problems) {
  QStringList shown = problems.mid(0, kProblemsShown);
  if (problems.size() > kProblemsShown)
    shown << QStringLiteral("... ja %1 muuta virhettä").arg(problems.size() - kProblemsShown);
  return QStringLiteral("Terapon asiakastiedostot ovat viallisia, eikä mitään muutettu:\n") + shown.join(QLatin1Char('\n'));
}

// A number that is a whole number of 0 or more, or nullopt.
std::optional<qint64> wholeNumber(const QString &text) {
  if (text.isEmpty()) return std::nullopt;
  // QChar::isDigit also accepts digits of other scripts, so the second test limits the text to
  // 0-9. A sign or a blank gives nullopt too.
  for (QChar c : text)
    if (!c.isDigit() || c.unicode() > '9') return std::nullopt;
  bool ok = false;
  // Leading zeros are allowed ("007" gives 7); a number too large for 64 bits clears ok and gives
  // nullopt.
  const qint64 n = text.toLongLong(&ok);
  return ok ? std::optional<qint64>(n) : std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------- columns

// Every column that holds a customer number, besides ASIAKAS.AsNo itself.
const QList<NumberColumn> &customerNumberColumns() {
  static const QList<NumberColumn> columns = [] {
    QList<NumberColumn> c;
    auto add = [&c](const char *table, const char *field) {
      c.append({QString::fromLatin1(table), QString::fromLatin1(field)});
    };
    add("KORTTI", "AsNo"), add("KORTTI", "YrNo");              // holder and company of a card
    add("TILASTO", "TapAsiNro"), add("TILASTO", "TapYriNro");  // visits
    add("KOSEU", "AsNo");                                      // card history
    add("TYOSEURA", "AsNo"), add("TYOSEUMU", "AAsno");         // work follow-up and its corrections
    add("VAVARAUS", "AsNo");                                   // reservations
    add("ASLUOKKA", "Asno"), add("ASKUVA", "AsNo"), add("ASIYHTHE", "No"), add("ASIMUIST", "AsNo"),
        add("ASIYHTEYS", "AsNo");  // classes, picture, contacts, memos
    add("VIITES", "Asno");         // bank references
    add("ASIAKAS", "AsLasNo");     // the paying company
    add("ZNetKo", "AsNo"), add("ZNetKo", "YrNo"), add("ZNetTila", "TapAsiNro"), add("ZNetTila", "TapYriNro"),
        add("ZNetAsi", "AsNo"), add("ZNetAsi", "AsLasNo");  // the web mirror
    return c;
  }();
  return columns;
}

// Splits at the first blank only and returns the last name first. "A B C" gives "A" and "B C" for
// LastFirst, and "B C" and "A" for the other order. A name without a blank becomes the last name
// alone.
NameParts splitName(const QString &name, NameOrder order) {
  const qsizetype blank = name.indexOf(QLatin1Char(' '));
  if (blank < 0) return {name, QString()};
  const QString before = name.left(blank), rest = name.mid(blank + 1);
  if (order == NameOrder::LastFirst) return {before, rest};
  return {rest, before};
}

// ---------------------------------------------------------------- the object

CustomerMerge::CustomerMerge(db::Database &db, QString userId) : db_(db), userId_(std::move(userId)) {}

// Called first by the public methods that change data or write files, before they open a
// transaction. An unknown user is refused just like one without the Admin mark.
void CustomerMerge::checkAdministrator() {
  const auto user = db::Table(db_, QStringLiteral("KAYTTAJA")).findKey(QStringLiteral("Tunnus"), {userId_});
  if (!user || !user->toBool(QStringLiteral("Admin")))
    throw MergeNotAllowed(QStringLiteral("Vain pääkäyttäjä voi yhdistää asiakasrekisterit."));
}

QString CustomerMerge::counterReminder() {
  return QStringLiteral(
      "Muista tarkistaa parametritiedoista seuraava vapaa asiakasnumero ENNEN asiakasrekistereiden yhdistämistä!");
}

qint64 CustomerMerge::workRows() { return db::Table(db_, kWork).count(); }

// ---------------------------------------------------------------- Terapo -> Porvali: build

namespace {

// The physiotherapy program's customers, read whole before any table changes.
struct TerapoRead {
  QList<MergeRow> rows;
  QStringList messages;  // files that could not be opened
  QStringList problems;  // broken content: refuses the build
};

TerapoRead readTerapo(const QString &dataFolder, const MergeProgress &progress) {
  TerapoRead read;
  const NameListRead names = readNameList(QDir(dataFolder).filePath(kNameListFile));
  if (!names.opened) {
    read.messages << kNameListOpenError;
    return read;
  }
  for (const TerapoFileError &e : names.errors) read.problems << e.text();
  TerapoCustomerFile customers;
  const bool haveCustomers = customers.open(QDir(dataFolder).filePath(kCustomerFile));
  if (!haveCustomers) read.messages << kCustomerFileOpenError;
  QSet<qint32> seen;
  for (qsizetype i = 0; i < names.names.size(); ++i) {
    if (i % 256 == 0) step(progress, kReadingTerapo, i, names.names.size());
    const TerapoName &name = names.names[i];
    if (seen.contains(name.number)) {
      read.problems << QStringLiteral("%1: asiakasnumero %2 on tiedostossa kahdesti").arg(kNameListFile).arg(name.number);
      continue;
    }
    seen.insert(name.number);
    std::optional<TerapoCustomer> customer;
    if (haveCustomers) customer = customers.read(name.number);
    read.rows.append(terapoRow(name, customer));
    if (singleLineText(name.firstPart + name.secondPart).trimmed().isEmpty())
      read.messages << QStringLiteral("Terapon asiakkaalla %1 ei ole nimeä; hän sai nimen \"%2\".")
                           .arg(name.number)
                           .arg(namelessName(name.number));
  }
  if (haveCustomers)
    for (const TerapoFileError &e : customers.errors()) read.problems << e.text();
  return read;
}

void appendTerapoRows(db::Table &work, const QList<MergeRow> &rows, const MergeProgress &progress) {
  for (qsizetype i = 0; i < rows.size(); ++i) {
    // Every 256th row is enough for progress and cancelling: a callback for each row would slow
    // the loop.
    if (i % 256 == 0) step(progress, kReadingTerapo, i, rows.size());
    const MergeRow &t = rows[i];
    db::Row r = work.newRow();
    r.set(QStringLiteral("AsTyyppi"), typeCode(kTerapoRow)).set(QStringLiteral("TerAsNo"), t.terAsNo);
    r.set(QStringLiteral("AsNimi"), t.name).set(QStringLiteral("KatuOsoite1"), t.street1);
    r.set(QStringLiteral("PostiNo"), t.postCode).set(QStringLiteral("PostiToimiPaikka"), t.postOffice);
    r.set(QStringLiteral("PuhNo"), t.phone);
    // An invalid date is left unset rather than stored.
    if (t.birthDate.isValid()) r.set(QStringLiteral("SyntymaAika"), t.birthDate);
    work.append(r);
  }
}

// Copies every customer into ASIAKAS1 in customer number order; `terapoNumber`
// also gives each his own number as the Terapo number.
qint64 copyCustomers(db::Database &db, bool terapoNumber) {
  const QStringList fields = sharedFields();
  QString columns = joined(fields) + QStringLiteral(", AsTyyppi");
  QString values = joined(fields) + QStringLiteral(", '") + typeCode(kCopiedRow) + QLatin1Char('\'');
  if (terapoNumber) {
    columns += QStringLiteral(", TerAsNo");
    values += QStringLiteral(", AsNo");
  }
  db.executeDirect(
      QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4 ORDER BY AsNo").arg(kWork, columns, values, kCustomers));
  return db::Table(db, kWork).countEqual(QStringLiteral("AsTyyppi"), typeCode(kCopiedRow));
}

// The proposal: every copied row that the same customer among the Terapo rows
// matches gets that row's number.
qint64 proposeInTable(db::Database &db, const MergeProgress &progress) {
  QList<MergeRow> rows;
  QList<qint64> ids;
  {
    db::QueryGuard q(
        db.run(QStringLiteral("SELECT RecId, AsTyyppi, AsNo, TerAsNo, AsNimi, PostiNo, KatuOsoite1 "
                              "FROM ASIAKAS1 ORDER BY RecId")));
    while (q->next()) {
      MergeRow r;
      ids << q->value(0).toLongLong();
      const QString type = q->value(1).toString();
      r.type = type.isEmpty() ? QChar() : type[0];
      r.asNo = q->value(2).toString();
      r.terAsNo = q->value(3).toString();
      r.name = q->value(4).toString();
      r.postCode = q->value(5).toString();
      r.street1 = q->value(6).toString();
      rows << r;
    }
  }
  step(progress, kFindingSame, 0, rows.size());
  const qint64 matched = proposeNumbers(rows);
  qint64 done = 0;
  for (qsizetype i = 0; i < rows.size(); ++i) {
    if (rows[i].uusiAsNo.isEmpty()) continue;
    db.execute(QStringLiteral("UPDATE ASIAKAS1 SET UusiAsNo = ? WHERE RecId = ?"), {rows[i].uusiAsNo, ids[i]});
    if (++done % 256 == 0) step(progress, kFindingSame, done, matched);
  }
  return matched;
}

}  // namespace

BuildResult CustomerMerge::buildFromTerapo(const QString &dataFolder, const MergeProgress &progress) {
  checkAdministrator();
  // The files are read and judged before the transaction opens, so a refusal leaves the earlier
  // ASIAKAS1 untouched. A file that could not be opened is only a message: without the name list
  // the build goes on with the copies of ASIAKAS alone.
  const TerapoRead terapo = readTerapo(dataFolder, progress);
  if (!terapo.problems.isEmpty()) throw MergeRefused(refusalOfFiles(terapo.problems));
  BuildResult result;
  result.messages = terapo.messages;
  db::Transaction tx(db_);
  db::Table work(db_, kWork);
  work.empty();
  // Terapo's rows go in before the copies, because makePlan walks the rows by RecId and the first
  // row of a number creates the customer.
  appendTerapoRows(work, terapo.rows, progress);
  result.terapoRows = terapo.rows.size();
  step(progress, kReadingPorvali, 0, 0);
  result.copiedRows = copyCustomers(db_, false);
  result.matched = proposeInTable(db_, progress);
  tx.commit();
  return result;
}

// ---------------------------------------------------------------- Terapo -> Porvali: merge

namespace {

// Where each row of ASIAKAS1 goes in the new register.
struct PlanRow {
  qint64 rowId = 0;
  QString target;        // stored form
  bool creates = false;  // the first row of its number: appended; later ones fill empty fields
  QString shown;         // UusiAsNo to write back, or empty to leave it
};

// asNo and terAsNo stay in stored form, so they can be compared as text with the targets; uusiAsNo
// is trimmed here and turned into stored form by makePlan.
struct WorkKey {
  qint64 rowId;
  QChar type;
  QString asNo, terAsNo, uusiAsNo;
};

QList<WorkKey> readWorkKeys(db::Database &db) {
  QList<WorkKey> keys;
  db::QueryGuard q(db.run(QStringLiteral("SELECT RecId, AsTyyppi, AsNo, TerAsNo, UusiAsNo FROM ASIAKAS1 ORDER BY RecId")));
  while (q->next()) {
    const QString type = q->value(1).toString();
    keys.append({q->value(0).toLongLong(), type.isEmpty() ? QChar() : type[0], q->value(2).toString(),
                 q->value(3).toString(), q->value(4).toString().trimmed()});
  }
  return keys;
}

// The AsiNo counter must lie at or above every Terapo number, so that the
// numbers it gives never fall among them.
qint64 checkedCounter(db::Database &db, const QList<WorkKey> &keys) {
  qint64 highest = 0;
  for (const WorkKey &k : keys)
    if (k.type == kTerapoRow)
      if (auto n = wholeNumber(db::shownNumber(k.terAsNo))) highest = qMax(highest, *n);
  const QString text = db::ReadParamInt(db, kCounter);
  const qint64 counter = text.isEmpty() ? 0 : text.toLongLong();
  if (counter < highest)
    throw MergeRefused(
        QStringLiteral("Parametrien seuraava vapaa asiakasnumero (AsiNo) on %1, mutta Terapon suurin asiakasnumero on %2.\n"
                       "Aseta asiakasnumeroksi parametreihin vähintään %2 ennen asiakasrekistereiden yhdistämistä.")
            .arg(counter)
            .arg(highest));
  return counter;
}

struct Plan {
  QList<PlanRow> rows;
  qint64 counter = 0;  // the counter after the numbers given
  qint64 newNumbers = 0;
};

// Decides in memory, without touching the database, which number each row gets. Take counter 100,
// a Terapo row 7, a copied row with UusiAsNo 7, one with 101 and one without. The first creates 7,
// the second fills gaps in 7, the third creates 101, and the last gets 102 because 101 is asked
// for. The counter ends at 102 with one new number.
Plan makePlan(const QList<WorkKey> &keys, qint64 counter) {
  // Numbers a row asks for: a counter number never falls on one of them.
  QSet<QString> asked;
  for (const WorkKey &k : keys) {
    if (k.type == kTerapoRow && !k.terAsNo.trimmed().isEmpty()) asked.insert(k.terAsNo);
    if (k.type == kCopiedRow && !k.uusiAsNo.isEmpty()) asked.insert(db::storedNumber(k.uusiAsNo));
  }
  Plan plan;
  plan.counter = counter;
  // The targets planned so far, in RecId order.
  QSet<QString> present;
  for (const WorkKey &k : keys) {
    PlanRow p;
    p.rowId = k.rowId;
    if (k.type == kTerapoRow) {
      // A Terapo row without a number gets no plan row, so it does not reach the new register.
      if (k.terAsNo.trimmed().isEmpty()) continue;
      p.target = k.terAsNo;
      p.shown = db::shownNumber(k.terAsNo);
    } else if (k.type == kCopiedRow && !k.uusiAsNo.isEmpty()) {
      // A typed number that names no customer of the new register makes one.
      p.target = db::storedNumber(k.uusiAsNo);
    } else if (k.type == kCopiedRow) {
      QString number;
      // The counter goes up before use, so it holds the last number given and not the next free
      // one. Numbers passed over are used up too.
      do number = db::storedNumber(QString::number(++plan.counter));
      while (asked.contains(number) || present.contains(number));
      p.target = number;
      p.shown = db::shownNumber(number);
      ++plan.newNumbers;
    } else {
      continue;
    }
    // The first row of a target creates the customer. Exactly one row per target does, which keeps
    // the numbers in the rebuilt ASIAKAS distinct.
    p.creates = !present.contains(p.target);
    present.insert(p.target);
    plan.rows.append(p);
  }
  return plan;
}

void dropWorkTables(db::Database &db) {
  // The temp. prefix keeps the drop to the connection's own tables. On PostgreSQL this does
  // nothing, as ON COMMIT DROP does the work.
  if (db.isSqlite())
    for (const QString &t : {kPlan, kMap}) db.executeDirect(QStringLiteral("DROP TABLE IF EXISTS temp.") + t);
}

void createWorkTables(db::Database &db) {
  const bool pg = !db.isSqlite();
  // PostgreSQL drops them at the end of the transaction, whatever its end;
  // SQLite keeps them for the connection, so one left by an earlier run goes first.
  const QString temp = pg ? QStringLiteral(" ON COMMIT DROP") : QString();
  if (!pg) dropWorkTables(db);
  // Numbers compare in byte order, as the tables' own number columns do.
  const QString number = pg ? QStringLiteral("VARCHAR(15) COLLATE \"C\"") : QStringLiteral("VARCHAR(15)");
  db.executeDirect(QStringLiteral("CREATE TEMP TABLE %1 (RecId BIGINT PRIMARY KEY, Target %3 NOT NULL, "
                                  "Creates INTEGER NOT NULL, Shown VARCHAR(15))%2")
                       .arg(kPlan, temp, number));
  db.executeDirect(QStringLiteral("CREATE INDEX %1_Target ON %1 (Target, Creates)").arg(kPlan));
  db.executeDirect(QStringLiteral("CREATE TEMP TABLE %1 (Old %3 PRIMARY KEY, New %3 NOT NULL)%2").arg(kMap, temp, number));
}

void writePlan(db::Database &db, const QList<PlanRow> &rows) {
  // 200 rows of 4 values bind 800 parameters in one statement. Databases limit that number, so a
  // larger chunk or another column must be weighed against the limit.
  constexpr int kChunk = 200;
  for (qsizetype from = 0; from < rows.size(); from += kChunk) {
    const qsizetype n = qMin<qsizetype>(kChunk, rows.size() - from);
    QStringList marks;
    QVariantList binds;
    for (qsizetype i = from; i < from + n; ++i) {
      const PlanRow &p = rows[i];
      marks << QStringLiteral("(?, ?, ?, ?)");
      // An empty shown is bound as a typed NULL, so that the later test for IS NOT NULL passes
      // over the row and a typed UusiAsNo stays as it is.
      binds << p.rowId << p.target << (p.creates ? 1 : 0)
            << (p.shown.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(p.shown));
    }
    db.execute(QStringLiteral("INSERT INTO %1 (RecId, Target, Creates, Shown) VALUES ").arg(kPlan) +
                   marks.join(QStringLiteral(", ")),
               binds);
  }
}

qint64 countOf(db::Database &db, const QString &sql) {
  // A query that gives no row counts as 0.
  db::QueryGuard q(db.run(sql));
  return q->next() ? q->value(0).toLongLong() : 0;
}

// What a table calls the rows that two customers cannot share.
QString rowsCalled(const QString &table) {
  static const QHash<QString, QString> names{{QStringLiteral("ASKUVA"), QStringLiteral("kuva")},
                                             {QStringLiteral("ASLUOKKA"), QStringLiteral("luokitus")},
                                             {QStringLiteral("ASIYHTHE"), QStringLiteral("yhteyshenkilö")},
                                             {QStringLiteral("ASIMUIST"), QStringLiteral("laskutusmuistion sivu")},
                                             {QStringLiteral("ASIYHTEYS"), QStringLiteral("sovittu yhteydenotto")}};
  return names.value(table, table);
}

// The columns to renumber, table by table, in the order of the list.
QList<QPair<QString, QStringList>> columnsByTable() {
  QList<QPair<QString, QStringList>> tables;
  for (const NumberColumn &c : customerNumberColumns()) {
    // Looks only at the last group: KORTTI's AsNo and YrNo end up together because they are
    // neighbours in the list.
    if (tables.isEmpty() || tables.last().first != c.table) tables.append({c.table, {}});
    tables.last().second << c.field;
  }
  return tables;
}

// A unique key holding a customer number could not take the renumbered rows
// (two merged customers with a picture each, or with memo pages of the same
// number): refused before anything changes, naming the number.
void refuseClashes(db::Database &db) {
  for (const auto &[table, fields] : columnsByTable()) {
    const db::TableDef *def = db::findTable(table);
    for (const db::IndexDef &ix : def->indexes) {
      if (!ix.unique) continue;
      QStringList keys, joins, notNull;
      bool holdsNumber = false;
      for (const QString &f : ix.fields) {
        notNull << QStringLiteral("t.%1 IS NOT NULL").arg(f);
        if (fields.contains(f, Qt::CaseInsensitive)) {
          const QString alias = QStringLiteral("m%1").arg(joins.size());
          joins << QStringLiteral("LEFT JOIN %1 %2 ON %2.Old = t.%3").arg(kMap, alias, f);
          keys << QStringLiteral("COALESCE(%1.New, t.%2)").arg(alias, f);
          holdsNumber = true;
        } else {
          keys << QStringLiteral("t.%1").arg(f);
        }
      }
      if (!holdsNumber) continue;
      const QString sql = QStringLiteral("SELECT %1 FROM %2 t %3 WHERE %4 GROUP BY %5 HAVING COUNT(*) > 1 LIMIT 1")
                              .arg(keys.first(), table, joins.join(QLatin1Char(' ')), notNull.join(QStringLiteral(" AND ")),
                                   keys.join(QStringLiteral(", ")));
      db::QueryGuard q(db.run(sql));
      if (q->next())
        throw MergeRefused(
            QStringLiteral("Asiakasnumerolle %1 tulisi kaksi samaa riviä (%2) kahdelta yhdistettävältä "
                           "asiakkaalta. Anna toiselle asiakkaalle toinen uusi asiakasnumero ja yhdistä uudelleen.")
                .arg(db::shownNumber(q->value(0).toString()), rowsCalled(table)));
    }
  }
}

// ASIAKAS anew: the first row of every number appended with all its fields,
// then each empty field filled from the later rows of the same number in
// their order (Terapo's rows come first, so its values are kept).
qint64 rebuildCustomers(db::Database &db) {
  const QStringList fields = sharedFields();
  QStringList others = fields;
  others.removeAll(QStringLiteral("AsNo"));
  db.executeDirect(QStringLiteral("DELETE FROM ") + kCustomers);
  db.executeDirect(QStringLiteral("INSERT INTO %1 (AsNo, %2) SELECT p.Target, %3 FROM %4 a JOIN %5 p ON p.RecId = a.RecId "
                                  "WHERE p.Creates = 1 ORDER BY a.RecId")
                       .arg(kCustomers, joined(others), joined(others, QStringLiteral("a.")), kWork, kPlan));
  // Every field in one statement, each on its own: a field that is empty takes
  // the first later row's value of it (none: null), a field with a value keeps
  // it. The fields do not depend on each other, so one pass over the rows does
  // what a statement per field did, without writing each row once per field.
  const db::TableDef *def = db::findTable(kCustomers);
  QStringList sets, anyEmpty;
  for (const QString &f : others) {
    const bool text = def->field(f)->type == db::FieldType::Text;
    const QString empty = text ? QStringLiteral("(%1 IS NULL OR %1 = '')").arg(f) : QStringLiteral("%1 IS NULL").arg(f);
    const QString given = text ? QStringLiteral("a.%1 IS NOT NULL AND a.%1 <> ''").arg(f)
                               : QStringLiteral("a.%1 IS NOT NULL").arg(f);
    sets << QStringLiteral(
                "%2 = CASE WHEN %6 THEN (SELECT a.%2 FROM %3 a JOIN %4 p ON p.RecId = a.RecId "
                "WHERE p.Creates = 0 AND p.Target = %1.AsNo AND %5 ORDER BY a.RecId LIMIT 1) ELSE %2 END")
                .arg(kCustomers, f, kWork, kPlan, given, empty);
    anyEmpty << empty;
  }
  if (!sets.isEmpty())
    db.executeDirect(QStringLiteral("UPDATE %1 SET %2 WHERE (%3) AND AsNo IN (SELECT Target FROM %4 WHERE Creates = 0)")
                         .arg(kCustomers, sets.join(QStringLiteral(", ")), anyEmpty.join(QStringLiteral(" OR ")), kPlan));
  return db::Table(db, kCustomers).count();
}

// Replaces old numbers by new ones in every column that holds a customer
// number, each row once: a number that becomes another customer's old number
// is not changed again. The indexes over a column are built anew afterwards,
// faster than keeping them up row by row and free of passing clashes in a
// unique key while numbers move.
void renumber(db::Database &db, MergeResult &result, const MergeProgress &progress) {
  const auto tables = columnsByTable();
  qint64 done = 0;
  for (const auto &[table, fields] : tables) {
    step(progress, kRenumbering, done++, tables.size());
    QStringList changing;
    qint64 rows = 0;
    for (const QString &f : fields) {
      const qint64 n = countOf(
          db, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 IN (SELECT Old FROM %3)").arg(table, f, kMap));
      if (n > 0) changing << f;
      rows += n;
    }
    if (changing.isEmpty()) continue;
    const db::TableDef *def = db::findTable(table);
    // PostgreSQL writes a new version of every row changed, and every index of
    // the table gets an entry for it: all of them are built anew there. SQLite
    // changes the row in place and touches only the indexes over the column.
    QList<const db::IndexDef *> rebuilt;
    for (const db::IndexDef &ix : def->indexes)
      for (const QString &f : changing)
        if (!db.isSqlite() || ix.fields.contains(f, Qt::CaseInsensitive)) {
          rebuilt << &ix;
          break;
        }
    for (const db::IndexDef *ix : rebuilt) db.dropIndex(*ix);
    // One statement per column: each of its rows is read once and changed at most once.
    for (const QString &f : changing)
      db.executeDirect(QStringLiteral("UPDATE %1 SET %2 = m.New FROM %3 m WHERE m.Old = %1.%2").arg(table, f, kMap));
    for (const db::IndexDef *ix : rebuilt) db.createIndex(*def, *ix);
    result.renumbered += rows;
    for (const QString &f : changing) result.columns << table + QLatin1Char('.') + f;
  }
}

// SQLite: a merge rewrites whole tables; a larger page cache for its time
// keeps their pages from being written out and read back in between.
class LargeCache {
 public:
  explicit LargeCache(db::Database &db) : db_(db) {
    if (!db_.isSqlite()) return;
    db::QueryGuard q(db_.run(QStringLiteral("PRAGMA cache_size")));
    if (q->next()) before_ = q->value(0).toInt();
    // The reading is finished before the same setting is changed.
    q->finish();
    // A negative size is counted in KiB, so the value does not depend on the page size.
    db_.executeDirect(QStringLiteral("PRAGMA cache_size = -262144"));  // 256 MB
  }
  ~LargeCache() {
    // 0 means that no earlier size was read, and then there is nothing to put back.
    if (db_.isSqlite() && before_ != 0) {
      try {
        db_.executeDirect(QStringLiteral("PRAGMA cache_size = %1").arg(before_));
      } catch (const db::DbError &) {
      }
    }
  }

 private:
  db::Database &db_;
  int before_ = 0;
};

}  // namespace

MergeResult CustomerMerge::mergeIntoPorvali(const MergeProgress &progress) {
  checkAdministrator();
  const QList<WorkKey> keys = readWorkKeys(db_);
  if (keys.isEmpty()) throw MergeRefused(QStringLiteral("Yhdistettäviä asiakkaita ei ole. Rakenna ensin."));
  const Plan plan = makePlan(keys, checkedCounter(db_, keys));
  MergeResult result;
  result.newNumbers = plan.newNumbers;
  const int steps = 4;
  LargeCache cache(db_);
  db::Transaction tx(db_);
  step(progress, kMerging, 0, steps);
  createWorkTables(db_);
  writePlan(db_, plan.rows);
  db_.executeDirect(
      QStringLiteral("INSERT INTO %1 (Old, New) SELECT a.AsNo, p.Target FROM %2 a JOIN %3 p ON p.RecId = a.RecId "
                     "WHERE a.AsTyyppi = '%4' AND a.AsNo IS NOT NULL AND a.AsNo <> p.Target")
          .arg(kMap, kWork, kPlan, typeCode(kCopiedRow)));
  // PostgreSQL gathers no figures of temporary tables by itself; without them
  // it plans the joins with the work tables on a guess.
  if (!db_.isSqlite()) db_.executeDirect(QStringLiteral("ANALYZE %1, %2").arg(kPlan, kMap));
  refuseClashes(db_);
  step(progress, kMerging, 1, steps);
  db_.executeDirect(QStringLiteral("UPDATE %1 SET UusiAsNo = (SELECT p.Shown FROM %2 p WHERE p.RecId = %1.RecId) "
                                   "WHERE RecId IN (SELECT RecId FROM %2 WHERE Shown IS NOT NULL)")
                        .arg(kWork, kPlan));
  result.customers = rebuildCustomers(db_);
  step(progress, kMerging, 2, steps);
  renumber(db_, result, progress);
  if (plan.counter > 0) db::WriteParamInt(db_, kCounter, int(qMin<qint64>(plan.counter, INT_MAX)));
  step(progress, kMerging, steps, steps);
  dropWorkTables(db_);
  tx.commit();
  return result;
}

// ---------------------------------------------------------------- Porvali -> Terapo

BuildResult CustomerMerge::buildForTerapo(const MergeProgress &progress) {
  checkAdministrator();
  BuildResult result;
  // The emptying and the copying belong to one transaction: if the callback cancels in between,
  // the commit is not reached.
  db::Transaction tx(db_);
  db::Table(db_, kWork).empty();
  step(progress, kReadingPorvali, 0, 0);
  // Each customer's own number is the first suggestion for his Terapo number; setTerapoNumber can
  // change it before the files are written.
  result.copiedRows = copyCustomers(db_, true);
  tx.commit();
  return result;
}

namespace {

struct TerapoOut {
  TerapoName name;
  TerapoCustomer customer;
};

// The records of one ASIAKAS1 row, or a reason to leave it out.
std::optional<TerapoOut> terapoRecords(const QSqlQuery &q, NameOrder order, QString *skip) {
  const QString number = db::shownNumber(q.value(1).toString());
  const auto n = wholeNumber(number);
  if (!n) {
    *skip = QStringLiteral("Terapon asiakasnumero \"%1\" ei ole kokonaisluku").arg(number);
    return std::nullopt;
  }
  // Checked before the cast to qint32 below, which could otherwise turn a large number into
  // another customer's.
  if (*n > kMaxTerapoNumber) {
    *skip = QStringLiteral("Terapon asiakasnumero %1 on suurempi kuin %2").arg(*n).arg(kMaxTerapoNumber);
    return std::nullopt;
  }
  TerapoOut out;
  const NameParts parts = splitName(q.value(2).toString(), order);
  // The parts are cut to 30 and 20 characters.
  out.name = {qint32(*n), parts.first.left(30), parts.second.left(20)};
  const QDate born = db::parseDate(q.value(3).toString());
  // Only the year of birth goes into the record, with 0 for a missing or unreadable date.
  out.customer.birthYear = born.isValid() ? quint16(born.year()) : 0;
  out.customer.sex = quint8(qBound(0, q.value(4).toInt(), 255));
  const QString street1 = q.value(5).toString();
  // The second street line is used only when the first is empty.
  out.customer.street = street1.isEmpty() ? q.value(6).toString() : street1;
  bool ok = false;
  // The code becomes a number, so "00100" is written as 100; text that is not a number gives 0.
  const int postCode = q.value(7).toString().trimmed().toInt(&ok);
  out.customer.postCode = ok ? postCode : 0;
  out.customer.postOffice = q.value(8).toString();
  out.customer.phone = q.value(9).toString();
  return out;
}

void replaceFile(const QString &from, const QString &to) {
  std::error_code error;
  std::filesystem::rename(from.toStdString(), to.toStdString(), error);
  if (error)
    throw MergeRefused(
        QStringLiteral("Tiedostoa %1 ei voitu kirjoittaa: %2").arg(to, QString::fromStdString(error.message())));
}

}  // namespace

WriteResult CustomerMerge::writeTerapoFiles(const QString &dataFolder, NameOrder order, const MergeProgress &progress) {
  checkAdministrator();
  QTemporaryDir beside(QDir(dataFolder).filePath(QStringLiteral("porvali-XXXXXX")));
  TerapoWriter writer;
  if (!beside.isValid() || !writer.create(beside.path())) {
    const bool names = writer.errors().isEmpty() || writer.errors().first().file == kNameListFile;
    throw MergeRefused(names ? kNameListOpenError : kCustomerFileOpenError);
  }
  WriteResult result;
  const qint64 total = workRows();
  QSet<qint32> written;
  {
    db::QueryGuard q(
        db_.run(QStringLiteral("SELECT RecId, TerAsNo, AsNimi, SyntymaAika, SukuPuoli, KatuOsoite1, "
                               "KatuOsoite2, PostiNo, PostiToimiPaikka, PuhNo FROM ASIAKAS1 ORDER BY RecId")));
    qint64 done = 0;
    while (q->next()) {
      if (done++ % 256 == 0) step(progress, kMerging, done, total);
      QString skip;
      const auto out = terapoRecords(*q, order, &skip);
      if (out && written.contains(out->name.number))
        skip = QStringLiteral("Terapon asiakasnumero %1 on jo kirjoitettu toiselle asiakkaalle").arg(out->name.number);
      if (!skip.isEmpty()) {
        result.skipped << QStringLiteral("%1: %2").arg(q->value(2).toString(), skip);
        continue;
      }
      if (!writer.write(out->name, out->customer)) break;
      written.insert(out->name.number);
      ++result.written;
    }
  }
  if (!writer.close() || !writer.errors().isEmpty()) {
    QStringList problems;
    for (const TerapoFileError &e : writer.errors()) problems << e.text();
    throw MergeRefused(QStringLiteral("Terapon tiedostoja ei voitu kirjoittaa, vanhat jäivät ennalleen:\n") +
                       problems.join(QLatin1Char('\n')));
  }
  for (const QString &file : {kNameListFile, kCustomerFile})
    replaceFile(QDir(beside.path()).filePath(file), QDir(dataFolder).filePath(file));
  return result;
}

// ---------------------------------------------------------------- the grid

QList<GridRow> CustomerMerge::gridRows(bool byName) {
  const QString order = byName ? QStringLiteral("AsNimi, RecId")
                               : QStringLiteral("AsTyyppi, AsNo, AsNimi, PostiNo, KatuOsoite1, RecId");
  QList<GridRow> rows;
  db::QueryGuard q(db_.run(QStringLiteral("SELECT RecId, AsTyyppi, AsNimi, KatuOsoite1, KatuOsoite2, PostiNo, "
                                          "PostiToimiPaikka, AsNo, TerAsNo, UusiAsNo, PuhNo, SyntymaAika, Huomioitavaa1, "
                                          "Huomioitavaa2, SukuPuoli FROM ASIAKAS1 ORDER BY ") +
                           order));
  while (q->next()) {
    GridRow r;
    r.rowId = q->value(0).toLongLong();
    const QString type = q->value(1).toString();
    r.type = type.isEmpty() ? QChar() : type[0];
    r.name = q->value(2).toString();
    r.street1 = q->value(3).toString();
    r.street2 = q->value(4).toString();
    r.postCode = q->value(5).toString();
    r.postOffice = q->value(6).toString();
    r.asNo = db::shownNumber(q->value(7).toString());
    r.terAsNo = db::shownNumber(q->value(8).toString());
    r.uusiAsNo = q->value(9).toString();
    r.phone = q->value(10).toString();
    r.birthDate = db::parseDate(q->value(11).toString());
    r.note1 = q->value(12).toString();
    r.note2 = q->value(13).toString();
    r.sexSet = !q->value(14).isNull();
    r.sex = q->value(14).toInt();
    rows << r;
  }
  return rows;
}

namespace {

void setWorkField(db::Database &db, qint64 rowId, const QString &field, const QVariant &value) {
  const db::FieldDef *f = db::findTable(kWork)->field(field);
  db.execute(QStringLiteral("UPDATE ASIAKAS1 SET %1 = ? WHERE RecId = ?").arg(f->name),
             {db::toFieldValue(*f, value), rowId});
}

}  // namespace

void CustomerMerge::setNewNumber(qint64 rowId, const QString &number) {
  checkAdministrator();
  // Kept as typed, without the stored form. A copied row left without a number gets one from the
  // counter at the merge.
  setWorkField(db_, rowId, QStringLiteral("UusiAsNo"), number.trimmed());
}

void CustomerMerge::setTerapoNumber(qint64 rowId, const QString &number) {
  checkAdministrator();
  const QString n = number.trimmed();
  // Put into stored form at once, because makePlan uses a Terapo row's number directly as its
  // target. An emptied number makes the merge pass over a Terapo row and writeTerapoFiles list the
  // row as skipped.
  setWorkField(db_, rowId, QStringLiteral("TerAsNo"), n.isEmpty() ? QString() : db::storedNumber(n));
}

void CustomerMerge::setSex(qint64 rowId, const QString &sex) {
  checkAdministrator();
  setWorkField(db_, rowId, QStringLiteral("SukuPuoli"), sex.trimmed());
}

void CustomerMerge::setBirthDate(qint64 rowId, const QDate &date) {
  checkAdministrator();
  // An invalid date clears the field by storing NULL.
  setWorkField(db_, rowId, QStringLiteral("SyntymaAika"), date.isValid() ? QVariant(date) : QVariant());
}

}  // namespace porvali::merge
