// The card window and the card series window as a user drives them: opened
// from the main window, a card typed, its right edited and saved, the history
// and balance pages, and a series made and extended.
#include <functional>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QImage>
#include <QLabel>
#include <QFont>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QtTest/QTest>

#include "cardserieswindow.h"
#include "cardwindow.h"
#include "customers.h"
#include "clock.h"
#include "param.h"
#include "shellfixture.h"
#include "table.h"
#include "values.h"
#include "windowmsg.h"

using namespace porvali;
using namespace porvali::db;
using porvali::admin::readPicture;

namespace {

// Gives the tests one small site: the place KUNTO with its product KM, the time group AINA,
// customer 100 and that customer's card 1234/0056, which has no right yet. Questions and messages
// from the card window are collected in lists instead of being shown, so a test can check what was
// asked and in which order.
class CardWindowTest : public test::LoggedInMain {
 protected:
  void SetUp() override {
    // The base set-up has to come first, as the lines below already use its ini file and database.
    LoggedInMain::SetUp();
    ini_->writeString("Defaults", "CompanyNumbers", "1234");  // read when a card window opens
    // Dates are judged against this day, so the tests of ended periods and two-digit years give
    // the same result whenever they are run.
    Clock::setFixed(QDateTime(QDate(2026, 3, 10), QTime(12, 0)));
    put("PANIMI", {{"Koodi", "KUNTO"}, {"Selite", "Kuntosali"}, {"Tuote", "KM"}});
    put("ARNIMI", {{"Koodi", "AINA"}, {"Selite", "Aina"}});
    // The balance is one cent below the price of KM, 3.00, and the balance page test depends on
    // that gap.
    put("ASIAKAS", {{"AsNo", storedNumber("100")}, {"AsNimi", "Virtanen Ville"}, {"Laskutettu", 2.99}});
    put("KASTUOTE", {{"TKoodi", "KM"}, {"TNimi", "Kertamaksu"}, {"THinta", 3.0}});
    put("KORTTI", {{"KorttiNro", "0000000012340056"}, {"KorttiLyh", "1234/0056"}, {"AsNo", storedNumber("100")}});
    // The same key is written as a number and as a text. The first part of the text, "+10", is the
    // caption by which a test finds the button, and a click on it gives 10 visits.
    WriteParamInt(*db_, "CrdBtn03", 3);
    WriteParamStr(*db_, "CrdBtn03", "+10~Lisää 10 käyntiä~10");
  }
  void TearDown() override {
    // The fixed time is set through a static call and would otherwise last into the tests that run
    // after this one.
    Clock::reset();
    LoggedInMain::TearDown();
  }
  // Writes a row straight to the table, past the windows and their checks. Fields that are not
  // listed keep what newRow gave them.
  void put(const QString &table, const QList<QPair<QString, QVariant>> &values) {
    Table t(*db_, table);
    Row r = t.newRow();
    for (const auto &[f, v] : values) r.set(f, v);
    t.append(r);
  }
  // Opens the card window through the main window, as window kind 2, and replaces its two dialog
  // hooks so that no box waits for a user. Questions are answered yes; a test that needs another
  // answer sets the ask hook again after this call.
  CardWindow *openCard() {
    auto *w = qobject_cast<CardWindow *>(window_->createWindow(2));
    // An ASSERT cannot be used here, since it returns without a value and this function must
    // return the window.
    EXPECT_NE(w, nullptr);
    w->ask = [this](const QString &t) {
      questions_ << t;
      return true;
    };
    w->inform = [this](const QString &t) { messages_ << t; };
    return w;
  }
};

TEST_F(CardWindowTest, ACountRightEditedAndSavedWithHistory) {
  CardWindow *w = openCard();
  // A short entry is enough: the digits are filled up to four, so 56 becomes 0056, and 1234 is the
  // company number set in the fixture. The leading letter makes no difference, as the plain "56"
  // further down finds the same card.
  w->enterCardNumber("a56");
  EXPECT_EQ(w->findChild<QLineEdit *>("EdtKorttiLyh")->text(), "1234/0056");
  EXPECT_TRUE(w->findChild<QLineEdit *>("EdtKorttiNro")->isReadOnly());
  auto *type = w->findChild<QComboBox *>("CBTyyppi");
  // The list index is also the stored type: 2 is a right counted in visits, checked below in the
  // Tyyppi field, and 1 is a period right in the later tests.
  type->setCurrentIndex(2);
  auto *quick = w->button("+10");
  ASSERT_NE(quick, nullptr);
  ASSERT_TRUE(quick->isEnabled());
  quick->click();
  EXPECT_EQ(w->findChild<QLineEdit *>("EdtKayntiLkm")->text(), "10");
  // The right is new and no visit has been used, so the number left equals the number given.
  EXPECT_EQ(w->findChild<QLineEdit *>("EdtJaljella")->text(), "10");
  w->button("Talleta")->click();
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("\n").toStdString();
  EXPECT_TRUE(w->findChild<QLineEdit *>("EdtKorttiNro")->text().isEmpty());  // cleared for the next card

  // Rights are kept per card and place, so both parts of the key are needed to find the row.
  const auto right = Table(*db_, "KORTTIPA").findKey("KorttiLyh;Paikka", {"1234/0056", "KUNTO"});
  ASSERT_TRUE(right.has_value());
  EXPECT_EQ(right->toInt("Tyyppi"), 2);
  EXPECT_EQ(right->toInt("KayntiLkm"), 10);
  // No time group was chosen in the window; AINA is the only one the fixture has.
  EXPECT_EQ(right->text("AikaRyhma"), "AINA");

  w->enterCardNumber("56");
  EXPECT_EQ(w->findChild<QComboBox *>("CBPaikka")->currentText(), "Kuntosali (*)");
  w->pages()->setCurrentIndex(3);
  QTableWidget *grid = w->historyGrid();
  // One row is the change just saved, with its 10 visits and the user who made it, and the other
  // is the row of totals.
  ASSERT_EQ(grid->rowCount(), 2);
  EXPECT_EQ(grid->item(0, 1)->text(), "M");
  EXPECT_EQ(grid->item(0, 3)->text(), "10");
  EXPECT_EQ(grid->item(0, 6)->text(), "admin");
  EXPECT_EQ(grid->item(1, 0)->text(), "Yhteensä");
}

TEST_F(CardWindowTest, TheHolderPageIsTheCustomerEditorAndItsSaveKeepsTheCard) {
  CardWindow *w = openCard();
  w->enterCardNumber("56");
  w->pages()->setCurrentIndex(1);
  CustomerWindow *holder = w->holderEditor();
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->editor().value("AsNimi"), "Virtanen Ville");
  // The editor gives its values as the text on the screen, so the stored 2.99 is compared with a
  // decimal comma.
  EXPECT_EQ(holder->editor().value("Laskutettu"), "2,99");
  const QString stamp = Table(*db_, "ASIAKAS").findKey("AsNo", {storedNumber("100")})->text("AikaLeima");

  // Nothing changed: nothing written.
  w->button("Talleta")->click();
  EXPECT_EQ(Table(*db_, "ASIAKAS").findKey("AsNo", {storedNumber("100")})->text("AikaLeima"), stamp);

  // The desk fixes the address there; the card stays on the screen.
  auto *street = qobject_cast<QLineEdit *>(holder->fieldWidget("KatuOsoite1"));
  street->setText("Kaarnatie 5");
  // setText does not send textEdited, which Qt keeps for changes made by the user, so the test
  // sends it to stand for typing.
  emit street->textEdited(street->text());
  w->button("Talleta")->click();
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("\n").toStdString();
  EXPECT_EQ(Table(*db_, "ASIAKAS").findKey("AsNo", {storedNumber("100")})->text("KatuOsoite1"), "Kaarnatie 5");
  EXPECT_EQ(w->desk().shortNumber(), "1234/0056");
  EXPECT_EQ(holder->editor().value("KatuOsoite1"), "Kaarnatie 5");  // shown again after the save

  // Without a name nothing is saved, whatever the answer.
  auto *name = qobject_cast<QLineEdit *>(holder->fieldWidget("AsNimi"));
  name->setText("");
  emit name->textEdited(QString());
  w->button("Talleta")->click();
  ASSERT_FALSE(questions_.isEmpty());
  EXPECT_EQ(questions_.last(), "Asiakkaan nimi puuttuu !");
  EXPECT_EQ(CustomerName(*db_, "100"), "Virtanen Ville");
}

TEST_F(CardWindowTest, ANewCardGetsANewHolderNumberedOnTheHolderPage) {
  // The counter holds the last number given out, not the next free one: from 500 the new customer
  // becomes 501.
  WriteParamInt(*db_, "AsiNo", 500);
  CardWindow *w = openCard();
  w->enterCardNumber("57");
  // Card 57 has no row in KORTTI, so the desk takes the number but has nothing to load.
  ASSERT_FALSE(w->desk().loaded());
  w->pages()->setCurrentIndex(1);
  CustomerWindow *holder = w->holderEditor();
  auto *name = qobject_cast<QLineEdit *>(holder->fieldWidget("AsNimi"));
  name->setText(QString::fromUtf8("Äijälä Testi"));
  emit name->textEdited(name->text());
  w->button("Talleta")->click();  // no number but a name: the next one
  EXPECT_EQ(CustomerName(*db_, "501"), QString::fromUtf8("Äijälä Testi"));
  EXPECT_EQ(w->desk().holderNumber(), "501");
  EXPECT_TRUE(w->desk().cardChanged());  // the card itself is not saved yet
  EXPECT_FALSE(Table(*db_, "KORTTI").findKey("KorttiLyh", {"1234/0057"}));
  // Saving takes two steps here. On the holder page only the customer was written; the save from
  // the card page then writes the card with the new holder's number.
  w->pages()->setCurrentIndex(0);
  w->save();
  EXPECT_EQ(Table(*db_, "KORTTI").findKey("KorttiLyh", {"1234/0057"})->text("AsNo"), storedNumber("501"));
}

TEST_F(CardWindowTest, TheBalancePageRefusesAShortBalance) {
  // The right is put straight into the table, so that the card already has one for the place when
  // it is opened.
  put("KORTTIPA", {{"KorttiLyh", "1234/0056"}, {"Paikka", "KUNTO"}, {"Tyyppi", 3}, {"AikaRyhma", "AINA"}});
  CardWindow *w = openCard();
  w->enterCardNumber("56");
  w->button("Käyty")->click();
  ASSERT_EQ(w->pages()->currentIndex(), 5);
  EXPECT_TRUE(w->pages()->isTabVisible(5));
  EXPECT_EQ(w->productList()->currentText(), "Kertamaksu");  // the place's product
  EXPECT_EQ(w->findChild<QLineEdit *>("EdtAsOsuus")->text(), "3,00");
  EXPECT_EQ(w->findChild<QLineEdit *>("EdtSaldo")->text(), "2,99");
  // The price is 3,00 and the balance 2,99, so the button stays disabled and no event reaches
  // TILASTO.
  EXPECT_FALSE(w->findChild<QPushButton *>("BBtnSaTalleta")->isEnabled());
  EXPECT_EQ(Table(*db_, "TILASTO").count(), 0);
}

TEST_F(CardWindowTest, AWorkEventEnteredAndMovedOnTheWorkPage) {
  CardWindow *w = openCard();
  w->enterCardNumber("56");
  w->pages()->setCurrentIndex(4);
  ASSERT_EQ(w->pages()->currentIndex(), 4);
  w->findChild<QDateEdit *>("EdtTyoPvm")->setDate(QDate(2026, 3, 10));
  w->findChild<QLineEdit *>("EdtTyoAika")->setText("08:00:00");
  w->findChild<QLineEdit *>("EdtTyoMaare")->setText("1");
  w->findChild<QPushButton *>("BBtnTyoTalleta")->click();
  ASSERT_EQ(w->workList()->rowCount(), 1);
  // A double click takes the row back into the fields for editing. The next save then changes that
  // event, which is why the list still has one row afterwards.
  emit w->workList()->cellDoubleClicked(0, 0);
  w->findChild<QLineEdit *>("EdtTyoAika")->setText("07:30:00");
  w->findChild<QLineEdit *>("EdtTyoSelite")->setText("korjaus");
  w->findChild<QPushButton *>("BBtnTyoTalleta")->click();
  ASSERT_EQ(w->workList()->rowCount(), 1);
  EXPECT_EQ(w->workList()->item(0, 1)->text(), "07:30:00");
  // The log grid follows the selected row of the work list, so a row has to be current before the
  // log is read.
  w->workList()->setCurrentCell(0, 0);
  // The list shows the event once, but its log keeps both steps: the first entry and then the
  // move, with the user and the text "korjaus".
  ASSERT_EQ(w->workLogGrid()->rowCount(), 2);
  EXPECT_EQ(w->workLogGrid()->item(1, 4)->text(), "admin");
  EXPECT_EQ(w->workLogGrid()->item(1, 5)->text(), "korjaus");
}

TEST_F(CardWindowTest, TheCameraIsAskedForThePictureOfTheHolder) {
  // The camera settings are changed before the card window is opened. The picture file is placed
  // in the test's own folder.
  window_->settings().kinexFile = dir_.filePath("Kin01");
  window_->settings().kinexInterval = 100;
  CardWindow *w = openCard();
  w->enterCardNumber("56");
  w->pages()->setCurrentIndex(2);
  ASSERT_EQ(w->pages()->currentIndex(), 2);
  // No camera program: nothing is asked and nothing stored.
  w->button("Kuvaa")->click();
  EXPECT_EQ(messages_, QStringList{"Kuvan haku ei onnistunut!"});

  // From here the test plays the camera program: it listens under the camera's window name and
  // answers a picture request by writing the file that the card window waits for.
  WindowMessageListener camera;
  ASSERT_TRUE(camera.listen("KinexServeri"));
  int asked = 0;
  QObject::connect(&camera, &WindowMessageListener::received, [&](int number, qint64, qint64) {
    if (number != WindowMsg::KinexPicture) return;
    ++asked;
    QImage picture(8, 6, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // The name is the kinexFile setting with ".jpg" added, though the content is PNG.
    picture.save(dir_.filePath("Kin01.jpg"), "PNG");  // the picture is read by its content
  });
  w->button("Kuvaa")->click();
  // The picture arrives some time after the click, so the test keeps the event loop running until
  // it is stored, for at most five seconds.
  QTRY_VERIFY_WITH_TIMEOUT(!readPicture(*db_, "100").isEmpty(), 5000);
  // Waiting for the file must not send the request a second time.
  EXPECT_EQ(asked, 1);
  QImage stored;
  ASSERT_TRUE(stored.loadFromData(readPicture(*db_, "100")));
  // The size of 8 by 6 shows that the stored picture is the one painted above.
  EXPECT_EQ(stored.size(), QSize(8, 6));
  EXPECT_FALSE(w->findChild<QLabel *>("ImgKuva")->pixmap().isNull());
  w->button("Poista kuva")->click();
  EXPECT_TRUE(readPicture(*db_, "100").isEmpty());
}

TEST_F(CardWindowTest, TheHolderChangeIsAskedAndNoKeepsTheOldHolder) {
  put("ASIAKAS", {{"AsNo", storedNumber("101")}, {"AsNimi", "Laine Liisa"}});
  CardWindow *w = openCard();
  // Replaces the hook from openCard, whose yes would let the change of holder through.
  w->ask = [this](const QString &t) {
    questions_ << t;
    return false;
  };
  w->enterCardNumber("56");
  w->enterHolderNumber("101");
  ASSERT_EQ(questions_.size(), 1);
  EXPECT_EQ(questions_[0], "Olet muuttamassa kortin asiakasta |100 --> 101.| Vaihdetaanko?");
  EXPECT_EQ(w->findChild<QLineEdit *>("EdtAsNo")->text(), "100");
}

// Typed on the holder page and then the card page chosen: asked first, saved
// on yes; on no the holder page stays with what was typed.
TEST_F(CardWindowTest, LeavingTheHolderPageWithChangesAsksFirst) {
  CardWindow *w = openCard();
  // The hook captures this by reference, so the same window can be answered no first and yes
  // later.
  bool answer = false;
  w->ask = [&](const QString &t) {
    questions_ << t;
    return answer;
  };
  w->enterCardNumber("56");
  w->pages()->setCurrentIndex(1);
  CustomerWindow *holder = w->holderEditor();
  // Stands for typing into a field of the holder page. The ASSERT inside leaves only this lambda,
  // not the whole test.
  auto type = [&](const char *field, const char *text) {
    auto *e = qobject_cast<QLineEdit *>(holder->fieldWidget(field));
    ASSERT_NE(e, nullptr) << field;
    e->setText(QString::fromUtf8(text));
    emit e->textEdited(e->text());
  };
  type("PuhNo", "09 555 1234");
  type("Laskutettu", "12,99");  // a top-up
  w->pages()->setCurrentIndex(0);
  ASSERT_EQ(questions_.size(), 1);
  EXPECT_EQ(questions_[0], "Asiakkaan tiedot tallennettava ensin ! |Tellennetaanko ?");
  EXPECT_EQ(w->pages()->currentIndex(), 1);  // no: the page stays
  EXPECT_EQ(holder->editor().value("PuhNo"), "09 555 1234");
  // After the no, the text is in the editor alone and the customer's row still has no phone
  // number.
  EXPECT_EQ(Table(*db_, "ASIAKAS").findKey("AsNo", {storedNumber("100")})->text("PuhNo"), "");

  answer = true;
  w->pages()->setCurrentIndex(0);
  EXPECT_EQ(w->pages()->currentIndex(), 0);
  const Row saved = *Table(*db_, "ASIAKAS").findKey("AsNo", {storedNumber("100")});
  EXPECT_EQ(saved.text("PuhNo"), "09 555 1234");
  // The amount was typed with a decimal comma and is stored as a number.
  EXPECT_DOUBLE_EQ(saved.toDouble("Laskutettu"), 12.99);
  // Unchanged: no question.
  questions_.clear();
  w->pages()->setCurrentIndex(1);
  w->pages()->setCurrentIndex(0);
  EXPECT_TRUE(questions_.isEmpty()) << questions_.join("\n").toStdString();
}

// "Uusi", "Sulje" and another card number ask for the holder page's changes
// like a page change does.
TEST_F(CardWindowTest, NewCloseAndAnotherCardAskForTheHolderPagesChanges) {
  // Pairs a way of leaving the holder page with a name for the failure trace, so that one test
  // body covers them all.
  struct Case {
    const char *name;
    std::function<void(CardWindow *)> leave;
  } cases[] = {
      {"Uusi", [](CardWindow *w) { w->button("Uusi")->click(); }},
      {"Sulje", [](CardWindow *w) { w->button("Sulje")->click(); }},
      {"card number", [](CardWindow *w) { w->enterCardNumber("57"); }},
  };
  // Each round types a new number, from "09 555 1" to "09 555 3". The customer's row keeps the
  // number from the round before, so the same text again would be no change and raise no question.
  int phone = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CardWindow *w = openCard();
    // The list belongs to the fixture and outlives the round, so it is emptied for the count of
    // one below to hold.
    questions_.clear();
    w->ask = [&](const QString &t) {
      questions_ << t;
      return true;
    };
    w->pages()->setCurrentIndex(0);
    w->enterCardNumber("56");
    w->pages()->setCurrentIndex(1);
    const QString number = QStringLiteral("09 555 %1").arg(++phone);
    auto *e = qobject_cast<QLineEdit *>(w->holderEditor()->fieldWidget("PuhNo"));
    e->setText(number);
    emit e->textEdited(number);
    c.leave(w);
    ASSERT_EQ(questions_.size(), 1);
    EXPECT_EQ(questions_[0], "Asiakkaan tiedot tallennettava ensin ! |Tellennetaanko ?");
    EXPECT_EQ(Table(*db_, "ASIAKAS").findKey("AsNo", {storedNumber("100")})->text("PuhNo"), number);
  }
}

// "Uusi" after a card whose holder was on the holder page: the next card has no holder.
TEST_F(CardWindowTest, UusiLeavesNoHolderOnTheNextCard) {
  CardWindow *w = openCard();
  w->enterCardNumber("56");
  w->pages()->setCurrentIndex(1);  // the holder page shows 100
  w->button("Uusi")->click();      // back on the card page, cleared
  EXPECT_EQ(w->desk().holderNumber(), "");
  // Card 57 is not in the table and has no holder of its own, so a number seen here could only be
  // left over from the card before.
  w->enterCardNumber("57");
  EXPECT_EQ(w->desk().holderNumber(), "");
  EXPECT_EQ(w->findChild<QLineEdit *>("EdtAsNo")->text(), "");
}

// A date typed into an empty date field is kept; a period right without dates
// is not saved without a question.
TEST_F(CardWindowTest, DatesTypedIntoEmptyFieldsAreKept) {
  CardWindow *w = openCard();
  bool answer = false;
  w->ask = [&](const QString &t) {
    questions_ << t;
    return answer;
  };
  w->enterCardNumber("57");
  w->enterHolderNumber("100");
  // Index 1 is a period right, which needs its dates; a count right would not lead to this
  // question.
  w->findChild<QComboBox *>("CBTyyppi")->setCurrentIndex(1);
  auto *from = w->findChild<QLineEdit *>("EdtVoimAlkaen");
  auto *until = w->findChild<QLineEdit *>("EdtVoimAsti");
  ASSERT_NE(from, nullptr);
  ASSERT_NE(until, nullptr);
  EXPECT_EQ(from->text(), "");
  w->button("Talleta")->click();
  ASSERT_EQ(questions_.size(), 1);
  EXPECT_TRUE(questions_[0].startsWith("Kausikortin voimassaoloaika puuttuu")) << questions_[0].toStdString();
  EXPECT_FALSE(Table(*db_, "KORTTI").findKey("KorttiLyh", {"1234/0057"}));

  // Real key events are sent, unlike with setText, so the field's own handling of typed characters
  // is part of the test.
  QTest::keyClicks(from, "15.12.2026");
  QTest::keyClick(from, Qt::Key_Return);  // leaving the field
  QTest::keyClicks(until, "31.12.2027");
  QTest::keyClick(until, Qt::Key_Return);
  EXPECT_EQ(until->text(), "31.12.2027");
  // The start date is read again after the end date was typed, to show that the second field did
  // not disturb the first.
  EXPECT_EQ(from->text(), "15.12.2026");
  EXPECT_EQ(w->desk().right().from, QDate(2026, 12, 15));
  EXPECT_EQ(w->desk().right().until, QDate(2027, 12, 31));
  w->button("Talleta")->click();
  // The list was not cleared, so a count of one means that the second save asked nothing. The
  // answer is still no, so a question would also have stopped the save.
  EXPECT_EQ(questions_.size(), 1);  // nothing more to ask
  const auto right = Table(*db_, "KORTTIPA").findKey("KorttiLyh;Paikka", {"1234/0057", "KUNTO"});
  ASSERT_TRUE(right);
  EXPECT_EQ(right->date("VoimAlkaen"), QDate(2026, 12, 15));
  EXPECT_EQ(right->date("VoimAsti"), QDate(2027, 12, 31));
}

// A two-digit year is read near today, and a period right that has already
// ended is not saved without a question.
TEST_F(CardWindowTest, APeriodRightThatHasEndedAsksFirst) {
  CardWindow *w = openCard();
  w->ask = [&](const QString &t) {
    questions_ << t;
    return false;
  };
  w->enterCardNumber("57");
  w->enterHolderNumber("100");
  w->findChild<QComboBox *>("CBTyyppi")->setCurrentIndex(1);
  auto *until = w->findChild<QLineEdit *>("EdtVoimAsti");
  // With the clock in March 2026 the year 27 is read as 2027.
  QTest::keyClicks(until, "31.12.27");
  QTest::keyClick(until, Qt::Key_Return);
  EXPECT_EQ(w->desk().right().until, QDate(2027, 12, 31));
  // keyClicks adds to the text already there, so the field has to be emptied first.
  until->clear();
  // This is ten days before the fixed date of 10 March 2026, so the period has already ended. The
  // question names the date with its full year.
  QTest::keyClicks(until, "28.2.26");
  QTest::keyClick(until, Qt::Key_Return);
  w->button("Talleta")->click();
  ASSERT_EQ(questions_.size(), 1);
  EXPECT_TRUE(questions_[0].startsWith("Kausikortin voimassaoloaika on jo päättynyt (28.2.2026)"))
      << questions_[0].toStdString();
  EXPECT_FALSE(Table(*db_, "KORTTI").findKey("KorttiLyh", {"1234/0057"}));
}

// A date field whose text is no date is refused with a message naming the
// field; nothing is saved and nothing else is asked. Eight digits are a date.
TEST_F(CardWindowTest, AnUnreadableDateIsRefusedByName) {
  CardWindow *w = openCard();
  // February has no 31st day, there is no month 13, and the last text has no year.
  for (const char *typed : {"31.2.2027", "1.13.27", "15.12."}) {
    SCOPED_TRACE(typed);
    questions_.clear();
    messages_.clear();
    if (!w->desk().loaded()) {
      w->enterCardNumber("57");
      w->enterHolderNumber("100");
      w->findChild<QComboBox *>("CBTyyppi")->setCurrentIndex(1);
    }
    auto *until = w->findChild<QLineEdit *>("EdtVoimAsti");
    until->clear();
    QTest::keyClicks(until, typed);
    QTest::keyClick(until, Qt::Key_Return);
    w->button("Talleta")->click();
    // The hook would answer yes, so an unexpected question would be seen here and not pass
    // unnoticed.
    EXPECT_TRUE(questions_.isEmpty()) << questions_.join("\n").toStdString();
    ASSERT_EQ(messages_.size(), 1);
    EXPECT_TRUE(messages_[0].startsWith(QStringLiteral("Voimassa asti: \"") + typed + "\" ei ole päivämäärä"))
        << messages_[0].toStdString();
    EXPECT_FALSE(Table(*db_, "KORTTI").findKey("KorttiLyh", {"1234/0057"}));
  }
  // The refusals leave the window usable: the same field then takes a proper date and the card is
  // saved.
  auto *until = w->findChild<QLineEdit *>("EdtVoimAsti");
  until->clear();
  // Read as day 15, month 12 and year 2027, and written back with points when the field is left.
  QTest::keyClicks(until, "15122027");
  QTest::keyClick(until, Qt::Key_Return);
  EXPECT_EQ(until->text(), "15.12.2027");
  w->button("Talleta")->click();
  const auto right = Table(*db_, "KORTTIPA").findKey("KorttiLyh;Paikka", {"1234/0057", "KUNTO"});
  ASSERT_TRUE(right);
  EXPECT_EQ(right->date("VoimAsti"), QDate(2027, 12, 15));
}

// "Poista" on the holder page deletes the customer and the picture; the card stays.
TEST_F(CardWindowTest, PoistaOnTheHolderPageDeletesTheCustomerNotTheCard) {
  // The bytes need not be a real picture, since only the presence of the row is checked.
  put("ASKUVA", {{"AsNo", storedNumber("100")}, {"AsKuva", QByteArray("jpg")}});
  CardWindow *w = openCard();
  w->enterCardNumber("56");
  w->pages()->setCurrentIndex(1);
  w->button("Poista")->click();
  ASSERT_EQ(questions_.size(), 1);
  EXPECT_EQ(questions_[0], "Poistetaanko asiakas|100 / Virtanen Ville ?");
  EXPECT_FALSE(Table(*db_, "ASIAKAS").findKey("AsNo", {storedNumber("100")}));
  EXPECT_EQ(Table(*db_, "ASKUVA").count(), 0);
  EXPECT_TRUE(Table(*db_, "KORTTI").findKey("KorttiLyh", {"1234/0056"}));
}

// The card window fits the main window's default size: it scrolls instead of
// opening cut off.
TEST_F(CardWindowTest, TheCardWindowFitsTheDefaultMainWindow) {
  // A screen font like a desktop's, under which the card page is wider than 1024.
  const QFont before = QApplication::font();
  QFont wide = before;
  wide.setPointSizeF(before.pointSizeF() * 1.4);
  QApplication::setFont(wide);
  window_->resize(1024, 720);
  window_->show();
  CardWindow *w = openCard();
  auto *sub = qobject_cast<QMdiSubWindow *>(w->parentWidget());
  ASSERT_NE(sub, nullptr);
  // Lets the waiting layout and resize events run, so that the sizes measured below are those of
  // the finished window.
  QApplication::processEvents();
  // The room is what the main window leaves for its child windows, which is less than the 1024 by
  // 720 set above.
  const QSize room = window_->mdiArea()->viewport()->size();
  EXPECT_LE(sub->frameGeometry().right(), room.width()) << sub->width() << " in " << room.width();
  // Guards the test itself: if the page fitted into the room, the other checks would hold without
  // any scrolling.
  EXPECT_GT(w->pages()->minimumSizeHint().width(), room.width()) << "the page is wider than the room: it scrolls";
  EXPECT_GE(sub->width(), room.width() * 3 / 4) << "and the window still opens wide";
  EXPECT_LE(sub->frameGeometry().bottom(), room.height()) << sub->height() << " in " << room.height();
  // The font belongs to the whole application, so it is put back for the tests that follow.
  QApplication::setFont(before);
}

TEST_F(CardWindowTest, ASeriesMadeAndExtendedFromTheSeriesWindow) {
  window_->settings().generateCards = true;
  // Window kind 28 is the card series window.
  auto *s = qobject_cast<CardSeriesWindow *>(window_->createWindow(28));
  ASSERT_NE(s, nullptr);
  // No universal cards on this site: the proposed prefix is the company number.
  EXPECT_EQ(s->field("EdtSali")->text(), "1234");
  s->list("CBTyyppi")->setCurrentIndex(1);
  s->date("EdtVoimAlkaen")->setDate(QDate(2026, 1, 1));
  s->date("EdtVoimAsti")->setDate(QDate(2026, 6, 30));
  s->field("EdtEnsimmainen")->setText("1");
  s->field("EdtViimeinen")->setText("3");
  s->define();
  // The series is made by a job, so its result, the meter and the tables are read only after it
  // has ended.
  test::waitForJob(s->job());
  EXPECT_EQ(s->lastResult().cards, 3);
  EXPECT_EQ(s->meter()->value(), 100);
  // Cards 1 to 3 of the series and the fixture's card 1234/0056 make four.
  EXPECT_EQ(Table(*db_, "KORTTI").count(), 4);
  s->date("EdtUusiAsti")->setDate(QDate(2026, 12, 31));
  s->extend();
  test::waitForJob(s->job());
  // One right for each card of the series; the fixture's card has none to extend.
  EXPECT_EQ(s->lastResult().rights, 3);
  EXPECT_EQ(Table(*db_, "KORTTIPA").findKey("KorttiLyh;Paikka", {"1234/0002", "KUNTO"})->date("VoimAsti"),
            QDate(2026, 12, 31));
}

}  // namespace
