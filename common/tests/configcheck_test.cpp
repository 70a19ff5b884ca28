// The checks that every server's --check-config shares: the settings file,
// ports as written and the bus pass phrase.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "configcheck.h"
#include "ini.h"
#include "settingkeys.h"
#include "testsupport.h"
#include "wirecodec.h"

using namespace porvali;

namespace {

// Keeps just the lines that contain VIRHE:, so the text searches below cannot be satisfied by
// another line of the report.
QString problems(const ConfigReport &r) { return r.lines().filter("VIRHE:").join('\n'); }

// A failed ASSERT_TRUE leaves only this helper, and the calling test goes on. The file is flushed
// and closed when f goes out of scope, so callers can read it at once.
void writeBytes(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

}  // namespace

TEST(CheckConfig, PortsAsWritten) {
  // The range is 1 to 65535. Blanks around the number are accepted, but a sign, a trailing letter
  // or an exponent is not.
  struct Case {
    const char *value;
    bool ok;
  } cases[] = {{"40201", true},  {" 1 ", true},  {"65535", true}, {"0", false},   {"65536", false},
               {"99999", false}, {"abc", false}, {"-1", false},   {"12a", false}, {"1e3", false}};
  QTemporaryDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(isPortText(c.value), c.ok);
    IniStore ini(dir.filePath("Porvali.ini"));
    ini.writeString("MessageSrv", "ServerPort", c.value);
    ConfigReport r;
    CheckPortSetting(r, ini, key::MessageSrv::ServerPort);
    EXPECT_EQ(r.hasProblems(), !c.ok) << problems(r).toStdString();
    if (!c.ok) {
      EXPECT_TRUE(problems(r).contains(QString("[MessageSrv] ServerPort=%1 ei ole portti").arg(c.value)));
    }
    // Every program reads the port by the same rule: a bad one gives the default, never a wrapped one.
    ini.writeString("MessageSrv", "Port", c.value);
    // A refused value must give 40201 for both keys. The cast to quint16 alone would turn 99999
    // into 34463, a valid port that nobody configured.
    const int expected = c.ok ? QString(c.value).trimmed().toInt() : 40201;
    EXPECT_EQ(quint16(ini.readNumber(key::MessageSrv::ServerPort)), expected);
    EXPECT_EQ(quint16(ini.readNumber(key::MessageSrv::Port)), expected);
  }
  // Other.ini is never written, so the check meets a store without the key.
  IniStore unset(dir.filePath("Other.ini"));
  ConfigReport r;
  CheckPortSetting(r, unset, key::MessageSrv::ServerPort);  // not set: the default applies
  EXPECT_FALSE(r.hasProblems());
}

TEST(CheckConfig, TheSettingsFileItself) {
  QTemporaryDir dir;
  const QString good = dir.filePath("good.ini"), binary = dir.filePath("binary.ini"), folder = dir.filePath("folder.ini");
  // Text by this check may hold tabs, single-byte letters such as \xe4 that are not valid UTF-8,
  // and a closing \x1a.
  writeBytes(good, QByteArray("[MessageSrv]\r\nUse=Yes\r\n\tServerAddress=k\xe4yt\xe4v\xe4\r\n\x1a"));
  // The explicit length takes in the NUL: 14 bytes for the section line, 7 for Use=Yes and 1 for
  // the NUL. Without a length, QByteArray would stop before the NUL and the file would be plain
  // text.
  writeBytes(binary, QByteArray("[MessageSrv]\r\nUse=Yes\0\x01\x02", 22));
  ASSERT_TRUE(QDir().mkpath(folder));  // exists, but cannot be read as a file
  const QString huge = dir.filePath("huge.ini");
  // The two lines in front add 23 bytes to kMaxSettingsBytes, so the file is over the limit while
  // its content is still ordinary text.
  writeBytes(huge, "[MessageSrv]\r\nUse=Yes\r\n" + QByteArray(kMaxSettingsBytes, ';'));
  struct Case {
    QString path;
    const char *problem;
  } cases[] = {{good, nullptr},
               {dir.filePath("missing.ini"), "asetustiedostoa ei ole: "},
               {folder, "asetustiedostoa ei voi lukea: "},
               {binary, "asetustiedosto ei ole tekstiä: "},
               {huge, "asetustiedosto on liian suuri: "}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    ConfigReport r;
    CheckSettingsFile(r, c.path);
    // A null problem marks the row that must pass. The others must name both the fault and the
    // path, which tells the rows apart.
    if (!c.problem) {
      EXPECT_FALSE(r.hasProblems()) << problems(r).toStdString();
    } else {
      EXPECT_TRUE(problems(r).contains(QString::fromUtf8(c.problem) + c.path)) << problems(r).toStdString();
    }
  }
}

// The built-in phrase is taken from WireCodec and written out as hex, so this row follows the
// codec if its default changes. Text that is not hex has a message of its own.
TEST(CheckConfig, TheBuiltInPassPhraseIsAProblem) {
  QTemporaryDir dir;
  struct Case {
    QString hex;
    const char *problem;
  } cases[] = {{"", "sisäänrakennettua salasanaa"},
               {QString::fromLatin1(WireCodec::defaultPassPhrase().toHex()), "sisäänrakennettua salasanaa"},
               {"not hex", "ei ole heksadesimaalia"},
               {"00112233445566778899aabbccddeeff", nullptr}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.hex.toStdString());
    IniStore ini(dir.filePath("Porvali.ini"));
    ini.writeString("MessageSrv", "PassPhraseHex", c.hex);
    ConfigReport r;
    CheckPassPhrase(r, ini);
    if (!c.problem) {
      EXPECT_FALSE(r.hasProblems()) << problems(r).toStdString();
    } else {
      EXPECT_TRUE(problems(r).contains(QString::fromUtf8(c.problem))) << problems(r).toStdString();
    }
  }
}

// A settings file far larger than any settings file is not read whole into
// every program, and a write does not replace it with one line.
TEST(CheckConfig, AHugeSettingsFileIsRefusedInReadingAndWriting) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Porvali.ini");
  writeBytes(path, "[MessageSrv]\r\nUse=Yes\r\n" + QByteArray(kMaxSettingsBytes, ';'));
  IniStore ini(path);
  EXPECT_TRUE(ini.document().refused());
  // The file does say Use=Yes, so false here can only be the default.
  EXPECT_FALSE(ini.readYes(key::MessageSrv::Use));  // nothing read from it
  // The write must report failure as well as leave the file alone. Had it started from the
  // refused, empty document, the file would shrink to a few bytes, which the size check would
  // catch.
  EXPECT_FALSE(ini.writeString("MessageSrv", "Port", "40300"));
  EXPECT_GT(QFileInfo(path).size(), kMaxSettingsBytes);
}
