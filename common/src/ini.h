#pragma once
// The settings file: Windows INI text in Windows-1252 with CR LF line ends.
// Section and key names compare without regard to case; values are plain text.
#include <QString>
#include <QStringList>
#include <optional>

namespace porvali {

// One INI file held as its lines, so that a write keeps comments, order and
// unknown keys exactly as they stood.
class IniDocument {
 public:
  static IniDocument load(const QString &path);  // a missing file gives an empty document
  bool save(const QString &path) const;           // atomic replace; false on failure

  std::optional<QString> value(const QString &section, const QString &key) const;
  void setValue(const QString &section, const QString &key, const QString &value);
  QStringList sections() const;
  QStringList keys(const QString &section) const;

 private:
  int findSection(const QString &section) const;  // index of the "[..]" line or -1
  int findKey(int sectionLine, const QString &key) const;
  QStringList lines_;
};

// "YES" in any case is true; everything else, "1" included, is false.
bool isYes(const QString &value);
// Decimal text (blanks around it allowed) or the default.
int toIntOr(const QString &value, int fallback);

// The profile component: one value at a time, read or written.
class TProfile {
 public:
  enum TAction { paRead, paWrite };

  QString Category;      // cut to 64 characters
  QString KeyName;       // cut to 64 characters
  QString DefaultValue;  // cut to 64 characters
  QString DataString;    // cut to 255 characters
  QString IniFileName;   // no cut: a deep program folder must still work
  TAction Action = paRead;
  bool Error = false;

  // Reading: true when at least one character was read (a missing or empty key
  // without a default gives false). Writing: true when the file was written.
  bool execute();
};

// Message shown when the settings file cannot be written.
inline const QString kIniWriteError = QStringLiteral("Kirjoitus Porvali.ini tiedostoon ei onnistu !");

// Helpers over Porvali.ini in the home folder. ReadIni gives false for a missing
// or empty key, and the caller keeps its own default.
bool ReadIni(const QString &section, const QString &key, QString &value);
// False when the file could not be written; the caller shows kIniWriteError.
bool WriteIni(const QString &section, const QString &key, const QString &value);

// Reads and writes one INI file by section/key with defaults; every write goes
// to disk at once.
class IniStore {
 public:
  explicit IniStore(QString path);
  const QString &path() const { return path_; }

  // The value, or the default when the key is missing or empty.
  QString readString(const QString &section, const QString &key, const QString &fallback = {}) const;
  bool readBool(const QString &section, const QString &key, bool fallback = false) const;
  int readInt(const QString &section, const QString &key, int fallback) const;
  // True when the key stands in the section, even with an empty value.
  bool contains(const QString &section, const QString &key) const { return doc_.value(section, key).has_value(); }
  const IniDocument &document() const { return doc_; }
  bool writeString(const QString &section, const QString &key, const QString &value);
  bool writeBool(const QString &section, const QString &key, bool value);
  void reload();

 private:
  QString path_;
  IniDocument doc_;
};

}  // namespace porvali
