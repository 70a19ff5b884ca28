/*
 * Decides whether a card read opens the door, and records the visit. decide() parses the frame,
 * passes motion events on, and takes a card through card row, shift, node rows, places and the
 * rules of each right found, until a step marks the verdict decided. The steps share w_, and the
 * outcome gathers in out_; both, like the look-up caches, are reset for each event. The writes
 * share one transaction, committed before the answer is put together. followUp() reads the same
 * state, so it has to run after decide() and before the next event.
 */
#include "carddecision.h"

#include <QSqlQuery>
#include <algorithm>
#include <cmath>

#include "answers.h"
#include "busmessage.h"
#include "cardrules.h"
#include "clock.h"
#include "columns.h"
#include "database.h"
#include "lcdpages.h"
#include "table.h"
#include "tesserasettings.h"
#include "values.h"

namespace porvali {

// The decision's tables by their column constants.
namespace KORTTI = db::KORTTI;
namespace KORTTIPA = db::KORTTIPA;
namespace ASIAKAS = db::ASIAKAS;
namespace TILASTO = db::TILASTO;

namespace {

using cardrules::Money;
int secondsOfDay(const QTime &t) { return t.hour() * 3600 + t.minute() * 60 + t.second(); }
QString hms(const QTime &t) { return t.toString(QStringLiteral("hh:mm:ss")); }
cardrules::ValidityDates datesOf(const db::Row &right) {
  return {right.date(KORTTIPA::VoimAlkaen), right.date(KORTTIPA::VoimAsti)};
}
int remainingOn(const db::Row &right) {
  return cardrules::remainingVisits(right.toInt(KORTTIPA::KayntiLkm), right.toInt(KORTTIPA::KaytyLkm));
}
// The name of a type the door knows (0..3); any other keeps what was there.
QString typeName(int type, const QString &otherwise) {
  return type >= 0 && type <= 3 ? cardrules::cardTypeName(cardrules::cardTypeFromValue(type)) : otherwise;
}

}  // namespace

// Sets just the frame and the server number as node prefix. With an empty origin,
// SendStationAnswer() sends the answer to the serial line instead of the bus.
QueueEntry QueueEntry::fromFrame(const QString &frame, const QString &serverNo) {
  QueueEntry e;
  e.frame = frame;
  e.nodePrefix = serverNo;
  return e;
}

// Who sent the event decides how it is answered: the reservation program ("AI")
// names the node and the ticket's receiver, a bridge ("ETA") the node and the
// fingerprint target, the fingerprint program ("FI") the node and the program
// to answer ("-": the own line); only the fingerprint program confirms a
// fingerprint. Anyone else is answered like a bridge. The caller lets in only
// the senders of [MessageSrv] CardSenders, so a "Digito…" name confirms a
// fingerprint and names the line to answer only when the site allows it.
QueueEntry QueueEntry::fromBus(const BusMessage &m, const QString &fingerprintName, const QString &serverNo) {
  QueueEntry e;
  e.nodePrefix = serverNo;
  e.frame = m.cardFrame();
  const QString &sender = m.sender;
  const QString upper = sender.toUpper();
  // "-" stands for "not given" in both texts. The branches below replace it when the message holds
  // the field, and the end of the function decides what a remaining "-" means.
  QString text = QStringLiteral("-");
  e.nodeText = QStringLiteral("-");
  e.fingerTarget = fingerprintName;
  e.origin = QStringLiteral("ETA");
  if (upper.startsWith(QLatin1String("TEMPRA"))) {
    e.origin = QStringLiteral("AI");
    if (m.hasData(4)) {
      text = m.cardText().left(25);
      // The prefix "Lippu=" is six characters long. A receiver text that begins with "TESSERA" is
      // treated as not given, so the sender's name takes its place at the end.
      if (text.startsWith(QLatin1String("Lippu="))) text = text.mid(6);
      if (text.startsWith(QLatin1String("TESSERA"), Qt::CaseInsensitive)) text = QStringLiteral("-");
    }
    if (m.hasData(3)) e.nodeText = m.cardNode();
  } else if (upper.startsWith(QLatin1String("PONTEX"))) {
    if (m.hasData(3)) e.nodeText = m.cardNode();
    if (m.hasData(5)) {
      e.fingerTarget = m.cardFingerTarget();
      if (e.fingerTarget.startsWith(QLatin1String("So="), Qt::CaseInsensitive)) e.fingerTarget = e.fingerTarget.mid(3);
    }
  } else if (upper.startsWith(QLatin1String("DIGITO"))) {
    e.origin = QStringLiteral("FI");
    if (m.hasData(4)) {
      e.nodeText = m.cardNode();
      text = m.cardText().trimmed().isEmpty() ? QStringLiteral("-") : m.cardText();
    }
  }
  e.sender = sender.left(16);
  e.nodeText = e.nodeText.left(5);
  e.text = text.left(25);
  // The prefix and the sub-station's character together form the node key. A node named in the
  // message therefore makes the decision use that node's rows rather than those of this server's
  // number.
  if (e.nodeText != QLatin1String("-")) e.nodePrefix = e.nodeText;
  // The fingerprint program is not answered under its own name: the program it names becomes the
  // sender, which answer() later uses as bus destination. A text of "-" makes the sender "-", and
  // SendStationAnswer() then takes the serial line. This has to come before the next step, which
  // would replace the "-" by the message's real sender.
  if (e.origin == QLatin1String("FI")) {
    e.fingerConfirmed = true;
    e.sender = e.text.left(16);
  }
  if (e.text.isEmpty() || e.text == QLatin1String("-")) e.text = e.sender;
  return e;
}

QString CardDecision::busName() const { return s_.settings().busName(); }

// ---- the steps of one decision ----

DecisionOutcome CardDecision::decide(const QueueEntry &entry) {
  // Nothing of the previous event may show in this one. The caches are emptied with the rest
  // because they hold rows as read during one decision; the next event has to see what was changed
  // in between.
  w_ = DecisionWork();
  out_ = DecisionOutcome();
  timeGroups_.clear();
  nodeSetups_.clear();
  places_.clear();
  customers_.clear();
  entry_ = entry;
  log(QStringLiteral("Käsitellään=") + entry_.frame);
  card_ = ParseStationFrame(entry_.frame, s_.settings().cardNumbers);
  out_.cardNumber = card_.cardNumber;
  out_.shortNumber = card_.shortNumber;
  // Without a database the frame still gets an answer, a fixed one with code 1, so the sub-station
  // is not left waiting. The function returns before completeOutcome() sets decided, which makes
  // followUp() do nothing for this event.
  if (!s_.checkDatabase()) {
    log(QStringLiteral("Yhteys tietokantaserveriin ei aukea..."));
    out_.code = Decision::CardNotFound;
    out_.codeText = RefusalText(out_.code);
    answer(card_, MissingDatabaseBody(card_.type), Decision::CardNotFound);
    return out_;
  }
  // A motion event is handed on and ends here: it gets no answer and no verdict, and no
  // transaction is begun for it.
  if (card_.isMotion()) {
    log(QStringLiteral("Liiketunnistin : ") + card_.motionPayload);
    s_.sendMotion(entry_.nodePrefix + card_.node, card_.motionPayload);
    return out_;
  }
  // The decision's writes go in together or not at all; the answer follows the
  // commit. SQLite takes its write lock at the start, so that what is read is
  // what is written over. On PostgreSQL every read sees the newest commit
  // anyway: the transaction begins before the first write, and a refusal
  // writes nothing and needs none.
  std::optional<db::Transaction> work;
  work_ = &work;
  // work_ points at a local variable so that willWrite() can begin the transaction later. The
  // guard clears the pointer on every way out of the function, also when an exception passes
  // through. Being declared after work, it is destroyed first, so work_ does not outlive what it
  // points at.
  struct Forget {
    std::optional<db::Transaction> *&work;
    ~Forget() { work = nullptr; }
  } forget{work_};
  if (s_.database().isSqlite()) work.emplace(s_.database());
  decideCard(card_);
  // There may be nothing to commit: on PostgreSQL work stays empty until the first write, and a
  // decision without writes ends without a transaction.
  if (work) work->commit();
  completeOutcome();
  return out_;
}

// The verdict into the outcome, with the answer that tells it to the door.
void CardDecision::completeOutcome() {
  out_.decided = true;
  out_.code = w_.verdict.code;
  out_.codeText = RefusalText(w_.verdict.code);
  // Both tests are needed. The PIN test changes the code to 22 but leaves the verdict's accepted
  // flag as the rules set it, so the flag alone would report such a card as let in.
  out_.accepted = w_.verdict.accepted && isAcceptedCode(w_.verdict.code);
  out_.kind = w_.verdict.kind;
  out_.shortNumber = w_.card.shortNumber;
  out_.receiptFlag = w_.node.receipt;
  out_.lastCard = w_.card.shortNumber + '~' + card_.cardNumber + '~' + w_.right.lastPlace;
  out_.sound = out_.accepted ? w_.node.soundOk : w_.node.soundRefused;

  AnswerFlags flags;
  flags.relayTime = w_.verdict.relayTime;
  flags.beep = w_.node.beep;
  flags.rightFound = w_.verdict.rightFound;
  flags.light = w_.node.light;
  flags.lightTime = w_.node.lightTime;
  flags.mark = w_.verdict.mark;
  flags.code = w_.verdict.code;
  answer(card_, AnswerBody(card_.type, flags), w_.verdict.code);
}

void CardDecision::decideCard(const StationCardEvent &card) {
  auto &v = w_.verdict;
  // The check and record times start out equal. findShiftOfVisit() may move the check time to the
  // start of the shift, and the validity rules then test that moment, while the visit is stored
  // with the record time, which stays the time of the read.
  w_.when.startedAt = Clock::now();
  w_.when.checkDate = w_.when.recordDate = w_.when.startedAt.date();
  w_.when.checkTime = w_.when.recordTime = w_.when.startedAt.time();
  w_.card.quantity = card.quantity;
  w_.card.shortNumber = card.shortNumber;
  w_.card.cardNumber = card.cardNumber;

  log(QStringLiteral("Kortti=") + card.cardNumber + QStringLiteral(" Lyhythaku=") + card.shortNumber);
  log(QStringLiteral("Sali=") + card.companyNumber + QStringLiteral(" Node=") + entry_.nodePrefix + card.node);
  if (!card.pin.isEmpty()) log(QStringLiteral("Pin-koodi:=") + card.pin);
  if (!card.workCode.isEmpty()) log(QStringLiteral("Työaikaseuranta, Koodi=") + card.workCode + '/' + card.workExtra);

  if (findCard(card)) {
    findShiftOfVisit(card);
    nodePasses(card);
  }
  // PIN: only a keyed PIN is tested, and only for a card that would pass.
  if (isAcceptedCode(v.code) && !w_.card.pinCode.isEmpty() && !card.pin.isEmpty() && w_.card.pinCode != card.pin) {
    v.code = Decision::PinMismatch;
    v.relayTime.clear();
    v.mark = 'V';
  }
  // Codes 0, 14 and 16 keep the mark that the earlier steps gave. With another code the mark ends
  // as "V", also where acceptVisit() had already set "*".
  if (v.code != Decision::Accepted && v.code != Decision::ReservationUsed && v.code != Decision::NewReservation)
    v.mark = 'V';
  if (w_.card.placeholder && v.accepted && isAcceptedCode(v.code)) fillPlaceholder(card);
}

// A card sold by its short number takes the number of the first card that it
// lets in; a refused read, or a card of another company, leaves the
// placeholder as the desk made it.
void CardDecision::fillPlaceholder(const StationCardEvent &card) {
  if (!s_.settings().cardNumbers.ownCompany(card.companyNumber)) {
    log(QStringLiteral("Kortin numeroa ei tallenneta, yritysnumero ") + card.companyNumber);
    return;
  }
  // The row is the one findCard() read, kept because its stored number began with "A". Once the
  // real number is stored, later reads go through the ordinary comparison and another card with
  // the same short number gets code 5.
  db::Row &row = *w_.card.placeholder;
  row.set(KORTTI::KorttiNro, card.cardNumber);
  willWrite(KORTTI::table);
  db::Table(s_.database(), KORTTI::table).post(row);
}

// ---- after the answer ----

void CardDecision::followUp(DecisionOutcome &out) {
  // Holds for events that reached completeOutcome(); motion events and a missing database end
  // here. The order of the calls below matters: lcdPages() loads the holder's name, and
  // displayMessage() sends the notes just when the name was not loaded before it.
  if (!out.decided) return;
  const StationCardEvent &card = card_;
  if (w_.verdict.code == Decision::FingerprintNeeded) out.fingerprintRequest = fingerprintRequest(card);
  if (card.type == QLatin1String("D") && (w_.node.options & NodeOption::Lcd)) out.lcd = lcdPages(card);
  out.display = displayMessage();
  out.door = doorMessage();
  if (w_.node.receipt && w_.verdict.accepted && isAcceptedCode(w_.verdict.code)) out.receipt = receiptJob();
}

// Loads the holder once: a name that is already there, also one taken from a reservation, ends the
// call before the balance is touched. The row comes from the customer cache, which debitBalance()
// renews after a charge, so a balance read here afterwards is the one left after the visit.
void CardDecision::readHolder(bool withNotes) {
  if (!w_.card.holderName.isEmpty() || w_.card.asNo.isEmpty()) return;
  const std::optional<db::Row> holder = customer(w_.card.asNo);
  if (!holder) return;
  w_.card.holderName = holder->text(ASIAKAS::AsNimi).left(40);
  w_.price.balance = Money::fromStored(holder->value(ASIAKAS::Laskutettu));
  if (withNotes) {
    const QString second = holder->text(QStringLiteral("Huomioitavaa2"));
    w_.card.notes = (holder->text(QStringLiteral("Huomioitavaa1")) + (second.isEmpty() ? QString() : ' ' + second)).left(80);
  }
}

QString CardDecision::placeName(const QString &code) { return placeRow(code).name.left(35); }

QString CardDecision::companyName() {
  if (w_.card.yrNo.isEmpty()) return {};
  const std::optional<db::Row> c = customer(w_.card.yrNo);
  return c ? c->text(ASIAKAS::AsNimi) : QString();
}

// An unknown code is cached as an empty row, so a missing place costs one look-up a decision.
// nodeSetup() fills the same cache in advance for the places of the node rows.
CardDecision::PlaceRow CardDecision::placeRow(const QString &code) {
  auto known = places_.constFind(code);
  if (known != places_.constEnd()) return *known;
  PlaceRow place;
  if (auto row = db::Table(s_.database(), QStringLiteral("PANIMI")).findKey(QStringLiteral("Koodi"), {code}))
    place = {row->text(QStringLiteral("Tuote")), row->text(QStringLiteral("Selite"))};
  places_.insert(code, place);
  return place;
}

// The cache holds the optional itself: a customer that was not found is remembered as missing and
// not asked for again.
std::optional<db::Row> CardDecision::customer(const QString &asNo) {
  auto known = customers_.constFind(asNo);
  if (known != customers_.constEnd()) return *known;
  return rereadCustomer(asNo);
}

// The customer as stored now (after the decision's own change to the balance).
std::optional<db::Row> CardDecision::rereadCustomer(const QString &asNo) {
  std::optional<db::Row> row = db::Table(s_.database(), ASIAKAS::table).findKey(ASIAKAS::AsNo, {asNo});
  customers_.insert(asNo, row);
  return row;
}

LcdOutput CardDecision::lcdPages(const StationCardEvent &card) {
  readHolder(false);
  const auto &v = w_.verdict;
  const QString place = placeName((w_.node.options & NodeOption::LcdStatPlace) ? w_.node.statPlace : w_.right.lastPlace);
  if (w_.node.options & NodeOption::AllPlacesOnLcd) return placePages();
  LcdPageInput in;
  in.cardType = w_.right.cardType;
  // The same decimal separator as on the receipts.
  in.balanceText = cardrules::cardTypeFromValue(w_.right.cardType) == cardrules::CardType::Balance &&
                           s_.settings().lcdDisplaySaldo && w_.card.showBalance
                       ? AmountText(w_.price.balance.cents()).trimmed()
                       : QString();
  // A refusal shows four characters of the short number, "*" and the reason. "12/34567" gives
  // "3456*" and the text; without a "/" the search returns -1, the start becomes 0, and the first
  // four characters are shown. Codes 0 and 16 show the holder's name.
  in.line1 = v.code > 0 && v.code != Decision::NewReservation
                 ? (w_.card.shortNumber.mid(w_.card.shortNumber.indexOf('/') + 1, 4) + '*' + RefusalText(v.code)).left(40)
                 : w_.card.holderName;
  in.lcdAddress = w_.node.lcdAddress.isEmpty() ? card.node : w_.node.lcdAddress;
  in.width = w_.node.width;
  in.lcdTime = s_.settings().lcdTime;
  in.remaining = w_.right.remaining;
  in.placeName = place;
  in.date = w_.right.periodEnd;
  if (!w_.workText.isEmpty())
    in.workLine = w_.workText + ' ' + Clock::today().toString(QStringLiteral("dd.MM.yyyy")) + ' ' +
                  Clock::now().toString(QStringLiteral("hh:mm:ss"));
  const QString page = BuildLcdPage(in);
  LcdOutput lcd;
  // The reservation program gets its verdict as a bus reply from answer(), so no page is made for
  // it.
  if (entry_.origin == QLatin1String("AI")) return lcd;
  lcd.firstIntervalMs = 3000;
  // How long to wait before the page: 10 ms for an event that came over the bus from a bridge. For
  // the own line and the fingerprint program it is the configured delay after an acceptance, 1000
  // ms when a fingerprint is asked for, and 3000 ms after another refusal.
  if (!entry_.origin.isEmpty() && entry_.origin != QLatin1String("FI")) lcd.firstIntervalMs = 10;
  else if (isAcceptedCode(v.code)) lcd.firstIntervalMs = s_.settings().lcdTimeDelay;
  else if (v.code == Decision::FingerprintNeeded) lcd.firstIntervalMs = 1000;
  lcd.pages << LcdPage{page.left(1), page.mid(1), entry_.origin, entry_.sender, v.code};
  return lcd;
}

// One page per right of the card; the page of the place tried last comes first.
LcdOutput CardDecision::placePages() {
  LcdOutput lcd;
  lcd.placePages = true;
  lcd.firstIntervalMs = s_.settings().lcdTimeDelay;
  std::optional<LcdPage> first;
  const QList<db::Row> rights =
      db::Table(s_.database(), KORTTIPA::table).rowsWithKey(QStringLiteral("KorttiLyh;Paikka"), {w_.card.shortNumber});
  for (const db::Row &r : rights) {
    LcdPageInput in;
    in.cardType = r.toInt(KORTTIPA::Tyyppi);
    in.line1 = w_.card.holderName;
    in.lcdAddress = w_.node.lcdAddress;
    in.width = w_.node.width;
    in.lcdTime = s_.settings().lcdTime;
    const cardrules::ValidityDates dates = datesOf(r);
    if (cardrules::cardTypeFromValue(in.cardType) == cardrules::CardType::Period) in.date = dates.until;
    if (cardrules::cardTypeFromValue(in.cardType) == cardrules::CardType::Count) {
      // A count card may have no validity dates, so its end date is shown just when both are set;
      // the remaining visits are worked out for each right separately, not taken from the
      // decision.
      if (dates.bothSet()) in.date = dates.until;
      in.remaining = remainingOn(r);
    }
    const QString place = r.text(KORTTIPA::Paikka);
    in.placeName = placeName(place);
    if (!w_.workText.isEmpty())
      in.workLine = w_.workText + ' ' + Clock::today().toString(QStringLiteral("dd.MM.yyyy")) + ' ' +
                    Clock::now().toString(QStringLiteral("hh:mm:ss"));
    const QString built = BuildLcdPage(in);
    const LcdPage page{built.left(1), built.mid(1), QString(), QString(), 0};
    // The page of the place tried last is held back and put in front after the loop. The other
    // pages keep the key order of the rows, which is by place.
    if (place == w_.right.lastPlace && !first) first = page;
    else lcd.pages << page;
  }
  if (first) lcd.pages.prepend(*first);
  return lcd;
}

std::optional<BusOutput> CardDecision::displayMessage() {
  if (!isAcceptedCode(w_.verdict.code)) return std::nullopt;
  const QString display = w_.node.visoro.trimmed();
  if (display.isEmpty() || display == QLatin1String("-") || display.compare(QLatin1String("X"), Qt::CaseInsensitive) == 0)
    return std::nullopt;
  // Has to be asked before readHolder() fills the name. The notes go out when this call is the one
  // that loads the holder; when the name was known already, the field is sent empty.
  const bool nameKnown = !w_.card.holderName.isEmpty();
  readHolder(true);
  if (w_.card.holderName.isEmpty()) return std::nullopt;
  const QString company = companyName();
  const QString notes = nameKnown ? QString() : w_.card.notes;
  return BusOutput{QStringLiteral("Show"), QStringLiteral("Visoro") + display,
                   QStringLiteral("OK^") + w_.card.holderName + '^' + company + '^' + notes + '^'};
}

// What the web program's door view shows of one answer. Free texts are masked
// so that a "^" in a name cannot shift the fields.
std::optional<BusOutput> CardDecision::doorMessage() {
  const QString receiver = s_.settings().webBusName();
  if (receiver.isEmpty()) return std::nullopt;
  readHolder(false);
  // No place has been tried when the card itself was refused, for instance with code 1 or 5. The
  // node's place then stands in, which is empty as well if no node row was reached.
  const QString place = w_.right.lastPlace.isEmpty() ? w_.node.place : w_.right.lastPlace;
  const bool accepted = w_.verdict.accepted && isAcceptedCode(w_.verdict.code);
  const QStringList fields{QStringLiteral("Card"),
                           entry_.nodePrefix + card_.node,
                           QString::number(w_.verdict.code),
                           accepted ? QStringLiteral("1") : QStringLiteral("0"),
                           maskCaret(RefusalText(w_.verdict.code)),
                           maskCaret(w_.card.shortNumber),
                           maskCaret(w_.card.holderName.left(40)),
                           maskCaret(place),
                           maskCaret(placeName(place)),
                           w_.when.startedAt.toString(Qt::ISODate)};
  // The text is cut to the bus limit from the end, so the time is what a long name would shorten
  // first; the code and the verdict stand at the front and stay whole.
  return BusOutput{QStringLiteral("Door"), receiver, (fields.join('^') + '^').left(kBusDataMax)};
}

BusOutput CardDecision::fingerprintRequest(const StationCardEvent &) const {
  // The target is looked for in three steps: the one named with the event, the last fingerprint
  // program known to the server, and finally the name formed from the "digito" setting.
  QString target = entry_.fingerTarget;
  if (target.isEmpty()) target = s_.lastFingerTarget();
  if (target.isEmpty()) target = QStringLiteral("Digito") + s_.settings().digito;
  return BusOutput{QStringLiteral("Crd"), target,
                   entry_.frame + '^' + w_.card.shortNumber + '^' + entry_.nodePrefix + '^' + entry_.text};
}

ReceiptJob CardDecision::receiptJob() {
  readHolder(false);
  ReceiptJob job;
  job.printerRowKey = w_.node.receiptNode;
  job.serverNo = s_.settings().serverNo;
  job.customerName = w_.card.holderName;
  job.sender = entry_.sender;
  job.origin = entry_.origin;
  // For other card types the balance field is sent as 0. For a balance card this is the balance
  // after the charge, because debitBalance() has stored the value it read back.
  job.balanceCents = cardrules::cardTypeFromValue(w_.right.cardType) == cardrules::CardType::Balance
                         ? w_.price.balance.cents()
                         : 0;
  job.companyCents = w_.price.company.cents();
  job.customerCents = w_.price.customer.cents();
  job.productName = w_.price.productName;
  job.validUntil = w_.right.periodEnd;
  job.remaining = w_.right.remaining;
  job.companyName = companyName();
  return job;
}

// ---- the card and the shift ----

bool CardDecision::findCard(const StationCardEvent &card) {
  db::Table cards(s_.database(), KORTTI::table);
  std::optional<db::Row> row;
  try {
    db::Savepoint guard(s_.database());  // a failed look-up is a missing card, not the end of the decision
    row = cards.findKey(KORTTI::KorttiLyh, {card.shortNumber});
    // The short number is the normal way in. When it finds nothing, the full number is tried, and
    // the short number stored on that row replaces the derived one in w_. The rights are looked up
    // by w_'s value, so without this step the card would be known but have no places. The event in
    // card keeps the number as it was read.
    if (!row && !card.cardNumber.isEmpty()) {
      row = cards.findKey(KORTTI::KorttiNro, {card.cardNumber});
      if (row && row->text(KORTTI::KorttiLyh) != card.shortNumber) {
        w_.card.shortNumber = row->text(KORTTI::KorttiLyh);
        log(QStringLiteral("Kortti=") + card.cardNumber + QStringLiteral(" Oikea lyhythaku=") + w_.card.shortNumber);
      }
    }
    guard.release();
  } catch (const db::DbError &e) {
    log(QStringLiteral("VIRHE : Kortti, ") + e.text());
    row.reset();
  }
  // A read that gives no short number is refused as not found, even when the full number did find
  // a row.
  if (!row || card.shortNumber.isEmpty()) {
    w_.verdict.code = Decision::CardNotFound;
    return false;
  }
  log(QStringLiteral("Kortti löytyi..."));
  w_.card.asNo = row->text(KORTTI::AsNo);
  w_.card.yrNo = row->text(KORTTI::YrNo);
  w_.card.pinCode = row->text(KORTTI::PinKoodi);
  w_.card.showBalance = row->toBool(KORTTI::NaytaSaldoLCD);
  log(QStringLiteral("Asiakas=") + w_.card.asNo);
  const QString stored = row->text(KORTTI::KorttiNro);
  if (stored.startsWith('A', Qt::CaseInsensitive)) {
    // A placeholder number: the first accepted read fills in the real one.
    w_.card.placeholder = row;
  } else if (stored != card.cardNumber) {
    w_.verdict.code = Decision::CardNumberMismatch;
    return false;
  }
  // The starting point for the places: if no right turns up at one of them, code 2 is what
  // remains.
  w_.verdict.code = Decision::NoPlaceRight;
  return true;
}

void CardDecision::findShiftOfVisit(const StationCardEvent &card) {
  Reservations reservations(s_.database(), [this](const QString &l) { log(l); });
  QString reference = card.shiftReference;
  // A keyed shift reference wins. Without one, the sub-station's quick lines may name the shift,
  // provided the system has quick lines at all; if that gives nothing either, the read is an
  // ordinary visit without a shift.
  if (reference.isEmpty() && s_.params().quickLinesExist) {
    if (!card.resourceNumber.isEmpty())
      log(QStringLiteral("Näppäilty ResNo=") + card.resourceNumber + QStringLiteral(" Kenttä=") +
          QString::number(card.fieldNumber));
    // Without a keyed resource only the sub-station's own quick lines count.
    const QString nodeKey = (entry_.nodePrefix + card.node).left(5);
    // quickLines is unset when the node has no NODE rows, and that unknown counts as "may have",
    // so the look-up is made. A known false saves the query. A keyed resource is looked up in
    // either case.
    if (!card.resourceNumber.isEmpty() || nodeSetup(nodeKey).quickLines.value_or(true))
      reference = reservations.QuickLineShift(nodeKey, card.resourceNumber, holder());
    // Keeps the event tied to a shift: with an empty reference the function would return below,
    // and a holder who keyed a resource without a matching quick line would be judged as an
    // ordinary visitor.
    if (!card.resourceNumber.isEmpty() && reference.isEmpty()) reference = QStringLiteral("0*0");
  }
  if (reference.isEmpty()) return;
  // A shift that is not found still applies: using a reservation on it fails.
  auto &shift = w_.shift;
  shift.have = true;
  const QString season = Reservations::SeasonOfShift(reference, w_.when.checkDate);
  log(QStringLiteral("Vuoro=") + season + '/' + reference);
  shift.values = reservations.FindShift(season, reference);
  if (shift.values.code != 0) w_.verdict.code = shift.values.code;
  shift.values.season = season;
  shift.values.reference = reference;
  if (!shift.values.found) {
    log(QStringLiteral("Vuoroa ") + reference + QStringLiteral(" EI LÖYDY!"));
    return;
  }
  // From here on the rules look at the shift and not at the moment of the read. For a shift at
  // 18:00 a card read at 17:50 is tested against the time groups and dates of 18:00, while the
  // visit is recorded at 17:50.
  w_.when.checkDate = shift.values.start.date();
  w_.when.checkTime = shift.values.start.time();
  shift.place = shift.values.place;
  shift.movedPlace = shift.values.movedPlace;
  shift.product = shift.values.product;
  shift.typeA = shift.values.typeA;
  w_.price.factor = shift.values.priceFactor;
  const QString flag = shift.typeA ? QStringLiteral("True") : QStringLiteral("False");
  if (!shift.movedPlace.isEmpty())
    log(QStringLiteral("Vuoro=") + reference + QStringLiteral(" LajiPaikka=") + shift.place + QStringLiteral(" Paikka=") +
        shift.movedPlace + QStringLiteral(" Ale=") + flag + QStringLiteral(" TuoteRes=") + shift.product);
  else
    log(QStringLiteral("Vuoro=") + reference + QStringLiteral(" Paikka=") + shift.place + QStringLiteral(" Ale=") + flag +
        QStringLiteral(" TuoteRes=") + shift.product);
}

// ---- reservations ----

void CardDecision::useReservation(const StationCardEvent &card) {
  auto &v = w_.verdict;
  Reservations reservations(s_.database(), [this](const QString &l) { log(l); });
  const bool reserveOnly = w_.node.options & NodeOption::NoCharge;
  const ReservationLimits limits{s_.params().cashCard, s_.settings().maxReservations, s_.settings().maxTimeForward};
  // Called without a table name because it is not known yet whether a row will be written; the
  // transaction has to be open before the reservation is touched. The table is noted in the
  // outcome below, once the result is known.
  willWrite(QString());  // a reservation used or made is written
  w_.shift.reservation = reservations.UseReservation(w_.shift.values, holder(), card.resourceNumber, card.fieldNumber,
                                                     w_.right.cardType, reserveOnly, limits, v.code);
  v.code = w_.shift.reservation.code;
  if (w_.shift.reservation.markV) v.mark = 'V';
  if (w_.shift.reservation.used || v.code == Decision::NewReservation) out_.rowsWritten << QStringLiteral("VAVARAUS");
  // With a shift, the reservation settles the event either way: no further place or node row is
  // tried, also when it was refused. accepted follows used, so checkRight() goes on to
  // acceptVisit() just when a reservation was really used.
  v.decided = true;
  v.accepted = w_.shift.reservation.used;
  if (!w_.shift.reservation.holderName.isEmpty()) w_.card.holderName = w_.shift.reservation.holderName;
  // At a node that does not charge, the kind NotCounted makes recordVisit() stop before it touches
  // the right or the statistics. The ticket is built elsewhere in the decision's course, right
  // here before countVisit(), so it shows the visits left before this one.
  if (reserveOnly) v.kind = Acceptance::NotCounted;
  else if (w_.shift.reservation.used) out_.printerLines = ticketLines();
}

PrinterLines CardDecision::ticketLines() {
  readHolder(false);
  TicketJob job;
  job.shiftReference = w_.shift.values.reference;
  job.customerName = w_.card.holderName;
  job.sender = entry_.origin.isEmpty() ? QString() : entry_.text;
  job.origin = entry_.origin;
  job.activity = w_.shift.values.activity;
  job.participants = w_.shift.reservation.position;
  job.capacity = w_.shift.values.capacity;
  job.printerRowKey = w_.node.key;
  job.nodePrefix = entry_.nodePrefix;
  job.remaining = w_.right.remaining;  // before this visit is counted
  job.validUntil = w_.right.periodEnd;
  job.timeText = w_.shift.values.timeText;
  job.resourceName = w_.shift.values.resourceName;
  return s_.tickets().TicketLines(job);
}

// ---- the node rows and places ----

void CardDecision::nodePasses(const StationCardEvent &card) {
  // A shift of type A is tried twice, first with "A" added to the node key and to the shift's
  // place, then without it. For prefix "1" and node "B" the keys are "1BA" and "1B". The second
  // pass is reached just when the first did not decide. Other shifts and plain visits take a
  // single pass with the plain key.
  const int passes = w_.shift.typeA ? 2 : 1;
  for (int pass = 1; pass <= passes && !w_.verdict.decided; ++pass) {
    const bool typeAPass = passes == 2 && pass == 1;
    w_.node.key = (entry_.nodePrefix + card.node + (typeAPass ? QStringLiteral("A") : QString())).left(5);
    const QList<db::Row> rows = nodeSetup(w_.node.key).rows;
    // A node without rows is still tried once, in the last pass, with empty settings. A place
    // keyed by the holder or given by the shift can then be checked although the node is not
    // described in the database.
    if (rows.isEmpty() && pass == passes) tryNodeRow(std::nullopt, card, pass, passes);
    for (const db::Row &row : rows) {
      if (w_.verdict.decided) break;
      tryNodeRow(row, card, pass, passes);
    }
  }
}

// Copies one NODE row into w_.node and tries its places. Without a row the texts are empty, the
// numbers 0 and beep is true. The place comes from the strongest source that has one: keyed at the
// sub-station, then the shift's, then the row's. With a row for "P1", a shift at "P2" and "P3"
// keyed, "P3" is tried.
void CardDecision::tryNodeRow(const std::optional<db::Row> &row, const StationCardEvent &card, int pass, int passes) {
  auto &n = w_.node;
  const bool typeAPass = passes == 2 && pass == 1;
  const auto text = [&](const char *f) { return row ? row->text(QString::fromLatin1(f)) : QString(); };
  const auto number = [&](const char *f) { return row ? row->toInt(QString::fromLatin1(f)) : 0; };
  n.place = !w_.shift.place.isEmpty() ? w_.shift.place + (typeAPass ? QStringLiteral("A") : QString()) : text("Paikka");
  n.place = n.place.left(5);
  n.product = text("Tuote");
  n.statPlace = text("TilastoPaikka");
  n.relaySeconds = number("VetoAika");
  n.reentrySeconds = number("UusintaAika");
  n.beep = row ? row->toBool(QStringLiteral("Beep")) : true;
  n.options = number("Toiminto");
  n.lightTime = number("Toiminto2");
  n.addAmount = number("LisaaMaara");
  n.visoro = text("Visoro");
  n.soundOk = text("AaniHyvaksytty");
  n.soundRefused = text("AaniHylatty");
  n.receiptNode = text("KuittiNode");
  const QString lcdNode = text("LcdNode");
  n.lcdAddress = lcdNode.size() == 1 ? lcdNode : card.node;
  n.light = n.options & NodeOption::LightOff;
  if (n.options & NodeOption::Wide) n.width = 40;
  // An event with a shift gets no receipt here; its printer output is the ticket made in
  // useReservation().
  n.receipt = (n.options & NodeOption::Receipt) && !w_.shift.have;
  // Goes out before the right is tested, so it is sent for refused reads too.
  if (n.options & NodeOption::Picture) s_.sendMotion(entry_.nodePrefix + card.node, QStringLiteral("LP1"));

  log(QStringLiteral("Paikka=") + w_.card.shortNumber + QStringLiteral(" - ") + n.place + QStringLiteral(" Tilasto=") +
      n.statPlace);
  if (!card.place.isEmpty()) {
    n.place = card.place;
    if (n.statPlace.isEmpty()) n.statPlace = card.place;
    log(QStringLiteral("Syötetty paikka=") + n.place + QStringLiteral(" Määrä=") + QString::number(w_.card.quantity));
  }
  n.placeProduct = placeRow(n.place).product;
  // The statistics place is the row's own, else the keyed place, else the place tried first.
  // placeLoop() changes the place but not this value, so a visit let in by a parallel place is
  // still counted under the same statistics place.
  if (n.statPlace.isEmpty()) n.statPlace = n.place;
  log(QStringLiteral("Paikka=") + n.place + QStringLiteral(" Tilasto=") + n.statPlace + QStringLiteral(" Paikan tuote=") +
      n.placeProduct);
  placeLoop(card, pass, passes);
}

// Tries one place after another until a right decides. The order is the node's place, then the
// shift's moved place, then the parallel places; with "P1", "P2" and parallel "P3" and "P4" they
// are tried in that order. The loop ends because the moved place is used once and the parallel
// list gets shorter each round. A place without a right leaves the code alone, so the reason from
// an earlier right survives.
void CardDecision::placeLoop(const StationCardEvent &card, int pass, int passes) {
  auto &n = w_.node;
  QStringList parallel;
  if (n.options & NodeOption::ParallelPlaces) {
    const std::optional<QStringList> known = nodeSetup(n.key).parallel;
    parallel = known ? *known : readParallelPlaces(n.key);
  }
  bool movedPending = !w_.shift.movedPlace.isEmpty();
  for (;;) {
    log(QStringLiteral("Node=") + n.key + QStringLiteral(" Paikka=") + n.place + QStringLiteral(" Kierros=") +
        QString::number(pass) + '/' + QString::number(passes));
    // Set before the look-up, so that the LCD page, the door view and the last-card text name this
    // place even when the card has no right there.
    w_.right.lastPlace = n.place;
    if (auto right = FindCardPlace(w_.card.shortNumber, n.place)) checkRight(*right, card);
    if (w_.verdict.decided) return;
    if (movedPending) {  // the activity's place came first; the resource's own place once more
      movedPending = false;
      n.place = w_.shift.movedPlace;
      continue;
    }
    if (parallel.isEmpty()) return;
    n.place = parallel.takeFirst();
    log(QStringLiteral("Kortti ei voimassa, tutkitaan rinnakkaispaikkan ") + n.place + QStringLiteral(" tiedot..."));
  }
}

// The NODE rows of a node key in place order, and in the same statement what
// the decision would otherwise look up one at a time for them: each row's
// place (PANIMI), the node's parallel places (NODEPA), and whether the
// sub-station's own time group (AIKARYH) and quick lines (VAPIKA) have any
// rows at all. On PostgreSQL every look-up is a round trip before the answer.
// Read once a decision; for a key without NODE rows the rest is read as before.
CardDecision::NodeSetup CardDecision::nodeSetup(const QString &key) {
  auto known = nodeSetups_.constFind(key);
  if (known != nodeSetups_.constEnd()) return *known;
  db::Database &db = s_.database();
  // Not the same as key in the first pass of a type A shift: key then ends in "A", while the time
  // group and the quick lines belong to the sub-station itself.
  const QString ownKey = (entry_.nodePrefix + card_.node).left(5);  // the sub-station's own time group and quick lines
  const QString places = db.isSqlite() ? QStringLiteral("group_concat(Paikka, char(31))")
                                       : QStringLiteral("string_agg(Paikka, chr(31))");
  // The code below reads the extras by position: 0 and 1 are the place's product and name, 2 the
  // parallel places joined by character 31, 3 the number of time group rows and 4 the number of
  // quick lines. A column added in between shifts the rest. The two question marks are both bound
  // to ownKey.
  const QStringList columns{QStringLiteral("(SELECT Tuote FROM PANIMI WHERE PANIMI.Koodi = NODE.Paikka)"),
                            QStringLiteral("(SELECT Selite FROM PANIMI WHERE PANIMI.Koodi = NODE.Paikka)"),
                            QStringLiteral("(SELECT ") + places +
                                QStringLiteral(" FROM NODEPA WHERE NODEPA.Node = NODE.Node)"),
                            QStringLiteral("(SELECT COUNT(*) FROM AIKARYH WHERE AikaRyhma = ?)"),
                            QStringLiteral("(SELECT COUNT(*) FROM VAPIKA WHERE VAPIKA.Node = ?)")};
  QList<QVariantList> extras;
  NodeSetup setup;
  setup.rows = db::Table(db, QStringLiteral("NODE"))
                   .rowsWithKey(QStringLiteral("Node;Paikka"), {key}, columns, {ownKey, ownKey}, extras);
  for (int i = 0; i < setup.rows.size(); ++i) {
    const QString place = setup.rows[i].text(QStringLiteral("Paikka"));
    // Selite is required: null means the place has no row.
    if (!places_.contains(place))
      places_.insert(place, extras[i][1].isNull() ? PlaceRow{} : PlaceRow{extras[i][0].toString(), extras[i][1].toString()});
  }
  // The last three values depend on the node key and ownKey and not on the single row, so the
  // first row speaks for all. Without rows, parallel and quickLines stay unset, which tells
  // placeLoop() and findShiftOfVisit() to ask the database themselves.
  if (!extras.isEmpty()) {
    const QVariantList &x = extras.first();
    QStringList parallel = x[2].isNull() ? QStringList() : x[2].toString().split(QChar(31));
    parallel.sort();  // the order of the index (binary, as the field is stored)
    setup.parallel = parallel;
    // An empty list in the cache means "read, nothing there". CheckTimeGroup() then answers 1
    // without a query, and timeGroupRule() takes that as no restriction by the sub-station.
    if (x[3].toLongLong() == 0 && !timeGroups_.contains(ownKey)) timeGroups_.insert(ownKey, {});
    setup.quickLines = x[4].toLongLong() > 0;
  }
  nodeSetups_.insert(key, setup);
  return setup;
}

QStringList CardDecision::readParallelPlaces(const QString &key) {
  QStringList places;
  for (const db::Row &r :
       db::Table(s_.database(), QStringLiteral("NODEPA")).rowsWithKey(QStringLiteral("Node;Paikka"), {key}))
    places << r.text(QStringLiteral("Paikka"));
  return places;
}

// Returns nothing both when the card has no right to the place and when the read failed, so
// placeLoop() goes on to the next place in either case; a failure goes to the error log.
std::optional<db::Row> CardDecision::FindCardPlace(const QString &shortNumber, const QString &place) {
  try {
    db::Savepoint guard(s_.database());  // a failed look-up is no right, not the end of the decision
    auto row = db::Table(s_.database(), KORTTIPA::table).findKey(QStringLiteral("KorttiLyh;Paikka"), {shortNumber, place});
    guard.release();
    if (row) log(QStringLiteral("Kortti, paikka löytyi..."));
    return row;
  } catch (const db::DbError &e) {
    s_.errorLog(QStringLiteral("VIRHE : KorttiPa, ") + e.text());
    return std::nullopt;
  }
}

// ---- time groups ----

int CardDecision::CheckTimeGroup(const QString &group, const QString &day, const QTime &time) {
  // Returns 0 when the time fits a row of the day, 1 when the day has no rows and 2 when it has
  // some but none fits. With rows 08:00-12:00 and 14:00-18:00, 12:00 gives 0, as both ends belong
  // to the span, and 13:00 gives 2. The code is set to 3 before the search and is still 3 after a
  // 0; the steps that follow replace it.
  w_.verdict.code = Decision::NoValidTime;
  // All days of a group in one read, kept for the decision: the retry with day
  // "0" and the next place with the same group read nothing more.
  auto cached = timeGroups_.find(group);
  if (cached == timeGroups_.end())
    cached = timeGroups_.insert(group, db::Table(s_.database(), QStringLiteral("AIKARYH"))
                                           .rowsWithKey(QStringLiteral("AikaRyhma;PvNro;AlkuAika"), {group}));
  bool any = false;
  for (const db::Row &r : *cached) {
    if (r.text(QStringLiteral("PvNro")) != day) continue;
    any = true;
    const QTime start = r.time(QStringLiteral("AlkuAika")), end = r.time(QStringLiteral("LoppuAika"));
    log(QStringLiteral("Aika=") + hms(time) + QStringLiteral(" -> ") + hms(start) + QStringLiteral(" - ") + hms(end));
    if (start <= time && time <= end) return 0;
  }
  return any ? 2 : 1;
}

// Day "0" holds the general hours and is asked just when the date's own day has no rows (1). A
// time outside the day's own rows (2) stays refused, so shorter hours on one day are not widened
// by the general ones.
int CardDecision::CheckTimeGroupWithRetry(const QString &group, const QDate &date, const QTime &time) {
  const int result = CheckTimeGroup(group, dayNumber(date), time);
  return result == 1 ? CheckTimeGroup(group, QStringLiteral("0"), time) : result;
}

// ---- the validity rules of one right ----

void CardDecision::checkRight(db::Row &right, const StationCardEvent &card) {
  auto &v = w_.verdict;
  v.rightFound = true;
  // The price and product belong to the right being tried: a balance right
  // refused at an earlier place must not charge or print on the one that passes.
  w_.price.customer = w_.price.company = Money();
  w_.price.productCode.clear();
  w_.price.productName.clear();
  w_.right.cardType = right.toInt(KORTTIPA::Tyyppi);

  // The type rules do not run on this way out, so displayValues() fills in the dates and remaining
  // visits that the LCD page shows.
  if (!timeGroupRule(right, card)) {
    displayValues(right);
    return;
  }
  v.accepted = false;
  if (w_.node.options & NodeOption::NoValidity) {
    v.accepted = true;
    v.code = Decision::Accepted;
    v.mark = '*';
    log(QStringLiteral("Ala-asema ei vaadi kortin voimassaoloa!"));
    displayValues(right);
    return;
  }
  if (!repeatedFrameOrReentry(right, card)) {
    typeRules(right);
    // A card the type rules let in carries code 0 from here on, so that a
    // shift can make a new reservation for it.
    if (v.accepted) v.code = Decision::Accepted;
    log(QStringLiteral("Tyyppi : ") + w_.right.typeText);
  } else {
    displayValues(right);
  }
  // Both limits apply to period cards whose acceptance is still Normal. A repeated frame or a
  // re-entry has another kind by now and passes them untouched. A refusal by the daily limit
  // clears accepted, so the interval rule leaves its code 10 in place.
  dailyLimitRule();
  minimumIntervalRule(right);
  // Stands before the reservation and the recording, so nothing has been written for this right
  // when a fingerprint is still needed. The same card then comes again as an event with
  // fingerConfirmed and passes the rule.
  if (fingerprintRule(right)) return;
  if (v.accepted && w_.shift.have) useReservation(card);
  // Tested again because useReservation() may have taken the acceptance back.
  if (v.accepted) acceptVisit(right, card);
}

// The right's time group, and the node's own opening hours; also the adding
// reader, which takes count cards only. False when the right ends here.
bool CardDecision::timeGroupRule(const db::Row &right, const StationCardEvent &card) {
  auto &v = w_.verdict;
  int result = CheckTimeGroupWithRetry(right.text(KORTTIPA::AikaRyhma), w_.when.checkDate, w_.when.checkTime);
  // Tested before the time group's result is looked at, so a card of the wrong type at an adding
  // reader gets code 27 even outside its hours.
  if ((w_.node.options & NodeOption::Adding) &&
      cardrules::cardTypeFromValue(w_.right.cardType) != cardrules::CardType::Count) {
    v.accepted = false;
    v.kind = Acceptance::NotCharged;
    v.code = Decision::CountCardsOnly;
    log(QStringLiteral("Määrän lisäys toimii vain määräkorteilla!"));
    return false;
  }
  if (result == 0) {
    log(QStringLiteral("Aikaryhmä löytyi, onko rajoituksia..."));
    // The node's own hours can just narrow what the right allows. A result of 1, no rows at all,
    // is no restriction here, although the same result refuses the card when it comes from the
    // right's own group.
    const int own = CheckTimeGroupWithRetry((entry_.nodePrefix + card.node).left(5), w_.when.checkDate, w_.when.checkTime);
    if (own == 2) {
      log(QStringLiteral("Ala-asemakohtainen rajoitus voimassa..."));
      result = 2;
    }
  }
  if (result != 0) {
    v.code = Decision::NoValidTime;
    return false;
  }
  log(QStringLiteral("Aikaryhmä voimassa..."));
  return true;
}

// The same frame sent again passes uncounted; a read inside the re-entry
// window passes uncharged. True when one of them applies; otherwise the code
// is 6 and the type rules decide.
bool CardDecision::repeatedFrameOrReentry(const db::Row &right, const StationCardEvent &card) {
  auto &v = w_.verdict;
  const QDate lastDate = right.date(KORTTIPA::KayPvm);
  const QTime lastTime = right.time(KORTTIPA::KayAika);
  if (lastDate == w_.when.checkDate && repeatedFrame(right, card)) {
    v.accepted = true;
    v.kind = Acceptance::NotCounted;
    return true;
  }
  v.code = Decision::DateOrCountMismatch;
  const int ownWindow = right.isNull(KORTTIPA::UusintaAika) ? -1 : right.toInt(KORTTIPA::UusintaAika);
  // The right's own window comes first, also when it is 0; the node's is used when the field is
  // null or negative. With null on the right and 300 at the node, a last visit at 10:00:00 and a
  // check at 10:04:00 differ by 240 seconds, so the card passes uncharged.
  const int window = ownWindow >= 0 ? ownWindow : w_.node.reentrySeconds;
  // Seconds within one day, so the condition below also demands equal dates. The absolute value is
  // needed because the check time may be the start of a shift and lie before the last visit.
  const int diff = std::abs(secondsOfDay(w_.when.checkTime) - secondsOfDay(lastTime));
  if (!(lastDate.isValid() && lastDate == w_.when.checkDate && !right.isNull(KORTTIPA::KayAika) && diff <= window))
    return false;
  v.accepted = true;
  v.kind = Acceptance::NotCharged;
  w_.right.periodEnd = right.date(KORTTIPA::VoimAsti);
  log(QStringLiteral("Kortin uusinta ") + QString::number(diff) + QStringLiteral(" <= ") + QString::number(window) + ' ' +
      hms(lastTime) + QStringLiteral("<=") + hms(w_.when.checkTime));
  return true;
}

// A frame sent again is the sub-station repeating a read whose answer it did
// not get: the sequence character of the last counted visit, from the node of
// that visit, a few seconds after it. The sequence character alone comes round
// again within the day, and at another node it is another read.
bool CardDecision::repeatedFrame(const db::Row &right, const StationCardEvent &card) {
  if (card.sequence.isEmpty() || right.text(KORTTIPA::MsgNro) != card.sequence) return false;
  const QDate lastDate = right.date(KORTTIPA::KayPvm);
  const QTime lastTime = right.time(KORTTIPA::KayAika);
  if (!lastDate.isValid() || !lastTime.isValid()) return false;
  // Measured with the record time, since that is what countVisit() stores on the right; the check
  // time may belong to a shift.
  const qint64 since = QDateTime(lastDate, lastTime).secsTo(QDateTime(w_.when.recordDate, w_.when.recordTime));
  if (since < 0 || since > kRepeatedFrameSeconds) return false;
  // The right does not say which node or card made its last visit, so the statistics row tells. It
  // is found by date and time, which works because countVisit() and recordStatistics() store the
  // same record time. Someone who changes one of them must change the other.
  const QList<db::Row> visits = db::Table(s_.database(), TILASTO::table)
                                    .rowsWithKey(QStringLiteral("TapAsiNro;TapPvm;TapAika"),
                                                 {w_.card.asNo, lastDate, lastTime});
  return std::any_of(visits.begin(), visits.end(), [&](const db::Row &visit) {
    return visit.text(TILASTO::TapNode) == w_.node.key && visit.text(TILASTO::TapKortti) == card.cardNumber;
  });
}

void CardDecision::typeRules(const db::Row &right) {
  auto &v = w_.verdict;
  const cardrules::ValidityDates dates = datesOf(right);
  const QDate day = w_.when.checkDate;
  w_.right.typeText = typeName(w_.right.cardType, w_.right.typeText);
  switch (w_.right.cardType) {
    case 0: v.code = Decision::CardNotInUse; break;
    case 1:
      w_.right.periodEnd = dates.until;
      // A period card for two or more persons needs a company number on the card; with quantity 2
      // and no company the code is 18.
      if (!cardrules::periodValidOn(dates, day)) v.code = Decision::PeriodNotValid;
      else if (w_.card.quantity < 2 || !w_.card.yrNo.isEmpty()) v.accepted = true;
      else v.code = Decision::PeriodQuantityWithoutCompany;
      break;
    case 2: {
      if (w_.node.options & NodeOption::Adding) {
        // Adding is handled as a negative quantity. With an amount of 10 the quantity is -10: a
        // card with 0 visits left passes the test below, as 0 is not less than -10, and
        // countVisit() raises the total by 10 when it subtracts the quantity.
        w_.card.quantity = -w_.node.addAmount;
        log(QStringLiteral("Lisätään kortille määrä: ") + QString::number(w_.node.addAmount));
      }
      if (dates.bothSet()) w_.right.periodEnd = dates.until;
      const int remaining = remainingOn(right);
      w_.right.remaining = remaining;
      if (!cardrules::datesAllowOn(dates, day)) v.code = Decision::CountDatesNotValid;
      else if (remaining < w_.card.quantity) v.code = Decision::CountUsedUp;
      else v.accepted = true;
      break;
    }
    case 3:
      w_.right.periodEnd = dates.until;
      balanceTest(right);
      break;
    default: break;  // code stays 6
  }
}

// The daily limit of period cards (KausiVrk): code 10 only for a refusal; an
// accepted card keeps code 0, which a shift needs for a new reservation.
void CardDecision::dailyLimitRule() {
  auto &v = w_.verdict;
  const int perDay = s_.params().kausiVrk;
  if (!(v.accepted && v.kind == Acceptance::Normal && perDay > 0 &&
        cardrules::cardTypeFromValue(w_.right.cardType) == cardrules::CardType::Period))
    return;
  // Counts the holder's statistics rows of the day, over all the holder's cards and places, and
  // this visit is not among them yet. With a limit of 2, one earlier row lets the card in and two
  // refuse it. A visit for several persons is one row.
  const qint64 visits = db::Table(s_.database(), TILASTO::table)
                            .count(QStringLiteral("TapAsiNro;TapPvm;TapAika"), {w_.card.asNo, w_.when.checkDate});
  v.accepted = visits < perDay;
  if (!v.accepted) v.code = Decision::DailyVisitsFull;
}

// The minimum interval of period cards (KAikaRaja), in whole minutes.
void CardDecision::minimumIntervalRule(const db::Row &right) {
  auto &v = w_.verdict;
  const int limit = s_.params().kAikaRaja;
  const QDate lastDate = right.date(KORTTIPA::KayPvm);
  if (!(v.accepted && limit > 0 && v.kind == Acceptance::Normal &&
        cardrules::cardTypeFromValue(w_.right.cardType) == cardrules::CardType::Period && lastDate.isValid()))
    return;
  const QTime lastTime = right.time(KORTTIPA::KayAika);
  // A last visit without a time counts from midnight of its day.
  const QDateTime last(lastDate, lastTime.isValid() ? lastTime : QTime(0, 0));
  // The distance is measured from the real time of the read, not from a shift's start, and rounded
  // to whole minutes before the comparison. With a limit of 2, 89 seconds round to 1 and are
  // refused, while 90 seconds (1.5) round to 2 and pass; 150 seconds (2.5) also give 2.
  const double minutes = std::nearbyint(last.secsTo(w_.when.startedAt) / 60.0);  // halves to even
  if (minutes >= limit) return;
  v.accepted = false;
  v.kind = Acceptance::NotCharged;
  v.code = Decision::NoReentryYet;
  log(QStringLiteral("Kortin aikaraja estää käynnin ") + QString::number(std::abs(int(minutes))) + QStringLiteral(" <= ") +
      QString::number(limit));
}

// A right that needs a fingerprint at a node that asks for it goes to the
// fingerprint program first. True when the decision ends here.
bool CardDecision::fingerprintRule(const db::Row &right) {
  auto &v = w_.verdict;
  const bool required = right.toInt(KORTTIPA::Sormi) == 1;
  if (!(s_.params().finger && required && (w_.node.options & NodeOption::Fingerprint) && !entry_.fingerConfirmed))
    return false;
  v.accepted = false;
  v.kind = Acceptance::Fingerprint;
  v.code = Decision::FingerprintNeeded;
  // Ends the search, so that no parallel place without the fingerprint demand lets the card in
  // instead.
  v.decided = true;
  return true;
}

void CardDecision::acceptVisit(db::Row &right, const StationCardEvent &card) {
  auto &v = w_.verdict;
  v.decided = true;
  v.mark = '*';
  if (v.code != Decision::NewReservation) v.code = Decision::Accepted;
  // The relay time is set here and nowhere else in the decision, so a verdict that did not come
  // through acceptVisit() answers with an empty one.
  v.relayTime = QString::number(w_.node.relaySeconds);
  recordVisit(right, card);
}

// Fills the display values for a right whose type rules were not run. Remaining visits are worked
// out just while the value is still negative, so one found earlier is kept. The balance is left
// out, since readHolder() and readPayers() supply it.
void CardDecision::displayValues(const db::Row &right) {
  const cardrules::ValidityDates dates = datesOf(right);
  w_.right.cardType = right.toInt(KORTTIPA::Tyyppi);
  if (cardrules::cardTypeFromValue(w_.right.cardType) == cardrules::CardType::Period) w_.right.periodEnd = dates.until;
  if (cardrules::cardTypeFromValue(w_.right.cardType) == cardrules::CardType::Count) {
    if (dates.bothSet()) w_.right.periodEnd = dates.until;
    if (w_.right.remaining < 0) w_.right.remaining = remainingOn(right);
  }
  if (cardrules::cardTypeFromValue(w_.right.cardType) != cardrules::CardType::Balance)
    w_.right.typeText = typeName(w_.right.cardType, w_.right.typeText);
}

// ---- balance cards ----

void CardDecision::balanceTest(const db::Row &right) {
  auto &v = w_.verdict;
  auto &p = w_.price;
  db::Database &db = s_.database();
  // The product is taken from the shift, then from the node row, then from the place. If none of
  // them names one, or the product has no price, the card is refused with code 26 before a price
  // is worked out.
  QString product = !w_.shift.product.isEmpty() ? w_.shift.product : w_.node.product;
  if (product.isEmpty()) product = w_.node.placeProduct;
  log(QStringLiteral("Tuote=") + product);
  std::optional<db::Row> item;
  if (!product.isEmpty()) item = db::Table(db, QStringLiteral("KASTUOTE")).findKey(QStringLiteral("IDXKoodi"), {product});
  if (!item || item->isNull(QStringLiteral("THinta"))) {
    v.code = Decision::BalanceProductMissing;
    return;
  }
  p.productCode = product;
  p.productName = item->text(QStringLiteral("TNimi"));
  const int participation = item->toInt(QStringLiteral("TYriOsallistuu"));
  const Money listPrice = Money::fromStored(item->value(QStringLiteral("THinta")));
  log(QStringLiteral("Tuote=") + product + QStringLiteral(" Hinta=") + listPrice.plainText() +
      QStringLiteral(" LajiKerroin=") + QString::number(p.factor, 'f', 2) + QStringLiteral(" % Yr.Osall: ") +
      QString::number(participation));
  // The shift's factor comes before the discount, so a discount by percentage applies to the price
  // already adjusted for the shift.
  Money price = listPrice.percent(p.factor);

  const QString group = readPayers();
  price = ApplyBalanceDiscount(w_.card.asNo, product, price, group);
  const cardrules::PriceSplit split = cardrules::splitPrice(price, p.shareRate, participation == 1);
  p.customer = split.customer;
  p.company = split.company;
  log(QStringLiteral("AsSaldo=") + p.balance.plainText() + QStringLiteral(" AsOsuus=") +
      QString::number(p.shareRate, 'f', 2) + QStringLiteral(" % AsHinta=") + p.customer.plainText() +
      QStringLiteral(" YrHinta=") + p.company.plainText());
  // The balance is compared with the holder's share alone; the company's share is recorded in the
  // statistics but has no part in this test. The right's dates are looked at last, so a card short
  // of money gets the balance code even when its dates are out as well.
  if (price > Money() && cardrules::balanceCovers(p.balance, p.customer)) {
    if (!cardrules::datesAllowOn(datesOf(right), w_.when.checkDate)) v.code = Decision::CountDatesNotValid;
    else v.accepted = true;
  } else if (v.code < Decision::NoBalance) {
    v.code = Decision::NoBalance;
  }
}

// The holder's balance and customer group, and the share of the price the
// holder pays when a company takes part. Returns the group.
QString CardDecision::readPayers() {
  auto &p = w_.price;
  QString group;
  p.balance = Money();
  if (auto holder = customer(w_.card.asNo)) {
    group = holder->text(ASIAKAS::AsRyhma);
    p.balance = Money::fromStored(holder->value(ASIAKAS::Laskutettu));
  }
  // 100 is the share when the card has no company, the company is not found, or its rate field is
  // null.
  p.shareRate = 100;
  if (!w_.card.yrNo.isEmpty()) {
    auto company = customer(w_.card.yrNo);
    if (company && !company->isNull(ASIAKAS::LaskutettuEdVuosi)) p.shareRate = company->toDouble(ASIAKAS::LaskutettuEdVuosi);
  }
  return group;
}

Money CardDecision::ApplyBalanceDiscount(const QString &holder, const QString &product, Money price, const QString &group) {
  db::Database &db = s_.database();
  const QList<db::Row> rules = db::Table(db, QStringLiteral("SALDOALE"))
                                   .rowsWithKey(QStringLiteral("Tuote;AsRyhma;Luokka01;Luokka02;VoimAlkaen"), {product});
  // Weekday bits: Sunday 1, Monday 2, ... Saturday 64.
  const int dayBit = 1 << (w_.when.checkDate.dayOfWeek() % 7);
  for (const db::Row &r : rules) {
    const QString ruleGroup = r.text(QStringLiteral("AsRyhma")).trimmed();
    // A rule without a customer group fits each holder; one with a group fits just the holders of
    // that group.
    if (!ruleGroup.isEmpty() && ruleGroup != group) continue;
    // A rule needs all four limits. One with a missing date or time is passed over, not read as
    // open-ended.
    if (r.isNull(QStringLiteral("VoimAlkaen")) || r.isNull(QStringLiteral("VoimAsti")) ||
        r.isNull(QStringLiteral("KloAlkaen")) || r.isNull(QStringLiteral("KloAsti")))
      continue;
    const QDate from = r.dateTime(QStringLiteral("VoimAlkaen")).date(), to = r.dateTime(QStringLiteral("VoimAsti")).date();
    if (w_.when.checkDate < from || w_.when.checkDate > to) continue;
    if (w_.when.checkTime < r.time(QStringLiteral("KloAlkaen")) || w_.when.checkTime > r.time(QStringLiteral("KloAsti")))
      continue;
    const QString c1 = r.text(QStringLiteral("Luokka01")), c2 = r.text(QStringLiteral("Luokka02"));
    // The customer class is tested when the rule names both class fields; a rule with just one of
    // them filled in is treated as having none.
    if (!c1.isEmpty() && !c2.isEmpty() &&
        !db::Table(db, QStringLiteral("ASLUOKKA")).findKey(QStringLiteral("Asno;Luokka01;Luokka02"), {holder, c1, c2}))
      continue;
    // The days are added up in one number: 62 is Monday to Friday (2+4+8+16+32) and 65 is Saturday
    // and Sunday (64+1).
    if (!(r.toInt(QStringLiteral("Paivat")) & dayBit)) continue;
    const int type = r.toInt(QStringLiteral("Tyyppi"));
    if (type == 0) {
      const double multiplier = cardrules::discountMultiplier(r.value(QStringLiteral("Hintakerroin")));
      price = price.percent(multiplier);
      log(QStringLiteral("Ale=") + QString::number(multiplier) + QStringLiteral(" % Hinta=") + price.plainText());
    } else if (type == 1) {
      const Money off = Money::fromStored(r.value(QStringLiteral("AleSumma")));
      price -= off;
      log(QStringLiteral("Ale=") + off.plainText() + QStringLiteral(" Eur Hinta=") + price.plainText());
    }
    // Reached for an unknown rule type too: such a rule changes nothing but still keeps the later
    // ones from being tried. Which of several matching rules wins is thus decided by the key order
    // of the read.
    break;  // the first matching rule ends the search
  }
  return std::max(price, Money());  // a discount takes the price to nothing at most
}

// ---- recording an accepted visit ----

// Begins the decision's transaction before its first write (PostgreSQL), and
// notes the row in the outcome.
void CardDecision::willWrite(const QString &table) {
  // On SQLite decide() has already begun the transaction, and after the first write the same holds
  // on PostgreSQL, so later calls just note the table. A write made without this call first would
  // fall outside the transaction on PostgreSQL.
  if (work_ && !*work_) work_->emplace(s_.database());
  if (!table.isEmpty()) out_.rowsWritten << table;
}

// Writes what an accepted visit leaves behind. A keyed work code is stored first and for each kind
// of acceptance, so a re-entry still logs working time. The rest is for Normal visits: the right
// is changed unless the node does not charge, and one history row goes either to the added visits
// or to the statistics.
void CardDecision::recordVisit(db::Row &right, const StationCardEvent &card) {
  if (!card.workCode.isEmpty()) recordWorkTime(card);
  if (w_.verdict.kind != Acceptance::Normal) return;
  const bool adding = w_.node.options & NodeOption::Adding;
  if (!(w_.node.options & NodeOption::NoCharge)) countVisit(right, card);
  if (adding) recordAddedVisits(right);
  else recordStatistics(card);
}

void CardDecision::recordWorkTime(const StationCardEvent &card) {
  db::Database &db = s_.database();
  // The code is stored three characters wide and aligned right: "7" becomes two spaces and "7",
  // and "1234" is cut to "123". The look-up and the new row use the same form.
  const QString code = card.workCode.left(3).rightJustified(3, ' ');
  auto described = db::Table(db, QStringLiteral("TYOMAARE")).findKey(QStringLiteral("Koodi"), {code});
  w_.workText = described ? described->text(QStringLiteral("Selite")).left(30) : QStringLiteral("Koodi tuntematon");
  db::Table work(db, QStringLiteral("TYOSEURA"));
  db::Row row = work.newRow();
  row.set(QStringLiteral("KorttiLyh"), w_.card.shortNumber)
      .set(QStringLiteral("Pvm"), Clock::today())
      .set(QStringLiteral("Aika"), Clock::now().time())
      .set(QStringLiteral("AsNo"), w_.card.asNo)
      .set(QStringLiteral("TyoMaare"), code);
  willWrite(QStringLiteral("TYOSEURA"));
  work.append(row);
}

// The right counts the visit (or, at an adding reader, the visits added), and
// a balance card pays.
void CardDecision::countVisit(db::Row &right, const StationCardEvent &card) {
  if (w_.node.options & NodeOption::Adding) {
    // The quantity is negative here, so subtracting it raises the number bought: 5 with quantity
    // -10 becomes 15. The last visit's date and time stay as they were, because adding visits is
    // not a visit.
    right.set(KORTTIPA::KayntiLkm, right.toInt(KORTTIPA::KayntiLkm) - w_.card.quantity);
  } else {
    right.set(KORTTIPA::KayPvm, w_.when.recordDate)
        .set(KORTTIPA::KayAika, w_.when.recordTime)
        .set(KORTTIPA::KaytyLkm, right.toInt(KORTTIPA::KaytyLkm) + w_.card.quantity);
  }
  // Keeps the displayed number in step with the row. Three visits left and a quantity of 1 give 2;
  // at an adding reader 0 left and -10 give 10. A negative value, which marks a number not worked
  // out, stays as it is for an ordinary visit.
  if (w_.right.remaining >= w_.card.quantity) w_.right.remaining -= w_.card.quantity;
  // repeatedFrame() compares the next read with this character to recognise a frame that was sent
  // again.
  right.set(KORTTIPA::MsgNro, card.sequence);
  willWrite(KORTTIPA::table);
  db::Table(s_.database(), KORTTIPA::table).post(right);
  // After the post and with the same row object, so the web copy gets the counts just stored.
  if (s_.settings().internetSaveData) mirrorRight(right);
  if (cardrules::cardTypeFromValue(w_.right.cardType) == cardrules::CardType::Balance) debitBalance();
}

void CardDecision::recordAddedVisits(const db::Row &right) {
  db::Table history(s_.database(), QStringLiteral("KOSEU"));
  db::Row row = history.newRow();
  // The right already holds the new total, so this is the number after the adding. The number
  // before it is had by adding the negative quantity: with 15 bought, 5 used and 10 just added,
  // left is 10 and the earlier value 0.
  const int left = right.toInt(KORTTIPA::KayntiLkm) - right.toInt(KORTTIPA::KaytyLkm);
  row.set(QStringLiteral("KorttiLyh"), right.text(KORTTIPA::KorttiLyh))
      .set(QStringLiteral("Paikka"), right.text(KORTTIPA::Paikka))
      .set(QStringLiteral("AsNo"), w_.card.asNo)
      .set(QStringLiteral("Pvm"), Clock::today())
      .set(QStringLiteral("Aika"), Clock::now().time())
      .set(QStringLiteral("VoimAlkaen"), right.value(KORTTIPA::VoimAlkaen))
      .set(QStringLiteral("VoimAsti"), right.value(KORTTIPA::VoimAsti))
      .set(QStringLiteral("Jaljella"), left)
      .set(QStringLiteral("EdelJaljella"), left + w_.card.quantity)
      .set(QStringLiteral("Hinta"), 0.0)
      .set(QStringLiteral("Tunnus"), QStringLiteral("Tessera"))
      .set(QStringLiteral("Huom"), QStringLiteral("Lisäävälukija"))
      .set(QStringLiteral("Tyyppi"), right.toInt(KORTTIPA::Tyyppi));
  willWrite(QStringLiteral("KOSEU"));
  history.append(row);
}

void CardDecision::recordStatistics(const StationCardEvent &card) {
  // Both tables take the same row. The web copy stands last in the list, so leaving the loop when
  // it is switched off skips nothing else.
  for (const QString &tableName : {TILASTO::table, QStringLiteral("ZNetTila")}) {
    if (tableName == QLatin1String("ZNetTila") && !s_.settings().internetSaveData) break;
    db::Table visits(s_.database(), tableName);
    db::Row row = visits.newRow();
    row.set(TILASTO::TapPvm, w_.when.recordDate)
        .set(TILASTO::TapAika, w_.when.recordTime)
        .set(TILASTO::TapPaikka, w_.node.statPlace)
        .set(TILASTO::TapKortti, card.cardNumber)
        .set(TILASTO::TapAsiNro, w_.card.asNo)
        .set(TILASTO::TapYriNro, w_.card.yrNo)
        .set(TILASTO::TapTyyppi, w_.right.cardType)
        .set(TILASTO::TapNode, w_.node.key)
        .set(TILASTO::TapVara, w_.card.quantity)
        .set(TILASTO::TapAsiSum, w_.price.customer.stored())
        .set(TILASTO::TapYriSum, w_.price.company.stored());
    willWrite(tableName);
    visits.append(row);
  }
}

void CardDecision::debitBalance() {
  db::Database &db = s_.database();
  const QDateTime now = Clock::now();
  willWrite(ASIAKAS::table);
  // Relative to the balance stored when the row is written: a charge that a desk
  // committed after this decision read the balance stays charged.
  QSqlQuery &debit = db.run(
      QStringLiteral("UPDATE ASIAKAS SET Laskutettu = COALESCE(Laskutettu, 0) - ?, AikaLeima = ? WHERE AsNo = ?"),
      {w_.price.customer.stored(), db::dateTimeText(now), w_.card.asNo});
  // When no row was changed, the balance stays as it was read before and the web copy is left
  // alone.
  const int changed = debit.numRowsAffected();
  debit.finish();
  if (changed != 1) return;
  // Read again past the cache, and put into it, so that the LCD page, the receipt and a later
  // readHolder() show what is really left.
  const std::optional<db::Row> holder = rereadCustomer(w_.card.asNo);
  if (!holder) return;
  const Money left = Money::fromStored(holder->value(ASIAKAS::Laskutettu));
  w_.price.balance = left;
  log(QStringLiteral("AsSaldo jäljellä=") + left.plainText());
  if (!s_.settings().internetSaveData) return;
  db::Table web(db, QStringLiteral("ZNetAsi"));
  auto copy = web.findKey(QStringLiteral("AsNo"), {w_.card.asNo});
  // An existing copy is overwritten field by field and posted; without one a new row is appended.
  // The time stamp is set in both cases.
  db::Row row = copy ? *copy : web.newRow();
  for (const char *f :
       {"AsNo", "AsRyhma", "AsNimi", "PostiNo", "PostiToimiPaikka", "KatuOsoite1", "KatuOsoite2", "YhteysHenkilo", "PuhNo",
        "AsLasNo", "SyntymaAika", "Huomioitavaa1", "Huomioitavaa2", "Laskutettu", "LaskutettuEdVuosi", "MatkaPuh", "Email1"})
    row.set(QString::fromLatin1(f), holder->value(QString::fromLatin1(f)));
  row.set(QStringLiteral("Aikaleima"), now);
  willWrite(QStringLiteral("ZNetAsi"));
  if (copy) web.post(row);
  else web.append(row);
}

void CardDecision::mirrorRight(const db::Row &right) {
  db::Table web(s_.database(), QStringLiteral("ZNetKoPa"));
  const QString shortNo = right.text(KORTTIPA::KorttiLyh), place = right.text(KORTTIPA::Paikka);
  auto copy = web.findKey(QStringLiteral("KorttiLyh;Paikka"), {shortNo, place});
  static const char *visitFields[] = {"KayntiLkm", "KaytyLkm", "KayPvm", "KayAika", "MsgNro"};
  static const char *allFields[] = {"KorttiLyh",   "Paikka",    "Tyyppi",       "VoimAlkaen", "VoimAsti", "KayntiLkm",
                                    "KaytyLkm",    "AikaRyhma", "KayPvm",       "KayAika",    "MsgNro",   "Laskutus",
                                    "UusintaAika", "Muutettu",  "MuutettuAika", "JaadytysPvm"};
  willWrite(QStringLiteral("ZNetKoPa"));
  // A copy that exists gets just the visit fields; its dates, type and time group stay as they
  // are. These are copied when the row is first made.
  if (copy) {
    for (const char *f : visitFields) copy->set(QString::fromLatin1(f), right.value(QString::fromLatin1(f)));
    copy->set(QStringLiteral("AikaLeima"), Clock::now());
    web.post(*copy);
    return;
  }
  db::Row row = web.newRow();
  for (const char *f : allFields) row.set(QString::fromLatin1(f), right.value(QString::fromLatin1(f)));
  row.set(QStringLiteral("AikaLeima"), Clock::now());
  web.append(row);
}

// ---- the answer ----

void CardDecision::answer(const StationCardEvent &card, const QString &body, int code) {
  // The reservation program gets its answer as a bus message with the body, short number, verdict
  // text and code, and no frame is made for a sub-station. "OK" stands for code 0 alone; code 16
  // comes with its own text, so the receiver has to look at the code to see that the card was let
  // in.
  if (entry_.origin == QLatin1String("AI")) {
    const QString verdict = code == 0 ? QStringLiteral("OK") : RefusalText(code);
    out_.reply = BusOutput{QStringLiteral("Crd"), entry_.sender,
                           body + '^' + w_.card.shortNumber + '^' + verdict + '^' + QString::number(code)};
    return;
  }
  StationAnswer a;
  // After a confirmed fingerprint the answer goes to the node's LCD address when there is one,
  // otherwise to the sub-station that read the card. SendStationAnswer() later chooses between bus
  // and serial line by the origin and destination set here.
  a.to = entry_.fingerConfirmed && !w_.node.lcdAddress.isEmpty() ? w_.node.lcdAddress : card.node;
  a.code = code;
  a.busDestination = entry_.sender;
  a.origin = entry_.origin;
  a.body = body;
  a.type = card.type;
  a.sequence = card.sequence;
  out_.answer = a;
}

}  // namespace porvali
