// The customer register merge in the database, on both engines: the proposal,
// the rebuilt register, the renumbering of every column that holds a customer
// number, and that a refusal, a failure or an abort changes nothing.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "customermerge.h"
#include "dbfixture.h"
#include "mergecore.h"
#include "param.h"
#include "schema.h"
#include "table.h"
#include "tabledump.h"
#include "terapofiles.h"
#include "users.h"
#include "values.h"

using namespace porvali;
using namespace porvali::db;
using namespace porvali::db::test;
using namespace porvali::merge;

namespace {

QString stored(const QString &n) { return storedNumber(n); }

struct TerapoPerson {
  qint32 number;
  QString first, second, street, postOffice, phone;
  // A number, as in the file, so 100 stands for the post code 00100. It comes last in the braces
  // of the tests.
  qint32 postCode;
};

// Gives each test a database with two users and an empty folder for the Terapo files. A test
// writes the files and the Porvali rows with the helpers, sets the counter AsiNo, builds the
// proposal and then merges.
class MergeTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (!db_) return;
    // The last argument makes the difference between the two: merging as "desk" is expected to be
    // refused.
    saveUser(*db_, QStringLiteral("admin"), QStringLiteral("Pääkäyttäjä"), QStringLiteral("x"), true);
    saveUser(*db_, QStringLiteral("desk"), QStringLiteral("Kassa"), QStringLiteral("x"), false);
    data_ = QDir(files_.path()).filePath(QStringLiteral("DATA"));
    QDir().mkpath(data_);
  }

  // Creates both files anew, so a second call also undoes damage done to them. It returns void
  // because the ASSERT macros need that; a failing one leaves this helper, not the test. Identity
  // code, birth year and sex stay empty.
  void writeTerapo(const QList<TerapoPerson> &people) {
    TerapoWriter w;
    ASSERT_TRUE(w.create(data_));
    for (const TerapoPerson &p : people) {
      TerapoCustomer c;
      c.street = p.street, c.postCode = p.postCode, c.postOffice = p.postOffice, c.phone = p.phone;
      ASSERT_TRUE(w.write({p.number, p.first, p.second}, c));
    }
    // The merge opens the files by path, so everything must have reached them before it starts.
    ASSERT_TRUE(w.close());
  }

  // Returns the row kept in `rows_`, so that a test can set more fields and hand it to update().
  // Use the reference before the next call: appending to the list may move its rows.
  Row &customer(const QString &number, const QString &name, const QString &postCode, const QString &street) {
    Table t(*db_, QStringLiteral("ASIAKAS"));
    Row r = t.newRow();
    r.set(QStringLiteral("AsNo"), stored(number)).set(QStringLiteral("AsNimi"), name);
    r.set(QStringLiteral("PostiNo"), postCode).set(QStringLiteral("KatuOsoite1"), street);
    t.append(r);
    rows_.append(r);
    return rows_.last();
  }
  void update(Row &r) { Table(*db_, QStringLiteral("ASIAKAS")).post(r); }

  // The holder need not exist as a customer; a test uses 404 for a number nobody has. Without a
  // company YrNo is not set.
  void card(const QString &shortNumber, const QString &holder, const QString &company = {}) {
    Table t(*db_, QStringLiteral("KORTTI"));
    Row r = t.newRow();
    r.set(QStringLiteral("KorttiNro"), QStringLiteral("A") + shortNumber).set(QStringLiteral("KorttiLyh"), shortNumber);
    r.set(QStringLiteral("AsNo"), stored(holder));
    if (!company.isEmpty()) r.set(QStringLiteral("YrNo"), stored(company));
    t.append(r);
  }
  // The card must exist, since the found row is used without a check.
  QString cardHolder(const QString &shortNumber) {
    return shownNumber(Table(*db_, QStringLiteral("KORTTI"))
                           .findKey(QStringLiteral("KorttiLyh"), {shortNumber})
                           ->text(QStringLiteral("AsNo")));
  }
  std::optional<Row> customerRow(const QString &number) {
    return Table(*db_, QStringLiteral("ASIAKAS")).findKey(QStringLiteral("AsNo"), {stored(number)});
  }

  // Every table as text, to compare before and after.
  QMap<QString, QStringList> everything() {
    QMap<QString, QStringList> all;
    for (const TableDef &t : schemaTables()) all.insert(t.name, tableDump(*db_, t));
    return all;
  }

  // Each call makes a new CustomerMerge, so a build and the merge after it share no object; the
  // proposal passes between them in the work table.
  CustomerMerge merge(const QString &user = QStringLiteral("admin")) { return CustomerMerge(*db_, user); }

  QTemporaryDir files_;
  QString data_;
  QList<Row> rows_;
};

// The physiotherapy files may hold a customer without a name and texts with
// line breaks and tabs: the build names the customer and gives him a name,
// the merge goes on, and ASIAKAS gets every text on one line.
TEST_P(MergeTest, ANamelessCustomerAndControlCharactersDoNotStopTheMerge) {
  writeTerapo({{7, QString(), QString(), QStringLiteral("Mäkitie 3"), QStringLiteral("HELSINKI"), QString(), 100},
               {8, QStringLiteral("Aho\tAnna"), QStringLiteral("Maria\r\n"), QStringLiteral("Koskikatu 1\r\nTOINEN KIRJE"),
                QStringLiteral("TAMPERE\n"), QStringLiteral("040\t123"), 33100}});
  // The counter must not lie below the highest Terapo number, here 8, or the merge is refused.
  WriteParamInt(*db_, QStringLiteral("AsiNo"), 100);
  const BuildResult built = merge().buildFromTerapo(data_);
  ASSERT_EQ(built.messages.size(), 1);
  EXPECT_TRUE(built.messages[0].contains("Terapon asiakkaalla 7 ei ole nimeä")) << built.messages[0].toStdString();
  const MergeResult merged = merge().mergeIntoPorvali();
  EXPECT_EQ(merged.customers, 2);
  const auto nameless = customerRow(QStringLiteral("7"));
  ASSERT_TRUE(nameless);
  EXPECT_EQ(nameless->text(QStringLiteral("AsNimi")), "Nimetön 7");
  const auto aho = customerRow(QStringLiteral("8"));
  ASSERT_TRUE(aho);
  // Name parts are joined with a blank. The tab inside the first part becomes a blank, and the
  // line break at the end of the second disappears.
  EXPECT_EQ(aho->text(QStringLiteral("AsNimi")), "Aho Anna Maria");
  // Carriage return and line feed become one blank each, hence the two blanks.
  EXPECT_EQ(aho->text(QStringLiteral("KatuOsoite1")), "Koskikatu 1  TOINEN KIRJE");
  EXPECT_EQ(aho->text(QStringLiteral("PostiToimiPaikka")), "TAMPERE");
  EXPECT_EQ(aho->text(QStringLiteral("PuhNo")), "040 123");
}

// Customer 5 differs from Terapo's 7 only in the case of the street and is matched. Customers 6
// and 9 each miss Terapo's 8 by one detail, so they show where the comparison stops being lenient.
TEST_P(MergeTest, ProposalMatchesNamePostCodeAndStreetAndTerapoValuesAreKept) {
  writeTerapo({{7, QStringLiteral("Virtanen"), QStringLiteral("Ville"), QStringLiteral("Mäkitie 3 a"),
                QStringLiteral("HELSINKI"), QStringLiteral("09 111"), 100},
               {8, QStringLiteral("Aho"), QStringLiteral("Anna"), QStringLiteral("Koskikatu 1"), QStringLiteral("TAMPERE"),
                QString(), 33100}});
  Row &ville = customer(QStringLiteral("5"), QStringLiteral("Virtanen Ville"), QStringLiteral("00100"),
                        QStringLiteral("mäKITIE 3 A"));
  // The phone competes with one that Terapo has; the other fields set here are empty on Terapo's
  // side and must survive the merge.
  ville.set(QStringLiteral("PuhNo"), QStringLiteral("040 555"))
      .set(QStringLiteral("Email1"), QStringLiteral("ville@esim.fi"));
  ville.set(QStringLiteral("Huomioitavaa1"), QStringLiteral("Allergia")).set(QStringLiteral("Laskutettu"), 12.5);
  ville.set(QStringLiteral("SaakoMarkkinoida"), 2).set(QStringLiteral("SyntymaAika"), QDate(1970, 3, 4));
  update(ville);
  customer(QStringLiteral("6"), QStringLiteral("AHO ANNA"), QStringLiteral("33100"),
           QStringLiteral("Koskikatu 1"));  // name in other case
  customer(QStringLiteral("9"), QStringLiteral("Aho Anna"), QStringLiteral("33100"),
           QStringLiteral("KÖSKIKATU 1"));  // ö is not o
  // The first new number is then 101.
  WriteParamInt(*db_, QStringLiteral("AsiNo"), 100);

  const BuildResult built = merge().buildFromTerapo(data_);
  EXPECT_EQ(built.terapoRows, 2);
  EXPECT_EQ(built.copiedRows, 3);
  EXPECT_EQ(built.matched, 1);
  EXPECT_TRUE(built.messages.isEmpty());
  QMap<QString, QString> proposed;  // Porvali number -> Uusi Asno
  for (const GridRow &r : merge().gridRows(true))
    if (r.type == kCopiedRow) proposed.insert(r.asNo, r.uusiAsNo);
  EXPECT_EQ(proposed, (QMap<QString, QString>{{"5", "7"}, {"6", ""}, {"9", ""}}));

  const MergeResult merged = merge().mergeIntoPorvali();
  EXPECT_EQ(merged.customers, 4);  // 7, 8 and the two unmatched with new numbers
  EXPECT_EQ(merged.newNumbers, 2);
  const auto v = customerRow(QStringLiteral("7"));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->text(QStringLiteral("PuhNo")), QStringLiteral("09 111"));  // Terapo's value kept
  EXPECT_EQ(v->text(QStringLiteral("KatuOsoite1")), QStringLiteral("Mäkitie 3 a"));
  EXPECT_EQ(v->text(QStringLiteral("PostiToimiPaikka")), QStringLiteral("HELSINKI"));
  EXPECT_EQ(v->text(QStringLiteral("Email1")), QStringLiteral("ville@esim.fi"));  // empty fields filled
  EXPECT_EQ(v->text(QStringLiteral("Huomioitavaa1")), QStringLiteral("Allergia"));
  EXPECT_EQ(v->toDouble(QStringLiteral("Laskutettu")), 12.5);
  EXPECT_EQ(v->toInt(QStringLiteral("SaakoMarkkinoida")), 2);
  EXPECT_EQ(v->date(QStringLiteral("SyntymaAika")), QDate(1970, 3, 4));
  EXPECT_FALSE(customerRow(QStringLiteral("5")));
  // The two unmatched customers get their numbers in the order of their old ones: 6 becomes 101
  // and 9 becomes 102.
  EXPECT_EQ(customerRow(QStringLiteral("101"))->text(QStringLiteral("AsNimi")), QStringLiteral("AHO ANNA"));
  EXPECT_EQ(customerRow(QStringLiteral("102"))->text(QStringLiteral("AsNimi")), QStringLiteral("Aho Anna"));
  EXPECT_EQ(customerRow(QStringLiteral("8"))->text(QStringLiteral("PostiToimiPaikka")), QStringLiteral("TAMPERE"));
  // The counter ends at the last number given out, so the next new customer cannot collide with
  // it.
  EXPECT_EQ(ReadParamInt(*db_, QStringLiteral("AsiNo")), QStringLiteral("102"));
}

// The moves are 5 to 7 and 7 to 11. Done one after the other on the same rows, they would carry
// the first card from 5 to 7 and on to 11; it must stop at 7.
TEST_P(MergeTest, RenumberingChainMovesEveryRowOnce) {
  // Customer 5 is Terapo's 7, while another customer 7 gets a new number.
  writeTerapo(
      {{7, QStringLiteral("Virtanen"), QStringLiteral("Ville"), QStringLiteral("Tie 1"), QString(), QString(), 100}});
  customer(QStringLiteral("5"), QStringLiteral("Virtanen Ville"), QStringLiteral("00100"), QStringLiteral("Tie 1"));
  customer(QStringLiteral("7"), QStringLiteral("Lahtinen Leena"), QStringLiteral("00200"), QStringLiteral("Tie 2"));
  card(QStringLiteral("5000/1"), QStringLiteral("5"));
  // Holds a number from each end of the chain: the holder 7 must become 11 and the company 5 must
  // become 7.
  card(QStringLiteral("5000/2"), QStringLiteral("7"), QStringLiteral("5"));
  card(QStringLiteral("5000/3"), QStringLiteral("404"));  // no such customer: left alone
  WriteParamInt(*db_, QStringLiteral("AsiNo"), 10);
  merge().buildFromTerapo(data_);
  merge().mergeIntoPorvali();
  EXPECT_EQ(cardHolder(QStringLiteral("5000/1")), QStringLiteral("7"));
  EXPECT_EQ(cardHolder(QStringLiteral("5000/2")), QStringLiteral("11"));
  EXPECT_EQ(shownNumber(Table(*db_, QStringLiteral("KORTTI"))
                            .findKey(QStringLiteral("KorttiLyh"), {QStringLiteral("5000/2")})
                            ->text(QStringLiteral("YrNo"))),
            QStringLiteral("7"));
  EXPECT_EQ(cardHolder(QStringLiteral("5000/3")), QStringLiteral("404"));
  EXPECT_EQ(customerRow(QStringLiteral("11"))->text(QStringLiteral("AsNimi")), QStringLiteral("Lahtinen Leena"));
  EXPECT_TRUE(db_->schemaProblems().isEmpty()) << db_->schemaProblems().join(QLatin1Char('\n')).toStdString();
}

// Fills the required fields of a row with some value of their type.
void fillRequired(Row &r, int serial) {
  for (const FieldDef &f : r.def().fields) {
    // Fields already set are left alone, so the customer number under test has to be set before
    // this is called.
    if (!f.required || !r.isNull(f.name)) continue;
    switch (f.type) {
      // Cut to the field's length: serial 12 becomes "1" in a field of one character.
      case FieldType::Text: r.set(f.name, QStringLiteral("%1").arg(serial).left(f.length)); break;
      // The remainder keeps the day within 1 to 28, valid in every month.
      case FieldType::Date: r.set(f.name, QDate(2024, 1, 1 + serial % 28)); break;
      case FieldType::Time: r.set(f.name, QTime(12, 0, serial % 60)); break;
      default: r.set(f.name, 1); break;
    }
  }
}

// Takes its columns from customerNumberColumns(), so a column added to that list is covered
// without a change here. One added to the schema but not to the list goes unnoticed.
TEST_P(MergeTest, EveryColumnThatHoldsACustomerNumberIsRenumbered) {
  writeTerapo(
      {{7, QStringLiteral("Virtanen"), QStringLiteral("Ville"), QStringLiteral("Tie 1"), QString(), QString(), 100}});
  customer(QStringLiteral("5"), QStringLiteral("Virtanen Ville"), QStringLiteral("00100"), QStringLiteral("Tie 1"));
  Row &company = customer(QStringLiteral("6"), QStringLiteral("Yritys Oy"), QStringLiteral("00100"), QString());
  // Gives ASIAKAS itself a column that points to customer 5, as the loop below leaves that table
  // out.
  company.set(QStringLiteral("AsLasNo"), stored(QStringLiteral("5")));
  update(company);
  WriteParamInt(*db_, QStringLiteral("AsiNo"), 10);
  // Each column gets a row holding customer 5 and one holding a number nobody has.
  int serial = 0;
  for (const NumberColumn &c : customerNumberColumns()) {
    // Rows here are customers, which the merge rebuilds; filler rows would change the register
    // under test.
    if (c.table == QLatin1String("ASIAKAS")) continue;
    Table t(*db_, c.table);
    for (const QString &n : {QStringLiteral("5"), QStringLiteral("404")}) {
      Row r = t.newRow();
      r.set(c.field, stored(n));
      fillRequired(r, ++serial);
      t.append(r);
    }
  }
  merge().buildFromTerapo(data_);
  const MergeResult result = merge().mergeIntoPorvali();
  for (const NumberColumn &c : customerNumberColumns()) {
    SCOPED_TRACE((c.table + QLatin1Char('.') + c.field).toStdString());
    EXPECT_TRUE(result.columns.contains(c.table + QLatin1Char('.') + c.field));
    Table t(*db_, c.table);
    EXPECT_EQ(t.countEqual(c.field, stored(QStringLiteral("5"))), 0);
    // Exactly one row per column may hold 7: the one that held 5. The row with 404 shows that
    // numbers without a customer are not touched.
    EXPECT_EQ(t.countEqual(c.field, stored(QStringLiteral("7"))), 1);
    if (c.table != QLatin1String("ASIAKAS")) {
      EXPECT_EQ(t.countEqual(c.field, stored(QStringLiteral("404"))), 1);
    }
  }
  EXPECT_TRUE(db_->schemaProblems().isEmpty()) << db_->schemaProblems().join(QLatin1Char('\n')).toStdString();
}

// Sets up a merge whose renumbering has work to do in KORTTI and TILASTO.
class MergeRollbackTest : public MergeTest {
 protected:
  // To be called first in each test. It stops after the build, so the merge itself is still to
  // come, with the moves 5 to 7 and 7 to 11 waiting. The data is the same for all tests, which
  // then break one thing each.
  void prepare() {
    writeTerapo(
        {{7, QStringLiteral("Virtanen"), QStringLiteral("Ville"), QStringLiteral("Tie 1"), QString(), QString(), 100}});
    customer(QStringLiteral("5"), QStringLiteral("Virtanen Ville"), QStringLiteral("00100"), QStringLiteral("Tie 1"));
    customer(QStringLiteral("7"), QStringLiteral("Lahtinen Leena"), QStringLiteral("00200"), QStringLiteral("Tie 2"));
    card(QStringLiteral("5000/1"), QStringLiteral("5"));
    card(QStringLiteral("5000/2"), QStringLiteral("7"));
    Table visits(*db_, QStringLiteral("TILASTO"));
    Row v = visits.newRow();
    // Customer 5 changes number, so this row has to be updated. Row triggers fire only for rows
    // that are touched; without it the injected failure below would not happen.
    v.set(QStringLiteral("TapAsiNro"), stored(QStringLiteral("5")));
    fillRequired(v, 1);
    visits.append(v);
    WriteParamInt(*db_, QStringLiteral("AsiNo"), 10);
    merge().buildFromTerapo(data_);
  }
};

TEST_P(MergeRollbackTest, FailureMidwayLeavesEveryTableAsItWas) {
  prepare();
  // The visits are renumbered after the register was rebuilt and the cards renumbered.
  if (db_->isSqlite()) {
    // SQLite takes the failing statement in the trigger itself, while PostgreSQL needs a function
    // for the trigger to call.
    db_->executeDirect(
        QStringLiteral("CREATE TRIGGER fail_visits BEFORE UPDATE ON TILASTO BEGIN "
                       "SELECT RAISE(ABORT, 'injected failure'); END"));
  } else {
    db_->executeDirect(
        QStringLiteral("CREATE FUNCTION fail_visits() RETURNS trigger LANGUAGE plpgsql AS "
                       "$$ BEGIN RAISE EXCEPTION 'injected failure'; END $$"));
    db_->executeDirect(
        QStringLiteral("CREATE TRIGGER fail_visits BEFORE UPDATE ON TILASTO FOR EACH ROW "
                       "EXECUTE FUNCTION fail_visits()"));
  }
  // Taken after the build and the trigger, so the comparison covers the merge alone.
  const auto before = everything();
  try {
    merge().mergeIntoPorvali();
    FAIL() << "the merge went through";
  } catch (const DbError &e) {
    // Checks that the error is the injected one; another database error must not pass for it.
    EXPECT_TRUE(e.text().contains(QStringLiteral("injected failure"))) << e.text().toStdString();
  }
  // An open transaction would let the comparison below see a state that was not yet rolled back
  // for good.
  EXPECT_FALSE(db_->transactionOpen());
  EXPECT_EQ(everything(), before);
  EXPECT_TRUE(db_->schemaProblems().isEmpty()) << db_->schemaProblems().join(QLatin1Char('\n')).toStdString();
}

// One prepare() serves all four rounds, which works only because each abort leaves the tables
// unchanged for the next.
TEST_P(MergeRollbackTest, AbortAtAnyStepLeavesEveryTableAsItWas) {
  prepare();
  const auto before = everything();
  // Stops at the first report, after the register was rebuilt, after the
  // cards were renumbered and at the last report, after every column.
  for (int stopAt : {1, 4, 6, 20}) {
    SCOPED_TRACE(stopAt);
    int reports = 0;
    // The callback returns false at report number `stopAt`: with 4, reports 1 to 3 give true and
    // the fourth stops the merge.
    EXPECT_THROW(merge().mergeIntoPorvali([&](const QString &, qint64, qint64) { return ++reports < stopAt; }),
                 MergeAborted);
    // Shows that the merge got as far as intended and made no further report after the refusal to
    // go on.
    EXPECT_EQ(reports, stopAt);
    EXPECT_EQ(everything(), before);
  }
  EXPECT_EQ(cardHolder(QStringLiteral("5000/1")), QStringLiteral("5"));
}

TEST_P(MergeRollbackTest, CounterBelowTerapoNumbersIsRefusedSayingWhatToSet) {
  prepare();
  // Replaces the 10 from prepare(). Terapo's only number is 7, so the message has to ask for at
  // least 7; with 3, the counter would later reach numbers already in use.
  WriteParamInt(*db_, QStringLiteral("AsiNo"), 3);
  const auto before = everything();
  try {
    merge().mergeIntoPorvali();
    FAIL() << "the merge went through";
  } catch (const MergeRefused &e) {
    EXPECT_TRUE(e.text.contains(QStringLiteral("vähintään 7"))) << e.text.toStdString();
  }
  EXPECT_EQ(everything(), before);
}

// Goes through the calls that change something, builds and file writing included, since each has
// to refuse on its own.
TEST_P(MergeRollbackTest, OnlyAnAdministratorMerges) {
  prepare();
  const auto before = everything();
  EXPECT_THROW(merge(QStringLiteral("desk")).mergeIntoPorvali(), MergeNotAllowed);
  EXPECT_THROW(merge(QStringLiteral("desk")).buildFromTerapo(data_), MergeNotAllowed);
  EXPECT_THROW(merge(QStringLiteral("desk")).buildForTerapo(), MergeNotAllowed);
  EXPECT_THROW(merge(QStringLiteral("desk")).writeTerapoFiles(data_, NameOrder::LastFirst), MergeNotAllowed);
  // This user was not saved at all, unlike "desk", who exists without the right.
  EXPECT_THROW(merge(QStringLiteral("nobody")).setNewNumber(1, QStringLiteral("3")), MergeNotAllowed);
  EXPECT_EQ(everything(), before);
}

// Customers 5 and 6 differ only in the case of the street, so both match Terapo's 7. Cards can
// share a holder, but two pictures would end up under one customer, and the merge has to refuse
// rather than drop one.
TEST_P(MergeTest, TwoCustomersMergedIntoOneAreRefusedWhenBothHaveAPicture) {
  writeTerapo(
      {{7, QStringLiteral("Virtanen"), QStringLiteral("Ville"), QStringLiteral("Tie 1"), QString(), QString(), 100}});
  customer(QStringLiteral("5"), QStringLiteral("Virtanen Ville"), QStringLiteral("00100"), QStringLiteral("Tie 1"));
  customer(QStringLiteral("6"), QStringLiteral("Virtanen Ville"), QStringLiteral("00100"), QStringLiteral("TIE 1"));
  card(QStringLiteral("5000/1"), QStringLiteral("5"));
  card(QStringLiteral("5000/2"), QStringLiteral("6"));
  WriteParamInt(*db_, QStringLiteral("AsiNo"), 10);
  Table pictures(*db_, QStringLiteral("ASKUVA"));
  for (const QString &n : {QStringLiteral("5"), QStringLiteral("6")}) {
    Row p = pictures.newRow();
    p.set(QStringLiteral("AsNo"), stored(n)).set(QStringLiteral("AsKuva"), QByteArray("JPEG"));
    pictures.append(p);
  }
  EXPECT_EQ(merge().buildFromTerapo(data_).matched, 2);
  const auto before = everything();
  try {
    merge().mergeIntoPorvali();
    FAIL() << "the merge went through";
  } catch (const MergeRefused &e) {
    EXPECT_TRUE(e.text.contains(QStringLiteral("kuva"))) << e.text.toStdString();
    // The blanks keep a longer number such as 17 from satisfying the check.
    EXPECT_TRUE(e.text.contains(QStringLiteral(" 7 "))) << e.text.toStdString();
  }
  EXPECT_EQ(everything(), before);

  // With one picture gone both become Terapo's customer 7, cards and all.
  pictures.removeKey(QStringLiteral("AsNo"), {stored(QStringLiteral("6"))});
  // No new build is needed, as the refusal left the proposal in place.
  merge().mergeIntoPorvali();
  EXPECT_EQ(cardHolder(QStringLiteral("5000/1")), QStringLiteral("7"));
  EXPECT_EQ(cardHolder(QStringLiteral("5000/2")), QStringLiteral("7"));
  EXPECT_EQ(Table(*db_, QStringLiteral("ASIAKAS")).count(), 1);
}

// Covers the three ways to a number: customer 5 is given Terapo's 7 by hand because the names
// differ, 6 is given the free number 11, and 8 is left to the counter. From 10 the counter would
// come to 11, which is taken, so 8 gets 12.
TEST_P(MergeTest, TypedNumbersAreFollowed) {
  writeTerapo(
      {{7, QStringLiteral("Virtanen"), QStringLiteral("Ville"), QStringLiteral("Tie 1"), QString(), QString(), 100}});
  customer(QStringLiteral("5"), QStringLiteral("Ville V"), QStringLiteral("00100"), QStringLiteral("Tie 1"));
  customer(QStringLiteral("6"), QStringLiteral("Uusi Asiakas"), QStringLiteral("00100"), QString());
  customer(QStringLiteral("8"), QStringLiteral("Kolmas"), QStringLiteral("00100"), QString());
  card(QStringLiteral("5000/1"), QStringLiteral("5"));
  card(QStringLiteral("5000/2"), QStringLiteral("6"));
  card(QStringLiteral("5000/3"), QStringLiteral("8"));
  WriteParamInt(*db_, QStringLiteral("AsiNo"), 10);
  merge().buildFromTerapo(data_);
  for (const GridRow &r : merge().gridRows(true)) {
    if (r.asNo == QLatin1String("5")) merge().setNewNumber(r.rowId, QStringLiteral("7"));   // the user's match
    if (r.asNo == QLatin1String("6")) merge().setNewNumber(r.rowId, QStringLiteral("11"));  // a number nobody has
  }
  merge().mergeIntoPorvali();
  EXPECT_EQ(cardHolder(QStringLiteral("5000/1")), QStringLiteral("7"));
  EXPECT_EQ(cardHolder(QStringLiteral("5000/2")), QStringLiteral("11"));
  EXPECT_EQ(cardHolder(QStringLiteral("5000/3")), QStringLiteral("12"));  // the counter skips the typed 11
  EXPECT_EQ(customerRow(QStringLiteral("11"))->text(QStringLiteral("AsNimi")), QStringLiteral("Uusi Asiakas"));
  // A match made by hand counts like a proposed one: Terapo's name replaces the one in Porvali.
  EXPECT_EQ(customerRow(QStringLiteral("7"))->text(QStringLiteral("AsNimi")), QStringLiteral("Virtanen Ville"));
}

// Goes from the register to the work table, out to the files and back again. Every customer with a
// usable number must match himself, so that numbers, cards and texts come out as they went in.
TEST_P(MergeTest, RoundTripThroughTheFilesKeepsNamesAddressesAndNumbers) {
  struct Person {
    const char *number, *name, *postCode, *postOffice, *street, *phone;
  };
  // Chosen for what the file format could lose: letters outside ASCII, a post code with a leading
  // zero that is stored as the number 1230, a name of three words, a name of one word and an empty
  // phone.
  const Person people[] = {
      {"1", "Äijälä Åke", "01230", "VANTAA", "Kätkäläntie 5 B 12", "09 876"},
      {"42", "Virtanen Ville Veikko", "00100", "HELSINKI", "Mäkitie 3", "040 1"},
      {"300", "Yhtiö", "33100", "TAMPERE", "Hämeenkatu 1", ""},
  };
  for (const Person &p : people) {
    Row &r = customer(QString::fromUtf8(p.number), QString::fromUtf8(p.name), QString::fromUtf8(p.postCode),
                      QString::fromUtf8(p.street));
    r.set(QStringLiteral("PostiToimiPaikka"), QString::fromUtf8(p.postOffice))
        .set(QStringLiteral("PuhNo"), QString::fromUtf8(p.phone));
    update(r);
    card(QStringLiteral("5000/") + QString::fromUtf8(p.number), QString::fromUtf8(p.number));
  }
  // A record is placed by its number, so a customer number with a letter has no place in the files
  // and is reported as skipped.
  customer(QStringLiteral("X1"), QStringLiteral("Kirjain Numerossa"), QStringLiteral("00100"), QStringLiteral("Tie"));
  // Equal to the highest Terapo number, the lowest value the merge accepts; the next new number is
  // 301.
  WriteParamInt(*db_, QStringLiteral("AsiNo"), 300);

  EXPECT_EQ(merge().buildForTerapo().copiedRows, 4);
  const WriteResult written = merge().writeTerapoFiles(data_, NameOrder::LastFirst);
  EXPECT_EQ(written.written, 3);
  ASSERT_EQ(written.skipped.size(), 1);
  EXPECT_TRUE(written.skipped[0].contains(QStringLiteral("X1")));

  const BuildResult built = merge().buildFromTerapo(data_);
  EXPECT_EQ(built.terapoRows, 3);
  EXPECT_EQ(built.matched, 3);
  merge().mergeIntoPorvali();
  for (const Person &p : people) {
    SCOPED_TRACE(p.number);
    const auto r = customerRow(QString::fromUtf8(p.number));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text(QStringLiteral("AsNimi")), QString::fromUtf8(p.name));
    EXPECT_EQ(r->text(QStringLiteral("KatuOsoite1")), QString::fromUtf8(p.street));
    EXPECT_EQ(r->text(QStringLiteral("PostiNo")), QString::fromUtf8(p.postCode));
    EXPECT_EQ(r->text(QStringLiteral("PostiToimiPaikka")), QString::fromUtf8(p.postOffice));
    EXPECT_EQ(r->text(QStringLiteral("PuhNo")), QString::fromUtf8(p.phone));
    EXPECT_EQ(cardHolder(QStringLiteral("5000/") + QString::fromUtf8(p.number)), QString::fromUtf8(p.number));
  }
  // The customer whose number has a letter is not Terapo's: he gets a new number.
  EXPECT_EQ(Table(*db_, QStringLiteral("ASIAKAS")).count(), 4);
  EXPECT_EQ(customerRow(QStringLiteral("301"))->text(QStringLiteral("AsNimi")), QStringLiteral("Kirjain Numerossa"));
}

// Needs no database, hence TEST and not TEST_P. The order describes the result: the full name
// begins with the last name in either case, and FirstLast moves that first word into the second
// part. A name of one word stays in the first part.
TEST(MergeNames, SplitInEitherOrder) {
  struct Case {
    QString name;
    NameOrder order;
    QString first, second;
  };
  const Case cases[] = {
      {QStringLiteral("Virtanen Ville"), NameOrder::LastFirst, QStringLiteral("Virtanen"), QStringLiteral("Ville")},
      {QStringLiteral("Virtanen Ville"), NameOrder::FirstLast, QStringLiteral("Ville"), QStringLiteral("Virtanen")},
      {QStringLiteral("Virtanen Ville Veikko"), NameOrder::FirstLast, QStringLiteral("Ville Veikko"),
       QStringLiteral("Virtanen")},
      {QStringLiteral("Yhtiö"), NameOrder::FirstLast, QStringLiteral("Yhtiö"), QString()},
  };
  for (const Case &c : cases) {
    const NameParts parts = splitName(c.name, c.order);
    EXPECT_EQ(parts.first, c.first) << c.name.toStdString();
    EXPECT_EQ(parts.second, c.second) << c.name.toStdString();
  }
}

TEST_P(MergeTest, BrokenFilesAreRefusedAndNothingChanges) {
  customer(QStringLiteral("5"), QStringLiteral("Virtanen Ville"), QStringLiteral("00100"), QStringLiteral("Tie 1"));
  // Numbers 1 and 2 fill records 1 and 2, with record 0 unused: NIMILIST.DAT has 3 * 56 = 168
  // bytes and ASIAKAS1.DAT 3 * 259 = 777. The offsets of the cases rest on this.
  const auto good = [&] {
    writeTerapo({{1, QStringLiteral("Aho"), QStringLiteral("Anna"), QStringLiteral("Tie 2"), QString(), QString(), 100},
                 {2, QStringLiteral("Berg"), QStringLiteral("Bo"), QStringLiteral("Tie 3"), QString(), QString(), 100}});
  };
  const QString names = QDir(data_).filePath(kNameListFile), customers = QDir(data_).filePath(kCustomerFile);
  // ReadWrite keeps the old content, so only the given bytes change.
  auto patch = [](const QString &path, qint64 at, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(at);
    f.write(bytes);
  };
  auto cut = [](const QString &path, qint64 bytes) { ASSERT_TRUE(QFile::resize(path, QFileInfo(path).size() - bytes)); };
  struct Case {
    const char *what;
    std::function<void()> spoil;
    const char *file;
  };
  const Case cases[] = {
      {"name list cut in a record", [&] { cut(names, 10); }, "NIMILIST.DAT"},
      {"customer file cut in a record", [&] { cut(customers, 1); }, "ASIAKAS1.DAT"},
      {"name length beyond its field", [&] { patch(names, 56 + 4, QByteArray(1, char(200))); }, "NIMILIST.DAT"},
      {"street length beyond its field", [&] { patch(customers, 259 + 15, QByteArray(1, char(31))); }, "ASIAKAS1.DAT"},
      {"negative customer number", [&] { patch(names, 56, QByteArray("\xff\xff\xff\xff", 4)); }, "NIMILIST.DAT"},
      {"the same number twice", [&] { patch(names, 112, QByteArray("\x01\x00\x00\x00", 4)); }, "NIMILIST.DAT"},
      {"a name without its customer record", [&] { cut(customers, 259); }, "ASIAKAS1.DAT"},
      {"impossible birth date",
       [&] {
         // An identity code of six characters at the start of record 1, claiming 31 February. The
         // literal is split after \x06 because the hex escape would otherwise take in the digits
         // that follow. Decoding alone would keep this customer, but the build refuses on the
         // reported error.
         patch(customers, 259,
               QByteArray("\x06"
                          "3102xx",
                          7));
       },
       "ASIAKAS1.DAT"},
  };
  good();
  merge().buildFromTerapo(data_);  // an earlier build stays in the work table
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh files each round, so that the damage of one case does not reach the next.
    good();
    c.spoil();
    const auto before = everything();
    try {
      merge().buildFromTerapo(data_);
      // Unlike FAIL, this does not leave the test, so the remaining cases still run.
      ADD_FAILURE() << "the build went through";
    } catch (const MergeRefused &e) {
      EXPECT_TRUE(e.text.contains(QString::fromLatin1(c.file))) << e.text.toStdString();
    }
    EXPECT_EQ(everything(), before);
  }
}

// A missing file is treated differently from a broken one: the build reports it and goes on with
// what there is. In the first half neither file exists, so only Porvali's own customer is copied.
TEST_P(MergeTest, MissingFilesAreReportedAndTheBuildGoesOn) {
  customer(QStringLiteral("5"), QStringLiteral("Virtanen Ville"), QStringLiteral("00100"), QStringLiteral("Tie 1"));
  BuildResult r = merge().buildFromTerapo(data_);
  EXPECT_EQ(r.messages, QStringList{kNameListOpenError});
  EXPECT_EQ(r.terapoRows, 0);
  EXPECT_EQ(r.copiedRows, 1);

  writeTerapo({{1, QStringLiteral("Aho"), QStringLiteral("Anna"), QStringLiteral("Tie 2"), QString(), QString(), 100}});
  // With the name list alone, Terapo's customer still gets a row, with his name but without an
  // address.
  QFile::remove(QDir(data_).filePath(kCustomerFile));
  r = merge().buildFromTerapo(data_);
  EXPECT_EQ(r.messages, QStringList{kCustomerFileOpenError});
  EXPECT_EQ(r.terapoRows, 1);
  for (const GridRow &g : merge().gridRows(true))
    if (g.type == kTerapoRow) {
      EXPECT_TRUE(g.street1.isEmpty() && g.name == QLatin1String("Aho Anna"));
    }
}

// TEST_P only defines tests; they run once a fixture is instantiated. The derived fixture is a
// suite of its own and needs its own line.
PORVALI_DB_ENGINES(MergeTest);
PORVALI_DB_ENGINES(MergeRollbackTest);

}  // namespace
