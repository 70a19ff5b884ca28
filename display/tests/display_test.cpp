/*
 * Checks the follow-up display from its core up to the running program. The core tests feed
 * messages straight into handleMessage and watch the changed signal and the show timer; one goes
 * through a real local socket to a small server defined here. The window tests put a DisplayWindow
 * on such a core and a temporary settings file, then look at the labels, the menu, the saved look
 * and the drawn pixels. The last test starts the executable and talks to it through its window
 * caption. Timing tests use one-second periods and accept 900 ms, so they need a running event
 * loop.
 */
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "busmessage.h"
#include "displaycore.h"
#include "displaylook.h"
#include "displaywindow.h"
#include "ini.h"
#include "testsupport.h"
#include "windowmsg.h"

using namespace porvali;
using porvali::test::spin;
using porvali::test::waitFor;

namespace {

// Builds the text form and parses it again, so tests use the same field layout as the bus.
// show("Anna") gives Show^Visoro01^Tessera01^-^0^OK^Anna^^^, with the second line and the remark
// empty.
BusMessage show(const QString &name, const QString &second = {}, const QString &remark = {}) {
  return BusMessage::parse(BuildMessage("Show", "Visoro01", "Tessera01", "-", "0",
                                   "OK^" + name + "^" + second + "^" + remark + "^"));
}

// A snapshot of the name line. The text is copied at the moment of the change, because the core's
// own line is overwritten by the next one.
struct Seen {
  qint64 at;
  QString name;
  bool visible;
};

// Records every change of the name line with the time it happened.
struct Recorder {
  QElapsedTimer clock;
  QList<Seen> seen;
  // Only changes made after this point are recorded, so build it before the first message. It must
  // not be copied or moved, as the connected lambda holds its address.
  explicit Recorder(DisplayCore &core) {
    clock.start();
    QObject::connect(&core, &DisplayCore::changed, [this, &core] {
      seen << Seen{clock.elapsed(), core.name().text, core.name().visible};
    });
  }
};

// One second is the shortest whole ShowTime, which keeps the timing tests brief; the other
// settings stay at their defaults, with the bus unused.
DisplaySettings quick(bool showAll) {
  DisplaySettings s;
  s.showSeconds = 1;
  s.showAll = showAll;
  return s;
}

}  // namespace

// The placeholders are visible text, not an empty screen, and the queue logic treats them as a
// name being shown.
TEST(DisplayCore, StartsWithPlaceholdersAndTheTimerOff) {
  DisplayCore core(DisplaySettings{}, WireCodec::defaultPassPhrase());
  EXPECT_EQ(core.name().text, DisplayCore::kSampleName);
  EXPECT_EQ(core.secondLine().text, DisplayCore::kSecondPlaceholder);
  EXPECT_EQ(core.remark().text, "Huom");
  EXPECT_TRUE(core.name().visible && core.secondLine().visible && core.remark().visible);
  EXPECT_FALSE(core.showTimer().isActive());
  EXPECT_EQ(core.showTimer().interval(), 10000);
}

TEST(DisplayCore, ShowAllShowsThreeQuickNamesOneAfterAnother) {
  DisplayCore core(quick(true), WireCodec::defaultPassPhrase());
  Recorder rec(core);
  core.handleMessage(show("Anna", "Yritys A", "Huom A"));
  // About 300 ms of the first period are left after this, so a restart by the next two messages
  // would lift the remaining time back towards 1000 ms.
  spin(700);
  ASSERT_TRUE(core.showTimer().isActive());
  const int left = core.showTimer().remainingTime();
  core.handleMessage(show("Bertta", "Yritys B", ""));
  core.handleMessage(show("Cecilia", "", "Huom C"));
  EXPECT_LE(core.showTimer().remainingTime(), left);  // the running time is not restarted
  // The placeholder counts as a name on screen, so even the first one waits.
  EXPECT_EQ(core.queued(), 3);
  EXPECT_EQ(core.name().text, DisplayCore::kSampleName);
  ASSERT_TRUE(waitFor([&] { return rec.seen.size() == 4; }, 8000));

  const QStringList names = {"Anna", "Bertta", "Cecilia", ""};
  // Entry 3 is the hiding of the lines: its text is empty and visible is false, while entries 0 to
  // 2 are the names in order of arrival.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(rec.seen[i].name, names[i]);
    EXPECT_EQ(rec.seen[i].visible, i < 3);
    // Each name stays its full ShowTime (timer slack allowed) before the next.
    const qint64 before = i == 0 ? 0 : rec.seen[i - 1].at;
    EXPECT_GE(rec.seen[i].at - before, 900) << "entry " << i;
  }
  EXPECT_EQ(core.queued(), 0);
  EXPECT_FALSE(core.showTimer().isActive());  // idle after the last one
  EXPECT_FALSE(core.secondLine().visible);
  EXPECT_FALSE(core.remark().visible);
  EXPECT_TRUE(core.logLines().contains("Show buffer : Anna / Yritys A / Huom A"));
  EXPECT_TRUE(core.logLines().contains("Show buffer : Cecilia /  / Huom C"));

  // The last period has ended with an empty queue, so the name appears inside handleMessage itself
  // and no waiting is needed before the check.
  core.handleMessage(show("Daniel"));  // idle: nothing on screen, so no waiting
  EXPECT_EQ(core.name().text, "Daniel");
  EXPECT_TRUE(core.showTimer().isActive());
}

TEST(DisplayCore, ShowAllOffReplacesAtOnceAndRestartsTheTime) {
  DisplayCore core(quick(false), WireCodec::defaultPassPhrase());
  Recorder rec(core);
  core.handleMessage(show("Anna", "Yritys A", "Huom A"));
  EXPECT_EQ(core.name().text, "Anna");
  EXPECT_EQ(core.secondLine().text, "Yritys A");
  EXPECT_TRUE(core.showTimer().isActive());
  // Half a period, so that Bertta's end tells the two cases apart: about 1000 ms after her arrival
  // with a restart, about 500 ms without.
  spin(500);
  core.handleMessage(show("Bertta"));
  const qint64 replacedAt = rec.clock.elapsed();
  EXPECT_EQ(core.name().text, "Bertta");
  EXPECT_EQ(core.queued(), 0);
  // Without the restart Bertta would vanish 1 s after Anna came.
  ASSERT_TRUE(waitFor([&] { return !core.name().visible; }, 3000));
  EXPECT_GE(rec.clock.elapsed() - replacedAt, 900);
  EXPECT_EQ(rec.seen.size(), 3);  // Anna, Bertta, hidden
}

// Covers a wrong status, a wrong kind and too few fields. Each case must leave the text, the
// queue, the timer and the count of changed signals as they were.
TEST(DisplayCore, MessagesThatAreNoShowChangeNothing) {
  const QString cases[] = {
      "Show^Visoro01^Tessera01^-^0^NO^Anna^B^C^",
      "Show^Visoro01^Tessera01^-^0^ok^Anna^B^C^",
      "Crd^Visoro01^Tessera01^-^0^OK^Anna^B^C^",
      "Show^Visoro01^Tessera01^-^0",  // five fields
      "Show^Visoro01^Tessera01^OK",   // too few header fields
      "garbage",
      "",
  };
  for (bool showAll : {true, false}) {
    DisplayCore core(quick(showAll), WireCodec::defaultPassPhrase());
    int changes = 0;
    QObject::connect(&core, &DisplayCore::changed, [&] { ++changes; });
    for (const QString &text : cases) {
      core.handleMessage(BusMessage::parse(text));
      EXPECT_EQ(core.name().text, DisplayCore::kSampleName) << text.toStdString();
      EXPECT_EQ(core.queued(), 0);
      EXPECT_FALSE(core.showTimer().isActive());
    }
    EXPECT_EQ(changes, 0);
  }
}

TEST(DisplayCore, MissingFieldsCountAsEmpty) {
  DisplayCore core(quick(false), WireCodec::defaultPassPhrase());
  core.handleMessage(BusMessage::parse("Show^Visoro01^Tessera01^-^0^OK"));
  EXPECT_TRUE(core.name().visible);
  EXPECT_EQ(core.name().text, "");
  EXPECT_FALSE(core.secondLine().visible);
  EXPECT_FALSE(core.remark().visible);
  // The second message replaces the first at once because ShowAll is off; its missing second line
  // again reads as empty text.
  core.handleMessage(BusMessage::parse("Show^Visoro01^Tessera01^-^0^OK^Anna"));
  EXPECT_EQ(core.name().text, "Anna");
  EXPECT_EQ(core.secondLine().text, "");
}

TEST(DisplayCore, RemarkLabelShowsOnlyNonEmptyRemarksWhenShowRemIsOn) {
  struct Case {
    bool showRem;
    QString remark;
    bool visible;
  } cases[] = {{true, "Huom: allergia", true}, {true, "", false}, {false, "Huom: allergia", false}};
  for (const Case &c : cases) {
    DisplaySettings s = quick(false);
    s.showRemark = c.showRem;
    DisplayCore core(s, WireCodec::defaultPassPhrase());
    // In the third case the remark is present but ShowRem is off, and the expected text is empty:
    // the remark is dropped, not merely hidden.
    core.handleMessage(show("Anna", "Yritys", c.remark));
    EXPECT_EQ(core.remark().visible, c.visible) << c.remark.toStdString() << " " << c.showRem;
    EXPECT_EQ(core.remark().text, c.visible ? c.remark : QString());
  }
}

TEST(DisplayCore, FixedTextRuleAndItsSecondLine) {
  struct Case {
    QString text;
    QString fixed;  // expected fixed text, empty for none
  } cases[] = {{"", ""}, {"-", ""}, {"x", ""}, {"X", ""}, {" x ", ""}, {"Tervetuloa", "Tervetuloa"},
               {"Xylofoni", "Xylofoni"}};
  for (const Case &c : cases) {
    // A fresh directory for each case keeps one case's settings out of the next.
    QTemporaryDir dir;
    IniStore ini(dir.filePath("Porvali.ini"));
    ini.writeString("Visoro", "Text", c.text);
    ini.writeString("Visoro", "ShowAll", "No");
    ini.writeString("Visoro", "ShowTime", "1");
    DisplayCore core(DisplaySettings::read(ini), WireCodec::defaultPassPhrase());
    const bool fixed = !c.fixed.isEmpty();
    EXPECT_EQ(core.secondLineFixed(), fixed) << c.text.toStdString();
    // Checked before any message: a fixed text replaces the placeholder from the start, and a
    // later message must not change it.
    EXPECT_EQ(core.secondLine().text, fixed ? c.fixed : DisplayCore::kSecondPlaceholder);
    core.handleMessage(show("Anna", "Yritys A"));
    EXPECT_EQ(core.secondLine().text, fixed ? c.fixed : QString("Yritys A")) << c.text.toStdString();
  }
}

TEST(DisplayCore, FixedTextSurvivesTheIdleState) {
  DisplaySettings s = quick(false);
  s.fixedText = "Tervetuloa";
  DisplayCore core(s, WireCodec::defaultPassPhrase());
  // The second field is given on purpose, to show that a fixed text wins over it.
  core.handleMessage(show("Anna", "ignored"));
  ASSERT_TRUE(waitFor([&] { return !core.name().visible; }, 3000));
  EXPECT_FALSE(core.secondLine().visible);
  core.handleMessage(show("Bertta", ""));
  EXPECT_EQ(core.secondLine().text, "Tervetuloa");
  EXPECT_TRUE(core.secondLine().visible);
}

// Values that are not numbers fall back to the defaults, while a switch that is set to something
// other than yes turns off. So ShowAll goes from its default true to false with the value 1.
TEST(DisplaySettings, DefaultsAndBadValues) {
  QTemporaryDir dir;
  IniStore ini(dir.filePath("Porvali.ini"));
  DisplaySettings d = DisplaySettings::read(ini);
  EXPECT_EQ(d.busName(), "Visoro01");
  EXPECT_EQ(d.showSeconds, 10);
  EXPECT_TRUE(d.showAll);
  EXPECT_TRUE(d.showRemark);
  EXPECT_EQ(d.fieldHeight, 37);
  EXPECT_FALSE(d.use);
  EXPECT_EQ(d.port, 40201);
  EXPECT_EQ(d.pingSeconds, 180);

  ini.writeString("Visoro", "Number", "07");
  ini.writeString("Visoro", "ShowTime", "kymmenen");
  ini.writeString("Visoro", "ShowAll", "1");  // only YES counts
  ini.writeString("Visoro", "ShowRem", "yes");
  ini.writeString("MessageSrv", "Use", "yes");
  ini.writeString("MessageSrv", "ServerPort", "1111");  // not the display's key
  ini.writeString("MessageSrv", "Port", "2222");
  ini.writeString("MessageSrv", "PingTime", "x");
  d = DisplaySettings::read(ini);
  EXPECT_EQ(d.busName(), "Visoro07");
  EXPECT_EQ(d.showSeconds, 10);
  EXPECT_FALSE(d.showAll);
  EXPECT_TRUE(d.showRemark);
  EXPECT_TRUE(d.use);
  EXPECT_EQ(d.port, 2222);
  EXPECT_EQ(d.pingSeconds, 180);
}

namespace {

// A stand-in message server: greets one client and speaks enciphered lines.
struct FakeServer {
  // Built without a pass phrase, so the bus test relies on this matching a codec made from
  // WireCodec::defaultPassPhrase().
  WireCodec codec;
  QTcpServer server;
  QTcpSocket *peer = nullptr;
  QStringList received;
  FakeServer() {
    // Without a port argument the system picks a free one; the test reads it from serverPort().
    server.listen(QHostAddress::LocalHost);
    QObject::connect(&server, &QTcpServer::newConnection, [this] {
      // The socket belongs to the server object and goes with it.
      peer = server.nextPendingConnection();
      QObject::connect(peer, &QTcpSocket::readyRead, [this] {
        while (peer->canReadLine()) received << codec.decode(peer->readLine().trimmed()).value_or("<bad>");
      });
      // The greeting is sent in clear, before any enciphered line; the display's answer to it is
      // what the test waits for.
      peer->write("Login:\r\n");
    });
  }
  // Needs a connected peer, so call it only after something has been received.
  void send(const QString &msg) { peer->write(codec.encode(msg) + "\r\n"); }
};

}  // namespace

TEST(DisplayCore, ShowsWhatArrivesOverTheBus) {
  FakeServer srv;
  DisplaySettings s = quick(false);
  s.use = true;
  s.port = srv.server.serverPort();
  DisplayCore core(s, WireCodec::defaultPassPhrase());
  core.start();
  // Waiting for this line also makes sure that peer is set before send uses it.
  ASSERT_TRUE(waitFor([&] { return srv.received.contains("Moi^-^Visoro01^-^0^KRUVE^"); }));
  EXPECT_TRUE(core.logLines().contains("Rcv: Login:"));
  srv.send("Show^Visoro01^Tessera01^-^0^OK^Anna Asiakas^Yritys Oy^Muista avain^");
  ASSERT_TRUE(waitFor([&] { return core.name().text == "Anna Asiakas"; }));
  EXPECT_EQ(core.secondLine().text, "Yritys Oy");
  EXPECT_EQ(core.remark().text, "Muista avain");
  EXPECT_TRUE(core.logLines().contains("Rcv: Show^Visoro01^Tessera01^-^0^OK^Anna Asiakas^Yritys Oy^Muista avain^"));
}

TEST(DisplayLook, DropPutsTheLabelAtThePointAndStretchesIt) {
  EXPECT_EQ(dropLabel(30, 70, 37, 640), QRect(30, 70, 600, 37));
  EXPECT_EQ(dropLabel(0, 0, 37, 300), QRect(0, 0, 290, 37));
  EXPECT_EQ(dropLabel(635, 5, 37, 640).width(), 20);  // never narrower than a handle
}

TEST(DisplayWindow, ShowsTheCoreAndKeepsItsLookInPoWin) {
  QTemporaryDir dir;
  IniStore winIni(dir.filePath("PoWin.ini"));
  DisplayCore core(quick(false), WireCodec::defaultPassPhrase());
  {
    DisplayWindow w(core, winIni);
    w.resize(640, 200);
    w.show();
    ASSERT_TRUE(waitFor([&] { return w.isVisible(); }));
    EXPECT_EQ(w.windowTitle(), "Seurantanäyttö");
    EXPECT_EQ(w.label(0)->text(), DisplayCore::kSampleName);
    // Markup characters in a name must appear as typed; with a rich text label the tags would
    // vanish and the name would turn bold.
    core.handleMessage(show("<b>Anna</b>", "Yritys", ""));
    EXPECT_EQ(w.label(0)->text(), "<b>Anna</b>");
    EXPECT_EQ(w.label(0)->textFormat(), Qt::PlainText);  // names never become markup
    EXPECT_TRUE(w.label(1)->isVisible());
    EXPECT_FALSE(w.label(2)->isVisible());
    EXPECT_EQ(w.label(0)->height(), 37);

    // A label dropped on the background moves there.
    w.dropLabelAt(2, QPoint(40, 90));
    // The left edge takes 40 and the right margin 10, hence the 50 less than the background's
    // width.
    EXPECT_EQ(w.label(2)->geometry(), QRect(40, 90, w.background()->width() - 50, 37));

    w.setBackgroundColor(QColor("#008000"));
    w.setTextColor(QColor("#ffff00"));
    QFont f("DejaVu Sans");
    f.setPixelSize(31);
    w.setLabelFont(f);
    // closeEvent calls saveState; without it the checks below would find the defaults.
    w.close();  // saves the look
  }
  winIni.reload();
  const DisplayLook look = DisplayLook::load(winIni);
  EXPECT_EQ(look.background, QColor("#008000"));
  EXPECT_EQ(look.textColor, QColor("#ffff00"));
  EXPECT_EQ(look.labels[2].left, 40);
  EXPECT_EQ(look.labels[2].top, 90);
  EXPECT_EQ(look.labels[1].font.pixelSize(), 31);
  // A second window on the same store must take up the saved look in its constructor, so it is
  // checked without being shown.
  DisplayWindow again(core, winIni);
  EXPECT_EQ(again.label(2)->geometry().topLeft(), QPoint(40, 90));
  EXPECT_EQ(again.background()->palette().color(QPalette::Window), QColor("#008000"));
}

TEST(DisplayWindow, LogMenuShowsTheLinkLogAndFullScreenToggles) {
  QTemporaryDir dir;
  IniStore winIni(dir.filePath("PoWin.ini"));
  DisplayCore core(quick(false), WireCodec::defaultPassPhrase());
  DisplayWindow w(core, winIni);
  w.show();
  QStringList items;
  for (QAction *a : w.menu()->actions())
    if (!a->isSeparator()) items << a->text();
  EXPECT_EQ(items, QStringList({"Logi", "Tyhjennä logi", "Font", "Fontiväri", "Taustaväri", "Koko näyttö", "Sulje"}));
  EXPECT_FALSE(w.logView()->isVisible());
  // Index 0 is the log entry and index 1 the clearing entry, so a new entry put before them would
  // break these calls.
  w.menu()->actions()[0]->trigger();
  EXPECT_TRUE(w.logView()->isVisible());
  // A tab has character code 9 and must show up in the log as [9], so control characters stay
  // visible.
  core.log(QString("Rcv: a") + QChar(9) + "b");
  EXPECT_TRUE(w.logView()->toPlainText().contains("Rcv: a[9]b"));
  w.menu()->actions()[1]->trigger();
  EXPECT_TRUE(w.logView()->toPlainText().isEmpty());

  w.resize(500, 180);
  w.setFullScreenMode(true);
  // The window starts 500 wide, so a wider background proves that the full-screen size has really
  // arrived and not just the state flag.
  ASSERT_TRUE(waitFor([&] { return w.isFullScreen() && w.background()->width() > 500; }));
  // Full screen the labels reach across the screen; the stored widths stay.
  EXPECT_EQ(w.label(0)->width(), w.background()->width() - w.look().labels[0].left - 10);
  EXPECT_EQ(w.look().labels[0].width, 600);
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Sent straight to the window, so the test does not depend on keyboard focus.
  QCoreApplication::sendEvent(&w, &escape);  // Escape leaves full screen
  ASSERT_TRUE(waitFor([&] { return !w.isFullScreen(); }));
  EXPECT_FALSE(w.look().fullScreen);
  EXPECT_EQ(w.label(0)->width(), 600);
}

// Renders the display with a name on it; PORVALI_SCREENSHOT=<file> keeps the picture.
TEST(DisplayWindow, RendersWhiteNameOnBlue) {
  QTemporaryDir dir;
  IniStore winIni(dir.filePath("PoWin.ini"));
  DisplaySettings s = quick(false);
  DisplayCore core(s, WireCodec::defaultPassPhrase());
  DisplayWindow w(core, winIni);
  w.resize(640, 180);
  w.show();
  core.handleMessage(show("Anna Asiakas", "Kuntosali Oy", "Muista kausikortti"));
  ASSERT_TRUE(waitFor([&] { return w.isVisible(); }));
  const QImage img = w.grab().toImage();
  ASSERT_FALSE(img.isNull());
  if (!qEnvironmentVariableIsEmpty("PORVALI_SCREENSHOT")) img.save(qEnvironmentVariable("PORVALI_SCREENSHOT"));
  // Two pixels in from the corner is x 638 in a 640 wide window, while a label at left 10 and 600
  // wide ends at x 609, so only background can be there.
  EXPECT_EQ(img.pixelColor(img.width() - 2, img.height() - 2), QColor(Qt::blue));
  int white = 0;
  // Label geometry is relative to the background, which fills the window from its top left corner
  // because the layout has no margins; it can therefore index the picture directly.
  const QRect nameBox = w.label(0)->geometry();
  for (int y = nameBox.top(); y <= nameBox.bottom(); ++y)
    for (int x = nameBox.left(); x <= nameBox.right(); ++x)
      if (img.pixelColor(x, y) == QColor(Qt::white)) ++white;
  EXPECT_GT(white, 100);  // the name is drawn
}

// The program itself: owns its caption, and the close message saves its look.
TEST(VisoroProgram, CloseMessageEndsItAndSavesTheLook) {
  // Messages are addressed by caption, so with another display running the close message could end
  // that one instead.
  if (WindowExists(DisplayCore::kCaption)) GTEST_SKIP() << "a follow-up display already runs here";
  QTemporaryDir dir;
  QProcess visoro;
  visoro.start(VISORO_EXE, {"--home", dir.path()});
  ASSERT_TRUE(visoro.waitForStarted());
  // The program answers messages only once it owns the caption, so posting earlier could miss it.
  ASSERT_TRUE(waitFor([&] { return WindowExists(DisplayCore::kCaption); }));
  EXPECT_TRUE(PostWindowMessage(DisplayCore::kCaption, WindowMsg::Close));
  ASSERT_TRUE(waitFor([&] { return visoro.state() == QProcess::NotRunning; }));
  EXPECT_EQ(visoro.exitCode(), 0);
  // Opened after the program has ended, so it reads the finished file. Blue is the default
  // background, which shows that closing writes the look even when nobody changed it.
  IniStore winIni(dir.filePath("PoWin.ini"));
  EXPECT_EQ(winIni.readString("TfrmVisoroMain", "Color"), "#0000ff");
  EXPECT_TRUE(QString::fromUtf8(visoro.readAllStandardOutput()).isEmpty());  // the log stays in the window
}
