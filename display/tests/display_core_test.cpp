// The follow-up display's core: the names and their timing, the settings, the
// look as data, and the bus; no widgets.
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "busmessage.h"
#include "displaycore.h"
#include "displaylook.h"
#include "displaytests.h"
#include "fakebus.h"
#include "ini.h"
#include "testsupport.h"

using namespace porvali;
using porvali::test::FakeBusServer;
using porvali::test::quick;
using porvali::test::show;
using porvali::test::spin;
using porvali::test::waitFor;

namespace {

// One change of the name line; at counts milliseconds from the start of the Recorder's clock.
struct Seen {
  qint64 at;
  QString name;
  bool visible;
};

// Records every change of the name line with the time it happened.
struct Recorder {
  QElapsedTimer clock;
  QList<Seen> seen;
  // The lambda keeps this and core by reference, so a Recorder must stay where it was built and
  // live for as long as the core may emit changed.
  explicit Recorder(DisplayCore &core) {
    clock.start();
    QObject::connect(&core, &DisplayCore::changed, [this, &core] {
      seen << Seen{clock.elapsed(), core.name().text, core.name().visible};
    });
  }
};

}  // namespace

// Built without start(), so no bus is involved. The interval is already set from the default 10
// seconds although nothing runs the timer yet.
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
  // Lets most of the first period pass, so that a restarted timer would show a clearly larger
  // remaining time than the one read below.
  spin(700);
  ASSERT_TRUE(core.showTimer().isActive());
  const int left = core.showTimer().remainingTime();
  core.handleMessage(show("Bertta", "Yritys B", ""));
  core.handleMessage(show("Cecilia", "", "Huom C"));
  EXPECT_LE(core.showTimer().remainingTime(), left);  // the running time is not restarted
  // The placeholder counts as a name on screen, so even the first one waits.
  EXPECT_EQ(core.queued(), 3);
  EXPECT_EQ(core.name().text, DisplayCore::kSampleName);
  // Four changes are expected: three names and then the hiding of the lines. With one second each
  // they fall at about 1, 2, 3 and 4 seconds, well inside the limit.
  ASSERT_TRUE(waitFor([&] { return rec.seen.size() == 4; }, 8000));

  const QStringList names = {"Anna", "Bertta", "Cecilia", ""};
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
  // The log keeps an empty second line as nothing between two slashes, which is why Cecilia's
  // entry has two spaces there.
  EXPECT_TRUE(core.logLines().contains("Show buffer : Anna / Yritys A / Huom A"));
  EXPECT_TRUE(core.logLines().contains("Show buffer : Cecilia /  / Huom C"));

  // The emptied queue has hidden the placeholder too, so this name takes the direct path and
  // starts the timer itself.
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
  spin(500);
  core.handleMessage(show("Bertta"));
  // Taken right after the replacement, so the later check measures Bertta's own time. With a
  // restart she goes at about 1500 ms on the clock; without one it would be about 1000 ms, only
  // 500 ms after she came.
  const qint64 replacedAt = rec.clock.elapsed();
  EXPECT_EQ(core.name().text, "Bertta");
  EXPECT_EQ(core.queued(), 0);
  // Without the restart Bertta would vanish 1 s after Anna came.
  ASSERT_TRUE(waitFor([&] { return !core.name().visible; }, 3000));
  EXPECT_GE(rec.clock.elapsed() - replacedAt, 900);
  EXPECT_EQ(rec.seen.size(), 3);  // Anna, Bertta, hidden
}

// A message counts only when its kind is Show and the first field after the five header fields is
// exactly OK. The lower-case ok and the other kind Crd differ from a good message in just one
// place each.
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
  // Both modes are tried because they take different paths: one would queue a wrongly accepted
  // message, the other would show it at once.
  for (bool showAll : {true, false}) {
    // One core serves all the cases, since none may leave a trace for the next.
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

// A Show that ends after OK is still accepted: the name line stays visible with empty text, while
// an empty second line or remark hides its label.
TEST(DisplayCore, MissingFieldsCountAsEmpty) {
  DisplayCore core(quick(false), WireCodec::defaultPassPhrase());
  core.handleMessage(BusMessage::parse("Show^Visoro01^Tessera01^-^0^OK"));
  EXPECT_TRUE(core.name().visible);
  EXPECT_EQ(core.name().text, "");
  EXPECT_FALSE(core.secondLine().visible);
  EXPECT_FALSE(core.remark().visible);
  core.handleMessage(BusMessage::parse("Show^Visoro01^Tessera01^-^0^OK^Anna"));
  EXPECT_EQ(core.name().text, "Anna");
  EXPECT_EQ(core.secondLine().text, "");
}

// Hiding also clears the text, so a remark suppressed by ShowRem cannot be read from the line
// either.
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
    core.handleMessage(show("Anna", "Yritys", c.remark));
    EXPECT_EQ(core.remark().visible, c.visible) << c.remark.toStdString() << " " << c.showRem;
    EXPECT_EQ(core.remark().text, c.visible ? c.remark : QString());
  }
}

// Only a lone dash or x, with surrounding spaces ignored, means no fixed text. Xylofoni begins
// with the same letter but is kept whole.
TEST(DisplayCore, FixedTextRuleAndItsSecondLine) {
  struct Case {
    QString text;
    QString fixed;  // expected fixed text, empty for none
  } cases[] = {
      {"", ""}, {"-", ""}, {"x", ""}, {"X", ""}, {" x ", ""}, {"Tervetuloa", "Tervetuloa"}, {"Xylofoni", "Xylofoni"}};
  for (const Case &c : cases) {
    QTemporaryDir dir;
    IniStore ini(dir.filePath("Porvali.ini"));
    ini.writeString("Visoro", "Text", c.text);
    // Without this the placeholder would hold the screen for a full period and the message would
    // only be queued, so the check right after handleMessage would see the old text.
    ini.writeString("Visoro", "ShowAll", "No");
    ini.writeString("Visoro", "ShowTime", "1");
    DisplayCore core(DisplaySettings::read(ini), WireCodec::defaultPassPhrase());
    const bool fixed = !c.fixed.isEmpty();
    EXPECT_EQ(core.secondLineFixed(), fixed) << c.text.toStdString();
    EXPECT_EQ(core.secondLine().text, fixed ? c.fixed : DisplayCore::kSecondPlaceholder);
    core.handleMessage(show("Anna", "Yritys A"));
    EXPECT_EQ(core.secondLine().text, fixed ? c.fixed : QString("Yritys A")) << c.text.toStdString();
  }
}

// Idle hides the second line even when its text is fixed. The next message must bring the fixed
// text back, although its own second field is empty.
TEST(DisplayCore, FixedTextSurvivesTheIdleState) {
  DisplaySettings s = quick(false);
  s.fixedText = "Tervetuloa";
  DisplayCore core(s, WireCodec::defaultPassPhrase());
  core.handleMessage(show("Anna", "ignored"));
  ASSERT_TRUE(waitFor([&] { return !core.name().visible; }, 3000));
  EXPECT_FALSE(core.secondLine().visible);
  core.handleMessage(show("Bertta", ""));
  EXPECT_EQ(core.secondLine().text, "Tervetuloa");
  EXPECT_TRUE(core.secondLine().visible);
}

TEST(DisplaySettings, DefaultsAndBadValues) {
  QTemporaryDir dir;
  IniStore ini(dir.filePath("Porvali.ini"));
  // Nothing has been written yet, so each value here is a default.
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
  // Not a number, so the default of 10 must come back.
  ini.writeString("Visoro", "ShowTime", "kymmenen");
  ini.writeString("Visoro", "ShowAll", "1");  // only YES counts
  ini.writeString("Visoro", "ShowRem", "yes");
  ini.writeString("MessageSrv", "Use", "yes");
  // The two port keys get different numbers, so reading the wrong one would show up as 1111.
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

// The width is the background's width less 10 and less x: 640 - 10 - 30 = 600 and 300 - 10 - 0 =
// 290. At x 635 that would give -5, so the lower limit of 20 applies.
TEST(DisplayLook, DropPutsTheLabelAtThePointAndStretchesIt) {
  EXPECT_EQ(dropLabel(30, 70, 37, 640), QRect(30, 70, 600, 37));
  EXPECT_EQ(dropLabel(0, 0, 37, 300), QRect(0, 0, 290, 37));
  EXPECT_EQ(dropLabel(635, 5, 37, 640).width(), 20);  // never narrower than a handle
}

TEST(DisplayBus, ShowsWhatArrivesOverTheBus) {
  FakeBusServer srv;
  DisplaySettings s = quick(false);
  s.use = true;
  s.port = srv.port();
  DisplayCore core(s, WireCodec::defaultPassPhrase());
  core.start();
  // The greeting must have arrived before the server sends, as it proves that the link is up and
  // that both ends decode each other's lines.
  ASSERT_TRUE(waitFor([&] { return srv.received.contains("Moi^-^Visoro01^-^0^KRUVE^"); }));
  EXPECT_TRUE(core.logLines().contains("Rcv: Login:"));
  srv.send("Show^Visoro01^Tessera01^-^0^OK^Anna Asiakas^Yritys Oy^Muista avain^");
  ASSERT_TRUE(waitFor([&] { return core.name().text == "Anna Asiakas"; }));
  EXPECT_EQ(core.secondLine().text, "Yritys Oy");
  EXPECT_EQ(core.remark().text, "Muista avain");
  EXPECT_TRUE(core.logLines().contains("Rcv: Show^Visoro01^Tessera01^-^0^OK^Anna Asiakas^Yritys Oy^Muista avain^"));
}
