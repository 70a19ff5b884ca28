// Every table operation, on SQLite and on PostgreSQL alike.
#include <QSqlRecord>

#include "dbfixture.h"
#include "param.h"
#include "table.h"
#include "values.h"

using namespace porvali::db;
using namespace porvali::db::test;

namespace {

// Builds a right in memory; nothing is stored until the caller appends it. KORTTIPA allows one row
// per card and place, so a test that needs several rows must vary one of the two.
Row right(Table &t, const QString &card, const QString &place, int type = 1) {
  Row r = t.newRow();
  r.set("KorttiLyh", card).set("Paikka", place).set("Tyyppi", type).set("AikaRyhma", "KAIK");
  return r;
}

// Day and time are given as ISO text, which set() turns into the field's own type. The holder goes
// through storedNumber(), so a search by TapAsiNro must use the same padded form.
Row visit(Table &t, const QString &day, const QString &time, const QString &holder) {
  Row r = t.newRow();
  r.set("TapPvm", day).set("TapAika", time).set("TapPaikka", "KUNTO").set("TapKortti", "0000000012340001");
  r.set("TapAsiNro", storedNumber(holder)).set("TapNode", "01A").set("TapVara", 1);
  return r;
}

QStringList texts(const QList<Row> &rows, const QString &field) {
  QStringList out;
  for (const Row &r : rows) out << r.text(field);
  return out;
}

}  // namespace

// Three names for the same fixture, so that the tests are grouped in the output. Each test gets a
// new database with the schema made, and so starts with empty tables.
class Schema : public DbTest {};
class Rows : public DbTest {};
class Params : public DbTest {};

TEST_P(Schema, CreatedCompleteAndAgainIdempotent) {
  EXPECT_EQ(db_->schemaProblems(), QStringList());
  // createSchema() returns the steps it carried out. The fixture has already run it once, so a
  // second run must find nothing to do.
  EXPECT_EQ(db_->createSchema(), QStringList());
  // Node keys are 5 wide; the password column holds a modern hash.
  EXPECT_EQ(findTable("NODE")->field("Node")->length, 5);
  EXPECT_EQ(findTable("TILASTO")->field("TapNode")->length, 5);
  EXPECT_GE(findTable("KAYTTAJA")->field("Salasana")->length, 100);
  EXPECT_TRUE(findTable("KORTTIPA")->index("KorttiLyh;Paikka")->unique);
  EXPECT_FALSE(findTable("TILASTO")->index("TapPvm;TapAika")->unique);
  EXPECT_EQ(findTable("KASTUOTE")->index("IDXKoodi")->fields, QStringList{"TKoodi"});
}

TEST_P(Schema, CheckReportsWhatIsMissingAndInitCompletesIt) {
  // The index name in the database is the table name and the key's fields joined by underscores:
  // "KorttiLyh;Paikka" of KORTTIPA becomes KORTTIPA_KorttiLyh_Paikka.
  db_->executeDirect("DROP INDEX KORTTIPA_KorttiLyh_Paikka");
  db_->executeDirect("DROP TABLE ZNetKo");
  db_->executeDirect("ALTER TABLE KORTTI DROP COLUMN PinKoodi");
  const QStringList problems = db_->schemaProblems();
  EXPECT_TRUE(problems.contains("puuttuva indeksi KORTTIPA KorttiLyh;Paikka")) << problems.join("\n").toStdString();
  EXPECT_TRUE(problems.contains("puuttuva taulu ZNetKo"));
  EXPECT_TRUE(problems.contains("puuttuva kenttä KORTTI.PinKoodi"));
  // The index of the missing table is not reported separately, so three things dropped give three
  // problems, although putting them right below takes four steps.
  EXPECT_EQ(problems.size(), 3);

  const QStringList done = db_->createSchema();
  EXPECT_EQ(done.size(), 4) << done.join("\n").toStdString();  // table ZNetKo and its index, field, index
  EXPECT_EQ(db_->schemaProblems(), QStringList());
}

// The index is made again with the same name and field but without UNIQUE, so a check by name
// alone would miss it. Duplicate keys would then be accepted.
TEST_P(Schema, UniqueIndexNotUniqueIsReported) {
  db_->executeDirect("DROP INDEX PARAM_Avain");
  db_->executeDirect("CREATE INDEX PARAM_Avain ON PARAM (Avain)");
  EXPECT_EQ(db_->schemaProblems(), QStringList{"indeksi ei ole yksikäsitteinen: PARAM Avain"});
}

TEST_P(Rows, FindKeyRangeAndCountFollowTheIndex) {
  // The rows go in out of key order, so the order in the results below can come only from the
  // index and not from the order of writing.
  Table pa(*db_, "KORTTIPA");
  for (const auto &[card, place] : QList<QPair<QString, QString>>{
           {"1234/0002", "UIMA"}, {"1234/0001", "UIMA"}, {"1234/0001", "KUNTO"}, {"1234/0003", "SQ"}}) {
    Row r = right(pa, card, place);
    pa.append(r);
    // append() fills in the new row's id in the caller's row, which is why the row is a variable
    // and not a temporary.
    EXPECT_GT(r.rowId(), 0);
  }
  const auto found = pa.findKey("KorttiLyh;Paikka", {"1234/0001", "UIMA"});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->text("Paikka"), "UIMA");
  EXPECT_FALSE(pa.findKey("KorttiLyh;Paikka", {"1234/0001", "SQ"}));
  // A shorter key finds the first row in index order.
  EXPECT_EQ(pa.findKey("KorttiLyh;Paikka", {"1234/0001"})->text("Paikka"), "KUNTO");

  EXPECT_EQ(texts(pa.rowsWithKey("KorttiLyh", {"1234/0001"}), "Paikka").size(), 2);
  const QList<Row> all = pa.range("KorttiLyh;Paikka", {}, {});
  EXPECT_EQ(texts(all, "KorttiLyh"), QStringList({"1234/0001", "1234/0001", "1234/0002", "1234/0003"}));
  // A key may give fewer fields than the index has. The start {0001, UIMA} leaves out 0001 KUNTO,
  // which sorts before it; the end {0002} takes in the rows that begin with 0002, so 0002 UIMA
  // belongs to the range.
  EXPECT_EQ(texts(pa.range("KorttiLyh;Paikka", {"1234/0001", "UIMA"}, {"1234/0002"}), "Paikka"),
            QStringList({"UIMA", "UIMA"}));
  // The last argument limits the number of rows: from 0002 to the end there are two, and one is
  // returned.
  EXPECT_EQ(pa.range("KorttiLyh;Paikka", {"1234/0002"}, {}, 1).size(), 1);
  EXPECT_EQ(pa.count(), 4);
  EXPECT_EQ(pa.count("KorttiLyh", {"1234/0001"}), 2);
  // Both ends belong to the range: 0002 and 0003 have one row each.
  EXPECT_EQ(pa.countRange("KorttiLyh", {"1234/0002"}, {"1234/0003"}), 2);

  int seen = 0;
  // The callback returns true to go on. The first row makes seen 1 and 1 < 2 continues; the second
  // makes it 2 and stops the scan, with two rows still unread.
  pa.scan("KorttiLyh", {}, {}, [&seen](const Row &) { return ++seen < 2; });
  EXPECT_EQ(seen, 2);                                   // stopped when asked
  EXPECT_THROW(pa.findKey("Paikka", {"SQ"}), DbError);  // no such index
}

TEST_P(Rows, LookUpsInsideAScanOfTheSameShape) {
  Table pa(*db_, "KORTTIPA");
  for (const char *card : {"1234/0001", "1234/0002", "1234/0003"}) {
    Row r = right(pa, card, "KUNTO");
    pa.append(r);
  }
  QStringList seen;
  // The inner range must not disturb the outer scan's result. If the two shared one prepared
  // statement, the inner read would restart it and cards would be skipped or repeated in seen.
  pa.scan("KorttiLyh", {"1234/0001"}, {"1234/0003"}, [&](const Row &r) {
    // The same statement text as the scan's, run while the scan is still reading.
    seen << pa.range("KorttiLyh", {r.text("KorttiLyh")}, {"1234/0003"}).first().text("KorttiLyh");
    // The scan hands out a const row, so the edit is made on a copy. KaytyLkm is not in the
    // scanned index, so the update does not move the row while the scan is under way.
    Row edit = r;
    edit.set("KaytyLkm", 1);
    pa.post(edit);
    return true;
  });
  EXPECT_EQ(seen, QStringList({"1234/0001", "1234/0002", "1234/0003"}));
  EXPECT_EQ(pa.countRange("KorttiLyh", {"1234/0001"}, {"1234/0003"}), 3);
  for (const Row &r : pa.range("KorttiLyh", {}, {})) EXPECT_EQ(r.toInt("KaytyLkm"), 1);
}

TEST_P(Rows, OneRightPerCardAndPlace) {
  Table pa(*db_, "KORTTIPA");
  Row first = right(pa, "1234/0001", "KUNTO");
  pa.append(first);
  Row other = right(pa, "1234/0001", "UIMA");
  pa.append(other);
  // The refused row has type 2 where the stored one has type 1, so the last check shows that the
  // first right was neither replaced nor changed.
  Row again = right(pa, "1234/0001", "KUNTO", 2);
  EXPECT_THROW(pa.append(again), DbError);
  EXPECT_EQ(pa.count("KorttiLyh;Paikka", {"1234/0001", "KUNTO"}), 1);
  EXPECT_EQ(pa.findKey("KorttiLyh;Paikka", {"1234/0001", "KUNTO"})->toInt("Tyyppi"), 1);
}

// The index on day and time is not unique, so visits that agree in both are kept apart by their
// row ids alone. Losing one of them would make the visit statistics wrong.
TEST_P(Rows, TwoVisitsOfTheSameSecondAreTwoRows) {
  Table t(*db_, "TILASTO");
  Row a = visit(t, "2026-03-02", "10:15:30", "1001");
  Row b = visit(t, "2026-03-02", "10:15:30", "1001");
  b.set("TapVara", 3);
  t.append(a);
  t.append(b);
  EXPECT_NE(a.rowId(), b.rowId());
  // Key values may be given as text or as QDate and QTime; they are converted to the field's type
  // before the comparison. This line and the next mix the two forms.
  EXPECT_EQ(t.count("TapAsiNro;TapPvm", {storedNumber("1001"), QDate(2026, 3, 2)}), 2);
  EXPECT_EQ(t.count("TapPvm;TapAika", {"2026-03-02", QTime(10, 15, 30)}), 2);
}

TEST_P(Rows, CustomerNumbersKeepTheirLeadingBlanks) {
  Table as(*db_, "ASIAKAS");
  Row r = as.newRow();
  r.set("AsNo", storedNumber("123")).set("AsNimi", "Virtanen Aino");
  as.append(r);
  // Numbers are stored right-aligned in 15 characters: "123" gets 12 blanks in front. As text,
  // "10" would otherwise sort before "2"; with the blanks the order is that of the numbers.
  const auto found = as.findKey("AsNo", {QString(12, ' ') + "123"});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->text("AsNo"), QString(12, ' ') + "123");
  EXPECT_EQ(shownNumber(found->text("AsNo")), "123");
  EXPECT_FALSE(as.findKey("AsNo", {"123"}));  // SQL never trims
}

TEST_P(Rows, PostWritesOnlyTheChangedFields) {
  Table k(*db_, "KORTTI");
  Row r = k.newRow();
  r.set("KorttiNro", "A0000000000001").set("KorttiLyh", "1234/0001").set("AsNo", storedNumber("1001"));
  k.append(r);
  // Two desks read the same card; each changes one field.
  Row desk1 = *k.findKey("KorttiLyh", {"1234/0001"});
  // Both copies are read before either is written, so desk2 still holds the empty PinKoodi. If
  // post() wrote the whole row, desk2's write would wipe out the "4321" that desk1 has just
  // stored.
  Row desk2 = *k.findKey("KorttiLyh", {"1234/0001"});
  desk1.set("PinKoodi", "4321");
  desk2.set("KorttiNro", "0000000012340001");
  k.post(desk1);
  k.post(desk2);
  const Row now = *k.findKey("KorttiLyh", {"1234/0001"});
  EXPECT_EQ(now.text("PinKoodi"), "4321");
  EXPECT_EQ(now.text("KorttiNro"), "0000000012340001");
  // The card number was changed in place: the index finds the row by its new number, and the row
  // id is the one given at append.
  EXPECT_EQ(k.findKey("KorttiNro", {"0000000012340001"})->rowId(), r.rowId());

  k.remove(now);
  EXPECT_EQ(k.count(), 0);
  // desk1 still holds its copy of the removed card. The update then matches no row, and that must
  // be an error; otherwise the desk would believe that its change was saved.
  desk1.set("PinKoodi", "1111");
  EXPECT_THROW(k.post(desk1), DbError);  // the row went meanwhile
}

TEST_P(Rows, RequiredFieldsAndBadValuesAreRefused) {
  Table k(*db_, "KORTTI");
  Row r = k.newRow();
  r.set("KorttiLyh", "1234/0001").set("AsNo", storedNumber("1"));
  EXPECT_THROW(k.append(r), DbError);  // KorttiNro missing
  r.set("KorttiNro", "   ");           // blanks are a value
  k.append(r);
  // An empty text is stored as NULL, unlike the blanks above, so a required field refuses it on an
  // update just as on an append.
  r.set("AsNo", "");
  EXPECT_THROW(k.post(r), DbError);
  EXPECT_THROW(r.set("NoSuchField", 1), DbError);
  EXPECT_THROW(Table(*db_, "NOSUCHTABLE"), DbError);

  Table pa(*db_, "KORTTIPA");
  Row p = pa.newRow();
  // These values are refused already in set(), before anything goes to the database. A small
  // integer ends at 32767, dates are not read in the Finnish day.month.year form, and an hour of
  // 25 is no time.
  EXPECT_THROW(p.set("Tyyppi", "abc"), DbError);
  EXPECT_THROW(p.set("Tyyppi", 40000), DbError);  // small integer
  EXPECT_THROW(p.set("VoimAsti", "31.12.2026"), DbError);
  EXPECT_THROW(p.set("KayAika", "25:00:00"), DbError);
  // Of the attempts on KORTTI one append went through, and the refused ones left nothing behind.
  EXPECT_EQ(k.count(), 1);
}

TEST_P(Rows, ValuesOfEveryTypeComeBackAsStored) {
  Table as(*db_, "ASIAKAS");
  Row r = as.newRow();
  r.set("AsNo", storedNumber("7")).set("AsNimi", "Mäkinen Helmi");
  r.set("SyntymaAika", QDate(1979, 6, 30));
  r.set("AikaLeima", QDateTime(QDate(2026, 12, 14), QTime(23, 59, 58, 700)));  // milliseconds dropped
  r.set("Laskutettu", "12,50");                                                // decimal comma accepted
  r.set("SaakoMarkkinoida", 2);
  as.append(r);
  const Row back = *as.findKey("AsNo", {storedNumber("7")});
  EXPECT_EQ(back.date("SyntymaAika"), QDate(1979, 6, 30));
  EXPECT_EQ(back.dateTime("AikaLeima"), QDateTime(QDate(2026, 12, 14), QTime(23, 59, 58)));
  EXPECT_DOUBLE_EQ(back.toDouble("Laskutettu"), 12.5);
  EXPECT_EQ(back.toInt("SaakoMarkkinoida"), 2);
  EXPECT_TRUE(back.isNull("PostiNo"));
  EXPECT_TRUE(back.isNull("LaskutettuEdVuosi"));  // empty, not 0

  Table pa(*db_, "KORTTIPA");
  Row p = right(pa, "1234/0001", "KUNTO");
  // A date field given a date with a time keeps the date part: KayPvm is set to 3 February at
  // 04:05 and comes back as the date.
  p.set("KayAika", QTime(7, 5, 9))
      .set("VoimAlkaen", "2026-01-01T00:00:00")
      .set("KayPvm", QDateTime(QDate(2026, 2, 3), QTime(4, 5)));
  pa.append(p);
  const Row pb = *pa.findKey("KorttiLyh;Paikka", {"1234/0001", "KUNTO"});
  EXPECT_EQ(pb.time("KayAika"), QTime(7, 5, 9));
  EXPECT_EQ(pb.date("VoimAlkaen"), QDate(2026, 1, 1));
  EXPECT_EQ(pb.date("KayPvm"), QDate(2026, 2, 3));
  // Keys of date and time fields are compared as dates and times.
  EXPECT_EQ(pa.count("KorttiLyh", {"1234/0001"}), 1);

  Table k(*db_, "KORTTI");
  Row c = k.newRow();
  c.set("KorttiNro", "1").set("KorttiLyh", "1").set("AsNo", "1").set("NaytaSaldoLCD", true);
  k.append(c);
  EXPECT_TRUE(k.findKey("KorttiLyh", {"1"})->toBool("NaytaSaldoLCD"));

  Table pic(*db_, "ASKUVA");
  // The length is given because the data has a zero byte in the middle, where a plain C string
  // would end. Nine bytes and the literal's closing zero make ten. The quotes and the semicolon
  // show that the bytes are not pasted into the SQL text.
  QByteArray jpeg("\xff\xd8\xff\x00\x01\x02'\";", 10);
  Row k1 = pic.newRow();
  k1.set("AsNo", storedNumber("7")).set("AsKuva", jpeg);
  pic.append(k1);
  EXPECT_EQ(pic.findKey("AsNo", {storedNumber("7")})->bytes("AsKuva"), jpeg);
}

TEST_P(Rows, TextIsCutToItsFieldAndKeptToWindows1252) {
  Table as(*db_, "ASIAKAS");
  Row r = as.newRow();
  r.set("AsNo", storedNumber("1234567890123456789"));  // cut to 15 first
  // The prefix is 21 characters, so the cut to 35 leaves 14 of the 40 x's. Letters outside
  // Windows-1252 lose their accent where they have a base letter (ź to z, ę to e); Ł has none and
  // becomes "?", while ó is in the set and stays.
  r.set("AsNimi", QString("Łódź-Świętochłowicka ") + QString(40, 'x'));
  // The emoji takes two UTF-16 units in a QString but must give one "?", not two. The euro sign is
  // in Windows-1252 and is kept.
  r.set("Huomioitavaa1", QString::fromUtf8("Ääkköset € ja emoji \xF0\x9F\x98\x80 loppu"));
  as.append(r);
  const Row back = as.range("AsNo", {}, {}).first();
  EXPECT_EQ(back.text("AsNo"), "123456789012345");
  EXPECT_EQ(back.text("AsNimi").size(), 35);
  EXPECT_TRUE(back.text("AsNimi").startsWith(QString::fromUtf8("?ódz-Swietoch?owicka x")));
  EXPECT_EQ(back.text("Huomioitavaa1"), QString::fromUtf8("Ääkköset € ja emoji ? loppu"));
}

TEST_P(Rows, QuotesAndSemicolonsAreJustText) {
  const QString nasty = QStringLiteral("O'Brien\"; DROP TABLE KORTTI;--");
  Table as(*db_, "ASIAKAS");
  Row r = as.newRow();
  r.set("AsNo", storedNumber("1' OR '1'='1")).set("AsNimi", nasty);
  as.append(r);
  // The text is 30 characters long, so left(35) leaves it whole. It must be found as a key and
  // come back unchanged, which holds only if values are bound and not joined into the statement.
  EXPECT_EQ(as.findKey("AsNimi", {nasty})->text("AsNimi"), nasty.left(35));
  EXPECT_EQ(as.findKey("AsNo", {storedNumber("1' OR '1'='1")})->text("AsNimi"), nasty);
  EXPECT_FALSE(as.findKey("AsNo", {"' OR ''='"}));
  WriteParamStr(*db_, "Note';--", nasty);
  EXPECT_EQ(ReadParamStr(*db_, "Note';--"), nasty);
  EXPECT_EQ(db_->schemaProblems(), QStringList());  // KORTTI and PARAM still there
}

TEST_P(Rows, TimeGroupsWithDayZeroRows) {
  Table ar(*db_, "AIKARYH");
  auto add = [&ar](const char *group, const char *day, QTime from, QTime to) {
    Row r = ar.newRow();
    r.set("AikaRyhma", group).set("PvNro", day).set("AlkuAika", from).set("LoppuAika", to);
    ar.append(r);
  };
  add("ARKI", "0", QTime(10, 0), QTime(16, 0));
  add("ARKI", "3", QTime(17, 0), QTime(21, 0));
  // The morning row goes in after the evening one, so the order found below must come from
  // AlkuAika, the last field of the index.
  add("ARKI", "3", QTime(6, 0), QTime(9, 0));
  add("KAIK", "0", QTime(0, 0), QTime(23, 59, 59));
  // Wednesday: the day's own rows in time order; other days fall back to "0".
  const QList<Row> wed = ar.rowsWithKey("AikaRyhma;PvNro;AlkuAika", {"ARKI", "3"});
  ASSERT_EQ(wed.size(), 2);
  EXPECT_EQ(wed[0].time("AlkuAika"), QTime(6, 0));
  EXPECT_EQ(wed[1].time("LoppuAika"), QTime(21, 0));
  // The table itself does no falling back: day 5 has no rows and gives 0. The caller has to ask
  // again with day "0", as the next line does.
  EXPECT_EQ(ar.count("AikaRyhma;PvNro;AlkuAika", {"ARKI", "5"}), 0);
  EXPECT_EQ(ar.rowsWithKey("AikaRyhma;PvNro;AlkuAika", {"ARKI", "0"}).first().time("AlkuAika"), QTime(10, 0));
  EXPECT_EQ(ar.findKey("AikaRyhma;PvNro;AlkuAika", {"KAIK", "0"})->time("LoppuAika"), QTime(23, 59, 59));
}

TEST_P(Rows, NamesSortInFinnishOrder) {
  Table as(*db_, "ASIAKAS");
  int n = 0;
  for (const char *name : {"Öhman", "Åberg", "Ärmä", "Zetterberg", "Aalto", "Vuori", "Wahl"}) {
    Row r = as.newRow();
    r.set("AsNo", storedNumber(QString::number(++n))).set("AsNimi", QString::fromUtf8(name));
    as.append(r);
  }
  const QStringList order = texts(as.range("AsNimi", {}, {}), "AsNimi");
  // The last four and the first name are checked; the order of Vuori and Wahl between them is left
  // open. Byte order would put Ä before Å, and a plain Latin order would mix Å and Ä among the
  // A's.
  EXPECT_EQ(order.mid(order.size() - 4), QStringList({"Zetterberg", "Åberg", "Ärmä", "Öhman"}));
  EXPECT_EQ(order.first(), "Aalto");
  // SQLite's own upper() changes ASCII letters only, so fi_upper has to handle ä, ö and å. The
  // same call must work on both engines.
  QueryGuard q(db_->run("SELECT fi_upper(?)", {QString::fromUtf8("äyrämö åke")}));
  ASSERT_TRUE(q->next());
  EXPECT_EQ(q->value(0).toString(), QString::fromUtf8("ÄYRÄMÖ ÅKE"));
}

// A bulk write sends many rows to a statement: rows past the first statement,
// and a last statement that is not full, go in too, each with its own values
// and in their order; one row refused refuses the whole write in its transaction.
TEST_P(Rows, AppendRowsWritesEveryRowAcrossStatementsInOrder) {
  Table t(*db_, "TILASTO");
  QList<Row> rows;
  // The division comes first and rounds down to the rows that fit in one statement. With 20 fields
  // that would be 50 rows, so 50 * 2 + 7 = 107 rows and a last statement of 7.
  const int count = 1000 / int(t.def().fields.size()) * 2 + 7;  // two full statements and part of a third
  for (int i = 0; i < count; ++i) {
    // The days rise one by one at the same time of day, so reading by TapPvm;TapAika gives the
    // rows back in the order they were written, and row i can be compared with its own values.
    Row r = visit(t, QDate(2026, 1, 1).addDays(i).toString(Qt::ISODate), "08:00:00", QString::number(1000 + i));
    // Odd rows have a sum and even ones have none. A value bound one row off would then show as a
    // wrong sum or a NULL in the wrong place.
    if (i % 2) r.set("TapAsiSum", 1.5 * i);
    rows << r;
  }
  t.appendRows(rows);
  const QList<Row> back = t.range("TapPvm;TapAika", {}, {});
  ASSERT_EQ(back.size(), count);
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(back[i].date("TapPvm"), QDate(2026, 1, 1).addDays(i));
    EXPECT_EQ(back[i].text("TapAsiNro"), storedNumber(QString::number(1000 + i)));
    EXPECT_EQ(back[i].isNull("TapAsiSum"), i % 2 == 0);
    if (i % 2) {
      EXPECT_DOUBLE_EQ(back[i].toDouble("TapAsiSum"), 1.5 * i);
    }
    if (i > 0) {
      EXPECT_GT(back[i].rowId(), back[i - 1].rowId());  // written in the order given
    }
  }

  // The bad row is the last one, in the part-filled third statement. The rows before it may
  // already have been written when it is refused, so the count of 0 below depends on the
  // transaction being rolled back.
  rows.last().setNull("TapKortti");  // required
  t.empty();
  EXPECT_THROW(inTransaction(*db_, [&] { t.appendRows(rows); }), DbError);
  EXPECT_EQ(t.count(), 0);
  EXPECT_THROW(t.appendRows({Table(*db_, "KOSEU").newRow()}), DbError);  // a row of another table
}

TEST_P(Rows, RemoveKeyAndEmpty) {
  Table t(*db_, "TILASTO");
  for (const char *day : {"2026-01-01", "2026-01-01", "2026-01-02"}) {
    Row r = visit(t, day, "08:00:00", "1");
    t.append(r);
  }
  // The key gives the day alone, the first field of the index, so both rows of 1 January go
  // whatever their time. The return value is the number of rows removed.
  EXPECT_EQ(t.removeKey("TapPvm;TapAika", {QDate(2026, 1, 1)}), 2);
  EXPECT_EQ(t.count(), 1);
  t.empty();
  EXPECT_EQ(t.count(), 0);
}

TEST_P(Rows, ReconnectAndWatchdog) {
  EXPECT_TRUE(db_->check());
  db_->disconnect(true);
  EXPECT_FALSE(db_->isOpen());
  // On a closed connection check() answers false, while a table operation throws. A watchdog can
  // therefore poll it without catching errors.
  EXPECT_FALSE(db_->check());
  EXPECT_THROW(Table(*db_, "KORTTI").count(), DbError);
  db_->reconnect();
  EXPECT_TRUE(db_->check());
  EXPECT_EQ(Table(*db_, "KORTTI").count(), 0);
}

TEST_F(PostgresDb, ALostServerConnectionIsFoundAndRemade) {
  int pid = 0;
  {
    // The guard lives in a block of its own, so the query is finished before the connection under
    // it is cut.
    QueryGuard q(db_->run("SELECT pg_backend_pid()"));
    ASSERT_TRUE(q->next());
    pid = q->value(0).toInt();
  }
  auto other = another();
  // The server ends the session from outside, and db_ is not told. It can learn of the loss only
  // by asking the server, which is what check() is tested for here.
  other->execute("SELECT pg_terminate_backend(?)", {pid});
  EXPECT_FALSE(db_->check());  // the watchdog sees it
  EXPECT_THROW(Table(*db_, "PARAM").count(), DbError);
  db_->reconnect();
  EXPECT_TRUE(db_->check());
  EXPECT_EQ(Table(*db_, "PARAM").count(), 0);
}

TEST_F(SqliteDb, StoresTheAgreedTextForms) {
  Table pa(*db_, "KORTTIPA");
  Row p = right(pa, "1234/0001", "KUNTO");
  p.set("KayPvm", QDate(2026, 2, 3)).set("KayAika", QTime(4, 5, 6)).set("Laskutus", QVariant());
  pa.append(p);
  Table k(*db_, "KORTTI");
  Row c = k.newRow();
  c.set("KorttiNro", "1").set("KorttiLyh", "1").set("AsNo", "1").set("NaytaSaldoLCD", true);
  c.set("AikaLeima", QDateTime(QDate(2026, 2, 3), QTime(4, 5, 6)));
  k.append(c);
  // Read with plain SQL, because Table would turn the values back into dates and times and hide
  // the stored form. Other programs and comparisons in SQL depend on these texts; typeof() tells
  // NULL from an empty text. KORTTI has one row, so the subqueries need no condition.
  QueryGuard q(
      db_->run("SELECT KayPvm, KayAika, typeof(Laskutus), typeof(MsgNro), "
               "(SELECT AikaLeima FROM KORTTI), (SELECT NaytaSaldoLCD FROM KORTTI) FROM KORTTIPA"));
  ASSERT_TRUE(q->next());
  EXPECT_EQ(q->value(0).toString(), "2026-02-03");
  EXPECT_EQ(q->value(1).toString(), "04:05:06");
  EXPECT_EQ(q->value(2).toString(), "null");
  EXPECT_EQ(q->value(3).toString(), "null");  // an empty text is NULL
  EXPECT_EQ(q->value(4).toString(), "2026-02-03 04:05:06");
  EXPECT_EQ(q->value(5).toInt(), 1);
}

TEST_P(Rows, TwoConnectionsSeeEachOthersRows) {
  auto other = another();
  Table mine(*db_, "PARAM");
  Table theirs(*other, "PARAM");
  Row r = mine.newRow();
  r.set("Avain", "LastCard").set("ArvoStr", "1234/0001~0000000012340001~KUNTO");
  // The append is made outside an explicit transaction, so it is committed at once and the other
  // connection can read it.
  mine.append(r);
  EXPECT_EQ(theirs.findKey("Avain", {"LastCard"})->text("ArvoStr"), "1234/0001~0000000012340001~KUNTO");
}

TEST_P(Params, ReadWriteAndCount) {
  EXPECT_EQ(ReadParamInt(*db_, "AsiNo"), "");
  // With true the number is raised by one and the new value returned. Without a row there is
  // nothing to raise: the result is empty, and the number must first be set with WriteParamInt.
  EXPECT_EQ(ReadParamInt(*db_, "AsiNo", true), "");  // a missing row is not made
  EXPECT_EQ(ReadParamStr(*db_, "CashCard"), "");

  WriteParamStr(*db_, "CashCard", "EI KAYTOSSA");
  EXPECT_EQ(ReadParamStr(*db_, "CashCard"), "EI KAYTOSSA");
  EXPECT_EQ(ReadParamInt(*db_, "CashCard"), "0");  // appended with ArvoInt32 0
  // The second write updates the row in place and cuts the text to the 80 characters of the field,
  // so PARAM still has one row.
  WriteParamStr(*db_, "CashCard", QString(100, 'x'));
  EXPECT_EQ(ReadParamStr(*db_, "CashCard"), QString(80, 'x'));
  EXPECT_EQ(Table(*db_, "PARAM").count(), 1);

  // Keys are cut to 10 characters on every path.
  WriteParamStr(*db_, "LCardKassa12345", "x");
  EXPECT_EQ(ReadParamStr(*db_, "LCardKassa"), "x");

  WriteParamInt(*db_, "AsiNo", 1010);
  auto desk2 = another();
  // The two desks take numbers in turn from 1010: 1011, 1012, 1013. Each rise starts from the
  // value in the database; a number remembered by a connection would give 1011 twice. The plain
  // read at the end leaves the 1013 as it is.
  EXPECT_EQ(ReadParamInt(*db_, "AsiNo", true), "1011");
  EXPECT_EQ(ReadParamInt(*desk2, "AsiNo", true), "1012");
  EXPECT_EQ(ReadParamInt(*db_, "AsiNo", true), "1013");
  EXPECT_EQ(ReadParamInt(*desk2, "AsiNo"), "1013");
}

// TEST_P tests run only when their suite is given parameter values, so a new suite needs a line
// here. The TEST_F tests above are tied to one engine and need none.
PORVALI_DB_ENGINES(Schema);
PORVALI_DB_ENGINES(Rows);
PORVALI_DB_ENGINES(Params);
