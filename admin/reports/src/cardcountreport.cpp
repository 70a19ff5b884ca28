/*
 * Counts the places that cards give access to, by place and by customer group, and turns the
 * counts into a printable report. CountCards first loads customers and card rights into memory,
 * then goes through the cards and passes each right to a Counter, which decides validity and
 * raises the totals. A second pass over the customers adds them to their groups, and
 * Counter::result attaches the descriptions. BuildCardCountReport lays the result out as rows with
 * percentages. The unit is a card's right to one place, so a card with three rights counts three
 * times.
 */
#include "cardcountreport.h"

#include <QHash>

#include "cardrules.h"
#include "clock.h"
#include "table.h"

namespace porvali::reports {

namespace {

using db::Row;
using db::Table;
namespace rules = porvali::cardrules;

// The key for customers without a group. Result compares against it too, so a group with this code
// in ASIRYHMA would still be shown as "Ei ryhmää".
const QString kNoGroup = QStringLiteral("Z88");

// What a card needs to know of its customer. A card whose customer is not found gets the default:
// no group and a balance of zero.
struct Holder {
  QString group;
  rules::Cents balance = 0;
};

// Whether a card place counts as valid on `today`, by the rules the door uses.
bool PlaceValid(const Row &right, const Holder &holder, const QDate &today) {
  // The balance belongs to the customer and not to the card, so all the cards of a customer are
  // judged by the same balance.
  return rules::rightValidOn(
      {rules::cardTypeFromValue(right.toInt(QStringLiteral("Tyyppi"))),
       {right.date(QStringLiteral("VoimAlkaen")), right.date(QStringLiteral("VoimAsti"))},
       rules::remainingVisits(right.toInt(QStringLiteral("KayntiLkm")), right.toInt(QStringLiteral("KaytyLkm"))),
       rules::Money::fromCents(holder.balance)},
      today);
}

// The type's own rows: all, valid, expired; none for an unknown type.
std::optional<std::array<PlaceCount, 3>> TypeRows(int type) {
  // The order inside each array matters: countRight takes index 0 for all, 1 for valid and 2 for
  // expired.
  switch (type) {
    case 1: return std::array{PlaceCount::Season, PlaceCount::SeasonValid, PlaceCount::SeasonExpired};
    case 2: return std::array{PlaceCount::Count, PlaceCount::CountValid, PlaceCount::CountExpired};
    case 3: return std::array{PlaceCount::Balance, PlaceCount::BalanceValid, PlaceCount::BalanceExpired};
    default: return std::nullopt;
  }
}

// Collects the totals while the tables are read. The maps are ordered by code, which gives the
// report its order of places and groups.
class Counter {
 public:
  // Reads the descriptions once, so that result needs no query for each place or group.
  Counter(db::Database &db, const QDate &today) : db_(db), today_(today) {
    for (const Row &r : Table(db, QStringLiteral("PANIMI")).range(QStringLiteral("Koodi"), {}, {}))
      placeDescription_.insert(r.text(QStringLiteral("Koodi")), r.text(QStringLiteral("Selite")));
    for (const Row &r : Table(db, QStringLiteral("ASIRYHMA")).range(QStringLiteral("Koodi"), {}, {}))
      groupDescription_.insert(r.text(QStringLiteral("Koodi")), r.text(QStringLiteral("Selite")));
  }

  // A place gets its entry at its first counted right, so places without any are missing from the
  // report.
  void add(const QString &place, const QList<PlaceCount> &rows, bool company) {
    PlaceCounts &p = places_[place];
    for (PlaceCount which : rows) {
      CountCell &cell = p.cells[size_t(which)];
      ++cell.all;
      ++(company ? cell.companyCards : cell.privateCards);
    }
  }

  // A right of type 1 to 3 raises four rows: a valid one of type 1 raises All, Valid, Season and
  // SeasonValid. A type above 3 raises just the first two, so the type rows can add up to less
  // than All. The fields are read before the first total is raised, so a DbError leaves no
  // half-counted right.
  void countRight(const Row &right, const Holder &holder, bool company) {
    const int type = right.toInt(QStringLiteral("Tyyppi"));
    if (type <= 0) return;
    const bool valid = PlaceValid(right, holder, today_);
    QList<PlaceCount> rows{PlaceCount::All, valid ? PlaceCount::Valid : PlaceCount::Expired};
    if (auto own = TypeRows(type)) rows << (*own)[0] << (valid ? (*own)[1] : (*own)[2]);
    add(right.text(QStringLiteral("Paikka")), rows, company);
    GroupCounts &g = group(holder.group);
    ++(valid ? g.validPlaces : g.expiredPlaces);
  }

  // Creates the group on first use; a blank code goes to kNoGroup.
  GroupCounts &group(const QString &code) { return groups_[code.trimmed().isEmpty() ? kNoGroup : code]; }

  CardCountResult result(qint64 customers, QStringList problems) {
    CardCountResult r;
    for (auto it = places_.begin(); it != places_.end(); ++it) {
      it->place = it.key();
      // A code with no description is shown as the code itself.
      it->description = placeDescription_.value(it.key(), it.key());
      r.places.append(*it);
    }
    for (auto it = groups_.begin(); it != groups_.end(); ++it) {
      it->group = it.key();
      it->description = it.key() == kNoGroup ? QStringLiteral("Ei ryhmää") : groupDescription_.value(it.key(), it.key());
      r.groups.append(*it);
    }
    r.customers = customers;
    r.problems = std::move(problems);
    return r;
  }

 private:
  db::Database &db_;
  QDate today_;
  QHash<QString, QString> placeDescription_, groupDescription_;
  QMap<QString, PlaceCounts> places_;
  QMap<QString, GroupCounts> groups_;
};

// One decimal with a Finnish comma: 1 of 3 gives "33,3 %". QString::number writes a point whatever
// the locale, so the replacement is enough. A whole of zero gives "0,0 %" instead of a division by
// zero.
QString Share(qint64 part, qint64 whole) {
  const double p = whole == 0 ? 0.0 : 100.0 * double(part) / double(whole);
  return QString::number(p, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(',')) + QStringLiteral(" %");
}

}  // namespace

// The labels are found by the enum's value, so a new PlaceCount needs its label at the same
// position.
QString PlaceCountLabel(PlaceCount which) {
  static const char *labels[kPlaceCounts] = {
      "Kaikki",      "Voimassa olevat",   "Vanhentuneet",     "Määräkortti", "Määräkortti/Voim.", "Määräkortti/Van.",
      "Kausikortti", "Kausikortti/Voim.", "Kausikortti/Van.", "Saldokortti", "Saldokortti/Voim.", "Saldokortti/Van."};
  return QString::fromUtf8(labels[size_t(which)]);
}

// Progress may be empty. When it returns false the count stops, and the totals gathered so far are
// still returned.
CardCountResult CountCards(db::Database &db, const QDate &today, const std::function<bool(int)> &progress) {
  Counter counter(db, today);
  Table cards(db, QStringLiteral("KORTTI")), rights(db, QStringLiteral("KORTTIPA")),
      customers(db, QStringLiteral("ASIAKAS"));
  // At least 1, so that empty tables do not lead to a division by zero.
  const qint64 total = std::max<qint64>(cards.count() + customers.count(), 1);
  qint64 done = 0;
  bool stopped = false;
  auto step = [&] {
    // Progress is called at each 50th row: with 300 cards and 700 customers the first call gets 50
    // * 100 / 1000 = 5. The cap of 100 holds even if rows are added after the count. Loading the
    // holders and rights is not part of the steps.
    if (++done % 50 == 0 && progress && !progress(int(std::min<qint64>(100, done * 100 / total)))) stopped = true;
    return !stopped;
  };
  // Each table is read once in one pass: the holders and the rights by card.
  QHash<QString, Holder> holders;
  customers.scan(QStringLiteral("AsNo"), {}, {}, [&](const Row &a) {
    holders.insert(a.text(QStringLiteral("AsNo")),
                   {a.text(QStringLiteral("AsRyhma")), rules::toCents(a.toDouble(QStringLiteral("Laskutettu")))});
    return true;
  });
  // Keyed by the card's short number. Rights whose card is not in KORTTI are never looked up and
  // so never counted.
  QHash<QString, QList<Row>> rightsOf;
  rights.scan(QStringLiteral("KorttiLyh;Paikka"), {}, {}, [&](const Row &r) {
    rightsOf[r.text(QStringLiteral("KorttiLyh"))].append(r);
    return true;
  });
  QStringList problems;
  cards.scan(QStringLiteral("KorttiLyh"), {}, {}, [&](const Row &card) {
    const Holder holder = holders.value(card.text(QStringLiteral("AsNo")));
    // A card is a company card when it carries a company number, and this holds for all its
    // rights.
    const bool company = !card.text(QStringLiteral("YrNo")).trimmed().isEmpty();
    const QString shortNumber = card.text(QStringLiteral("KorttiLyh"));
    for (const Row &right : rightsOf.value(shortNumber)) {
      // Caught for each right, so a bad one is noted in problems and the card's other rights are
      // still counted.
      try {
        counter.countRight(right, holder, company);
      } catch (const db::DbError &e) {
        problems << QStringLiteral("Kortin tiedoissa virhe. (%1/%2).\n%3")
                        .arg(shortNumber, right.text(QStringLiteral("Paikka")), e.text());
      }
    }
    return step();
  });
  // Counts customers with no card as well, so a group can appear with customers and no places.
  // After a stop this pass is skipped and the number stays 0.
  qint64 customerCount = 0;
  if (!stopped)
    customers.scan(QStringLiteral("AsNo"), {}, {}, [&](const Row &a) {
      ++customerCount;
      ++counter.group(a.text(QStringLiteral("AsRyhma"))).customers;
      return step();
    });
  return counter.result(customerCount, problems);
}

Report BuildCardCountReport(db::Database &db, const QDate &today) {
  const CardCountResult counts = CountCards(db, today);
  Report r;
  ReadOrganisation(db, r);
  r.printed = Clock::now();
  r.title = QStringLiteral("Tilastomääristä");
  r.criteriaLines << QStringLiteral("Tilanne %1").arg(today.toString(QStringLiteral("d.M.yyyy")));
  // Each addRow below must give eight values in this order.
  r.columns = {Column(QStringLiteral("Paikka"), ColumnKind::Text, 25),
               Column(QStringLiteral("Selite"), ColumnKind::Text, 20),
               Column(QStringLiteral("Kpl"), ColumnKind::Integer, 7),
               Column(QStringLiteral("%"), ColumnKind::Text, 8),
               Column(QStringLiteral("Yksityiskortit"), ColumnKind::Integer, 7),
               Column(QStringLiteral("%"), ColumnKind::Text, 12),
               Column(QStringLiteral("Yrityskortit"), ColumnKind::Integer, 7),
               Column(QStringLiteral("%"), ColumnKind::Text, 12)};
  for (const PlaceCounts &p : counts.places) {
    // All three percentages on a row are shares of the place's All row. With 200 rights of which
    // 50 are on private cards, the private share of the first row is "25,0 %" and the company
    // share "75,0 %".
    const CountCell &all = p.cells[size_t(PlaceCount::All)];
    for (int i = 0; i < kPlaceCounts; ++i) {
      const CountCell &c = p.cells[size_t(i)];
      r.addRow({p.description, PlaceCountLabel(PlaceCount(i)), c.all, Share(c.all, all.all), c.privateCards,
                Share(c.privateCards, all.all), c.companyCards, Share(c.companyCards, all.all)});
    }
  }
  // Doubles as a heading for the group rows: its last columns hold captions instead of numbers.
  // The share is "100,0 %", or "0,0 %" when there are no customers.
  r.addRow({QStringLiteral("Asiakastiedot"), QStringLiteral("Asiakas"), counts.customers,
            Share(counts.customers, counts.customers), QVariant(), QStringLiteral("Kortti: Voimassa"), QVariant(),
            QStringLiteral("Vanhentunut")});
  // Here the percentage columns of private and company cards hold the words for valid and expired,
  // next to the numbers they describe.
  for (const GroupCounts &g : counts.groups)
    r.addRow({QString(), g.description, g.customers, Share(g.customers, counts.customers), g.validPlaces,
              QStringLiteral("voimassa"), g.expiredPlaces, QStringLiteral("vanhentunut")});
  return r;
}

}  // namespace porvali::reports
