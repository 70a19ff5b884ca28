// The bridge behind the real message server, on a pseudo-terminal line, with
// stand-in card servers answering its card events.
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <gtest/gtest.h>

#include "bridgefixture.h"
#include "ini.h"
#include "windowmsg.h"

using namespace porvali;
using namespace porvali::test;

namespace {

// Answers every card event with an answer frame for the card's node and sequence.
void answerEveryCard(StandInCardServer &s, bool accept, int refusalCode = 1) {
  s.onMessage = [accept, refusalCode](StandInCardServer &srv, const QStringList &f) {
    // Field 0 is the message kind, 2 the sender, 5 the frame and 6 the mark "OK" that tells a card
    // event from answers, pages and printer lines. Without the check those would be answered too.
    if (f.value(0) != "Crd" || f.value(6) != "OK") return;
    const QString frame = f[5];
    // Characters 2 and 3 of the card frame are the node and the sequence, and the answer must
    // carry both. An acceptance goes with code 0, a refusal with refusalCode, 1 unless the test
    // gives another.
    srv.answer(f[2], AccessAnswer(frame[2], frame[3], accept), "ANS", accept ? 0 : refusalCode);
  };
}

}  // namespace

// Follows one read from the line to the bus and checks the event field by field: 1 and 2 are
// receiver and sender, 5 the unchanged frame, 7 the server number that also ends the name Pontex1,
// and 9 "So=" plus the name digitoName() builds from "01".
TEST(BridgeForwarding, CardFrameGoesToTheMasterWithServerNumberAndFingerprintName) {
  BridgeSite site;
  auto &tessera = site.addCardServer("Tessera1");
  ASSERT_TRUE(site.online({"Pontex1", "Tessera1"}));

  const QString frame = CardFrame("1234567890123456", 'C', '4');
  site.sendFromStation("\r\n" + frame);  // line noise before the frame is dropped
  ASSERT_TRUE(waitFor([&] { return !tessera.ofKind("Crd").isEmpty(); }));
  const QStringList f = tessera.ofKind("Crd").first();
  EXPECT_EQ(f.value(1), "Tessera1");
  EXPECT_EQ(f.value(2), "Pontex1");
  EXPECT_EQ(f.value(5), frame);
  EXPECT_EQ(f.value(6), "OK");
  EXPECT_EQ(f.value(7), "1");
  EXPECT_EQ(f.value(8), "");
  EXPECT_EQ(f.value(9), "So=Digito01");
  EXPECT_EQ(site.core->RememberedFrame, frame);
  EXPECT_TRUE(site.logHas("Käsitellään=" + frame));
  EXPECT_TRUE(site.logHas("Kortti=1234567890123456 Lyhythaku="));
  EXPECT_TRUE(site.logHas(" Node=1C"));
}

TEST(BridgeForwarding, BrokenFrameAndBusEventsAreForwardedLikeLocalReads) {
  BridgeSite site([](PontexSettings &s) { s.cardSenders.add("TEMPRA7"); });
  auto &tessera = site.addCardServer("Tessera1");
  auto &tempra = site.addCardServer("TEMPRA7");
  ASSERT_TRUE(site.online({"Pontex1", "Tessera1", "TEMPRA7"}));

  CardFrameSpec broken;
  broken.trackDigits = "5555";
  // The frame's own check is spoiled on purpose. The bridge still forwards such a frame unchanged,
  // so a card server sees the bad read as it came.
  broken.breakFrameCheck = true;
  const QString bad = BuildCardFrame(broken);
  site.sendFromStation(bad);
  const QString viaBus = CardFrame("777", 'D', '2');
  tempra.send("Crd", "Pontex1", viaBus + "^OK^x^");
  ASSERT_TRUE(waitFor([&] { return tessera.ofKind("Crd").size() == 2; }));
  // The indexes rest on the order of sending: the frame from the line went out first, the one from
  // the bus second.
  EXPECT_EQ(tessera.ofKind("Crd")[0].value(5), bad);
  EXPECT_EQ(tessera.ofKind("Crd")[1].value(5), viaBus);  // the frame only, not the queue parts
  EXPECT_EQ(tessera.ofKind("Crd")[1].value(6), "OK");
}

TEST(BridgeAnswers, AnswerLcdPagesAndTicketLinesReachTheLineInOrderWithTheirDelays) {
  BridgeSite site;
  auto &tessera = site.addCardServer("Tessera1");
  ASSERT_TRUE(site.online({"Pontex1", "Tessera1"}));
  const QString answer = AccessAnswer('B', '1', true);
  const QString page1 = LcdPage('B', "Tervetuloa", "Anna");
  const QString page2 = LcdPage('B', "Saldo", "12,00");
  const QStringList ticket = {PrinterLine('P', "Lippu 1"), PrinterLine('P', "Rivi 2"), PrinterLine('P', "Rivi 3")};
  // The handler uses the test's local strings by reference, so they must stay alive for as long as
  // messages can arrive. All six messages are sent in one go; whatever spacing the line shows
  // afterwards comes from the bridge's own timers.
  tessera.onMessage = [&](StandInCardServer &s, const QStringList &f) {
    if (f.value(6) != "OK") return;
    s.answer(f[2], answer, "ANS", 0);
    s.answer(f[2], page1, "LCD", 0);
    s.answer(f[2], page2, "LCD", 0);
    for (const QString &l : ticket) s.answer(f[2], l, "LIP", 0);
  };

  site.sendFromStation(CardFrame("1234"));
  const auto frames = site.readFrames(6, 8000);
  ASSERT_EQ(frames.size(), 6);
  QStringList texts;
  for (const auto &fr : frames) texts << fr.text;
  // The answer at once; the first ticket line after 700 ms, the next ones 120 ms
  // apart; the first LCD page after LcdTimeDelay (300 ms) and the second after
  // LcdTime x 1000 - 1000 ms (1000 ms).
  const QStringList expected = {answer, page1, ticket[0], ticket[1], ticket[2], page2};
  EXPECT_EQ(texts, expected);
  // Times count from the answer's arrival. Nominally page 1 comes at 300 ms, the ticket lines at
  // 700, 820 and 940, and page 2 at 300 + 1000 = 1300, which is why the second page ends up behind
  // the whole ticket. The bounds lie 20 to 50 ms below these figures and have no upper limit,
  // because a busy machine may deliver late.
  const qint64 t0 = frames[0].atMs;
  auto after = [&](int i) { return frames[i].atMs - t0; };
  EXPECT_GE(after(1), 250);
  EXPECT_GE(after(2), 650);
  EXPECT_GE(after(3) - after(2), 100);
  EXPECT_GE(after(4) - after(3), 100);
  EXPECT_GE(after(5) - after(1), 950);
  for (const QString &t : texts) EXPECT_TRUE(AnswerChecksumOk(t)) << t.toStdString();  // "<" turned back into "^"
  EXPECT_TRUE(site.logHas("Vastaus=" + answer));
}

TEST(BridgeAnswers, LcdFirstPageDelayDependsOnTheCode) {
  struct Case {
    int code, delayMs;
  };
  // LcdTimeDelay 300 for codes below 1 and 16; 1000 ms for 21; 3000 ms otherwise.
  for (const Case c : {Case{16, 300}, Case{0, 300}, Case{21, 1000}, Case{2, 3000}}) {
    // Each code gets a new bridge, so that the display timer's interval from one case cannot pass
    // for the result of the next.
    BridgeSite site;
    auto &tessera = site.addCardServer("Tessera1");
    ASSERT_TRUE(site.online({"Pontex1", "Tessera1"}));
    tessera.answer("Pontex1", LcdPage('B', "Koodi", QString::number(c.code)), "LCD", c.code);
    // The 5000 ms limit has to stay above the longest wait in the table, 3000 ms for code 2.
    ASSERT_EQ(site.readFrames(1, 5000).size(), 1) << c.code;
    // The page went out on the timer, which keeps the wait it was given.
    EXPECT_EQ(site.core->TimerLcd.interval(), c.delayMs) << c.code;
  }
}

// LcdTime 0 and a negative LcdTimeDelay would give intervals the timer refuses
// (it then never fires, and no page would go out again): read as 0, every page goes out.
TEST(BridgeAnswers, LcdPagesGoOutWithZeroOrNegativeLcdTimes) {
  QTemporaryDir home;
  {
    // The writing store goes out of scope before a second one reads the file, so the values travel
    // through the file itself.
    IniStore ini(home.filePath("Porvali.ini"));
    ini.writeString("Defaults", "LcdTime", "0");
    ini.writeString("Defaults", "LcdTimeDelay", "-5");
  }
  const PontexSettings read = PontexSettings::read(IniStore(home.filePath("Porvali.ini")), home.path());
  // Only the two display times are taken over; the bus and line settings stay as the fixture made
  // them. LcdTimeDelay is already 0 here, raised from -5 by read(), while LcdTime is still the
  // text "0" and is raised from -1000 to 0 ms in lcdIntervalMs().
  BridgeSite site([&](PontexSettings &s) {
    s.lcdTime = read.lcdTime;
    s.lcdTimeDelay = read.lcdTimeDelay;
  });
  auto &tessera = site.addCardServer("Tessera1");
  ASSERT_TRUE(site.online({"Pontex1", "Tessera1"}));
  const QStringList pages = {LcdPage('B', "Yksi", "1"), LcdPage('B', "Kaksi", "2"), LcdPage('B', "Kolme", "3")};
  for (const QString &p : pages) tessera.answer("Pontex1", p, "LCD", 0);
  // Three pages need one first-page wait and two page intervals. At the default LcdTime of 15 each
  // interval would take 14 s, so the 3 s limit passes only with short ones.
  const auto frames = site.readFrames(3, 3000);
  ASSERT_EQ(frames.size(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(frames[i].text, pages[i]);
}

TEST(BridgeAnswers, MasterAndLocalCardServerBothAnswerAndBothAnswersAreWritten) {
  BridgeSite site([](PontexSettings &s) { s.localTessera = "2"; });
  auto &master = site.addCardServer("Tessera1");
  auto &local = site.addCardServer("Tessera2");
  ASSERT_TRUE(site.online({"Pontex1", "Tessera1", "Tessera2"}));
  answerEveryCard(master, true);
  answerEveryCard(local, false);

  site.sendFromStation(CardFrame("1234", 'B', '5'));
  const auto frames = site.readFrames(2);
  ASSERT_EQ(frames.size(), 2);
  // Both servers are named in one message, joined with "&", instead of one message being sent to
  // each.
  EXPECT_EQ(master.ofKind("Crd").value(0).value(1), "Tessera1&Tessera2");
  // Nothing fixes which server answers first, so both lists are sorted before they are compared.
  QStringList texts = {frames[0].text, frames[1].text};
  texts.sort();
  QStringList expected = {AccessAnswer('B', '5', true), AccessAnswer('B', '5', false)};
  expected.sort();
  EXPECT_EQ(texts, expected);
}

// The path under test: the master refuses, the bridge holds that answer back and sends the
// remembered card to Tessera3, and Tessera3's answer goes to the line even though it is a refusal
// too. The second card shows that the once-only rule counts per card, not per run.
TEST(BridgeRecheck, RefusalIsRecheckedOnceByTheSecondServerAndALaterRefusalAgainOnce) {
  BridgeSite site([](PontexSettings &s) { s.masterSndTessera = "3"; });
  auto &master = site.addCardServer("Tessera1");
  auto &second = site.addCardServer("Tessera3");
  ASSERT_TRUE(site.online({"Pontex1", "Tessera1", "Tessera3"}));
  answerEveryCard(master, false, 7);
  answerEveryCard(second, false, 3);

  const QString first = CardFrame("1111", 'B', '1');
  site.sendFromStation(first);
  auto frames = site.readFrames(1);
  ASSERT_EQ(frames.size(), 1);
  // Only the second server's answer reaches the sub-station, and only once.
  EXPECT_EQ(frames[0].text, AccessAnswer('B', '1', false));
  // Exactly one event shows that the second server's own refusal did not start another round. The
  // event has the same fields as the one the master got, with the first frame in field 5.
  ASSERT_EQ(second.ofKind("Crd").size(), 1);
  EXPECT_EQ(second.ofKind("Crd")[0].value(5), first);
  EXPECT_EQ(second.ofKind("Crd")[0].value(6), "OK");
  EXPECT_EQ(second.ofKind("Crd")[0].value(9), "So=Digito01");
  EXPECT_TRUE(site.logHas("Virhe: Kausikortti ei ole voimassa."));
  EXPECT_TRUE(site.logHas("Lähetetään " + first + " tarkistettavaksi Tessera3"));
  // The remembered frame is empty once the card has gone to re-checking, so the second refusal has
  // no card left to match. Were it kept, refusal and re-check could go round in a circle.
  EXPECT_TRUE(site.core->RememberedFrame.isEmpty());

  const QString later = CardFrame("2222", 'C', '2');
  site.sendFromStation(later);
  // readFrames() gives the frames since the site started, not just the new ones: two are asked for
  // here and the new answer is at index 1. The last check asks for three and must still get two.
  frames = site.readFrames(2);
  ASSERT_EQ(frames.size(), 2);
  EXPECT_EQ(frames[1].text, AccessAnswer('C', '2', false));
  ASSERT_EQ(second.ofKind("Crd").size(), 2);
  EXPECT_EQ(second.ofKind("Crd")[1].value(5), later);
  spin(300);
  EXPECT_EQ(site.readFrames(3, 200).size(), 2);  // nothing more comes
}

TEST(BridgeRecheck, AcceptanceAndCodeZeroNeverTriggerARecheck) {
  BridgeSite site([](PontexSettings &s) { s.masterSndTessera = "3"; });
  auto &master = site.addCardServer("Tessera1");
  auto &second = site.addCardServer("Tessera3");
  ASSERT_TRUE(site.online({"Pontex1", "Tessera1", "Tessera3"}));
  // Code 0 even on a frame that carries "V#": written as it is.
  master.onMessage = [](StandInCardServer &s, const QStringList &f) {
    // The frame says refused while the code says 0. The code decides: no re-check is made and the
    // frame is written as it came.
    if (f.value(6) == "OK") s.answer(f[2], AccessAnswer(f[5][2], f[5][3], false), "ANS", 0);
  };
  site.sendFromStation(CardFrame("1111", 'B', '1'));
  const auto frames = site.readFrames(1);
  ASSERT_EQ(frames.size(), 1);
  EXPECT_EQ(frames[0].text, AccessAnswer('B', '1', false));
  // There is no event to wait for when nothing should happen, so a fixed pause gives a mistaken
  // re-check time to arrive.
  spin(200);
  EXPECT_TRUE(second.received.isEmpty());
}

// With masterSndTessera empty, recheckServer() returns an empty name, so there is nobody to ask
// again and the refusal is written at once.
TEST(BridgeRecheck, WithoutSecondServerARefusalGoesStraightToTheStation) {
  BridgeSite site;
  auto &master = site.addCardServer("Tessera1");
  ASSERT_TRUE(site.online({"Pontex1", "Tessera1"}));
  answerEveryCard(master, false, 22);
  site.sendFromStation(CardFrame("1111", 'B', '1'));
  const auto frames = site.readFrames(1);
  ASSERT_EQ(frames.size(), 1);
  EXPECT_EQ(frames[0].text, AccessAnswer('B', '1', false));
  EXPECT_TRUE(site.logHas("Virhe: Pin-koodi virhe!"));
}

// The bridge remembers only the last card it forwarded. A refusal that comes
// back after another card went out belongs to the earlier read: it must reach
// its own sub-station, not send the other card to re-checking.
TEST(BridgeRecheck, LateRefusalForAnEarlierCardIsWrittenAndDoesNotRecheckTheLaterCard) {
  BridgeSite site([](PontexSettings &s) { s.masterSndTessera = "3"; });
  auto &master = site.addCardServer("Tessera1");
  auto &second = site.addCardServer("Tessera3");
  ASSERT_TRUE(site.online({"Pontex1", "Tessera1", "Tessera3"}));
  // The second server accepts while the master refuses, so the answer on the line tells which of
  // the two it came from.
  answerEveryCard(second, true);

  const QString cardB = CardFrame("1111", 'B', '1'), cardC = CardFrame("2222", 'C', '6');
  site.sendFromStation(cardB + cardC);
  // Both cards must have gone out before the refusal for B is sent; otherwise B could still be the
  // remembered card and its re-check would be right.
  ASSERT_TRUE(waitFor([&] { return master.ofKind("Crd").size() == 2; }));
  // This answer carries node B and sequence 1, while the remembered frame is for node C and
  // sequence 6. They do not match, so it goes straight to the line and C stays remembered.
  master.answer("Pontex1", AccessAnswer('B', '1', false), "ANS", 1);  // for B, after C went out
  auto frames = site.readFrames(1);
  ASSERT_EQ(frames.size(), 1);
  EXPECT_EQ(frames[0].text, AccessAnswer('B', '1', false));
  EXPECT_EQ(site.core->RememberedFrame, cardC);

  // Now node and sequence match the remembered card, so this refusal is held back and cardC goes
  // to Tessera3.
  master.answer("Pontex1", AccessAnswer('C', '6', false), "ANS", 1);
  frames = site.readFrames(2);
  ASSERT_EQ(frames.size(), 2);
  EXPECT_EQ(frames[1].text, AccessAnswer('C', '6', true));  // the second server's answer
  ASSERT_EQ(second.ofKind("Crd").size(), 1);
  EXPECT_EQ(second.ofKind("Crd")[0].value(5), cardC);
}

TEST(BridgeRelay, RelayCommandBecomesARelayFrame) {
  // The trailing "*" lets the entry cover names that begin with Kassa, here Kassa01. Without an
  // entry the relay command would be refused.
  BridgeSite site([](PontexSettings &s) { s.commandSenders.add("Kassa*"); });
  auto &cashDesk = site.addCardServer("Kassa01");
  ASSERT_TRUE(site.online({"Pontex1", "Kassa01"}));
  // The data fills fields 5 to 8: node G, the values 2 and 1, and the mark OK. In the frame G
  // follows the "%", and the two values become "K2^1".
  cashDesk.send("RLY", "Pontex1", "G^2^1^OK");
  cashDesk.send("RLY", "Pontex1", "H^3^5^NO");  // field 8 is not OK: ignored
  const auto frames = site.readFrames(1);
  ASSERT_EQ(frames.size(), 1);
  // The neighbouring literals join into one string, "%G0ADD@K2^1$#". The check digits are counted
  // over exactly this text, from "%" through "#", and a closing "&" follows them.
  EXPECT_EQ(frames[0].text,
            "%G0AD"
            "D@K2^1$#" +
                SumCheckDigits("%G0ADD@K2^1$#") + "&");
  // The command for H was sent after the one for G; the pause gives its frame time to show up if
  // it were obeyed.
  spin(200);
  EXPECT_EQ(site.readFrames(2, 100).size(), 1);
}

// What reaches the line, a relay pull or a door answer, and the log commands
// come only from senders allowed to give them; the rest is logged and dropped.
TEST(BridgeRelay, CommandsFromSendersWithoutARightAreRefused) {
  BridgeSite site;
  auto &intruder = site.addCardServer("Kassa01");
  auto &tessera = site.addCardServer("Tessera1");
  auto &monitor = site.addCardServer("Snoopra");  // gives the log commands, answers no door
  auto &digito9 = site.addCardServer("Digito9");
  ASSERT_TRUE(site.online({"Pontex1", "Kassa01", "Tessera1", "Snoopra", "Digito9"}));
  intruder.send("RLY", "Pontex1", "G^2^1^OK");
  intruder.send("Crd", "Pontex1", "%G0AD3*#00&^ANS^0^");
  intruder.send("Crd", "Pontex1", "%G0ADC@x$#00&^LCD^0^");
  intruder.send("Log", "Pontex1", "Off^ShowLog");
  intruder.send("Backup", "Pontex1", "Shutdown User^");  // would close the user programs' windows
  monitor.send("Crd", "Pontex1", "%G0AD3*#00&^ANS^0^");
  // A card event from an unlisted sender is not forwarded: its answer would come back for the line.
  digito9.send("Crd", "Pontex1", CardFrame("1111", 'G', '1') + "^OK^-^-^");
  tessera.send("RLY", "Pontex1", "H^3^5^OK");  // a card server answers doors, it pulls no cash relay
  // The one permitted message. Its frame reaching the line shows that the line works, so the
  // absence of the others is due to refusal and not to a dead connection.
  const QString answer = "%B0AD3*#" + SumCheckDigits("%B0AD3*#") + "&";
  tessera.send("Crd", "Pontex1", answer + "^ANS^0^");
  const auto frames = site.readFrames(1);
  ASSERT_EQ(frames.size(), 1);
  EXPECT_EQ(frames[0].text, answer);
  spin(300);
  EXPECT_EQ(site.readFrames(2, 100).size(), 1);
  const QString log = site.core->logLines().lines().join('\n');
  // The log lines contain "ä", so these byte strings are decoded as UTF-8 before comparing. Each
  // refusal line names the kind, the mark for card messages, and the sender.
  for (const char *what : {"RLY lähettäjältä Kassa01", "Crd ANS lähettäjältä Kassa01", "Crd LCD lähettäjältä Kassa01",
                           "Log lähettäjältä Kassa01", "Backup lähettäjältä Kassa01", "RLY lähettäjältä Tessera1",
                           "Crd ANS lähettäjältä Snoopra", "Crd OK lähettäjältä Digito9"})
    EXPECT_TRUE(log.contains(QString("Torjuttu: ") + QString::fromUtf8(what))) << what << "\n" << log.toStdString();
  // Three effects that must be missing: the card from Digito9 was not forwarded, the shutdown
  // command was not begun, and "Off" from Kassa01 did not hide the log.
  EXPECT_TRUE(tessera.ofKind("Crd").isEmpty());
  EXPECT_FALSE(log.contains("Backup alkaa..."));
  EXPECT_TRUE(site.core->logLines().visible);
}

TEST(BridgeMotion, MotionFrameGoesToItsKinexServer) {
  // The key joins node "1G" and sensor name "PIR1" with "_", as readSensors() builds it, so only a
  // motion frame with both parts finds this entry.
  BridgeSite site([](PontexSettings &s) { s.sensors.append({"1G_PIR1", "KinexSrv05", "3", "Ovi itään"}); });
  auto &kinex1 = site.addCardServer("KinexSrv01");
  auto &kinex5 = site.addCardServer("KinexSrv05");
  auto &tessera = site.addCardServer("Tessera1");
  ASSERT_TRUE(site.online({"Pontex1", "KinexSrv01", "KinexSrv05", "Tessera1"}));

  site.sendFromStation(BuildMotionFrame('0', 'G', '2', "PIR1"));
  // "1H_PIR9" is not in the list, so the event falls back to the default server, KinexSrv01 from
  // kinexSrv "01", with "-" in place of input and text.
  site.sendFromStation(BuildMotionFrame('0', 'H', '3', "PIR9"));
  ASSERT_TRUE(waitFor([&] { return kinex5.ofKind("Liike").size() == 1 && kinex1.ofKind("Liike").size() == 1; }));
  const QStringList known = kinex5.ofKind("Liike")[0];
  // Fields 5 to 8 are the node, the sensor name, the input and the text from the settings.
  EXPECT_EQ(known.mid(5, 4), QStringList({"1G", "PIR1", "3", "Ovi itään"}));
  const QStringList unknown = kinex1.ofKind("Liike")[0];
  EXPECT_EQ(unknown.mid(5, 4), QStringList({"1H", "PIR9", "-", "-"}));
  EXPECT_TRUE(site.logHas("Liiketunnistin : PIR1"));
  EXPECT_TRUE(site.logHas("KinexSrv=KinexSrv05, Input=3 (1G_PIR1)"));
  EXPECT_TRUE(site.logHas("KinexSrv=KinexSrv01, Input=- (1H_PIR9)"));
  EXPECT_TRUE(tessera.ofKind("Crd").isEmpty());  // motion is not a card
  EXPECT_TRUE(site.core->RememberedFrame.isEmpty());

  // A type-E frame that names no sensor is no motion event: it goes on as a card frame.
  const QString unnamed = BuildMotionFrame('0', 'J', '4', "");
  site.sendFromStation(unnamed);
  ASSERT_TRUE(waitFor([&] { return tessera.ofKind("Crd").size() == 1; }));
  EXPECT_EQ(tessera.ofKind("Crd")[0].value(5), unnamed);
  EXPECT_EQ(kinex1.ofKind("Liike").size() + kinex5.ofKind("Liike").size(), 2);
  EXPECT_EQ(site.core->logLines().lines().filter("Liiketunnistin").size(), 2);  // PIR1 and PIR9 only
}

TEST(BridgeMotion, WithoutTheBusMotionIsPostedToTheKinexWindow) {
  // With the bus off, a motion event is reported as a numbered window message. The first frame is
  // sent while nobody listens and must leave a failure line; the second finds a listener.
  BridgeSite site([](PontexSettings &s) { s.busUse = false; });
  site.sendFromStation(BuildMotionFrame('0', 'G', '2', "PIR1"));
  ASSERT_TRUE(waitFor([&] { return site.logHas("Sanoman lähetys ei onnistu (KinexSrv)!"); }));

  WindowMessageListener kinex;
  ASSERT_TRUE(kinex.listen("KinexServeri"));
  QList<int> got;
  QObject::connect(&kinex, &WindowMessageListener::received, [&](int n) { got << n; });
  // "CLEAR" empties the log and is not stored as a line itself. Without it the failure line from
  // the first frame would still be there and the last check would fail.
  site.core->AddLog("CLEAR");
  site.sendFromStation(BuildMotionFrame('0', 'G', '3', "PIR1"));
  ASSERT_TRUE(waitFor([&] { return !got.isEmpty(); }));
  EXPECT_EQ(got.first(), WindowMsg::KinexMotion);
  EXPECT_FALSE(site.logHas("Sanoman lähetys ei onnistu"));
}

TEST(BridgeWindowMessages, AnswerTellsTheAdministrationWindowOrLogsThatNobodyListens) {
  BridgeSite site;
  auto &tessera = site.addCardServer("Tessera1");
  ASSERT_TRUE(site.online({"Pontex1", "Tessera1"}));
  // The first answer comes while no window listens under PORVALI, so it must leave a log line. The
  // same kind of answer, sent after listen(), must arrive as the LastCard message.
  tessera.answer("Pontex1", AccessAnswer('B', '1', true), "ANS", 0);
  ASSERT_TRUE(waitFor([&] { return site.logHas("Sanoman lähetys seurantaikkunalle ei onnistu!"); }));

  WindowMessageListener porvali;
  ASSERT_TRUE(porvali.listen("PORVALI"));
  QList<int> got;
  QObject::connect(&porvali, &WindowMessageListener::received, [&](int n) { got << n; });
  tessera.answer("Pontex1", AccessAnswer('B', '2', true), "ANS", 0);
  ASSERT_TRUE(waitFor([&] { return !got.isEmpty(); }));
  EXPECT_EQ(got.first(), WindowMsg::LastCard);
}

TEST(BridgeCashTicket, CashTicketRequestAsksTheMastersToPrint) {
  BridgeSite site([](PontexSettings &s) {
    s.printerNode = "P";
    s.localTessera = "2";
  });
  auto &master = site.addCardServer("Tessera1");
  ASSERT_TRUE(site.online({"Pontex1", "Tessera1"}));
  site.core->onWindowMessage(WindowMsg::CashTicket);
  ASSERT_TRUE(waitFor([&] { return !master.ofKind("Crd").isEmpty(); }));
  const QStringList f = master.ofKind("Crd")[0];
  // Tessera2 is named as a receiver though it is not connected here; Tessera1 still gets its copy.
  EXPECT_EQ(f.value(1), "Tessera1&Tessera2");
  // Field 5 holds the printer node instead of a frame, and field 6 "KLIP" instead of "OK", which
  // is how a receiver tells the request from a card event.
  EXPECT_EQ(f.mid(5, 3), QStringList({"P", "KLIP", "1"}));
  EXPECT_TRUE(site.logHas("Tulostetaan käteislippu...Lippuprintteri=1P"));
}

TEST(BridgeCashTicket, WithoutPrinterNodeNothingIsSent) {
  BridgeSite site;
  auto &master = site.addCardServer("Tessera1");
  ASSERT_TRUE(site.online({"Pontex1", "Tessera1"}));
  site.core->onWindowMessage(WindowMsg::CashTicket);
  // The fixture sets no printer node, so the request must end inside the bridge. The pause gives a
  // wrongly sent message time to arrive.
  spin(300);
  EXPECT_TRUE(master.received.isEmpty());
}

TEST(BridgeLog, LogCommandsFromTheBus) {
  BridgeSite site;
  auto &snoopra = site.addCardServer("Snoopra");
  // The monitor also sees a copy of its own requests: keep the bridge's replies.
  auto replies = [&] {
    QList<QStringList> out;
    for (const QStringList &f : snoopra.ofKind("Log"))
      if (f.value(2) == "Pontex1") out << f;
    return out;
  };
  ASSERT_TRUE(site.online({"Pontex1", "Snoopra"}));
  site.core->AddLog("CLEAR");
  site.core->logLines().visible = false;  // nothing is logged, not even the request
  snoopra.send("Log", "Pontex1", "Get^GetLog");
  ASSERT_TRUE(waitFor([&] { return !replies().isEmpty(); }));
  // An empty log gives one reply with an error text, so the asker is not left waiting.
  EXPECT_EQ(replies()[0].value(5), "Error: No log found...");

  site.core->logLines().visible = true;
  // "^" separates the fields of a bus message. Sent as it is, this line would be split in two on
  // arrival, so the reply carries "¤" in its place.
  site.core->AddLog("a^b");
  site.core->AddLog("toinen");
  snoopra.send("Log", "Pontex1", "Get^GetLog");
  // The two lines and the request's own "Rcv:" line, in order, "^" masked as "¤";
  // the "Snd:" lines of the replies are not sent.
  ASSERT_TRUE(waitFor([&] { return replies().size() == 4; }));
  spin(200);
  // One error reply from before plus three log lines make four. The pause before this check would
  // bring out a fifth, for instance if the replies' own lines were sent as well.
  ASSERT_EQ(replies().size(), 4);
  EXPECT_TRUE(replies()[1].value(5).endsWith("> a\u00A4b"));
  EXPECT_TRUE(replies()[2].value(5).endsWith("> toinen"));
  EXPECT_TRUE(
      replies()[3].value(5).endsWith("> Rcv: Log\u00A4Pontex1\u00A4Snoopra\u00A4-\u00A40\u00A4Get\u00A4GetLog\u00A4"));

  snoopra.send("Log", "Pontex1", "Clear^ClearLog");
  // The request is logged before it is carried out, as the "Rcv:" line above shows, so clearing
  // removes that line too and the log ends up empty.
  ASSERT_TRUE(waitFor([&] { return site.core->logLines().lines().isEmpty(); }));
  // The log is visible at this point, so the wait passes only if the lower-case "on" really hides
  // it; being ignored would not be enough.
  snoopra.send("Log", "Pontex1", "on^ShowLog");  // only "On" switches it on
  ASSERT_TRUE(waitFor([&] { return !site.core->logLines().visible; }));
  snoopra.send("Log", "Pontex1", "On^ShowLog");
  ASSERT_TRUE(waitFor([&] { return site.core->logLines().visible; }));
}

TEST(BridgeShutdown, ShutdownCommandsCloseUserProgramsAndEndTheBridgeOnlyOnForce) {
  BridgeSite site;
  auto &arkivo = site.addCardServer("Arkivo");
  ASSERT_TRUE(site.online({"Pontex1", "Arkivo"}));
  WindowMessageListener tillo;
  ASSERT_TRUE(tillo.listen("TILLO"));
  int closes = 0, ends = 0;
  // The comparison adds 1 for a close message and 0 for any other number, so other window messages
  // do not disturb the count.
  QObject::connect(&tillo, &WindowMessageListener::received, [&](int n) { closes += n == WindowMsg::Close; });
  QObject::connect(site.core.get(), &PontexCore::shutdownRequested, [&] { ++ends; });

  arkivo.send("Backup", "AllClients", "Shutdown User^");
  ASSERT_TRUE(waitFor([&] { return closes == 1; }));
  EXPECT_TRUE(site.logHas("Backup alkaa..."));
  EXPECT_TRUE(site.logHas("TILLO-ohjelma suljettu!"));
  // No window listens as PORVALI in this test, so no line may claim that it was closed.
  EXPECT_FALSE(site.logHas("PORVALI-ohjelma suljettu!"));
  EXPECT_EQ(ends, 0);

  site.nuntio->shutdownAll();  // "Sulje kaikki" of the message server
  ASSERT_TRUE(waitFor([&] { return ends == 1; }));
  // The forced shutdown closes the user programs as well as the bridge, so the count for TILLO
  // goes from 1 to 2.
  EXPECT_EQ(closes, 2);
}

TEST(BridgeRobustness, ShortMessagesAndGarbageOnTheLineAreHarmless) {
  BridgeSite site;
  auto &tessera = site.addCardServer("Tessera1");
  ASSERT_TRUE(site.online({"Pontex1", "Tessera1"}));
  tessera.send("Crd", "Pontex1", "");      // six fields
  tessera.send("Crd", "Pontex1", "^ANS");  // an empty answer: written as it is
  tessera.send("Crd", "Pontex1", "x^LCD^notanumber");
  tessera.send("Zzz", "Pontex1", "a^b^c");
  // The length is given by hand: the literal has 21 bytes and the number must follow any change to
  // it. The bytes include stray frame ends and starts as well as values outside plain text.
  site.line.write(QByteArray("\x01\xff garbage &&&%%%#99&", 21));
  site.sendFromStation(CardFrame("1234"));
  ASSERT_TRUE(waitFor([&] { return tessera.ofKind("Crd").size() == 5; }, 8000));
  // The good card was sent last and must arrive whole and last, whatever the noise before it led
  // to.
  EXPECT_EQ(tessera.ofKind("Crd").last().value(5), CardFrame("1234"));
  ASSERT_TRUE(waitFor([&] { return site.logHas("Vastaus=x"); }, 3000));  // the LCD page "x", as it came
}

TEST(BridgeLogWindow, MemoIsEmptiedAbove150LinesAndSavedOnRequest) {
  BridgeSite site([](PontexSettings &s) { s.busUse = false; });
  site.core->AddLog("CLEAR");
  for (int i = 1; i <= 151; ++i) site.core->AddLog(QString("rivi %1").arg(i));
  // The limit is tested before a line is added: at 150 lines the 151st still goes in. The next
  // call finds 151, empties the memo and then adds its own line, which leaves one.
  EXPECT_EQ(site.core->logLines().lines().size(), 151);
  // The control character with code 7 is stored as the visible text "[7]", both in the memo and in
  // the saved file.
  site.core->AddLog("ohjaus\x07merkki");
  ASSERT_EQ(site.core->logLines().lines().size(), 1);
  EXPECT_TRUE(site.core->logLines().lines()[0].endsWith("> ohjaus[7]merkki"));
  site.core->SaveLog();
  QFile saved(site.logDir.filePath("Pontex.log"));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(saved.readAll()).contains("ohjaus[7]merkki"));

  // While the log is hidden new lines are dropped, not kept for later, so the count stays at one.
  site.core->logLines().visible = false;
  site.core->AddLog("piilossa");
  EXPECT_EQ(site.core->logLines().lines().size(), 1);
}

TEST(BridgeStartup, ErrorLogHasItsHeaderAndAMissingPortIsLoggedThere) {
  // With no bus and a port that does not exist, start-up must still run through; the failure shows
  // as a closed port and a line in the error log.
  BridgeSite site([](PontexSettings &s) {
    s.busUse = false;
    s.serial.commPort = "/nonexistent/tty";
  });
  EXPECT_FALSE(site.core->serialOpen());
  site.core->stop();
  QFile log(site.logDir.filePath("Pontex_Virhe.log"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(log.readAll());
  EXPECT_TRUE(text.startsWith("Pontex Log\n===="));
  EXPECT_TRUE(text.contains("Sarjaportin avaus ei onnistu: /nonexistent/tty"));
}

namespace {

// The answer frames that reached a pseudo-terminal, waiting up to timeoutMs for `count`.
QStringList framesOn(PtyPair &pty, int count, int timeoutMs) {
  // The bytes are gathered over the polls because a frame may come in pieces. The frame list is
  // built anew from them each time, so a frame found earlier is not counted twice. When time runs
  // out the caller gets what was found and its comparison fails.
  QByteArray got;
  QStringList frames;
  waitFor(
      [&] {
        got += pty.read(0);
        frames.clear();
        // "&" ends a frame and "%" begins it. The split removes the "&", so it is put back, and
        // text before the "%" is cut: "xx%B1&" gives "%B1&".
        for (const QString &f : stationText(got).split('&', Qt::SkipEmptyParts))
          if (f.contains('%')) frames << f.mid(f.indexOf('%')) + '&';
        return frames.size() >= count;
      },
      timeoutMs);
  return frames;
}

// Counts log lines so that a test can demand exactly one. The count holds only while the memo
// stays within its line limit, since passing it empties the memo.
int memoLinesWith(const PontexCore &core, const QString &text) {
  int n = 0;
  for (const QString &l : core.logLines().lines()) n += l.contains(text) ? 1 : 0;
  return n;
}

}  // namespace

// The line is a link, as /dev/serial/by-id names are: a new pseudo-terminal
// behind the same name stands for the adapter plugged back in.
TEST(BridgeLine, ServesTheBusWithoutItsLineAndTakesTheLineBackWhenItAppears) {
  QTemporaryDir dir;
  const QString link = dir.filePath("ttyUSB-link");
  BridgeSite site([&](PontexSettings &s) { s.serial.commPort = link; });
  // A short retry interval keeps the test quick, and the pauses of 600 ms depend on it: each spans
  // about three attempts.
  site.core->lineKeeper().setRetryInterval(200);
  auto &tessera = site.addCardServer("Tessera1");
  ASSERT_TRUE(site.online({"Pontex1", "Tessera1"}));  // the bus works without the line
  const QString answer = AccessAnswer('B', '1', true);
  tessera.onMessage = [&](StandInCardServer &s, const QStringList &f) {
    if (f.value(6) == "OK") s.answer(f[2], answer, "ANS", 0);
  };
  spin(600);
  // Several attempts have failed by now, but the memo has one line about it. Repeated failures
  // must not fill the log.
  EXPECT_EQ(memoLinesWith(*site.core, "Sarjaportin avaus ei onnistu: " + link), 1);

  auto pty = std::make_unique<PtyPair>();
  // The link is made only once the pseudo-terminal exists, so the next attempt finds a device that
  // can be opened.
  ASSERT_TRUE(QFile::link(pty->slavePath(), link));
  ASSERT_TRUE(waitFor([&] { return site.core->serialOpen(); }, 5000));
  pty->write(stationBytes(CardFrame("1234")));
  EXPECT_EQ(framesOn(*pty, 1, 5000), QStringList{answer});

  // The other end closes and the name goes away: logged once, then back.
  pty.reset();
  // The old name has to go before the new one is made, because QFile::link() does not replace an
  // existing file.
  QFile::remove(link);
  ASSERT_TRUE(waitFor([&] { return memoLinesWith(*site.core, "Sarjaportti katosi") == 1; }, 5000));
  spin(600);
  EXPECT_EQ(memoLinesWith(*site.core, "Sarjaportti katosi"), 1);
  pty = std::make_unique<PtyPair>();
  ASSERT_TRUE(QFile::link(pty->slavePath(), link));
  ASSERT_TRUE(waitFor([&] { return site.core->serialOpen(); }, 5000));
  pty->write(stationBytes(CardFrame("1234")));
  EXPECT_EQ(framesOn(*pty, 1, 5000), QStringList{answer});
  // Two lines, one for each time the port opened after being away: the first appearance, following
  // the failed start, counts just like the return after the loss.
  EXPECT_EQ(memoLinesWith(*site.core, "on taas auki"), 2);
}
