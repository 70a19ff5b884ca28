// Work follow-up of a card on both engines: an event moved to another time
// carries its log, an edit records the values before it, a delete takes the log.
#include "worklog.h"

#include "dbfixture.h"
#include "table.h"
#include "values.h"

using namespace porvali;
using namespace porvali::admin;
using namespace porvali::db;
using namespace porvali::db::test;

// Starts each test with two work codes in TYOMAARE, so that a saved event's code has a text to be
// looked up.
class WorkLogTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // A skip in the base SetUp only leaves that function, so this one must stop too before it uses
    // db_.
    if (IsSkipped()) return;
    Table codes(*db_, "TYOMAARE");
    for (auto [code, text] : {std::pair{"1", "Työvuoro alkaa"}, std::pair{"2", "Työvuoro päättyy"}}) {
      Row r = codes.newRow();
      // The code is stored right-aligned to 3 places: "1" becomes "  1", the form the test later
      // expects in TYOSEURA.
      r.set("Koodi", storedNumber(code, 3)).set("Selite", QString::fromUtf8(text));
      codes.append(r);
    }
  }
  // Builds an edit without an original, which saves a new event; a test that moves an event sets
  // original afterwards.
  WorkEdit edit(QDate d, QTime t, const char *code, const char *note = "") {
    WorkEdit e;
    e.date = d;
    e.time = t;
    e.code = QString::fromLatin1(code);
    e.holder = QStringLiteral("100");
    e.user = QStringLiteral("anna");
    e.note = QString::fromUtf8(note);
    return e;
  }
};

TEST_P(WorkLogTest, AMovedEventCarriesItsLogAndRecordsWhatItWas) {
  const QDate day(2026, 3, 10);
  ASSERT_TRUE(saveWorkEntry(*db_, "1234/0056", edit(day, QTime(8, 0), "1", "unohtui")));
  auto entries = workEntries(*db_, "1234/0056");
  ASSERT_EQ(entries.size(), 1);
  EXPECT_EQ(entries[0].code, "1");
  EXPECT_EQ(entries[0].codeText, "Työvuoro alkaa");
  // The row itself keeps the padded code, while workEntries above gave the trimmed "1".
  EXPECT_EQ(Table(*db_, "TYOSEURA").findKey("KorttiLyh;Pvm;Aika", {"1234/0056"})->text("TyoMaare"), "  1");

  WorkEdit moved = edit(day, QTime(7, 45), "2", "korjattu");
  // The original tells the save which event is replaced; the entry count stays at 1 because 8:00
  // became 7:45.
  moved.original = entries[0];
  ASSERT_TRUE(saveWorkEntry(*db_, "1234/0056", moved));
  entries = workEntries(*db_, "1234/0056");
  ASSERT_EQ(entries.size(), 1);
  EXPECT_EQ(entries[0].time, QTime(7, 45));
  EXPECT_EQ(entries[0].code, "2");
  // The log is looked up by date and time, so nothing may remain under the old time.
  EXPECT_TRUE(workChanges(*db_, "1234/0056", day, QTime(8, 0)).isEmpty());
  const QList<WorkChange> log = workChanges(*db_, "1234/0056", day, QTime(7, 45));
  // The first save's row came along; the log already had a row, so no "before" row.
  ASSERT_EQ(log.size(), 2);
  EXPECT_EQ(log[0].note, "unohtui");
  EXPECT_EQ(log[1].time, QTime(7, 45));
  EXPECT_EQ(log[1].code, "2");
  EXPECT_EQ(log[1].user, "anna");

  // An event entered by the door (no log yet) gets its old values recorded first.
  Table events(*db_, "TYOSEURA");
  // Appended straight to the table, bypassing saveWorkEntry, so this event starts without log
  // rows.
  Row door = events.newRow();
  door.set("KorttiLyh", "1234/0056").set("Pvm", day).set("Aika", QTime(16, 0)).set("TyoMaare", storedNumber("2", 3));
  events.append(door);
  WorkEdit fix = edit(day, QTime(16, 30), "2", "myöhemmin");
  fix.original = WorkEntry{day, QTime(16, 0), "2", {}};
  ASSERT_TRUE(saveWorkEntry(*db_, "1234/0056", fix));
  const QList<WorkChange> fixed = workChanges(*db_, "1234/0056", day, QTime(16, 30));
  ASSERT_EQ(fixed.size(), 2);
  // The first log row holds the state before the edit: the old time 16:00 and no user, as nobody
  // had edited the event.
  EXPECT_EQ(fixed[0].time, QTime(16, 0));
  EXPECT_EQ(fixed[0].user, "");
  EXPECT_EQ(fixed[1].note, "myöhemmin");
  EXPECT_EQ(workEntries(*db_, "1234/0056", day, day).size(), 2);
  EXPECT_TRUE(workEntries(*db_, "1234/0056", day.addDays(1)).isEmpty());

  removeWorkEntry(*db_, "1234/0056", day, QTime(16, 30));
  EXPECT_EQ(workEntries(*db_, "1234/0056").size(), 1);
  EXPECT_TRUE(workChanges(*db_, "1234/0056", day, QTime(16, 30)).isEmpty());
  // Of the four log rows, two for each event, only those of the 7:45 event remain.
  EXPECT_EQ(Table(*db_, "TYOSEUMU").count(), 2);
  // An invalid date must be refused by the return value.
  EXPECT_FALSE(saveWorkEntry(*db_, "1234/0056", edit(QDate(), QTime(8, 0), "1")));
}

PORVALI_DB_ENGINES(WorkLogTest);
