// The settings file reader: any bytes as Porvali.ini, read through IniDocument
// and IniStore the way the programs read it, then one value written with
// IniStore and the file read back.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <map>
#include <memory>

#include "codepage.h"
#include "fuzzcheck.h"
#include "ini.h"
#include "settingkeys.h"
#include "nuntiocore.h"
#include "wirecodec.h"

using namespace porvali;

namespace {

// A memory-backed folder when there is one: every write of the settings file
// syncs it to disk, which on a real disk would make each run take milliseconds.
QString iniPath() {
  static const auto dir = QDir(QStringLiteral("/dev/shm")).exists()
                              ? std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/porvali-fuzz-XXXXXX"))
                              : std::make_unique<QTemporaryDir>();
  return dir->filePath(QStringLiteral("Porvali.ini"));
}

void writeFile(const QByteArray &bytes) {
  QFile f(iniPath());
  FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate), f.errorString());
  f.write(bytes);
}

using Values = std::map<std::pair<QString, QString>, QString>;

// Every key the document lists, with the value the reader gives for it.
Values allValues(const IniDocument &doc) {
  Values out;
  for (const QString &s : doc.sections()) {
    for (const QString &k : doc.keys(s)) {
      const auto v = doc.value(s, k);
      FUZZ_CHECK(v.has_value(), s + '/' + k + QStringLiteral(" listed but not readable"));
      out.emplace(std::make_pair(s.toCaseFolded(), k.toCaseFolded()), *v);
    }
  }
  return out;
}

// The shared keys as the programs read them; none of these may throw or crash.
void readShared(const IniStore &ini) {
  ini.read(key::DataBase::Alias.arg(QString()));
  ini.readNumber(key::DataBase::Port.arg(QString()));
  ini.readYes(key::MessageSrv::Use);
  ini.readNumber(key::MessageSrv::PingTime);
  ini.read(key::Directory::Log);
  WireCodec::passPhraseFromSettings(ini);
  NuntioSettings::read(ini);
}

// A key the document lists reads back as it stands, or as the default when empty.
void checkRead(const IniStore &ini, const IniDocument &doc, const QString &section, const QString &key) {
  const QString expected = doc.value(section, key).value_or(QString());
  const QString got = ini.readString(section, key, QStringLiteral("dflt"));
  const QString want = expected.isEmpty() ? QStringLiteral("dflt") : expected;
  FUZZ_CHECK(got == want, section + '/' + key + ": " + got + " != " + want);
}

// Writing one key must give that value back and leave every other key as it was.
void checkProfileWrite(const Values &before, const QString &section, const QString &value) {
  const QString key = QStringLiteral("ServerPort");
  IniStore ini(iniPath());
  FUZZ_CHECK(ini.writeString(section, key, value), QStringLiteral("write failed"));

  const IniDocument after = IniDocument::load(iniPath());
  QString expected = value;
  expected.replace('\r', ' ').replace('\n', ' ');
  FUZZ_CHECK(after.value(section, key) == expected.trimmed(), section + QStringLiteral(": written value lost"));
  Values rest = allValues(after);
  rest.erase({section.toCaseFolded(), key.toCaseFolded()});
  for (const auto &[name, v] : before) {
    if (name == std::make_pair(section.toCaseFolded(), key.toCaseFolded())) continue;
    const auto it = rest.find(name);
    FUZZ_CHECK(it != rest.end() && it->second == v, name.first + '/' + name.second + QStringLiteral(" changed by a write"));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
  writeFile(bytes);
  const IniDocument doc = IniDocument::load(iniPath());
  const Values before = allValues(doc);
  const IniStore ini(iniPath());
  readShared(ini);

  int checked = 0;
  for (const QString &s : doc.sections())
    for (const QString &k : doc.keys(s))
      if (checked++ < 20) checkRead(ini, doc, s, k);
  checkRead(ini, doc, QStringLiteral("MessageSrv"), QStringLiteral("Use"));

  // Write into the first section the file names (or a new one), a value made of
  // the input's last bytes.
  const QStringList sections = doc.sections();
  // Names are the program's own constants, without blanks at the ends (a name
  // never has them).
  QString section = sections.isEmpty() ? QString() : sections.first().trimmed();
  if (section.isEmpty()) section = QStringLiteral("MessageSrv");
  checkProfileWrite(before, section, fromCp1252(bytes.right(40)));
  return 0;
}
