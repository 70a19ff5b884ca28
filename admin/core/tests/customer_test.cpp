// The customer register on both engines: the checked save with the
// classification, numbers from the counter on two connections, the delete of
// a customer and its rows, the customer's numbered rows and who sees which
// agreed contacts.
#include <QSet>
#include <latch>
#include <thread>

#include "clock.h"
#include "customerpages.h"
#include "customers.h"
#include "dbfixture.h"
#include "param.h"
#include "recordeditor.h"
#include "table.h"
#include "values.h"

using namespace porvali;
using namespace porvali::db;
using namespace porvali::db::test;

namespace {

// Exercises the customer register against a real database, with the tests instantiated at the
// bottom for the engines. SetUp seeds the classes, a customer group and a post code, and each test
// adds its own rows straight through Table. A test then opens a Desk, fills the key and calls
// leaveKey, or calls load, changes fields and ticks, saves, and checks the stored row through a
// new Table rather than through the editor. A second connection from another() plays the other
// desk. The contact list tests build on the same fixture and call the list functions directly.
class CustomerTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // addRow dereferences db_, so the seeding has to stop here when the base fixture has left it
    // empty.
    if (!db_) return;
    addRow("LUOKAT01", {{"Koodi", "HARR"}, {"Selite", "Harrastus"}, {"Monivalinta", true}});
    addRow("LUOKAT01", {{"Koodi", "IKA"}, {"Selite", "Ikäryhmä"}, {"Monivalinta", false}});
    // The items go in against alphabetical order, UINTI before SALI and NUORI before AIKUI. An
    // expected list with SALI first therefore shows that tree order is not the order of insertion.
    for (const char *item : {"UINTI", "SALI"}) addRow("LUOKAT02", {{"Luokka01", "HARR"}, {"Koodi", item}, {"Selite", item}});
    for (const char *item : {"NUORI", "AIKUI"}) addRow("LUOKAT02", {{"Luokka01", "IKA"}, {"Koodi", item}, {"Selite", item}});
    addRow("ASIRYHMA", {{"Koodi", "R1"}, {"Selite", "Yleinen"}});
    addRow("POSTINRO", {{"PostiNo", "00100"}, {"PostiToimiPaikka", "HELSINKI"}});
  }
  void TearDown() override {
    // A time fixed on Clock is static state that would outlast the test and reach the next one, so
    // it is dropped here whatever the test did.
    Clock::reset();
    DbTest::TearDown();
  }
  // Writes past the editor and its rules: columns not named in values stay as newRow leaves them,
  // which lets a test store a row with an empty share or marketing choice. Pass db to write over
  // another connection than the fixture's.
  void addRow(const QString &table, const QList<QPair<QString, QVariant>> &values, Database *db = nullptr) {
    Table t(db ? *db : *db_, table);
    Row r = t.newRow();
    for (const auto &[f, v] : values) r.set(f, v);
    t.append(r);
  }
  // The number is padded before it is stored, because the register and the tests look customers up
  // by the padded key. "900" becomes 12 blanks and "900".
  void addCustomer(const QString &no, const QString &name, const QString &mobile = {}, const QString &phone = {}) {
    addRow("ASIAKAS", {{"AsNo", storedNumber(no)}, {"AsNimi", name}, {"MatkaPuh", mobile}, {"PuhNo", phone}});
  }
  // The classes are shared with the register inside the editor, so a tick made through this
  // pointer is what the editor's save writes and a load of the editor fills.
  struct Desk {
    std::shared_ptr<Classification> classes;
    RecordEditor editor;
  };
  // The classification is read once and the same object goes to both the register and the Desk.
  // Two separate reads would give two sets of ticks, and those made by the test would not reach
  // the save.
  Desk desk(Database &db, CustomerContext ctx = {}) {
    auto classes = std::make_shared<Classification>(Classification::read(db));
    return Desk{classes, RecordEditor(db, CustomerRegister(ctx, classes))};
  }
  qint64 count(const QString &table) { return Table(*db_, table).count(); }
};

// ---------------------------------------------------------------- the customer row

// A text pasted into a field with its line break or tab is stored on one line.
TEST_P(CustomerTest, ATextFieldKeepsNoControlCharacters) {
  Desk d = desk(*db_);
  d.editor.setValue("AsNo", "124");
  ASSERT_EQ(d.editor.leaveKey(), RecordEditor::Lookup::New);
  d.editor.setValue("AsNimi", "Virtanen\tAino");
  d.editor.setValue("KatuOsoite1", "Kuja 1\r\nEPLKFI");
  // Read back before the save: the tab is already a blank here, so the cleaning happens when the
  // value is set, not when it is stored.
  EXPECT_EQ(d.editor.value("AsNimi"), "Virtanen Aino");
  ASSERT_EQ(d.editor.save().kind, EditorOutcome::Done);
  const auto row = Table(*db_, "ASIAKAS").findKey("AsNo", {storedNumber("124")});
  ASSERT_TRUE(row);
  EXPECT_EQ(row->text("AsNimi"), "Virtanen Aino");
  // Control characters are replaced one for one, so the pair \r\n leaves two blanks between the
  // words.
  EXPECT_EQ(row->text("KatuOsoite1"), "Kuja 1  EPLKFI");
}

TEST_P(CustomerTest, ANewCustomerIsStoredRightAlignedWithItsClassification) {
  Desk d = desk(*db_);
  d.editor.setValue("AsNo", "123");
  ASSERT_EQ(d.editor.leaveKey(), RecordEditor::Lookup::New);
  d.editor.setValue("AsNimi", "Virtanen Aino");
  d.editor.setValue("PostiNo", "00100");
  // The place comes from the seeded POSTINRO row as soon as the post code is set, with no save or
  // leaveField in between.
  EXPECT_EQ(d.editor.value("PostiToimiPaikka"), "HELSINKI");
  d.editor.setValue("Laskutettu", "12,50");
  d.classes->tick("HARR", "UINTI", true);
  d.classes->tick("HARR", "SALI", true);  // several items of a multiple-choice class
  d.classes->tick("IKA", "NUORI", true);
  d.classes->tick("IKA", "AIKUI", true);  // one item of a single-choice class
  ASSERT_EQ(d.editor.save().kind, EditorOutcome::Done);

  // The key is spelled out here instead of calling storedNumber, so the test also pins the stored
  // width: 12 blanks and 3 digits make 15 characters.
  const auto row = Table(*db_, "ASIAKAS").findKey("AsNo", {QString(12, ' ') + "123"});
  ASSERT_TRUE(row);
  EXPECT_EQ(row->text("AsNimi"), "Virtanen Aino");
  EXPECT_DOUBLE_EQ(row->toDouble("Laskutettu"), 12.5);
  // Neither the marketing choice nor the share was set above. A new customer gets 1 and 100 as
  // stored values, not nulls.
  EXPECT_EQ(row->toInt("SaakoMarkkinoida"), 1);
  EXPECT_DOUBLE_EQ(row->toDouble("LaskutettuEdVuosi"), 100.0);
  EXPECT_FALSE(row->isNull("AikaLeima"));

  Desk again = desk(*db_);
  ASSERT_EQ(again.editor.load({"123"}), RecordEditor::Lookup::Found);
  EXPECT_EQ(again.editor.value("AsNo"), "123");
  // Both HARR items survive because that class allows several. IKA allows one, so ticking AIKUI
  // after NUORI replaced it.
  EXPECT_EQ(again.classes->ticked(), QStringList({"HARR;SALI", "HARR;UINTI", "IKA;AIKUI"}));  // tree order
}

TEST_P(CustomerTest, EmptyShareAndMarketingShowTheirMeaningAndTheCompanyNameFollows) {
  addCustomer("900", "Yritys Oy");
  // The share and the marketing choice are left out of this row, so the 100 and 1 expected below
  // are what the editor shows for empty columns.
  addRow("ASIAKAS", {{"AsNo", storedNumber("5")}, {"AsNimi", "Korhonen"}, {"AsLasNo", storedNumber("900")}});
  Desk d = desk(*db_);
  ASSERT_EQ(d.editor.load({"5"}), RecordEditor::Lookup::Found);
  EXPECT_EQ(d.editor.value("LaskutettuEdVuosi"), "100");
  EXPECT_EQ(d.editor.value("SaakoMarkkinoida"), "1");
  EXPECT_EQ(d.editor.value("AsLasNo"), "900");
  EXPECT_EQ(d.editor.value("YritysNimi"), "Yritys Oy");
  d.editor.setValue("AsLasNo", "901");
  // No customer 901 exists, so the name is emptied. Keeping the old one would show a company that
  // does not belong to the number.
  EXPECT_EQ(d.editor.value("YritysNimi"), "");
  d.editor.setValue("SaakoMarkkinoida", "0");
  d.editor.setValue("AsLasNo", "900");
  ASSERT_EQ(d.editor.save().kind, EditorOutcome::Done);
  const auto row = Table(*db_, "ASIAKAS").findKey("AsNo", {storedNumber("5")});
  // The "0" on the screen is stored as 2, while a yes is stored as 1. Code that reads the column
  // must not expect 0 for a refusal.
  EXPECT_EQ(row->toInt("SaakoMarkkinoida"), 2);
  EXPECT_EQ(row->text("AsLasNo"), storedNumber("900"));
}

// The door splits a price by the company's share with its decimals: the share
// is typed and kept with them, and a save of another field leaves it alone.
TEST_P(CustomerTest, TheCompanyShareKeepsItsDecimals) {
  addRow("ASIAKAS", {{"AsNo", storedNumber("901")}, {"AsNimi", "Osuus Oy"}, {"LaskutettuEdVuosi", 37.5}});
  addRow("ASIAKAS", {{"AsNo", storedNumber("902")}, {"AsNimi", "Kolmas Oy"}, {"LaskutettuEdVuosi", 12.345}});
  // Looks the row up anew on each call, so it returns what is stored now and not what an editor
  // holds. The customer must exist, since the result is dereferenced unchecked.
  const auto share = [&](const char *no) {
    return Table(*db_, "ASIAKAS").findKey("AsNo", {storedNumber(no)})->toDouble("LaskutettuEdVuosi");
  };
  Desk d = desk(*db_);
  ASSERT_EQ(d.editor.load({"901"}), RecordEditor::Lookup::Found);
  EXPECT_EQ(d.editor.value("LaskutettuEdVuosi"), "37,50");
  d.editor.setValue("PuhNo", "09 123 456");
  ASSERT_EQ(d.editor.save().kind, EditorOutcome::Done);
  EXPECT_DOUBLE_EQ(share("901"), 37.5);

  // Customer 901 cannot prove that an untouched share is left alone, because 37.5 survives being
  // shown as "37,50" and read back. 12.345 would lose its third decimal on that path, so it stays
  // whole only if the save does not write the shown text.
  Desk other = desk(*db_);
  ASSERT_EQ(other.editor.load({"902"}), RecordEditor::Lookup::Found);
  other.editor.setValue("PuhNo", "09 654 321");  // a share with more decimals than shown stays as stored
  ASSERT_EQ(other.editor.save().kind, EditorOutcome::Done);
  EXPECT_DOUBLE_EQ(share("902"), 12.345);

  Desk typed = desk(*db_);
  ASSERT_EQ(typed.editor.load({"901"}), RecordEditor::Lookup::Found);
  typed.editor.setValue("LaskutettuEdVuosi", "33,33");
  typed.editor.leaveField("LaskutettuEdVuosi");
  EXPECT_EQ(typed.editor.value("LaskutettuEdVuosi"), "33,33");
  ASSERT_EQ(typed.editor.save().kind, EditorOutcome::Done);
  EXPECT_DOUBLE_EQ(share("901"), 33.33);

  // A share is a per cent of the price, 0 to 100, with two decimals at most.
  for (const char *bad : {"100,01", "-1", "33,333"}) {
    SCOPED_TRACE(bad);
    // A new desk for each value keeps a refused text from carrying over to the next pass. The
    // values sit just above 100, below 0 and one decimal too deep, and the stored share must
    // remain the 33.33 saved earlier.
    Desk refused = desk(*db_);
    ASSERT_EQ(refused.editor.load({"901"}), RecordEditor::Lookup::Found);
    refused.editor.setValue("LaskutettuEdVuosi", bad);
    EXPECT_EQ(refused.editor.save().kind, EditorOutcome::Refused);
    EXPECT_DOUBLE_EQ(share("901"), 33.33);
  }
}

TEST_P(CustomerTest, ASaveAfterAnotherDeskChangedTheCustomerWritesNothing) {
  addCustomer("7", "Nieminen");
  addRow("ASLUOKKA", {{"Asno", storedNumber("7")}, {"Luokka01", "HARR"}, {"Luokka02", "SALI"}});
  auto other = another();
  Desk mine = desk(*db_), theirs = desk(*other);
  // Both desks load before either saves, so they start from the same fetched row. The other desk
  // then changes Laskutettu, a column this desk never touches, and that alone must make the save
  // below a conflict.
  ASSERT_EQ(mine.editor.load({"7"}), RecordEditor::Lookup::Found);
  ASSERT_EQ(theirs.editor.load({"7"}), RecordEditor::Lookup::Found);
  theirs.editor.setValue("Laskutettu", "50,00");  // a top-up at the other desk
  ASSERT_EQ(theirs.editor.save().kind, EditorOutcome::Done);

  mine.editor.setValue("AsNimi", "Nieminen Eino");
  // Unticking the customer's one class makes the row count below meaningful: had the refused save
  // still written the classification, ASLUOKKA would fall from 1 row to 0.
  mine.classes->tick("HARR", "SALI", false);
  const EditorOutcome out = mine.editor.save();
  EXPECT_EQ(out.kind, EditorOutcome::Conflict);
  EXPECT_EQ(out.message.text, QString::fromUtf8("Tietuetta päivitetty muualta!"));
  EXPECT_EQ(mine.editor.value("AsNimi"), "Nieminen Eino");  // what was typed stays
  const auto row = Table(*db_, "ASIAKAS").findKey("AsNo", {storedNumber("7")});
  EXPECT_EQ(row->text("AsNimi"), "Nieminen");
  EXPECT_DOUBLE_EQ(row->toDouble("Laskutettu"), 50.0);
  EXPECT_EQ(count("ASLUOKKA"), 1);  // the classification was not rewritten either
}

TEST_P(CustomerTest, TheChoosersAnswerBecomesTheCustomersClassesOnTheSave) {
  addCustomer("11", "Laine");
  addRow("ASLUOKKA", {{"Asno", storedNumber("11")}, {"Luokka01", "HARR"}, {"Luokka02", "UINTI"}});
  Desk d = desk(*db_);
  ASSERT_EQ(d.editor.load({"11"}), RecordEditor::Lookup::Found);
  EXPECT_FALSE(d.classes->changed());

  // The chooser's text lists the items in tree order, whatever order they were ticked in.
  const QString answer = ClassChoiceText(d.classes->classes(), {"IKA;AIKUI", "HARR;SALI", "XX;YY"});
  // Each item is written as class;item and closed with #, the last one too, which is why more
  // items can simply be appended to the answer below. XX;YY is not among the classes and is
  // dropped.
  EXPECT_EQ(answer, "HARR;SALI#IKA;AIKUI#");
  // Unknown items are left out; of a single-choice class the last one stays.
  d.classes->choose(ParseClassChoice(answer + "IKA;NUORI#MUU;X#rubbish#"));
  // The choice replaces the whole set, so the stored UINTI is gone. IKA;NUORI comes after
  // IKA;AIKUI and wins in the single-choice class, MUU is no known class, and "rubbish" has no
  // item part.
  EXPECT_EQ(d.classes->ticked(), QStringList({"HARR;SALI", "IKA;NUORI"}));
  EXPECT_TRUE(d.classes->changed());
  EXPECT_EQ(count("ASLUOKKA"), 1);  // nothing written before the save

  ASSERT_EQ(d.editor.save().kind, EditorOutcome::Done);
  Desk again = desk(*db_);
  ASSERT_EQ(again.editor.load({"11"}), RecordEditor::Lookup::Found);
  EXPECT_EQ(again.classes->ticked(), QStringList({"HARR;SALI", "IKA;NUORI"}));
}

TEST_P(CustomerTest, TheScreenCountsAsChangedOnlyWhenAFieldDiffersFromTheStoredCustomer) {
  addRow("ASIAKAS", {{"AsNo", storedNumber("12")},
                     {"AsNimi", "Salo"},
                     {"Laskutettu", 12.5},
                     {"SyntymaAika", QDate(1980, 2, 29)},
                     {"SaakoMarkkinoida", 2},
                     {"LaskutettuEdVuosi", 40.0}});
  Desk d = desk(*db_);
  EXPECT_TRUE(d.editor.changed());  // nothing fetched: a new customer
  ASSERT_EQ(d.editor.load({"12"}), RecordEditor::Lookup::Found);
  EXPECT_FALSE(d.editor.changed());
  for (const auto &[field, text] : {std::pair{"AsNimi", "Salo Sini"},
                                    {"Laskutettu", "12,60"},
                                    {"SyntymaAika", "1.3.1980"},
                                    {"SaakoMarkkinoida", "1"},
                                    {"KatuOsoite1", "Tie 1"}}) {
    // Setting back the shown text must count as unchanged, so the comparison has to be by meaning:
    // "12,50" equals the stored 12.5, and for KatuOsoite1 the empty text equals a column that was
    // never filled. Restoring the field also lets the next pass begin unchanged.
    const QString before = d.editor.value(field);
    d.editor.setValue(field, text);
    EXPECT_TRUE(d.editor.changed()) << field;
    d.editor.setValue(field, before);
    EXPECT_FALSE(d.editor.changed()) << field;
  }
}

TEST_P(CustomerTest, WithSaveDataTheWebCopyFollowsTheSave) {
  addRow("ZNetAsi", {{"AsNo", storedNumber("8")}, {"AsNimi", "Vanha nimi"}});
  addCustomer("8", "Vanha nimi");
  // The second member turns SaveData on. The copy's row is added before the save because the test
  // is about editing an existing copy.
  Desk d = desk(*db_, CustomerContext{0, true});
  ASSERT_EQ(d.editor.load({"8"}), RecordEditor::Lookup::Found);
  d.editor.setValue("AsNimi", "Uusi nimi");
  d.editor.setValue("Email1", "uusi@example.org");
  ASSERT_EQ(d.editor.save().kind, EditorOutcome::Done);
  const auto rows = Table(*db_, "ZNetAsi").rowsWithKey("AsNo", {storedNumber("8")});
  ASSERT_EQ(rows.size(), 1);  // edited, not appended
  EXPECT_EQ(rows[0].text("AsNimi"), "Uusi nimi");
  EXPECT_EQ(rows[0].text("Email1"), "uusi@example.org");
  EXPECT_FALSE(rows[0].isNull("Aikaleima"));

  Desk off = desk(*db_);  // without SaveData the copy is left alone
  ASSERT_EQ(off.editor.load({"8"}), RecordEditor::Lookup::Found);
  off.editor.setValue("AsNimi", "Kolmas nimi");
  ASSERT_EQ(off.editor.save().kind, EditorOutcome::Done);
  EXPECT_EQ(Table(*db_, "ZNetAsi").findKey("AsNo", {storedNumber("8")})->text("AsNimi"), "Uusi nimi");
}

TEST_P(CustomerTest, AUStillInTheNumberSavesNothing) {
  Desk d = desk(*db_);
  d.editor.setValue("AsNo", "u");
  d.editor.setValue("AsNimi", "Nimi");
  // leaveKey is not called, so the letter was never exchanged for a number. The save answers
  // Nothing, not Refused, and writes no row under the key "u".
  EXPECT_EQ(d.editor.save().kind, EditorOutcome::Nothing);
  EXPECT_EQ(count("ASIAKAS"), 0);
}

// ---------------------------------------------------------------- numbers

TEST_P(CustomerTest, UTakesTheNextNumberFromTheCounterEvenWhenNothingIsSaved) {
  WriteParamInt(*db_, "AsiNo", 1010);
  addCustomer("1012", "Tuotu muualta");  // a number already in use is skipped
  Desk d = desk(*db_);
  d.editor.setValue("AsNo", "u");
  EXPECT_EQ(d.editor.leaveKey(), RecordEditor::Lookup::New);
  EXPECT_EQ(d.editor.value("AsNo"), "1011");
  d.editor.clear();  // the user closes the window: the number is gone
  // 1011 was handed out above and is not offered again although no such customer was stored. 1012
  // belongs to an existing customer, so the counter moves on to 1013 and keeps that value.
  EXPECT_EQ(NextCustomerNumber(*db_), "1013");
  EXPECT_EQ(ReadParamInt(*db_, "AsiNo"), "1013");
}

TEST_P(CustomerTest, WithoutACounterNumbersStartAboveTheHighestCustomer) {
  addCustomer("41", "A");
  addCustomer("X7", "Not a number");
  EXPECT_EQ(NextCustomerNumber(*db_), "42");
  // No customer 42 has been stored in between, so 43 can only come from a counter that the first
  // call created. The highest numeric customer, 41, gave the start, and X7 was passed over.
  EXPECT_EQ(NextCustomerNumber(*db_), "43");
}

TEST_P(CustomerTest, TwoDesksTakingNumbersAtOnceNeverGetTheSameNumber) {
  WriteParamInt(*db_, "AsiNo", 0);
  constexpr int kEach = 40;
  QList<QString> got[2];
  std::latch start(2);
  // Each thread opens its own connection, as two desks would, and waits at the latch until both
  // are connected so that the loops overlap. Each writes to its own list, so no lock is needed,
  // and the lists are read after the joins. The name hides the fixture's desk().
  auto desk = [&](int i) {
    Database db(settings_);
    db.connect();
    start.arrive_and_wait();
    for (int n = 0; n < kEach; ++n) got[i] << NextCustomerNumber(db);
  };
  std::thread a(desk, 0), b(desk, 1);
  a.join();
  b.join();
  QSet<QString> all;
  for (const auto &list : got) all.unite(QSet<QString>(list.begin(), list.end()));
  EXPECT_EQ(all.size(), 2 * kEach);
  // Starting from 0 with no customers in the table, 80 numbers must leave the counter at exactly
  // 80. A higher value would mean that numbers were skipped under contention, which the set of
  // distinct numbers alone would not show.
  EXPECT_EQ(ReadParamInt(*db_, "AsiNo"), QString::number(2 * kEach));
}

// ---------------------------------------------------------------- delete

TEST_P(CustomerTest, DeletingACustomerRemovesExactlyItsOwnRows) {
  // Both customers get the same set of rows, differing only in customer number and card, so a
  // delete with too wide a condition would also take rows of customer 2 and lower the counts
  // below.
  for (const char *no : {"1", "2"}) {
    const QString s = storedNumber(no);
    addCustomer(no, QStringLiteral("Asiakas ") + no);
    addRow("ASKUVA", {{"AsNo", s}, {"AsKuva", QByteArray("\xff\xd8 jpeg")}});
    addRow("ASLUOKKA", {{"Asno", s}, {"Luokka01", "HARR"}, {"Luokka02", "UINTI"}});
    addRow("ASIMUIST", {{"AsNo", s}, {"No", storedNumber("1", 8)}, {"Muistio", "muistio"}});
    addRow("ASIYHTHE", {{"No", s}, {"YHNo", storedNumber("1", 6)}, {"Nimi", "Henkilö"}});
    addRow("ASIYHTEYS", {{"AsNo", s}, {"No", storedNumber("1", 8)}, {"YHOttajaTunnus", "admin"}});
    const QString card = QStringLiteral("1234/000") + no;
    addRow("KORTTI", {{"KorttiNro", card}, {"KorttiLyh", card}, {"AsNo", s}});
    addRow("KORTTIPA", {{"KorttiLyh", card}, {"Paikka", "SALI1"}, {"Tyyppi", 1}, {"AikaRyhma", "AR1"}});
    addRow("TILASTO", {{"TapPvm", QDate(2026, 12, 1)},
                       {"TapAika", QTime(10, 0)},
                       {"TapPaikka", "SALI1"},
                       {"TapKortti", card},
                       {"TapAsiNro", s},
                       {"TapNode", "11"}});
    addRow("KOSEU", {{"KorttiLyh", card}, {"AsNo", s}, {"Pvm", QDate(2026, 12, 1)}});
  }
  EXPECT_TRUE(DeleteCustomer(*db_, "1"));
  for (const char *table : {"ASIAKAS", "ASKUVA", "ASLUOKKA", "ASIMUIST", "ASIYHTHE"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(count(table), 1);  // the other customer's row stays
  }
  // A count of 1 does not say whose row is left, so the remaining customer is looked up by key.
  EXPECT_TRUE(Table(*db_, "ASIAKAS").findKey("AsNo", {storedNumber("2")}));
  for (const char *table : {"KORTTI", "KORTTIPA", "TILASTO", "KOSEU", "ASIYHTEYS"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(count(table), 2);  // cards, visits, history and agreed contacts stay
  }
  // With the customer row already gone, a repeated delete reports false instead of throwing.
  EXPECT_FALSE(DeleteCustomer(*db_, "1"));
}

TEST_P(CustomerTest, TheRegisterDeletesThroughTheSameDelete) {
  addCustomer("3", "Poistettava");
  addRow("ASIYHTHE", {{"No", storedNumber("3")}, {"YHNo", storedNumber("1", 6)}});
  Desk d = desk(*db_);
  ASSERT_EQ(d.editor.load({"3"}), RecordEditor::Lookup::Found);
  EXPECT_EQ(d.editor.deleteQuestion(), QString::fromUtf8("Poistetaanko asiakkaan|3 / Poistettava|tiedot?"));
  EXPECT_EQ(d.editor.remove().kind, EditorOutcome::Done);
  EXPECT_EQ(count("ASIAKAS"), 0);
  // The contact person goes as well, so the editor's remove does more than delete the one ASIAKAS
  // row it has loaded.
  EXPECT_EQ(count("ASIYHTHE"), 0);
}

// ---------------------------------------------------------------- the customer's numbered rows

TEST_P(CustomerTest, NumberedRowsCountWithinTheCustomerAndRefuseASecondRowOfTheSameNumber) {
  addCustomer("1", "A");
  addCustomer("2", "B");
  CustomerRows persons(*db_, CustomerRowsDef::contactPersons());
  EXPECT_EQ(persons.nextNumber("1"), "1");
  Row p = persons.fresh("1", "1");
  p.set("Nimi", "Eka");
  // Passing nullopt as the original means append. The edit further down passes the row as it was
  // fetched, and the save compares against that.
  ASSERT_EQ(persons.save(std::nullopt, p), SaveResult::Saved);
  Row q = persons.fresh("2", "9");
  ASSERT_EQ(persons.save(std::nullopt, q), SaveResult::Saved);
  EXPECT_EQ(persons.nextNumber("1"), "2");  // not 10: the other customer's numbers do not count
  EXPECT_EQ(persons.find("1", "1")->text("YHNo"), "     1");

  // Another desk stored number 2 first: the second append writes nothing.
  auto other = another();
  CustomerRows theirs(*other, CustomerRowsDef::contactPersons());
  Row t = theirs.fresh("1", "2");
  t.set("Nimi", "Toinen");
  ASSERT_EQ(theirs.save(std::nullopt, t), SaveResult::Saved);
  Row mine = persons.fresh("1", "2");
  mine.set("Nimi", "Minun");
  // A number already taken comes back as ChangedElsewhere, not as a database error, so a caller
  // can treat it like any other change from another desk.
  EXPECT_EQ(persons.save(std::nullopt, mine), SaveResult::ChangedElsewhere);
  EXPECT_EQ(persons.find("1", "2")->text("Nimi"), "Toinen");

  // Editing over a row another desk changed meanwhile writes nothing either.
  const auto fetched = persons.find("1", "1");
  // The other desk changes Osasto while this one edits Nimi. Different columns still clash,
  // because the row fetched above no longer matches the stored one.
  Row changed = *theirs.find("1", "1");
  changed.set("Osasto", "Myynti");
  ASSERT_EQ(theirs.save(theirs.find("1", "1"), changed), SaveResult::Saved);
  Row edit = *fetched;
  edit.set("Nimi", "Muutettu");
  EXPECT_EQ(persons.save(fetched, edit), SaveResult::ChangedElsewhere);
  EXPECT_EQ(persons.find("1", "1")->text("Nimi"), "Eka");
}

TEST_P(CustomerTest, ANewAgreedContactAndWhatItsSaveAdds) {
  addCustomer("1", "Virtanen", "", "09-123");
  const DeskUser user{"anna", "Anna Ahola", false};
  const QDateTime now(QDate(2026, 12, 14), QTime(9, 30));
  Row c = NewAgreedContact(*db_, "1", user, now);
  EXPECT_EQ(c.text("No"), storedNumber("1", 8));
  EXPECT_EQ(c.text("YHPuh"), "09-123");  // no mobile: the phone
  EXPECT_EQ(c.text("YHOttajaTunnus"), "anna");
  EXPECT_EQ(c.dateTime("Aika"), now);
  c.set("Muistio", "Soita tarjous");
  // The second argument is the state before the edit. The closing line is added when it was 0 and
  // YHTila is now 1, so the calls here go through 0 to 0, 0 to 1 and 1 to 1, and only the middle
  // one adds text.
  CompleteAgreedContact(c, 0, "Virtanen", user, now);
  EXPECT_EQ(c.text("YHNimi"), "Virtanen");
  EXPECT_EQ(c.text("Muistio"), "Soita tarjous");  // still open: no line
  c.set("YHTila", 1);
  CompleteAgreedContact(c, 0, "Virtanen", user, now);
  EXPECT_EQ(c.text("Muistio"), "Soita tarjous\r\nYhteyden otto valmis 14.12.2026 09:30:00");
  CompleteAgreedContact(c, 1, "Virtanen", user, now);  // saved again in the same state
  EXPECT_EQ(c.text("Muistio").count("valmis"), 1);
}

// ---------------------------------------------------------------- who sees which agreed contacts

class ContactListTest : public CustomerTest {
 protected:
  // The taker's name is stored as the code in capitals, so "a" gives "A" in the list. The defaults
  // make an open contact with way 0 and no person.
  void contact(const char *customer, int no, const QDateTime &when, const char *taker, int state = 0, int way = 0,
               const char *person = "") {
    addRow("ASIYHTEYS", {{"AsNo", storedNumber(customer)},
                         {"No", storedNumber(QString::number(no), 8)},
                         {"Aika", when},
                         {"YHOttajaTunnus", taker},
                         {"YHOttaja", QString::fromLatin1(taker).toUpper()},
                         {"YHTila", state},
                         {"YHTapa", way},
                         {"YHNimi", person},
                         {"YHPuh", "040-1"}});
  }
  QStringList numbers(const QList<ContactListRow> &rows) {
    QStringList out;
    for (const auto &r : rows) out << r.customer + "/" + r.number;
    return out;
  }
  // The list functions take the day as an argument, so a fixed date keeps the period limits
  // independent of the day the tests run.
  const QDate today{2026, 12, 14};
  QDateTime at(int days, int h, int m = 0, int s = 0, int ms = 0) {
    return QDateTime(today.addDays(days), QTime(h, m, s, ms));
  }
};

TEST_P(ContactListTest, OrdinaryUsersSeeTheirOwnContactsAndTheAdministratorAll) {
  addCustomer("1", "Virtanen");
  contact("1", 1, at(0, 9), "anna");
  contact("1", 2, at(0, 10), "ANNA");  // the same user in other letters
  contact("1", 3, at(0, 11), "pekka");
  const DeskUser anna{"Anna", "Anna A", false}, pekka{"pekka", "Pekka P", false}, boss{"admin", "Pää", true};
  EXPECT_EQ(numbers(ReadContactList(*db_, {}, anna, today)), QStringList({"1/1", "1/2"}));
  EXPECT_EQ(numbers(ReadContactList(*db_, {}, pekka, today)), QStringList({"1/3"}));
  EXPECT_EQ(numbers(ReadContactList(*db_, {}, boss, today)), QStringList({"1/1", "1/2", "1/3"}));
  // The customer window's "Yhteys" page follows the same rule.
  EXPECT_EQ(VisibleContacts(*db_, "1", pekka).size(), 1);
  EXPECT_EQ(VisibleContacts(*db_, "1", boss).size(), 3);
  // A user without a code matches no taker and sees nothing, rather than falling through to all
  // contacts.
  EXPECT_EQ(VisibleContacts(*db_, "1", DeskUser{"", "", false}).size(), 0);
}

TEST_P(ContactListTest, PeriodsStateAndWayNarrowTheList) {
  addCustomer("1", "Virtanen");
  contact("1", 1, at(-1, 12), "a");              // yesterday
  contact("1", 2, at(0, 0), "a");                // today from midnight
  contact("1", 3, at(0, 23, 59, 59, 500), "a");  // the last second of today
  contact("1", 4, at(7, 23, 59, 59), "a");       // the last day of the week
  contact("1", 5, at(8, 0), "a");                // beyond the week
  contact("1", 6, at(31, 12), "a", 0, 3);        // a letter within the month
  contact("1", 7, at(0, 12), "a", 1);            // done
  contact("1", 8, at(0, 13), "a", 2, 4);         // cancelled text message
  const DeskUser boss{"admin", "Pää", true};
  // A way of -1 means any way. The rows are expected in time order, not number order: with all
  // states today gives 2 at 00:00, 7 at 12:00, 8 at 13:00 and 3 at 23:59:59. The Done filter also
  // takes the cancelled contact 8, and yesterday's contact 1 appears only when the period is All.
  struct Case {
    ContactPeriod period;
    ContactStateFilter state;
    int way;
    QStringList rows;
  } cases[] = {
      {ContactPeriod::Today, ContactStateFilter::Open, -1, {"1/2", "1/3"}},
      {ContactPeriod::Week, ContactStateFilter::Open, -1, {"1/2", "1/3", "1/4"}},
      {ContactPeriod::Month, ContactStateFilter::Open, -1, {"1/2", "1/3", "1/4", "1/5", "1/6"}},
      {ContactPeriod::All, ContactStateFilter::Open, -1, {"1/1", "1/2", "1/3", "1/4", "1/5", "1/6"}},
      {ContactPeriod::Today, ContactStateFilter::Done, -1, {"1/7", "1/8"}},
      {ContactPeriod::Today, ContactStateFilter::All, -1, {"1/2", "1/7", "1/8", "1/3"}},
      {ContactPeriod::All, ContactStateFilter::All, 4, {"1/8"}},
      {ContactPeriod::Month, ContactStateFilter::Open, 3, {"1/6"}},
  };
  for (const Case &c : cases) {
    // Packs the period, state and way into one number so that a failure tells which case it came
    // from.
    SCOPED_TRACE(int(c.period) * 100 + int(c.state) * 10 + c.way);
    EXPECT_EQ(numbers(ReadContactList(*db_, {c.period, c.state, c.way, 100}, boss, today)), c.rows);
  }
}

TEST_P(ContactListTest, RowsShowNamesCodesAndStopAtTheLimit) {
  addCustomer("1", "Virtanen");
  contact("1", 1, at(0, 8), "a", 0, 2, "Virtanen");  // the same name is shown once
  contact("1", 2, at(0, 9), "a", 9, 7, "Liisa");     // codes outside the lists
  // Contact i lies i seconds after 10:00, behind the two earlier ones, so time order equals number
  // order. That makes 150 rows in all, and with a limit of 100 the last one shown must be number
  // 100.
  for (int i = 3; i <= 150; ++i) contact("1", i, at(0, 10).addSecs(i), "a");
  const DeskUser boss{"admin", "Pää", true};
  const auto rows = ReadContactList(*db_, {ContactPeriod::All, ContactStateFilter::All, -1, 100}, boss, today);
  ASSERT_EQ(rows.size(), 100);
  EXPECT_EQ(rows[0].name, "Virtanen");
  EXPECT_EQ(rows[0].way, QString::fromUtf8("Käynti as.luona"));
  EXPECT_EQ(rows[0].state, "Kesken");
  EXPECT_EQ(rows[1].name, "Virtanen/Liisa");
  EXPECT_EQ(rows[1].state, "???");
  EXPECT_EQ(rows[1].way, "???");
  EXPECT_EQ(rows[1].taker, "A");
  EXPECT_EQ(rows[99].number, "100");  // the first 100 in time order
}

PORVALI_DB_ENGINES(CustomerTest);
// The derived fixture is a test suite of its own and needs its own instantiation. The line above
// does not cover its tests, and this one does not run the CustomerTest cases again.
PORVALI_DB_ENGINES(ContactListTest);

}  // namespace
