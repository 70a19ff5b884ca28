// Pages of a long list read by key from the last row shown, downwards and
// upwards, on both engines: every row once and in the order the whole range
// has, at every page size, so that a page boundary falls at every place (in a
// run of equal names, between "Z" and "Å", among empty values).
#include <optional>

#include "dbfixture.h"
#include "table.h"
#include "values.h"

using namespace porvali::db;
using namespace porvali::db::test;

namespace {

// The first field of `fields` names the row in the results.
struct PagingCase {
  const char *what;
  const char *table;
  const char *index;
  QStringList fields;
  QList<QVariantList> rows;  // appended in this order (the row ids rise); an invalid value is empty
  QVariantList from, to;
  QStringList expected;  // the first field's values in the list's order
};

QString label(const Row &r, const QString &field) { return r.text(field).trimmed(); }

// Reads the whole range page by page downwards from its start.
QStringList readDown(Table &t, const PagingCase &c, int pageSize) {
  QStringList out;
  std::optional<Row> last;
  for (int guard = 0; guard < 100; ++guard) {
    const QList<Row> page = t.pageAfter(c.index, c.from, c.to, last ? &*last : nullptr, pageSize);
    for (const Row &r : page) out << label(r, c.fields[0]);
    if (page.size() < pageSize) break;
    last = page.last();
  }
  return out;
}

// Reads the whole range page by page upwards from its end.
QStringList readUp(Table &t, const PagingCase &c, int pageSize) {
  QStringList out;
  std::optional<Row> first;
  for (int guard = 0; guard < 100; ++guard) {
    const QList<Row> page = t.pageBefore(c.index, c.from, c.to, first ? &*first : nullptr, pageSize);
    for (int i = int(page.size()) - 1; i >= 0; --i) out.prepend(label(page[i], c.fields[0]));
    if (page.size() < pageSize) break;
    first = page.first();
  }
  return out;
}

QDateTime at(int day, int hour) { return QDateTime(QDate(2026, 3, day), QTime(hour, 0)); }

const QList<PagingCase> &cases() {
  static const QList<PagingCase> all{
      {"names with ties and the Finnish letters",
       "ASIAKAS",
       "AsNimi",
       {"AsNo", "AsNimi"},
       {{"1", "Öhman"},
        {"2", "Virtanen"},
        {"3", "Åberg"},
        {"4", "Virtanen"},
        {"5", "Zetterberg"},
        {"6", "Aalto"},
        {"7", "Virtanen"},
        {"8", "Ärmä"},
        {"9", "Zetterberg"},
        {"10", "Åberg"},
        {"11", "Virtanen"}},
       {},
       {},
       {"6", "2", "4", "7", "11", "5", "9", "3", "10", "8", "1"}},
      {"names within a typed range",
       "ASIAKAS",
       "AsNimi",
       {"AsNo", "AsNimi"},
       {{"1", "Öhman"},
        {"2", "Virtanen"},
        {"3", "Åberg"},
        {"4", "Virtanen"},
        {"5", "Zetterberg"},
        {"6", "Aalto"},
        {"7", "Virtanen"},
        {"8", "Zetterberg"}},
       {"V"},
       {QString::fromUtf8("Zö")},
       {"2", "4", "7", "5", "8"}},
      {"a field that may be empty",
       "KORTTI",
       "YrNo",
       {"KorttiLyh", "KorttiNro", "AsNo", "YrNo"},
       {{"c1", "n1", "1", "20"},
        {"c2", "n2", "1", {}},
        {"c3", "n3", "1", "10"},
        {"c4", "n4", "1", {}},
        {"c5", "n5", "1", "10"},
        {"c6", "n6", "1", {}},
        {"c7", "n7", "1", "30"}},
       {},
       {},
       {"c2", "c4", "c6", "c3", "c5", "c1", "c7"}},
      {"two fields, the second may be empty",
       "ASIYHTEYS",
       "idxAsNoAika",
       {"No", "AsNo", "Aika"},
       {{"n1", "1", at(2, 10)},
        {"n2", "2", {}},
        {"n3", "1", {}},
        {"n4", "1", at(1, 9)},
        {"n5", "2", at(1, 8)},
        {"n6", "1", {}},
        {"n7", "2", {}},
        {"n8", "1", at(1, 9)}},
       {},
       {},
       {"n3", "n6", "n4", "n8", "n1", "n2", "n7", "n5"}},
      {"names that differ only in case or accents, and a name of full length",
       "ASIAKAS",
       "AsNimi",
       {"AsNo", "AsNimi"},
       {{"1", "virtanen"},
        {"2", "Virtanen"},
        {"3", "VIRTANEN"},
        {"4", "V"},
        {"5", QString::fromUtf8("Vírtanen")},
        {"6", "virtanen"},
        {"7", "v"},
        {"8", QString(35, QLatin1Char('V'))},
        {"9", QString::fromUtf8("Virtánen")}},
       {},
       {},
       {"7", "4", "1", "6", "2", "3", "9", "5", "8"}},
      {"number order",
       "ASIAKAS",
       "AsNo",
       {"AsNo", "AsNimi"},
       {{"3", "C"}, {"10", "A"}, {"1", "B"}, {"2", "B"}},
       {},
       {},
       {"1", "2", "3", "10"}},
  };
  return all;
}

class Paging : public DbTest {
 protected:
  void fill(Table &t, const PagingCase &c) {
    Transaction tx(*db_);
    for (const QVariantList &values : c.rows) {
      Row r = t.newRow();
      for (int i = 0; i < c.fields.size(); ++i) {
        const bool number = c.fields[i] == QLatin1String("AsNo");
        r.set(c.fields[i], number ? QVariant(storedNumber(values[i].toString())) : values[i]);
      }
      t.append(r);
    }
    tx.commit();
  }
};

TEST_P(Paging, EveryRowOnceInTheRangesOrderAtEveryPageSize) {
  for (const PagingCase &c : cases()) {
    SCOPED_TRACE(c.what);
    Table t(*db_, c.table);
    t.empty();
    fill(t, c);
    for (int size = 1; size <= c.rows.size() + 1; ++size) {
      SCOPED_TRACE(size);
      EXPECT_EQ(readDown(t, c, size), c.expected);
      EXPECT_EQ(readUp(t, c, size), c.expected);
    }
  }
}

// Another desk deletes and adds rows between two pages: the next page goes on
// from where the last one ended, also when that very row has gone.
TEST_P(Paging, RowsAddedOrDeletedElsewhereBetweenPages) {
  const PagingCase &names = cases().first();  // 6 2 4 | 7 11 5 | 9 3 10 | 8 1
  Table t(*db_, names.table);
  fill(t, names);
  const QList<Row> first = t.pageAfter("AsNimi", {}, {}, nullptr, 3);
  ASSERT_EQ(first.size(), 3);
  ASSERT_EQ(label(first.last(), "AsNo"), "4");
  {
    std::unique_ptr<Database> other = another();
    Table desk(*other, "ASIAKAS");
    for (const char *gone : {"6", "4", "5"}) desk.remove(*desk.findKey("AsNo", {storedNumber(gone)}));
    for (const auto &[no, name] : {std::pair{"20", "Aalto"}, std::pair{"21", "Virtanen"}, std::pair{"22", "Ärmä"}}) {
      Row r = desk.newRow();
      r.set("AsNo", storedNumber(no)).set("AsNimi", QString::fromUtf8(name));
      desk.append(r);
    }
  }
  QStringList next;
  for (const Row &r : t.pageAfter("AsNimi", {}, {}, &first.last(), 4)) next << label(r, "AsNo");
  // 20 sorts before the rows shown, 21 is the last Virtanen (the highest row id), 5 is gone.
  EXPECT_EQ(next, QStringList({"7", "11", "21", "9"}));
  QStringList above;
  for (const Row &r : t.pageBefore("AsNimi", {}, {}, &first.last(), 10)) above << label(r, "AsNo");
  EXPECT_EQ(above, QStringList({"20", "2"}));  // "Aalto" 6 went, 20 came
  QStringList end;
  for (const Row &r : t.pageBefore("AsNimi", {}, {}, nullptr, 3)) end << label(r, "AsNo");
  EXPECT_EQ(end, QStringList({"8", "22", "1"}));  // the two Ärmä by row id, then Öhman
}

TEST_P(Paging, AnAnchorOfAnotherTableIsRefused) {
  Table customers(*db_, "ASIAKAS"), cards(*db_, "KORTTI");
  const Row card = cards.newRow();
  EXPECT_THROW(customers.pageAfter("AsNimi", {}, {}, &card, 10), DbError);
}

PORVALI_DB_ENGINES(Paging);

}  // namespace
