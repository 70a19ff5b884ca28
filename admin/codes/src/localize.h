#pragma once
// Translation of texts through the KAANNOS table, without widgets: the look-up
// by key, the rows added for texts that have none yet (with their Finnish
// text, so the table fills itself with what needs translating) and the
// program's language. The administration windows are walked by
// localizewindow.h; the web program asks for its page texts here.
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <utility>

namespace porvali::db {
class Database;
}

namespace porvali {

class Localizer : public QObject {
  Q_OBJECT
 public:
  // Program-wide defaults that every new component takes.
  static void setDefaults(db::Database *db, const QString &language, const QString &application = QStringLiteral("Porvali"));
  static QString currentLanguage();
  static void setCurrentLanguage(const QString &language);
  static db::Database *defaultDatabase();

  explicit Localizer(QObject *owner = nullptr);

  db::Database *Database = nullptr;
  QString TableName = QStringLiteral("KAANNOS");
  QString IndexFieldNames = QStringLiteral("LGKieli;LGSovellus;LGAvain");
  QString Language;
  QString Sovellus;
  bool Enabled = true;
  bool SaveFin = false;
  bool Transliterate = true;  // texts are always kept to Windows-1252 by the row layer
  QString LastError;

  struct Found {
    bool found = false;
    QString text;
    int status = 0;  // 1 found and in use, 2 found but not in use
  };

  QString text(const QString &key, const QString &fallback);
  Found find(const QString &key);
  bool addKey(const QString &key, const QString &text);
  // Many texts at once (key and Finnish text each), read with one query of
  // this language's and application's rows; the same rules as text.
  QHash<QString, QString> Texts(const QList<std::pair<QString, QString>> &keysAndTexts);

  // A language other than FIN (or SaveFin) and an open database: only then is the table used.
  bool active() const;
  // Looks the key up: a row in use replaces `value`; no row adds one (an empty value is left alone).
  void translate(const QString &key, QString &value);
};

// Translates one text with the program's language (key, Finnish default).
QString Tr(const QString &key, const QString &fallback);

}  // namespace porvali
