/*
 * Exercises the loading and saving of the administration parameters, which live partly in the
 * PARAM table and partly in the ini file. The usual path is load() into a form, changes to some of
 * its fields, and save(), which returns a message for each key it refused. Two editors over two
 * connections to one database play two desks, and the order of their loads and saves decides who
 * meets a conflict. The later tests follow the settings to the file and to the copy in memory, and
 * check that a save leaves untouched keys alone.
 */
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "dbfixture.h"
#include "ini.h"
#include "param.h"
#include "paramedit.h"
#include "paramwindow.h"
#include "settings.h"
#include "table.h"
#include "testsupport.h"
#include "users.h"

using namespace porvali;
using namespace porvali::db;
using namespace porvali::db::test;

namespace {

const QString kChanged = QStringLiteral("Tietuetta päivitetty muualta!");

// Two desks: each with its own settings copy, over the same database.
class ParamTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // A skip in the base SetUp() only leaves that function, so this check is needed to keep the
    // rest from using a database that was not opened.
    if (IsSkipped()) return;
    addBaseRows(*db_);
    WriteParamInt(*db_, "AsiNo", 1010);
    other_ = another();
    ini_ = std::make_unique<IniStore>(home_.filePath("Porvali.ini"));
    settings_ = AdminSettings::read(*ini_, home_.path());
  }
  // Editors made here work on the fixture's ini_, settings_ and finger_ and differ only in their
  // connection. That is why a test can read settings_ and finger_ after save() to see what changed
  // in memory.
  ParamEditor editor(Database &db) { return ParamEditor(db, *ini_, settings_, finger_); }

  std::unique_ptr<Database> other_;
  QTemporaryDir home_;
  std::unique_ptr<IniStore> ini_;
  AdminSettings settings_;
  bool finger_ = false;
};

TEST_P(ParamTest, TwoUsersDifferentKeysBothSucceedSameKeyLaterIsRefused) {
  ParamEditor a = editor(*db_), b = editor(*other_);
  // Both forms must be loaded before either is saved, or the second editor would already know the
  // first one's value and no conflict could arise.
  ParamForm fa = a.load(), fb = b.load();
  EXPECT_EQ(fa.kausiVrk, QStringLiteral("-1"));
  EXPECT_EQ(fa.vuoroEnnen, QStringLiteral("1"));  // no row: the default shown
  fa.kausiVrk = "5";
  fb.kAikaRaja = "30";
  EXPECT_TRUE(a.save(fa).isEmpty());
  EXPECT_TRUE(b.save(fb).isEmpty());
  EXPECT_EQ(ReadParamInt(*db_, "KausiVrk"), QStringLiteral("5"));
  EXPECT_EQ(ReadParamInt(*db_, "KAikaRaja"), QStringLiteral("30"));

  ParamEditor c = editor(*db_), d = editor(*other_);
  // Both editors read KausiVrk as 5. c stores 7, so when d comes with 9 the row no longer holds
  // the 5 it was shown, and that key is refused. The check is made key by key, which lets VuoroNo
  // through in the same save.
  ParamForm fc = c.load(), fd = d.load();
  fc.kausiVrk = "7";
  fd.kausiVrk = "9";
  fd.vuoroNo = "12";  // a key nobody else touched still goes in
  EXPECT_TRUE(c.save(fc).isEmpty());
  const QList<ParamMessage> refused = d.save(fd);
  ASSERT_EQ(refused.size(), 1);
  EXPECT_EQ(refused[0].key, QStringLiteral("KausiVrk"));
  EXPECT_EQ(refused[0].text, kChanged);
  EXPECT_EQ(ReadParamInt(*db_, "KausiVrk"), QStringLiteral("7"));
  EXPECT_EQ(ReadParamInt(*db_, "VuoroNo"), QStringLiteral("12"));
  EXPECT_EQ(ReadParamStr(*db_, "VuoroNo"), QStringLiteral("Varauksen vuoronumero."));  // appended with its description
}

TEST_P(ParamTest, ASaveWithoutAConnectionIsAFailureNotAConflict) {
  ParamEditor a = editor(*db_);
  ParamForm f = a.load();
  f.kausiVrk = "5";
  // The connection is cut between load and save. It must be opened again before the last check,
  // which finds the old -1: the failed save left nothing behind.
  db_->disconnect();
  EXPECT_THROW(a.save(f), DbError);  // the window shows the error text
  db_->connect();
  EXPECT_EQ(ReadParamInt(*db_, "KausiVrk"), QStringLiteral("-1"));
}

TEST_P(ParamTest, LimitsOfTheIntegerKeys) {
  struct Case {
    const char *typed;
    const char *storedKausiVrk;
    const char *storedVuoroNo;
  } cases[] = {
      {"-1", "-1", "-1"},  // -1 is saved
      {"-2", "-1", "-1"},  // below -1: silently not saved
      {"abc", "-1", "0"},  // KausiVrk skips a non-number, VuoroNo takes 0
      {"4", "4", "4"},
  };
  // The cases run in order over the same rows, so an expected value may come from an earlier case.
  // The first one turns this 3 into -1, and the -1 expected for "-2" and for KausiVrk with "abc"
  // is that value left standing.
  WriteParamInt(*db_, "KausiVrk", 3);
  for (const Case &c : cases) {
    // A new editor on each pass takes the values of the pass before as its starting point. save()
    // returns an empty list even when a value was skipped, so only the rows show what happened.
    ParamEditor e = editor(*db_);
    ParamForm f = e.load();
    f.kausiVrk = c.typed;
    f.vuoroNo = c.typed;
    EXPECT_TRUE(e.save(f).isEmpty()) << c.typed;
    EXPECT_EQ(ReadParamInt(*db_, "KausiVrk"), QString::fromLatin1(c.storedKausiVrk)) << c.typed;
    EXPECT_EQ(ReadParamInt(*db_, "VuoroNo"), QString::fromLatin1(c.storedVuoroNo)) << c.typed;
  }
}

TEST_P(ParamTest, CustomerNumberRules) {
  ParamEditor e = editor(*db_);
  ParamForm f = e.load();
  EXPECT_EQ(f.asiNo, QStringLiteral("1010"));
  f.asiNo = "x";
  QList<ParamMessage> m = e.save(f);
  ASSERT_EQ(m.size(), 1);
  EXPECT_EQ(m[0].text, QStringLiteral("Virheellinen asiakasnumero!"));

  // The racer was shown 1010, but the row holds 1011 by the time it saves, so 2000 is refused.
  // Writing it would lose the step made for the new customer.
  ParamEditor racer = editor(*other_);
  ParamForm r = racer.load();
  WriteParamInt(*db_, "AsiNo", 1011);  // a new customer was added meanwhile
  r.asiNo = "2000";
  m = racer.save(r);
  ASSERT_EQ(m.size(), 1);
  EXPECT_EQ(m[0].text, kChanged);
  EXPECT_EQ(ReadParamInt(*db_, "AsiNo"), QStringLiteral("1011"));

  Table(*db_, "PARAM").removeKey("Avain", {"AsiNo"});
  ParamEditor missing = editor(*db_);
  ParamForm mf = missing.load();
  mf.asiNo = "5";
  m = missing.save(mf);
  ASSERT_EQ(m.size(), 1);
  EXPECT_EQ(m[0].text, QStringLiteral("Hakuavainta ei löydy!"));
  EXPECT_TRUE(ReadParamInt(*db_, "AsiNo").isEmpty());  // never created here
}

TEST_P(ParamTest, QuickButtonsShowAndWriteTheirDefaults) {
  ParamEditor e = editor(*db_);
  ParamForm f = e.load();
  EXPECT_EQ(f.buttons[0].caption, QStringLiteral("1KK"));
  EXPECT_EQ(f.buttons[1].help, QStringLiteral("Aikaa lisätään 3 kuukautta."));
  EXPECT_EQ(f.buttons[2].mode, 3);
  EXPECT_EQ(f.buttons[2].value, QStringLiteral("10"));
  EXPECT_TRUE(e.save(f).isEmpty());
  // Saving an untouched form writes the defaults it showed. The text part joins caption, help,
  // value and two Y/N flags with "~", and the mode goes to the integer part of the same key. Index
  // 0 in the form is CrdBtn01.
  EXPECT_EQ(ReadParamStr(*db_, "CrdBtn01"), QStringLiteral("1KK~Aikaa lisätään yksi kuukausi.~1~N~N"));
  EXPECT_EQ(ReadParamInt(*db_, "CrdBtn03"), QStringLiteral("3"));

  ParamEditor a = editor(*db_), b = editor(*other_);
  ParamForm fa = a.load(), fb = b.load();
  // Only the mode differs in a and only text fields in b, yet b is refused: both parts of a button
  // count as one key when changes are compared.
  fa.buttons[1].mode = 2;
  fb.buttons[1].caption = "6KK";
  fb.buttons[1].value = "kuusi";  // not a number: 0
  fb.buttons[1].moveStart = true;
  EXPECT_TRUE(a.save(fa).isEmpty());
  const QList<ParamMessage> m = b.save(fb);
  ASSERT_EQ(m.size(), 1);
  EXPECT_EQ(m[0].key, QStringLiteral("CrdBtn02"));
  ParamEditor c = editor(*db_);
  ParamForm fc = c.load();
  fc.buttons[1].caption = "6KK";
  fc.buttons[1].value = "kuusi";
  fc.buttons[1].moveStart = true;
  EXPECT_TRUE(c.save(fc).isEmpty());
  // The value "kuusi" became 0, moveStart set the first flag to Y, and the help text stayed as it
  // was. The mode is still the 2 that a saved.
  EXPECT_EQ(ReadParamStr(*db_, "CrdBtn02"), QStringLiteral("6KK~Aikaa lisätään 3 kuukautta.~0~Y~N"));
  EXPECT_EQ(ReadParamInt(*db_, "CrdBtn02"), QStringLiteral("2"));
}

TEST_P(ParamTest, FingerprintFlagColourAndCashCard) {
  ParamEditor a = editor(*db_), b = editor(*other_);
  ParamForm fa = a.load(), fb = b.load();
  fa.finger = true;
  fa.color01 = 0x00FFFF;
  fa.cashCard = "0000000012349999";
  EXPECT_TRUE(a.save(fa).isEmpty());
  EXPECT_TRUE(finger_);
  EXPECT_EQ(ReadParamInt(*db_, "Finger"), QStringLiteral("1"));
  EXPECT_EQ(ReadParamInt(*db_, "Color01"), QString::number(0x00FFFF));
  EXPECT_EQ(ReadParamStr(*db_, "CashCard"), QStringLiteral("0000000012349999"));
  fb.finger = true;
  EXPECT_EQ(b.save(fb).size(), 1);  // changed since b read it, even to the same value
  EXPECT_TRUE(finger_);
  ParamEditor c = editor(*other_);
  ParamForm fc = c.load();
  // c was shown the flag as set, and the row changes to 0 behind it. Its save is refused for that
  // key although it wants the same 0, while the colour in the same form is written.
  WriteParamInt(*db_, "Finger", 0);
  fc.finger = false;
  fc.color01 = 0xFF0000;  // the colour has no check
  EXPECT_EQ(c.save(fc).size(), 1);
  EXPECT_EQ(ReadParamInt(*db_, "Color01"), QString::number(0xFF0000));
}

TEST_P(ParamTest, SettingsGoToTheFileAndTheCopyInMemory) {
  ParamEditor e = editor(*db_);
  ParamForm f = e.load();
  EXPECT_EQ(f.commPort, QStringLiteral("Com2"));
  f.commPort = "com3";
  f.soundDir = home_.filePath("eiole");
  f.maxPictures = "paljon";
  f.timeBetweenPictures = "x";
  f.labelFile = "  /tmp/tarrat.txt ";
  f.printerNodeVia = 1;
  f.lastCardId = "OVI1234";
  f.eMailSend = true;
  EXPECT_TRUE(e.save(f).isEmpty());
  // A new store reads the file from the disk, and settings_ is checked beside it, because a save
  // must reach both.
  IniStore reread(ini_->path());
  EXPECT_EQ(reread.readString("RS232C", "CommPort"), QStringLiteral("3"));
  EXPECT_EQ(settings_.commPort, QStringLiteral("3"));
  EXPECT_TRUE(settings_.soundDir.isEmpty());
  // A non-number gives the default: unchanged from what was shown, so not written.
  EXPECT_FALSE(reread.contains("Kinex", "MaxPictures"));
  EXPECT_EQ(reread.readString("Kinex", "TimeBetweenPictures"), QStringLiteral("1"));
  EXPECT_EQ(reread.readString("Label", "File"), QStringLiteral("/tmp/tarrat.txt"));
  EXPECT_EQ(reread.readString("Defaults", "PrinterNodeVia"), QStringLiteral("PontexServeri"));
  // The identifier is cut to five characters: "OVI1234" is stored as "OVI12".
  EXPECT_EQ(reread.readString("Defaults", "LastCardID"), QStringLiteral("OVI12"));
  EXPECT_EQ(reread.readString("Internet", "eMailSend"), QStringLiteral("Yes"));
  EXPECT_EQ(settings_.printerNodeVia, QStringLiteral("PontexServeri"));
}

// A device path in CommPort, and keys the window shows in its own form, stay as
// they were when only a database parameter is changed in the window.
TEST_P(ParamTest, SavingTheWindowWithOneChangeLeavesTheFileAsItWas) {
  // These values would change if they were written back in the window's own form: a port that is
  // no number, a sound folder that does not exist and a count that is not numeric. The file is
  // compared byte for byte at the end, line endings included.
  const QByteArray before =
      "[RS232C]\r\nCommPort=/dev/serial/by-id/x\r\n[Sound]\r\nSoundCard=YES\r\nSoundDir=/nonexistent\r\n"
      "[Defaults]\r\nMaxReservations=abc\r\n";
  {
    // The inner block closes the file, so its bytes are on the disk before the new store reads
    // them.
    QFile f(ini_->path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(before);
  }
  ini_ = std::make_unique<IniStore>(home_.filePath("Porvali.ini"));  // reads the file as written now
  settings_ = AdminSettings::read(*ini_, home_.path());
  ParamWindow window(new ParamEditor(*db_, *ini_, settings_, finger_));  // the window owns its editor
  // No message is expected in this test, so one that does appear fails it with its text.
  window.showMessage = [](const ParamMessage &m) { ADD_FAILURE() << m.text.toStdString(); };
  EXPECT_EQ(window.formValues().commPort, QStringLiteral("/dev/serial/by-id/x"));
  window.field("EdtKausiVrk")->setText("4");
  EXPECT_TRUE(window.save().isEmpty());
  EXPECT_EQ(ReadParamInt(*db_, "KausiVrk"), QStringLiteral("4"));
  QFile f(ini_->path());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), before);

  // A path typed into the port box is written as typed; a numbered port as its number.
  ParamEditor again = editor(*db_);
  ParamForm form = again.load();
  form.commPort = "/dev/porvali-line1";
  EXPECT_TRUE(again.save(form).isEmpty());
  EXPECT_EQ(IniStore(ini_->path()).readString("RS232C", "CommPort"), QStringLiteral("/dev/porvali-line1"));
  // The form is loaded again so that the second save starts from the path just stored. "Com4" is
  // then reduced to its number, while the path was kept as typed.
  form = again.load();
  form.commPort = "Com4";
  EXPECT_TRUE(again.save(form).isEmpty());
  EXPECT_EQ(IniStore(ini_->path()).readString("RS232C", "CommPort"), QStringLiteral("4"));
}

// Instantiates the TEST_P cases above; GoogleTest would otherwise have no parameters to run them
// with.
PORVALI_DB_ENGINES(ParamTest);

}  // namespace
