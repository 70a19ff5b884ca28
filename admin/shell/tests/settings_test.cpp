/*
 * Writes chosen values into a Porvali.ini in a temporary folder and checks what AdminSettings
 * makes of them: defaults for missing keys, treatment of malformed values, and paths and keys
 * built from others. Most tests go through readWith(), which writes the values and then reads the
 * settings in one step. The bank file test uses the IniStore directly, because it reads the same
 * store before and after writing. Each test has a folder of its own, so no value passes from one
 * to another.
 */
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "ini.h"
#include "settings.h"
#include "testsupport.h"

using namespace porvali;

namespace {

// The program folder is given as "bin" under the temporary folder but is not created; the sound
// folder is worked out from its path. Folders named in the values must be made by the test before
// the call, as a missing one reads as empty.
AdminSettings readWith(const QTemporaryDir &dir, const QList<std::tuple<const char *, const char *, QString>> &values) {
  IniStore ini(dir.filePath("Porvali.ini"));
  for (const auto &[sec, key, value] : values) ini.writeString(sec, key, value);
  return AdminSettings::read(ini, dir.filePath("bin"));
}

TEST(AdminSettings, DefaultsOfAnEmptyFile) {
  QTemporaryDir dir;
  const AdminSettings s = readWith(dir, {});
  EXPECT_FALSE(s.login);
  EXPECT_EQ(s.language, QStringLiteral("FIN"));
  // A missing key gives -1, while a key that is present but not a number gives 0, as the next test
  // shows. The two cases must stay apart.
  EXPECT_EQ(s.cardReDrawTime, -1);
  EXPECT_EQ(s.pageLength, 63);
  EXPECT_EQ(s.gridMaxCount, 20);
  EXPECT_EQ(s.cashCustomerName, QStringLiteral("Kassa-asiakas"));
  EXPECT_EQ(s.printerNodeVia, QStringLiteral("TesseraServeri"));
  EXPECT_EQ(s.timeBetweenPictures, 700);
  EXPECT_EQ(s.commPort, QStringLiteral("2"));
  // With no log folder set, the default file names stand without a path. Once there is one, they
  // are placed in it.
  EXPECT_EQ(s.labelFile, QStringLiteral("Tarra.txt"));
  EXPECT_EQ(s.eKirjeFile, QStringLiteral("eKirje.txt"));
  EXPECT_EQ(s.lastCardParamKey(), QStringLiteral("LastCard"));
}

TEST(AdminSettings, ValuesAndNormalisation) {
  QTemporaryDir dir;
  // Log and Wav are created because they are expected to be found; "eiole" is left out on purpose
  // to show the missing case.
  QDir(dir.path()).mkdir("loki");
  QDir(dir.path()).mkdir("Wav");
  const AdminSettings s = readWith(dir, {{"DataBase", "Login", "yes"},
                                         {"Directory", "Log", dir.filePath("loki")},
                                         {"Directory", "Terapo", dir.filePath("eiole")},
                                         {"Defaults", "GenerateCards", "Yes"},
                                         {"Defaults", "UsePinCode", "1"},
                                         {"Defaults", "PageLength", "x"},
                                         {"Defaults", "CardReDrawTime", "abc"},
                                         {"Defaults", "LastCardID", "  OVI2  "},
                                         {"Kinex", "MaxPictures", "250"}});
  EXPECT_TRUE(s.login);  // "yes" counts
  // A slash is added at the end, so file names can be joined to the folder directly.
  EXPECT_EQ(s.logDir, dir.filePath("loki") + "/");
  EXPECT_TRUE(s.terapoDir.isEmpty());  // a missing folder is empty
  EXPECT_TRUE(s.generateCards);
  EXPECT_FALSE(s.usePinCode);      // only YES is true
  EXPECT_EQ(s.pageLength, 63);     // not a number: the default
  EXPECT_EQ(s.cardReDrawTime, 0);  // present but not a number
  EXPECT_EQ(s.maxPictures, 250);
  EXPECT_EQ(s.labelFile, dir.filePath("loki") + "/Tarra.txt");
  EXPECT_EQ(s.eKirjeFile, dir.filePath("loki") + "/eKirje.txt");
  // "<program folder minus its last three characters>Wav": <dir>/bin -> <dir>/Wav
  EXPECT_EQ(s.soundDir, dir.filePath("Wav") + "/");
  // The blanks around the id are trimmed before it is put after "LCard".
  EXPECT_EQ(s.lastCardParamKey(), QStringLiteral("LCardOVI2"));
}

TEST(AdminSettings, LastCardKeyCutAndBlankId) {
  QTemporaryDir dir;
  EXPECT_EQ(readWith(dir, {{"Defaults", "LastCardID", "   "}}).lastCardParamKey(), QStringLiteral("LastCard"));
  // The id is cut to five characters, so ABCDEFGH gives LCardABCDE, ten characters in all. An id
  // of blanks alone counts as none.
  EXPECT_EQ(readWith(dir, {{"Defaults", "LastCardID", "ABCDEFGH"}}).lastCardParamKey(), QStringLiteral("LCardABCDE"));
}

TEST(AdminSettings, LabelAndLetterFilesAreIndependent) {
  QTemporaryDir dir;
  const AdminSettings s = readWith(dir, {{"Label", "File", "/tmp/tarrat.txt"}});
  EXPECT_EQ(s.labelFile, QStringLiteral("/tmp/tarrat.txt"));
  EXPECT_EQ(s.eKirjeFile, QStringLiteral("eKirje.txt"));
}

TEST(AdminSettings, BankInputFilesAsTheFileStands) {
  QTemporaryDir dir;
  IniStore ini(dir.filePath("Porvali.ini"));
  // The list has nine places even when nothing is set, so a file's position tells its key:
  // InputFile3 is found at index 2 and InputFile9 at index 8.
  EXPECT_EQ(AdminSettings::bankInputFiles(ini), QStringList(9, QString()));
  ini.writeString("Bank", "InputFile3", "/pankki/viite.txt");
  ini.writeString("Bank", "InputFile9", "x");
  const QStringList files = AdminSettings::bankInputFiles(ini);
  ASSERT_EQ(files.size(), 9);
  EXPECT_EQ(files[2], "/pankki/viite.txt");
  EXPECT_EQ(files[8], "x");
}

}  // namespace
