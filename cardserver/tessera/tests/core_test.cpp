#include <QFile>
#include <algorithm>
#include <memory>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "database.h"
#include "dbfixture.h"
#include "generate.h"
#include "ini.h"
#include "param.h"
#include "pty.h"
#include "stationframe.h"
#include "msgclient.h"
#include "nuntiocore.h"
#include "tesseracore.h"
#include "testsupport.h"

using namespace porvali;
using porvali::test::waitFor;

namespace {

// A card server home: settings, a serial line that is one end of a
// pseudo-terminal, and a database with the demo facility.
struct Site {
  // Members are destroyed in reverse order, so the folder goes last, after the line. The line must
  // exist before the constructor body, which writes its device path into the ini file.
  QTemporaryDir home;
  PtyPair line;
  db::DbSettings dbSettings;
  // Set only for a scratch PostgreSQL database, which would otherwise stay on the server after the
  // test.
  bool dropAfter = false;

  explicit Site(bool postgres = false) {
    QFile ini(home.filePath("Porvali.ini"));
    ini.open(QIODevice::WriteOnly);
    // The RS485 key under [Tessera01] makes TesseraSettings::read() choose that section instead of
    // RS232C. The company number is the one the demo data is filled with.
    ini.write("[Defaults]\r\nTessera=01\r\nCompanyNumbers=1234\r\n[Tessera01]\r\nRS485=YES\r\nCommPort=" +
              line.slavePath().toLocal8Bit() + "\r\n");
    ini.close();
    dbSettings = db::DbSettings::fromIni(store(), home.path());
    if (postgres) {
      dbSettings = db::test::pgServer(db::test::scratchName());
      dropAfter = true;
    }
    makeDatabase();
  }
  ~Site() {
    // The drop goes through the "postgres" database, because PostgreSQL refuses to drop the
    // database a session is connected to.
    if (dropAfter) db::Database::dropPgDatabase(db::test::pgServer("postgres"), dbSettings.pgDatabaseName());
  }
  IniStore store() const { return IniStore(home.filePath("Porvali.ini")); }
  // Also called in the middle of the watchdog test, to bring a dropped database back under the
  // same name.
  void makeDatabase() {
    db::Database db(dbSettings);
    db.create();
    db.createSchema();
    db::fillDemo(db, "1234", QDate::currentDate());
  }
  TesseraSettings settings() const {
    TesseraSettings s = TesseraSettings::read(store(), {}, home.path());
    // read() derives the database from the ini file, which knows nothing of the scratch PostgreSQL
    // database, so the settings chosen in the constructor are put back here.
    s.database = dbSettings;
    return s;
  }
};

QString frameFor(const QString &digits, QChar node = 'B', QChar seq = '1', QChar type = 'D', bool badXor = false) {
  CardFrameSpec spec;
  spec.node = node;
  spec.sequence = seq;
  spec.type = type;
  spec.trackDigits = digits;
  spec.breakFrameCheck = badXor;
  return BuildCardFrame(spec);
}

// Answer frames that have arrived on the line, in order.
QStringList answersIn(const QByteArray &bytes) {
  QStringList frames;
  // "&" ends a frame and "%" starts an answer. Anything before the "%" is dropped, and the "&"
  // that split() removed is put back: "xx%B01D...&" gives "%B01D...&".
  for (const QString &f : stationText(bytes).split('&', Qt::SkipEmptyParts))
    if (f.contains('%')) frames << f.mid(f.indexOf('%')) + '&';
  return frames;
}

struct Running {
  Site &site;
  TesseraCore core;
  QByteArray received;
  explicit Running(Site &s) : site(s), core(s.settings(), WireCodec::defaultPassPhrase()) { core.logLines().visible = true; }
  QStringList waitAnswers(int n) {
    waitFor([&] {
      received += site.line.read(0);
      return answersIn(received).size() >= n;
    });
    return answersIn(received);
  }
};

}  // namespace

TEST(Tessera, FramesInAnswersOutInOrder) {
  Site site;
  ASSERT_TRUE(site.line.ok());
  Running t(site);
  ASSERT_TRUE(t.core.start()) << t.core.startError().toStdString();
  EXPECT_TRUE(t.core.serialStatus().startsWith("Com/dev/pts/"));

  // Noise, CR and LF between frames; two frames in one write.
  const QString first = frameFor("12345678", 'B', '1'), second = frameFor("5678", 'C', '2', 'A');
  site.line.write(stationBytes("\x01noise\r\n" + first + "\r\n" + second));
  QStringList answers = t.waitAnswers(2);
  ASSERT_EQ(answers.size(), 2);
  EXPECT_TRUE(answers[0].startsWith("%B01D")) << answers[0].toStdString();
  EXPECT_TRUE(answers[1].startsWith("%C02")) << answers[1].toStdString();  // type A: no letter
  for (const QString &a : answers) EXPECT_TRUE(AnswerChecksumOk(a)) << a.toStdString();

  // A broken frame check is refused without node, sequence and type.
  site.line.write(stationBytes(frameFor("12345678", 'B', '3', 'D', true)));
  answers = t.waitAnswers(3);
  ASSERT_EQ(answers.size(), 3);
  EXPECT_TRUE(answers[2].startsWith("%0V#")) << answers[2].toStdString();
  EXPECT_TRUE(AnswerChecksumOk(answers[2]));

  // A long run without "&" neither crashes nor blocks the next frame.
  site.line.write(QByteArray(300, 'x'));
  // The 300 characters had no "&" after them, so this frame follows them directly on the line; its
  // node and sequence must still come back in the answer.
  site.line.write(stationBytes(frameFor("12345678", 'D', '4')));
  answers = t.waitAnswers(4);
  ASSERT_EQ(answers.size(), 4);
  EXPECT_TRUE(answers[3].startsWith("%D04D")) << answers[3].toStdString();
  EXPECT_TRUE(t.core.logLines().lines().join('\n').contains("Vastaus=%D04D"));
}

TEST(Tessera, StartParamsFromTheDatabase) {
  Site site;
  {
    // The inner scope closes this connection before the core is started.
    db::Database db(site.dbSettings);
    db.connect();
    db::WriteParamInt(db, "KausiVrk", 2);
    db::WriteParamInt(db, "Finger", 1);
  }
  Running t(site);
  ASSERT_TRUE(t.core.start());
  EXPECT_EQ(t.core.startParams().kausiVrk, 2);
  EXPECT_EQ(t.core.startParams().kAikaRaja, 0);  // no row
  EXPECT_TRUE(t.core.startParams().finger);
  EXPECT_EQ(t.core.startParams().cashCard, "EI KAYTOSSA");
}

TEST(Tessera, MissingDatabaseStopsTheStart) {
  Site site;
  TesseraSettings s = site.settings();
  // Only the copy is changed. The serial line stays usable, so the database name is the one thing
  // that can stop the start.
  s.database.alias = "NOSUCH";
  TesseraCore core(s, WireCodec::defaultPassPhrase());
  EXPECT_FALSE(core.start());
  EXPECT_TRUE(core.startError().startsWith("Yhteys NOSUCH-kantaan ei onnistu. ")) << core.startError().toStdString();
  // The ini file has no [Directory] Log key, so the log folder falls back to the home folder.
  QFile log(site.home.filePath("Tessera_virhe.log"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(log.readAll());
  EXPECT_TRUE(text.startsWith("Tessera Log\n===="));
  EXPECT_TRUE(text.contains("Yhteys kantaan ei muodostu..."));
}

TEST(Tessera, WatchdogRefusesWhileTheDatabaseIsGoneAndRecovers) {
  // The test has to drop the database under a running core, so it needs a PostgreSQL server.
  if (!db::test::pgWanted()) GTEST_SKIP() << "PORVALI_TEST_PG not set";
  Site site(true);
  Running t(site);
  ASSERT_TRUE(t.core.start()) << t.core.startError().toStdString();

  db::Database::dropPgDatabase(db::test::pgServer("postgres"), site.dbSettings.pgDatabaseName());
  site.line.write(stationBytes(frameFor("12345678", 'B', '1')));
  QStringList answers = t.waitAnswers(1);
  ASSERT_EQ(answers.size(), 1);
  EXPECT_TRUE(answers[0].startsWith("%B01DA1BYV#")) << answers[0].toStdString();
  const QString memo = t.core.logLines().lines().join('\n');
  EXPECT_TRUE(memo.contains("Tietokantayhteys ei toimi, avataan uusi..."));
  EXPECT_TRUE(memo.contains("Tietokantayhteysvirhe : "));
  EXPECT_TRUE(memo.contains("Yhteys tietokantaserveriin ei aukea..."));

  site.makeDatabase();  // the database is back
  site.line.write(stationBytes(frameFor("12345678", 'B', '2')));
  // The earlier refusal is still counted, so the answer to the second frame is number 2.
  answers = t.waitAnswers(2);
  ASSERT_EQ(answers.size(), 2);
  EXPECT_FALSE(answers[1].contains("A1BYV")) << answers[1].toStdString();
  EXPECT_TRUE(answers[1].startsWith("%B02D"));
}

// The line is a link, as /dev/serial/by-id names are: a new pseudo-terminal
// behind the same name stands for an adapter plugged back in.
struct LinkedLine {
  QString link;
  std::unique_ptr<PtyPair> pty;
  explicit LinkedLine(const QString &path) : link(path) {}
  void plugIn() {
    pty = std::make_unique<PtyPair>();
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(pty->slavePath(), link));
  }
  void unplug() {
    pty.reset();
    QFile::remove(link);
  }
  // Sends a card and waits for its answer frame.
  QStringList answerTo(const QString &frame, int timeoutMs) {
    pty->write(stationBytes(frame));
    QByteArray got;
    waitFor(
        [&] {
          got += pty->read(0);
          return !answersIn(got).isEmpty();
        },
        timeoutMs);
    return answersIn(got);
  }
};

// Counts log lines rather than searching for one, so that the tests can prove a message was logged
// exactly once.
int linesWith(const QStringList &memo, const QString &text) {
  return int(std::count_if(memo.begin(), memo.end(), [&](const QString &l) { return l.contains(text); }));
}

TEST(TesseraLine, MissingAtStartIsRetriedAndAnsweredOnceItAppears) {
  Site site;
  LinkedLine line(site.home.filePath("ttyUSB-link"));
  TesseraSettings s = site.settings();
  s.serial.commPort = line.link;
  TesseraCore core(s, WireCodec::defaultPassPhrase());
  core.logLines().visible = true;
  core.lineKeeper().setRetryInterval(200);
  ASSERT_TRUE(core.start()) << core.startError().toStdString();  // serving without its line
  EXPECT_FALSE(core.comPort().isOpen());
  porvali::test::spin(700);  // several retries, one log line
  EXPECT_EQ(linesWith(core.logLines().lines(), "Sarjaportin avaus ei onnistu: " + line.link), 1)
      << core.logLines().lines().join('\n').toStdString();

  line.plugIn();
  const QStringList answers = line.answerTo(frameFor("12345678", 'B', '1'), 5000);
  ASSERT_EQ(answers.size(), 1) << core.logLines().lines().join('\n').toStdString();
  EXPECT_TRUE(answers[0].startsWith("%B01D")) << answers[0].toStdString();
  EXPECT_EQ(linesWith(core.logLines().lines(), "on taas auki"), 1);
  core.stop();
  QFile log(site.home.filePath("Tessera_virhe.log"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(log.readAll());
  EXPECT_TRUE(text.contains("Sarjaportin avaus ei onnistu: " + line.link));
  EXPECT_TRUE(text.contains("Sarjaportti " + line.link + " on taas auki"));
}

TEST(TesseraLine, ALineThatVanishesWhileRunningComesBack) {
  Site site;
  LinkedLine line(site.home.filePath("ttyUSB-link"));
  line.plugIn();
  TesseraSettings s = site.settings();
  s.serial.commPort = line.link;
  TesseraCore core(s, WireCodec::defaultPassPhrase());
  core.logLines().visible = true;
  core.lineKeeper().setRetryInterval(200);
  ASSERT_TRUE(core.start()) << core.startError().toStdString();
  // Proves that the line worked before it is pulled out, so what follows is a loss and not a
  // failed first opening.
  ASSERT_EQ(line.answerTo(frameFor("12345678", 'B', '1'), 5000).size(), 1);

  line.unplug();  // the other end closes and the name goes away
  ASSERT_TRUE(waitFor([&] { return linesWith(core.logLines().lines(), "Sarjaportti katosi") == 1; }, 5000))
      << core.logLines().lines().join('\n').toStdString();
  EXPECT_FALSE(core.comPort().isOpen());
  porvali::test::spin(600);
  EXPECT_EQ(linesWith(core.logLines().lines(), "Sarjaportti katosi"), 1);  // logged once, not at every retry
  // The line opened at the start, and the failed retries after a loss are not reported as failed
  // openings either: the loss message stands for them.
  EXPECT_EQ(linesWith(core.logLines().lines(), "Sarjaportin avaus ei onnistu"), 0);

  line.plugIn();
  const QStringList answers = line.answerTo(frameFor("12345678", 'C', '2'), 5000);
  ASSERT_EQ(answers.size(), 1) << core.logLines().lines().join('\n').toStdString();
  EXPECT_TRUE(answers[0].startsWith("%C02D")) << answers[0].toStdString();
  EXPECT_EQ(linesWith(core.logLines().lines(), "on taas auki"), 1);
}

// The web program hears of a lost sub-station line and of its return.
TEST(TesseraLine, TheWebProgramHearsOfALostLine) {
  NuntioSettings ns;
  ns.port = 0;
  NuntioCore nuntio(ns, WireCodec::defaultPassPhrase());
  ASSERT_TRUE(nuntio.start());
  const WireCodec codec(WireCodec::defaultPassPhrase());
  TMsgClient web(codec);
  QStringList heard;
  QObject::connect(&web, &TMsgClient::received, [&](const BusMessage &m) { heard << m.text(); });
  web.Configure("Portivo01", "127.0.0.1", nuntio.serverPort(), true, 180);
  web.Connect();
  ASSERT_TRUE(waitFor([&] { return web.isConnected(); }, 5000));

  Site site;
  LinkedLine line(site.home.filePath("ttyUSB-link"));
  line.plugIn();
  TesseraSettings s = site.settings();
  s.serial.commPort = line.link;
  s.busUse = true;
  s.busPort = nuntio.serverPort();
  TesseraCore core(s, WireCodec::defaultPassPhrase());
  core.lineKeeper().setRetryInterval(200);
  ASSERT_TRUE(core.start()) << core.startError().toStdString();
  ASSERT_TRUE(waitFor([&] { return core.bus().isConnected(); }, 5000));
  line.unplug();
  ASSERT_TRUE(waitFor([&] { return !heard.filter("Door^Portivo01^Tessera01^-^0^Line^Down^").isEmpty(); }, 5000))
      << heard.join('\n').toStdString();
  EXPECT_TRUE(heard.filter("^Line^Down^").first().contains(line.link));
  line.plugIn();
  ASSERT_TRUE(waitFor([&] { return !heard.filter("Door^Portivo01^Tessera01^-^0^Line^Up^").isEmpty(); }, 5000))
      << heard.join('\n').toStdString();
  core.stop();
}
