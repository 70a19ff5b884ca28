// The register editor core on both engines, with two real connections: the
// checked save, the registers' own rules, numbers as typed and the look-up query.
#include <QThread>
#include <atomic>
#include <latch>
#include <thread>

#include "clock.h"
#include "dbfixture.h"
#include "finnishnumber.h"
#include "lookupquery.h"
#include "recordeditor.h"
#include "registers.h"
#include "table.h"
#include "users.h"
#include "values.h"

using namespace porvali;
using namespace porvali::db;
using namespace porvali::db::test;

namespace {

enum Kind {
  PostCodes = 6,
  TimeGroups = 7,
  TimeGroupNames = 8,
  Places = 11,
  Classes = 13,
  SubStations = 15,
  Organisation = 33,
  Currencies = 34,
  WorkCodes = 35,
  Products = 38,
  VatCodes = 39,
  Discounts = 40,
  Printers = 42
};

// Holds the helpers for making editors and for reaching the tables underneath them. It seeds
// nothing itself, so each test adds the rows its register looks up, and does so before making an
// editor that reads them.
class EditorTest : public DbTest {
 protected:
  // Register and editor get the same connection, so an editor made for another desk does not touch
  // db_. A null db means the fixture's own connection.
  RecordEditor editor(int kind, Database *db = nullptr, RegisterContext ctx = {}) {
    Database &d = db ? *db : *db_;
    return RecordEditor(d, MakeRegister(kind, d, ctx));
  }
  // Goes past the registers' rules, so values must be given in their stored form, for example a
  // currency number padded to three characters.
  void addRow(const QString &table, const QList<QPair<QString, QVariant>> &values) {
    Table t(*db_, table);
    Row r = t.newRow();
    for (const auto &[f, v] : values) r.set(f, v);
    t.append(r);
  }
  // Opens the table anew and reads the stored row, independent of what an editor still holds. The
  // result is empty when the key is missing, so a test that dereferences it directly relies on the
  // row being there.
  std::optional<Row> find(const QString &table, const QString &index, const QVariantList &key) {
    return Table(*db_, table).findKey(index, key);
  }
  void addPlace(const QString &code, const QString &name) { addRow("PANIMI", {{"Koodi", code}, {"Selite", name}}); }
};

TEST(FinnishNumbers, TypedAsTheStaffTypeThem) {
  struct Case {
    const char *typed;
    int decimals;
    std::optional<qint64> scaled;
    const char *shown;
  } cases[] = {
      {"12,50", 2, 1250, "12,50"},
      {"12.5", 2, 1250, "12,50"},
      {" 1234,5 ", 2, 123450, "1234,50"},
      {"24", 2, 2400, "24,00"},
      {"-3,5", 2, -350, "-3,50"},
      {"1,005", 2, std::nullopt, ""},
      {"12,345", 2, std::nullopt, ""},
      {"1 2 3", 2, std::nullopt, ""},
      {"1 234,5", 2, std::nullopt, ""},
      {",5", 2, 50, "0,50"},
      {"2x4", 2, std::nullopt, ""},
      {"", 2, std::nullopt, ""},
      {"1.234,5", 2, std::nullopt, ""},
      {"1,2,3", 2, std::nullopt, ""},
      {"7", 0, 7, "7"},
      {"5,94573", 6, 5945730, "5,945730"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(ParseScaled(QString::fromUtf8(c.typed), c.decimals), c.scaled);
    if (c.scaled) {
      EXPECT_EQ(FormatScaled(*c.scaled, c.decimals), QString::fromUtf8(c.shown));
    }
  }
  // Money read back from a float is a whole number of cents.
  EXPECT_EQ(ToScaled(10.0 - 3.5 - 3.5, 2), 300);
  EXPECT_EQ(ToScaled(0.1 + 0.2, 2), 30);
}

// Every date field reads a two-digit year as the one nearest today (80 years
// back to 19 ahead), takes dates without dots, and an impossible day is no date.
TEST(TypedDates, TwoDigitYearsAroundTodayAndNoImpossibleDays) {
  Clock::setFixed(QDateTime(QDate(2027, 1, 4), QTime(12, 0)));
  struct Case {
    const char *typed;
    QDate date;
  } cases[] = {
      {"31.12.27", QDate(2027, 12, 31)},
      {"1.1.19", QDate(2019, 1, 1)},
      {"1.1.46", QDate(2046, 1, 1)},
      {"1.1.47", QDate(1947, 1, 1)},
      {"5.6.1950", QDate(1950, 6, 5)},
      {"15122027", QDate(2027, 12, 15)},
      {"151227", QDate(2027, 12, 15)},
      {"2027-12-15", QDate(2027, 12, 15)},
      {"31.2.2027", QDate()},
      {"32.1.27", QDate()},
      {"1.13.2027", QDate()},
      {"1512202", QDate()},
      {"15.12.", QDate()},
      {"", QDate()},
  };
  for (const Case &c : cases) EXPECT_EQ(TypedDate(QString::fromLatin1(c.typed)), c.date) << c.typed;
  Clock::reset();
}

// ---------------------------------------------------------------- the checked save

TEST_P(EditorTest, ASaveAfterAnotherDeskChangedAnyColumnWritesNothing) {
  // Every column counts, also those the window does not show (TTyyppi, TMKLisa).
  addRow("KASTUOTE", {{"TKoodi", "KM"}, {"TNimi", "KERTAMAKSU"}, {"THinta", 10.0}, {"TTyyppi", 0}});
  // The changes pile up, since each round starts from the row the previous one left. Each value
  // therefore has to differ from what is stored at that point, or the other desk would have
  // changed nothing. TNimi is not in the list because every round finds the row by it.
  struct Change {
    const char *column;
    QVariant value;
  } changes[] = {{"THinta", 11.0}, {"TKoodi", "KM2"}, {"TMKLisa", 3}, {"TTyyppi", 1}, {"TViivakoodi", "123"}};
  auto other = another();
  for (const Change &c : changes) {
    SCOPED_TRACE(c.column);
    // A new editor for each round loads the row including the earlier changes, so the conflict can
    // come from this round's column alone.
    RecordEditor e = editor(Products);
    ASSERT_EQ(e.load({"KERTAMAKSU"}), RecordEditor::Lookup::Found);
    e.setValue("TViivakoodi", "999");
    Table t(*other, "KASTUOTE");
    Row r = *t.findKey("TNimi", {"KERTAMAKSU"});
    r.set(c.column, c.value);
    // Falls between the load and the save of the editor, which is what makes the loaded row
    // outdated.
    t.post(r);
    const EditorOutcome out = e.save();
    EXPECT_EQ(out.kind, EditorOutcome::Conflict);
    EXPECT_EQ(out.message.text, QString::fromUtf8("Tietuetta päivitetty muualta!"));
    EXPECT_EQ(e.value("TViivakoodi"), "999");  // what the user typed stays on screen
    const Row stored = *find("KASTUOTE", "TNimi", {"KERTAMAKSU"});
    EXPECT_NE(stored.text("TViivakoodi"), "999");
    // The expected value is converted to the column's type first, because a row returns typed
    // values and the list above holds plain numbers and texts.
    EXPECT_EQ(stored.value(c.column), toFieldValue(*stored.def().field(c.column), c.value));
  }
}

TEST_P(EditorTest, ARowStoredByAnotherDeskBetweenLookUpAndSaveIsAConflict) {
  RecordEditor e = editor(VatCodes);
  e.setValue("AlvKoodi", "24");
  // The look-up happens before the other desk stores code 24, so this editor goes on believing the
  // code is free.
  ASSERT_EQ(e.leaveKey(), RecordEditor::Lookup::New);
  e.setValue("AlvSelite", "Mine");
  auto other = another();
  RecordEditor theirs = editor(VatCodes, other.get());
  theirs.setValue("AlvKoodi", "24");
  theirs.leaveKey();
  theirs.setValue("AlvSelite", "Theirs");
  ASSERT_EQ(theirs.save().kind, EditorOutcome::Done);
  // The save is an insert onto a key that now exists. It has to come back as a Conflict, not as a
  // database exception, and must not overwrite the other row.
  EXPECT_EQ(e.save().kind, EditorOutcome::Conflict);
  EXPECT_EQ(Table(*db_, "KASALV").count(), 1);
  EXPECT_EQ(find("KASALV", "AlvKoodi", {"24"})->text("AlvSelite"), "Theirs");
}

TEST_P(EditorTest, TwoDesksSavingAtOnceGiveOneWinnerAndOneConflict) {
  addRow("ASIRYHMA", {{"Koodi", "A"}, {"Selite", "Alku"}});
  // The round number goes into the texts, so each save really changes the row left by the round
  // before.
  for (int round = 0; round < 3; ++round) {
    std::latch loaded(2);
    std::atomic<int> done{0}, conflicts{0}, failures{0};
    auto desk = [&](const QString &text) {
      // An exception that leaves a thread's function ends the whole program, so it is counted here
      // and checked after the joins.
      try {
        Database own(settings_);
        own.connect();
        // The editor is made inside the thread on that thread's own connection, so the two saves
        // meet in the database and not in shared objects.
        RecordEditor e(own, MakeRegister(9, own, {}));
        e.load({"A"});
        e.setValue("Selite", text);
        loaded.arrive_and_wait();  // both have fetched the same row: now both save
        const EditorOutcome out = e.save();
        (out.kind == EditorOutcome::Done ? done : conflicts)++;
      } catch (const std::exception &) {
        failures++;
      }
    };
    std::thread a(desk, QStringLiteral("Eka %1").arg(round)), b(desk, QStringLiteral("Toka %1").arg(round));
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    // Two winners would mean that one text silently replaced the other; two conflicts would mean
    // that nobody could save.
    EXPECT_EQ(done.load(), 1);
    EXPECT_EQ(conflicts.load(), 1);
  }
}

TEST_P(EditorTest, ASaveWithoutAConnectionIsAFailureNotAConflict) {
  addRow("ASIRYHMA", {{"Koodi", "A"}, {"Selite", "Alku"}});
  RecordEditor e = editor(9);
  ASSERT_EQ(e.load({"A"}), RecordEditor::Lookup::Found);
  e.setValue("Selite", "Uusi");
  // On the server engine the connection is cut from outside, so db_ does not know about it until
  // the save. The other engine has no server process to end and is disconnected directly.
  if (GetParam() == Engine::TcpIp) {
    int pid = 0;
    {
      // The process number has to be asked on db_ itself, because that is the connection to be
      // ended. The inner block lets go of the query before that happens.
      QueryGuard q(db_->run("SELECT pg_backend_pid()"));
      ASSERT_TRUE(q->next());
      pid = q->value(0).toInt();
    }
    // Sent from a second connection, which is still alive when the first one is cut.
    another()->execute("SELECT pg_terminate_backend(?)", {pid});
  } else {
    db_->disconnect();
  }
  // An exception keeps a lost connection apart from a Conflict, which would tell the user that
  // somebody else had changed the row.
  EXPECT_THROW(e.save(), DbError);
  EXPECT_EQ(e.value("Selite"), "Uusi");
}

TEST_P(EditorTest, ARowDeletedElsewhereIsReportedAndTheNextSaveStoresItAnew) {
  addRow("ASIRYHMA", {{"Koodi", "A"}, {"Selite", "Alku"}});
  RecordEditor e = editor(9);
  e.load({"A"});
  e.setValue("Selite", "Uusi");
  // The row disappears after it was loaded, so the first save has nothing left to compare with.
  Table(*another(), "ASIRYHMA").removeKey("Koodi", {"A"});
  EXPECT_EQ(e.save().kind, EditorOutcome::Conflict);
  // The same editor is saved again without a new load. The conflict was reported once, and this
  // save inserts the row with the text that was typed.
  EXPECT_EQ(e.save().kind, EditorOutcome::Done);
  EXPECT_EQ(find("ASIRYHMA", "Koodi", {"A"})->text("Selite"), "Uusi");
}

// ---------------------------------------------------------------- the registers' rules

TEST_P(EditorTest, SubStationOptionsAreStoredAsTheCardServerReadsThem) {
  addPlace("SALI1", "Sali 1");
  addPlace("SALI2", "Sali 2");
  struct Case {
    const char *name;
    std::function<void(RecordEditor &)> edit;
    int toiminto;
  } cases[] = {
      {"untouched", [](RecordEditor &) {}, 0},
      {"LCD 2x40 and receipts",
       [](RecordEditor &e) {
         e.setBit("Toiminto", 2, true);
         e.setBit("Toiminto", 4, true);
         e.setBit("Toiminto", 2048, true);
       },
       2054},
      {"light off", [](RecordEditor &e) { e.setBit("Toiminto", 1, true); }, 1},
      {"statistics place shown, all places",
       [](RecordEditor &e) {
         e.setBit("Toiminto", 256, true);
         e.setBit("Toiminto", 64, true);
       },
       320},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Table(*db_, "NODE").removeKey("Node", {"11"});
    RecordEditor e = editor(SubStations);
    e.setValue("Node", "11");
    ASSERT_EQ(e.leaveKey(), RecordEditor::Lookup::New);
    e.setValue("Paikka", "SALI1");
    c.edit(e);
    ASSERT_EQ(e.save().kind, EditorOutcome::Done);
    const Row n = *find("NODE", "Node", {"11"});
    EXPECT_EQ(n.toInt("Toiminto"), c.toiminto);
    EXPECT_EQ(n.toInt("VetoAika"), 5);
    EXPECT_EQ(n.toInt("Toiminto2"), 2);
    EXPECT_EQ(n.toInt("UusintaAika"), 0);
    EXPECT_EQ(n.toInt("Toiminto1"), 0);
  }
}

TEST_P(EditorTest, SubStationFieldRules) {
  addPlace("SALI1", "Sali 1");
  addPlace("SALI2", "Sali 2");
  RecordEditor e = editor(SubStations);
  e.setValue("Node", "12");
  e.leaveKey();
  e.setValue("Paikka", "SALI1");
  e.setValue("UusintaAika", "abc");  // not a number: 10 seconds
  e.setValue("Toiminto2", "0");      // outside 1-99: 2
  e.setValue("AaniHyvaksytty", "/home/x/../sounds/ok.wav");
  e.setValue("AaniHylatty", "C:\\Wav\\ei.wav");
  e.setValue("LisaaMaara", "3");  // without "Lisää kortille määrää": 0
  e.setBit("Toiminto", 32, true);
  e.setTicked("MuutPaikat", {"SALI2"});
  ASSERT_EQ(e.save().kind, EditorOutcome::Done);
  Row n = *find("NODE", "Node", {"12"});
  EXPECT_EQ(n.toInt("UusintaAika"), 10);
  EXPECT_EQ(n.toInt("Toiminto2"), 2);
  EXPECT_EQ(n.text("AaniHyvaksytty"), "ok.wav");
  EXPECT_EQ(n.text("AaniHylatty"), "ei.wav");
  EXPECT_EQ(n.toInt("LisaaMaara"), 0);
  EXPECT_EQ(Table(*db_, "NODEPA").count("Node", {"12"}), 1);

  // Unticking "Auki muiden paikkojen saldolla" removes every NODEPA row of the node.
  ASSERT_EQ(e.load({"12"}), RecordEditor::Lookup::Found);
  EXPECT_EQ(e.ticked("MuutPaikat"), QStringList{"SALI2"});
  e.setBit("Toiminto", 32, false);
  ASSERT_EQ(e.save().kind, EditorOutcome::Done);
  EXPECT_EQ(Table(*db_, "NODEPA").count("Node", {"12"}), 0);

  // Deleting asks with the Part's text; the node's NODEPA rows go with it.
  ASSERT_EQ(e.load({"12"}), RecordEditor::Lookup::Found);
  EXPECT_EQ(e.deleteQuestion(), QString::fromUtf8("Poistetaanko ala-asema|12 ?"));
  EXPECT_EQ(e.remove().kind, EditorOutcome::Done);
  EXPECT_FALSE(find("NODE", "Node", {"12"}));

  // The row of type-A shifts: server number, address and "A" are kept whole.
  RecordEditor typeA = editor(SubStations);
  typeA.setValue("Node", "01aa");
  EXPECT_EQ(typeA.value("Node"), "01AA");
  typeA.leaveKey();
  typeA.setValue("Paikka", "SALI1");
  ASSERT_EQ(typeA.save().kind, EditorOutcome::Done);
  EXPECT_TRUE(find("NODE", "Node", {"01AA"}));
  EXPECT_FALSE(find("NODE", "Node", {"01A"}));
}

TEST_P(EditorTest, DeleteQuestionSaysHowManyRowsStillUseTheCode) {
  addPlace("SALI1", "Sali 1");
  // One NODE row and two KORTTIPA rows use the place, which gives the 1 and the 2 in the question
  // below.
  addRow("NODE", {{"Node", "11"}, {"Paikka", "SALI1"}});
  addRow("KORTTIPA", {{"KorttiLyh", "/1"}, {"Paikka", "SALI1"}, {"Tyyppi", 1}, {"AikaRyhma", "AR1"}});
  addRow("KORTTIPA", {{"KorttiLyh", "/2"}, {"Paikka", "SALI1"}, {"Tyyppi", 1}, {"AikaRyhma", "AR1"}});
  RecordEditor e = editor(Places);
  ASSERT_EQ(e.load({"SALI1"}), RecordEditor::Lookup::Found);
  EXPECT_EQ(e.deleteQuestion(),
            QString::fromUtf8("Poistetaanko paikka|SALI1 / Sali 1 ?|Käytössä vielä: 2 korttioikeutta, 1 ala-asemaa."));
  // The delete itself leaves the references as they are.
  EXPECT_EQ(e.remove().kind, EditorOutcome::Done);
  EXPECT_EQ(Table(*db_, "KORTTIPA").count(), 2);
}

TEST_P(EditorTest, ProductsAndVatCodes) {
  // Code 0 has to come before 24 in the list: the setting counts from 0, so AlvCode 1 picks 24
  // further down.
  addRow("KASALV", {{"AlvKoodi", "0"}, {"AlvSelite", "Veroton"}, {"AlvPros", 0.0}});
  RecordEditor vat = editor(VatCodes);
  vat.setValue("AlvKoodi", "24");
  vat.leaveKey();
  vat.setValue("AlvPros", "24");
  // Leaving the field rewrites the text with two decimals. Until then it stays as typed.
  vat.leaveField("AlvPros");
  EXPECT_EQ(vat.value("AlvPros"), "24,00");
  vat.setValue("AlvPros", "2x4");
  // Text that is no number refuses the whole save, so not even the code is stored. The same editor
  // can be corrected and saved afterwards.
  EXPECT_EQ(vat.save().kind, EditorOutcome::Refused);
  EXPECT_FALSE(find("KASALV", "AlvKoodi", {"24"}));
  vat.setValue("AlvPros", "24");
  ASSERT_EQ(vat.save().kind, EditorOutcome::Done);
  EXPECT_DOUBLE_EQ(find("KASALV", "AlvKoodi", {"24"})->toDouble("AlvPros"), 24.0);

  // The AlvCode setting picks the VAT entry of a new product; one past the list picks none.
  EXPECT_EQ(editor(Products, nullptr, {1, 0, false}).value("TAlvKo"), "24");
  EXPECT_EQ(editor(Products, nullptr, {5, 0, false}).value("TAlvKo"), "");
  RecordEditor p = editor(Products, nullptr, {1, 0, false});
  p.setValue("TNimi", "Kertamaksu");
  EXPECT_EQ(p.leaveKey(), RecordEditor::Lookup::New);
  p.setValue("TKoodi", "KM");
  p.setValue("THinta", "10,00");
  ASSERT_EQ(p.save().kind, EditorOutcome::Done);
  Row stored = *find("KASTUOTE", "TNimi", {"Kertamaksu"});
  // Compared in whole cents, so the last binary digits of a stored float do not matter.
  EXPECT_EQ(ToScaled(stored.toDouble("THinta"), 2), 1000);
  EXPECT_EQ(stored.text("TAlvKo"), "24");
  EXPECT_EQ(stored.toInt("TYriOsallistuu"), 0);
  EXPECT_EQ(stored.toInt("TTyyppi"), 0);
  // Saved again after fetching: the same row is edited.
  ASSERT_EQ(p.load({"Kertamaksu"}), RecordEditor::Lookup::Found);
  EXPECT_EQ(p.value("THinta"), "10,00");
  // Typed with one decimal and saved without leaving the field, so the save itself must read 12,5
  // as 1250 cents.
  p.setValue("THinta", "12,5");
  ASSERT_EQ(p.save().kind, EditorOutcome::Done);
  EXPECT_EQ(Table(*db_, "KASTUOTE").count(), 1);
  EXPECT_EQ(ToScaled(find("KASTUOTE", "TNimi", {"Kertamaksu"})->toDouble("THinta"), 2), 1250);
}

TEST_P(EditorTest, DiscountRows) {
  addRow("KASTUOTE", {{"TKoodi", "KM"}, {"TNimi", "Kertamaksu"}});
  Clock::setFixed(QDateTime(QDate(2026, 3, 2), QTime(10, 11, 12)));
  RecordEditor e = editor(Discounts);
  RecordEditor sameSecond = editor(Discounts);  // another desk begins a row in the same second
  EXPECT_EQ(e.value("ID"), "20260302101112");
  EXPECT_EQ(e.value("Paivat"), "127");
  e.setValue("Tuote", "KM");
  for (int day : {1, 2, 4, 8, 16, 32, 64}) e.setBit("Paivat", day, false);
  e.setValue("KloAlkaen", "");
  e.setValue("KloAsti", "");
  e.setValue("Tyyppi", "1");
  EXPECT_EQ(e.value("Hintakerroin"), "100,00");
  e.setValue("AleSumma", "2,50");
  ASSERT_EQ(e.save().kind, EditorOutcome::Done);
  Row r = *find("SALDOALE", "ID", {"20260302101112"});
  EXPECT_EQ(r.toInt("Paivat"), 0);
  EXPECT_EQ(r.time("KloAlkaen"), QTime(0, 0));
  EXPECT_EQ(r.time("KloAsti"), QTime(23, 59));
  EXPECT_EQ(r.toInt("Tyyppi"), 1);
  EXPECT_DOUBLE_EQ(r.toDouble("Hintakerroin"), 100.0);
  EXPECT_DOUBLE_EQ(r.toDouble("AleSumma"), 2.5);
  // ... and gets the same ID: its save is refused.
  EXPECT_EQ(sameSecond.value("ID"), "20260302101112");
  EXPECT_EQ(sameSecond.save().kind, EditorOutcome::Conflict);

  // A multiplier left empty is stored as full price: what the door charges and the list prints.
  Clock::setFixed(QDateTime(QDate(2026, 3, 2), QTime(10, 11, 13)));
  RecordEditor empty = editor(Discounts);
  empty.setValue("Tuote", "KM");
  empty.setValue("Hintakerroin", "");
  ASSERT_EQ(empty.save().kind, EditorOutcome::Done);
  const Row stored = *find("SALDOALE", "ID", {"20260302101113"});
  ASSERT_FALSE(stored.isNull("Hintakerroin"));
  EXPECT_DOUBLE_EQ(stored.toDouble("Hintakerroin"), 100.0);
  Clock::reset();
}

// A discount never makes a negative price, and money keeps what was typed: a
// multiplier below 0, an amount off above the product's price, a third decimal
// or a blank inside the digits is refused with a message naming the field.
TEST_P(EditorTest, DiscountsAndMoneyRefuseWhatTheDoorWouldReadOtherwise) {
  addRow("KASTUOTE", {{"TKoodi", "KM"}, {"TNimi", "Kertamaksu"}, {"THinta", 10.0}});
  struct Case {
    const char *type, *field, *typed, *refusal;
  } cases[] = {
      {"0", "Hintakerroin", "-50", "Luku on sallitun alueen ulkopuolella: Hintakerroin (%)."},
      {"0", "Hintakerroin", "12,345", "Tarkista luku: Hintakerroin (%)."},
      {"1", "AleSumma", "10,01", "Alennussumma on suurempi kuin tuotteen hinta 10,00 Eur."},
      {"1", "AleSumma", "1,005", "Tarkista luku: Alennussumma (Eur)."},
      {"1", "AleSumma", "1 2", "Tarkista luku: Alennussumma (Eur)."},
      {"0", "Hintakerroin", "0", nullptr},  // a free visit by the list's own word
      {"1", "AleSumma", "10,00", nullptr},
  };
  int second = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.typed);
    Clock::setFixed(QDateTime(QDate(2026, 3, 2), QTime(10, 0, second++)));
    RecordEditor e = editor(Discounts);
    e.setValue("Tuote", "KM");
    e.setValue("Tyyppi", c.type);
    e.setValue(c.field, c.typed);
    const EditorOutcome out = e.save();
    if (c.refusal) {
      EXPECT_EQ(out.kind, EditorOutcome::Refused);
      EXPECT_EQ(out.message.text, QString::fromUtf8(c.refusal));
    } else {
      EXPECT_EQ(out.kind, EditorOutcome::Done);
    }
  }
  EXPECT_EQ(Table(*db_, "SALDOALE").count(), 2);
  Clock::reset();
}

TEST_P(EditorTest, ReceiptPrinters) {
  RecordEditor e = editor(Printers);
  // The key has two parts, and both must be typed before leaveKey() can look the row up.
  e.setValue("LippuNode", "01P");
  e.setValue("Node", "01B");
  ASSERT_EQ(e.leaveKey(), RecordEditor::Lookup::New);
  EXPECT_EQ(e.value("RiviVali"), "80");
  // The field is held to 0-255 when it is left: 300 becomes 255 here, and -4 in RiviVali becomes
  // 0.
  e.setValue("TyhjaTilaLopussa", "300");
  e.leaveField("TyhjaTilaLopussa");
  EXPECT_EQ(e.value("TyhjaTilaLopussa"), "255");
  e.setValue("RiviVali", "-4");
  e.leaveField("RiviVali");
  EXPECT_EQ(e.value("RiviVali"), "0");
  e.setBit("Toiminto", 2, true);
  e.setBit("Toiminto", 32, true);
  ASSERT_EQ(e.save().kind, EditorOutcome::Done);
  Row r = *find("LIPPUPR", "LippuNode;Node", {"01P", "01B"});
  EXPECT_EQ(r.toInt("Toiminto"), 34);
  EXPECT_EQ(r.toInt("TyhjaTilaLopussa"), 255);

  // Another sub-station for a fetched printer adds a row and keeps the old one.
  ASSERT_EQ(e.load({"01P", "01B"}), RecordEditor::Lookup::Found);
  // Of a fetched row's key the sub-station stays open and the printer is locked, so a printer can
  // be copied to another sub-station but not renamed.
  EXPECT_TRUE(e.keyEditable("Node"));
  EXPECT_FALSE(e.keyEditable("LippuNode"));
  e.setValue("Node", "01C");
  ASSERT_EQ(e.save().kind, EditorOutcome::Done);
  EXPECT_EQ(Table(*db_, "LIPPUPR").count(), 2);
  // ... unless that sub-station already has a row.
  ASSERT_EQ(e.load({"01P", "01B"}), RecordEditor::Lookup::Found);
  e.setValue("Node", "01C");
  // The row 01P/01C exists from the save above. Writing 01P/01B under that key must neither
  // overwrite it nor add a third row.
  EXPECT_EQ(e.save().kind, EditorOutcome::Conflict);
  EXPECT_EQ(Table(*db_, "LIPPUPR").count(), 2);
}

TEST_P(EditorTest, TimeGroupIntervals) {
  ASSERT_FALSE(addBaseRows(*db_).isEmpty());  // day names
  addRow("ARNIMI", {{"Koodi", "AR1"}, {"Selite", "Arkipäivät"}});
  RecordEditor e = editor(TimeGroups);
  // The only group in ARNIMI is proposed for a new interval, so the group has to be stored before
  // the editor is made.
  EXPECT_EQ(e.value("AikaRyhma"), "AR1");
  e.setValue("PvNro", "1");
  // Written differently from 08:00 below, yet the same time, so the equality test must compare
  // times and not texts.
  e.setValue("AlkuAika", "8:00");
  e.setValue("LoppuAika", "08:00");
  e.leaveField("AlkuAika");
  EXPECT_EQ(e.save().kind, EditorOutcome::Nothing);  // equal times save nothing
  EXPECT_EQ(Table(*db_, "AIKARYH").count(), 0);
  e.setValue("LoppuAika", "7:00");  // an end before the start is taken as typed
  ASSERT_EQ(e.save().kind, EditorOutcome::Done);
  // The group is not typed again after the save, but the interval is found under AR1 further down,
  // so the form must still carry it.
  e.setValue("PvNro", "1");
  e.setValue("AlkuAika", "12:00");
  e.setValue("LoppuAika", "13:00");
  ASSERT_EQ(e.save().kind, EditorOutcome::Done);
  // Changing the start of an interval moves it to the new key ...
  ASSERT_EQ(e.load({"AR1", "1", "12:00"}), RecordEditor::Lookup::Found);
  // The start time is part of the key. Unlike a receipt printer, where a new key adds a row, the
  // interval moves: 12:00 must be gone and 11:00 there.
  e.setValue("AlkuAika", "11:00");
  ASSERT_EQ(e.save().kind, EditorOutcome::Done);
  EXPECT_FALSE(find("AIKARYH", "AikaRyhma;PvNro;AlkuAika", {"AR1", "1", QTime(12, 0)}));
  EXPECT_TRUE(find("AIKARYH", "AikaRyhma;PvNro;AlkuAika", {"AR1", "1", QTime(11, 0)}));
  // ... and a move onto an existing start is reported, not stored.
  ASSERT_EQ(e.load({"AR1", "1", "11:00"}), RecordEditor::Lookup::Found);
  e.setValue("AlkuAika", "08:00");
  EXPECT_EQ(e.save().kind, EditorOutcome::Conflict);
  // The interval at 8:00 and the one at 11:00 both remain, so the refused move did not remove its
  // source row first.
  EXPECT_EQ(Table(*db_, "AIKARYH").count(), 2);
  e.setValue("AlkuAika", "xx");
  EXPECT_EQ(e.save().kind, EditorOutcome::Refused);
}

// An all-day interval ends at 23:59:59: saving it unchanged, or typing the
// seconds, keeps them, so the door does not refuse in the last minute.
TEST_P(EditorTest, TimeGroupIntervalsKeepTheirSeconds) {
  ASSERT_FALSE(addBaseRows(*db_).isEmpty());
  addRow("ARNIMI", {{"Koodi", "AINA"}, {"Selite", "Aina"}});
  addRow("AIKARYH", {{"AikaRyhma", "AINA"}, {"PvNro", "0"}, {"AlkuAika", QTime(0, 0)}, {"LoppuAika", QTime(23, 59, 59)}});
  RecordEditor e = editor(TimeGroups);
  ASSERT_EQ(e.load({"AINA", "0", "00:00"}), RecordEditor::Lookup::Found);
  EXPECT_EQ(e.value("LoppuAika"), "23:59:59");
  ASSERT_NE(e.save().kind, EditorOutcome::Refused);
  EXPECT_EQ(find("AIKARYH", "AikaRyhma;PvNro;AlkuAika", {"AINA", "0", QTime(0, 0)})->time("LoppuAika"), QTime(23, 59, 59));

  e.setValue("PvNro", "1");
  e.setValue("AlkuAika", "6:00");
  e.setValue("LoppuAika", "21:30:15");
  e.leaveField("LoppuAika");
  EXPECT_EQ(e.value("LoppuAika"), "21:30:15");
  ASSERT_EQ(e.save().kind, EditorOutcome::Done);
  EXPECT_EQ(find("AIKARYH", "AikaRyhma;PvNro;AlkuAika", {"AINA", "1", QTime(6, 0)})->time("LoppuAika"), QTime(21, 30, 15));
}

TEST_P(EditorTest, CodeRegisters) {
  RecordEditor names = editor(TimeGroupNames);
  names.setValue("Koodi", "ar1");  // codes are kept in capitals
  names.leaveKey();
  names.setValue("Selite", "Arki");
  names.setValue("Tila", "A");  // "Näytetään" Ei
  ASSERT_EQ(names.save().kind, EditorOutcome::Done);
  EXPECT_EQ(find("ARNIMI", "Koodi", {"AR1"})->text("Tila"), "A");
  // Typing an existing key into an empty form loads it.
  names.setValue("Koodi", "AR1");
  EXPECT_EQ(names.leaveKey(), RecordEditor::Lookup::Found);
  EXPECT_EQ(names.value("Selite"), "Arki");
  EXPECT_FALSE(names.keyEditable("Koodi"));
  // Saving with an empty key does nothing.
  names.clear();
  EXPECT_EQ(names.save().kind, EditorOutcome::Nothing);

  // A class with contents cannot be deleted; the message counts them.
  addRow("LUOKAT01", {{"Koodi", "HARR"}, {"Selite", "Harrastus"}, {"Monivalinta", true}});
  addRow("LUOKAT02", {{"Luokka01", "HARR"}, {"Koodi", "UI"}, {"Selite", "Uinti"}});
  RecordEditor cls = editor(Classes);
  ASSERT_EQ(cls.load({"HARR"}), RecordEditor::Lookup::Found);
  const auto refusal = cls.deleteRefusal();
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->text, QString::fromUtf8("Asiakasluokituksen poisto ei onnistu,|koska sisältöä ei ole poistettu "
                                             "(1).|HARR / Harrastus"));

  // A text longer than its field is cut while typing; a letter outside Windows-1252 is kept to what it can hold.
  RecordEditor post = editor(PostCodes);
  post.setValue("PostiNo", "001001");
  EXPECT_EQ(post.value("PostiNo"), "00100");
  post.setValue("PostiToimiPaikka", QString::fromUtf8("Łódź ") + QString(30, 'x'));
  EXPECT_EQ(post.value("PostiToimiPaikka").size(), 25);
  EXPECT_TRUE(post.value("PostiToimiPaikka").startsWith(QString::fromUtf8("?ódz ")));
}

TEST_P(EditorTest, CurrenciesNumberAndBrowse) {
  RecordEditor e = editor(Currencies);
  e.setValue("ValuuttaNo", "U");
  e.leaveKey();
  EXPECT_EQ(e.value("ValuuttaNo"), "1");  // an empty table proposes 1
  // Stored right-aligned to three characters, so 2 sorts before 10 even as text. The next number
  // proposed is one above the highest, 11.
  for (const char *no : {"2", "10"}) addRow("VALUUTTA", {{"ValuuttaNo", storedNumber(no, 3)}, {"ValuuttaNimi", "X"}});
  e.clear();
  e.setValue("ValuuttaNo", "u");
  ASSERT_EQ(e.leaveKey(), RecordEditor::Lookup::New);
  EXPECT_EQ(e.value("ValuuttaNo"), "11");
  e.clear();
  // A number may also be typed freely; 7 leaves a gap in the numbering and is accepted.
  e.setValue("ValuuttaNo", "7");
  e.leaveKey();
  e.setValue("ValuuttaNimi", "EUR");
  e.setValue("ValuuttaKerroin", "5,94573");
  ASSERT_EQ(e.save().kind, EditorOutcome::Done);
  Row r = *find("VALUUTTA", "ValuuttaNo", {"  7"});
  // KayttoValuutta was not typed, so E is what a new currency gets.
  EXPECT_EQ(r.text("KayttoValuutta"), "E");
  EXPECT_DOUBLE_EQ(r.toDouble("ValuuttaKerroin"), 5.94573);
  // Browsing in name order: EUR, then X(2), X(10); past the end nothing changes.
  ASSERT_TRUE(e.browse(true));
  EXPECT_EQ(e.value("ValuuttaNimi"), "EUR");
  EXPECT_EQ(e.value("ValuuttaNo"), "7");
  ASSERT_TRUE(e.browse(true));
  // Both rows are named X, so within the same name the number decides and this step goes from 2 to
  // 10.
  ASSERT_TRUE(e.browse(true));
  EXPECT_EQ(e.value("ValuuttaNo"), "10");
  // The return value tells that there is no next row, and the form keeps the last one instead of
  // emptying.
  EXPECT_FALSE(e.browse(true));
  EXPECT_EQ(e.value("ValuuttaNo"), "10");
}

TEST_P(EditorTest, OrganisationDataIsOneRowWithItsBankRows) {
  addRow("VALUUTTA", {{"ValuuttaNo", "  1"}, {"ValuuttaNimi", "EUR"}});
  RecordEditor e = editor(Organisation);
  // No key is typed for this register. Its single row has the fixed key 1, and with YRITYS empty
  // there is nothing to load yet.
  EXPECT_FALSE(e.loaded());
  e.setValue("YritysNimi", "Liikuntakeskus Kaarna");
  e.setValue("AlvProsentti", "24");
  e.setValue("ValuuttaNo1", "1");
  // The name is filled in from VALUUTTA as soon as the number is set, although the stored number
  // has two leading blanks.
  EXPECT_EQ(e.value("Valuutta1Nimi"), "EUR");
  e.setValue("KassaEhto", "x");  // not a number: 0
  // The prefix sends a field to the LASPARA row, which the same save writes along with YRITYS.
  e.setValue("LASPARA.Pankki1", "Pankki Oy");
  e.setValue("LASPARA.Tili1", "FI12 3456");
  ASSERT_EQ(e.save().kind, EditorOutcome::Done);
  Row y = *find("YRITYS", "Vakio", {"1"});
  EXPECT_EQ(y.text("ValuuttaNo1"), "  1");
  EXPECT_EQ(y.toInt("KassaEhto"), 0);
  EXPECT_DOUBLE_EQ(y.toDouble("AlvProsentti"), 24.0);
  EXPECT_EQ(find("LASPARA", "Vakio", {"1"})->text("Pankki1"), "Pankki Oy");

  // Changed by another desk while open: nothing is written, the bank rows neither, and the typed values stay.
  RecordEditor again = editor(Organisation);
  // Nothing was loaded explicitly: the editor fetches the one row when it is made, and the number
  // already shows two decimals.
  EXPECT_EQ(again.value("AlvProsentti"), "24,00");
  again.setValue("YritysNimi2", "Toinen rivi");
  again.setValue("LASPARA.Tili1", "FI99");
  // Held in a variable so that the connection lives as long as the table that works on it.
  auto otherDesk = another();
  Table t(*otherDesk, "YRITYS");
  Row other = *t.findKey("Vakio", {"1"});
  // The changed column is neither of the fields typed in the open window, yet the save must still
  // be refused.
  other.set("PuhNo", "123");
  t.post(other);
  EXPECT_EQ(again.save().kind, EditorOutcome::Conflict);
  EXPECT_EQ(again.value("YritysNimi2"), "Toinen rivi");
  // LASPARA itself was not changed by the other desk. Its new account number must still not be
  // stored, because the save of both rows stands or falls together.
  EXPECT_EQ(find("LASPARA", "Vakio", {"1"})->text("Tili1"), "FI12 3456");
}

TEST_P(EditorTest, WorkCodesAreRightAligned) {
  RecordEditor e = editor(WorkCodes);
  e.setValue("Koodi", "1");
  e.leaveKey();
  e.setValue("Selite", "Tulo");
  e.setValue("Ohjaus", "1");
  e.setValue("Ohjaus2", "1000");
  // Ohjaus2 with four digits stops the save before anything is stored; with 0 the same form goes
  // through.
  EXPECT_EQ(e.save().kind, EditorOutcome::Refused);  // at most 3 digits
  e.setValue("Ohjaus2", "0");
  ASSERT_EQ(e.save().kind, EditorOutcome::Done);
  // The code is padded to three characters in the table, while load() and the form use the plain
  // 1.
  EXPECT_TRUE(find("TYOMAARE", "Koodi", {"  1"}));
  EXPECT_EQ(e.load({"1"}), RecordEditor::Lookup::Found);
  EXPECT_EQ(e.value("Koodi"), "1");
}

// ---------------------------------------------------------------- the look-up query

TEST_P(EditorTest, TheLookUpReachesEveryRowPageByPage) {
  {
    Transaction tx(*db_);
    Table customers(*db_, "ASIAKAS");
    // The names carry four-digit numbers, so a prefix matches whole hundreds. Without the zeros,
    // asiakas 11 would also match 11 and 110 to 119.
    for (int i = 1; i <= 1200; ++i) {
      Row r = customers.newRow();
      r.set("AsNo", storedNumber(QString::number(i))).set("AsNimi", QStringLiteral("Asiakas %1").arg(i, 4, 10, QChar('0')));
      customers.append(r);
    }
    // The rows must be committed before the model reads them as an ordinary look-up would.
    tx.commit();
  }
  RowTableModel model(*db_);
  model.setColumns({"AsNo", "AsNimi"}, {"Numero", "Nimi"});
  LookupQuery q{"ASIAKAS", {"AsNo"}, {}, {}, {}, true};
  model.setQuery(q);
  // The remaining 1000 rows come through fetchMore() alone, which the loop below calls until the
  // model has no more.
  EXPECT_EQ(model.rowCount(), 200);  // one page at opening
  while (model.canFetchMore({})) model.fetchMore({});
  ASSERT_EQ(model.rowCount(), 1200);
  EXPECT_EQ(model.data(model.index(1199, 0)).toString(), "1200");  // in number order, shown without blanks
  // Typing a number in number order starts the list at that number.
  q.searchText = "1100";
  model.setQuery(q);
  ASSERT_GT(model.rowCount(), 0);
  // In number order the text sets where the list begins. It does not narrow the list to that
  // number, so the test asks for the first row and not for a count.
  EXPECT_EQ(model.data(model.index(0, 0)).toString(), "1100");
  q.searchText = "1200";
  model.setQuery(q);
  // The same model is given a new query, so the rows of the previous one have to be replaced and
  // not added to.
  EXPECT_EQ(model.data(model.index(0, 1)).toString(), "Asiakas 1200");
  // Names: the typed text is a prefix in capitals' Finnish order.
  LookupQuery byName{"ASIAKAS", {"AsNimi"}, {}, {}, "asiakas 11", true};
  model.setQuery(byName);
  while (model.canFetchMore({})) model.fetchMore({});
  // In name order the text does narrow the list. The lower-case text matches the capital in
  // Asiakas, and the numbers 1100 to 1199 make 100 rows.
  EXPECT_EQ(model.rowCount(), 100);  // 1100..1199
}

// Another desk deletes a customer the list has shown and adds one it has
// passed while the user scrolls: the next pages neither repeat nor skip a row.
TEST_P(EditorTest, TheLookUpScrollsOnWhileAnotherDeskChangesRows) {
  for (int i = 1; i <= 9; ++i)
    addRow("ASIAKAS", {{"AsNo", storedNumber(QString::number(i))}, {"AsNimi", i % 2 ? "Virtanen" : "Aalto"}});
  RowTableModel model(*db_);
  model.setPageSize(3);
  model.setColumns({"AsNo"}, {});
  model.setQuery(LookupQuery{"ASIAKAS", {"AsNimi"}, {}, {}, {}, true});
  ASSERT_EQ(model.rowCount(), 3);  // Aalto 2, 4, 6
  {
    std::unique_ptr<Database> other = another();
    Table desk(*other, "ASIAKAS");
    desk.remove(*desk.findKey("AsNo", {storedNumber("2")}));
    Row r = desk.newRow();
    r.set("AsNo", storedNumber("10")).set("AsNimi", "Aalto");
    desk.append(r);
  }
  while (model.canFetchMore({})) model.fetchMore({});
  QStringList shown;
  for (int i = 0; i < model.rowCount(); ++i) shown << model.data(model.index(i, 0)).toString();
  EXPECT_EQ(shown, QStringList({"2", "4", "6", "8", "10", "1", "3", "5", "7", "9"}));
}

// The end of a list without the rows between, then upwards page by page to
// its first row, within the typed range; and back to the start.
TEST_P(EditorTest, TheLookUpJumpsToTheEndAndReadsUpwards) {
  for (int i = 1; i <= 11; ++i)
    addRow("ASIAKAS", {{"AsNo", storedNumber(QString::number(i))},
                       {"AsNimi", i == 11 ? "Ärmä"
                                  : i % 2 ? "Virtanen"
                                          : "Wirta"}});
  RowTableModel model(*db_);
  model.setPageSize(3);
  model.setColumns({"AsNo"}, {});
  const auto shown = [&model] {
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i) out << model.data(model.index(i, 0)).toString();
    return out;
  };
  model.setQuery(LookupQuery{"ASIAKAS", {"AsNimi"}, {}, {}, "vi", true});  // the Virtanens only
  EXPECT_FALSE(model.canFetchEarlier());
  model.toEnd();
  EXPECT_EQ(shown(), QStringList({"5", "7", "9"}));
  EXPECT_FALSE(model.canFetchMore({}));
  while (model.canFetchEarlier()) model.fetchEarlier();
  EXPECT_EQ(shown(), QStringList({"1", "3", "5", "7", "9"}));
  EXPECT_EQ(model.fetchEarlier(), 0);
  model.toEnd();
  model.toStart();
  EXPECT_EQ(shown(), QStringList({"1", "3", "5"}));
  model.setQuery(LookupQuery{"ASIAKAS", {"AsNimi"}, {}, {}, {}, true});
  model.toEnd();
  EXPECT_EQ(shown().last(), "11");  // "Ärmä" after every "W"
}

// Gives the suite its engines to run on. FinnishNumbers is a plain TEST and does not depend on
// this line.
PORVALI_DB_ENGINES(EditorTest);

}  // namespace
