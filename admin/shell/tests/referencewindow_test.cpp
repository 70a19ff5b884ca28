// The reference window over a real SQLite home: fetching a card, making a
// reference from the selected places, typing prices, its messages, printing
// and deleting.
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "bankref.h"
#include <QComboBox>
#include <QFile>

#include <QCheckBox>
#include <QDateEdit>
#include <QListWidget>

#include "bankrunwindow.h"
#include "companyreportwindow.h"
#include "references.h"
#include "referencewindow.h"
#include "shellfixture.h"
#include "table.h"
#include "values.h"

using namespace porvali;
using namespace porvali::test;

namespace {

// The card's first and second reference in series 10.
const QString kFirst = db::referenceNumber("10", "A-77", 1);
// Differs from kFirst only in the last argument, the running number, so the tests can tell which
// of the card's two references survived. Both numbers hold only while the window is built for
// series 10 and customer A-77.
const QString kSecond = db::referenceNumber("10", "A-77", 2);

// One customer with one card that has rights at two places: SALI with type 1 and UIMA with type 2
// and 5 visits left. The window's dialogs and printer are replaced by callbacks that write to
// string lists, so a test can run without a user and check the texts in order.
class ReferenceWindowTest : public ShellHome {
 protected:
  // The base SetUp comes first because it creates db_, which add() and the window both need. The
  // rows go in before the window is built.
  void SetUp() override {
    ShellHome::SetUp();
    add("ASIAKAS", {{"AsNo", db::storedNumber("A-77")}, {"AsNimi", "Aalto Anna"}});
    // AsNo ties the card to its customer and KorttiLyh ties it to its KORTTIPA rows, so the same
    // storedNumber() form and the same short number must be used in the three tables.
    add("KORTTI", {{"KorttiNro", "1234000000000077"}, {"KorttiLyh", "1234/0077"}, {"AsNo", db::storedNumber("A-77")}});
    add("PANIMI", {{"Koodi", "SALI"}, {"Selite", "Kuntosali"}});
    add("PANIMI", {{"Koodi", "UIMA"}, {"Selite", "Uimahalli"}});
    add("KORTTIPA", {{"KorttiLyh", "1234/0077"}, {"Paikka", "SALI"}, {"Tyyppi", 1}, {"AikaRyhma", "KAIKK"}});
    add("KORTTIPA",
        {{"KorttiLyh", "1234/0077"}, {"Paikka", "UIMA"}, {"Tyyppi", 2}, {"KayntiLkm", 5}, {"AikaRyhma", "KAIKK"}});
    // The window works on the fixture's database by reference. Series "10" must match the one in
    // kFirst and kSecond.
    w_ = std::make_unique<ReferenceWindow>(*db_, "10", CardNumberSettings{}, "LastCard", false);
    w_->inform = [this](const QString &t) { told_ << t; };
    // Records the question and then returns answer_ as it stands at that moment, so a test can
    // change the reply between two deletions.
    w_->confirm = [this](const QString &q) {
      asked_ << q;
      return answer_;
    };
    w_->printSlip = [this](const bank::Slip &s) { printed_ << s.reference; };
  }
  void add(const QString &table, const QList<QPair<QString, QVariant>> &values) {
    db::Table t(*db_, table);
    db::Row r = t.newRow();
    for (const auto &[f, v] : values) r.set(f, v);
    t.append(r);
  }
  // A cell without an item reads as an empty string, so a check against "" passes both for an
  // empty cell and for a missing one.
  QString text(QTableWidget *g, int row, int col) { return g->item(row, col) ? g->item(row, col)->text() : QString(); }

  // Being a member of the derived class, the window is destroyed before the base's db_, which it
  // refers to.
  std::unique_ptr<ReferenceWindow> w_;
  QStringList told_, asked_, printed_;
  bool answer_ = true;
};

TEST_F(ReferenceWindowTest, MakesAReferenceFromTheSelectedPlacesAndPrintsIt) {
  // There is no card and no reference yet, so this gives the first of the two messages compared at
  // the end of the test and prints nothing.
  w_->print();
  w_->cardEdit()->setText("1234/0077");
  // setText() does not emit editingFinished by itself, so the signal that makes the window fetch
  // the card is sent by hand. The short number typed is then replaced by the full one and the
  // field is locked.
  emit w_->cardEdit()->editingFinished();
  ASSERT_TRUE(w_->cardEdit()->isReadOnly());
  EXPECT_EQ(w_->cardEdit()->text(), "1234000000000077");
  EXPECT_FALSE(w_->lastSwipedButton()->isEnabled());
  ASSERT_EQ(w_->placesGrid()->rowCount(), 2);
  EXPECT_EQ(text(w_->placesGrid(), 1, 1), "Määräkortti");
  EXPECT_EQ(text(w_->placesGrid(), 1, 4), "5");

  w_->addRowForPlace(0);  // no reference yet
  // Row 1 is UIMA, so the new reference starts with the swimming hall alone. The gym in row 0 is
  // added afterwards, which is why it comes second in the rows grid although it is first among the
  // places.
  w_->placesGrid()->selectRow(1);
  w_->newReference();
  ASSERT_EQ(w_->referencesGrid()->rowCount(), 1);
  EXPECT_EQ(text(w_->referencesGrid(), 0, 0), kFirst);
  ASSERT_EQ(w_->rowsGrid()->rowCount(), 1);
  EXPECT_EQ(text(w_->rowsGrid(), 0, 1), "Uimahalli");
  w_->addRowForPlace(0);
  ASSERT_EQ(w_->rowsGrid()->rowCount(), 2);
  EXPECT_EQ(text(w_->rowsGrid(), 1, 1), "Kuntosali");

  // Prices and quantities typed into the grid are stored; a typing error is not.
  w_->rowsGrid()->item(0, 3)->setText("12,50");
  // Changing an item's text makes the table report the change, which is how the window learns of
  // the edit. Of the three edits, "12,50" is stored as 1250 and shown as "12.50", "3" is stored as
  // the quantity, and "1x" leaves the price unset and the cell blank.
  w_->rowsGrid()->item(1, 2)->setText("3");
  w_->rowsGrid()->item(1, 3)->setText("1x");
  // A new ReferenceBook reads the rows back from the database, so the check covers what was stored
  // and not merely what the grid shows.
  const QList<bank::ReferenceRow> rows = bank::ReferenceBook(*db_, "10").rows(kFirst);
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].price, 1250);
  EXPECT_EQ(rows[1].quantity, 3);
  EXPECT_FALSE(rows[1].price);
  EXPECT_EQ(text(w_->rowsGrid(), 1, 3), "");
  EXPECT_EQ(text(w_->rowsGrid(), 0, 3), "12.50");

  w_->print();
  // print() has been called twice, but the first call had no reference to print, so one slip is
  // expected.
  EXPECT_EQ(printed_, QStringList{kFirst});
  EXPECT_FALSE(text(w_->referencesGrid(), 0, 2).isEmpty()) << "the print date is shown";
  EXPECT_EQ(told_, (QStringList{"Valitse ensin viitesiirto!", "Valitse ensin viitesiirto tai perusta uusi viitesiirto!"}));
}

TEST_F(ReferenceWindowTest, DeletesOnlyWhenConfirmed) {
  ASSERT_TRUE(w_->fetchCard("1234/0077"));
  w_->placesGrid()->selectAll();
  w_->newReference();  // both places
  w_->placesGrid()->selectRow(1);
  w_->newReference();  // the count place only
  ASSERT_EQ(w_->referencesGrid()->rowCount(), 2);
  // Two places in the first reference and one in the second make 2 + 1 = 3 rows in VIITESRI.
  EXPECT_EQ(db::Table(*db_, "VIITESRI").count(), 3);
  answer_ = false;
  w_->removeReferenceAt(0);
  EXPECT_EQ(w_->referencesGrid()->rowCount(), 2);
  EXPECT_EQ(asked_.value(0), "Poistetaanko viite |" + kFirst + " ?");
  answer_ = true;
  // Selecting the first reference brings its two rows into the rows grid. removeRowAt() works on
  // what that grid shows, so the selection has to come before it.
  w_->referencesGrid()->selectRow(0);
  ASSERT_EQ(w_->rowsGrid()->rowCount(), 2);
  w_->removeRowAt(0);
  EXPECT_EQ(asked_.value(1), "Poistetaanko viitteen rivi |" + kFirst + " / 1 |Kuntosali ?");
  EXPECT_EQ(w_->rowsGrid()->rowCount(), 1);
  // The first reference has one row left by now, and it must go with the reference: 3 rows, less
  // the one deleted singly, less this one, leaves 1.
  w_->removeReferenceAt(0);
  ASSERT_EQ(w_->referencesGrid()->rowCount(), 1);
  EXPECT_EQ(text(w_->referencesGrid(), 0, 0), kSecond);
  EXPECT_EQ(db::Table(*db_, "VIITESRI").count(), 1);  // the other reference keeps its row

  w_->clear();
  EXPECT_FALSE(w_->cardEdit()->isReadOnly());
  EXPECT_EQ(w_->referencesGrid()->rowCount(), 0);
  EXPECT_FALSE(w_->fetchCard("9999"));
}

}  // namespace

namespace {

TEST_F(ReferenceWindowTest, TheRunWindowAppliesAFileAndShowsItsReport) {
  // Made straight through the book, without the window, and for UIMA alone, so that the file has a
  // stored reference to match.
  const QString reference = *bank::ReferenceBook(*db_, "10").create("1234/0077", "A-77", {"UIMA"});
  const QString file = dir_.filePath("viitteet.txt");
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // Builds one fixed-width record: 1 + 14 + 12 + 16 + 20 + 14 + 10 + 3 = 90 characters and a line
  // end. The reference fills its 20 places with leading zeros, while the report is expected to
  // show it without them. Latin-1 keeps one byte to a character, so the widths hold on disk.
  f.write((QStringLiteral("3") + QString(14, '1') + "260314260314" + QString("ARK1").leftJustified(16) +
           reference.rightJustified(20, '0') + QString(14, ' ') + QString(10, '0') + "0  \r\n")
              .toLatin1());
  // Closing writes out the buffered record before the run window opens the same file.
  f.close();
  BankRunWindow run(*db_, {"", " /ei/ole.txt"}, "kassa");
  QStringList told;
  QList<reports::Report> shownReports;
  run.inform = [&](const QString &t) { told << t; };
  run.showReport = [&](const reports::Report &r) { shownReports << r; };
  ASSERT_EQ(run.fileBox()->count(), 1);  // the empty setting is left out
  run.process();
  EXPECT_EQ(told, (QStringList{"Määriteltyä viitetiedostoa ei ole!", "Käsittely valmis!"}));
  run.fileBox()->setEditText(" " + file);  // typed with a blank
  run.process();
  // The file is handled in the background, so the report is looked at only after the job's end has
  // reached this thread.
  waitForJob(run.job());
  ASSERT_EQ(shownReports.size(), 1);
  EXPECT_EQ(shownReports[0].title, "Viitesiirron purku");
  ASSERT_FALSE(shownReports[0].rows.isEmpty());
  EXPECT_EQ(shownReports[0].rows[0].value(0).toString(), reference);
  // The fixture gave UIMA 5 visits and the applied payment adds 1.
  EXPECT_EQ(db::Table(*db_, "KORTTIPA").findKey("KorttiLyh;Paikka", {"1234/0077", "UIMA"})->toInt("KayntiLkm"), 5 + 1);
  run.printLatest();
  ASSERT_EQ(shownReports.size(), 2);
  EXPECT_EQ(shownReports[1].rows.value(0).value(0).toString(), reference);
}

}  // namespace

namespace {

TEST_F(ReferenceWindowTest, TheCompanyReportWindowPrintsOrWritesTheFile) {
  add("ASIRYHMA", {{"Koodi", "YRI"}, {"Selite", "Yritykset"}});
  add("ASIRYHMA", {{"Koodi", "OPI"}, {"Selite", "Opiskelijat"}});
  add("ASIAKAS", {{"AsNo", db::storedNumber("9001")}, {"AsNimi", "Firma Oy"}, {"AsRyhma", "YRI"}});
  add("TILASTO", {{"TapPvm", QDate(2026, 3, 10)},
                  {"TapAika", QTime(10, 0)},
                  {"TapPaikka", "SALI"},
                  {"TapKortti", "1234000000000077"},
                  {"TapAsiNro", db::storedNumber("A-77")},
                  {"TapYriNro", db::storedNumber("9001")},
                  {"TapTyyppi", 1},
                  {"TapNode", "11"},
                  {"TapYriSum", 2.0}});
  const QString file = dir_.filePath("RapYritys.txt");
  CompanyReportWindow w(*db_, CardNumberSettings{}, file, 63);
  QList<reports::Report> shown;
  QStringList told;
  w.showReport = [&](const reports::Report &r) { shown << r; };
  w.inform = [&](const QString &t) { told << t; };
  ASSERT_EQ(w.groupList()->count(), 2);
  // The rows were added with YRI first, yet the list shows Opiskelijat first, so the positions
  // here follow the list's own order and not the order of insertion.
  EXPECT_EQ(w.groupList()->item(1)->checkState(), Qt::Checked);    // "Yritykset"
  EXPECT_EQ(w.groupList()->item(0)->checkState(), Qt::Unchecked);  // "Opiskelijat"
  EXPECT_EQ(w.placeList()->item(0)->checkState(), Qt::Checked);
  // A QDateEdit has to hold some date, so its minimum stands for an empty field. The criteria turn
  // it into an invalid QDate, and the report then says "Ei valittu".
  w.fromEdit()->setDate(w.fromEdit()->minimumDate());  // "Alkaen" left empty
  EXPECT_FALSE(w.criteria().from.isValid());
  w.build();
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0].criteriaLines.value(1), "Ajalta: Ei valittu");
  EXPECT_EQ(shown[0].rows.last().value(1), "Käyntejä yhteensä 1 kpl");
  w.toFileBox()->setChecked(true);
  w.build();
  // With the file box checked the result goes to disk instead of to showReport, so the count of
  // shown reports stays at 1.
  EXPECT_EQ(shown.size(), 1);
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The letter is a single byte 0xE4 here. In UTF-8 it would take two bytes and the search would
  // fail.
  EXPECT_TRUE(f.readAll().contains("Yhteens\xe4: 1 kpl."));  // Windows-1252 on disk
}

}  // namespace

namespace {

TEST_F(ReferenceWindowTest, TheCompanyCardListLeavesOffCardsUsedAfterTheDay) {
  add("ASIAKAS", {{"AsNo", db::storedNumber("9001")}, {"AsNimi", "Firma Oy"}});
  add("KORTTI", {{"KorttiNro", "1234000000000078"},
                 {"KorttiLyh", "1234/0078"},
                 {"AsNo", db::storedNumber("A-77")},
                 {"YrNo", db::storedNumber("9001")}});
  // The last visit on 10 March is what the second build turns on: with 1 March as the limit the
  // card has been used later and drops out, so the total goes from 1 to 0.
  add("KORTTIPA", {{"KorttiLyh", "1234/0078"},
                   {"Paikka", "SALI"},
                   {"Tyyppi", 1},
                   {"AikaRyhma", "KAIKK"},
                   {"KayPvm", QDate(2026, 3, 10)}});
  CompanyCardsWindow w(*db_, CardNumberSettings{});
  QList<reports::Report> shown;
  w.showReport = [&](const reports::Report &r) { shown << r; };
  EXPECT_FALSE(w.criteria().lastVisit.isValid());  // empty at first: every card
  w.build();
  w.lastVisitEdit()->setDate(QDate(2026, 3, 1));
  w.setCompany(db::storedNumber("9001"), "Firma Oy");
  w.build();
  ASSERT_EQ(shown.size(), 2);
  EXPECT_EQ(shown[0].rows.last().value(2), "Asiakkaita yhteensä: 1");
  EXPECT_EQ(shown[1].rows.last().value(2), "Asiakkaita yhteensä: 0");
}

}  // namespace
