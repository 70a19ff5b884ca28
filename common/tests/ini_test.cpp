/*
 * Checks reading and writing of the settings file, from raw bytes up to the declared setting keys.
 * IniDocument gives the values as found, IniStore adds defaults and writing, and the keys carry
 * their own section, name and default. Tests put bytes on disk, go through one of these layers,
 * and after a write compare the bytes again. The command line's home folder is checked at the end.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "apphome.h"
#include "codepage.h"
#include "ini.h"
#include "settingkeys.h"

using namespace porvali;

namespace {

// The name is fixed, so a second call with the same folder replaces the file. f closes on return,
// which puts the bytes on disk before the caller loads them.
QString writeFile(const QTemporaryDir &dir, const QByteArray &bytes) {
  const QString path = dir.filePath(QStringLiteral("Porvali.ini"));
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(bytes);
  return path;
}

// Opened without the Text flag, so CR LF and single-byte letters reach the comparisons unchanged.
QByteArray readFile(const QString &path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

// Each oddity serves a test: a port that is no number, a key with no value, blanks around a name
// and value, names in mixed case, and \xe4 as one byte.
const QByteArray kSample =
    "; shared settings\r\n"
    "[MessageSrv]\r\n"
    "Use=yes\r\n"
    "ServerPort=abc\r\n"
    "PingTime=\r\n"
    "  ServerAddress = 10.0.0.5  \r\n"
    "\r\n"
    "[DATABASE]\r\n"
    "alias=Kuntosali\r\n"
    "User=M\xe4kinen\r\n";

}  // namespace

TEST(Ini, ReadsNamesWithoutRegardToCaseAndKeepsCp1252) {
  QTemporaryDir dir;
  const auto doc = IniDocument::load(writeFile(dir, kSample));
  EXPECT_EQ(doc.value("database", "ALIAS").value_or("?"), "Kuntosali");
  EXPECT_EQ(doc.value("DataBase", "user").value_or("?"), QString::fromUtf8("Mäkinen"));
  EXPECT_EQ(doc.value("messagesrv", "serveraddress").value_or("?"), "10.0.0.5");
  EXPECT_FALSE(doc.value("MessageSrv", "Missing").has_value());
  EXPECT_FALSE(doc.value("NoSection", "Use").has_value());
  // A key that is present but empty gives an empty value, whereas a missing one has no value and
  // would show up as "?".
  EXPECT_EQ(doc.value("MessageSrv", "PingTime").value_or("?"), "");
}

TEST(Ini, StoreConventions) {
  QTemporaryDir dir;
  IniStore ini(writeFile(dir, kSample));
  EXPECT_TRUE(ini.readBool("MessageSrv", "Use"));                    // "yes" in any case
  EXPECT_EQ(ini.readInt("MessageSrv", "ServerPort", 40201), 40201);  // not a number: default
  EXPECT_EQ(ini.readInt("MessageSrv", "PingTime", 180), 180);        // empty: default
  // Text follows the numbers' rule: an empty value gives the default, unlike IniDocument::value,
  // which returns it as it is.
  EXPECT_EQ(ini.readString("MessageSrv", "PingTime", "180"), "180");
  EXPECT_EQ(ini.readString("Nothing", "Here", "dflt"), "dflt");
}

TEST(Ini, YesAndNumbers) {
  struct Case {
    const char *text;
    bool yes;
    int number;
  };
  // -1 stands for "not a number". "1" is a number but not a yes, and "0x10" is refused because
  // only decimal digits count.
  const Case cases[] = {{"YES", true, -1}, {"yes", true, -1},   {" Yes ", true, -1}, {"1", false, 1},   {"No", false, -1},
                        {"", false, -1},   {" 42 ", false, 42}, {"4x", false, -1},   {"-7", false, -7}, {"0x10", false, -1}};
  for (const auto &c : cases) {
    EXPECT_EQ(isYes(c.text), c.yes) << c.text;
    EXPECT_EQ(toIntOr(c.text, -1), c.number) << c.text;
  }
}

TEST(Ini, WriteCreatesFileAndSectionKeepsTheRest) {
  QTemporaryDir dir;
  const QString path = dir.filePath("sub.ini");
  IniStore fresh(path);
  ASSERT_TRUE(fresh.writeString("Tessera01", "CommPort", "2"));
  EXPECT_EQ(readFile(path), "[Tessera01]\r\nCommPort=2\r\n");

  const QString shared = writeFile(dir, kSample);
  IniStore ini(shared);
  ASSERT_TRUE(ini.writeString("database", "Alias", QString::fromUtf8("Hallitä")));
  // The new key shares its section's name and must not be confused with it. It goes after the
  // section's last key and before the blank line, so it does not slip under [DATABASE].
  ASSERT_TRUE(ini.writeString("MessageSrv", "MessageSrv", "02"));
  // The line break becomes a blank. Written as it is, line2 would be a line of its own in the
  // file.
  ASSERT_TRUE(ini.writeString("New", "Key", "line1\nline2"));
  const QByteArray after = readFile(shared);
  EXPECT_TRUE(after.startsWith("; shared settings\r\n[MessageSrv]\r\nUse=yes\r\n"));
  EXPECT_TRUE(after.contains("ServerAddress = 10.0.0.5  \r\nMessageSrv=02\r\n\r\n[DATABASE]"));
  EXPECT_TRUE(after.contains("alias=Hallit\xe4\r\n"));  // Windows-1252 on disk, in place
  EXPECT_TRUE(after.endsWith("[New]\r\nKey=line1 line2\r\n"));
  EXPECT_FALSE(after.contains("\n\n"));  // only CR LF line ends
}

// The declared table: defaults for missing or empty keys, the normaliser, numbered keys.
TEST(Ini, SettingKeysReadWithTheirDefaults) {
  QTemporaryDir dir;
  // The folder has to exist before the Log key is read, since that key's value is compared as a
  // cleaned absolute path.
  ASSERT_TRUE(QDir(dir.path()).mkdir("loki"));
  IniStore ini(dir.filePath("Porvali.ini"));
  EXPECT_EQ(ini.readNumber(key::MessageSrv::PingTime), 180);  // missing
  EXPECT_TRUE(ini.readYes(key::Visoro::ShowAll));             // missing, default Yes
  EXPECT_EQ(ini.read(key::Directory::Log), "");               // missing folder
  EXPECT_FALSE(ini.isSet(key::Defaults::LcdTime));

  ASSERT_TRUE(ini.writeString("messagesrv", "pingtime", "abc"));
  ASSERT_TRUE(ini.writeString("Visoro", "ShowAll", "No"));
  ASSERT_TRUE(ini.writeString("Directory", "Log", "  " + dir.filePath("loki") + "  "));
  ASSERT_TRUE(ini.writeString("DataBase", "LocalAlias", " Toinen "));
  ASSERT_TRUE(ini.writeString("Startela", "Run_3", "x#y#5"));
  ASSERT_TRUE(ini.writeString("Defaults", "LcdTime", ""));
  EXPECT_EQ(ini.readNumber(key::MessageSrv::PingTime), 180);  // not a number
  EXPECT_FALSE(ini.readYes(key::Visoro::ShowAll));
  EXPECT_EQ(ini.read(key::Directory::Log), QDir(dir.filePath("loki")).absolutePath());
  // The argument completes the key's name: "Local" gives LocalAlias, and an empty one gives plain
  // Alias, which is not in the file and so reads as PORVALI.
  EXPECT_EQ(ini.read(key::DataBase::Alias.arg("Local")), "Toinen");
  EXPECT_EQ(ini.read(key::DataBase::Alias.arg(QString())), "PORVALI");
  EXPECT_EQ(ini.read(key::Startela::Run.arg(3)), "x#y#5");
  // contains asks whether the key is in the file, isSet whether it also has a value. LcdTime was
  // written empty, so the two differ.
  EXPECT_TRUE(ini.contains(key::Defaults::LcdTime));
  EXPECT_FALSE(ini.isSet(key::Defaults::LcdTime));
  EXPECT_EQ(ini.read(key::Defaults::LcdTime), "15");  // empty reads as the default
}

TEST(Ini, HomeFromCommandLine) {
  const auto cmd = CommandLine::parse({"--headless", "--home", "/tmp/x", "/SRVNO=02"});
  EXPECT_TRUE(cmd.headless);
  EXPECT_EQ(cmd.home, "/tmp/x");
  EXPECT_EQ(cmd.rest, QStringList{"/SRVNO=02"});
  // The joined form keeps everything after the equals sign, blanks included.
  EXPECT_EQ(CommandLine::parse({"--home=/a b"}).home, "/a b");
}
