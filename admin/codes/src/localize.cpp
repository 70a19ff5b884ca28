/*
 * Looks texts up in a table by language, application and key, and adds a row holding the given
 * text when a key has none. The defaults live in one static object and are copied into a Localizer
 * when it is constructed, so a later change of language reaches only those made afterwards. The
 * text and Texts methods check active() and turn database errors into LastError plus the fallback
 * text. The find and translate methods do neither, so their callers must check and catch.
 */
#include "localize.h"

#include "database.h"
#include "table.h"

namespace porvali {
namespace {

struct Defaults {
  db::Database *db = nullptr;
  QString language = QStringLiteral("FIN");
  QString application = QStringLiteral("Porvali");
};
Defaults &defaults() {
  static Defaults d;
  return d;
}

// Gives 1 for a row in use and 2 for one that is not; 0 is left to mean that no row was found.
int statusOf(const db::Row &row) { return row.toBool(QStringLiteral("LGKaytossa")) ? 1 : 2; }

}  // namespace

void Localizer::setDefaults(db::Database *db, const QString &language, const QString &application) {
  defaults() = {db, language, application};
}
QString Localizer::currentLanguage() { return defaults().language; }
void Localizer::setCurrentLanguage(const QString &language) { defaults().language = language; }
db::Database *Localizer::defaultDatabase() { return defaults().db; }

Localizer::Localizer(QObject *owner)
    : QObject(owner), Database(defaults().db), Language(defaults().language), Sovellus(defaults().application) {}

bool Localizer::active() const {
  // The null test has to come before isOpen(), which is called through the pointer.
  if (!Enabled || Language.isEmpty() || !Database || !Database->isOpen()) return false;
  return SaveFin || Language.toUpper() != QLatin1String("FIN");
}

// Dereferences Database without a test, so call it only when active() holds or the pointer is
// known to be set.
Localizer::Found Localizer::find(const QString &key) {
  Found f;
  db::Table table(*Database, TableName);
  const auto row = table.findKey(IndexFieldNames, {Language.toUpper(), Sovellus, key});
  if (!row) return f;
  f.found = true;
  f.text = row->text(QStringLiteral("LGTeksti"));
  f.status = statusOf(*row);
  return f;
}

bool Localizer::addKey(const QString &key, const QString &text) {
  try {
    db::Table table(*Database, TableName);
    db::Row row = table.newRow();
    row.set(QStringLiteral("LGKieli"), Language.toUpper())
        .set(QStringLiteral("LGSovellus"), Sovellus)
        .set(QStringLiteral("LGAvain"), key)
        .set(QStringLiteral("LGTeksti"), text)
        .set(QStringLiteral("LGKaytossa"), true)
        .set(QStringLiteral("LGKaannetty"), 0);
    table.append(row);
    return true;
  } catch (const db::DbError &e) {
    LastError = e.text();
    return false;
  }
}

QString Localizer::text(const QString &key, const QString &fallback) {
  if (!active()) return fallback;
  try {
    const Found f = find(key);
    if (!f.found) {
      // The result is ignored on purpose of the return value: the caller gets the fallback whether
      // or not the row could be added, and LastError keeps the reason for a failure.
      addKey(key, fallback);
      return fallback;
    }
    return f.status == 1 ? f.text : fallback;
  } catch (const db::DbError &e) {
    LastError = e.text();
    return fallback;
  }
}

QHash<QString, QString> Localizer::Texts(const QList<std::pair<QString, QString>> &keysAndTexts) {
  QHash<QString, QString> out;
  // Each key starts with its own text, so a missing or unused row, or an error halfway through,
  // still leaves it with an entry.
  for (const auto &[key, text] : keysAndTexts) out.insert(key, text);
  if (!active()) return out;
  try {
    QHash<QString, Found> rows;
    db::Table table(*Database, TableName);
    // Only the first two of the three index fields are given, which selects the rows of one
    // language and application whatever their key.
    for (const db::Row &r : table.rowsWithKey(IndexFieldNames, {Language.toUpper(), Sovellus}))
      rows.insert(r.text(QStringLiteral("LGAvain")), Found{true, r.text(QStringLiteral("LGTeksti")), statusOf(r)});
    for (const auto &[key, text] : keysAndTexts) {
      const auto it = rows.constFind(key);
      if (it == rows.constEnd()) addKey(key, text);
      else if (it->status == 1) out.insert(key, it->text);
    }
  } catch (const db::DbError &e) {
    LastError = e.text();
  }
  return out;
}

void Localizer::translate(const QString &key, QString &value) {
  if (value.isEmpty()) return;
  const Found f = find(key);
  if (!f.found) addKey(key, value);
  else if (f.status == 1) value = f.text;
}

QString Tr(const QString &key, const QString &fallback) {
  Localizer loc;
  return loc.text(key, fallback);
}

}  // namespace porvali
