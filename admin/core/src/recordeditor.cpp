#include "recordeditor.h"

#include "codepage.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>
#include <stdexcept>

#include "clock.h"
#include "finnishnumber.h"
#include "texthelpers.h"
#include "values.h"

namespace porvali {

namespace {

const QString kChanged = QStringLiteral("Tietuetta päivitetty muualta!");

QString dateShown(const QDate &d) { return d.isValid() ? d.toString(QStringLiteral("d.M.yyyy")) : QString(); }
// Seconds are shown when there are any, so an end of 23:59:59 is kept as it is.
QString timeShown(const QTime &t) {
  if (!t.isValid()) return {};
  return t.toString(t.second() ? QStringLiteral("hh:mm:ss") : QStringLiteral("hh:mm"));
}

// A two-digit year is the one nearest today's: from 80 years back to 19 ahead.
int fullYear(int twoDigits) {
  const int thisYear = Clock::today().year();
  int year = thisYear - thisYear % 100 + twoDigits;
  if (year > thisYear + 19) year -= 100;
  if (year < thisYear - 80) year += 100;
  return year;
}

// Dates are typed d.M.yyyy or d.M.yy, without dots ddMMyyyy or ddMMyy, or as
// yyyy-MM-dd. An impossible day (31.2.) is no date.
QDate readDate(const QString &text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return {};
  static const QRegularExpression dotted(QStringLiteral("^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{2}|\\d{4})$"));
  static const QRegularExpression packed(QStringLiteral("^(\\d{2})(\\d{2})(\\d{2}|\\d{4})$"));
  static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
  QRegularExpressionMatch m = dotted.match(t);
  if (!m.hasMatch()) m = packed.match(t);
  if (m.hasMatch()) {
    const QString year = m.captured(3);
    return QDate(year.size() == 2 ? fullYear(year.toInt()) : year.toInt(), m.captured(2).toInt(), m.captured(1).toInt());
  }
  m = iso.match(t);
  if (m.hasMatch()) return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  return {};
}

// Takes a colon or a point between hours and minutes, and a bare hour: "14" is 14:00. An empty or
// unreadable text gives an invalid time.
QTime readTime(const QString &text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return {};
  for (const char *form : {"H:mm", "H.mm", "H:mm:ss", "H"}) {
    const QTime time = QTime::fromString(t, QString::fromLatin1(form));
    if (time.isValid()) return time;
  }
  return {};
}

bool isNumericType(db::FieldType t) {
  return t == db::FieldType::SmallInt || t == db::FieldType::Integer || t == db::FieldType::Float;
}

}  // namespace

QDate TypedDate(const QString &text) { return readDate(text); }
QString DateText(const QDate &date) { return dateShown(date); }

// A dot in a field name puts the field in the register's second table, and the column is what
// follows the dot. The part before the dot is not looked at.
QString ColumnOf(const FieldSpec &f, bool *second) {
  const int dot = f.name.indexOf(QLatin1Char('.'));
  if (second) *second = dot >= 0;
  return dot >= 0 ? f.name.mid(dot + 1) : f.name;
}

const FieldSpec *RegisterDef::field(const QString &n) const {
  for (const FieldSpec &f : fields)
    if (f.name == n) return &f;
  return nullptr;
}

// An unknown table is refused here, because later code uses the table definition without testing
// it. clear() already reads pick lists for default positions, and the row itself in a register
// with a single key, so the database must be usable by now.
RecordEditor::RecordEditor(db::Database &db, RegisterDef def) : db_(db), def_(std::move(def)) {
  if (!db::findTable(def_.table)) throw db::DbError(QStringLiteral("Tuntematon taulu ") + def_.table);
  clear();
}

// A field name missing from the definition is a programming error, so it throws instead of giving
// an empty field.
const FieldSpec &RecordEditor::spec(const QString &field) const {
  const FieldSpec *f = def_.field(field);
  if (!f) throw std::logic_error(("unknown field " + field).toStdString());
  return *f;
}

// ---- the screen ----

void RecordEditor::setValue(const QString &field, const QString &text) {
  const FieldSpec &f = spec(field);
  QString v = text;
  if (f.kind == FieldKind::Text) {
    bool second = false;
    const QString column = ColumnOf(f, &second);
    const db::FieldDef *col = db::findTable(second ? def_.secondTable : def_.table)->field(column);
    const int width = f.width > 0 ? f.width : (col ? col->length : 0);
    v = db::fitText(singleLineText(v), width);  // a pasted line break or tab is no part of a line
    if (f.upperCase) v = FinUpper(v);
  }
  if (values_.value(field) == v) return;
  values_[field] = v;
  if (def_.onChange) def_.onChange(*this, field);
}

// Brings a typed value into its shown form when the user leaves the field. Numbers and dates that
// cannot be read stay as typed, so that validate() can name them; an unreadable time is emptied.
void RecordEditor::leaveField(const QString &field) {
  const FieldSpec &f = spec(field);
  const QString v = values_.value(field);
  switch (f.kind) {
    case FieldKind::Number:
      if (const auto n = ParseScaled(v, f.decimals)) {
        qint64 x = *n;
        // Limits are in scaled units: with 2 decimals a maximum of 10000 means "100,00". Without
        // clampToLimits the value is kept and validate() refuses it.
        if (f.clampToLimits && f.min) x = qMax(x, *f.min);
        if (f.clampToLimits && f.max) x = qMin(x, *f.max);
        values_[field] = FormatScaled(x, f.decimals);
      }
      break;
    case FieldKind::Integer:
      if (const auto n = ParseScaled(v, 0); n && f.clampToLimits) {
        qint64 x = *n;
        if (f.min) x = qMax(x, *f.min);
        if (f.max) x = qMin(x, *f.max);
        values_[field] = QString::number(x);
      }
      break;
    case FieldKind::Time: values_[field] = timeShown(readTime(v)); break;
    case FieldKind::Date:
      if (const QDate d = readDate(v); d.isValid()) values_[field] = dateShown(d);
      break;
    default: break;
  }
}

bool RecordEditor::bit(const QString &field, int value) const { return (values_.value(field).toInt() & value) != 0; }

// Works on the decimal text of the whole bit field: with "5", setting 2 gives "7", and clearing 4
// from that gives "3". An empty text counts as 0.
void RecordEditor::setBit(const QString &field, int value, bool on) {
  int v = values_.value(field).toInt();
  v = on ? (v | value) : (v & ~value);
  setValue(field, QString::number(v));
}

QStringList RecordEditor::ticked(const QString &field) const {
  return values_.value(field).split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

void RecordEditor::setTicked(const QString &field, const QStringList &codes) {
  setValue(field, codes.join(QLatin1Char(';')));
}

// Tells whether the key is filled in; the other fields are judged by validate() in save(). A
// register with a single key has its key set by clear().
bool RecordEditor::canSave() const {
  if (!def_.singleKey.isEmpty()) return true;
  for (const QString &k : def_.keyFields())
    if (values_.value(k).trimmed().isEmpty()) return false;
  return true;
}

bool RecordEditor::keyEditable(const QString &field) const {
  const FieldSpec &f = spec(field);
  return !f.key || !loaded() || f.keyEditableWhenLoaded;
}

// ---- pick lists ----

const QList<ChoiceItem> &RecordEditor::items(const QString &field) {
  const FieldSpec &f = spec(field);
  if (f.kind == FieldKind::Choice) return f.choices;
  auto it = lists_.find(field);
  if (it != lists_.end()) return *it;
  QList<ChoiceItem> list;
  db::Table table(db_, f.codes.table);
  const QStringList codeFields = f.codes.codeFields();
  table.scan(f.codes.order, {}, {}, [&](const db::Row &row) {
    QStringList code;
    // A code of several fields is joined with ";", the same form that the field holds in `values_`
    // and that writeInto() splits again.
    for (const QString &c : codeFields) code << row.text(c);
    const QString text = f.codes.shown ? f.codes.shown(row) : row.text(f.codes.textField);
    list.append({code.join(QLatin1Char(';')), text});
    return true;
  });
  return *lists_.insert(field, list);
}

// ---- rows and the screen ----

QString RecordEditor::shownValue(const FieldSpec &f, const db::Row &row, const QString &column) const {
  switch (f.kind) {
    case FieldKind::Number:
      return row.isNull(column) ? QString() : FormatScaled(ToScaled(row.toDouble(column), f.decimals), f.decimals);
    case FieldKind::Integer:
    case FieldKind::Bits:
      return row.isNull(column) ? (f.kind == FieldKind::Bits ? QStringLiteral("0") : QString())
                                : QString::number(row.toInt(column));
    case FieldKind::Check:
      if (!f.onValue.isEmpty()) return row.text(column) == f.onValue ? QStringLiteral("1") : QStringLiteral("0");
      return row.toBool(column) ? QStringLiteral("1") : QStringLiteral("0");
    case FieldKind::Date: return dateShown(row.date(column));
    case FieldKind::Time: return timeShown(row.time(column));
    case FieldKind::Choice:
    case FieldKind::Code: {
      QStringList parts;
      for (const QString &c : column.split(QLatin1Char(';')))
        parts << (row.def().field(c) && row.def().field(c)->type != db::FieldType::Text && !row.isNull(c)
                      ? QString::number(row.toInt(c))
                      : row.text(c));
      return parts.join(QLatin1Char(';'));
    }
    default: return f.rightAligned ? db::shownNumber(row.text(column)) : row.text(column);
  }
}

// Fills the fields of one of the two tables; the fields of the other keep their values. Ticked
// codes live in rows of their own and are read by loadScreenKey().
void RecordEditor::show(const db::Row &row, bool secondTable) {
  for (const FieldSpec &f : def_.fields) {
    if (f.kind == FieldKind::CodeSet || !f.stored) continue;
    bool second = false;
    QString column = ColumnOf(f, &second);
    if (second != secondTable) continue;
    values_[f.name] = shownFrom(f, row, column);
  }
}

QString RecordEditor::shownFrom(const FieldSpec &f, const db::Row &row, QString column) const {
  if (!f.columns.isEmpty()) column = f.columns.join(QLatin1Char(';'));
  // A joined name is no column, so the null test is made for single columns. The empty text that
  // several empty columns can give is caught after the conversion.
  const bool null = !column.contains(QLatin1Char(';')) && row.isNull(column);
  QString shown = null && !f.nullShown.isEmpty() ? f.nullShown : shownValue(f, row, column);
  if (shown.isEmpty() && !f.nullShown.isEmpty()) shown = f.nullShown;
  return shown;
}

void RecordEditor::writeInto(db::Row &row, bool secondTable, const db::Row *stored) const {
  for (const FieldSpec &f : def_.fields) {
    if (f.kind == FieldKind::CodeSet || !f.stored) continue;
    bool second = false;
    const QString column = ColumnOf(f, &second);
    if (second != secondTable) continue;
    const QString v = values_.value(f.name);
    // A field still showing what the stored row shows keeps the stored value: a
    // share of 37.5 or a time with seconds is not rewritten in the screen's form.
    if (stored && v == shownFrom(f, *stored, column)) continue;
    const db::FieldDef *col = row.def().field(column);
    if (f.storeAs) {
      row.set(column, f.storeAs(v));
      continue;
    }
    switch (f.kind) {
      case FieldKind::Number: {
        const auto n = ParseScaled(v, f.decimals);
        row.set(column, n ? QVariant(FromScaled(*n, f.decimals)) : QVariant());
        break;
      }
      case FieldKind::Integer:
      case FieldKind::Bits: {
        const auto n = ParseScaled(v, 0);
        row.set(column, n ? QVariant(qlonglong(*n)) : QVariant());
        break;
      }
      case FieldKind::Check:
        if (!f.onValue.isEmpty()) row.set(column, v == QLatin1String("1") ? f.onValue : f.offValue);
        else row.set(column, v == QLatin1String("1"));
        break;
      case FieldKind::Date: {
        const QDate d = readDate(v);
        row.set(column, d.isValid() ? QVariant(d) : QVariant());
        break;
      }
      case FieldKind::Time: {
        const QTime t = readTime(v);
        row.set(column, t.isValid() ? QVariant(t) : QVariant());
        break;
      }
      case FieldKind::Code:
      case FieldKind::Choice: {
        const QStringList columns = f.columns.isEmpty() ? QStringList{column} : f.columns;
        const QStringList parts = v.split(QLatin1Char(';'));
        for (int i = 0; i < columns.size(); ++i) {
          const QString part = parts.value(i);
          const db::FieldDef *c = row.def().field(columns[i]);
          row.set(columns[i], c && isNumericType(c->type) && part.isEmpty() ? QVariant() : QVariant(part));
        }
        break;
      }
      default: {
        QString text = f.upperCase ? FinUpper(v) : v;
        if (f.rightAligned && !text.trimmed().isEmpty() && col) text = db::storedNumber(text.trimmed(), col->length);
        row.set(column, text);
      }
    }
  }
}

QVariantList RecordEditor::keyValues() const {
  QVariantList key;
  for (const QString &k : def_.keyFields()) {
    const FieldSpec &f = spec(k);
    QString v = values_.value(k);
    if (f.kind == FieldKind::Time) {
      key << readTime(v);
      continue;
    }
    if (f.upperCase) v = FinUpper(v);
    if (f.rightAligned && !v.trimmed().isEmpty())
      v = db::storedNumber(v.trimmed(), db::findTable(def_.table)->field(k)->length);
    key << v;
  }
  return key;
}

std::optional<db::Row> RecordEditor::findRow(const QVariantList &key) const {
  db::Table table(db_, def_.table);
  return table.findKey(def_.keyIndex, key);
}

QStringList RecordEditor::readTicked(const FieldSpec &f) const {
  QStringList codes;
  db::Table set(db_, f.setTable);
  const QVariantList key = keyValues();
  // The set table is tied to the record by the first key field alone, here as well as when the
  // codes are written and deleted.
  for (const db::Row &r : set.rowsWithKey(f.setKeyField, {key.value(0)})) codes << r.text(f.setCodeField);
  return codes;
}

// Replaces the whole set: the old rows go first and the ticked codes are added anew. It must run
// inside the transaction of save(), or a failure halfway would leave the record with part of its
// codes.
void RecordEditor::writeTicked(const FieldSpec &f) const {
  db::Table set(db_, f.setTable);
  const QVariant key = keyValues().value(0);
  set.removeKey(f.setKeyField, {key});
  if (f.enabledWhen && !f.enabledWhen(*this)) return;  // the list is off: no rows
  for (const QString &code : ticked(f.name)) {
    db::Row r = set.newRow();
    r.set(f.setKeyField, key).set(f.setCodeField, code);
    set.append(r);
  }
}

// ---- the register's way of working ----

void RecordEditor::clear() {
  fetched_.reset();
  fetchedSecond_.reset();
  fetchedKey_.clear();
  for (const FieldSpec &f : def_.fields) {
    QString v = f.defaultValue;
    // A default position counts from 0 in the pick list and is used when there is no default
    // value. A position past the end leaves the field empty.
    if (v.isEmpty() && (f.kind == FieldKind::Choice || f.kind == FieldKind::Code) && f.defaultPosition >= 0) {
      const QList<ChoiceItem> &list = items(f.name);
      if (f.defaultPosition < list.size()) v = list[f.defaultPosition].stored;
    }
    if (v.isEmpty() && f.kind == FieldKind::Bits) v = QStringLiteral("0");
    values_[f.name] = v;
  }
  if (def_.afterClear) def_.afterClear(*this);
  // A register with one fixed row is never left blank: its key is set and the row loaded over the
  // defaults. This comes after afterClear, so stored values win.
  if (!def_.singleKey.isEmpty()) {
    values_[def_.keyFields().first()] = def_.singleKey;
    loadScreenKey();
  }
}

// Looks up the key that is on the screen. With an empty key part nothing changes; for an unknown
// key the typed values stay and become a new record; for a known key the row replaces them.
RecordEditor::Lookup RecordEditor::loadScreenKey() {
  const QVariantList key = keyValues();
  for (const QVariant &k : key)
    if (k.isNull() || (k.typeId() == QMetaType::QString && k.toString().trimmed().isEmpty())) {
      return Lookup::Empty;
    }
  const std::optional<db::Row> row = findRow(key);
  if (!def_.secondTable.isEmpty()) {
    db::Table second(db_, def_.secondTable);
    fetchedSecond_ = second.findKey(def_.keyIndex, key);
    // Shown even when the main row is missing, so a new main record can start with the values that
    // the second table already has.
    if (fetchedSecond_) show(*fetchedSecond_, true);
  }
  if (!row) {
    fetched_.reset();
    fetchedKey_.clear();
    return Lookup::New;
  }
  fetched_ = row;
  fetchedKey_ = key;
  show(*row, false);
  // The codes are read after show(), since readTicked() takes its key from the screen. afterLoad
  // comes last and sees the complete record.
  for (const FieldSpec &f : def_.fields)
    if (f.kind == FieldKind::CodeSet) values_[f.name] = readTicked(f).join(QLatin1Char(';'));
  if (def_.afterLoad) def_.afterLoad(*this);
  return Lookup::Found;
}

RecordEditor::Lookup RecordEditor::load(const QStringList &key) {
  const QStringList fields = def_.keyFields();
  // Parts missing from `key` become empty, which makes the look-up answer Empty.
  for (int i = 0; i < fields.size(); ++i) values_[fields[i]] = key.value(i);
  return loadScreenKey();
}

RecordEditor::Lookup RecordEditor::leaveKey() {
  // With a record loaded, an edited key is a change of that record's key, to be handled by save().
  // Looking it up here would replace the user's other edits.
  if (loaded()) return Lookup::Found;
  const QString last = def_.keyFields().last();
  const QString typed = values_.value(last).trimmed();
  // "U" in the last key field asks for a new number. The register's own source goes before the
  // search for the highest number; with neither, "U" is looked up as a normal key.
  if (typed.compare(QLatin1String("U"), Qt::CaseInsensitive) == 0) {
    if (def_.takeNumber) values_[last] = def_.takeNumber(*this);
    else if (def_.nextNumber) values_[last] = nextNumber();
  }
  return loadScreenKey();
}

// Compares the keys as numbers, because as unpadded text "9" would sort after "10". Keys that are
// not numbers are passed over, and an empty table gives "1". The number is only proposed here; no
// row is written before save().
QString RecordEditor::nextNumber() {
  db::Table table(db_, def_.table);
  const QString last = def_.keyFields().last();
  qint64 highest = 0;
  table.scan(def_.keyIndex, {}, {}, [&](const db::Row &row) {
    bool ok = false;
    const qint64 n = row.text(last).trimmed().toLongLong(&ok);
    if (ok) highest = qMax(highest, n);
    return true;
  });
  return QString::number(highest + 1);
}

std::optional<UiText> RecordEditor::validate() const {
  for (const FieldSpec &f : def_.fields) {
    const QString v = values_.value(f.name).trimmed();
    const QString label = QString(f.label.text).remove(QLatin1Char('&'));
    if (f.required && v.isEmpty())
      return UiText{QStringLiteral("Gen.Required"), QStringLiteral("Täytä kenttä ") + label + QLatin1Char('.')};
    if (v.isEmpty() || f.storeAs || !f.stored) continue;
    if (f.kind == FieldKind::Number || f.kind == FieldKind::Integer) {
      const auto n = ParseScaled(v, f.kind == FieldKind::Number ? f.decimals : 0);
      if (!n || (f.kind == FieldKind::Integer && v.contains(QRegularExpression(QStringLiteral("[,.]")))))
        return UiText{QStringLiteral("Gen.NotNumber"), QStringLiteral("Tarkista luku: ") + label + QLatin1Char('.')};
      if ((f.min && *n < *f.min) || (f.max && *n > *f.max))
        return UiText{QStringLiteral("Gen.OutOfRange"),
                      QStringLiteral("Luku on sallitun alueen ulkopuolella: ") + label + QLatin1Char('.')};
    }
    if (f.kind == FieldKind::Date && !readDate(v).isValid())
      return UiText{QStringLiteral("Gen.NotDate"), QStringLiteral("Tarkista päivämäärä: ") + label + QLatin1Char('.')};
    if (f.kind == FieldKind::Time && !readTime(v).isValid())
      return UiText{
          QStringLiteral("MdiCUpdAR.C02"),
          QStringLiteral("Tarkista aika (") + label + QStringLiteral(")."),
      };
  }
  return std::nullopt;
}

bool RecordEditor::keyChanged() const { return loaded() && keyValues() != fetchedKey_; }

// A new record counts as changed. Ticked codes and second-table fields are not compared, so a
// caller that needs them must look at them itself.
bool RecordEditor::changed() const {
  if (!fetched_) return true;
  // Compared as shown: an empty column shown as its meaning ("100") is no change.
  for (const FieldSpec &f : def_.fields) {
    if (f.kind == FieldKind::CodeSet || !f.stored) continue;
    bool second = false;
    const QString column = ColumnOf(f, &second);
    if (second) continue;
    if (values_.value(f.name) != shownFrom(f, *fetched_, column)) return true;
  }
  return false;
}

EditorOutcome RecordEditor::save() {
  for (const QString &k : def_.keyFields())
    if (values_.value(k).trimmed().isEmpty()) return {EditorOutcome::Nothing, {}};
  if (const auto bad = validate()) return {EditorOutcome::Refused, *bad};
  const QVariantList key = keyValues();
  if (def_.refuseSave)
    if (const auto refusal = def_.refuseSave(*this))
      return {refusal->text.isEmpty() ? EditorOutcome::Nothing : EditorOutcome::Refused, *refusal};

  db::Table table(db_, def_.table);
  db::Transaction tx(db_);
  db::SaveResult result = db::SaveResult::Saved;
  const bool asNew = !loaded() || (def_.keyChangeAppends && keyChanged());
  if (asNew) {
    db::Row row = table.newRow();
    writeInto(row, false);
    if (def_.beforeSave) def_.beforeSave(*this, row);
    result = table.appendNew(def_.keyIndex, row);
  } else {
    if (keyChanged()) {  // the row moves to another key: that key must be free
      table.lockKey(def_.keyIndex, key);
      const auto other = table.findKey(def_.keyIndex, key);
      if (other && other->rowId() != fetched_->rowId()) return {EditorOutcome::Conflict, def_.conflict};
    }
    db::Row row = *fetched_;
    writeInto(row, false, &*fetched_);
    if (def_.beforeSave) def_.beforeSave(*this, row);
    result = table.saveChecked(*fetched_, row);
  }
  if (result == db::SaveResult::Gone) {
    // Deleted elsewhere: say so; the typed values stay and the next save stores them anew.
    fetched_.reset();
    return {EditorOutcome::Conflict, def_.conflict};
  }
  if (result != db::SaveResult::Saved) return {EditorOutcome::Conflict, def_.conflict};

  if (!def_.secondTable.isEmpty()) {  // written without a comparison, in the same transaction
    db::Table second(db_, def_.secondTable);
    if (auto stored = second.findKey(def_.keyIndex, key)) {
      db::Row row = *stored;
      writeInto(row, true, &*stored);
      second.saveChecked(*stored, row);
    } else {
      db::Row row = second.newRow();
      row.set(def_.keyFields().first(), key.first());
      writeInto(row, true);
      second.append(row);
    }
  }
  for (const FieldSpec &f : def_.fields)
    if (f.kind == FieldKind::CodeSet) writeTicked(f);
  if (def_.saveRelated) def_.saveRelated(*this, db_);
  tx.commit();
  if (def_.closeAfterSave) loadScreenKey();
  else clear();
  return {EditorOutcome::Done, {}};
}

// Counts the rows elsewhere that name this record, leaving out references with no rows. A
// reference by another field needs the fetched row and is passed over when none is loaded.
QList<QPair<UsageRef, qint64>> RecordEditor::usages() const {
  QList<QPair<UsageRef, qint64>> out;
  const QVariantList key = keyValues();
  if (key.isEmpty()) return out;
  for (const UsageRef &u : def_.usages) {
    db::Table t(db_, u.table);
    // A register whose key is a name (products) is named elsewhere by its code.
    const QVariant value = u.byField.isEmpty() ? key.last() : (fetched_ ? fetched_->value(u.byField) : QVariant());
    if (value.isNull()) continue;
    const qint64 n = t.countEqual(u.field, value);
    if (n > 0) out.append({u, n});
  }
  return out;
}

// The counts only inform the user: remove() does not look at them. A register that must prevent a
// delete does so through deleteRefusal().
QString RecordEditor::deleteQuestion() const {
  QString q = def_.deleteQuestion.text;
  if (def_.deleteText) q += def_.deleteText(*this);
  const auto used = usages();
  if (!used.isEmpty()) {
    QStringList parts;
    for (const auto &[ref, n] : used) parts << QString::number(n) + QLatin1Char(' ') + ref.what;
    q += QStringLiteral("|Käytössä vielä: ") + parts.join(QStringLiteral(", ")) + QLatin1Char('.');
  }
  return q;
}

std::optional<UiText> RecordEditor::deleteRefusal() { return def_.refuseDelete ? def_.refuseDelete(*this) : std::nullopt; }

EditorOutcome RecordEditor::remove() {
  if (!loaded()) return {EditorOutcome::Nothing, {}};
  // A register with its own delete takes over entirely: neither the transaction nor the removal of
  // ticked codes below is run for it.
  if (def_.removeRows) {
    def_.removeRows(*this);
    clear();
    return {EditorOutcome::Done, {}};
  }
  db::Table table(db_, def_.table);
  db::Transaction tx(db_);
  // The fetched key is used, not the one on the screen, so a key edited but not saved cannot lead
  // to another record.
  const auto stored = table.findKey(def_.keyIndex, fetchedKey_);
  if (!stored) return {EditorOutcome::Nothing, {}};  // gone already: the screen stays as it is
  table.remove(*stored);
  for (const FieldSpec &f : def_.fields)
    if (f.kind == FieldKind::CodeSet) db::Table(db_, f.setTable).removeKey(f.setKeyField, {fetchedKey_.value(0)});
  if (def_.deleteRelated) def_.deleteRelated(*this, db_);
  tx.commit();
  clear();
  return {EditorOutcome::Done, {}};
}

// Moves to the neighbouring record in the browse index. The index is read anew for each step and
// the present row found by its row id, so rows added or deleted meanwhile are taken into account.
bool RecordEditor::browse(bool forward) {
  if (def_.browseIndex.isEmpty()) return false;
  db::Table table(db_, def_.table);
  const QList<db::Row> rows = table.page(def_.browseIndex, {}, {}, 0, 1'000'000);
  if (rows.isEmpty()) return false;
  int at = -1;
  if (fetched_)
    for (int i = 0; i < rows.size(); ++i)
      if (rows[i].rowId() == fetched_->rowId()) at = i;
  // Without a present row, forward starts at the first row and backward at the last. A step past
  // either end returns false and leaves the screen alone.
  const int next = at < 0 ? (forward ? 0 : int(rows.size()) - 1) : at + (forward ? 1 : -1);
  if (next < 0 || next >= rows.size()) return false;
  QStringList key;
  for (const QString &k : def_.keyFields()) key << shownValue(spec(k), rows[next], k);
  // load() sets the key and the stored fields only, so the screen is cleared first; otherwise
  // values of the previous record could remain in the others.
  clear();
  load(key);
  return true;
}

}  // namespace porvali
