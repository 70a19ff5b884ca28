// Demo and bulk data, and the database tool as a user runs it.
#include <QDir>
#include <QFile>
#include <QProcess>

#include "dbfixture.h"
#include "generate.h"
#include "ini.h"
#include "param.h"
#include "table.h"
#include "users.h"
#include "values.h"

using namespace porvali;
using namespace porvali::db;
using namespace porvali::db::test;

// Checks data filling and user handling directly through the library, then the same ground again
// through the database tool. The parameterised suites work on db_, the fixture's database, and
// read rows back by key to see what a fill or a save left there. The Tool tests start the built
// program as a child process on a temporary home folder. They judge it by its exit code and its
// Finnish output, and some open the SQLite file under data themselves to read it or to damage it
// between runs.
class Data : public DbTest {};

// The two parts are joined and padded with zeros to 16 digits, so 1234 and 5678 give
// 0000000012345678. A full 16-digit number carries its own prefix: 9999888877776666 gives
// 7777/6666 from its last eight digits, and the 1234 passed in is not used. A five-digit prefix
// stays whole in the short number.
TEST(CardKeys, ByTheCardNumberRule) {
  EXPECT_EQ(demoCardKeys("5678", "1234").cardNumber, "0000000012345678");
  EXPECT_EQ(demoCardKeys("5678", "1234").shortNumber, "1234/5678");
  EXPECT_EQ(demoCardKeys("9999888877776666", "1234").shortNumber, "7777/6666");
  EXPECT_EQ(demoCardKeys("0001", "12345").shortNumber, "12345/0001");
}

TEST_P(Data, DemoIsCoherent) {
  // A fixed day keeps the validity checks below independent of the clock.
  const QDate today(2026, 12, 16);  // a Wednesday
  const QStringList summary = fillDemo(*db_, "1234", today);
  EXPECT_FALSE(summary.isEmpty());
  EXPECT_EQ(db_->schemaProblems(), QStringList());

  Table node(*db_, "NODE"), pa(*db_, "KORTTIPA"), k(*db_, "KORTTI"), as(*db_, "ASIAKAS"), ar(*db_, "AIKARYH");
  // Only the first field of the two-field key is given, so any Paikka under that Node will do.
  for (const char *n : {"01A", "01B", "01C"}) EXPECT_TRUE(node.findKey("Node;Paikka", {n})) << n;
  // Every right of every card names a place, a time group and a holder that exist.
  for (const Row &r : pa.range("KorttiLyh;Paikka", {}, {})) {
    EXPECT_TRUE(Table(*db_, "PANIMI").findKey("Koodi", {r.text("Paikka")})) << r.text("Paikka").toStdString();
    EXPECT_GT(ar.count("AikaRyhma;PvNro;AlkuAika", {r.text("AikaRyhma")}), 0);
    const auto card = k.findKey("KorttiLyh", {r.text("KorttiLyh")});
    ASSERT_TRUE(card);
    EXPECT_TRUE(as.findKey("AsNo", {card->text("AsNo")}));
  }
  const auto valid = pa.findKey("KorttiLyh;Paikka", {"1234/0001", "KUNTO"});
  ASSERT_TRUE(valid);
  EXPECT_LE(valid->date("VoimAlkaen"), today);
  EXPECT_GE(valid->date("VoimAsti"), today);
  EXPECT_LT(pa.findKey("KorttiLyh;Paikka", {"1234/0091", "KUNTO"})->date("VoimAsti"), today);  // expired
  const Row used = *pa.findKey("KorttiLyh;Paikka", {"1234/0092", "UIMA"});
  EXPECT_EQ(used.toInt("KayntiLkm"), used.toInt("KaytyLkm"));                             // used up
  EXPECT_EQ(pa.findKey("KorttiLyh;Paikka", {"1234/0094", "KUNTO"})->toInt("Tyyppi"), 0);  // not in use
  EXPECT_EQ(k.findKey("KorttiLyh", {"1234/0001"})->text("KorttiNro"), "0000000012340001");
  EXPECT_EQ(ReadParamStr(*db_, "CashCard"), "EI KAYTOSSA");
  EXPECT_GT(Table(*db_, "TILASTO").count(), 0);
  // Equal bounds on the first key field alone select every row with Kausi 2026, whatever the other
  // two fields hold.
  EXPECT_EQ(Table(*db_, "VAVUORO").countRange("Kausi;VuoroNo;VuoroNoSeq", {"2026"}, {"2026"}), 14);

  EXPECT_THROW(fillDemo(*db_, "1234", today), DbError);  // only into an empty database
}

TEST_P(Data, BulkDataGoesOnFromWhatIsThere) {
  // Each card brings three rows and each visit one, so 120 cards and 1000 visits make 1360.
  const BulkResult first = generateBulk(*db_, 120, 1000, QDate(2026, 12, 16));
  EXPECT_EQ(first.rows, 3 * 120 + 1000);
  // The second run must number on from the cards already there: 120 and 30 make 150, with
  // 5000/0149 as the last. Starting again from 5000/0000 would repeat existing keys.
  generateBulk(*db_, 30, 0, QDate(2026, 12, 16));
  Table k(*db_, "KORTTI");
  EXPECT_EQ(k.count(), 150);
  EXPECT_TRUE(k.findKey("KorttiLyh", {"5000/0149"}));
  EXPECT_EQ(k.findKey("KorttiLyh", {"5000/0000"})->text("KorttiNro"), "9000000050000000");
  Table t(*db_, "TILASTO");
  EXPECT_EQ(t.count(), 1000);
  // The visits fall within the 60 days that end on the given date, both ends included: 14 days of
  // October, 30 of November and 16 of December.
  EXPECT_EQ(t.countRange("TapPvm;TapAika", {QDate(2026, 10, 18)}, {QDate(2026, 12, 16)}), 1000);
  const Row v = t.range("TapPvm;TapAika", {}, {}, 1).first();
  EXPECT_TRUE(Table(*db_, "ASIAKAS").findKey("AsNo", {v.text("TapAsiNro")}));
}

PORVALI_DB_ENGINES(Data);

class Users : public DbTest {};

// saveUser returns true when it creates a user and false when it changes one. Leaving out the last
// argument keeps the present right, or gives none to a new user. An empty name keeps the old name,
// and for a new user the id serves as the name.
TEST_P(Users, SavingKeepsTheAdministratorRightUnlessOneIsGiven) {
  Table users(*db_, "KAYTTAJA");
  // Reads the row afresh at each call, so it shows what the latest save wrote. The user must
  // exist, as the result is dereferenced unchecked.
  auto user = [&](const char *id) { return *users.findKey("Tunnus", {id}); };
  EXPECT_TRUE(saveUser(*db_, "admin", "Pääkäyttäjä", "vanha", true));
  EXPECT_FALSE(saveUser(*db_, "admin", {}, "uusi"));  // a forgotten password set again
  EXPECT_TRUE(user("admin").toBool("Admin"));
  EXPECT_EQ(user("admin").text("Nimi"), "Pääkäyttäjä");
  EXPECT_EQ(checkPassword(user("admin").text("Salasana"), "uusi", {}), PasswordCheck::Match);
  EXPECT_FALSE(saveUser(*db_, "admin", {}, "uusi", false));  // taken away only when asked
  EXPECT_FALSE(user("admin").toBool("Admin"));

  EXPECT_TRUE(saveUser(*db_, "pekka", {}, ""));
  EXPECT_FALSE(user("pekka").toBool("Admin"));
  EXPECT_EQ(user("pekka").text("Nimi"), "pekka");
  EXPECT_TRUE(user("pekka").text("Salasana").isEmpty());  // no hash of "": nobody logs in with it
}

TEST_P(Users, IdsAreFoundWithoutRegardToCase) {
  EXPECT_TRUE(saveUser(*db_, "admin", "Pääkäyttäjä", "vanha", true));
  ASSERT_TRUE(findUser(*db_, "ADMIN").has_value());
  EXPECT_EQ(findUser(*db_, "Admin")->text("Tunnus"), "admin");
  EXPECT_FALSE(findUser(*db_, "admi").has_value());
  // The same user again in capitals: a new password, not a second user.
  EXPECT_FALSE(saveUser(*db_, "ADMIN", {}, "uusi"));
  // Counting the rows shows that the save in capitals changed the existing row.
  Table users(*db_, "KAYTTAJA");
  EXPECT_EQ(users.count(), 1);
  EXPECT_EQ(checkPassword(findUser(*db_, "admin")->text("Salasana"), "uusi", {}), PasswordCheck::Match);
  EXPECT_EQ(findUser(*db_, "admin")->text("Tunnus"), "admin");  // kept as first written
}

PORVALI_DB_ENGINES(Users);

namespace {

// Runs the tool on the given home and returns its exit code, or -1 if it crashed, which no
// expected code here equals. Standard output and errors are merged, so a message is found in
// output whichever channel it went to.
int runTool(const QString &home, const QStringList &args, QString *output = nullptr, const QByteArray &input = {}) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral(PORVALI_DB_TOOL), QStringList{"--home", home} + args);
  p.write(input);
  // The channel closes once the pending input is written, so a tool that reads a password meets
  // the end of input instead of waiting for more.
  p.closeWriteChannel();
  p.waitForFinished(120000);
  if (output) *output = QString::fromUtf8(p.readAll());
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

}  // namespace

TEST(Tool, DemoOnAFreshHomeThenCheckPasses) {
  QTemporaryDir home;
  QString out;
  // A check on an empty home must fail and name the absent file, not pass on a database it has
  // just made.
  EXPECT_NE(runTool(home.path(), {"check"}, &out), 0);
  EXPECT_TRUE(out.contains("Yhteys PORVALI-kantaan ei onnistu. Tietokantatiedostoa ei löydy")) << out.toStdString();

  ASSERT_EQ(runTool(home.path(), {"demo"}, &out), 0) << out.toStdString();
  EXPECT_EQ(IniStore(home.filePath("Porvali.ini")).readString("Defaults", "CompanyNumbers"), "1234");
  EXPECT_TRUE(QFile::exists(home.filePath("data/PORVALI.sqlite")));
  EXPECT_EQ(runTool(home.path(), {"check"}, &out), 0) << out.toStdString();
  EXPECT_NE(runTool(home.path(), {"demo"}, &out), 0);  // not twice
  EXPECT_EQ(runTool(home.path(), {"generate", "--cards", "50", "--visits", "200"}, &out), 0) << out.toStdString();
  // Exit code 2 stands for a command line the tool cannot accept, here a count that is no number
  // and an unknown command. A check that finds a problem gives 1, as the next test shows.
  EXPECT_EQ(runTool(home.path(), {"generate", "--cards", "x"}), 2);
  EXPECT_EQ(runTool(home.path(), {"nonsense"}), 2);
}

TEST(Tool, CheckFindsAMissingIndexAndInitRestoresIt) {
  QTemporaryDir home;
  ASSERT_EQ(runTool(home.path(), {"init"}), 0);
  {
    // The default alias leads to data/PORVALI.sqlite, the file the tool made. The inner block ends
    // this connection before the tool runs again.
    DbSettings s;
    s.dataDir = home.filePath("data");
    Database db(s);
    db.connect();
    db.executeDirect("DROP INDEX TILASTO_TapAsiNro_TapPvm_TapAika");
  }
  QString out;
  EXPECT_EQ(runTool(home.path(), {"check"}, &out), 1);
  EXPECT_TRUE(out.contains("puuttuva indeksi TILASTO TapAsiNro;TapPvm;TapAika")) << out.toStdString();
  // Running init on an existing database is allowed and adds what is absent; the check after it
  // proves the index is back.
  EXPECT_EQ(runTool(home.path(), {"init"}), 0);
  EXPECT_EQ(runTool(home.path(), {"check"}), 0);
}

TEST(Tool, PasswordResetKeepsTheAdministratorRight) {
  QTemporaryDir home;
  ASSERT_EQ(runTool(home.path(), {"init"}), 0);
  QString out;
  // The password comes from standard input, and the line end is not part of it: "unohtui\n" is
  // later matched as "unohtui".
  ASSERT_EQ(runTool(home.path(), {"user", "add", "admin", "--admin"}, &out, "kaarna\n"), 0) << out.toStdString();
  // Without --admin the tool must leave the right as it is, not take it away.
  ASSERT_EQ(runTool(home.path(), {"user", "add", "admin"}, &out, "unohtui\n"), 0) << out.toStdString();
  EXPECT_TRUE(out.contains("Käyttäjän salasana vaihdettu: admin")) << out.toStdString();
  ASSERT_EQ(runTool(home.path(), {"user", "add", "pekka"}, &out, "oikea\n"), 0) << out.toStdString();
  DbSettings s;
  s.dataDir = home.filePath("data");
  Database db(s);
  db.connect();
  Table users(db, "KAYTTAJA");
  const Row admin = *users.findKey("Tunnus", {"admin"});
  EXPECT_TRUE(admin.toBool("Admin"));
  EXPECT_EQ(checkPassword(admin.text("Salasana"), "unohtui", {}), PasswordCheck::Match);
  EXPECT_FALSE(users.findKey("Tunnus", {"pekka"})->toBool("Admin"));
}

TEST(Tool, IntegrityChecksTheFileWithItsFinnishIndexes) {
  QTemporaryDir home;
  ASSERT_EQ(runTool(home.path(), {"demo"}), 0);
  QString out;
  EXPECT_EQ(runTool(home.path(), {"integrity"}, &out), 0) << out.toStdString();
  EXPECT_TRUE(out.contains("Tietokanta eheä: ")) << out.toStdString();

  // An index whose stored entries no longer match its definition.
  {
    DbSettings s;
    s.dataDir = home.filePath("data");
    Database db(s);
    db.connect();
    db.executeDirect("CREATE TABLE RIKKI (a TEXT, b TEXT)");
    db.executeDirect("CREATE INDEX RIKKI_a ON RIKKI (a)");
    // The rows go in while the index is still on column a, so its stored entries are '1' and '2'.
    db.executeDirect("INSERT INTO RIKKI VALUES ('1', '9'), ('2', '8')");
    // SQLite refuses changes to sqlite_schema unless this is on.
    db.executeDirect("PRAGMA writable_schema = ON");
    // Only the definition's text changes; the index is not rebuilt. The tool's own connection then
    // reads an index on b, looks for '9' and '8', and finds entries for '1' and '2' instead.
    db.executeDirect("UPDATE sqlite_schema SET sql = 'CREATE INDEX RIKKI_a ON RIKKI (b)' WHERE name = 'RIKKI_a'");
  }
  EXPECT_EQ(runTool(home.path(), {"integrity"}, &out), 1) << out.toStdString();
  EXPECT_TRUE(out.contains("RIKKI_a")) << out.toStdString();
  EXPECT_TRUE(out.contains("Tietokanta ei ole eheä: ")) << out.toStdString();
}
