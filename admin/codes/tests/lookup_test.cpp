/*
 * Drives the look-up dialog through its real form and checks which rows appear and what comes
 * back. A test fills a LookUpSetup, calls open to get the form, types, clicks or sends keys, and
 * then calls finish, after which value and returnValues hold the choice. The same dialog can be
 * opened again after finish. The six customers and three cards of the fixture are the shared data;
 * the last test covers CodeTable, which loads the fields of a table into lists.
 */
#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "dbfixture.h"
#include "lookup.h"
#include "testsupport.h"
#include "values.h"

using namespace porvali;
using namespace porvali::db;
using namespace porvali::db::test;

namespace {

class LookupTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // A skip in the base SetUp ends only that function, so it is tested here before db_ is used.
    if (IsSkipped()) return;
    Table customers(*db_, QStringLiteral("ASIAKAS"));
    const char *names[] = {"AALTO ANNA", "ABBA OY", "ABÖ KARI", "ACCE OY", "ÄBERG ULLA", "BERG BO"};
    int no = 1;
    // Numbers follow the array: AALTO ANNA is 1, ABBA OY 2, ABÖ KARI 3 and so on to BERG BO, 6.
    // The tests rely on these numbers and on the similar beginnings of the names.
    for (const char *n : names) {
      Row r = customers.newRow();
      r.set("AsNo", storedNumber(QString::number(no++))).set("AsNimi", QString::fromUtf8(n)).set("PostiNo", "40100");
      customers.append(r);
    }
    Table cards(*db_, QStringLiteral("KORTTI"));
    // Customer 2 has two cards, customer 3 has one and the rest have none. Card 1234/0012 gets the
    // KorttiNro 0000000012340012: eight zeros, then the digits without the slash.
    for (const auto &[customer, card] : {std::pair{2, "1234/0002"}, {2, "1234/0012"}, {3, "1234/0003"}}) {
      Row r = cards.newRow();
      r.set("KorttiNro", QStringLiteral("00000000") + QString::fromLatin1(card).remove('/'))
          .set("KorttiLyh", card)
          .set("AsNo", storedNumber(QString::number(customer)));
      cards.append(r);
    }
  }

  // Order 0 is by number and order 1 by name, which applies unless a test changes it. Column 0
  // shows the name and column 1 the number; the grid checks depend on this.
  LookUpSetup customers() {
    LookUpSetup s;
    s.database = db_.get();
    s.table = QStringLiteral("ASIAKAS");
    s.valueField = QStringLiteral("AsNo");
    s.columns = {{QStringLiteral("AsNimi"), QStringLiteral("Nimi")}, {QStringLiteral("AsNo"), QStringLiteral("Numero")}};
    s.orders = {{QStringLiteral("AsNo")}, {QStringLiteral("AsNimi")}};
    s.order = 1;
    return s;
  }

  // Reads just the rows the grid has loaded so far, which can be fewer than the table holds.
  static QStringList column(RowGrid *grid, int col = 0) {
    QStringList out;
    for (int r = 0; r < grid->rowCount(); ++r) out << grid->text(r, col);
    return out;
  }
};

TEST_P(LookupTest, SearchTextLimitsTheRangeInUpperCase) {
  LookUpDialog dlg(customers());
  LookUpWindow *form = dlg.open();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(column(form->grid()).size(), 6);
  EXPECT_EQ(form->grid()->headerText(0), QStringLiteral("Nimi"));
  // Typed in lower case but matched against upper-case names: AB fits ABBA OY and ABÖ KARI, not
  // AALTO ANNA or ACCE OY.
  form->searchBox()->setText(QStringLiteral("ab"));
  EXPECT_EQ(column(form->grid()), (QStringList{"ABBA OY", QString::fromUtf8("ABÖ KARI")}));
  // Ä is a letter of its own here: it finds none of the names in A, just as ab did not find ÄBERG
  // ULLA.
  form->searchBox()->setText(QStringLiteral("ä"));
  EXPECT_EQ(column(form->grid()), (QStringList{QString::fromUtf8("ÄBERG ULLA")}));
  form->searchBox()->setText(QStringLiteral("x"));
  EXPECT_EQ(form->grid()->rowCount(), 0);
}

TEST_P(LookupTest, EnterChoosesAndEscapeReturnsNothing) {
  LookUpSetup setup = customers();
  // EiOle is not a field of the table; its place in the result is kept as an empty text, so the
  // values after it do not shift.
  setup.returnFields = {QStringLiteral("PostiNo"), QStringLiteral("EiOle"), QStringLiteral("AsNimi")};
  LookUpDialog dlg(setup);
  LookUpWindow *form = dlg.open();
  form->show();
  form->searchBox()->setText(QStringLiteral("acc"));
  form->grid()->setFocus();
  QTest::keyClick(form->grid(), Qt::Key_Return);
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_TRUE(dlg.finish(true));
  EXPECT_EQ(dlg.value(), storedNumber(QStringLiteral("4")));
  EXPECT_EQ(dlg.returnValues(), (QStringList{"40100", "", "ACCE OY"}));
  EXPECT_EQ(dlg.setup().order, 1);

  // The first round left a value in dlg, so the empty value after Escape shows that an old choice
  // does not survive a cancelled round.
  form = dlg.open();
  form->show();
  QTest::keyClick(form->searchBox(), Qt::Key_Escape);
  EXPECT_EQ(form->result(), QDialog::Rejected);
  EXPECT_FALSE(dlg.finish(false));
  EXPECT_TRUE(dlg.value().isEmpty());
}

TEST_P(LookupTest, IndexWithADateFieldDisablesTheSearchBox) {
  LookUpSetup setup;
  setup.database = db_.get();
  setup.table = QStringLiteral("TILASTO");
  setup.valueField = QStringLiteral("TapKortti");
  setup.columns = {{QStringLiteral("TapPvm")}, {QStringLiteral("TapKortti")}};
  // Both orders hold TapPvm, once as the first field and once after TapAsiNro, and either place is
  // enough to switch the text search off.
  setup.orders = {{QStringLiteral("TapPvm"), QStringLiteral("TapAika")},
                  {QStringLiteral("TapAsiNro"), QStringLiteral("TapPvm"), QStringLiteral("TapAika")}};
  setup.orderNames = {QStringLiteral("&Päivä"), QStringLiteral("&Asiakas")};
  LookUpDialog dlg(setup);
  LookUpWindow *form = dlg.open();
  ASSERT_NE(form, nullptr);
  EXPECT_FALSE(form->searchBox()->isEnabled());
  form->setOrder(1);  // the customer index starts with text, but holds dates too
  EXPECT_FALSE(form->searchBox()->isEnabled());
  dlg.finish(false);
}

TEST_P(LookupTest, OrdersAndKeyRange) {
  Table classes(*db_, QStringLiteral("LUOKAT02"));
  for (const auto &[cls, code] : {std::pair{"HARR", "AA"}, {"HARR", "AB"}, {"HARR", "BA"}, {"MUU", "AB"}}) {
    Row r = classes.newRow();
    r.set("Luokka01", cls).set("Koodi", code).set("Selite", QStringLiteral("%1 %2").arg(cls, code));
    classes.append(r);
  }
  LookUpSetup setup;
  setup.database = db_.get();
  setup.table = QStringLiteral("LUOKAT02");
  setup.valueField = QStringLiteral("Koodi");
  setup.columns = {{QStringLiteral("Koodi")}, {QStringLiteral("Selite")}};
  setup.orders = {{QStringLiteral("Luokka01"), QStringLiteral("Koodi")}};
  setup.orderNames = {QStringLiteral("&Koodi")};
  // The range fixes Luokka01 to HARR, so the AB of MUU stays out although its code fits. The
  // search text then applies to Koodi, the next field of the order.
  setup.keyRangeFields = {QStringLiteral("Luokka01")};
  setup.keyRangeValues = {QStringLiteral("HARR")};
  LookUpDialog dlg(setup);
  LookUpWindow *form = dlg.open();
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->orderGroup()->isHidden());  // one order: no group
  EXPECT_EQ(column(form->grid()), (QStringList{"AA", "AB", "BA"}));
  EXPECT_EQ(form->grid()->headerText(1), QStringLiteral("Selite"));  // no title: the field's name
  form->searchBox()->setText(QStringLiteral("a"));
  EXPECT_EQ(column(form->grid()), (QStringList{"AA", "AB"}));
  dlg.finish(false);
}

TEST_P(LookupTest, MasterAndDetail) {
  LookUpSetup setup = CardLookUp(*db_, QStringLiteral("KorttiNro"));
  setup.returnFields = {QStringLiteral("KorttiLyh")};
  LookUpDialog dlg(setup);
  LookUpWindow *form = dlg.open();
  ASSERT_NE(form, nullptr);
  form->searchBox()->setText(QStringLiteral("abba"));
  ASSERT_EQ(form->detailGrid()->rowCount(), 2);
  EXPECT_EQ(form->detailGrid()->headerText(1), QStringLiteral("Lyhytnumero"));
  form->detailGrid()->setCurrentCell(1, 0);
  // finish(true) takes the current row of the detail grid, row 1 with card 1234/0012; no key or
  // click has accepted the form before it.
  EXPECT_TRUE(dlg.finish(true));
  EXPECT_EQ(dlg.value(), QStringLiteral("0000000012340012"));
  EXPECT_EQ(dlg.returnValues(), (QStringList{"1234/0012"}));

  // A double click on a customer chooses that customer's current card ...
  const auto doubleClick = [](RowGrid *grid, int row) {
    // Row positions are dependable only once the window is exposed. The point is in viewport
    // coordinates, so the clicks go to the viewport and not to the grid.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(grid->window()));
    const QPoint at = grid->visualRect(grid->model()->index(row, 0)).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);  // the first click of the two
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
  };
  form = dlg.open();
  form->show();
  form->searchBox()->setText(QStringLiteral("ab"));  // ABBA OY (two cards), ABÖ KARI (one)
  ASSERT_EQ(form->grid()->rowCount(), 2);
  doubleClick(form->grid(), 1);
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_TRUE(dlg.finish(true));
  EXPECT_EQ(dlg.value(), QStringLiteral("0000000012340003"));
  // ... and one without cards chooses nothing.
  form = dlg.open();
  form->show();
  // The text fits the beginning of BERG BO but not ÄBERG ULLA. That is customer 6, who has no
  // cards, so the form stays open.
  form->searchBox()->setText(QStringLiteral("berg"));
  ASSERT_EQ(form->grid()->rowCount(), 1);
  doubleClick(form->grid(), 0);
  EXPECT_NE(form->result(), QDialog::Accepted);
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(dlg.finish(false));
}

TEST_P(LookupTest, EveryRowIsReachedByScrollingAndByTypingItsNumber) {
  {
    // One commit covers all 1194 rows, and the block ends the transaction before the dialog reads
    // the table. With the six of SetUp the numbers run from 1 to 1200.
    Transaction tx(*db_);
    Table customers(*db_, QStringLiteral("ASIAKAS"));
    for (int no = 7; no <= 1200; ++no) {
      Row r = customers.newRow();
      r.set("AsNo", storedNumber(QString::number(no))).set("AsNimi", QStringLiteral("ASIAKAS %1").arg(no));
      customers.append(r);
    }
    tx.commit();
  }
  LookUpSetup setup = customers();
  setup.order = 0;  // number order
  LookUpDialog dlg(setup);
  LookUpWindow *form = dlg.open();
  ASSERT_NE(form, nullptr);
  form->resize(400, 300);
  form->show();
  RowGrid *grid = form->grid();
  EXPECT_LT(grid->rowCount(), 1200);  // read page by page
  // Scrolling to the bottom makes the grid load more, and processEvents lets pending work run. The
  // limit of 100 rounds turns stalled loading into a failure below instead of an endless loop.
  for (int i = 0; i < 100 && grid->rowCount() < 1200; ++i) {
    grid->scrollToBottom();
    QApplication::processEvents();
  }
  ASSERT_EQ(grid->rowCount(), 1200);
  EXPECT_EQ(grid->text(1199, 1), "1200");
  form->searchBox()->setText(QStringLiteral("1200"));
  ASSERT_GE(grid->rowCount(), 1);
  EXPECT_EQ(grid->text(0, 0), "ASIAKAS 1200");
  EXPECT_TRUE(dlg.finish(true));
  EXPECT_EQ(dlg.value().trimmed(), "1200");
}

TEST_P(LookupTest, CtrlEndJumpsToTheLastRowAndScrollingUpReadsTheRest) {
  {
    Transaction tx(*db_);
    Table customers(*db_, QStringLiteral("ASIAKAS"));
    for (int no = 7; no <= 1200; ++no) {
      Row r = customers.newRow();
      r.set("AsNo", storedNumber(QString::number(no))).set("AsNimi", QStringLiteral("ASIAKAS %1").arg(no));
      customers.append(r);
    }
    tx.commit();
  }
  LookUpSetup setup = customers();
  setup.order = 0;  // number order
  LookUpDialog dlg(setup);
  LookUpWindow *form = dlg.open();
  ASSERT_NE(form, nullptr);
  form->resize(400, 300);
  form->show();
  RowGrid *grid = form->grid();
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
  EXPECT_LT(grid->rowCount(), 1200);  // the rows between are not read
  ASSERT_GE(grid->currentRow(), 0);
  EXPECT_EQ(grid->text(grid->currentRow(), 1), "1200");
  // Rows read by scrolling up come in before those already loaded, so the first row keeps changing
  // until it is number 1.
  for (int i = 0; i < 100 && grid->text(0, 1) != "1"; ++i) {
    grid->scrollToTop();
    QApplication::processEvents();
  }
  ASSERT_EQ(grid->rowCount(), 1200);
  QStringList numbers = column(grid, 1), sorted;
  // Built by counting, as sorting the texts would put 10 before 2.
  for (int no = 1; no <= 1200; ++no) sorted << QString::number(no);
  EXPECT_EQ(numbers, sorted);                            // every row once, in number order
  // The index of the current row grows as rows come in above it, so the row is recognised by its
  // number.
  EXPECT_EQ(grid->text(grid->currentRow(), 1), "1200");  // the current row stayed
  QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(grid->text(grid->currentRow(), 1), "1");
  QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
  QTest::keyClick(grid, Qt::Key_Return);
  EXPECT_TRUE(dlg.finish(true));
  EXPECT_EQ(dlg.value().trimmed(), "1200");
}

TEST_P(LookupTest, UnknownTableFailsWithoutAForm) {
  LookUpSetup setup;
  setup.database = db_.get();
  // The whole text is taken as one table name, which does not exist. The six customers counted
  // below show that the part after the semicolon was not run.
  setup.table = QStringLiteral("EIOLE; DROP TABLE ASIAKAS");
  LookUpDialog dlg(setup);
  EXPECT_FALSE(dlg.execute());
  EXPECT_EQ(Table(*db_, QStringLiteral("ASIAKAS")).count(), 6);
}

// The form is a child of the window that opened it: a window closed while
// its look-up is open takes the form along, and the dialog then has none to
// delete.
TEST_P(LookupTest, AWindowThatGoesFirstTakesItsFormAlong) {
  auto *window = new QWidget;
  LookUpDialog dlg(customers());
  // QPointer turns null when the form is destroyed, so it can still be asked after the window is
  // deleted.
  QPointer<LookUpWindow> form = dlg.open(window);
  ASSERT_TRUE(form);
  EXPECT_EQ(form->parentWidget(), window);
  delete window;
  EXPECT_TRUE(form.isNull());
  EXPECT_EQ(dlg.form(), nullptr);
  // Even finish(true) gives false once there is no form to read a choice from.
  EXPECT_FALSE(dlg.finish(true));
  EXPECT_NE(dlg.open(), nullptr);  // opens again on its own
}

TEST_P(LookupTest, CodeListLoadsThreeLists) {
  Table places(*db_, QStringLiteral("PANIMI"));
  // UIMA is added first, but the lists come in Koodi order with KUNTO first. The same index in the
  // three lists belongs to the same row.
  for (const auto &[code, name] : {std::pair{"UIMA", "Uimahalli"}, {"KUNTO", "Kuntosali"}}) {
    Row r = places.newRow();
    r.set("Koodi", code).set("Selite", name).set("Tuote", QStringLiteral("T") + code);
    places.append(r);
  }
  CodeTable codes;
  codes.Database = db_.get();
  codes.TableName = QStringLiteral("PANIMI");
  codes.IndexFieldNames = QStringLiteral("Koodi");
  codes.FldCount = 9;  // cut to the table's fields
  ASSERT_TRUE(codes.execute());
  EXPECT_EQ(codes.RetVal0List, (QStringList{"KUNTO", "UIMA"}));
  EXPECT_EQ(codes.RetVal1List, (QStringList{"Kuntosali", "Uimahalli"}));
  EXPECT_EQ(codes.RetVal2List, (QStringList{"TKUNTO", "TUIMA"}));
  // A second run with two fields must empty the third list and not leave it as the first run
  // filled it.
  codes.FldCount = 2;
  ASSERT_TRUE(codes.execute());
  EXPECT_TRUE(codes.RetVal2List.isEmpty());
}

PORVALI_DB_ENGINES(LookupTest);

}  // namespace
