// The settings file reader: any bytes as Porvali.ini, read through IniDocument,
// IniStore and TProfile the way the programs read it, then one value written
// with TProfile and the file read back.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <map>
#include <memory>

#include "codepage.h"
#include "fuzzcheck.h"
#include "ini.h"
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
  ini.readString(QStringLiteral("DataBase"), QStringLiteral("Alias"), QStringLiteral("PORVALI"));
  ini.readInt(QStringLiteral("DataBase"), QStringLiteral("Port"), 16000);
  ini.readBool(QStringLiteral("MessageSrv"), QStringLiteral("Use"));
  ini.readInt(QStringLiteral("MessageSrv"), QStringLiteral("PingTime"), 180);
  WireCodec::passPhraseFromSettings(ini);
  NuntioSettings::read(ini);
}

// The component cuts section and key names to 64 characters before it looks.
void checkProfileRead(const IniDocument &doc, const QString &section, const QString &key) {
  const std::optional<QString> expected = doc.value(section.left(64), key.left(64));
  TProfile p;
  p.IniFileName = iniPath();
  p.Category = section;
  p.KeyName = key;
  const bool ok = p.execute();
  // The component reads nothing without a section and a key name.
  const bool named = !section.isEmpty() && !key.isEmpty();
  const QString want = named ? expected.value_or(QString()).left(255) : QString();
  FUZZ_CHECK(p.DataString == want, section + '/' + key + ": " + p.DataString + " != " + want);
  FUZZ_CHECK(ok == !want.isEmpty() && p.Error == !ok, section + '/' + key);
}

// Writing one key must give that value back and leave every other key as it was.
void checkProfileWrite(const Values &before, const QString &section, const QString &value) {
  const QString key = QStringLiteral("ServerPort");
  TProfile p;
  p.IniFileName = iniPath();
  p.Category = section;
  p.KeyName = key;
  p.DataString = value;
  p.Action = TProfile::paWrite;
  FUZZ_CHECK(p.execute(), QStringLiteral("write failed"));

  const IniDocument after = IniDocument::load(iniPath());
  QString expected = value.left(255);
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
  readShared(IniStore(iniPath()));

  int checked = 0;
  for (const QString &s : doc.sections())
    for (const QString &k : doc.keys(s))
      if (checked++ < 20) checkProfileRead(doc, s, k);
  checkProfileRead(doc, QStringLiteral("MessageSrv"), QStringLiteral("Use"));

  // Write into the first section the file names (or a new one), a value made of
  // the input's last bytes.
  const QStringList sections = doc.sections();
  // Names are the program's own constants: cut as the component cuts them, and
  // without blanks at the ends (a name never has them).
  QString section = sections.isEmpty() ? QString() : sections.first().left(64).trimmed();
  if (section.isEmpty()) section = QStringLiteral("MessageSrv");
  checkProfileWrite(before, section, fromCp1252(bytes.right(40)));
  return 0;
}
