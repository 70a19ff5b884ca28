/*
 * Reads and changes INI files held as a list of lines. IniDocument builds no index: each lookup
 * scans the lines for the section and then for the key below it. IniStore answers reads from the
 * copy made by its constructor, reload() or the last successful write, so changes by other
 * programs stay unseen until then. A write loads the file afresh, changes one entry, saves the
 * whole and takes the result as the new copy.
 */
#include "ini.h"

#include <QFile>
#include <cstdio>
#include <QSaveFile>

#include "codepage.h"
#include "settingkeys.h"

namespace porvali {
namespace {

bool isSectionLine(const QString &trimmed) { return trimmed.startsWith('[') && trimmed.contains(']'); }

QString sectionName(const QString &trimmed) { return trimmed.mid(1, trimmed.indexOf(']') - 1).trimmed(); }

bool sameName(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

QString SettingsFileTooLargeText(const QString &path, qint64 size) {
  return QStringLiteral("asetustiedosto on liian suuri: %1 (%2 tavua, enintään %3)")
      .arg(path)
      .arg(size)
      .arg(kMaxSettingsBytes);
}

IniDocument IniDocument::load(const QString &path) {
  IniDocument doc;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return doc;
  if (file.size() > kMaxSettingsBytes) {
    std::fprintf(stderr, "VIRHE: %s\n", SettingsFileTooLargeText(path, file.size()).toLocal8Bit().constData());
    doc.refused_ = true;
    return doc;
  }
  QString text = fromCp1252(file.readAll());
  // CR LF must go first; replacing lone CRs first would turn each pair into two line breaks.
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace('\r', '\n');
  doc.lines_ = text.split('\n');
  // A closing line end leaves an empty last piece. If kept, it would add a blank line at every
  // load and save, since save() ends each line with CR LF.
  if (!doc.lines_.isEmpty() && doc.lines_.last().isEmpty()) doc.lines_.removeLast();
  return doc;
}

bool IniDocument::save(const QString &path) const {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  QByteArray bytes;
  for (const QString &line : lines_) bytes += toCp1252(line) + "\r\n";
  // The file on disk is replaced at commit(); a short write returns before that and the old file
  // stays.
  return file.write(bytes) == bytes.size() && file.commit();
}

// If a section name occurs twice, the first one counts, so keys under the second are not found.
int IniDocument::findSection(const QString &section) const {
  for (int i = 0; i < lines_.size(); ++i) {
    const QString t = lines_[i].trimmed();
    if (isSectionLine(t) && sameName(sectionName(t), section)) return i;
  }
  return -1;
}

int IniDocument::findKey(int sectionLine, const QString &key) const {
  for (int i = sectionLine + 1; i < lines_.size(); ++i) {
    const QString t = lines_[i].trimmed();
    if (isSectionLine(t)) break;
    if (t.startsWith(';')) continue;
    const int eq = t.indexOf('=');
    if (eq > 0 && sameName(t.left(eq).trimmed(), key)) return i;
  }
  return -1;
}

std::optional<QString> IniDocument::value(const QString &section, const QString &key) const {
  const int s = findSection(section);
  if (s < 0) return std::nullopt;
  const int k = findKey(s, key);
  if (k < 0) return std::nullopt;
  const QString &line = lines_[k];
  // The first '=' separates: "Filter=a=b" gives "a=b". An entry with nothing after it gives an
  // empty string, not nullopt.
  return line.mid(line.indexOf('=') + 1).trimmed();
}

void IniDocument::setValue(const QString &section, const QString &key, const QString &value) {
  // A line break inside a value would start a new key: keep the value on one line.
  QString clean = value;
  clean.replace('\r', ' ').replace('\n', ' ');
  const QString entry = key + '=' + clean;
  int s = findSection(section);
  if (s < 0) {
    if (!lines_.isEmpty() && !lines_.last().trimmed().isEmpty()) lines_.append(QString());
    lines_.append('[' + section + ']');
    lines_.append(entry);
    return;
  }
  const int k = findKey(s, key);
  if (k >= 0) {  // keep the key's spelling as the file has it
    const QString line = lines_[k].trimmed();
    // Blanks around the name are dropped: " Port = 1" set to 2 becomes "Port=2".
    lines_[k] = line.left(line.indexOf('=')).trimmed() + '=' + clean;
    return;
  }
  // Append after the last non-blank line of the section.
  int at = s + 1;
  // With the section at 3, a key at 4, a blank at 5 and the next section at 6, the entry goes in
  // at 5, so the blank still separates the sections.
  for (int i = s + 1; i < lines_.size() && !isSectionLine(lines_[i].trimmed()); ++i)
    if (!lines_[i].trimmed().isEmpty()) at = i + 1;
  lines_.insert(at, entry);
}

QStringList IniDocument::sections() const {
  QStringList out;
  for (const QString &l : lines_) {
    const QString t = l.trimmed();
    if (isSectionLine(t)) out << sectionName(t);
  }
  return out;
}

QStringList IniDocument::keys(const QString &section) const {
  QStringList out;
  const int s = findSection(section);
  if (s < 0) return out;
  for (int i = s + 1; i < lines_.size(); ++i) {
    const QString t = lines_[i].trimmed();
    if (isSectionLine(t)) break;
    const int eq = t.indexOf('=');
    if (!t.startsWith(';') && eq > 0) out << t.left(eq).trimmed();
  }
  return out;
}

bool isYes(const QString &value) { return value.trimmed().toUpper() == QLatin1String("YES"); }

int toIntOr(const QString &value, int fallback) {
  bool ok = false;
  // Text that is not a whole decimal number, such as "12a", or a number too large for int leaves
  // ok false.
  const int n = value.trimmed().toInt(&ok, 10);
  return ok ? n : fallback;
}

// path_ is declared before doc_ and so is initialised first; load must use the member, as the
// parameter has been moved from.
IniStore::IniStore(QString path) : path_(std::move(path)), doc_(IniDocument::load(path_)) {}

void IniStore::reload() { doc_ = IniDocument::load(path_); }

QString IniStore::readString(const QString &section, const QString &key, const QString &fallback) const {
  const auto v = doc_.value(section, key);
  return v && !v->isEmpty() ? *v : fallback;
}

bool IniStore::readBool(const QString &section, const QString &key, bool fallback) const {
  const auto v = doc_.value(section, key);
  // Non-empty text other than yes is false, even when the fallback is true.
  return v && !v->isEmpty() ? isYes(*v) : fallback;
}

int IniStore::readInt(const QString &section, const QString &key, int fallback) const {
  return toIntOr(readString(section, key), fallback);
}

QString IniStore::read(const SettingKey &key) const {
  const QString v = readString(key.section, key.key, key.fallback);
  return key.normalise ? key.normalise(v) : v;
}

// A table default that is itself no number counts as 0.
int IniStore::readNumber(const SettingKey &key) const { return toIntOr(read(key), toIntOr(key.fallback, 0)); }

bool IniStore::readYes(const SettingKey &key) const { return isYes(read(key)); }

QString IniStore::raw(const SettingKey &key) const { return readString(key.section, key.key); }

bool IniStore::isSet(const SettingKey &key) const { return !raw(key).isEmpty(); }

bool IniStore::contains(const SettingKey &key) const { return contains(key.section, key.key); }

bool IniStore::write(const SettingKey &key, const QString &value) { return writeString(key.section, key.key, value); }

bool IniStore::writeString(const QString &section, const QString &key, const QString &value) {
  IniDocument fresh = IniDocument::load(path_);  // another program may have written meanwhile
  if (fresh.refused()) return false;             // writing would replace the file with one line
  fresh.setValue(section, key, value);
  // On failure doc_ keeps its old content, so reads do not show a value that never reached the
  // disk.
  if (!fresh.save(path_)) return false;
  doc_ = fresh;
  return true;
}

bool IniStore::writeBool(const QString &section, const QString &key, bool value) {
  return writeString(section, key, value ? QStringLiteral("Yes") : QStringLiteral("No"));
}

}  // namespace porvali
