/*
 * Finds the shift a card event is for and settles the card's reservation on it. A reference such
 * as "12*1" (shift number, sequence) and a season from SeasonOfShift go to FindShift, whose
 * ShiftValues are then the input of UseReservation. That walks the shift's VAVARAUS rows, hands
 * the card's own row to useExisting, or else appends a new row when the code, the limits and the
 * room allow it. QuickLineShift produces the reference from the clock when a quick line decides
 * it. The counts read the database at each call, so they see rows written just before.
 */
#include "reservations.h"

#include <QTime>
#include <algorithm>

#include "clock.h"
#include "columns.h"
#include "table.h"
#include "values.h"

namespace porvali {

namespace {

const QString kShiftKey = QStringLiteral("Kausi;VuoroNo;VuoroNoSeq");
// Callers give the first three fields to get the rows of one shift; Jno then tells those rows
// apart.
const QString kReservationKey = QStringLiteral("Kausi;VuoroNo;VuoroNoSeq;Jno");
const QString kLogTime = QStringLiteral("dd.MM.yyyy hh:mm:ss");

// Shift numbers and sequences are stored right-aligned in 5.
QString paddedPart(const QString &part) { return db::storedNumber(part.trimmed(), 5); }

// Both parts are padded to five places, because the key look-ups compare with the stored form:
// "12*1" becomes "   12" and "    1".
struct ShiftKey {
  QString number, sequence;  // as stored
};

// Splits at the first star. A reference without one gives nullopt, which the callers treat as no
// shift rather than as an error.
std::optional<ShiftKey> splitReference(const QString &reference) {
  const int star = reference.indexOf(QLatin1Char('*'));
  if (star < 0) return std::nullopt;
  return ShiftKey{paddedPart(reference.left(star)), paddedPart(reference.mid(star + 1))};
}

// A time-of-day field used as a length of time.
qint64 lengthMsecs(const db::Row &row, const QString &field) {
  // A field holding 01:30 gives 5400000 ms. An empty or invalid time counts as no length, so a
  // shift without Kesto ends when it starts.
  const QTime t = row.time(field);
  return t.isValid() ? t.msecsSinceStartOfDay() : 0;
}

// Customer and company numbers compare without their blanks; an empty number
// belongs to nobody and never matches.
bool sameNumber(const QString &a, const QString &b) {
  const QString shown = db::shownNumber(a);
  return !shown.isEmpty() && shown == db::shownNumber(b);
}

// An empty number stays empty instead of being padded, so that callers can test for "no customer"
// before they search.
QString storedCustomer(const QString &number) {
  const QString shown = db::shownNumber(number);
  return shown.isEmpty() ? QString() : db::storedNumber(shown);
}

}  // namespace

// Keeps a reference to the database, which must outlive this object. The log function is called
// without a check, so it must not be empty.
Reservations::Reservations(db::Database &db, std::function<void(const QString &)> log) : db_(db), log_(std::move(log)) {}

// ---- The shift of a card event ----

QString Reservations::QuickLineShift(const QString &nodeKey, const QString &keyedResource, const CardHolder &card) {
  // With a keyed resource the node plays no part: the lines of that resource are taken from
  // whichever node they belong to.
  db::Table lines(db_, QStringLiteral("VAPIKA"));
  const QList<db::Row> rows = keyedResource.isEmpty() ? lines.rowsWithKey(QStringLiteral("Node;Jarjestys;ResNo"), {nodeKey})
                                                      : lines.rowsWithKey(QStringLiteral("ResNo;Node"), {keyedResource});
  // The first line that gives a reference wins, so the order of the rows decides between two lines
  // with running shifts.
  for (const db::Row &line : rows) {
    const QString reference = quickLineReference(line, card);
    if (!reference.isEmpty()) return reference;
  }
  // "0*0" tells the caller that lines were tried in vain; an empty string says that there was
  // nothing to try.
  return rows.isEmpty() ? QString() : QStringLiteral("0*0");
}

// Looks for a shift by its start time. The window is turned round from the line's fields: at 10:00
// with 15 minutes before and 10 after, starts from 09:50 to 10:15 qualify. An empty result sends
// QuickLineShift on to the next line.
QString Reservations::quickLineReference(const db::Row &line, const CardHolder &card) {
  const QString resource = line.text(QStringLiteral("ResNo"));
  const qint64 before = lengthMsecs(line, QStringLiteral("AikaEnnen"));
  const qint64 after = lengthMsecs(line, QStringLiteral("AikaJalkeen"));
  const bool untilEnd = line.toBool(QStringLiteral("AikaVuoronLoppuun"));
  const QDateTime now = Clock::now();
  const QDateTime from = now.addMSecs(-after), to = now.addMSecs(before);
  log_(QStringLiteral("Pikalinja, Resurssi=") + resource + QStringLiteral(" Aika=") + from.toString(kLogTime) +
       QLatin1Char('-') + to.toString(kLogTime));

  db::Table shifts(db_, QStringLiteral("VAVUORO"));
  std::optional<db::Row> taken;
  for (const db::Row &shift : shifts.range(QStringLiteral("ResNo;VuoroAika"), {resource, from}, {resource, to})) {
    const QDateTime start = shift.dateTime(QStringLiteral("VuoroAika"));
    const QDateTime end = start.addMSecs(lengthMsecs(shift, QStringLiteral("Kesto")));
    // Without the flag the first shift in the window is taken, even if it has ended. With it,
    // shifts already over are passed by. The flag adds a test to the rows of the window and does
    // not widen the window itself.
    if (!untilEnd || (start.addMSecs(-before) <= now && now <= end)) {
      taken = shift;
      break;
    }
  }

  QString reference;
  if (taken) {
    const QString number = taken->text(QStringLiteral("VuoroNo")), seq = taken->text(QStringLiteral("VuoroNoSeq"));
    reference = number.trimmed() + QLatin1Char('*') + seq.trimmed();
    const auto res = db::Table(db_, QStringLiteral("VARESNIMI")).findKey(QStringLiteral("ResNo"), {resource});
    const bool reservationRequired = res && res->toBool(QStringLiteral("ResVarOltava"));
    // The shift found is dropped when its resource demands a reservation and the card has none. A
    // resource missing from VARESNIMI demands nothing.
    if (reservationRequired && !hasReservation(taken->text(QStringLiteral("Kausi")), number, seq, card)) reference.clear();
  }
  log_(QStringLiteral("Pikalinja, Resurssi=") + resource + QStringLiteral(" Vuoro=") + reference);
  return reference;
}

// Asks only whether a row of the shift belongs to the card. Its Status and Saapumatta are not
// looked at, so a used reservation counts too.
bool Reservations::hasReservation(const QString &season, const QString &shiftNo, const QString &seq,
                                  const CardHolder &card) {
  db::Table reservations(db_, QStringLiteral("VAVARAUS"));
  const QList<db::Row> rows = reservations.rowsWithKey(kReservationKey, {season, shiftNo, seq});
  return std::any_of(rows.begin(), rows.end(), [&](const db::Row &r) { return belongsToCard(r, card); });
}

// The holder's own reservation, the company's reservation for any employee
// (or for this card), or one already tied to this card.
bool Reservations::belongsToCard(const db::Row &reservation, const CardHolder &card) const {
  const QString asNo = reservation.text(QStringLiteral("AsNo"));
  const QString shortNo = reservation.text(QStringLiteral("KorttiLyh"));
  // The test for an empty short number matters: without it, a card with no short number would
  // match each row that is not tied to a card.
  const bool thisCard = !card.shortNumber.isEmpty() && shortNo == card.shortNumber;
  if (sameNumber(asNo, card.asNo)) return true;
  if (sameNumber(asNo, card.yrNo) && (shortNo.isEmpty() || thisCard)) return true;
  return thisCard;
}

// In week 40 of 2024, shift 12 gives "2025" while shifts 40 and 45 give "2024". A number that
// cannot be read counts as shift 1, which falls in the next year from week 2 on.
QString Reservations::SeasonOfShift(const QString &reference, const QDate &date) {
  bool ok = false;
  int shiftNo = reference.section(QLatin1Char('*'), 0, 0).trimmed().toInt(&ok);
  if (!ok) shiftNo = 1;
  const int year = shiftNo < date.weekNumber() ? date.year() + 1 : date.year();
  return QString::number(year).rightJustified(4, QLatin1Char('0'));
}

// Fills the values step by step and returns early with what it has. `found` is true only for a
// known shift with a known resource that is not over. A reference without a star, or a resource
// missing from the register, leaves found false with code 0, so callers cannot go by the code
// alone.
ShiftValues Reservations::FindShift(const QString &season, const QString &reference) {
  ShiftValues v;
  v.season = season;
  v.reference = reference;
  const auto key = splitReference(reference);
  if (!key) return v;

  const auto shift = db::Table(db_, QStringLiteral("VAVUORO")).findKey(kShiftKey, {season, key->number, key->sequence});
  if (!shift) {
    v.code = 11;
    return v;
  }
  v.resource = shift->text(QStringLiteral("ResNo"));
  v.activity = shift->text(QStringLiteral("Laji"));
  const auto res = db::Table(db_, QStringLiteral("VARESNIMI")).findKey(QStringLiteral("ResNo"), {v.resource});
  if (!res) return v;

  v.place = res->text(QStringLiteral("ResPaikka"));
  // Decided here, before the activity can replace the place, because type A depends on the
  // resource's own place.
  v.typeA = shift->text(QStringLiteral("Tyyppi")).trimmed() == QLatin1String("A") && !v.place.isEmpty();
  v.product = res->text(QStringLiteral("ResTuote"));
  if (!v.activity.isEmpty()) {
    if (const auto act = db::Table(db_, QStringLiteral("VALAJI")).findKey(QStringLiteral("Koodi"), {v.activity})) {
      const QString actPlace = act->text(QStringLiteral("Paikka"));
      if (!actPlace.isEmpty()) {
        // The resource's place is kept in movedPlace before it is overwritten. An empty movedPlace
        // therefore means that the activity moved nothing, or that the resource had no place.
        v.movedPlace = v.place;
        v.place = actPlace;
      }
      const QString actProduct = act->text(QStringLiteral("Tuote"));
      if (!actProduct.isEmpty()) v.product = actProduct;
      // An empty factor must not be read as 0, so the default of 100 stays.
      if (!act->isNull(QStringLiteral("Hintakerroin"))) v.priceFactor = act->toDouble(QStringLiteral("Hintakerroin"));
    }
  }
  v.neededPerField = res->toInt(QStringLiteral("ResNeeded"));
  v.capacity = shift->toInt(QStringLiteral("Maara"));
  v.resourceName = res->text(QStringLiteral("ResNimi"));
  v.start = shift->dateTime(QStringLiteral("VuoroAika"));
  const QDateTime end = v.start.addMSecs(lengthMsecs(*shift, QStringLiteral("Kesto")));
  v.timeText = v.start.toString(QStringLiteral("dd.MM.yyyy hh:mm")) + QLatin1Char('-') +
               end.toString(QStringLiteral("hh:mm"));
  // Tested last, so that a shift that is over still carries its capacity and texts. UseReservation
  // needs the capacity to use an existing row. A shift ending exactly now is not over yet.
  if (end < Clock::now()) {
    v.code = 12;
    return v;
  }
  v.found = true;
  return v;
}

// ---- Using and making reservations ----

UseResult Reservations::UseReservation(const ShiftValues &shift, const CardHolder &card, const QString &keyedResource,
                                       int fieldNumber, int cardType, bool reserveOnly, const ReservationLimits &limits,
                                       int codeSoFar) {
  // Works in three steps: look for the card's own row, check the limits, then make a new row. The
  // later steps run only while nothing is used and the code is still 0, so a non-zero codeSoFar
  // blocks a new reservation but not the use of an existing one.
  UseResult result;
  result.code = codeSoFar;
  int status = 1, active = 0, highestJno = 0;
  const auto key = splitReference(shift.reference);
  const QString shiftNo = key ? key->number : paddedPart(shift.reference);
  const QString seq = key ? key->sequence : paddedPart(QString());
  // The cash card skips the search for an own row, though the rows still count as active. With no
  // cash card set, no card is taken for one.
  const bool cashCard = !limits.cashCard.isEmpty() && card.cardNumber == limits.cashCard;

  db::Table reservations(db_, QStringLiteral("VAVARAUS"));
  // The row is a copy, so useExisting can change it in place and the count at the end of the loop
  // sees the new values.
  for (db::Row row : reservations.rowsWithKey(kReservationKey, {shift.season, shiftNo, seq})) {
    // Stopping at the used row makes `active` that row's position. After code 14 no new row is
    // made, so an incomplete highestJno does no harm.
    if (result.used || result.code == 14) break;
    highestJno = std::max(highestJno, row.toInt(QStringLiteral("Jno")));
    if (!cashCard && belongsToCard(row, card)) {
      // Status 0 and 3 can still be used; others, such as 1 and 4, give 14. A reserve-only
      // sub-station asks first and gives 13 whatever the status is.
      const int rowStatus = row.toInt(QStringLiteral("Status"));
      if (reserveOnly) result.code = 13;
      else if (rowStatus != 0 && rowStatus != 3) result.code = 14;
      else useExisting(row, shift, card, keyedResource, fieldNumber, cardType, status, result);
    }
    // Active means status 0 or 1 and not marked as not arrived. A field-full row (4) takes no
    // place in this count.
    if (row.toInt(QStringLiteral("Status")) < 2 && row.toInt(QStringLiteral("Saapumatta")) == 0) ++active;
  }
  const bool usedExisting = result.used;

  // The limits are checked even when active equals the capacity, so codes 19 and 20 come before 15
  // on a shift that is just full.
  if (!result.used && result.code == 0 && shift.capacity >= active) {
    if (CountCustomerReservations(card.asNo) >= limits.maxReservations) {
      result.code = 19;
      result.markV = true;
    } else if (shift.start.date() > Clock::today().addDays(limits.maxTimeForward)) {
      result.code = 20;
      result.markV = true;
    }
  }

  if (!result.used && result.code == 0) {
    // Looked up for each new reservation, since the code is stored with the row even when places
    // are not counted per field.
    const QString fieldCode = WebCodeOf(keyedResource, fieldNumber);
    if (shift.neededPerField >= 1 && cardType == 1 && !reserveOnly) {
      if (fieldCode.isEmpty()) {
        result.code = 24;
        result.markV = true;
      } else {
        log_(QStringLiteral("Kentta=") + fieldCode);
        // The + 1 is the reservation about to be made. With 2 needed and 1 there, 1 + 1 < 2 fails
        // and the new row gets status 4, the field being full.
        status = CountFieldReservations(shift, fieldCode) + 1 < shift.neededPerField ? 1 : 4;
      }
    }
    // A row that fills its field is made even when the shift has no free place.
    if (active < shift.capacity || status > 1) {
      const auto holder = holderInfo(card.asNo);
      result.holderName = holder ? holder->name : QStringLiteral("Ei tiedossa");
      if (result.code != 24) {
        // One above the highest Jno seen keeps the key unique: rows numbered 1 and 4 lead to 5.
        NewReservation made{shiftNo, seq, highestJno + 1, reserveOnly ? 0 : status, fieldCode};
        appendReservation(shift, card, made, cardType, result.holderName, holder ? holder->phone : QString());
        result.code = 16;
        log_(QStringLiteral("Uusi varaus tehty!"));
        result.used = true;
      }
    } else {
      result.code = 15;
    }
  }

  // Names the holder for refusals and used rows as well. Here an unknown customer leaves the name
  // empty.
  if (result.holderName.isEmpty()) {
    if (const auto holder = holderInfo(card.asNo)) result.holderName = holder->name;
  }
  // A used reservation was counted among the active ones itself; a new one
  // comes after them unless its field is full.
  result.position = usedExisting || status > 1 ? active : active + 1;
  return result;
}

// A reserve-only sub-station (status 0) leaves the use time empty.
void Reservations::appendReservation(const ShiftValues &shift, const CardHolder &card, const NewReservation &made,
                                     int cardType, const QString &name, const QString &phone) {
  // Writes the row in stored form, so that the later key searches by shift and by customer find
  // it. The values come ready from UseReservation and are not checked again.
  db::Table reservations(db_, QStringLiteral("VAVARAUS"));
  db::Row row = reservations.newRow();
  const QDateTime now = Clock::now();
  row.set(QStringLiteral("Kausi"), shift.season)
      .set(QStringLiteral("VuoroNo"), made.shiftNo)
      .set(QStringLiteral("VuoroNoSeq"), made.sequence)
      .set(QStringLiteral("Jno"), made.jno)
      .set(QStringLiteral("AsNo"), storedCustomer(card.asNo))
      .set(QStringLiteral("AsNimi"), name)
      .set(QStringLiteral("KorttiLyh"), card.shortNumber)
      .set(QStringLiteral("PuhNo"), phone)
      .set(QStringLiteral("Status"), made.status)
      .set(QStringLiteral("Kaytettyaika"), made.status == 0 ? QVariant() : QVariant(now))
      .set(QStringLiteral("KoTyyppi"), cardType)
      .set(QStringLiteral("Huom"), made.fieldCode)
      .set(QStringLiteral("Varausaika"), now)
      .set(QStringLiteral("AikaLeima"), now)
      .set(QStringLiteral("Saapumatta"), 0);
  reservations.append(row);
}

// An existing reservation of the card: marks it used unless its field asks
// for a field number that was not keyed, or the shift is full of arrivals.
void Reservations::useExisting(db::Row &row, const ShiftValues &shift, const CardHolder &card, const QString &keyedResource,
                               int fieldNumber, int cardType, int &status, UseResult &result) {
  // Both refusals return before the row is touched, so nothing is written for them. On success the
  // row is changed for the caller too, which counts it afterwards, and `status` goes back because
  // 4 affects the position.
  if (shift.neededPerField >= 1 && cardType == 1) {
    const QString fieldCode = WebCodeOf(keyedResource, fieldNumber);
    if (fieldCode.isEmpty()) {
      result.code = 23;
      result.markV = true;
      return;
    }
    log_(QStringLiteral("Kentta=") + fieldCode);
    // With 1 needed and one row already carrying this code, 1 < 1 fails and the status becomes 4.
    status = CountFieldReservations(shift, fieldCode) < shift.neededPerField ? 1 : 4;
  }
  // A customer marked as not arrived takes a place again only when one is free.
  const int arrived = row.toInt(QStringLiteral("Saapumatta")) >= 1 ? CountArrivedReservations(shift) : 0;
  // A row not marked as absent gives 0 here and passes if the capacity is at least 1. That is why
  // FindShift must fill the capacity even for a shift that is over.
  if (arrived >= shift.capacity) {
    result.code = 15;
    result.markV = true;
    log_(QStringLiteral("Varaus saapumatta, vuoro täynnä!"));
    return;
  }
  // Both flags are read before the row changes, as the code below fills in the card number they
  // depend on.
  const bool noCard = row.text(QStringLiteral("KorttiLyh")).isEmpty();
  const bool companyRow = !sameNumber(row.text(QStringLiteral("AsNo")), card.asNo) &&
                          sameNumber(row.text(QStringLiteral("AsNo")), card.yrNo);
  row.set(QStringLiteral("Status"), status)
      .set(QStringLiteral("Saapumatta"), 0)
      .set(QStringLiteral("Kaytettyaika"), Clock::now())
      .set(QStringLiteral("KoTyyppi"), cardType);
  // The company's name stays in front: "Firma Oy" becomes "Firma Oy/" and the employee's name.
  if (companyRow && noCard) {
    const auto holder = holderInfo(card.asNo);
    row.set(QStringLiteral("AsNimi"),
            row.text(QStringLiteral("AsNimi")) + QLatin1Char('/') + (holder ? holder->name : QString()));
  }
  // Ties the row to this card. From then on belongsToCard refuses a company row to the other
  // employees.
  if (noCard) row.set(QStringLiteral("KorttiLyh"), card.shortNumber);
  db::Table(db_, QStringLiteral("VAVARAUS")).post(row);
  log_(QStringLiteral("Varaus käytetty!"));
  result.used = true;
}

// Gives nullopt for an empty or unknown number; callers choose their own fallback. The texts are
// cut to 40 and 20 characters.
std::optional<Reservations::HolderInfo> Reservations::holderInfo(const QString &asNo) {
  const QString stored = storedCustomer(asNo);
  if (stored.isEmpty()) return std::nullopt;
  namespace ASIAKAS = db::ASIAKAS;
  const auto row = db::Table(db_, ASIAKAS::table).findKey(ASIAKAS::AsNo, {stored});
  if (!row) return std::nullopt;
  return HolderInfo{row->text(ASIAKAS::AsNimi).left(40), row->text(ASIAKAS::PuhNo).left(20)};
}

// ---- Counts and field codes ----

int Reservations::CountCustomerReservations(const QString &asNo) {
  // Counts over all shifts and seasons, used reservations included, and leaves out those marked as
  // not arrived.
  const QString stored = storedCustomer(asNo);
  if (stored.isEmpty()) return 0;
  const QList<db::Row> rows =
      db::Table(db_, QStringLiteral("VAVARAUS")).rowsWithKey(QStringLiteral("AsNo;Status"), {stored});
  return int(
      std::count_if(rows.begin(), rows.end(), [](const db::Row &r) { return r.toInt(QStringLiteral("Saapumatta")) == 0; }));
}

// Unlike the active count, this one looks at neither Status nor Saapumatta: each row of the shift
// with the code in Huom counts.
int Reservations::CountFieldReservations(const ShiftValues &shift, const QString &fieldCode) {
  const auto key = splitReference(shift.reference);
  if (!key || fieldCode.isEmpty()) return 0;
  const QList<db::Row> rows =
      db::Table(db_, QStringLiteral("VAVARAUS")).rowsWithKey(kReservationKey, {shift.season, key->number, key->sequence});
  return int(std::count_if(rows.begin(), rows.end(),
                           [&](const db::Row &r) { return r.text(QStringLiteral("Huom")) == fieldCode; }));
}

// Arrived here means not marked as absent, so a reservation still waiting to be used counts as
// well.
int Reservations::CountArrivedReservations(const ShiftValues &shift) {
  const auto key = splitReference(shift.reference);
  if (!key) return 0;
  const QList<db::Row> rows =
      db::Table(db_, QStringLiteral("VAVARAUS")).rowsWithKey(kReservationKey, {shift.season, key->number, key->sequence});
  return int(
      std::count_if(rows.begin(), rows.end(), [](const db::Row &r) { return r.toInt(QStringLiteral("Saapumatta")) == 0; }));
}

// The key is given without its last field, so among several codes for one number the first in key
// order is returned: "A" before "B". Zero and negative numbers mean that no field was keyed.
QString Reservations::WebCodeOf(const QString &resource, int webNumber) {
  if (webNumber <= 0) return {};
  const auto row =
      db::Table(db_, QStringLiteral("WEBKOODI")).findKey(QStringLiteral("ResNo;WebNumero;WebKoodi"), {resource, webNumber});
  return row ? row->text(QStringLiteral("WebKoodi")) : QString();
}

}  // namespace porvali
