// The forward-only cursor on both engines: every row of a result longer than
// the driver reads at once, in order and in its fields' types, other
// statements meanwhile, and a read cut off in the middle thrown rather than
// taken for the end.
#include <sqlite3.h>

#include "cursor.h"
#include "dbfixture.h"
#include "table.h"
#include "values.h"

using namespace porvali::db;
using namespace porvali::db::test;

namespace {

class Cursors : public DbTest {
 protected:
  // `n` visits over three days, the times out of order against the row ids.
  void visits(int n) {
    Table t(*db_, QStringLiteral("TILASTO"));
    inTransaction(*db_, [&] {
      for (int i = 0; i < n; ++i) {
        Row r = t.newRow();
        r.set("TapPvm", QDate(2026, 3, 10 + i % 3)).set("TapAika", QTime(8, 0).addSecs((n - i) * 7 % 36000));
        r.set("TapPaikka", "KUNTO").set("TapKortti", QStringLiteral("%1").arg(i, 16, 10, QLatin1Char('0')));
        r.set("TapAsiNro", storedNumber(QString::number(i % 97))).set("TapNode", "01A");
        if (i % 5) r.set("TapVara", i % 4);
        t.append(r);
      }
    });
  }
};

TEST_P(Cursors, StreamsEveryRowAsTheTableReadsIt) {
  const int n = 2500;
  visits(n);
  Table t(*db_, QStringLiteral("TILASTO"));
  const QList<Row> whole = t.range(QStringLiteral("TapPvm;TapAika"), {}, {});
  QVariantList binds;
  Cursor c(*db_,
           QStringLiteral("SELECT TapKortti, TapPvm, TapAika, TapVara FROM TILASTO") +
               t.rangeClauses(QStringLiteral("TapPvm;TapAika"), {}, {}, binds),
           binds);
  const FieldDef &day = *t.def().field("TapPvm"), &time = *t.def().field("TapAika"), &weight = *t.def().field("TapVara");
  int i = 0;
  while (c.next()) {
    ASSERT_LT(i, whole.size());
    EXPECT_EQ(c.value(0).toString(), whole[i].text("TapKortti")) << i;
    EXPECT_EQ(c.value(1, day), whole[i].value("TapPvm")) << i;
    EXPECT_EQ(c.value(2, time), whole[i].value("TapAika")) << i;
    EXPECT_EQ(c.value(3, weight), whole[i].value("TapVara")) << i;
    ++i;
  }
  EXPECT_EQ(i, n);
  EXPECT_EQ(c.rowsRead(), n);
  EXPECT_FALSE(c.next());  // the end stays the end
}

TEST_P(Cursors, ARangeWithBoundsReadsOnlyItsRows) {
  visits(300);
  Table t(*db_, QStringLiteral("TILASTO"));
  QVariantList binds;
  const QVariantList from{QDate(2026, 3, 11)}, to{QDate(2026, 3, 11)};
  Cursor c(*db_,
           QStringLiteral("SELECT TapPvm FROM TILASTO") + t.rangeClauses(QStringLiteral("TapPvm;TapAika"), from, to, binds),
           binds);
  qint64 read = 0;
  while (c.next()) {
    EXPECT_EQ(c.value(0, *t.def().field("TapPvm")).toDate(), QDate(2026, 3, 11));
    ++read;
  }
  EXPECT_EQ(read, t.countRange(QStringLiteral("TapPvm;TapAika"), from, to));
  EXPECT_EQ(read, 100);
}

// Look-ups and writes on the caller's connection while a cursor is read (a
// window repaints meanwhile and refreshes its view): the stream stays whole.
TEST_P(Cursors, OtherStatementsMeanwhileLeaveTheStreamWhole) {
  visits(1200);
  Table t(*db_, QStringLiteral("TILASTO"));
  Cursor c(*db_, QStringLiteral("SELECT TapKortti FROM TILASTO ORDER BY RecId"));
  qint64 read = 0;
  while (c.next()) {
    if (++read % 100 == 0) {
      EXPECT_TRUE(t.findKey(QStringLiteral("TapPvm;TapAika"), {QDate(2026, 3, 10)}).has_value());
      db_->execute(QStringLiteral("UPDATE PARAM SET ArvoInt32 = ? WHERE Avain = ?"), {int(read), QStringLiteral("X")});
    }
  }
  EXPECT_EQ(read, 1200);
}

// A read that fails half-way (the server ends the cursor's connection, a
// SQLite step is interrupted) is an error, never a short result.
TEST_P(Cursors, AReadCutOffInTheMiddleIsThrown) {
  visits(1000);
  // On PostgreSQL a result longer than the socket holds, so that the server
  // has not sent it all when its connection ends.
  Cursor c(*db_, db_->isSqlite() ? QStringLiteral("SELECT TapKortti FROM TILASTO ORDER BY RecId")
                                 : QStringLiteral("SELECT n FROM generate_series(1, 3000000) n"));
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(c.next());
  if (db_->isSqlite()) sqlite3_interrupt(static_cast<sqlite3 *>(db_->sqliteHandle()));
  else db_->execute(QStringLiteral("SELECT pg_terminate_backend(?)"), {c.serverProcess()});
  EXPECT_THROW(
      {
        while (c.next()) {
        }
      },
      DbError);
}

TEST_P(Cursors, AStatementThatCannotRunIsThrown) {
  EXPECT_THROW(Cursor(*db_, QStringLiteral("SELECT NoSuchField FROM TILASTO")), DbError);
}

PORVALI_DB_ENGINES(Cursors);

}  // namespace
