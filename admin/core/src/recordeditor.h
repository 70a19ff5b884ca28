#pragma once
// The editor core of every register: the screen's values as texts, the row
// as it was fetched, and the register's way of working (clear, look up by
// key, next number, checked save, delete, browse). No widgets: the register
// window shows it, tests drive it.
#include <QHash>
#include <QStringList>
#include <optional>

#include "registerdef.h"
#include "table.h"

namespace porvali {

// A date as the staff type it (pp.kk.vvvv, pp.kk.vv from 1920 on, or ISO), an
// invalid date for an empty or unreadable text; and the form shown ("15.12.2026").
QDate TypedDate(const QString &text);
QString DateText(const QDate &date);

// What a save or a delete did, and the message to show.
struct EditorOutcome {
  enum Kind {
    Done,      // written; the screen was cleared
    Conflict,  // another desk changed or stored the row: nothing written, the screen kept
    Refused,   // a field is not right (message names it): nothing written
    Nothing,   // nothing to do (no key)
  } kind = Nothing;
  UiText message;
};

class RecordEditor {
 public:
  RecordEditor(db::Database &db, RegisterDef def);

  const RegisterDef &def() const { return def_; }
  db::Database &database() const { return db_; }

  // ---- the screen ----
  QString value(const QString &field) const { return values_.value(field); }
  // A value as typed: a text is cut to its width (and kept to what the
  // database can hold); dependent fields follow (the register's onChange).
  void setValue(const QString &field, const QString &text);
  // Leaving a field: a number is shown in its Finnish form, a limit clamps
  // where the register says so, a time that cannot be read is emptied.
  void leaveField(const QString &field);
  bool bit(const QString &field, int value) const;
  void setBit(const QString &field, int value, bool on);
  // Ticked codes of a CodeSet field.
  QStringList ticked(const QString &field) const;
  void setTicked(const QString &field, const QStringList &codes);

  bool loaded() const { return fetched_.has_value(); }
  // The screen differs from the row fetched (always true while none is).
  bool changed() const;
  // "&Talleta" is on once every key field is filled (a fetched row, or a new key).
  bool canSave() const;
  bool canDelete() const { return loaded(); }
  bool keyEditable(const QString &field) const;
  const std::optional<db::Row> &fetched() const { return fetched_; }

  // ---- the register's way of working ----
  void clear();
  // Leaves the fetched row without touching the screen: what is on it is a new row.
  void forgetRow() {
    fetched_.reset();
    fetchedSecond_.reset();
    fetchedKey_.clear();
  }
  enum class Lookup { Found, New, Empty };
  // Leaving the key field while no row is loaded: empty disables saving; "U"
  // proposes the next number (when the register has one); otherwise the key
  // is looked up.
  Lookup leaveKey();
  // Looks up the key given in shown form (one value per key field).
  Lookup load(const QStringList &key);
  // Looks the key on the screen up.
  Lookup loadScreenKey();
  // The highest stored key read as a number, plus one (1 for an empty table).
  QString nextNumber();

  EditorOutcome save();
  // The delete question: the register's text, what it names, and how many
  // rows of other tables still name the key.
  QString deleteQuestion() const;
  // A register rule that forbids the delete (class with contents).
  std::optional<UiText> deleteRefusal();
  EditorOutcome remove();
  // "Edellinen"/"Seuraava": false (and nothing changes) past either end.
  bool browse(bool forward);

  // The entries of a Choice, Code or CodeSet field (code lists read once).
  const QList<ChoiceItem> &items(const QString &field);
  // Key of the screen in stored form.
  QVariantList keyValues() const;
  // How many rows of other tables name the key (delete question).
  QList<QPair<UsageRef, qint64>> usages() const;

  // The screen's values written into `row` (for a save, and for tests).
  // Writes the screen's values into row; with the stored row, a field whose text
  // is unchanged keeps its stored value.
  void writeInto(db::Row &row, bool secondTable, const db::Row *stored = nullptr) const;

 private:
  const FieldSpec &spec(const QString &field) const;
  void show(const db::Row &row, bool secondTable);
  QString shownFrom(const FieldSpec &f, const db::Row &row, QString column) const;
  QString shownValue(const FieldSpec &f, const db::Row &row, const QString &column) const;
  std::optional<UiText> validate() const;
  bool keyChanged() const;
  std::optional<db::Row> findRow(const QVariantList &key) const;
  QStringList readTicked(const FieldSpec &f) const;
  void writeTicked(const FieldSpec &f) const;

  db::Database &db_;
  RegisterDef def_;
  QHash<QString, QString> values_;
  std::optional<db::Row> fetched_, fetchedSecond_;
  QVariantList fetchedKey_;
  QHash<QString, QList<ChoiceItem>> lists_;
};

// Column name of a field ("YRITYS.Nimi" -> "Nimi") and whether it lives in the second table.
QString ColumnOf(const FieldSpec &f, bool *second = nullptr);

}  // namespace porvali
