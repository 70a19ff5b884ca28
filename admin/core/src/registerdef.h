#pragma once
// A register of the administration program as data: its table, key, fields
// with their labels, limits and pick lists, its delete question and its own
// rules. One editor core (recordeditor.h) and one window work from it, so a
// new register is a definition plus the rules that are really its own.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

namespace porvali::db {
class Database;
class Row;
}  // namespace porvali::db

namespace porvali {

class RecordEditor;

// A text the user sees: its translation key and the Finnish text.
struct UiText {
  QString key;
  QString text;
};

enum class FieldKind {
  Text,     // a line of text (control characters become blanks), cut to the column's length while typing
  Number,   // Finnish number ("12,50", blanks ignored), `decimals` places
  Integer,  // whole number; only digits (and a leading minus when min < 0)
  Check,    // a check box; stored as a boolean or as onValue/offValue texts
  Choice,   // a fixed list; the stored value of the chosen entry
  Code,     // a list filled from a code table; the chosen code is stored
  Bits,     // a group of boxes whose values are summed into one column
  CodeSet,  // ticks over a code table, kept in rows of another table
  Date,     // d.M.yyyy
  Time,     // h:mm
};

struct ChoiceItem {
  QString stored;
  QString shown;
};

// A pick list from a code table: codes and shown texts in the order of an index.
struct CodeSource {
  QString table;
  QString codeField;
  QString textField;
  QString order;  // index or field list
  // Several fields make one entry ("Luokka01;Koodi"): the stored value joins them with ";".
  QStringList codeFields() const { return codeField.split(QLatin1Char(';')); }
  std::function<QString(const db::Row &)> shown;  // optional: the entry's text
};

// One box of a Bits field. `inverted`: the bit is set when the box is NOT
// ticked. `altLabel`: the bit is a choice of two (radio buttons): label when
// clear, altLabel when set.
struct BitBox {
  int value = 0;
  QString label;
  bool inverted = false;
  QString altLabel;
  QString name;  // object name of the box
};

// The look-up behind "&Haku" (or a field's search button: then of `table`, returning `returnField`).
struct LookupSpec {
  QString table, returnField;
  QString caption;
  QStringList display;  // fields shown
  QStringList headers;
  QStringList orders;  // index field lists
  QStringList orderNames;
  int preselected = 0;
  bool search = true;
  int width = 342;
};

struct FieldSpec {
  QString name;  // the column (or, for a field of the second table, "TABLE.Column")
  UiText label;
  FieldKind kind = FieldKind::Text;
  int width = 0;                   // characters shown/typed; 0: the column's length
  int decimals = 0;                // Number
  std::optional<qint64> min, max;  // Integer/Number limits (Number: in the smallest unit)
  bool clampToLimits = false;      // out of range: clamp on leaving (else refused at save)
  QString defaultValue;            // text after clearing
  QList<ChoiceItem> choices;       // Choice
  CodeSource codes;                // Code, CodeSet
  QList<BitBox> bits;              // Bits
  QString onValue, offValue;       // Check stored as texts ("K"/"A"); empty: boolean
  bool key = false;                // part of the register's key
  bool keyEditableWhenLoaded = false;
  bool rightAligned = false;  // stored with leading blanks to the column's width
  bool upperCase = false;     // stored in capitals (code keys)
  bool readOnly = false;
  bool required = false;  // the save needs it filled
  QString page;           // tab page; empty: the top block
  QString hint;
  QString objectName;  // widget name (default: "Edt" + name)
  // CodeSet: the table that holds the ticks (rows key + code field).
  QString setTable, setKeyField, setCodeField;
  int defaultPosition = -1;  // Choice/Code: list position after clearing (-1: none)
  QStringList columns;       // Code: the columns its joined code goes to (default: name)
  // A file chosen with a button beside the field ("Valintalista."): its filter
  // and folder; only the file's name is kept. Empty folder: no button.
  QString fileFilter, fileFolder;
  // A search button beside the field: a look-up whose choice is typed into it.
  LookupSpec search;
  bool stored = true;   // false: shown only (a name looked up beside a code)
  bool hidden = false;  // kept by the core, not shown (the key of one-row registers)
  QString nullShown;    // shown for an empty column
  // The value written, when the register's rule is not the plain conversion.
  std::function<QVariant(const QString &)> storeAs;
  // Whether the field can be edited now (the window greys it out; the
  // register's beforeSave writes what a disabled field stands for).
  std::function<bool(const RecordEditor &)> enabledWhen;

  FieldSpec &withLabel(const QString &k, const QString &t) {
    label = {k, t};
    return *this;
  }
};

// A grid of rows under the fields: every row of the register's table in an
// order, or only those that share leading key fields with the screen.
struct GridSpec {
  QString index;
  QStringList columns;  // fields
  QStringList titles;
  QStringList filterFields;  // leading key fields taken from the screen (may be empty)
};

// Other rows that name the key: counted for the delete question.
struct UsageRef {
  QString table;
  QString field;
  QString what;     // e.g. "korttioikeutta"
  QString byField;  // the fetched row's field whose value is counted (empty: the key)
};

struct RegisterDef {
  QString name;  // object name of the window ("MdiCUpdPaNimi")
  QString className;
  UiText caption;
  QString table;
  QString keyIndex;  // the fields of the key, joined by ";"
  QList<FieldSpec> fields;
  LookupSpec lookup;
  std::optional<GridSpec> grid;
  UiText conflict{QStringLiteral("Gen.C01"), QStringLiteral("Tietuetta päivitetty muualta!")};
  UiText deleteQuestion;                                    // asked with deleteText appended
  std::function<QString(const RecordEditor &)> deleteText;  // what the question names
  QList<UsageRef> usages;
  bool nextNumber = false;  // "U" in the key proposes the highest number + 1
  // "U" in the key takes the number this rule gives (a counter) instead.
  std::function<QString(RecordEditor &)> takeNumber;
  bool keyChangeAppends = false;  // a changed key of a loaded row saves a new row
  QString browseIndex;            // "Edellinen"/"Seuraava" in this order (empty: no browsing)
  UiText browseEnd;               // shown when browsing past either end
  QString singleKey;              // one-row registers: the key value ("1")
  QString secondTable;            // fields "TABLE.Column" live in this table's row of the same key
  bool closeAfterSave = false;

  // Register rules: extra columns before a save, a refusal before a delete,
  // rows of other tables written in the save's transaction.
  std::function<void(const RecordEditor &, db::Row &)> beforeSave;
  // A rule that stops a save: a message, or an empty text to save nothing quietly.
  std::function<std::optional<UiText>(const RecordEditor &)> refuseSave;
  std::function<std::optional<UiText>(RecordEditor &)> refuseDelete;
  std::function<void(const RecordEditor &, db::Database &)> saveRelated;
  std::function<void(const RecordEditor &, db::Database &)> deleteRelated;
  // The register's own delete (rows of several tables in one transaction of
  // its own), used instead of deleting the one row.
  std::function<void(const RecordEditor &)> removeRows;
  // Called after clearing (defaults that depend on the time, settings).
  std::function<void(RecordEditor &)> afterClear;
  // Called after a row was found and shown (names looked up beside codes).
  std::function<void(RecordEditor &)> afterLoad;
  // Called when a field changed, to keep dependent fields right.
  std::function<void(RecordEditor &, const QString &field)> onChange;

  const FieldSpec *field(const QString &name) const;
  QStringList keyFields() const { return keyIndex.split(QLatin1Char(';')); }
};

}  // namespace porvali
