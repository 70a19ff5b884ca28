/*
 * Collects the visits of companies' members, prints them as report rows or as paged text, lists
 * the cards of companies, and runs both reports from the command line. CompanyVisitReader turns
 * one ordered query into a stream of events: a company begins, its visits follow, the company
 * ends. CompanyReportRows passes these on to a sink as printable rows, while CompanyCollector
 * keeps them in memory so that the same visits can feed both a report and the text printout. Sums
 * are in whole cents throughout. The stream depends on the query's order, because a change of
 * company or customer is noticed only by comparing a row with the one before it.
 */
#include "companyreport.h"

#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSaveFile>
#include <QTextStream>

#include "apphome.h"
#include "money.h"
#include "clock.h"
#include "codepage.h"
#include "cursor.h"
#include "database.h"
#include "ini.h"
#include "settingkeys.h"
#include "reportcli.h"
#include "reportwriters.h"
#include "table.h"
#include "values.h"
#include "visitreport.h"

namespace porvali::reports {

namespace {

// Names by key, read once per run.
class Names {
 public:
  // The key and the field are names of columns in the given table: the first is the index
  // searched, the second the text returned.
  Names(db::Database &db, const char *table, const char *key, const char *field)
      : t_(db, QString::fromLatin1(table)), key_(QString::fromLatin1(key)), field_(QString::fromLatin1(field)) {}
  // A key that is not found is cached as an empty string, so it is not searched for again.
  QString operator()(const QString &k) {
    auto it = cache_.find(k);
    if (it != cache_.end()) return *it;
    const auto row = t_.findKey(key_, {k});
    return *cache_.insert(k, row ? row->text(field_) : QString());
  }

 private:
  db::Table t_;
  QString key_, field_;
  QHash<QString, QString> cache_;
};

}  // namespace

// Picks the groups whose description contains "yri" in any letter case, such as "Yritykset", and
// returns their codes. The reader falls back on this when the criteria name no groups; if nothing
// matches, the list is empty and no visit passes the group test.
QStringList DefaultCompanyGroups(db::Database &db) {
  QStringList groups;
  for (const db::Row &g : db::Table(db, QStringLiteral("ASIRYHMA")).range(QStringLiteral("Koodi"), {}, {}))
    if (g.text(QStringLiteral("Selite")).contains(QStringLiteral("YRI"), Qt::CaseInsensitive))
      groups << g.text(QStringLiteral("Koodi"));
  return groups;
}

namespace {

// What the company visit report is made of, in its order: each company's
// name, its visit rows (by customer, then date and time), its totals.
class CompanyVisitEvents {
 public:
  virtual ~CompanyVisitEvents() = default;
  virtual void companyBegins(const CompanyBlock &company) = 0;  // number and name
  virtual void visit(const CompanyVisitRow &row) = 0;
  virtual void companyEnds(const CompanyBlock &company) = 0;  // and its visits and sum, without the rows
};

// The visits of the companies' members from one query ordered as the report
// lists them, handed on as they are read: the company and the customers'
// names are joined in, so no look-up runs while the rows stream. Summed, a
// customer's rows (one per place, in the order the places first come) go out
// when the next customer begins.
class CompanyVisitReader {
 public:
  // The criteria and the card settings are kept as references, so they must outlive the reader.
  // The groups are settled here once, before any visit is read.
  CompanyVisitReader(db::Database &db, const CompanyCriteria &c, const CardNumberSettings &cards)
      : db_(db), c_(c), cards_(cards), groups_(c.groups ? *c.groups : DefaultCompanyGroups(db)) {
    // The first description of a code is kept if the code occurs twice.
    for (const db::Row &p : db::Table(db, QStringLiteral("PANIMI")).range(QStringLiteral("Koodi"), {}, {}))
      if (!places_.contains(p.text(QStringLiteral("Koodi"))))
        places_.insert(p.text(QStringLiteral("Koodi")), p.text(QStringLiteral("Selite")));
  }

  // Returns the totals of the run (companies, visits, sum).
  CompanyVisits read(CompanyVisitEvents &on) {
    // Its company list gets blocks without rows, so when streaming, memory grows with the number
    // of companies and not with the visits.
    CompanyVisits totals;
    totals.mode = c_.mode;
    // A missing end means today. A missing start drops the date limit altogether, even when an end
    // was given, and the period text says so.
    const QDate to = c_.to.isValid() ? c_.to : Clock::today();
    totals.periodText = c_.from.isValid() ? c_.from.toString(QStringLiteral("d.M.yyyy")) + QLatin1Char('-') +
                                                to.toString(QStringLiteral("d.M.yyyy"))
                                          : QStringLiteral("Ei valittu");
    // Numbers in the order of their characters, as the program compares them.
    const QString bytes = db_.isSqlite() ? QString() : QStringLiteral(" COLLATE \"C\"");
    // The customer table is joined twice, as Y for the company and C for the member. They are left
    // joins, so a visit whose member is gone still comes through, with a null name. The values
    // below are read by position, 0 to 10, so a column added in the middle shifts those after it.
    QString sql = QStringLiteral(
        "SELECT TapYriNro, TapAsiNro, TapPaikka, TapKortti, TapPvm, TapAika, TapVara, TapYriSum, Y.AsNimi, Y.AsRyhma, "
        "C.AsNimi FROM TILASTO LEFT JOIN ASIAKAS Y ON Y.AsNo = TILASTO.TapYriNro "
        "LEFT JOIN ASIAKAS C ON C.AsNo = TILASTO.TapAsiNro WHERE TapYriNro IS NOT NULL");
    QVariantList binds;
    // The typed number is brought to its shown form and then to the stored form, so that it
    // compares equal to the column. The binds must be added in the same order as the question
    // marks: company first, then the dates.
    if (!c_.company.trimmed().isEmpty()) {
      sql += QStringLiteral(" AND TapYriNro = ?");
      binds << db::storedNumber(db::shownNumber(c_.company));
    }
    if (c_.from.isValid()) {
      sql += QStringLiteral(" AND TapPvm >= ? AND TapPvm <= ?");
      binds << db::dateText(c_.from) << db::dateText(to);
    }
    // Company and customer must come first, or one company would begin several times and a summed
    // customer would be split. The record id settles visits with the same date and time, so
    // repeated runs list them alike.
    sql += QStringLiteral(" ORDER BY TapYriNro%1, TapAsiNro%1, TapPvm, TapAika, TILASTO.RecId").arg(bytes);
    // The field definitions tell the cursor how to turn the stored day and time into QDate and
    // QTime. Both pointers are used unchecked, so TILASTO and these two fields must exist in the
    // table definitions.
    const db::TableDef &def = *db::findTable(QStringLiteral("TILASTO"));
    const db::FieldDef &dayField = *def.field(QStringLiteral("TapPvm")), &timeField = *def.field(QStringLiteral("TapAika"));
    db::Cursor e(db_, sql, binds);
    while (e.next()) {
      const QString company = e.value(0).toString();
      // The query rules out null numbers; blank ones are dropped here.
      if (company.trimmed().isEmpty()) continue;
      const QString place = e.value(2).toString();
      // An unset place list means no limit, whereas a list that is set but empty lets nothing
      // through.
      if (c_.places && !c_.places->contains(place)) continue;
      // This is the group of the company, not of the member who made the visit.
      if (!groups_.contains(e.value(9).toString())) continue;
      // Comes after the filters, so a company whose visits were all filtered out is never
      // announced. The old company is closed before its number and block are overwritten.
      if (company != company_) {
        endCompany(on, totals);
        company_ = company;
        block_ = CompanyBlock{db::shownNumber(company), e.value(8).toString(), 0, 0, {}};
        on.companyBegins(block_);
      }
      // A row without a stored weight counts as one visit; otherwise the stored number is added,
      // so a row with 3 adds three visits.
      const int weight = e.value(6).isNull() ? 1 : e.value(6).toInt();
      const qint64 cents = cardrules::Money::fromStored(e.value(7)).cents();
      block_.visits += weight;
      const QString customer = e.value(1).toString();
      // The previous customer's rows go out before the new customer's first row is made, which
      // keeps the list to one customer at a time.
      if (customer != customer_) flushCustomer(on);
      customer_ = customer;
      if (c_.mode == CompanyMode::Summed && customer.trimmed().isEmpty()) continue;
      // Listing all events leaves the pointer null, so each visit makes a row. When summing, an
      // earlier row of the same customer and place is reused if there is one.
      CompanyVisitRow *row = c_.mode == CompanyMode::Summed ? summedRow(place) : nullptr;
      if (!row) {
        // A summed row keeps the card of the customer's first visit to the place; later visits add
        // only to the count and the sum.
        CompanyVisitRow r;
        r.card = CardDisplayForm(e.value(3).toString(), cards_);
        r.customerNo = db::shownNumber(customer);
        r.customerName = e.value(10).toString();
        r.placeName = places_.value(place);
        // A summed row covers many visits, so its date and time stay invalid and are not printed.
        if (c_.mode == CompanyMode::AllEvents) {
          r.date = e.value(4, dayField).toDate();
          r.time = e.value(5, timeField).toTime();
        }
        // The two lists run in parallel, a row and its place at the same index. The pointer is
        // taken after the append, since growing the list can move its elements.
        summed_.append(r);
        summedPlaces_.append(place);
        row = &summed_.last();
      }
      // Two visits to one place with weights 1 and 2 and prices 5,00 and 7,50 end up as one summed
      // row with count 3 and 1250 cents.
      row->count += weight;
      row->companyCents += cents;
      block_.cents += cents;
      // Without summing each row goes out at once, so the list never holds more than one.
      if (c_.mode == CompanyMode::AllEvents) flushCustomer(on);
    }
    // No further row announces the end of the last company, so it is closed here. If no visit
    // passed, this does nothing.
    endCompany(on, totals);
    return totals;
  }

 private:
  // Finds the current customer's row for a place, or null. The pointer is good only until summed_
  // next changes.
  CompanyVisitRow *summedRow(const QString &place) {
    const int i = int(summedPlaces_.indexOf(place));
    return i >= 0 ? &summed_[i] : nullptr;
  }

  // Both lists are cleared together, otherwise the indexes of rows and places would no longer
  // match.
  void flushCustomer(CompanyVisitEvents &on) {
    for (const CompanyVisitRow &r : summed_) on.visit(r);
    summed_.clear();
    summedPlaces_.clear();
  }

  // A null number means that no company has begun yet. The waiting rows are flushed before the end
  // event, so that a company's total follows its last visit.
  void endCompany(CompanyVisitEvents &on, CompanyVisits &totals) {
    if (company_.isNull()) return;
    flushCustomer(on);
    on.companyEnds(block_);
    totals.companies.append(CompanyBlock{block_.number, block_.name, block_.visits, block_.cents, {}});
    totals.visits += block_.visits;
    totals.cents += block_.cents;
    customer_ = QString();
  }

  db::Database &db_;
  const CompanyCriteria &c_;
  const CardNumberSettings &cards_;
  const QStringList groups_;
  QHash<QString, QString> places_;
  QString company_, customer_;
  CompanyBlock block_;
  QList<CompanyVisitRow> summed_;  // the current customer's rows (one a visit, or one a place when summed)
  QStringList summedPlaces_;
};

// Keeps every company with its rows.
class CompanyCollector : public CompanyVisitEvents {
 public:
  // Visits are appended to the last block, so a company has to begin before its first visit
  // arrives.
  void companyBegins(const CompanyBlock &company) override { blocks.append(company); }
  void visit(const CompanyVisitRow &row) override { blocks.last().rows.append(row); }
  // The block was copied when its figures were still zero, so they are filled in once they are
  // known.
  void companyEnds(const CompanyBlock &company) override {
    blocks.last().visits = company.visits;
    blocks.last().cents = company.cents;
  }
  QList<CompanyBlock> blocks;
};

// The printout's rows as the companies pass.
class CompanyReportRows : public CompanyVisitEvents {
 public:
  // Constructing the object already starts the output: the title, criteria and columns go to the
  // sink here, before any row can. Create it just before the events are sent, and call end once
  // after them.
  CompanyReportRows(db::Database &db, CompanyMode mode, const QString &periodText, ReportSink &sink)
      : sink_(sink), summed_(mode == CompanyMode::Summed) {
    r_.title = QStringLiteral("Yritysraportti");
    ReadOrganisation(db, r_);
    r_.printed = Clock::now();
    r_.criteriaLines << (summed_ ? QStringLiteral("Summattu") : QStringLiteral("Kaikki tapahtumat"))
                     << QStringLiteral("Ajalta: ") + periodText;
    // Both modes keep seven columns, so the cells have the same positions. In the summed mode the
    // fourth and fifth are left empty, and the number of visits is in the sixth.
    r_.columns = {Column(QStringLiteral("Kortti"), ColumnKind::Text, 10),
                  Column(QStringLiteral("Asiakas"), ColumnKind::Text, 32),
                  Column(QStringLiteral("Paikka"), ColumnKind::Text, 15),
                  Column(summed_ ? QStringLiteral("Määrä") : QStringLiteral("Päivä"), ColumnKind::Text, 10),
                  Column(summed_ ? QString() : QStringLiteral("Kello"), ColumnKind::Text, 8),
                  Column(QStringLiteral("Kpl"), ColumnKind::Integer, 6),
                  Column(QStringLiteral("Hinta"), ColumnKind::Money, 10)};
    sink_.begin(r_);
  }

  // The heading is an ordinary row with just two cells, number and name.
  void companyBegins(const CompanyBlock &b) override { sink_.row({b.number, b.name}); }
  void visit(const CompanyVisitRow &x) override {
    sink_.row({x.card, (x.customerNo + QLatin1Char(' ') + x.customerName).trimmed(), x.placeName,
               summed_ ? QString() : DateText(x.date), summed_ ? QString() : TimeText(x.time), x.count,
               QVariant::fromValue<qint64>(x.companyCents)});
  }
  // The count is text in the second column, and the sum goes in the seventh, under the prices. An
  // empty row separates the company from the next.
  void companyEnds(const CompanyBlock &b) override {
    sink_.row({QStringLiteral("Yhteensä:"),
               QStringLiteral("%1 kpl").arg(b.visits),
               {},
               {},
               {},
               {},
               QVariant::fromValue<qint64>(b.cents)});
    sink_.row({});
  }

  // Uses only the number of blocks and the run's totals, so it accepts both the reader's blocks
  // without rows and the collected ones. The sum has to be at index 6, the price column.
  void end(const CompanyVisits &v) {
    sink_.row({{}, QStringLiteral("Yhteenveto")});
    sink_.row({{}, QStringLiteral("Yrityksiä yhteensä %1 kpl").arg(v.companies.size())});
    sink_.row({{}, QStringLiteral("Käyntejä yhteensä %1 kpl").arg(v.visits)});
    Cells totals(r_.columns.size());
    totals[1] = QStringLiteral("Summa yhteensä");
    totals[6] = QVariant::fromValue<qint64>(v.cents);
    sink_.end(totals);
  }

 private:
  // Day and time sit in text columns, so they are formatted here by the rules of a real date or
  // time column.
  static QString DateText(const QDate &d) { return CellText(Column({}, ColumnKind::Date), d); }
  static QString TimeText(const QTime &t) { return CellText(Column({}, ColumnKind::Time), t); }

  ReportSink &sink_;
  bool summed_;
  Report r_;
};

}  // namespace

// Takes the mode, period and totals from the reader, then replaces its bare company blocks with
// the collected ones that carry the visits. Everything is held in memory; use the streaming
// version when the visits are needed once.
CompanyVisits CollectCompanyVisits(db::Database &db, const CompanyCriteria &c, const CardNumberSettings &cards) {
  CompanyCollector collected;
  CompanyVisits result = CompanyVisitReader(db, c, cards).read(collected);
  result.companies = std::move(collected.blocks);
  return result;
}

// The period text is needed for the heading before the reader has run, so it is worked out here by
// the same rule as in read(). A change to one must be made in the other too.
void StreamCompanyVisitReport(db::Database &db, const CompanyCriteria &c, const CardNumberSettings &cards,
                              ReportSink &sink) {
  const QDate to = c.to.isValid() ? c.to : Clock::today();
  const QString period = c.from.isValid() ? c.from.toString(QStringLiteral("d.M.yyyy")) + QLatin1Char('-') +
                                                to.toString(QStringLiteral("d.M.yyyy"))
                                          : QStringLiteral("Ei valittu");
  // This order matters: the heading goes out on construction, the rows while read() runs, and the
  // summary when it returns the totals.
  CompanyReportRows rows(db, c.mode, period, sink);
  rows.end(CompanyVisitReader(db, c, cards).read(rows));
}

// Replays collected visits through the same row builder as the streamed report, so both give the
// same rows. The blocks must carry their visits, as CollectCompanyVisits leaves them.
Report CompanyVisitReport(db::Database &db, const CompanyVisits &v) {
  ReportCollector collected;
  CompanyReportRows rows(db, v.mode, v.periodText, collected);
  for (const CompanyBlock &b : v.companies) {
    rows.companyBegins(b);
    for (const CompanyVisitRow &x : b.rows) rows.visit(x);
    rows.companyEnds(b);
  }
  rows.end(v);
  return std::move(collected.report);
}

// Lays the visits out in fixed-width columns for a printer. Each company starts on a new page,
// while page numbers run on through the whole printout. Names are padded or cut to their width, so
// a long one cannot push the later columns aside.
QByteArray CompanyVisitText(const CompanyVisits &v, const QString &orgName1, const QString &orgName2, const QDate &printed,
                            int pageLength) {
  QString text;
  int lines = 0, page = 0;
  const bool summed = v.mode == CompanyMode::Summed;
  const QString modeText = summed ? QStringLiteral("Summattu") : QStringLiteral("Kaikki tapahtumat");
  // The only place that counts lines, so text that takes up a line must be written through it for
  // the page breaks to hold.
  auto line = [&](const QString &s) {
    text += QStringLiteral("     ") + s + QStringLiteral("\r\n");
    ++lines;
  };
  // The counter is reset before the four heading lines are written, so they count towards the
  // page.
  auto header = [&] {
    ++page;
    lines = 0;
    line(orgName1.leftJustified(24, QLatin1Char(' '), true) + QStringLiteral("YRITYSRAPORTTI/") +
         modeText.leftJustified(19, QLatin1Char(' '), true) + printed.toString(QStringLiteral("dd.MM.yyyy")));
    line(orgName2.leftJustified(40, QLatin1Char(' '), true) + QString(18, QLatin1Char(' ')) + QStringLiteral("Sivu: ") +
         QString::number(page).rightJustified(3));
    line(QStringLiteral("Numero     Nimi ") + QString(20, QLatin1Char(' ')) +
         (summed ? QStringLiteral(" Paikka     Määrä ") : QStringLiteral(" Paikka     Päivä      Klo")));
    line(QString(73, QLatin1Char('-')));
  };
  for (const CompanyBlock &b : v.companies) {
    header();
    line(b.name.leftJustified(35, QLatin1Char(' '), true) + QStringLiteral("  Ajalta: ") + v.periodText);
    line(QString(35, QLatin1Char('-')));
    for (const CompanyVisitRow &x : b.rows) {
      // Tested before each visit. With a page length of 60 the first page has 6 lines before the
      // visits and takes 55 of them, ending at 61 lines; a continued page has 4 and takes 57. The
      // company's name is not repeated there, and the closing lines are not tested.
      if (lines > pageLength) {
        text += QLatin1Char('\f');
        header();
      }
      QString s = x.card.leftJustified(10, QLatin1Char(' '), true) + QLatin1Char(' ') +
                  x.customerName.leftJustified(25, QLatin1Char(' '), true) + QLatin1Char(' ') +
                  x.placeName.leftJustified(10, QLatin1Char(' '), true) + QLatin1Char(' ');
      // A summed row ends with its count, right-aligned to five characters; otherwise the date and
      // the time follow.
      s += summed ? QString::number(x.count).rightJustified(5)
                  : x.date.toString(QStringLiteral("dd.MM.yyyy")).leftJustified(10) + QLatin1Char(' ') +
                        x.time.toString(QStringLiteral("hh:mm"));
      line(s);
    }
    line(QString(35, QLatin1Char('-')));
    line(QStringLiteral("Yhteensä: %1 kpl.").arg(b.visits));
    // The form feed comes after each company, the last one included, so the next heading needs
    // none of its own.
    text += QLatin1Char('\f');
  }
  return toCp1252(text);
}

// Lists the cards that carry a company number, grouped by company with a count for each. The cards
// are gathered first and printed afterwards, so it does not matter in which order they are read.
Report CompanyCardList(db::Database &db, const CompanyCardCriteria &c, const CardNumberSettings &cards) {
  Report r;
  r.title = QStringLiteral("Yritysraportti");
  ReadOrganisation(db, r);
  r.printed = Clock::now();
  r.criteriaLines << QStringLiteral("Yrityksen kortit");
  if (c.lastVisit.isValid())
    r.criteriaLines << QStringLiteral("Viimeksi käyty: ") + c.lastVisit.toString(QStringLiteral("d.M.yyyy"));
  r.columns = {Column(QStringLiteral("Kortti"), ColumnKind::Text, 12),
               Column(QStringLiteral("Asiakas"), ColumnKind::Text, 10), Column(QStringLiteral("Nimi"), ColumnKind::Text, 30),
               Column(QStringLiteral("Osoite"), ColumnKind::Text, 30),
               Column(QStringLiteral("Postitoimipaikka"), ColumnKind::Text, 25)};
  db::Table cardTable(db, QStringLiteral("KORTTI")), rights(db, QStringLiteral("KORTTIPA")),
      customers(db, QStringLiteral("ASIAKAS"));
  Names companyName(db, "ASIAKAS", "AsNo", "AsNimi");
  // Every company number, whatever characters it holds: no range of first and last names.
  QList<db::Row> list;
  if (c.company.trimmed().isEmpty()) list = cardTable.range(QStringLiteral("YrNo"), {}, {});
  else list = cardTable.rowsWithKey(QStringLiteral("YrNo"), {db::storedNumber(db::shownNumber(c.company))});
  // The map sorts the companies by stored number; within a company the cards keep the order in
  // which they were read.
  QMap<QString, QList<Cells>> byCompany;
  for (const db::Row &card : list) {
    const QString company = card.text(QStringLiteral("YrNo"));
    if (company.trimmed().isEmpty()) continue;
    const QString shortNo = card.text(QStringLiteral("KorttiLyh"));
    // Keeps the cards not used after the given day at any place. With the limit 1.3., a card last
    // used on 28.2. stays, and one that also has a visit on 2.3. at another place is dropped.
    // Rights without a visit date are passed over, so a card never used stays.
    if (c.lastVisit.isValid()) {
      bool usedAfter = false;
      for (const db::Row &p : rights.rowsWithKey(QStringLiteral("KorttiLyh"), {shortNo}))
        if (p.date(QStringLiteral("KayPvm")).isValid() && p.date(QStringLiteral("KayPvm")) > c.lastVisit) usedAfter = true;
      if (usedAfter) continue;
    }
    const QString asNo = card.text(QStringLiteral("AsNo"));
    Cells row{CardDisplayForm(card.text(QStringLiteral("KorttiNro")), cards), db::shownNumber(asNo)};
    // If the customer is missing, the row ends after the card and the number and the remaining
    // columns stay empty.
    if (const auto a = customers.findKey(QStringLiteral("AsNo"), {asNo})) {
      // The second address line is used only when the first is empty.
      const QString street = a->text(QStringLiteral("KatuOsoite1")).isEmpty() ? a->text(QStringLiteral("KatuOsoite2"))
                                                                              : a->text(QStringLiteral("KatuOsoite1"));
      row << a->text(QStringLiteral("AsNimi")) << street
          << (a->text(QStringLiteral("PostiToimiPaikka")) + QLatin1Char(' ') + a->text(QStringLiteral("PostiNo"))).trimmed();
    }
    byCompany[company].append(row);
  }
  int holders = 0;
  for (auto it = byCompany.begin(); it != byCompany.end(); ++it) {
    // The name is put in the third column, under the names of the card holders.
    r.addRow({db::shownNumber(it.key()), {}, companyName(it.key())});
    for (const Cells &row : *it) r.addRow(row);
    r.addRow({QStringLiteral("Yhteensä:"), QStringLiteral("%1 kpl").arg(it->size())});
    r.addRow({});
    holders += it->size();
  }
  r.addRow({{}, {}, QStringLiteral("Yhteenveto")});
  r.addRow({{}, {}, QStringLiteral("Yrityksiä yhteensä: %1").arg(byCompany.size())});
  r.addRow({{}, {}, QStringLiteral("Asiakkaita yhteensä: %1").arg(holders)});
  return r;
}

// ------------------------------------------------------------------ command line

bool IsCompanyReport(const QString &name) {
  // Tells whether a command name belongs to RunCompanyReportCommand; a new report handled there
  // has to be added here as well.
  return name == QLatin1String("companies") || name == QLatin1String("companycards");
}

namespace {

// Thrown for a wrong option or value and caught in RunCompanyReportCommand, which prints the text
// with the usage and returns 2.
struct Bad {
  QString text;
};

// Accepts the words today and yesterday, then the Finnish form 1.3.2024, then the ISO form
// 2024-03-01. Anything else throws Bad, so call it only where that is caught.
QDate day(const QString &text) {
  if (text == QLatin1String("today")) return Clock::today();
  if (text == QLatin1String("yesterday")) return Clock::today().addDays(-1);
  QDate d = QDate::fromString(text, QStringLiteral("d.M.yyyy"));
  if (!d.isValid()) d = QDate::fromString(text, Qt::ISODate);
  if (!d.isValid()) throw Bad{QStringLiteral("Virheellinen päivämäärä: %1").arg(text)};
  return d;
}

}  // namespace

// Returns 0 on success, 2 for a faulty command line and 1 when the database or a file fails. The
// options are checked in full before connect is called, so a mistyped command opens no connection.
int RunCompanyReportCommand(const QStringList &args, db::Database &db, const std::function<void()> &connect,
                            QTextStream &out, QTextStream &err) {
  const bool cardList = args.value(0) == QLatin1String("companycards");
  CompanyCriteria visits;
  // Without date options the visit report covers today.
  visits.from = visits.to = Clock::today();
  CompanyCardCriteria cardsCriteria;
  QString outPath, textPath;
  std::optional<Format> format;
  try {
    // Options come in pairs of name and value, so the loop moves two at a time and a name left
    // without a value is an error.
    for (int i = 1; i < args.size(); i += 2) {
      const QString &opt = args[i];
      if (i + 1 >= args.size()) throw Bad{QStringLiteral("Arvo puuttuu: %1").arg(opt)};
      const QString value = args[i + 1];
      // The order of the branches matters. A known format is stored while the second condition is
      // tested, and the third branch then skips the option. The company is common to both reports;
      // after the card list's own option its catch-all rejects the rest, so the options below it
      // apply to visits only. The value none for --from gives an invalid date, which means no date
      // limit.
      if (opt == QLatin1String("--out")) outPath = value;
      else if (opt == QLatin1String("--format") && !(format = FormatFromName(value)))
        throw Bad{QStringLiteral("Tuntematon muoto: %1").arg(value)};
      else if (opt == QLatin1String("--format")) continue;
      else if (opt == QLatin1String("--company")) visits.company = cardsCriteria.company = value;
      else if (cardList && opt == QLatin1String("--last-visit")) cardsCriteria.lastVisit = day(value);
      else if (cardList) throw Bad{QStringLiteral("Tuntematon valitsin: %1").arg(opt)};
      else if (opt == QLatin1String("--from")) visits.from = value == QLatin1String("none") ? QDate() : day(value);
      else if (opt == QLatin1String("--to")) visits.to = day(value);
      else if (opt == QLatin1String("--place")) visits.places = value.toUpper().split(QLatin1Char(','), Qt::SkipEmptyParts);
      else if (opt == QLatin1String("--group")) visits.groups = value.toUpper().split(QLatin1Char(','), Qt::SkipEmptyParts);
      else if (opt == QLatin1String("--text")) textPath = value;
      else if (opt == QLatin1String("--mode")) {
        if (value == QLatin1String("all")) visits.mode = CompanyMode::AllEvents;
        else if (value == QLatin1String("summed")) visits.mode = CompanyMode::Summed;
        else throw Bad{QStringLiteral("Tuntematon tulostustapa: %1").arg(value)};
      } else throw Bad{QStringLiteral("Tuntematon valitsin: %1").arg(opt)};
    }
    // Either file is enough. A format is needed only for --out, and if not given it is taken from
    // the file's suffix, so *format can be used further down whenever outPath is set.
    if (outPath.isEmpty() && textPath.isEmpty()) throw Bad{QStringLiteral("Tiedosto puuttuu (--out).")};
    if (!outPath.isEmpty() && !format) format = FormatFromName(QFileInfo(outPath).suffix());
    if (!outPath.isEmpty() && !format) throw Bad{QStringLiteral("Muoto puuttuu (--format).")};
  } catch (const Bad &b) {
    err << b.text << "\n" << ReportUsage();
    return 2;
  }
  try {
    connect();
    IniStore ini(AppHome::iniPath());
    const CardNumberSettings cards = CardNumberSettings::read(ini);
    Report r;
    if (cardList) {
      r = CompanyCardList(db, cardsCriteria, cards);
    } else if (textPath.isEmpty()) {
      // With no text file asked for, the visits go to the output as they are read and nothing is
      // collected.
      QString error;
      Streamed written;
      if (!WriteStreamed(
              *format, outPath, [&](ReportSink &sink) { StreamCompanyVisitReport(db, visits, cards, sink); }, &error,
              &written)) {
        err << error << "\n";
        return 1;
      }
      out << QStringLiteral("%1: %2 riviä, %3\n").arg(written.title).arg(written.rows).arg(outPath);
      return 0;
    } else {
      // The text printout needs the visits in memory, so they are read once and used for both the
      // text and the report.
      const CompanyVisits v = CollectCompanyVisits(db, visits, cards);
      r = CompanyVisitReport(db, v);
      if (!textPath.isEmpty()) {
        const int pageLength = ini.readNumber(key::Defaults::PageLength);
        // QSaveFile writes to a temporary file and replaces the target at commit, so a failed
        // write leaves an earlier file as it was. The conditions run in order, and commit is
        // reached only after a successful write.
        QSaveFile f(textPath);
        if (!f.open(QIODevice::WriteOnly) ||
            f.write(CompanyVisitText(v, r.orgName1, r.orgName2, Clock::today(), pageLength)) < 0 || !f.commit()) {
          err << QStringLiteral("Tiedostoa %1 ei voi kirjoittaa.\n").arg(textPath);
          return 1;
        }
        out << QStringLiteral("%1: %2\n").arg(r.title, textPath);
      }
    }
    // Reached by the card list and by a visit report that also wrote a text file; the streamed run
    // has already returned.
    if (!outPath.isEmpty()) {
      QString error;
      if (!WriteReport(r, *format, outPath, &error)) {
        err << error << "\n";
        return 1;
      }
      out << QStringLiteral("%1: %2 riviä, %3\n").arg(r.title).arg(r.rows.size()).arg(outPath);
    }
    return 0;
  } catch (const db::DbError &e) {
    // Database errors from connecting or from reading end up here, including those raised in the
    // middle of a streamed report.
    err << "VIRHE : " << e.text() << "\n";
    return 1;
  }
}

}  // namespace porvali::reports
