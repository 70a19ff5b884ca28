#pragma once
// The settings file: Windows INI text in Windows-1252 with CR LF line ends.
// Section and key names compare without regard to case; values are plain text.
#include <QString>
#include <QStringList>
#include <optional>

namespace porvali {

struct SettingKey;

// One INI file held as its lines, so that a write keeps comments, order and
// unknown keys exactly as they stood.
// A settings file is a few kilobytes; a larger one than this is no settings
// file (and reading it whole would take the memory of every program).
constexpr qint64 kMaxSettingsBytes = 1024 * 1024;
QString SettingsFileTooLargeText(const QString &path, qint64 size);

class IniDocument {
 public:
  // A missing file gives an empty document; so does one larger than
  // kMaxSettingsBytes, which is refused with a line on standard error.
  static IniDocument load(const QString &path);
  bool save(const QString &path) const;  // atomic replace; false on failure

  std::optional<QString> value(const QString &section, const QString &key) const;
  void setValue(const QString &section, const QString &key, const QString &value);
  QStringList sections() const;
  QStringList keys(const QString &section) const;
  bool refused() const { return refused_; }  // the file was too large to read

 private:
  int findSection(const QString &section) const;  // index of the "[..]" line or -1
  int findKey(int sectionLine, const QString &key) const;
  QStringList lines_;
  bool refused_ = false;
};

// "YES" in any case is true; everything else, "1" included, is false.
bool isYes(const QString &value);
// Decimal text (blanks around it allowed) or the default.
int toIntOr(const QString &value, int fallback);

// Message shown when the settings file cannot be written.
inline const QString kIniWriteError = QStringLiteral("Kirjoitus Porvali.ini tiedostoon ei onnistu !");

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

  // A setting of the table in settingkeys.h: the value, or the table's default
  // when the key is missing or empty, through the key's normaliser.
  QString read(const SettingKey &key) const;
  int readNumber(const SettingKey &key) const;  // not a number: the default
  bool readYes(const SettingKey &key) const;
  // The text as it stands in the file, without default or normaliser: for the
  // configuration checks, which name a bad value instead of its replacement.
  QString raw(const SettingKey &key) const;
  bool isSet(const SettingKey &key) const;     // present with a value
  bool contains(const SettingKey &key) const;  // present, even empty
  bool write(const SettingKey &key, const QString &value);
  const IniDocument &document() const { return doc_; }
  bool writeString(const QString &section, const QString &key, const QString &value);
  bool writeBool(const QString &section, const QString &key, bool value);
  void reload();

 private:
  QString path_;
  IniDocument doc_;
};

}  // namespace porvali
