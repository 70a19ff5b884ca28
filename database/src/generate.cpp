/*
 * Derives the two stored keys of a card from its digits, and writes large, repeatable sets of
 * cards, rights, customers and visits through BulkWriter. What identifies a bulk card follows from
 * its running index, so the tables agree on card and customer numbers without being read back.
 * Cards go in before visits, because a visit picks an index below the total of old and new cards.
 * On big runs the index drops come before the load and createSchema after it.
 */
#include "generate.h"

#include <QElapsedTimer>
#include <cstdio>
#include <ctime>
#include <vector>
#include <sqlite3.h>

#include "bulkwriter.h"
#include "database.h"
#include "table.h"
#include "values.h"

namespace porvali::db {

// A 4-digit number gets the company in front and then zeros up to 16: "0007" with company "5000"
// gives "0000000050000007" and "5000/0007". A 16-digit number is kept and its company is read from
// position 8, so only the length of companyNumber matters there. Other lengths keep XXXX as the
// company.
CardKeys demoCardKeys(const QString &digits, const QString &companyNumber) {
  QString d = digits;
  QString company = QStringLiteral("XXXX");
  if (d.size() == 4) {
    company = companyNumber;
    d = companyNumber + d;
  } else if (d.size() == 16) {
    company = d.mid(8, companyNumber.size());
  }
  d = d.rightJustified(16, QLatin1Char('0'));
  return {d, (company + QLatin1Char('/')).left(6) + d.right(4)};
}

namespace {

// A small fixed-seed generator, so that two runs give the same data.
struct Lcg {
  quint64 s = 0x2545F4914F6CDD1DULL;
  // The shift keeps the upper 31 bits, because the low bits of such a generator repeat in short
  // cycles.
  quint32 next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return quint32(s >> 33);
  }
  int below(int n) { return int(next() % quint32(n)); }
};

const char *const kFirst[] = {"Aino",  "Eino", "Helmi", "Väinö", "Kerttu", "Onni",  "Siiri", "Toivo",
                              "Lyyti", "Urho", "Elli",  "Arvo",  "Selma",  "Lauri", "Öllö",  "Åke"};
const char *const kLast[] = {"Virtanen", "Korhonen", "Mäkinen",  "Nieminen", "Mäkelä",   "Hämäläinen", "Laine", "Heikkinen",
                             "Koskinen", "Järvinen", "Lehtonen", "Lehtinen", "Saarinen", "Salminen",   "Ääri",  "Öhman"};

}  // namespace

BulkResult generateBulk(Database &db, int cards, qint64 visits, const QDate &lastDay,
                        const std::function<void(const QString &)> &progress) {
  BulkResult r;
  QElapsedTimer timer;
  timer.start();
  // The count of bulk cards already present becomes the next index, so numbering has to run from 0
  // without gaps.
  const int first = int(
      Table(db, QStringLiteral("KORTTI"))
          .countRange(QStringLiteral("KorttiLyh"), {QStringLiteral("5000/")}, {QStringLiteral("9999/9999")}));
  const int total = first + cards;
  // Index 12345 gives 5000 + 1 and 2345, so the digits are 9000000050012345 and the short number
  // is 5001/2345. The company group stays four digits wide up to index 49999999.
  auto cardDigits = [](int i) {
    return QStringLiteral("90000000%1%2")
        .arg(5000 + i / 10000, 4, 10, QLatin1Char('0'))
        .arg(i % 10000, 4, 10, QLatin1Char('0'));
  };
  auto holder = [](int i) { return storedNumber(QString::number(100000 + i)).toUtf8(); };
  const QByteArray yearStart = dateText(QDate(lastDay.year(), 1, 1)).toUtf8();
  const QByteArray yearEnd = dateText(QDate(lastDay.year() + 1, 12, 31)).toUtf8();
  Lcg rnd;
  const std::clock_t cpuStart = std::clock();
  if (db.isSqlite()) {
    db.executeDirect(QStringLiteral("PRAGMA cache_size = -400000"));
    db.executeDirect(QStringLiteral("PRAGMA temp_store = MEMORY"));  // index sorts in memory
  }
  // Many rows go in faster without the tables' indexes, which are built
  // afterwards in one sorted pass each (createSchema below).
  QStringList bulkTables;
  // The first three tables get one row per card and TILASTO one per visit, hence the separate
  // thresholds. Only tables of the schema may be listed, as findTable gives null for other names.
  if (cards >= 50000) bulkTables << QStringLiteral("KORTTI") << QStringLiteral("KORTTIPA") << QStringLiteral("ASIAKAS");
  if (visits >= 50000) bulkTables << QStringLiteral("TILASTO");
  const bool rebuild = !bulkTables.isEmpty();
  for (const QString &table : bulkTables)
    for (const IndexDef &ix : findTable(table)->indexes)
      db.executeDirect(QStringLiteral("DROP INDEX IF EXISTS ") + ix.sqlName);
  inTransaction(db, [&] {
    if (cards > 0) {
      if (progress) progress(QStringLiteral("kortit %1").arg(cards));
      // One table after another: PostgreSQL runs one COPY at a time per connection.
      {
        BulkWriter k(db, QStringLiteral("KORTTI"),
                     {QStringLiteral("KorttiNro"), QStringLiteral("KorttiLyh"), QStringLiteral("AsNo")});
        for (int i = first; i < total; ++i) {
          const CardKeys keys = demoCardKeys(cardDigits(i), QStringLiteral("5000"));
          k.add({keys.cardNumber.toUtf8(), keys.shortNumber.toUtf8(), holder(i)});
        }
        k.finish();
      }
      {
        BulkWriter pa(db, QStringLiteral("KORTTIPA"),
                      {QStringLiteral("KorttiLyh"), QStringLiteral("Paikka"), QStringLiteral("Tyyppi"),
                       QStringLiteral("VoimAlkaen"), QStringLiteral("VoimAsti"), QStringLiteral("AikaRyhma"),
                       QStringLiteral("UusintaAika")});
        for (int i = first; i < total; ++i)
          pa.add({demoCardKeys(cardDigits(i), QStringLiteral("5000")).shortNumber.toUtf8(), "KUNTO", "1", yearStart, yearEnd,
                  "KAIK", "-1"});
        pa.finish();
      }
      {
        BulkWriter as(db, QStringLiteral("ASIAKAS"),
                      {QStringLiteral("AsNo"), QStringLiteral("AsNimi"), QStringLiteral("AsRyhma")});
        for (int i = first; i < total; ++i) {
          const QString name = QString::fromUtf8(kLast[rnd.below(16)]) + QLatin1Char(' ') +
                               QString::fromUtf8(kFirst[rnd.below(16)]);
          as.add({holder(i), name.toUtf8(), "AIK"});
        }
        as.finish();
      }
      r.cards = cards;
      r.rows += 3LL * cards;
    }
    // Old bulk cards are enough for visits, so `cards` may be 0 here. With no card at all,
    // below(0) would divide by zero.
    if (visits > 0 && total > 0) {
      if (progress) progress(QStringLiteral("käynnit %1").arg(visits));
      BulkWriter t(db, QStringLiteral("TILASTO"),
                   {QStringLiteral("TapPvm"), QStringLiteral("TapAika"), QStringLiteral("TapPaikka"),
                    QStringLiteral("TapKortti"), QStringLiteral("TapAsiNro"), QStringLiteral("TapTyyppi"),
                    QStringLiteral("TapNode"), QStringLiteral("TapVara"), QStringLiteral("TapAsiSum"),
                    QStringLiteral("TapYriSum")});
      QByteArray days[60];
      for (int d = 0; d < 60; ++d) days[d] = dateText(lastDay.addDays(d - 59)).toUtf8();
      std::vector<QByteArray> numbers(total), holders(total);
      for (int i = 0; i < total; ++i) {
        numbers[i] = demoCardKeys(cardDigits(i), QStringLiteral("5000")).cardNumber.toUtf8();
        holders[i] = holder(i);
      }
      // Visits run day by day, in time order within a day, like real ones.
      const qint64 perDay = (visits + 59) / 60;
      char time[16];
      for (qint64 j = 0; j < visits; ++j) {
        // Rounding perDay up keeps the day at 59 or below. With 6000 visits perDay is 100: visit
        // 150 falls on day 1 with remainder 50, and 21600 + 50 * 57600 / 100 = 50400 seconds is
        // 14:00:00. Times start at 06:00 and stay below 22:00.
        const int day = int(j / perDay);
        const int second = 6 * 3600 + int((j % perDay) * (16 * 3600) / perDay);
        const int card = rnd.below(total);
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", second / 3600, second / 60 % 60, second % 60);
        t.add({days[day], QByteArray(time), "KUNTO", numbers[card], holders[card], "1", "01A", "1", "0", "0"});
      }
      t.finish();
      r.visits = visits;
      r.rows += visits;
    }
  });
  // Both clocks are read after this step, so the index rebuild counts in the reported times.
  if (rebuild) {
    if (progress) progress(QStringLiteral("indeksit"));
    db.createSchema();
  }
  r.seconds = timer.elapsed() / 1000.0;
  r.cpuSeconds = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  return r;
}

}  // namespace porvali::db
