/*
 * Moves rows between their typed in-memory form and SQL for both SQLite and PostgreSQL. A value is
 * normalised by toFieldValue when it enters a row or a key, put into its engine form by bindValue
 * just before it is bound, and turned back by storedFieldValue when a result is read. Searches
 * name an index, whose field list supplies both the WHERE condition and the sort order. Results
 * are read by position, row id first and then the fields in schema order, so the SELECT lists
 * start with the definition's own column list. The checked saves and removals lock first, then
 * compare the stored row with the one fetched earlier, and write only if nothing differs.
 */
#include "table.h"

#include <QSqlError>
#include <algorithm>

#include "values.h"

namespace porvali::db {

namespace {

QString fieldRef(const TableDef &t, const FieldDef &f) { return t.name + QLatin1Char('.') + f.name; }

// Marked noreturn because callers such as toBoolean end on this call without a return value of
// their own.
[[noreturn]] void badValue(const FieldDef &f, const QVariant &v, const char *what) {
  throw DbError(QStringLiteral("Kentän %1 arvo '%2' ei ole %3.").arg(f.name, v.toString(), QString::fromUtf8(what)));
}

// Blank text becomes null rather than an error. Text, doubles and other numbers are first brought
// to 64 bits, so the range test sees the full value before it is narrowed.
QVariant toWhole(const FieldDef &f, const QVariant &v) {
  bool ok = false;
  qlonglong n = 0;
  if (v.typeId() == QMetaType::QString) {
    const QString s = v.toString().trimmed();
    if (s.isEmpty()) return {};
    n = s.toLongLong(&ok);
  } else if (v.typeId() == QMetaType::Double) {
    const double d = v.toDouble();
    // Casting to whole and back loses a fraction: 3.0 passes, while 3.5 is compared with 3.0 and
    // refused instead of being cut.
    ok = d == double(qlonglong(d));
    n = qlonglong(d);
  } else {
    n = v.toLongLong(&ok);
  }
  if (!ok) badValue(f, v, "kokonaisluku");
  // The limits follow the field type: 40000 is accepted for Integer but refused for SmallInt.
  // Without the test the cast to int below could wrap a large number.
  const qlonglong lo = f.type == FieldType::SmallInt ? -32768 : INT32_MIN;
  const qlonglong hi = f.type == FieldType::SmallInt ? 32767 : INT32_MAX;
  if (n < lo || n > hi) badValue(f, v, "sallitulla välillä");
  return int(n);
}

// Accepts a decimal comma as well as a point, so "12,50" gives 12.5. Thousands separators are not
// handled: "1.234,50" turns into "1.234.50" and is refused.
QVariant toReal(const FieldDef &f, const QVariant &v) {
  bool ok = false;
  double d = 0;
  if (v.typeId() == QMetaType::QString) {
    QString s = v.toString().trimmed();
    if (s.isEmpty()) return {};
    d = s.replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
  } else {
    d = v.toDouble(&ok);
  }
  if (!ok) badValue(f, v, "luku");
  return d;
}

// Values that are not text go through QVariant's own rule, where a non-zero number is true. Text
// must be one of the six listed words, in upper or lower case; blank text is null and the rest
// throws.
QVariant toBoolean(const FieldDef &f, const QVariant &v) {
  if (v.typeId() != QMetaType::QString) return v.toBool();
  const QString s = v.toString().trimmed().toLower();
  if (s.isEmpty()) return {};
  if (s == QLatin1String("1") || s == QLatin1String("true") || s == QLatin1String("yes")) return true;
  if (s == QLatin1String("0") || s == QLatin1String("false") || s == QLatin1String("no")) return false;
  badValue(f, v, "totuusarvo");
}

// Milliseconds are dropped because the schema's stored forms stop at seconds. 12:30:15.250 becomes
// 12:30:15, so a value set in memory does not differ from its stored copy by a fraction nobody can
// see.
QTime wholeSeconds(const QTime &t) { return t.isValid() ? QTime(t.hour(), t.minute(), t.second()) : t; }

// Takes a matching Qt type directly, cuts a date-time down to the part the field holds, and parses
// what remains as text. Blank text is tested first so that it gives null instead of a parse error.
QVariant toTemporal(const FieldDef &f, const QVariant &v) {
  const int id = v.typeId();
  if (id == QMetaType::QString && v.toString().trimmed().isEmpty()) return {};
  switch (f.type) {
    case FieldType::Date: {
      const QDate d = id == QMetaType::QDate       ? v.toDate()
                      : id == QMetaType::QDateTime ? v.toDateTime().date()
                                                   : parseDate(v.toString().trimmed());
      if (!d.isValid()) badValue(f, v, "päivämäärä");
      return d;
    }
    case FieldType::Time: {
      const QTime t = id == QMetaType::QTime       ? v.toTime()
                      : id == QMetaType::QDateTime ? v.toDateTime().time()
                                                   : parseTime(v.toString());
      if (!t.isValid()) badValue(f, v, "kellonaika");
      return wholeSeconds(t);
    }
    // Serves DateTime, the one remaining type that callers send here. A bare date gets midnight as
    // its time.
    default: {
      QDateTime dt = id == QMetaType::QDateTime ? v.toDateTime()
                     : id == QMetaType::QDate   ? QDateTime(v.toDate(), QTime(0, 0))
                                                : parseDateTime(v.toString());
      if (!dt.isValid()) badValue(f, v, "aikaleima");
      // Rebuilt from the date and the clock reading alone, so the wall-clock figures are kept
      // whatever time zone the incoming value carried.
      return QDateTime(dt.date(), wholeSeconds(dt.time()));
    }
  }
}

}  // namespace

// The single gate for values entering a row or a key. Empty text and empty bytes become null here,
// which is why an empty string fails the required check in append and is searched for with IS NULL
// in keyCondition.
QVariant toFieldValue(const FieldDef &f, const QVariant &v) {
  if (!v.isValid() || v.isNull()) return {};
  switch (f.type) {
    case FieldType::Text:
    case FieldType::Memo: {
      // The text is fitted to the field before the empty test, so the test looks at what would
      // really be stored. Memo has no length and passes 0.
      const QString s = fitText(v.toString(), f.type == FieldType::Text ? f.length : 0);
      return s.isEmpty() ? QVariant() : QVariant(s);
    }
    case FieldType::SmallInt:
    case FieldType::Integer: return toWhole(f, v);
    case FieldType::Float: return toReal(f, v);
    case FieldType::Boolean: return toBoolean(f, v);
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime: return toTemporal(f, v);
    case FieldType::Blob: {
      const QByteArray b = v.toByteArray();
      return b.isEmpty() ? QVariant() : QVariant(b);
    }
  }
  return {};
}

// ---- Row ----

Row::Row(const TableDef &def) : def_(&def), values_(def.fields.size()), dirty_(def.fields.size()) {}

// Throws on an unknown name, so the accessors below cannot index the value list with -1.
int Row::position(const QString &field) const {
  const int i = def_->fieldIndex(field);
  if (i < 0) throw DbError(QStringLiteral("Tuntematon kenttä ") + def_->name + QLatin1Char('.') + field);
  return i;
}

bool Row::isNull(const QString &field) const { return values_[position(field)].isNull(); }
QVariant Row::value(const QString &field) const { return values_[position(field)]; }
QString Row::text(const QString &field) const { return values_[position(field)].toString(); }
// A null field reads as 0 here, just as it gives an empty string from text() and false from
// toBool(). Callers that must tell the difference ask isNull first.
int Row::toInt(const QString &field) const { return values_[position(field)].toInt(); }
double Row::toDouble(const QString &field) const { return values_[position(field)].toDouble(); }
bool Row::toBool(const QString &field) const { return values_[position(field)].toBool(); }
QDate Row::date(const QString &field) const { return values_[position(field)].toDate(); }
QTime Row::time(const QString &field) const { return values_[position(field)].toTime(); }
QDateTime Row::dateTime(const QString &field) const { return values_[position(field)].toDateTime(); }
QByteArray Row::bytes(const QString &field) const { return values_[position(field)].toByteArray(); }

Row &Row::set(const QString &field, const QVariant &value) {
  setAt(position(field), value);
  return *this;
}

Row &Row::setNull(const QString &field) { return set(field, QVariant()); }

// The conversion runs before the bit is set, so a refused value leaves the row as it was. The bit
// is set even when the new value equals the old one, and post then writes that field too.
void Row::setAt(int i, const QVariant &value) {
  values_[i] = toFieldValue(def_->fields[i], value);
  dirty_.setBit(i);
}

// ---- Table ----

Table::Table(Database &db, const QString &name) : db_(db), def_(findTable(name)) {
  // The methods below use def_ without testing it and rely on this check.
  if (!def_) throw DbError(QStringLiteral("Tuntematon taulu ") + name);
}

const IndexDef &Table::indexDef(const QString &index) const {
  const IndexDef *ix = def_->index(index);
  if (!ix) throw DbError(QStringLiteral("Taululla %1 ei ole indeksiä %2").arg(def_->name, index));
  return *ix;
}

// Expects a value that already has the field's type. Dates and times are bound as text in the
// stored form, and booleans as 1 or 0 for SQLite, where they are kept as numbers.
QVariant Table::bindValue(const FieldDef &f, const QVariant &v) const {
  if (v.isNull()) return {};
  switch (f.type) {
    case FieldType::Date: return dateText(v.toDate());
    case FieldType::Time: return timeText(v.toTime());
    case FieldType::DateTime: return dateTimeText(v.toDateTime());
    case FieldType::Boolean: return db_.isSqlite() ? QVariant(v.toBool() ? 1 : 0) : QVariant(v.toBool());
    default: return v;
  }
}

// The row id is not part of this order, so rows with equal keys come in no fixed sequence unless
// the caller appends it, as page and rangeClauses do.
QString Table::orderBy(const IndexDef &ix) const {
  if (db_.isSqlite()) return QStringLiteral(" ORDER BY ") + ix.fields.join(QStringLiteral(", "));
  // PostgreSQL puts nulls last by default; SQLite and the index order put them first.
  return QStringLiteral(" ORDER BY ") + ix.fields.join(QStringLiteral(" NULLS FIRST, ")) + QStringLiteral(" NULLS FIRST");
}

// A key may hold fewer values than the index has fields and then matches on the leading ones; an
// empty key gives an empty condition, meaning the whole table. Null needs IS NULL because "= NULL"
// matches nothing, and it adds no bind: for fields A and B, the key {5, null} gives "A = ? AND B
// IS NULL" with 5 alone bound.
QString Table::keyCondition(const IndexDef &ix, const QVariantList &key, QVariantList &binds) const {
  if (key.size() > ix.fields.size()) throw DbError(QStringLiteral("Avaimessa on liikaa arvoja: ") + ix.name);
  QStringList parts;
  for (int i = 0; i < key.size(); ++i) {
    const FieldDef &f = *def_->field(ix.fields[i]);
    const QVariant v = bindValue(f, toFieldValue(f, key[i]));
    if (v.isNull()) {
      parts << f.name + QStringLiteral(" IS NULL");
    } else {
      parts << f.name + QStringLiteral(" = ?");
      binds << v;
    }
  }
  return parts.join(QStringLiteral(" AND "));
}

// Equal bounds become a plain key match, the one form in which null values are allowed. Otherwise
// each non-empty side adds a comparison on its leading fields and an empty side stays open: from
// {5} to {7, 3} gives "A >= ? AND (A, B) <= (?, ?)".
QString Table::rangeCondition(const IndexDef &ix, const QVariantList &from, const QVariantList &to,
                              QVariantList &binds) const {
  if (from == to) return keyCondition(ix, from, binds);
  QStringList parts;
  auto bound = [&](const QVariantList &key, const char *op) {
    if (key.isEmpty()) return;
    if (key.size() > ix.fields.size()) throw DbError(QStringLiteral("Avaimessa on liikaa arvoja: ") + ix.name);
    QStringList cols, marks;
    for (int i = 0; i < key.size(); ++i) {
      const FieldDef &f = *def_->field(ix.fields[i]);
      const QVariant v = bindValue(f, toFieldValue(f, key[i]));
      // An SQL comparison with null is unknown, so rows would drop out of the range without
      // notice. The call is refused instead.
      if (v.isNull()) throw DbError(QStringLiteral("Avainalueen rajassa on tyhjä arvo: ") + f.name);
      cols << f.name;
      marks << QStringLiteral("?");
      binds << v;
    }
    const QString op_ = QString::fromLatin1(op);
    // A row-value comparison works from left to right like the index order: (A, B) >= (5, 3) takes
    // 5/3, 5/9 and also 6/1. Comparing the fields separately would lose 6/1.
    parts << (key.size() == 1 ? cols[0] + op_ + marks[0]
                              : QLatin1Char('(') + cols.join(QStringLiteral(", ")) + QStringLiteral(")") + op_ +
                                    QLatin1Char('(') + marks.join(QStringLiteral(", ")) + QLatin1Char(')'));
  };
  // The lower bound goes first in both text and binds; the question marks are matched purely by
  // order.
  bound(from, " >= ");
  bound(to, " <= ");
  return parts.join(QStringLiteral(" AND "));
}

// The reading counterpart of toFieldValue. It converts to the field's type but does not cut texts
// or check number ranges, so stored data outside today's limits can still be read.
QVariant storedFieldValue(const FieldDef &f, const QVariant &v) {
  if (v.isNull()) return {};
  switch (f.type) {
    case FieldType::Text:
    case FieldType::Memo: return v.toString();
    case FieldType::SmallInt:
    case FieldType::Integer: return v.toInt();
    case FieldType::Float: return v.toDouble();
    case FieldType::Boolean: return v.toBool();
    case FieldType::Blob: return v.toByteArray();
    default:
      try {
        return toTemporal(f, v.typeId() == QMetaType::QDateTime
                                 ? QVariant(dateTimeText(v.toDateTime()))  // as stored, no zone shift
                                 : v);
      } catch (const DbError &) {
        // A stored text that is no date reads as empty rather than stopping the read.
        return {};
      }
  }
}

// Column 0 is the row id, so field i sits at i + 1. The values are written past setAt, which
// leaves the dirty bits clear: a freshly read row has nothing for post to write.
Row Table::readRow(QSqlQuery &q) const {
  Row row(*def_);
  row.rowId_ = q.value(0).toLongLong();
  for (int i = 0; i < def_->fields.size(); ++i) row.values_[i] = storedFieldValue(def_->fields[i], q.value(i + 1));
  return row;
}

// Gives the tail of a statement, from WHERE to ORDER BY, for a SELECT built by the caller, who
// must bind the values in the order given. The row id makes the order complete and carries the
// table name because each table has a column called that.
QString Table::rangeClauses(const QString &index, const QVariantList &from, const QVariantList &to,
                            QVariantList &binds) const {
  const IndexDef &ix = indexDef(index);
  const QString where = rangeCondition(ix, from, to, binds);
  return (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where) + orderBy(ix) + QStringLiteral(", ") +
         def_->name + QLatin1Char('.') + kRowIdField;
}

// Hands rows over one at a time while the query is still being read, and stops when the callback
// returns false. A negative limit means no limit; otherwise its bind goes last, since LIMIT ends
// the statement.
void Table::select(const QString &where, const QVariantList &binds, const IndexDef &ix, int limit,
                   const std::function<bool(const Row &)> &each) {
  QString sqlText = QStringLiteral("SELECT ") + def_->columns + QStringLiteral(" FROM ") + def_->name;
  if (!where.isEmpty()) sqlText += QStringLiteral(" WHERE ") + where;
  sqlText += orderBy(ix);
  QVariantList all = binds;
  if (limit >= 0) {
    sqlText += QStringLiteral(" LIMIT ?");
    all << limit;
  }
  QueryGuard q(db_.run(sqlText, all));
  while (q->next())
    if (!each(readRow(*q))) break;
}

// With a key shorter than the index, or an index that is not unique, this gives the first match in
// index order.
std::optional<Row> Table::findKey(const QString &index, const QVariantList &key) {
  const IndexDef &ix = indexDef(index);
  QVariantList binds;
  const QString where = keyCondition(ix, key, binds);
  std::optional<Row> found;
  select(where, binds, ix, 1, [&found](const Row &r) {
    // The row passed in lives only for this call, so it has to be copied out.
    found = r;
    return false;
  });
  return found;
}

// On PostgreSQL the row is found without a lock and then read again by its id with one. The
// returned values are those of the second read, and the result is empty if the row was deleted in
// between. The lock lasts until the transaction ends, so the caller needs one open.
std::optional<Row> Table::findKeyLocked(const QString &index, const QVariantList &key) {
  const std::optional<Row> found = findKey(index, key);
  if (!found || db_.isSqlite()) return found;
  return readLocked(found->rowId());
}

QList<Row> Table::range(const QString &index, const QVariantList &from, const QVariantList &to, int limit) {
  const IndexDef &ix = indexDef(index);
  QVariantList binds;
  const QString where = rangeCondition(ix, from, to, binds);
  QList<Row> rows;
  select(where, binds, ix, limit, [&rows](const Row &r) {
    rows.append(r);
    return true;
  });
  return rows;
}

// Passing the key as both bounds selects the equality form of rangeCondition, so nulls are allowed
// and a partial key brings the whole group under it.
QList<Row> Table::rowsWithKey(const QString &index, const QVariantList &key, int limit) {
  return range(index, key, key, limit);
}

// Reads computed columns along with the rows; extras[i] belongs to the i-th returned row. The
// column texts go into the statement as they stand and must therefore be SQL written by the
// program.
QList<Row> Table::rowsWithKey(const QString &index, const QVariantList &key, const QStringList &extraColumns,
                              const QVariantList &extraBinds, QList<QVariantList> &extras) {
  const IndexDef &ix = indexDef(index);
  // The extra columns stand in the SELECT list, ahead of WHERE, so their binds must come before
  // those of the key.
  QVariantList binds = extraBinds;
  const QString where = keyCondition(ix, key, binds);
  QString sqlText = QStringLiteral("SELECT ") + def_->columns;
  for (const QString &column : extraColumns) sqlText += QStringLiteral(", ") + column;
  sqlText += QStringLiteral(" FROM ") + def_->name;
  if (!where.isEmpty()) sqlText += QStringLiteral(" WHERE ") + where;
  sqlText += orderBy(ix);
  QList<Row> rows;
  extras.clear();
  // The extras follow the row id and the fields: with 10 fields they start at position 11.
  const int first = int(def_->fields.size()) + 1;
  QueryGuard q(db_.run(sqlText, binds));
  while (q->next()) {
    rows.append(readRow(*q));
    QVariantList values;
    for (int i = 0; i < extraColumns.size(); ++i) values << q->value(first + i);
    extras.append(values);
  }
  return rows;
}

// Builds no list, which suits ranges too large to hold in memory; the callback returns false to
// stop early.
void Table::scan(const QString &index, const QVariantList &from, const QVariantList &to,
                 const std::function<bool(const Row &)> &each) {
  const IndexDef &ix = indexDef(index);
  QVariantList binds;
  const QString where = rangeCondition(ix, from, to, binds);
  select(where, binds, ix, -1, each);
}

qint64 Table::countWhere(const QString &where, const QVariantList &binds) {
  QString sqlText = QStringLiteral("SELECT COUNT(*) FROM ") + def_->name;
  if (!where.isEmpty()) sqlText += QStringLiteral(" WHERE ") + where;
  QueryGuard q(db_.run(sqlText, binds));
  return q->next() ? q->value(0).toLongLong() : 0;
}

qint64 Table::count() { return countWhere({}, {}); }

qint64 Table::count(const QString &index, const QVariantList &key) {
  QVariantList binds;
  const QString where = keyCondition(indexDef(index), key, binds);
  return countWhere(where, binds);
}

qint64 Table::countRange(const QString &index, const QVariantList &from, const QVariantList &to) {
  QVariantList binds;
  const QString where = rangeCondition(indexDef(index), from, to, binds);
  return countWhere(where, binds);
}

// Membership is tested by the address of the definition, not by table name. The required fields
// are checked before the statement runs, and nulls are bound too because the prepared insert text
// expects a value for each field in schema order.
void Table::append(Row &row) {
  if (&row.def() != def_) throw DbError(QStringLiteral("Tietue ei kuulu tauluun ") + def_->name);
  QVariantList binds;
  binds.reserve(def_->fields.size());
  for (int i = 0; i < def_->fields.size(); ++i) {
    const FieldDef &f = def_->fields[i];
    if (f.required && row.values_[i].isNull())
      throw DbError(QStringLiteral("Kenttä %1 ei voi olla tyhjä.").arg(fieldRef(*def_, f)));
    binds << bindValue(f, row.values_[i]);
  }
  QueryGuard q(db_.run(def_->insertSql, binds));
  if (!q->next()) throw DbError(QStringLiteral("Lisäys tauluun %1 ei antanut riviä.").arg(def_->name));
  // The new id lets post work on this same row afterwards, and the cleared bits make it write only
  // what changes from here on.
  row.rowId_ = q->value(0).toLongLong();
  row.clearDirty();
}

// Inserts several rows per statement and does not report their new ids. It opens no transaction:
// unless the caller holds one, batches already written stay when a later one fails.
void Table::appendRows(const QList<Row> &rows) {
  // Well below both engines' limits on bound values in one statement.
  constexpr qsizetype kValuesPerStatement = 1000;
  const qsizetype width = def_->fields.size();
  // With 12 fields this is 83 rows, or 996 values, per statement, so 200 rows go in as 83, 83 and
  // 34. The minimum of 1 keeps the loop advancing for a table wider than the limit.
  const qsizetype perStatement = qMax<qsizetype>(1, kValuesPerStatement / width);
  const QString names = def_->columns.mid(kRowIdField.size() + 2);  // without "RecId, "
  const QString marks = QLatin1Char('(') + QStringList(width, QStringLiteral("?")).join(QStringLiteral(", ")) +
                        QLatin1Char(')');
  for (qsizetype from = 0; from < rows.size(); from += perStatement) {
    const qsizetype n = qMin(perStatement, rows.size() - from);
    QVariantList binds;
    binds.reserve(n * width);
    for (qsizetype r = from; r < from + n; ++r) {
      const Row &row = rows[r];
      if (&row.def() != def_) throw DbError(QStringLiteral("Tietue ei kuulu tauluun ") + def_->name);
      for (int i = 0; i < width; ++i) {
        const FieldDef &f = def_->fields[i];
        if (f.required && row.values_[i].isNull())
          throw DbError(QStringLiteral("Kenttä %1 ei voi olla tyhjä.").arg(fieldRef(*def_, f)));
        binds << bindValue(f, row.values_[i]);
      }
    }
    db_.execute(QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(def_->name, names) +
                    QStringList(n, marks).join(QStringLiteral(", ")),
                binds);
  }
}

// Writes the changed fields alone and does not look at what is stored, so for those fields the
// last writer wins; saveChecked is the variant that compares. A row id of 0 marks a row neither
// read nor appended.
void Table::post(Row &row) {
  if (&row.def() != def_ || row.rowId_ == 0) throw DbError(QStringLiteral("Tietuetta ei ole luettu taulusta ") + def_->name);
  QStringList sets;
  QVariantList binds;
  for (int i = 0; i < def_->fields.size(); ++i) {
    if (!row.isDirty(i)) continue;
    const FieldDef &f = def_->fields[i];
    if (f.required && row.values_[i].isNull())
      throw DbError(QStringLiteral("Kenttä %1 ei voi olla tyhjä.").arg(fieldRef(*def_, f)));
    sets << f.name + QStringLiteral(" = ?");
    binds << bindValue(f, row.values_[i]);
  }
  // With nothing changed no statement is sent, so a row deleted meanwhile goes unnoticed here.
  if (sets.isEmpty()) return;
  binds << row.rowId_;
  const QString sqlText =
      QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?").arg(def_->name, sets.join(QStringLiteral(", ")), kRowIdField);
  QueryGuard q(db_.run(sqlText, binds));
  // Both engines count a matched row even when its values stay the same, so zero means the row no
  // longer exists.
  if (q->numRowsAffected() == 0) throw DbError(QStringLiteral("Tietue on poistettu muualta (%1).").arg(def_->name));
  row.clearDirty();
}

namespace {

// Joins the caller's transaction, or runs its own (committed by done()).
class WriteScope {
 public:
  explicit WriteScope(Database &db) : db_(db), own_(!db.transactionOpen()) {
    if (own_) db_.begin();
  }
  // Runs on early returns and exceptions alike. A transaction joined from the caller is left open,
  // and rolling it back is the caller's decision.
  ~WriteScope() {
    if (own_ && open_) db_.rollback();
  }
  void done() {
    if (own_ && open_) db_.commit();
    // Set after the commit, so a commit that throws still leads to a rollback in the destructor.
    open_ = false;
  }

 private:
  Database &db_;
  bool own_;
  bool open_ = true;
};

// Compares the typed values of all fields, memos and pictures included. Both rows should come from
// readRow, so that equal data also has equal types.
bool sameValues(const Row &a, const Row &b) {
  for (int i = 0; i < a.def().fields.size(); ++i)
    if (a.at(i) != b.at(i)) return false;
  return true;
}

}  // namespace

// On PostgreSQL FOR UPDATE waits for another transaction holding the row and then returns its
// current state, which is what makes the comparison in saveChecked and removeChecked hold until
// the write.
std::optional<Row> Table::readLocked(qint64 rowId) {
  QString sqlText = QStringLiteral("SELECT ") + def_->columns + QStringLiteral(" FROM ") + def_->name +
                    QStringLiteral(" WHERE ") + kRowIdField + QStringLiteral(" = ?");
  if (!db_.isSqlite()) sqlText += QStringLiteral(" FOR UPDATE");  // SQLite: the write lock is already held
  QueryGuard q(db_.run(sqlText, {rowId}));
  if (!q->next()) return std::nullopt;
  return readRow(*q);
}

// Locks a key value rather than a row, which also covers a key that has no row yet and so nothing
// for FOR UPDATE to hold. It stops only writers that call lockKey themselves; append and post do
// not. Outside a transaction the lock would end with its own statement, so none is taken.
void Table::lockKey(const QString &index, const QVariantList &key) {
  if (db_.isSqlite() || !db_.transactionOpen()) return;
  const IndexDef &ix = indexDef(index);  // BEGIN IMMEDIATE already serialises the writers
  QStringList parts{def_->name};
  // Values are normalised first, so "5" and 5 lock the same key of a number field. The separator
  // below keeps {"a", "bc"} apart from {"ab", "c"}; two keys that still hash alike merely wait for
  // each other.
  for (int i = 0; i < key.size() && i < ix.fields.size(); ++i)
    parts << toFieldValue(*def_->field(ix.fields[i]), key[i]).toString();
  QueryGuard q(db_.run(QStringLiteral("SELECT pg_advisory_xact_lock(hashtext(?))"), {parts.join(QChar(0x1F))}));
}

// The fetched row must be unchanged since it was read, as it is the yardstick for edits made
// elsewhere. The order matters: lock and compare the row, lock and test the moved unique keys,
// then write. An early return undoes a transaction begun here.
SaveResult Table::saveChecked(const Row &fetched, const Row &edited) {
  if (&fetched.def() != def_ || &edited.def() != def_ || fetched.rowId() == 0)
    throw DbError(QStringLiteral("Tietuetta ei ole luettu taulusta ") + def_->name);
  WriteScope scope(db_);
  const std::optional<Row> stored = readLocked(fetched.rowId());
  if (!stored) return SaveResult::Gone;
  if (!sameValues(*stored, fetched)) return SaveResult::ChangedElsewhere;
  // A key moved onto another row's key is a conflict too (unique or not).
  for (const IndexDef &ix : def_->indexes) {
    if (!ix.unique) continue;
    QVariantList key;
    bool moved = false;
    for (const QString &f : ix.fields) {
      const int i = def_->fieldIndex(f);
      key << edited.at(i);
      // A key left as it was is already held by this row, so only a moved one can run into
      // another.
      moved = moved || edited.at(i) != fetched.at(i);
    }
    if (!moved) continue;
    // The lock precedes the look-up; the other way round, another checked save could take the key
    // between the search and the update.
    lockKey(ix.name, key);
    // Null parts are matched with IS NULL, so another row with the same partly null key counts as
    // a conflict here, although SQL unique indexes normally let such rows coexist.
    const std::optional<Row> other = findKey(ix.name, key);
    if (other && other->rowId() != fetched.rowId()) return SaveResult::ChangedElsewhere;
  }
  QStringList sets;
  QVariantList binds;
  // All fields are written, not just the changed ones. This overwrites nobody's work, since the
  // stored row has just been found equal to the fetched one.
  for (int i = 0; i < def_->fields.size(); ++i) {
    const FieldDef &f = def_->fields[i];
    if (f.required && edited.at(i).isNull())
      throw DbError(QStringLiteral("Kenttä %1 ei voi olla tyhjä.").arg(fieldRef(*def_, f)));
    sets << f.name + QStringLiteral(" = ?");
    binds << bindValue(f, edited.at(i));
  }
  binds << fetched.rowId();
  db_.execute(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?").arg(def_->name, sets.join(QStringLiteral(", ")), kRowIdField),
              binds);
  scope.done();
  return SaveResult::Saved;
}

// ChangedElsewhere here means that the key is already taken. The test covers the named index
// alone, and the lock comes before the look-up so that two callers adding the same key cannot both
// find it free.
SaveResult Table::appendNew(const QString &index, Row &row) {
  const IndexDef &ix = indexDef(index);
  QVariantList key;
  for (const QString &f : ix.fields) key << row.value(f);
  WriteScope scope(db_);
  lockKey(ix.name, key);
  if (findKey(ix.name, key)) return SaveResult::ChangedElsewhere;
  append(row);
  scope.done();
  return SaveResult::Saved;
}

// Follows the same lock, compare and write steps as saveChecked, so a row somebody has edited
// since it was fetched is not deleted.
SaveResult Table::removeChecked(const Row &fetched) {
  WriteScope scope(db_);
  const std::optional<Row> stored = readLocked(fetched.rowId());
  if (!stored) return SaveResult::Gone;
  if (!sameValues(*stored, fetched)) return SaveResult::ChangedElsewhere;
  remove(fetched);
  scope.done();
  return SaveResult::Saved;
}

// Takes any field of the table, indexed or not. The value is converted as for storing, so one that
// does not suit the field type throws instead of counting zero.
qint64 Table::countEqual(const QString &field, const QVariant &value) {
  const FieldDef *f = def_->field(field);
  if (!f) throw DbError(QStringLiteral("Tuntematon kenttä ") + def_->name + QLatin1Char('.') + field);
  const QVariant v = bindValue(*f, toFieldValue(*f, value));
  if (v.isNull()) return countWhere(f->name + QStringLiteral(" IS NULL"), {});
  return countWhere(f->name + QStringLiteral(" = ?"), {v});
}

QList<Row> Table::page(const QString &index, const QVariantList &from, const QVariantList &to, int offset, int limit) {
  const IndexDef &ix = indexDef(index);
  QVariantList binds;
  const QString where = rangeCondition(ix, from, to, binds);
  QString sqlText = QStringLiteral("SELECT ") + def_->columns + QStringLiteral(" FROM ") + def_->name;
  if (!where.isEmpty()) sqlText += QStringLiteral(" WHERE ") + where;
  // The row id settles ties between equal keys; without it a row could appear on two pages or on
  // none. Offset 40 with limit 20 gives the 41st to 60th rows.
  sqlText += orderBy(ix) + QStringLiteral(", ") + kRowIdField + QStringLiteral(" LIMIT ? OFFSET ?");
  binds << limit << qMax(0, offset);
  QList<Row> rows;
  QueryGuard q(db_.run(sqlText, binds));
  while (q->next()) rows.append(readRow(*q));
  return rows;
}

// Builds the condition "after the anchor" or "before the anchor" for the index fields from
// position `at` on. It calls itself for the next field when nulls are involved, and ends at the
// latest past the last field, where the row id alone is compared.
QString Table::keysetFrom(const IndexDef &ix, const Row &anchor, int at, bool forward, QVariantList &binds) const {
  // Where no value from here on is null (and, reading upwards, no field can be
  // null either), one row-value comparison says it, in the form the indexes
  // serve: a null in a stored row then makes the comparison unknown, which
  // drops the row just as its place before every value would.
  bool plain = true;
  for (int i = at; i < ix.fields.size() && plain; ++i) {
    const FieldDef &f = *def_->field(ix.fields[i]);
    plain = !anchor.isNull(f.name) && (forward || f.required);
  }
  const QString op = forward ? QStringLiteral(" > ") : QStringLiteral(" < ");
  if (plain) {
    QStringList cols, marks;
    for (int i = at; i < ix.fields.size(); ++i) {
      const FieldDef &f = *def_->field(ix.fields[i]);
      cols << f.name;
      binds << bindValue(f, anchor.value(f.name));
    }
    cols << kRowIdField;  // the tie-breaker, never null
    binds << anchor.rowId();
    if (cols.size() == 1) return cols[0] + op + QLatin1Char('?');
    for (int i = 0; i < cols.size(); ++i) marks << QStringLiteral("?");
    // For fields A and B and an anchor 5/2 with row id 7, reading forward gives "(A, B, RecId) >
    // (?, ?, ?)" bound to 5, 2 and 7.
    return QLatin1Char('(') + cols.join(QStringLiteral(", ")) + QLatin1Char(')') + op + QLatin1Char('(') +
           marks.join(QStringLiteral(", ")) + QLatin1Char(')');
  }
  // Field by field: a null sorts before every value.
  const FieldDef &f = *def_->field(ix.fields[at]);
  // Forward, the remaining nulls come first and then each row with a value; backward, nothing but
  // nulls can precede a null. An anchor with A null, B = 2 and id 7 gives forward "((A IS NULL AND
  // (B, RecId) > (?, ?)) OR A IS NOT NULL)".
  if (anchor.isNull(f.name)) {
    const QString rest = keysetFrom(ix, anchor, at + 1, forward, binds);
    return forward ? QStringLiteral("((%1 IS NULL AND %2) OR %1 IS NOT NULL)").arg(f.name, rest)
                   : QStringLiteral("(%1 IS NULL AND %2)").arg(f.name, rest);
  }
  const QVariant v = bindValue(f, anchor.value(f.name));
  // Bound twice, for the comparison and for the equality, and before the recursion adds its own
  // values, because that is the order of the question marks.
  binds << v << v;
  const QString rest = keysetFrom(ix, anchor, at + 1, forward, binds);
  if (forward) return QStringLiteral("(%1 > ? OR (%1 = ? AND %2))").arg(f.name, rest);
  // Going backward, rows with a null lie before any value and must be let in explicitly. For a
  // nullable A = 5 with id 7 the result is "(A IS NULL OR A < ? OR (A = ? AND RecId < ?))" bound
  // to 5, 5 and 7.
  const QString nulls = f.required ? QString() : f.name + QStringLiteral(" IS NULL OR ");
  return QLatin1Char('(') + nulls + QStringLiteral("%1 < ? OR (%1 = ? AND %2))").arg(f.name, rest);
}

QString Table::keysetCondition(const IndexDef &ix, const Row &anchor, bool forward, QVariantList &binds) const {
  if (&anchor.def() != def_) throw DbError(QStringLiteral("Tietue ei kuulu tauluun ") + def_->name);
  return keysetFrom(ix, anchor, 0, forward, binds);
}

// Finds the page from the anchor's key instead of counting rows, so rows added or removed ahead of
// it do not shift the page. Without an anchor it gives the first page forward and the last page
// backward.
QList<Row> Table::keysetPage(const QString &index, const QVariantList &from, const QVariantList &to, const Row *anchor,
                             bool forward, int limit) {
  const IndexDef &ix = indexDef(index);
  QVariantList binds;
  QStringList where;
  const QString range = rangeCondition(ix, from, to, binds);
  if (!range.isEmpty()) where << range;
  if (anchor) where << keysetCondition(ix, *anchor, forward, binds);
  QString sqlText = QStringLiteral("SELECT ") + def_->columns + QStringLiteral(" FROM ") + def_->name;
  if (!where.isEmpty()) sqlText += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
  // Nulls first as the indexes keep them (PostgreSQL's default puts them last);
  // upwards the same order reversed.
  QStringList order = ix.fields;
  // Must match the fields and the final row id that keysetFrom compares; a different order would
  // skip or repeat rows.
  order << kRowIdField;
  for (int i = 0; i < order.size(); ++i) {
    if (!forward) order[i] += QStringLiteral(" DESC");
    if (!db_.isSqlite() && i < ix.fields.size())
      order[i] += forward ? QStringLiteral(" NULLS FIRST") : QStringLiteral(" NULLS LAST");
  }
  sqlText += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", ")) + QStringLiteral(" LIMIT ?");
  // A negative limit gives an empty page here, unlike range, where it means no limit.
  binds << qMax(0, limit);
  QList<Row> rows;
  QueryGuard q(db_.run(sqlText, binds));
  while (q->next()) rows.append(readRow(*q));
  // Backward, the query meets the nearest rows first. Before row 7 with limit 3 it reads 6, 5, 4,
  // and reversing returns them in index order as 4, 5, 6.
  if (!forward) std::reverse(rows.begin(), rows.end());
  return rows;
}

// To move on, pass the last row of the current page; pageBefore takes its first row.
QList<Row> Table::pageAfter(const QString &index, const QVariantList &from, const QVariantList &to, const Row *after,
                            int limit) {
  return keysetPage(index, from, to, after, true, limit);
}

QList<Row> Table::pageBefore(const QString &index, const QVariantList &from, const QVariantList &to, const Row *before,
                             int limit) {
  return keysetPage(index, from, to, before, false, limit);
}

// Deletes by row id without comparing contents, and an already missing row raises no error here.
void Table::remove(const Row &row) {
  db_.execute(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(def_->name, kRowIdField), {row.rowId()});
}

// A partial key deletes the whole group under it, and an empty key deletes every row of the table.
// Returns how many rows went.
qint64 Table::removeKey(const QString &index, const QVariantList &key) {
  QVariantList binds;
  const QString where = keyCondition(indexDef(index), key, binds);
  QString sqlText = QStringLiteral("DELETE FROM ") + def_->name;
  if (!where.isEmpty()) sqlText += QStringLiteral(" WHERE ") + where;
  QueryGuard q(db_.run(sqlText, binds));
  return q->numRowsAffected();
}

void Table::empty() { db_.execute(QStringLiteral("DELETE FROM ") + def_->name); }

}  // namespace porvali::db
