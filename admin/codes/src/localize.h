#pragma once
// Translation of window texts through the KAANNOS table. Keys are built from
// the window's and its controls' object names; a text without a row is added
// with its Finnish text, so the table fills itself with what needs translating.
#include <QObject>
#include <QString>

class QWidget;

namespace porvali::db {
class Database;
}

namespace porvali {

class TNorLocalize : public QObject {
  Q_OBJECT
 public:
  // Program-wide defaults that every new component takes.
  static void setDefaults(db::Database *db, const QString &language, const QString &application = QStringLiteral("Porvali"));
  static QString currentLanguage();
  static void setCurrentLanguage(const QString &language);
  static db::Database *defaultDatabase();

  explicit TNorLocalize(QObject *owner = nullptr);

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

  // Translates the owning window (the owner must be a widget).
  void Localize();
  QString Text(const QString &key, const QString &fallback);
  Found Find(const QString &key);
  bool AddKey(const QString &key, const QString &text);

 private:
  bool active() const;  // a language other than FIN (or SaveFin) and a database
  // Looks the key up: a row in use replaces `value`; no row adds one.
  void translate(const QString &key, QString &value);
  void localizeObject(const QString &form, QObject *o);
};

// Gives the unnamed labels of a form layout names from their fields ("Lbl" +
// the field's name), so that they get translation keys too.
void NameFormLabels(QWidget *window);
// Translates one text with the program's language (key, Finnish default).
QString Tr(const QString &key, const QString &fallback);
// Translates a window with the program's language.
void LocalizeWindow(QWidget *window);

}  // namespace porvali
