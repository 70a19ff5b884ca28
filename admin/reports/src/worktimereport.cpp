/*
 * Turns the work events stamped on staff cards into totals per card. ComputeWorkTime loads the
 * work codes once, walks the cards in short-number order and hands each card's events, sorted by
 * day and time, either to CountCodes or to PairPeriods. Pairing is a small state machine: a start
 * control opens a period, an end control closes it, and the length goes to the closing day, whose
 * sum is then rounded into normal and overtime hours. BuildWorkTimeReport runs the computation and
 * lays the result out as one group per card. CheckWorkTimeCriteria has to pass before either of
 * them is called.
 */
#include "worktimereport.h"

#include <QHash>
#include <QSet>
#include <optional>

#include "clock.h"
#include "table.h"
#include "texthelpers.h"

namespace porvali::reports {

namespace {

using db::Row;
using db::Table;

// Work codes are stored right-aligned in three characters.
QString StoredCode(const QString &typed) {
  // Codes are compared and looked up as stored, so "1" must become two spaces and "1". Blank input
  // stays empty rather than three spaces, which lets callers test whether a code was chosen.
  const QString t = typed.trimmed();
  return t.isEmpty() ? QString() : t.rightJustified(3, QLatin1Char(' '));
}

struct WorkCode {
  QString description;
  int control = 0, control2 = 0;  // Ohjaus, Ohjaus2
};

class WorkCodes {
 public:
  // Empty bounds read the whole table. The keys keep their stored padding, so a typed or trimmed
  // code must pass through StoredCode before a lookup.
  explicit WorkCodes(db::Database &db) {
    for (const Row &r : Table(db, QStringLiteral("TYOMAARE")).range(QStringLiteral("Koodi"), {}, {}))
      codes_.insert(r.text(QStringLiteral("Koodi")), {r.text(QStringLiteral("Selite")), r.toInt(QStringLiteral("Ohjaus")),
                                                      r.toInt(QStringLiteral("Ohjaus2"))});
  }
  const WorkCode *find(const QString &stored) const {
    auto it = codes_.constFind(stored);
    return it == codes_.constEnd() ? nullptr : &*it;
  }
  QString describe(const QString &stored) const {
    const WorkCode *c = find(stored);
    return c ? c->description : QString();
  }

 private:
  QHash<QString, WorkCode> codes_;
};

// The control values that open and close a period of work.
struct PeriodControls {
  int start = 1, end = 9;
};

// Normal work opens on control 1 and closes on 9, overtime on 11 and 19. Two chosen codes replace
// these by their own Ohjaus values, and a code not found in the table leaves the default. Since
// controls are compared and not codes, other codes with the same control open or close a period
// too.
PeriodControls ControlsFor(const WorkTimeCriteria &c, const WorkCodes &codes) {
  PeriodControls p;
  if (c.hours == WorkHours::Overtime) p = {11, 19};
  const WorkCode *first = codes.find(StoredCode(c.firstCode));
  const WorkCode *second = codes.find(StoredCode(c.secondCode));
  if (!c.firstCode.trimmed().isEmpty() && !c.secondCode.trimmed().isEmpty()) {
    if (first) p.start = first->control;
    if (second) p.end = second->control;
  }
  return p;
}

struct CardOwner {
  QString card, customer, name;
};

// The cards of the run in short-number order, with their holders.
QList<CardOwner> CardsOfRun(db::Database &db, const WorkTimeCriteria &c) {
  Table cards(db, QStringLiteral("KORTTI"));
  Table customers(db, QStringLiteral("ASIAKAS"));
  // The same one-value list as lower and upper bound selects a single card; two empty lists select
  // every card.
  const QVariantList from = c.card.isEmpty() ? QVariantList{} : QVariantList{c.card};
  QList<CardOwner> owners;
  for (const Row &r : cards.range(QStringLiteral("KorttiLyh"), from, from)) {
    CardOwner o{r.text(QStringLiteral("KorttiLyh")), r.text(QStringLiteral("AsNo")), {}};
    if (auto a = customers.findKey(QStringLiteral("AsNo"), {o.customer})) o.name = a->text(QStringLiteral("AsNimi"));
    owners.append(o);
  }
  return owners;
}

QList<Row> EventsOf(Table &events, const QString &card, const WorkTimeCriteria &c) {
  // Bounds without a time take in the whole last day. PairPeriods relies on the ascending day and
  // time order of this index.
  return events.range(QStringLiteral("KorttiLyh;Pvm;Aika"), {card, c.from}, {card, c.to});
}

void CountCodes(const CardOwner &owner, const QList<Row> &events, const WorkTimeCriteria &c, const WorkCodes &codes,
                QList<WorkCodeCount> &out) {
  const QString first = StoredCode(c.firstCode), second = StoredCode(c.secondCode);
  const bool onlyChosen = !first.isEmpty() && !second.isEmpty();
  // The map is new for each card while out grows over the whole run, so the same code on two cards
  // gets two lines.
  QHash<QString, int> at;  // work code -> index in out
  QStringList order;
  for (const Row &e : events) {
    const QString code = e.text(QStringLiteral("TyoMaare"));
    if (onlyChosen && code != first && code != second) continue;
    if (!at.contains(code)) {
      at.insert(code, int(out.size()));
      out.append({owner.card, owner.customer, owner.name, code.trimmed(), codes.describe(code), 0});
    }
    ++out[at.value(code)].count;
  }
}

// Finds the day's entry or appends one with zero seconds. The reference points into card.days and
// may dangle after the next append, so use it at once.
WorkDay &DayOf(WorkCard &card, const QDate &day) {
  for (WorkDay &d : card.days)
    if (d.day == day) return d;
  card.days.append(WorkDay{day});
  return card.days.last();
}

QList<WorkCorrection> CorrectionsOf(Table &log, const QString &card, const QDate &day, const QTime &time) {
  QList<WorkCorrection> out;
  // Finds the corrections by the event's exact card, day and time; the day and time put into the
  // result are the correction's own.
  for (const Row &r : log.rowsWithKey(QStringLiteral("KorttiLyh;Pvm;Aika"), {card, day, time}))
    out.append({r.date(QStringLiteral("APvm")), r.time(QStringLiteral("AAika")),
                r.text(QStringLiteral("ATyomaare")).trimmed(), r.text(QStringLiteral("Kayttaja")),
                r.text(QStringLiteral("Selite"))});
  return out;
}

// Pairs one card's events into periods of work and books each period on the
// day of the event that ends it.
std::optional<WorkCard> PairPeriods(const CardOwner &owner, const QList<Row> &events, const WorkTimeCriteria &c,
                                    const WorkCodes &codes, const PeriodControls &p, Table &log) {
  WorkCard card{owner.card, owner.customer, owner.name};
  bool seen = false, open = false;
  QDate startDay;
  QTime startTime;
  for (const Row &e : events) {
    const QDate day = e.date(QStringLiteral("Pvm"));
    const QTime time = e.time(QStringLiteral("Aika"));
    const QString stored = e.text(QStringLiteral("TyoMaare"));
    bool endSeen = false;
    if (const WorkCode *code = codes.find(stored)) {
      // A code can carry two controls, tried in this order: Ohjaus itself, then Ohjaus2, where 1
      // stands for the run's start control and 2 for its end control. Another Ohjaus2 becomes -1,
      // which matches none of the default controls.
      for (int control : {code->control, code->control2 == 1 ? p.start : code->control2 == 2 ? p.end : -1}) {
        if (control == p.start) {
          open = true, endSeen = false, startDay = day, startTime = time;
        } else if (control == p.end) {
          endSeen = true;
        }
      }
    }
    if (!open) continue;
    seen = true;
    // Entered even when nothing is booked on it, so the start day of a night shift appears with
    // zero seconds.
    DayOf(card, day);
    if (c.listEvents) {
      WorkEvent ev{day, time, stored.trimmed(), codes.describe(stored), {}};
      if (c.mode == WorkTimeMode::PerCardWithCorrections) ev.corrections = CorrectionsOf(log, owner.card, day, time);
      card.events.append(ev);
    }
    if (endSeen) {
      const qint64 worked = SecondsBetween(startDay, startTime, day, time);
      card.seconds += worked;
      DayOf(card, day).seconds += worked;
      open = false;
    }
  }
  // A card on which no period was opened is left out of the result. A period still open after the
  // last event adds no time, though its events are kept.
  if (!seen) return std::nullopt;
  // Hours are rounded per day and then added, while card.seconds stays exact. Days of 8 h 30 min
  // and 3 h 10 min are 11 h 40 min in seconds but 8.0 + 0.5 + 3.0 = 11.5 hours.
  for (WorkDay &d : card.days) {
    const double h = RoundedDayHours(d.seconds);
    // h is a multiple of 0.5, so below 8.01 means at most 8.0; 8.5 splits into 8.0 and 0.5.
    d.normalHours = h < 8.01 ? h : 8.0;
    d.overtimeHours = h < 8.01 ? 0.0 : h - 8.0;
    card.normalHours += d.normalHours;
    card.overtimeHours += d.overtimeHours;
  }
  return card;
}

// Hours as the report's columns hold them: whole tenths.
qint64 Tenths(double hours) { return qRound64(hours * 10); }

}  // namespace

QString CheckWorkTimeCriteria(const WorkTimeCriteria &c) {
  if (!c.from.isValid() || !c.to.isValid()) return QStringLiteral("Määritä Alkaen ja Asti -päivämäärät!");
  const bool first = !c.firstCode.trimmed().isEmpty(), second = !c.secondCode.trimmed().isEmpty();
  if (first && !second) return QStringLiteral("Määritä 2. työmääre!");
  if (second && !first) return QStringLiteral("Määritä 1. työmääre!");
  return {};
}

qint64 SecondsBetween(const QDate &startDay, const QTime &startTime, const QDate &endDay, const QTime &endTime) {
  if (!startDay.isValid() || !endDay.isValid()) return 0;
  // secsTo is negative past midnight and the day difference makes up for it: 22:00 to 06:00 the
  // next day is 86400 - 57600 = 28800 s, 8 hours.
  const qint64 seconds = startDay.daysTo(endDay) * 86400 + startTime.secsTo(endTime);
  return seconds > 0 ? seconds : 0;
}

double RoundedDayHours(qint64 seconds) {
  const qint64 minutes = seconds % 3600 / 60;
  double h = double(seconds / 3600);
  if (minutes >= 20 && minutes <= 40) h += 0.5;
  else if (minutes >= 41) h += 1.0;
  return h;
}

WorkTimeResult ComputeWorkTime(db::Database &db, const WorkTimeCriteria &c) {
  const WorkCodes codes(db);
  const PeriodControls controls = ControlsFor(c, codes);
  Table events(db, QStringLiteral("TYOSEURA"));
  Table log(db, QStringLiteral("TYOSEUMU"));
  WorkTimeResult result;
  for (const CardOwner &owner : CardsOfRun(db, c)) {
    const QList<Row> rows = EventsOf(events, owner.card, c);
    if (rows.isEmpty()) continue;
    if (c.mode == WorkTimeMode::CodeCounts) CountCodes(owner, rows, c, codes, result.counts);
    else if (auto card = PairPeriods(owner, rows, c, codes, controls, log)) result.cards.append(*card);
  }
  return result;
}

Report BuildWorkTimeReport(db::Database &db, const WorkTimeCriteria &c) {
  const WorkTimeResult result = ComputeWorkTime(db, c);
  const WorkCodes codes(db);
  Report r;
  ReadOrganisation(db, r);
  r.printed = Clock::now();
  r.criteriaLines << QStringLiteral("Pvm: %1 - %2")
                         .arg(c.from.toString(QStringLiteral("d.M.yyyy")), c.to.toString(QStringLiteral("d.M.yyyy")));
  if (!c.card.isEmpty()) r.criteriaLines << QStringLiteral("Kortti: %1").arg(c.card);
  if (!c.firstCode.trimmed().isEmpty())
    r.criteriaLines << QStringLiteral("Työmääre: %1 %2 - %3 %4")
                           .arg(c.firstCode.trimmed(), codes.describe(StoredCode(c.firstCode)), c.secondCode.trimmed(),
                                codes.describe(StoredCode(c.secondCode)));
  // Each card is a group: its line is the header band, its codes or days the
  // rows under it, and the footer sums them.
  r.groupFooters = true;
  if (c.mode == WorkTimeMode::CodeCounts) {
    r.title = QStringLiteral("Työmääreet korteittain");
    r.headerColumns = {Column(QStringLiteral("Kortin tunnus"), ColumnKind::Text, 16),
                       Column(QStringLiteral("Asno"), ColumnKind::Text, 10),
                       Column(QStringLiteral("Asiakkaan nimi"), ColumnKind::Text, 35)};
    r.columns = {Column(QStringLiteral("Työmääre"), ColumnKind::Text, 4),
                 Column(QStringLiteral("Selite"), ColumnKind::Text, 30),
                 Column(QStringLiteral("Kpl"), ColumnKind::Integer, 6)};
    for (const WorkCodeCount &w : result.counts)
      r.addGroupRow(w.card, {w.card, ShowNumber(w.customer), w.name}, {w.code, w.description, qint64(w.count)});
    r.sumNumericColumns();
    return r;
  }
  r.title = QStringLiteral("Työseuranta korteittain");
  r.headerColumns = {Column(QStringLiteral("Korttino"), ColumnKind::Text, 16),
                     Column(QStringLiteral("Asno"), ColumnKind::Text, 10),
                     Column(QStringLiteral("Asiakkaan nimi"), ColumnKind::Text, 30)};
  // A day's line fills the first columns (its time worked and hours); an
  // event's and a correction's line the last ones (time of day, code, user).
  r.columns = {
      Column(QStringLiteral("Pvm"), ColumnKind::Date, 10),      Column(QStringLiteral("Aika"), ColumnKind::Duration, 9),
      Column(QStringLiteral("alle 8h"), ColumnKind::Hours, 7),  Column(QStringLiteral("yli 8h"), ColumnKind::Hours, 7),
      Column(QStringLiteral("Päiviä"), ColumnKind::Integer, 6), Column(QStringLiteral("Kello"), ColumnKind::Time, 8),
      Column(QStringLiteral("Työmääre"), ColumnKind::Text, 9),  Column(QStringLiteral("Selite"), ColumnKind::Text, 30),
      Column(QStringLiteral("Käyttäjä"), ColumnKind::Text, 10)};
  r.countColumn = 4;  // days: the rows with a time worked
  r.countOf = 1;
  const QVariant none;
  for (const WorkCard &w : result.cards) {
    const Cells header{w.card, ShowNumber(w.customer), w.name};
    auto add = [&](Cells cells) { r.addGroupRow(w.card, header, std::move(cells)); };
    // A day's row carries its time even when that is 0, so the footer counts it as a day; event
    // and correction rows leave the column null and are not counted.
    for (const WorkDay &d : w.days)
      add({d.day, d.seconds, Tenths(d.normalHours), Tenths(d.overtimeHours), none, none, none, none, none});
    for (const WorkEvent &e : w.events) {
      add({e.day, none, none, none, none, e.time, e.code, e.description, none});
      for (const WorkCorrection &k : e.corrections) {
        // The correction's code was trimmed when it was read, so it is padded again for the
        // lookup.
        add({k.day, none, none, none, none, k.time, QStringLiteral("*** ") + k.code, codes.describe(StoredCode(k.code)),
             k.user});
        if (!k.note.isEmpty()) add({none, none, none, none, none, none, none, k.note, none});
      }
    }
  }
  return r;
}

}  // namespace porvali::reports
