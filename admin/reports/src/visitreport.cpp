/*
 * Builds the visit report from the `TILASTO` rows, either as a list of every visit or as counts
 * per place and day or per place and customer. The list goes row by row from a database cursor
 * through the filters to the sink, with the sums kept alongside. The counts are summed in SQL,
 * gathered in a sorted map, laid out as a report in memory and replayed to the same kind of sink.
 * Both ways share the look-ups and the criteria lines, and the in-memory report is the streamed
 * one collected.
 */
#include "visitreport.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <optional>

#include "clock.h"
#include "cursor.h"
#include "finnishnumber.h"
#include "table.h"
#include "texthelpers.h"
#include "values.h"

namespace porvali::reports {

// Drops one leading "A", then shortens the number by its prefix. The position in the settings
// counts from 1: position 3 with a two-character company number shows characters 3 and 4, a slash
// and the last four characters.
QString CardDisplayForm(const QString &card, const CardNumberSettings &s) {
  const QString n = card.startsWith(QLatin1Char('A')) ? card.mid(1) : card;
  if (!n.startsWith(s.uniCards))
    return n.mid(s.companyNumberPosition - 1, s.companyNumber.size()) + QLatin1Char('/') + n.right(4);
  // Of a 16-character number the middle five are left out: 1234567890123456 shows as 123456/23456.
  // Other lengths are shown whole.
  if (n.size() == 16) return n.left(6) + QLatin1Char('/') + n.right(5);
  return n;
}

namespace {

using db::Row;
using db::Table;

const QString kTapPvm = QStringLiteral("TapPvm");

struct Customer {
  QString name, group;
};

// The look-ups a run repeats for every visit, each read once per run.
class Lookups {
 public:
  explicit Lookups(db::Database &db) : db_(db), customers_(db, QStringLiteral("ASIAKAS")) {
    for (const Row &r : Table(db, QStringLiteral("PANIMI")).range(QStringLiteral("Koodi"), {}, {}))
      places_.insert(r.text(QStringLiteral("Koodi")), r.text(QStringLiteral("Selite")));
  }

  // A code without a row in `PANIMI` is shown as the code itself.
  QString place(const QString &code) const { return places_.value(code, code); }

  // A customer that is not found is cached too, as nullopt, so an unknown number costs one query
  // per run. The reference points into the cache, and a later call may insert and move the
  // entries: use it before calling again.
  const std::optional<Customer> &customer(const QString &asNo) {
    auto it = customerCache_.find(asNo);
    if (it != customerCache_.end()) return *it;
    std::optional<Customer> c;
    if (auto r = customers_.findKey(QStringLiteral("AsNo"), {asNo}))
      c = Customer{r->text(QStringLiteral("AsNimi")), r->text(QStringLiteral("AsRyhma"))};
    return *customerCache_.insert(asNo, c);
  }

  // Not cached, unlike the two above: it serves the criteria lines, which are built once per run.
  // A missing row gives an empty text.
  QString describe(const QString &table, const QString &index, const QVariantList &key) {
    auto r = Table(db_, table).findKey(index, key);
    return r ? r->text(QStringLiteral("Selite")) : QString();
  }

 private:
  db::Database &db_;
  Table customers_;
  QHash<QString, QString> places_;
  QHash<QString, std::optional<Customer>> customerCache_;
};

// The scan of `TILASTO` on the index of the strongest criterion.
struct Scan {
  // The index named by its columns, joined with ";". The bounds below give values for its leading
  // columns only.
  QString index;
  QVariantList from, to;
};

// The chosen index has the fixed value first and the date next, so the scan covers one stretch of
// it. With both a customer and a place given, the event list scans by customer, and passes() does
// the narrowing by place.
Scan ChooseScan(const VisitCriteria &c, const QString &customerKey) {
  // The event list reaches a customer's visits by customer first; the counts by place.
  const bool byCustomerFirst = c.mode == VisitMode::AllEvents;
  const bool place = !c.place.isEmpty(), customer = !customerKey.isEmpty();
  if (customer && (byCustomerFirst || !place))
    return {QStringLiteral("TapAsiNro;TapPvm;TapAika"), {customerKey, c.from}, {customerKey, c.to}};
  if (place) return {QStringLiteral("TapPaikka;TapPvm;TapAika"), {c.place, c.from}, {c.place, c.to}};
  return {QStringLiteral("TapPvm;TapAika"), {c.from}, {c.to}};
}

struct Counts {
  qint64 season = 0, count = 0, balance = 0;
};

// One run of the report. It keeps references to the criteria and options, so both must outlive it.
class VisitRun {
 public:
  VisitRun(db::Database &db, const VisitCriteria &c, const VisitReportOptions &o) : db_(db), c_(c), o_(o), look_(db) {
    // A blank customer leaves the key empty, which every later test reads as "no customer filter".
    if (!c_.customer.trimmed().isEmpty()) customerKey_ = KeyNumber(c_.customer.trimmed());
    // The class filter needs both codes; one alone filters nothing.
    classFilter_ = !c_.classCode.trimmed().isEmpty() && !c_.subclassCode.trimmed().isEmpty();
  }

  void run(ReportSink &sink) {
    Report r;
    ReadOrganisation(db_, r);
    r.printed = Clock::now();
    r.title = QStringLiteral("Tapahtumaraportti");
    r.criteriaLines = criteriaLines();
    // With an invalid or reversed range nothing is read, but the sink still gets a complete
    // report: layout, no rows, and totals.
    const bool range = c_.from.isValid() && c_.to.isValid() && c_.from <= c_.to;
    if (c_.mode == VisitMode::AllEvents) {
      eventColumns(r);
      // The sink must know the columns before the first row, and the sums are set up from the same
      // columns, so eventColumns() comes first.
      sink.begin(r);
      ColumnSums sums(r.columns);
      if (range) scan(sink, sums);
      sink.end(sums.totals(r.totalsCaption));
      return;
    }
    countColumns(r);
    if (range) aggregate();
    countRows(r);
    r.sumNumericColumns();
    Replay(r, sink);
  }

 private:
  // The columns of the list of every visit: the visit's own and what its
  // customer adds, joined in the query so that no look-up runs while the rows stream.
  enum EventColumn { Card, AsNo, Day, Time, Node, Place, Money, Weight, Found, Name, Group, InClass };

  bool passes(const db::Cursor &v) {
    if (!c_.card.isEmpty() && v.value(Card).toString() != c_.card) return false;
    if (!c_.place.isEmpty() && v.value(Place).toString() != c_.place) return false;
    // Both sides are trimmed, so padding around a customer number does not decide the match.
    if (!customerKey_.isEmpty() && v.value(AsNo).toString().trimmed() != customerKey_.trimmed()) return false;
    if (classFilter_ && !v.value(InClass).toBool()) return false;
    // An unknown customer never matches a group.
    if (!c_.group.isEmpty() && (v.value(Found).isNull() || v.value(Group).toString() != c_.group)) return false;
    return true;
  }

  void scan(ReportSink &sink, ColumnSums &sums) {
    const Scan s = ChooseScan(c_, customerKey_);
    Table t(db_, QStringLiteral("TILASTO"));
    // The extra count is made only when someone follows the progress. At least 1, because the
    // percentage divides by it.
    const qint64 total = qMax<qint64>(1, o_.progress ? t.countRange(s.index, s.from, s.to) : 1);
    // The order of the selected fields must follow EventColumn, whose values are used as field
    // positions.
    QString sql = QStringLiteral(
        "SELECT TapKortti, TapAsiNro, TapPvm, TapAika, TapNode, TapPaikka, TapAsiSum, TapVara, "
        "ASIAKAS.AsNo, ASIAKAS.AsNimi, ASIAKAS.AsRyhma");
    QVariantList binds;
    if (classFilter_) {
      // Becomes the field InClass, which exists only with the class filter on; passes() reads it
      // under the same condition. Its two values are bound first because its placeholders stand
      // before those of the range.
      sql += QStringLiteral(
          ", EXISTS (SELECT 1 FROM ASLUOKKA L WHERE L.Asno = TILASTO.TapAsiNro "
          "AND L.Luokka01 = ? AND L.Luokka02 = ?)");
      binds << c_.classCode << c_.subclassCode;
    }
    sql += QStringLiteral(" FROM TILASTO LEFT JOIN ASIAKAS ON ASIAKAS.AsNo = TILASTO.TapAsiNro") +
           t.rangeClauses(s.index, s.from, s.to, binds);
    const db::TableDef &def = t.def();
    const db::FieldDef &day = *def.field(QStringLiteral("TapPvm")), &time = *def.field(QStringLiteral("TapAika"));
    db::Cursor v(db_, sql, binds);
    qint64 done = 0;
    while (v.next()) {
      if (passes(v)) {
        const Cells row = eventRow(v, day, time);
        sums.add(row);
        sink.row(row);
      }
      // Counts the rows read, not the rows passed, since the total counts the whole range. With
      // 300 rows, 50 read give (5000 + 150) / 300 = 17. Visits added after the count could exceed
      // the total, hence the cap at 100. A false from the callback ends the scan, and the totals
      // then cover the rows sent so far.
      if (++done % 50 == 0 && o_.progress && !o_.progress(int(qMin<qint64>(100, (done * 100 + total / 2) / total)))) break;
    }
    if (o_.progress) o_.progress(int(qMin<qint64>(100, (done * 100 + total / 2) / total)));
  }

  Cells eventRow(const db::Cursor &v, const db::FieldDef &day, const db::FieldDef &time) {
    const QString asNo = v.value(AsNo).toString();
    const QVariant sum = v.value(Money);
    // A null `TapVara` counts as one, just as COALESCE does in aggregate(); a stored 0 stays 0.
    const QVariant weight = v.value(Weight);
    // The cells must stand in the order of eventColumns().
    return {CardDisplayForm(v.value(Card).toString(), o_.cards),
            (asNo.trimmed() + QLatin1Char(' ') + v.value(Name).toString()).trimmed(),
            v.value(Day, day).toDate(),
            v.value(Time, time).toTime(),
            v.value(Node).toString(),
            look_.place(v.value(Place).toString()),
            sum.isNull() ? QVariant() : QVariant(ToScaled(sum.toDouble(), 2)),
            qint64(weight.isNull() ? 1 : weight.toInt())};
  }

  // The counting modes let the database sum: one row per place, day or
  // customer and card type, with the same filters as the event list. Table
  // names are fixed and every value is bound.
  void aggregate() {
    const bool perDay = c_.mode == VisitMode::PerDay;
    const QString second = perDay ? QStringLiteral("TapPvm") : QStringLiteral("TapAsiNro");
    QString sql = QStringLiteral(
                      "SELECT TapPaikka, %1, TapTyyppi, SUM(COALESCE(TapVara, 1)) FROM TILASTO "
                      "WHERE TapPvm >= ? AND TapPvm <= ?")
                      .arg(second);
    QVariantList binds{db::dateText(c_.from), db::dateText(c_.to)};
    // Adds a condition and its values together, so placeholders and bound values stay in step.
    auto where = [&](const char *condition, const QVariantList &values) {
      sql += QLatin1String(" AND ") + QLatin1String(condition);
      binds += values;
    };
    if (!c_.place.isEmpty()) where("TapPaikka = ?", {c_.place});
    if (!customerKey_.isEmpty()) where("TapAsiNro = ?", {customerKey_});
    if (!c_.card.isEmpty()) where("TapKortti = ?", {c_.card});
    // A subquery, like the EXISTS below, rather than a join: a visit is summed once however many
    // rows match on the other side.
    if (!c_.group.isEmpty()) where("TapAsiNro IN (SELECT AsNo FROM ASIAKAS WHERE AsRyhma = ?)", {c_.group});
    if (classFilter_)
      where("EXISTS (SELECT 1 FROM ASLUOKKA L WHERE L.Asno = TILASTO.TapAsiNro AND L.Luokka01 = ? AND L.Luokka02 = ?)",
            {c_.classCode, c_.subclassCode});
    sql += QStringLiteral(" GROUP BY TapPaikka, %1, TapTyyppi").arg(second);
    db::QueryGuard q(db_.run(sql, binds));
    while (q->next()) {
      QString key = q->value(1).toString();
      if (perDay) {
        const QVariant v = q->value(1);
        const QDate d = v.typeId() == QMetaType::QDate ? v.toDate() : db::parseDate(v.toString());
        // Year first, so that the text order of the map is also the date order; countRows() parses
        // the same form back.
        key = d.toString(QStringLiteral("yyyy.MM.dd"));
      }
      // The entry is created here, before the card type is looked at, so a place with only unknown
      // types still gets its line. Several types add up in one entry.
      Counts &k = counts_[{q->value(0).toString(), key}];
      const qint64 w = q->value(3).toLongLong();
      if (q->value(2).isNull()) continue;  // no card type: listed with zeros
      // Types 0 and 2 share a column: sums of 5 for type 1, 2 for type 0 and 3 for type 2 give
      // season 5, count 5, balance 0.
      switch (q->value(2).toInt()) {
        case 1: k.season += w; break;
        case 0:
        case 2: k.count += w; break;
        case 3: k.balance += w; break;
        default: break;
      }
    }
    // Must follow the loop, as it collects the customer numbers from the filled map.
    if (!perDay) readNames();
    if (o_.progress) o_.progress(100);
  }

  // The names of the customers counted: one by one for a few, else the whole
  // register in one read (100,000 look-ups would take longer than the sums).
  void readNames() {
    // A set, because the same customer may be counted at several places.
    QSet<QString> wanted;
    for (auto it = counts_.cbegin(); it != counts_.cend(); ++it) wanted.insert(it.key().second);
    if (wanted.size() <= 500) {
      for (const QString &asNo : wanted)
        if (const auto &cust = look_.customer(asNo)) names_.insert(asNo, cust->name);
      return;
    }
    db::QueryGuard q(db_.run(QStringLiteral("SELECT AsNo, AsNimi FROM ASIAKAS")));
    while (q->next()) {
      const QString asNo = q->value(0).toString();
      // Numbers without a customer row stay out of `names_`, and countRows() shows them as
      // unknown.
      if (wanted.contains(asNo)) names_.insert(asNo, q->value(1).toString());
    }
  }

  void eventColumns(Report &r) {
    using K = ColumnKind;
    r.columns = {{QStringLiteral("Kortti"), K::Text, 12},
                 {QStringLiteral("Asiakas"), K::Text, 30},
                 {QStringLiteral("Päivä"), K::Date, 10},
                 {QStringLiteral("Kello"), K::Time, 8},
                 {QStringLiteral("Node"), K::Text, 5},
                 {QStringLiteral("Paikka"), K::Text, 20},
                 {QStringLiteral("Eur"), K::Money, 10, {}, QStringLiteral(" Eur")},
                 {QStringLiteral("Kpl"), K::Integer, 8, {}, QStringLiteral(" kpl")}};
  }

  void countColumns(Report &r) {
    using K = ColumnKind;
    r.columns = {{QStringLiteral("Paikka"), K::Text, 14}};
    if (c_.mode == VisitMode::PerDay) r.columns.append({QStringLiteral("Päivä"), K::Date, 10, QStringLiteral("yyyy.MM.dd")});
    else r.columns.append({QStringLiteral("Asiakas"), K::Text, 30});
    // The headings hold non-ASCII letters, so they are decoded as UTF-8.
    for (const char *t : {"Kausikortti", "Määräkortti", "Saldokortti", "Yhteensä"})
      r.columns.append({QString::fromUtf8(t), K::Integer, 11});
  }

  // Per day a line per place and day. Per customer each place is a group: the
  // place's name heads its customers and a footer sums the place's visits.
  void countRows(Report &r) {
    r.groupFooters = c_.mode == VisitMode::PerCustomer;
    // The map runs by place code and then by day or customer number, so the rows of one place come
    // together, as the groups need.
    for (auto it = counts_.cbegin(); it != counts_.cend(); ++it) {
      const Counts &k = it.value();
      const QString place = look_.place(it.key().first);
      if (c_.mode == VisitMode::PerDay) {
        r.addRow({place, QDate::fromString(it.key().second, QStringLiteral("yyyy.MM.dd")), k.season, k.count, k.balance,
                  k.season + k.count + k.balance});
        continue;
      }
      // Grouped by the code, not the name, so two places with the same name stay apart. The first
      // cell is empty because the group header already names the place.
      r.addGroupRow(it.key().first, {place},
                    {QVariant(), names_.value(it.key().second, QStringLiteral("*Tuntematon*")), k.season, k.count, k.balance,
                     k.season + k.count + k.balance});
    }
  }

  QStringList criteriaLines() {
    QStringList lines;
    QString mode = c_.mode == VisitMode::AllEvents ? QStringLiteral("Kaikki")
                   : c_.mode == VisitMode::PerDay  ? QStringLiteral("Summattu päivittäin")
                                                   : QStringLiteral("Summattu asiakkaittain");
    // The counts name the customer after the mode; the event list names it further down, among the
    // narrowing criteria.
    if (c_.mode != VisitMode::AllEvents && !customerKey_.isEmpty()) {
      const auto &cust = look_.customer(customerKey_);
      mode += QLatin1Char('/') + (cust ? cust->name : QStringLiteral("*Tuntematon*"));
    }
    lines << mode;
    lines << QStringLiteral("Ajalta: %1 - %2")
                 .arg(c_.from.toString(QStringLiteral("d.M.yyyy")), c_.to.toString(QStringLiteral("d.M.yyyy")));
    QStringList selection;
    if (!c_.group.isEmpty()) selection << look_.describe(QStringLiteral("ASIRYHMA"), QStringLiteral("Koodi"), {c_.group});
    if (classFilter_)
      selection << look_.describe(QStringLiteral("LUOKAT01"), QStringLiteral("PrimaryKey"), {c_.classCode}) +
                       QStringLiteral("->") +
                       look_.describe(QStringLiteral("LUOKAT02"), QStringLiteral("PrimaryKey"),
                                      {c_.classCode, c_.subclassCode});
    // The selection and narrowing lines appear only when they have something to tell, so the
    // number of criteria lines varies from two to four.
    if (!selection.isEmpty()) lines << selection.join(QStringLiteral(" / "));
    QStringList narrowed;
    if (!c_.place.isEmpty()) narrowed << QStringLiteral("Paikka: ") + look_.place(c_.place);
    if (c_.mode == VisitMode::AllEvents && !customerKey_.isEmpty()) {
      const auto &cust = look_.customer(customerKey_);
      narrowed << QStringLiteral("Asiakas: ") + customerKey_.trimmed() + (cust ? QLatin1Char(' ') + cust->name : QString());
    }
    if (!c_.card.isEmpty()) narrowed << QStringLiteral("Kortti: ") + c_.card;
    if (!narrowed.isEmpty()) lines << narrowed.join(QStringLiteral(", "));
    return lines;
  }

  db::Database &db_;
  const VisitCriteria &c_;
  const VisitReportOptions &o_;
  Lookups look_;
  QString customerKey_;
  bool classFilter_ = false;
  // Keyed by place code, then by the day as text or the customer number, depending on the mode.
  QMap<QPair<QString, QString>, Counts> counts_;
  QHash<QString, QString> names_;  // customer number -> name, per customer
};

}  // namespace

void StreamVisitReport(db::Database &db, const VisitCriteria &criteria, const VisitReportOptions &options,
                       ReportSink &sink) {
  VisitRun(db, criteria, options).run(sink);
}

Report BuildVisitReport(db::Database &db, const VisitCriteria &criteria, const VisitReportOptions &options) {
  ReportCollector collected;
  StreamVisitReport(db, criteria, options, collected);
  // The report is a member of the collector, so without the move the return would copy it.
  return std::move(collected.report);
}

}  // namespace porvali::reports
