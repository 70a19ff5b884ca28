// The bridge with real programs: Nuntio, card servers Tessera on a real demo
// database, and Pontex, each a separate headless process. Sub-stations are the
// far ends of pseudo-terminal lines.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "pty.h"
#include "windowmsg.h"
#include "stationframe.h"
#include "testsupport.h"

using namespace porvali;
using porvali::test::spin;
using porvali::test::waitFor;

namespace {

const QString kBin = QStringLiteral(PORVALI_BIN_DIR);

// A listening socket on a port the system chose, held from the start: a port
// only looked up as free could be taken by another program before the
// message server binds it. The socket is left open across exec, for the
// message server to take as its systemd socket.
class HeldPort {
 public:
  HeldPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd_, 64) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
      close();
      return;
    }
    port_ = ntohs(addr.sin_port);
  }
  ~HeldPort() { close(); }
  HeldPort(const HeldPort &) = delete;
  HeldPort &operator=(const HeldPort &) = delete;
  int fd() const { return fd_; }
  quint16 port() const { return port_; }
  // Once the server has its own copy: other programs started later must not hold it.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  quint16 port_ = 0;
};

// Whether process `pid` has `path` open: a program has its serial line once
// it holds the device (it may have to retry while another holds its lock).
bool holdsOpen(qint64 pid, const QString &path) {
  const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
  for (const QFileInfo &fd : fds.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
    if (fd.symLinkTarget() == path) return true;
  return false;
}

// A card frame as a sub-station writes it.
QString cardAt(const QString &digits, QChar node, QChar seq) {
  CardFrameSpec spec;
  spec.node = node;
  spec.sequence = seq;
  spec.trackDigits = digits;
  return BuildCardFrame(spec);
}

// A frame read from a line and when it came.
struct Seen {
  QString text;
  qint64 atMs;
};

// The far end of a serial line: what the program wrote, split into frames.
class Station {
 public:
  void send(const QString &frame) { pty.write(stationBytes(frame)); }
  // Reads until `count` frames have come in all or the time is up.
  const QList<Seen> &read(int count, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (frames_.size() < count && t.elapsed() < timeoutMs) {
      spin(5);
      pending_ += pty.read(0);
      for (int end; (end = pending_.indexOf('&')) >= 0; pending_.remove(0, end + 1)) {
        const int start = pending_.lastIndexOf('%', end);
        frames_.append(
            {stationText(start < 0 ? pending_.left(end + 1) : pending_.mid(start, end - start + 1)), clock_.elapsed()});
      }
    }
    return frames_;
  }
  // Reads until node's answer to `seq` has come, then `settleMs` longer to
  // catch any answer that should not come.
  QStringList awaitAnswers(QChar node, QChar seq, int settleMs = 700, int timeoutMs = 8000) {
    QElapsedTimer t;
    t.start();
    while (answersTo(node, seq).isEmpty() && t.elapsed() < timeoutMs) read(frames_.size() + 1, 50);
    read(frames_.size() + 99, settleMs);
    return answersTo(node, seq);
  }
  // The access answers among the frames: to `node` with the card's sequence.
  QStringList answersTo(QChar node, QChar seq) const {
    QStringList out;
    for (const Seen &s : frames_)
      if (s.text.size() > 4 && s.text[1] == node && s.text[3] == seq) out << s.text;
    return out;
  }
  void startClock() { clock_.start(); }
  PtyPair pty;

 private:
  QByteArray pending_;
  QList<Seen> frames_;
  QElapsedTimer clock_;
};

// The answer without its sequence character and check digits: what the card
// server decided for the card at that node.
QString decision(const QString &answer) {
  const int hash = answer.indexOf('#');
  return answer.left(3) + answer.mid(4, hash - 4);
}

// One installation in a scratch folder: its Porvali.ini, a demo database and
// the programs started from the build.
class Installation {
 public:
  explicit Installation(const QString &pontexKeys, const QByteArray &defaultsKeys = {}) {
    QDir(home.path()).mkpath("tmp");
    const QByteArray ini = "[Defaults]\r\nTessera=01\r\nCompanyNumbers=1234\r\nLcdTime=3\r\nLcdTimeDelay=1500\r\n" +
                           defaultsKeys +
                           "[Tessera01]\r\nRS485=YES\r\nCommPort=" + tesseraLine.pty.slavePath().toLocal8Bit() +
                           "\r\n"
                           "[Pontex]\r\nPontex=01\r\nCommPort=" +
                           pontexLine.pty.slavePath().toLocal8Bit() + "\r\n" + pontexKeys.toLocal8Bit() +
                           "[MessageSrv]\r\nUse=YES\r\nServerAddress=127.0.0.1\r\nServerPort=" +
                           QByteArray::number(nuntioPort.port()) + "\r\n";
    QFile f(home.filePath("Porvali.ini"));
    f.open(QIODevice::WriteOnly);
    f.write(ini);
    f.close();
    tool({"init"});
    tool({"demo"});
  }
  ~Installation() {
    for (auto &[name, p] : programs_) {
      p->terminate();
      if (!p->waitForFinished(5000)) p->kill();
      p->waitForFinished(2000);
    }
  }

  void tool(const QStringList &args) {
    QProcess p;
    p.start(kBin + "/porvali-db", QStringList{"--home", home.path()} + args);
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
  }

  // Starts a program headless; `name` keys its output.
  void start(const QString &name, const QString &program, const QStringList &extra = {}) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PORVALI_RUN_DIR", home.filePath("tmp"));  // window captions of this installation only
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(p.get(), &QProcess::readyRead, [this, name, raw = p.get()] { output_[name] += raw->readAll(); });
    const QStringList args = QStringList{"--headless", "--home", home.path()} + extra;
    if (program == QLatin1String("Nuntio") && nuntioPort.fd() >= 0) {
      // The held socket as the server's systemd socket (descriptor 3, for this process).
      p->start("/bin/sh",
               QStringList{
                   "-c",
                   QStringLiteral("exec 3<&%1; export LISTEN_PID=$$ LISTEN_FDS=1; exec \"$0\" \"$@\"").arg(nuntioPort.fd()),
                   kBin + "/" + program} +
                   args);
    } else {
      p->start(kBin + "/" + program, args);
    }
    ASSERT_TRUE(p->waitForStarted(5000)) << program.toStdString();
    if (program == QLatin1String("Nuntio")) nuntioPort.close();
    programs_[name] = std::move(p);
  }
  QString output(const QString &name) const {
    auto it = output_.find(name);
    return it == output_.end() ? QString() : QString::fromUtf8(it->second);
  }
  QProcess *process(const QString &name) { return programs_.at(name).get(); }
  bool waitOutput(const QString &name, const QString &text, int timeoutMs = 15000) {
    return waitFor([&] { return output(name).contains(text); }, timeoutMs);
  }
  int countOutput(const QString &name, const QString &text) const { return output(name).count(text); }

  // Nuntio first, then the card servers (`extraServers` besides Tessera01) and
  // the bridge, each logged in before the next starts. The order matters: the
  // message server serves the second receiver of "A&B" only from connections
  // that came after A's, so Tessera01 must log in before the local server.
  void startAll(const QStringList &extraServers = {}) {
    start("Nuntio", "Nuntio");
    ASSERT_TRUE(waitOutput("Nuntio", "kuuntelee porttia")) << output("Nuntio").toStdString();
    ASSERT_TRUE(output("Nuntio").contains("(systemd:n pistoke)")) << output("Nuntio").toStdString();  // the held port
    startLoggedIn("Tessera01", "Tessera");
    ASSERT_TRUE(holdsLine("Tessera01", tesseraLine)) << output("Tessera01").toStdString();
    for (const QString &no : extraServers) startLoggedIn("Tessera" + no, "Tessera", {"/SRVNO=" + no});
    startLoggedIn("Pontex", "Pontex");
    ASSERT_TRUE(holdsLine("Pontex", pontexLine)) << output("Pontex").toStdString();
    spin(300);  // the last login reaches the message server
    tesseraLine.startClock();
    pontexLine.startClock();
  }
  void startLoggedIn(const QString &name, const QString &program, const QStringList &extra = {}) {
    start(name, program, extra);
    ASSERT_TRUE(waitOutput(name, "Snd: Moi^")) << name.toStdString() << ": " << output(name).toStdString();
    spin(100);
  }

  // Cards sent before the program opened its line would be lost.
  bool holdsLine(const QString &name, const Station &line) {
    const qint64 pid = process(name)->processId();
    return waitFor([&] { return holdsOpen(pid, line.pty.slavePath()); }, 15000);
  }

  QTemporaryDir home;
  Station tesseraLine, pontexLine;
  HeldPort nuntioPort;  // before the ini, which names its port

 private:
  std::map<QString, std::unique_ptr<QProcess>> programs_;
  std::map<QString, QByteArray> output_;
};

}  // namespace

TEST(BridgeEndToEnd, CardsAtEitherLineGetTheSameDecision) {
  Installation site("MasterTessera=01\r\n");
  ASSERT_NO_FATAL_FAILURE(site.startAll());

  // Accepted (period card), accepted with a receipt (balance card), refused
  // (no right at the place), each read at node B of both lines.
  const struct {
    QString digits;
    bool accepted;
  } cards[] = {{"0001", true}, {"0003", true}, {"0095", false}};
  QChar seq = '1';
  for (const auto &card : cards) {
    site.tesseraLine.send(cardAt(card.digits, 'B', seq));
    site.pontexLine.send(cardAt(card.digits, 'B', seq));
    const QStringList own = site.tesseraLine.awaitAnswers('B', seq, 0);
    const QStringList bridged = site.pontexLine.awaitAnswers('B', seq);
    ASSERT_EQ(own.size(), 1) << card.digits.toStdString();
    ASSERT_EQ(bridged.size(), 1) << card.digits.toStdString();
    EXPECT_EQ(decision(own[0]), decision(bridged[0])) << card.digits.toStdString();
    EXPECT_EQ(own[0].contains("V#"), !card.accepted) << own[0].toStdString();
    EXPECT_TRUE(AnswerChecksumOk(bridged[0])) << bridged[0].toStdString();
    seq = QChar(seq.unicode() + 1);
  }
  EXPECT_TRUE(site.output("Pontex").contains("Virhe: "));
}

TEST(BridgeEndToEnd, BridgeLineGetsTheAnswerAtOnceAndTheLcdPageAfterItsDelay) {
  Installation site("MasterTessera=01\r\n");
  ASSERT_NO_FATAL_FAILURE(site.startAll());
  // The balance card at 01B: accepted and charged; a receipt is due on printer P.
  site.pontexLine.send(cardAt("0003", 'B', '4'));
  const QList<Seen> frames = site.pontexLine.read(99, 5000);
  ASSERT_FALSE(frames.isEmpty());
  QString kinds;
  for (const Seen &s : frames) {
    const QString body = s.text.mid(s.text.size() > 4 && s.text[4] == 'D' ? 5 : 4);
    kinds += s.text.startsWith("%B04") ? 'A' : body.startsWith('C') ? 'L' : body.startsWith('E') ? 'P' : '?';
    EXPECT_TRUE(AnswerChecksumOk(s.text)) << s.text.toStdString();
  }
  // The answer first; the receipt's printer lines from
  // 700 ms on, 120 ms apart; the first LCD page of an accepted card after
  // LcdTimeDelay (1500 ms).
  ASSERT_TRUE(QRegularExpression("^AP+L").match(kinds).hasMatch()) << kinds.toStdString();
  const qint64 t0 = frames[0].atMs;
  const int lcd = kinds.indexOf('L');
  // Which wait a code gets is checked on the bridge's timer (BridgeAnswers); here
  // only that the page does not come before it.
  EXPECT_GE(frames[lcd].atMs - t0, 1350);
  for (int i = 1; i < lcd; ++i) {
    EXPECT_GE(frames[i].atMs - t0, 600);
    if (i > 1) {
      EXPECT_GE(frames[i].atMs - frames[i - 1].atMs, 100);
    }
  }
  const QString bridged = site.pontexLine.answersTo('B', '4').value(0);
  EXPECT_TRUE(bridged.contains("*#")) << bridged.toStdString();  // accepted
}

TEST(BridgeEndToEnd, MasterAndLocalCardServerBothAnswerOnTheBridgeLine) {
  Installation site("MasterTessera=01\r\nLocalTessera=02\r\n");
  ASSERT_NO_FATAL_FAILURE(site.startAll({"02"}));
  site.pontexLine.send(cardAt("0001", 'B', '1'));
  site.pontexLine.awaitAnswers('B', '1');
  site.pontexLine.read(99, 1000);
  const QStringList answers = site.pontexLine.answersTo('B', '1');
  ASSERT_EQ(answers.size(), 2) << site.output("Pontex").toStdString() << site.output("Tessera02").toStdString();
  EXPECT_EQ(decision(answers[0]), decision(answers[1]));
  EXPECT_TRUE(site.output("Pontex").contains("Snd: Crd^Tessera01&Tessera02^Pontex01^"));
}

TEST(BridgeEndToEnd, SecondServerRechecksEachRefusalOnceAndNeverAnAcceptance) {
  Installation site("MasterTessera=01\r\nMasterSndTessera=03\r\n");
  ASSERT_NO_FATAL_FAILURE(site.startAll({"03"}));
  const QString recheck = "tarkistettavaksi Tessera03";

  site.pontexLine.send(cardAt("0095", 'B', '1'));  // refused: re-checked once
  EXPECT_EQ(site.pontexLine.awaitAnswers('B', '1', 1000).size(), 1);
  EXPECT_EQ(site.countOutput("Pontex", recheck), 1);
  EXPECT_TRUE(site.waitOutput("Tessera03", "Käsitellään"));  // the second server decided it

  site.pontexLine.send(cardAt("0001", 'B', '2'));  // accepted: code 0, no re-check
  EXPECT_EQ(site.pontexLine.awaitAnswers('B', '2', 1000).size(), 1);
  EXPECT_EQ(site.countOutput("Pontex", recheck), 1);

  site.pontexLine.send(cardAt("0092", 'B', '3'));  // a later refusal: again once
  const QStringList later = site.pontexLine.awaitAnswers('B', '3', 1000);
  ASSERT_EQ(later.size(), 1);
  EXPECT_TRUE(later[0].contains("V#")) << later[0].toStdString();
  EXPECT_EQ(site.countOutput("Pontex", recheck), 2);
}

TEST(BridgeEndToEnd, CashTicketMessageReachesTheMasterAndTheCloseMessageAndSigtermStopTheBridge) {
  Installation site("MasterTessera=01\r\n", "PrinterNode=P\r\n");
  ASSERT_NO_FATAL_FAILURE(site.startAll());
  const QByteArray oldRunDir = qgetenv("PORVALI_RUN_DIR");
  qputenv("PORVALI_RUN_DIR", QFile::encodeName(site.home.filePath("tmp")));  // this installation's captions
  const bool posted = PostWindowMessage("PontexServeri", WindowMsg::CashTicket);
  EXPECT_TRUE(posted);
  EXPECT_TRUE(site.waitOutput("Tessera01", "Rcv: Crd^Tessera01^Pontex01^-^0^P^KLIP^01^"))
      << site.output("Tessera01").toStdString();
  EXPECT_TRUE(site.output("Pontex").contains("Tulostetaan käteislippu...Lippuprintteri=01P"));

  EXPECT_TRUE(PostWindowMessage("PontexServeri", WindowMsg::Close));
  qputenv("PORVALI_RUN_DIR", oldRunDir);
  QProcess *pontex = site.process("Pontex");
  ASSERT_TRUE(pontex->waitForFinished(5000));
  EXPECT_EQ(pontex->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(pontex->exitCode(), 0);

  site.start("Pontex2", "Pontex");  // SIGTERM stops it cleanly as well
  ASSERT_TRUE(site.waitOutput("Pontex2", "Snd: Moi^"));
  site.process("Pontex2")->terminate();
  ASSERT_TRUE(site.process("Pontex2")->waitForFinished(5000));
  EXPECT_EQ(site.process("Pontex2")->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(site.process("Pontex2")->exitCode(), 0);
}
