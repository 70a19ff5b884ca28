// The table copy: online copies into a folder of table files, restores from
// such a folder, and the move of a site between engines with the tool.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "dbfixture.h"
#include "generate.h"
#include "ini.h"
#include "table.h"
#include "tablecopy.h"
#include "tabledump.h"

using namespace porvali;
using namespace porvali::db;
using namespace porvali::db::test;

namespace {

// Values that a careless copy gets wrong: bytes with a zero, Finnish letters,
// a long memo, both booleans, times and time stamps, nulls.
void addAwkwardRows(Database &db) {
  Table pics(db, "ASKUVA");
  Row pic = pics.newRow();
  pic.set("AsNo", storedNumber("77")).set("AsKuva", QByteArray("\x00\x01\xff kuva", 9));
  pics.append(pic);
  Table notes(db, "ASIMUIST");
  Row note = notes.newRow();
  note.set("AsNo", storedNumber("77")).set("No", "1").set("Aika", QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58)));
  note.set("Muistio", QString("Äijälä sanoi: \"ei\" ;\n").repeated(300));
  notes.append(note);
  Table cards(db, "KORTTI");
  for (bool shown : {true, false}) {
    Row c = cards.newRow();
    const QString n = shown ? "8001" : "8002";
    c.set("KorttiNro", "12340000000" + n).set("KorttiLyh", "1234/" + n).set("AsNo", storedNumber("77"));
    c.set("NaytaSaldoLCD", shown).set("AikaLeima", QDateTime(QDate(2025, 1, 1), QTime(0, 0, 1)));
    cards.append(c);
  }
  Table rights(db, "KORTTIPA");
  Row r = rights.newRow();
  r.set("KorttiLyh", "1234/8001").set("Paikka", "KUNTO").set("Tyyppi", 1).set("AikaRyhma", "KAIK");
  r.set("KayAika", QTime(6, 0, 0)).set("VoimAsti", QDate(2030, 12, 31));
  rights.append(r);
}

void expectSameTables(Database &a, Database &b) {
  for (const TableDef &t : schemaTables()) EXPECT_EQ(tableDump(a, t), tableDump(b, t)) << t.name.toStdString();
}

void addVisit(Database &db, const QString &place) {
  Table visits(db, "TILASTO");
  Row v = visits.newRow();
  v.set("TapPvm", QDate(2025, 3, 1)).set("TapAika", QTime(12, 0, 0)).set("TapPaikka", place);
  v.set("TapKortti", "1234/0001").set("TapAsiNro", storedNumber("77")).set("TapNode", "01A");
  visits.append(v);
}

class TableCopy : public DbTest {};

}  // namespace

TEST_P(TableCopy, FolderCopyRestoresEveryTableAsItWas) {
  fillDemo(*db_, "1234", QDate(2025, 3, 1));
  addAwkwardRows(*db_);
  QTemporaryDir backup;
  QStringList started;
  CopyEvents events;
  events.started = [&](const TableDef &t) { started << t.name; };
  const CopySummary copied = copyToFolder(*db_, backup.path(), events);
  EXPECT_TRUE(copied.ok()) << copied.failed.join(",").toStdString();
  EXPECT_EQ(started.size(), schemaTables().size());
  EXPECT_TRUE(QFile::exists(backup.filePath("KORTTI.sqlite")));
  EXPECT_TRUE(QFile::exists(backup.filePath("ASKUVA.sqlite")));
  EXPECT_FALSE(QDir(backup.filePath("~kopio")).exists());  // the work folder goes away
  // A table file is an ordinary one-table database with the table's indexes.
  {
    DbSettings one;
    one.dataDir = backup.path();
    one.alias = "KORTTI";
    Database file(one);
    file.connect();
    EXPECT_TRUE(file.sql().tables().contains("KORTTI"));
    EXPECT_FALSE(file.sql().tables().contains("TILASTO"));
    EXPECT_TRUE(file.schemaProblems().contains("puuttuva taulu TILASTO"));
    EXPECT_FALSE(file.schemaProblems().contains("puuttuva indeksi KORTTI KorttiLyh"));
  }

  QTemporaryDir other;
  DbSettings s;
  s.dataDir = other.path();
  s.alias = "KOHDE";
  Database target(s);
  target.create();
  target.createSchema();
  const CopySummary restored = restoreFromFolder(backup.path(), target);
  EXPECT_TRUE(restored.ok());
  EXPECT_EQ(restored.rows, copied.rows);
  expectSameTables(*db_, target);
}

// Tables copied late in the run still show the database as it was when the
// copy began, while another program writes to tables on both sides.
TEST_P(TableCopy, FolderCopyIsOneSnapshot) {
  addAwkwardRows(*db_);
  addVisit(*db_, "KUNTO");
  auto writer = another();
  CopyEvents events;
  events.started = [&](const TableDef &t) {
    if (t.name != "KORTTIPA") return;  // KORTTI is copied, TILASTO is not yet
    addVisit(*writer, "UIMA");
    Table cards(*writer, "KORTTI");
    Row c = cards.newRow();
    c.set("KorttiNro", "1234000000000009").set("KorttiLyh", "1234/0009").set("AsNo", storedNumber("78"));
    cards.append(c);
  };
  QTemporaryDir backup;
  ASSERT_TRUE(copyToFolder(*db_, backup.path(), events).ok());
  EXPECT_EQ(Table(*db_, "TILASTO").count(), 2);  // the write went through meanwhile

  QTemporaryDir other;
  DbSettings s;
  s.dataDir = other.path();
  Database target(s);
  target.create();
  target.createSchema();
  ASSERT_TRUE(restoreFromFolder(backup.path(), target).ok());
  EXPECT_EQ(Table(target, "TILASTO").count(), 1);
  EXPECT_EQ(Table(target, "KORTTI").count(), 2);
}

// A live table whose columns stand in another order (a site whose table was
// made by an older version) still comes over value by value into its own columns.
TEST_P(TableCopy, FolderCopyOfATableInAnotherColumnOrder) {
  if (!db_->isSqlite()) GTEST_SKIP() << "the column order is the database's own on PostgreSQL";
  db_->executeDirect("DROP TABLE PVNIMI");
  db_->executeDirect("CREATE TABLE PVNIMI (Selite TEXT NOT NULL, Koodi TEXT NOT NULL, RecId INTEGER PRIMARY KEY)");
  db_->execute("INSERT INTO PVNIMI (Selite, Koodi) VALUES (?, ?)", {"Maanantai", "MA"});
  addVisit(*db_, "KUNTO");
  QTemporaryDir backup;
  ASSERT_TRUE(copyToFolder(*db_, backup.path()).ok());
  QTemporaryDir other;
  DbSettings s;
  s.dataDir = other.path();
  Database target(s);
  target.create();
  target.createSchema();
  ASSERT_TRUE(restoreFromFolder(backup.path(), target).ok());
  const auto day = Table(target, "PVNIMI").findKey("Koodi", {"MA"});
  ASSERT_TRUE(day.has_value());
  EXPECT_EQ(day->text("Selite"), "Maanantai");
  EXPECT_EQ(Table(target, "TILASTO").count(), 1);
}

// A table whose file cannot be copied keeps its rows; the others are restored.
// All or nothing: one table file that does not fit the schema and no table is
// restored; without that file the others are, and a table without a file keeps its rows.
TEST_P(TableCopy, RestoreOfABadTableFileRestoresNoTable) {
  addAwkwardRows(*db_);
  QTemporaryDir backup;
  ASSERT_TRUE(copyToFolder(*db_, backup.path()).ok());
  // KORTTI's file loses a field; a file named like an SQL text is no table of the schema.
  {
    DbSettings one;
    one.dataDir = backup.path();
    one.alias = "KORTTI";
    Database file(one);
    file.connect();
    file.executeDirect("DROP INDEX KORTTI_AsNo");
    file.executeDirect("ALTER TABLE KORTTI DROP COLUMN AsNo");
  }
  QFile::copy(backup.filePath("ASKUVA.sqlite"), backup.filePath("x; DROP TABLE KORTTI.sqlite"));

  Table(*db_, "ASKUVA").empty();
  Table cards(*db_, "KORTTI");
  ASSERT_EQ(cards.count(), 2);
  cards.empty();
  Row keep = cards.newRow();
  keep.set("KorttiNro", "9999000000000001").set("KorttiLyh", "9999/0001").set("AsNo", storedNumber("1"));
  cards.append(keep);

  QStringList failed;
  CopyEvents events;
  events.failed = [&](const TableDef &t, const QString &) { failed << t.name; };
  const CopySummary restored = restoreFromFolder(backup.path(), *db_, events);
  EXPECT_EQ(failed, QStringList{"KORTTI"});
  EXPECT_EQ(restored.failed, QStringList{"KORTTI"});
  EXPECT_TRUE(restored.copied.isEmpty());
  ASSERT_EQ(cards.count(), 1);
  EXPECT_TRUE(cards.findKey("KorttiLyh", {"9999/0001"}).has_value());
  EXPECT_EQ(Table(*db_, "ASKUVA").count(), 0);

  ASSERT_TRUE(QFile::remove(backup.filePath("KORTTI.sqlite")));
  EXPECT_TRUE(restoreFromFolder(backup.path(), *db_).ok());
  ASSERT_EQ(cards.count(), 1);
  EXPECT_TRUE(cards.findKey("KorttiLyh", {"9999/0001"}).has_value());
  EXPECT_EQ(Table(*db_, "ASKUVA").count(), 1);
  // A row appended after a restore gets a fresh RecId (the server's counter moved on).
  Table pics(*db_, "ASKUVA");
  Row more = pics.newRow();
  more.set("AsNo", storedNumber("78"));
  EXPECT_NO_THROW(pics.append(more));
}

// A restore writes every value back as it was, also the characters that the
// bulk load's text form escapes (tab, backslash, line ends), a balance with all
// its digits, and bytes that are no text.
TEST_P(TableCopy, ARestoreWritesBackEveryValueAsItWas) {
  Table notes(*db_, "ASIMUIST");
  Row note = notes.newRow();
  note.set("AsNo", storedNumber("77")).set("No", "1").set("Muistio", QString("a\tb\\c\\N\r\nd\\"));
  notes.append(note);
  Table customers(*db_, "ASIAKAS");
  Row holder = customers.newRow();
  holder.set("AsNo", storedNumber("77")).set("AsNimi", "Tab\there").set("Laskutettu", 1234.5678901234567);
  customers.append(holder);
  Table pics(*db_, "ASKUVA");
  Row pic = pics.newRow();
  pic.set("AsNo", storedNumber("77")).set("AsKuva", QByteArray("\\x00\t\n\x00\xff", 9));
  pics.append(pic);
  const QStringList before[] = {tableDump(*db_, notes.def()), tableDump(*db_, customers.def()), tableDump(*db_, pics.def())};

  QTemporaryDir backup;
  ASSERT_TRUE(copyToFolder(*db_, backup.path()).ok());
  notes.empty();
  customers.empty();
  pics.empty();
  ASSERT_TRUE(restoreFromFolder(backup.path(), *db_).ok());
  EXPECT_EQ(tableDump(*db_, notes.def()), before[0]);
  EXPECT_EQ(tableDump(*db_, customers.def()), before[1]);
  EXPECT_EQ(tableDump(*db_, pics.def()), before[2]);
  EXPECT_DOUBLE_EQ(customers.findKey("AsNo", {storedNumber("77")})->toDouble("Laskutettu"), 1234.5678901234567);
}

// A restore killed half-way (the program's process ends at once, after some
// tables went in): the site's database is as it was before, every table.
TEST_P(TableCopy, ARestoreKilledHalfWayLeavesTheDatabaseAsItWas) {
  fillDemo(*db_, "1234", QDate(2025, 3, 1));
  addAwkwardRows(*db_);
  QTemporaryDir backup;
  ASSERT_TRUE(copyToFolder(*db_, backup.path()).ok());
  db_->executeDirect("DELETE FROM KORTTI");
  db_->executeDirect("DELETE FROM ASIAKAS");
  Table cards(*db_, "KORTTI");
  Row c = cards.newRow();
  c.set("KorttiNro", "9999000000000001").set("KorttiLyh", "9999/0001").set("AsNo", storedNumber("9"));
  cards.append(c);
  QStringList before;
  for (const TableDef &t : schemaTables()) before << tableDump(*db_, t);
  const int tables = int(schemaTables().size());
  for (const int killAt : {2, tables / 2, tables}) {
    SCOPED_TRACE(killAt);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::unique_ptr<Database> d = another();
      CopyEvents events;
      int started = 0;
      events.started = [&](const TableDef &) {
        if (++started == killAt) raise(SIGKILL);
      };
      restoreFromFolder(backup.path(), *d, events);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    std::unique_ptr<Database> after = another();
    QStringList now;
    for (const TableDef &t : schemaTables()) now << tableDump(*after, t);
    EXPECT_EQ(now, before);
  }
}

PORVALI_DB_ENGINES(TableCopy);

namespace {

int runTool(const QString &home, const QStringList &args, QString *output = nullptr) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral(PORVALI_DB_TOOL), QStringList{"--home", home} + args);
  p.waitForFinished(300000);
  if (output) *output = QString::fromUtf8(p.readAll());
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

void writePgHome(const QString &home, const QString &database) {
  const DbSettings pg = pgServer(database);
  IniStore ini(QDir(home).filePath("Porvali.ini"));
  ini.writeString("DataBase", "Engine", "TCPIP");
  ini.writeString("DataBase", "ServerAddress", pg.serverAddress);
  ini.writeString("DataBase", "Port", QString::number(pg.port));
  ini.writeString("DataBase", "Alias", database);
}

}  // namespace

// The demo site moves to PostgreSQL and back with every row as it was.
TEST(CopyTool, DemoSiteToPostgresAndBack) {
  if (!pgWanted()) GTEST_SKIP() << "PORVALI_TEST_PG not set";
  QTemporaryDir a, b, c;
  ASSERT_EQ(runTool(a.path(), {"demo"}), 0);
  DbSettings liteA;
  liteA.dataDir = a.filePath("data");
  {
    Database dbA(liteA);
    dbA.connect();
    addAwkwardRows(dbA);
  }
  const QString pgName = scratchName();
  writePgHome(b.path(), pgName);
  struct Drop {
    QString name;
    ~Drop() { Database::dropPgDatabase(pgServer("postgres"), name); }
  } drop{pgName};

  QString out;
  ASSERT_EQ(runTool(a.path(), {"copy", "--to-home", b.path()}, &out), 0) << out.toStdString();
  qint64 sourceCards = 0;
  {
    Database source(liteA);
    source.connect();
    sourceCards = Table(source, "KORTTI").count();
  }
  EXPECT_TRUE(out.contains(QStringLiteral("KORTTI: %1 riviä").arg(sourceCards))) << out.toStdString();
  EXPECT_TRUE(out.contains("-> TCPIP")) << out.toStdString();
  ASSERT_EQ(runTool(b.path(), {"copy", "--to-home", c.path()}, &out), 0) << out.toStdString();

  Database dbA(liteA), dbB(pgServer(pgName));
  DbSettings liteC;
  liteC.dataDir = c.filePath("data");
  Database dbC(liteC);
  dbA.connect();
  dbB.connect();
  dbC.connect();
  expectSameTables(dbA, dbB);
  expectSameTables(dbA, dbC);
  ASSERT_GT(tableDump(dbA, *findTable("TILASTO")).size(), 0);

  // On the server the row counter went past the copied rows.
  Table cards(dbB, "KORTTI");
  Row c1 = cards.newRow();
  c1.set("KorttiNro", "5555000000000001").set("KorttiLyh", "5555/0001").set("AsNo", storedNumber("5"));
  EXPECT_NO_THROW(cards.append(c1));

  // A target with rows is left alone unless the copy may replace them.
  const QStringList before = tableDump(dbB, *findTable("KORTTI"));
  EXPECT_EQ(runTool(a.path(), {"copy", "--to-home", b.path()}, &out), 1);
  EXPECT_TRUE(out.contains("korvaa ne valinnalla --replace")) << out.toStdString();
  EXPECT_EQ(tableDump(dbB, *findTable("KORTTI")), before);
  ASSERT_EQ(runTool(a.path(), {"copy", "--to-home", b.path(), "--replace"}, &out), 0) << out.toStdString();
  expectSameTables(dbA, dbB);

  EXPECT_EQ(runTool(a.path(), {"copy", "--to-home", a.path(), "--replace"}, &out), 1);
  EXPECT_TRUE(out.contains("sama tietokanta")) << out.toStdString();
  EXPECT_EQ(runTool(a.path(), {"copy"}), 2);

  // The same server under other names and addresses of the loopback, the alias in other letters.
  for (const char *address : {"LocalHost", "0.0.0.0", "::ffff:127.0.0.1", "127.0.0.2"}) {
    QTemporaryDir d;
    writePgHome(d.path(), pgName.toUpper());
    IniStore(d.filePath("Porvali.ini")).writeString("DataBase", "ServerAddress", address);
    EXPECT_EQ(runTool(b.path(), {"copy", "--to-home", d.path(), "--replace"}, &out), 1) << address;
    EXPECT_TRUE(out.contains("sama tietokanta")) << address << out.toStdString();
    expectSameTables(dbA, dbB);
  }
}

// A target whose database file is a hard link of the source's is the same database.
TEST(CopyTool, HardLinkedFileIsTheSameDatabase) {
  QTemporaryDir a, b;
  ASSERT_EQ(runTool(a.path(), {"demo"}), 0);
  DbSettings lite;
  lite.dataDir = a.filePath("data");
  DbSettings other = lite;
  other.dataDir = b.filePath("data");
  ASSERT_TRUE(QDir().mkpath(other.dataDir));
  ASSERT_EQ(::link(QFile::encodeName(lite.sqliteFile()).constData(), QFile::encodeName(other.sqliteFile()).constData()), 0);
  Database db(lite);
  db.connect();
  const qint64 cards = Table(db, "KORTTI").count();
  ASSERT_GT(cards, 0);
  QString out;
  EXPECT_EQ(runTool(a.path(), {"copy", "--to-home", b.path(), "--replace"}, &out), 1);
  EXPECT_TRUE(out.contains("sama tietokanta")) << out.toStdString();
  EXPECT_EQ(Table(db, "KORTTI").count(), cards);
}

// A target home whose data folder links to the source's is the same database.
TEST(CopyTool, LinkedDataFolderIsTheSameDatabase) {
  QTemporaryDir a, b;
  ASSERT_EQ(runTool(a.path(), {"demo"}), 0);
  ASSERT_TRUE(QFile::link(a.filePath("data"), b.filePath("data")));
  DbSettings lite;
  lite.dataDir = a.filePath("data");
  Database db(lite);
  db.connect();
  const qint64 cards = Table(db, "KORTTI").count();
  ASSERT_GT(cards, 0);
  QString out;
  EXPECT_EQ(runTool(a.path(), {"copy", "--to-home", b.path(), "--replace"}, &out), 1);
  EXPECT_TRUE(out.contains("sama tietokanta")) << out.toStdString();
  EXPECT_EQ(Table(db, "KORTTI").count(), cards);
}
