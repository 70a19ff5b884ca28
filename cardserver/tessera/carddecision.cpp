#include "carddecision.h"

#include <cmath>
#include <exception>

#include "answers.h"
#include "answerwriter.h"
#include "busmessage.h"
#include "clock.h"
#include "database.h"
#include "lcdpages.h"
#include "param.h"
#include "table.h"
#include "tesseracore.h"
#include "tickets.h"
#include "values.h"
#include "windowmsg.h"

namespace porvali {

namespace {

QString money(qint64 cents) { return QString::number(cents / 100.0, 'f', 2); }
qint64 toCents(double euros) { return std::llround(euros * 100.0); }
int secondsOfDay(const QTime &t) { return t.hour() * 3600 + t.minute() * 60 + t.second(); }
QString hms(const QTime &t) { return t.toString(QStringLiteral("hh:mm:ss")); }

}  // namespace

QueueEntry QueueEntry::parse(const QString &entry, const QString &serverNo) {
  QueueEntry e;
  e.nodePrefix = serverNo;
  const QStringList parts = entry.split('^');
  if (!entry.contains('^') || parts.size() < 5) {
    e.frame = parts.first();
    return e;
  }
  e.frame = parts[0];
  e.origin = parts[1].left(5);
  e.sender = parts[2].left(16);
  e.nodeText = parts[3].left(5);
  e.text = parts[4].left(25);
  e.fingerTarget = parts.size() > 5 ? parts[5] : QString();
  const bool knownOrigin = e.origin == QLatin1String("ETA") || e.origin == QLatin1String("AI") ||
                           e.origin == QLatin1String("FI");
  if (knownOrigin && e.nodeText != QLatin1String("-")) e.nodePrefix = e.nodeText;
  if (e.origin == QLatin1String("FI")) {
    e.fingerConfirmed = true;
    e.sender = e.text.left(16);
  }
  if (e.text.isEmpty() || e.text == QLatin1String("-")) e.text = e.sender;
  return e;
}

void CardDecision::log(const QString &line) { core_.AddLog(line); }

void CardDecision::run(const QString &raw) {
  w_ = DecisionWork();
  const QueueEntry entry = QueueEntry::parse(raw, core_.settings().serverNo);
  core_.lastOrigin = entry.origin;
  entry_ = entry;
  log(QStringLiteral("Käsitellään=") + entry.frame);
  const StationCardEvent card = ParseStationFrame(entry.frame, core_.settings().cardNumbers);
  if (!core_.CheckDatabase()) {
    log(QStringLiteral("Yhteys tietokantaserveriin ei aukea..."));
    answer(entry, card, MissingDatabaseBody(card.type), 1);
    return;
  }
  try {
    if (card.isMotion()) {
      log(QStringLiteral("Liiketunnistin : ") + card.motionPayload);
      core_.SendMotion(entry.nodePrefix + card.node, card.motionPayload);
      return;
    }
    // The decision's writes go in together or not at all; the answer follows the commit.
    db::Transaction work(core_.database());
    work_ = &work;
    decide(entry, card);
  } catch (const std::exception &e) {
    work_ = nullptr;
    core_.AddErrorLog(QStringLiteral("VIRHE : ") + QString::fromUtf8(e.what()));
  }
}

// ---- the steps of one decision ----

void CardDecision::decide(const QueueEntry &entry, const StationCardEvent &card) {
  w_.startedAt = Clock::now();
  w_.checkDate = w_.recordDate = w_.startedAt.date();
  w_.checkTime = w_.recordTime = w_.startedAt.time();
  w_.quantity = card.quantity;
  w_.shortNumber = card.shortNumber;
  w_.cardNumber = card.cardNumber;

  log(QStringLiteral("Kortti=") + card.cardNumber + QStringLiteral(" Lyhythaku=") + card.shortNumber);
  log(QStringLiteral("Sali=") + card.companyNumber + QStringLiteral(" Node=") + entry.nodePrefix + card.node);
  if (!card.pin.isEmpty()) log(QStringLiteral("Pin-koodi:=") + card.pin);
  if (!card.workCode.isEmpty())
    log(QStringLiteral("Työaikaseuranta, Koodi=") + card.workCode + '/' + card.workExtra);

  if (findCard(card)) {
    findShiftOfVisit(entry, card);
    nodePasses(entry, card);
  }
  // PIN: only a keyed PIN is tested, and only for a card that would pass.
  if (isAcceptedCode(w_.code) && !w_.pinCode.isEmpty() && !card.pin.isEmpty() && w_.pinCode != card.pin) {
    w_.code = 22;
    w_.relayTime.clear();
    w_.mark = 'V';
  }
  if (w_.code != 0 && w_.code != 14 && w_.code != 16) w_.mark = 'V';

  if (work_) {
    work_->commit();
    work_ = nullptr;
  }

  AnswerFlags flags;
  flags.relayTime = w_.relayTime;
  flags.beep = w_.beep;
  flags.rightFound = w_.rightFound;
  flags.light = w_.light;
  flags.lightTime = w_.lightTime;
  flags.mark = w_.mark;
  flags.code = w_.code;
  answer(entry, card, AnswerBody(card.type, flags), w_.code);
  if (w_.code == 21) askFingerprint(entry, card);
  if (card.type == QLatin1String("D") && (w_.options & NodeOption::Lcd)) queueLcdPage(entry, card);
  showOnDisplay();
  if (w_.receipt && w_.accepted && isAcceptedCode(w_.code)) printReceipt(entry);
  afterDecision(card);
}

// ---- displays ----

void CardDecision::readHolder(bool withNotes) {
  if (!w_.holderName.isEmpty() || w_.asNo.isEmpty()) return;
  auto holder = db::Table(core_.database(), QStringLiteral("ASIAKAS")).findKey(QStringLiteral("AsNo"), {w_.asNo});
  if (!holder) return;
  w_.holderName = holder->text(QStringLiteral("AsNimi")).left(40);
  w_.balanceCents = toCents(holder->toDouble(QStringLiteral("Laskutettu")));
  if (withNotes) {
    const QString second = holder->text(QStringLiteral("Huomioitavaa2"));
    w_.notes = (holder->text(QStringLiteral("Huomioitavaa1")) + (second.isEmpty() ? QString() : ' ' + second)).left(80);
  }
}

QString CardDecision::placeName(const QString &code) {
  auto row = db::Table(core_.database(), QStringLiteral("PANIMI")).findKey(QStringLiteral("Koodi"), {code});
  return row ? row->text(QStringLiteral("Selite")).left(35) : QString();
}

void CardDecision::queueLcdPage(const QueueEntry &entry, const StationCardEvent &card) {
  readHolder(false);
  const QString place = placeName((w_.options & NodeOption::LcdStatPlace) ? w_.statPlace : w_.lastPlace);
  if (w_.options & NodeOption::AllPlacesOnLcd) {
    BuildPlacePages(w_.holderName);
    return;
  }
  LcdPageInput in;
  in.cardType = w_.cardType;
  // The same decimal separator as on the receipts.
  in.balanceText = w_.cardType == 3 && core_.settings().lcdDisplaySaldo && w_.showBalance
                       ? AmountText(w_.balanceCents).trimmed()
                       : QString();
  in.line1 = w_.code > 0 && w_.code != 16
                 ? (w_.shortNumber.mid(w_.shortNumber.indexOf('/') + 1, 4) + '*' + RefusalText(w_.code)).left(40)
                 : w_.holderName;
  in.lcdAddress = w_.lcdAddress.isEmpty() ? card.node : w_.lcdAddress;
  in.width = w_.width;
  in.lcdTime = core_.settings().lcdTime;
  in.remaining = w_.remaining;
  in.placeName = place;
  in.date = w_.periodEnd;
  if (!w_.workText.isEmpty())
    in.workLine = w_.workText + ' ' + Clock::today().toString(QStringLiteral("dd.MM.yyyy")) + ' ' +
                  Clock::now().toString(QStringLiteral("hh:mm:ss"));
  const QString page = BuildLcdPage(in);
  if (entry.origin == QLatin1String("AI")) return;
  if (core_.LcdQueue.isEmpty() && !core_.TimerLcd.isActive()) {
    int interval = 3000;
    if (!entry.origin.isEmpty() && entry.origin != QLatin1String("FI")) interval = 10;
    else if (isAcceptedCode(w_.code)) interval = core_.settings().lcdTimeDelay;
    else if (w_.code == 21) interval = 1000;
    core_.TimerLcd.setInterval(interval);
  }
  QString queued = page;
  queued.replace('^', '<');
  core_.LcdQueue.append(queued + '^' + entry.origin + '^' + entry.sender + '^' + QString::number(w_.code));
}

void CardDecision::BuildPlacePages(const QString &holderName) {
  const int placeholder = core_.LcdQueue.size();
  core_.LcdQueue.append(QString());
  bool replaced = false;
  const QList<db::Row> rights = db::Table(core_.database(), QStringLiteral("KORTTIPA"))
                                    .rowsWithKey(QStringLiteral("KorttiLyh;Paikka"), {w_.shortNumber});
  for (const db::Row &r : rights) {
    LcdPageInput in;
    in.cardType = r.toInt(QStringLiteral("Tyyppi"));
    in.line1 = holderName;
    in.lcdAddress = w_.lcdAddress;
    in.width = w_.width;
    in.lcdTime = core_.settings().lcdTime;
    const QDate from = r.date(QStringLiteral("VoimAlkaen")), to = r.date(QStringLiteral("VoimAsti"));
    if (in.cardType == 1) in.date = to;
    if (in.cardType == 2) {
      if (from.isValid() && to.isValid()) in.date = to;
      in.remaining = std::max(r.toInt(QStringLiteral("KayntiLkm")) - r.toInt(QStringLiteral("KaytyLkm")), 0);
    }
    const QString place = r.text(QStringLiteral("Paikka"));
    in.placeName = placeName(place);
    if (!w_.workText.isEmpty())
      in.workLine = w_.workText + ' ' + Clock::today().toString(QStringLiteral("dd.MM.yyyy")) + ' ' +
                    Clock::now().toString(QStringLiteral("hh:mm:ss"));
    const QString page = BuildLcdPage(in);
    if (place == w_.lastPlace && !replaced) {
      core_.LcdQueue[placeholder] = page;
      replaced = true;
    } else {
      core_.LcdQueue.append(page);
    }
  }
  if (!replaced) core_.LcdQueue.removeAt(placeholder);
  if (core_.LcdQueue.size() > 0 && !core_.TimerLcd.isActive()) core_.TimerLcd.setInterval(core_.settings().lcdTimeDelay);
}

void CardDecision::showOnDisplay() {
  if (!isAcceptedCode(w_.code)) return;
  const QString display = w_.visoro.trimmed();
  if (display.isEmpty() || display == QLatin1String("-") || display.compare(QLatin1String("X"), Qt::CaseInsensitive) == 0)
    return;
  const bool nameKnown = !w_.holderName.isEmpty();
  readHolder(true);
  if (w_.holderName.isEmpty()) return;
  QString company;
  if (!w_.yrNo.isEmpty())
    if (auto c = db::Table(core_.database(), QStringLiteral("ASIAKAS")).findKey(QStringLiteral("AsNo"), {w_.yrNo}))
      company = c->text(QStringLiteral("AsNimi"));
  const QString notes = nameKnown ? QString() : w_.notes;
  core_.bus().Send(BuildMessage(QStringLiteral("Show"), QStringLiteral("Visoro") + display, core_.bus().busName(),
                                QStringLiteral("-"), QStringLiteral("0"),
                                QStringLiteral("OK^") + w_.holderName + '^' + company + '^' + notes + '^'));
}

void CardDecision::askFingerprint(const QueueEntry &entry, const StationCardEvent &card) {
  QString target = entry.fingerTarget;
  if (target.isEmpty()) target = core_.lastFingerTarget;
  if (target.isEmpty()) target = QStringLiteral("Digito") + core_.settings().digito;
  core_.bus().Send(BuildMessage(QStringLiteral("Crd"), target, core_.bus().busName(), QStringLiteral("-"),
                                QStringLiteral("0"),
                                entry.frame + '^' + w_.shortNumber + '^' + entry.nodePrefix + '^' + entry.text));
}

bool CardDecision::findCard(const StationCardEvent &card) {
  db::Table cards(core_.database(), QStringLiteral("KORTTI"));
  std::optional<db::Row> row;
  try {
    db::Savepoint guard(core_.database());  // a failed look-up is a missing card, not the end of the decision
    row = cards.findKey(QStringLiteral("KorttiLyh"), {card.shortNumber});
    if (!row && !card.cardNumber.isEmpty()) {
      row = cards.findKey(QStringLiteral("KorttiNro"), {card.cardNumber});
      if (row && row->text(QStringLiteral("KorttiLyh")) != card.shortNumber) {
        w_.shortNumber = row->text(QStringLiteral("KorttiLyh"));
        log(QStringLiteral("Kortti=") + card.cardNumber + QStringLiteral(" Oikea lyhythaku=") + w_.shortNumber);
      }
    }
    guard.release();
  } catch (const db::DbError &e) {
    log(QStringLiteral("VIRHE : Kortti, ") + e.text());
    row.reset();
  }
  if (!row || card.shortNumber.isEmpty()) {
    w_.code = 1;
    return false;
  }
  log(QStringLiteral("Kortti löytyi..."));
  w_.asNo = row->text(QStringLiteral("AsNo"));
  w_.yrNo = row->text(QStringLiteral("YrNo"));
  w_.pinCode = row->text(QStringLiteral("PinKoodi"));
  w_.showBalance = row->toBool(QStringLiteral("NaytaSaldoLCD"));
  log(QStringLiteral("Asiakas=") + w_.asNo);
  const QString stored = row->text(QStringLiteral("KorttiNro"));
  if (stored.startsWith('A', Qt::CaseInsensitive)) {
    // A placeholder number: the first read of the card fills in the real one.
    row->set(QStringLiteral("KorttiNro"), card.cardNumber);
    cards.post(*row);
  } else if (stored != card.cardNumber) {
    w_.code = 5;
    return false;
  }
  w_.code = 2;
  return true;
}

void CardDecision::findShiftOfVisit(const QueueEntry &entry, const StationCardEvent &card) {
  Reservations reservations(core_.database(), [this](const QString &l) { log(l); });
  QString reference = card.shiftReference;
  if (reference.isEmpty() && core_.quickLinesExist) {
    if (!card.resourceNumber.isEmpty())
      log(QStringLiteral("Näppäilty ResNo=") + card.resourceNumber + QStringLiteral(" Kenttä=") +
          QString::number(card.fieldNumber));
    reference = reservations.QuickLineShift((entry.nodePrefix + card.node).left(5), card.resourceNumber, holder());
    if (!card.resourceNumber.isEmpty() && reference.isEmpty()) reference = QStringLiteral("0*0");
  }
  if (reference.isEmpty()) return;
  // A shift that is not found still applies: using a reservation on it fails.
  w_.haveShift = true;
  const QString season = Reservations::SeasonOfShift(reference, w_.checkDate);
  log(QStringLiteral("Vuoro=") + season + '/' + reference);
  w_.shift = reservations.FindShift(season, reference, w_.code);
  w_.shift.season = season;
  w_.shift.reference = reference;
  if (!w_.shift.found) {
    log(QStringLiteral("Vuoroa ") + reference + QStringLiteral(" EI LÖYDY!"));
    return;
  }
  w_.checkDate = w_.shift.start.date();
  w_.checkTime = w_.shift.start.time();
  w_.shiftPlace = w_.shift.place;
  w_.shiftMovedPlace = w_.shift.movedPlace;
  w_.shiftProduct = w_.shift.product;
  w_.shiftTypeA = w_.shift.typeA;
  w_.priceFactor = w_.shift.priceFactor;
  const QString flag = w_.shiftTypeA ? QStringLiteral("True") : QStringLiteral("False");
  if (!w_.shiftMovedPlace.isEmpty())
    log(QStringLiteral("Vuoro=") + reference + QStringLiteral(" LajiPaikka=") + w_.shiftPlace + QStringLiteral(" Paikka=") +
        w_.shiftMovedPlace + QStringLiteral(" Ale=") + flag + QStringLiteral(" TuoteRes=") + w_.shiftProduct);
  else
    log(QStringLiteral("Vuoro=") + reference + QStringLiteral(" Paikka=") + w_.shiftPlace + QStringLiteral(" Ale=") +
        flag + QStringLiteral(" TuoteRes=") + w_.shiftProduct);
}

void CardDecision::useReservation(const StationCardEvent &card) {
  Reservations reservations(core_.database(), [this](const QString &l) { log(l); });
  const bool reserveOnly = w_.options & NodeOption::NoCharge;
  const ReservationLimits limits{core_.cashCard, core_.settings().maxReservations, core_.settings().maxTimeForward};
  w_.reservation = reservations.UseReservation(w_.shift, holder(), card.resourceNumber, card.fieldNumber,
                                               w_.cardType, reserveOnly, limits, w_.code, w_.mark);
  w_.decided = true;
  w_.accepted = w_.reservation.used;
  if (reserveOnly)
    w_.kind = Acceptance::NotCounted;
  else if (w_.reservation.used)
    w_.ticketWanted = true;
  if (!w_.reservation.holderName.isEmpty()) w_.holderName = w_.reservation.holderName;
  if (w_.ticketWanted) printTicket();
}

void CardDecision::printTicket() {
  readHolder(false);
  TicketJob job;
  job.shiftReference = w_.shift.reference;
  job.customerName = w_.holderName;
  job.sender = entry_.origin.isEmpty() ? QString() : entry_.text;
  job.origin = entry_.origin;
  job.activity = w_.shift.activity;
  job.participants = w_.reservation.position;
  job.capacity = w_.shift.capacity;
  job.printerRowKey = w_.nodeKey;
  job.nodePrefix = entry_.nodePrefix;
  job.remaining = w_.remaining;  // before this visit is counted
  job.validUntil = w_.periodEnd;
  job.timeText = w_.shift.timeText;
  job.resourceName = w_.shift.resourceName;
  core_.tickets().PrintTicket(job);
}

void CardDecision::printReceipt(const QueueEntry &entry) {
  readHolder(false);
  ReceiptJob job;
  job.printerRowKey = w_.receiptNode;
  job.serverNo = core_.settings().serverNo;
  job.customerName = w_.holderName;
  job.sender = entry.sender;
  job.origin = entry.origin;
  job.balanceCents = w_.cardType == 3 ? w_.balanceCents : 0;
  job.companyCents = w_.companyCents;
  job.customerCents = w_.customerCents;
  job.productName = w_.productName;
  job.validUntil = w_.periodEnd;
  job.remaining = w_.remaining;
  if (!w_.yrNo.isEmpty())
    if (auto c = db::Table(core_.database(), QStringLiteral("ASIAKAS")).findKey(QStringLiteral("AsNo"), {w_.yrNo}))
      job.companyName = c->text(QStringLiteral("AsNimi"));
  core_.tickets().PrintReceipt(job);
}

void CardDecision::nodePasses(const QueueEntry &entry, const StationCardEvent &card) {
  const int passes = w_.shiftTypeA ? 2 : 1;
  db::Table nodes(core_.database(), QStringLiteral("NODE"));
  for (int pass = 1; pass <= passes && !w_.decided; ++pass) {
    const bool typeAPass = passes == 2 && pass == 1;
    w_.nodeKey = (entry.nodePrefix + card.node + (typeAPass ? QStringLiteral("A") : QString())).left(5);
    const QList<db::Row> rows = nodes.rowsWithKey(QStringLiteral("Node;Paikka"), {w_.nodeKey});
    if (rows.isEmpty() && pass == passes) tryNodeRow(std::nullopt, card, entry, pass, passes);
    for (const db::Row &row : rows) {
      if (w_.decided) break;
      tryNodeRow(row, card, entry, pass, passes);
    }
  }
}

void CardDecision::tryNodeRow(const std::optional<db::Row> &node, const StationCardEvent &card,
                              const QueueEntry &entry, int pass, int passes) {
  const bool typeAPass = passes == 2 && pass == 1;
  const auto text = [&](const char *f) { return node ? node->text(QString::fromLatin1(f)) : QString(); };
  const auto number = [&](const char *f) { return node ? node->toInt(QString::fromLatin1(f)) : 0; };
  w_.place = !w_.shiftPlace.isEmpty() ? w_.shiftPlace + (typeAPass ? QStringLiteral("A") : QString())
                                      : text("Paikka");
  w_.place = w_.place.left(5);
  w_.nodeProduct = text("Tuote");
  w_.statPlace = text("TilastoPaikka");
  w_.relaySeconds = number("VetoAika");
  w_.reentrySeconds = number("UusintaAika");
  w_.beep = node ? node->toBool(QStringLiteral("Beep")) : true;
  w_.options = number("Toiminto");
  w_.lightTime = number("Toiminto2");
  w_.addAmount = number("LisaaMaara");
  w_.visoro = text("Visoro");
  w_.soundOk = text("AaniHyvaksytty");
  w_.soundRefused = text("AaniHylatty");
  w_.receiptNode = text("KuittiNode");
  const QString lcdNode = text("LcdNode");
  w_.lcdAddress = lcdNode.size() == 1 ? lcdNode : card.node;
  w_.light = w_.options & NodeOption::LightOff;
  if (w_.options & NodeOption::Wide) w_.width = 40;
  w_.receipt = (w_.options & NodeOption::Receipt) && !w_.haveShift;
  if (w_.options & NodeOption::Picture) core_.SendMotion(entry.nodePrefix + card.node, QStringLiteral("LP1"));

  log(QStringLiteral("Paikka=") + w_.shortNumber + QStringLiteral(" - ") + w_.place + QStringLiteral(" Tilasto=") +
      w_.statPlace);
  if (!card.place.isEmpty()) {
    w_.place = card.place;
    if (w_.statPlace.isEmpty()) w_.statPlace = card.place;
    log(QStringLiteral("Syötetty paikka=") + w_.place + QStringLiteral(" Määrä=") + QString::number(w_.quantity));
  }
  w_.placeProduct.clear();
  if (auto placeRow = db::Table(core_.database(), QStringLiteral("PANIMI")).findKey(QStringLiteral("Koodi"), {w_.place}))
    w_.placeProduct = placeRow->text(QStringLiteral("Tuote"));
  if (w_.statPlace.isEmpty()) w_.statPlace = w_.place;
  log(QStringLiteral("Paikka=") + w_.place + QStringLiteral(" Tilasto=") + w_.statPlace +
      QStringLiteral(" Paikan tuote=") + w_.placeProduct);
  placeLoop(card, entry, pass, passes);
}

void CardDecision::placeLoop(const StationCardEvent &card, const QueueEntry &entry, int pass, int passes) {
  QStringList parallel;
  if (w_.options & NodeOption::ParallelPlaces) {
    for (const db::Row &r : db::Table(core_.database(), QStringLiteral("NODEPA"))
                                .rowsWithKey(QStringLiteral("Node;Paikka"), {w_.nodeKey}))
      parallel << r.text(QStringLiteral("Paikka"));
  }
  bool movedPending = !w_.shiftMovedPlace.isEmpty();
  for (;;) {
    log(QStringLiteral("Node=") + w_.nodeKey + QStringLiteral(" Paikka=") + w_.place + QStringLiteral(" Kierros=") +
        QString::number(pass) + '/' + QString::number(passes));
    w_.lastPlace = w_.place;
    if (auto right = FindCardPlace(w_.shortNumber, w_.place)) checkRight(*right, card, entry);
    if (w_.decided) return;
    if (movedPending) {  // the activity's place came first; the resource's own place once more
      movedPending = false;
      w_.place = w_.shiftMovedPlace;
      continue;
    }
    if (parallel.isEmpty()) return;
    w_.place = parallel.takeFirst();
    log(QStringLiteral("Kortti ei voimassa, tutkitaan rinnakkaispaikkan ") + w_.place + QStringLiteral(" tiedot..."));
  }
}

std::optional<db::Row> CardDecision::FindCardPlace(const QString &shortNumber, const QString &place) {
  try {
    db::Savepoint guard(core_.database());  // a failed look-up is no right, not the end of the decision
    auto row = db::Table(core_.database(), QStringLiteral("KORTTIPA"))
                   .findKey(QStringLiteral("KorttiLyh;Paikka"), {shortNumber, place});
    guard.release();
    if (row) log(QStringLiteral("Kortti, paikka löytyi..."));
    return row;
  } catch (const db::DbError &e) {
    core_.AddErrorLog(QStringLiteral("VIRHE : KorttiPa, ") + e.text());
    return std::nullopt;
  }
}

// ---- time groups ----

int CardDecision::CheckTimeGroup(const QString &group, const QString &day, const QTime &time) {
  w_.code = 3;
  const QList<db::Row> rows = db::Table(core_.database(), QStringLiteral("AIKARYH"))
                                  .rowsWithKey(QStringLiteral("AikaRyhma;PvNro;AlkuAika"), {group, day});
  for (const db::Row &r : rows) {
    const QTime start = r.time(QStringLiteral("AlkuAika")), end = r.time(QStringLiteral("LoppuAika"));
    log(QStringLiteral("Aika=") + hms(time) + QStringLiteral(" -> ") + hms(start) + QStringLiteral(" - ") + hms(end));
    if (start <= time && time <= end) return 0;
  }
  return rows.isEmpty() ? 1 : 2;
}

int CardDecision::CheckTimeGroupWithRetry(const QString &group, const QDate &date, const QTime &time) {
  const int result = CheckTimeGroup(group, dayNumber(date), time);
  return result == 1 ? CheckTimeGroup(group, QStringLiteral("0"), time) : result;
}

// ---- the validity rules of one right ----

void CardDecision::checkRight(db::Row &right, const StationCardEvent &card, const QueueEntry &entry) {
  w_.rightFound = true;
  // The price and product belong to the right being tried: a balance right
  // refused at an earlier place must not charge or print on the one that passes.
  w_.customerCents = w_.companyCents = 0;
  w_.productCode.clear();
  w_.productName.clear();
  w_.cardType = right.toInt(QStringLiteral("Tyyppi"));
  const bool fingerRequired = right.toInt(QStringLiteral("Sormi")) == 1;
  int result = CheckTimeGroupWithRetry(right.text(QStringLiteral("AikaRyhma")), w_.checkDate, w_.checkTime);
  bool typeRulesRun = false;

  const bool adding = w_.options & NodeOption::Adding;
  if (adding && w_.cardType != 2) {
    w_.accepted = false;
    w_.kind = Acceptance::NotCharged;
    w_.code = 27;
    log(QStringLiteral("Määrän lisäys toimii vain määräkorteilla!"));
    displayValues(right);
    return;
  }
  if (result == 0) {
    log(QStringLiteral("Aikaryhmä löytyi, onko rajoituksia..."));
    const int own = CheckTimeGroupWithRetry((entry.nodePrefix + card.node).left(5), w_.checkDate, w_.checkTime);
    if (own == 2) {
      log(QStringLiteral("Ala-asemakohtainen rajoitus voimassa..."));
      result = 2;
    }
  }
  if (result != 0) {
    w_.code = 3;
    displayValues(right);
    return;
  }
  log(QStringLiteral("Aikaryhmä voimassa..."));
  w_.accepted = false;
  if (w_.options & NodeOption::NoValidity) {
    w_.accepted = true;
    w_.code = 0;
    w_.mark = '*';
    log(QStringLiteral("Ala-asema ei vaadi kortin voimassaoloa!"));
    displayValues(right);
    return;
  }

  const QDate lastDate = right.date(QStringLiteral("KayPvm"));
  const QTime lastTime = right.time(QStringLiteral("KayAika"));
  if (lastDate == w_.checkDate && !card.sequence.isEmpty() && right.text(QStringLiteral("MsgNro")) == card.sequence) {
    w_.accepted = true;  // the same frame sent again
    w_.kind = Acceptance::NotCounted;
  } else {
    w_.code = 6;
    const int ownWindow = right.isNull(QStringLiteral("UusintaAika")) ? -1 : right.toInt(QStringLiteral("UusintaAika"));
    const int window = ownWindow >= 0 ? ownWindow : w_.reentrySeconds;
    const int diff = std::abs(secondsOfDay(w_.checkTime) - secondsOfDay(lastTime));
    if (lastDate.isValid() && lastDate == w_.checkDate && !right.isNull(QStringLiteral("KayAika")) && diff <= window) {
      w_.accepted = true;
      w_.kind = Acceptance::NotCharged;
      w_.periodEnd = right.date(QStringLiteral("VoimAsti"));
      log(QStringLiteral("Kortin uusinta ") + QString::number(diff) + QStringLiteral(" <= ") + QString::number(window) +
          ' ' + hms(lastTime) + QStringLiteral("<=") + hms(w_.checkTime));
    } else {
      typeRules(right);
      typeRulesRun = true;
      // A card the type rules let in carries code 0 from here on, so that a
      // shift can make a new reservation for it.
      if (w_.accepted) w_.code = 0;
      log(QStringLiteral("Tyyppi : ") + w_.typeText);
    }
  }
  if (!typeRulesRun) displayValues(right);

  // Daily limit of period cards.
  const int perDay = core_.kausiVrk;
  if (w_.accepted && w_.kind == Acceptance::Normal && perDay > 0 && w_.cardType == 1) {
    const qint64 visits = db::Table(core_.database(), QStringLiteral("TILASTO"))
                              .count(QStringLiteral("TapAsiNro;TapPvm;TapAika"), {w_.asNo, w_.checkDate});
    w_.accepted = visits < perDay;
    // Code 10 only for a refusal: an accepted card keeps code 0, which a shift
    // needs for a new reservation.
    if (!w_.accepted) w_.code = 10;
  }
  // Minimum interval of period cards.
  const int limit = core_.kAikaRaja;
  if (w_.accepted && limit > 0 && w_.kind == Acceptance::Normal && w_.cardType == 1 && lastDate.isValid()) {
    const QDateTime last(lastDate, lastTime.isValid() ? lastTime : QTime(0, 0));
    const double minutes = std::nearbyint(last.secsTo(w_.startedAt) / 60.0);  // halves to even
    if (minutes < limit) {
      w_.accepted = false;
      w_.kind = Acceptance::NotCharged;
      w_.code = 17;
      log(QStringLiteral("Kortin aikaraja estää käynnin ") + QString::number(std::abs(int(minutes))) +
          QStringLiteral(" <= ") + QString::number(limit));
    }
  }
  // Fingerprint identification.
  if (core_.finger && fingerRequired && (w_.options & NodeOption::Fingerprint) && !entry.fingerConfirmed) {
    w_.accepted = false;
    w_.kind = Acceptance::Fingerprint;
    w_.code = 21;
    w_.decided = true;
    return;
  }
  if (w_.accepted && w_.haveShift) useReservation(card);
  if (w_.accepted) {
    w_.decided = true;
    w_.mark = '*';
    if (w_.code != 16) w_.code = 0;
    w_.relayTime = QString::number(w_.relaySeconds);
    recordVisit(right, card);
  }
}

void CardDecision::typeRules(const db::Row &right) {
  const QDate from = right.date(QStringLiteral("VoimAlkaen")), to = right.date(QStringLiteral("VoimAsti"));
  switch (w_.cardType) {
    case 0:
      w_.code = 4;
      w_.typeText = QStringLiteral("Ei käytössä");
      break;
    case 1:
      w_.typeText = QStringLiteral("Kausikortti");
      w_.periodEnd = to;
      // An empty date reads as day 0: no start is no lower bound, no end is long past.
      if (!to.isValid() || (from.isValid() && w_.checkDate < from) || w_.checkDate > to)
        w_.code = 7;
      else if (w_.quantity < 2 || !w_.yrNo.isEmpty())
        w_.accepted = true;
      else
        w_.code = 18;
      break;
    case 2: {
      w_.typeText = QStringLiteral("Määräkortti");
      if (w_.options & NodeOption::Adding) {
        w_.quantity = -w_.addAmount;
        log(QStringLiteral("Lisätään kortille määrä: ") + QString::number(w_.addAmount));
      }
      if (from.isValid() && to.isValid()) w_.periodEnd = to;
      const int remaining = std::max(right.toInt(QStringLiteral("KayntiLkm")) - right.toInt(QStringLiteral("KaytyLkm")), 0);
      w_.remaining = remaining;
      if (from.isValid() && to.isValid() && (w_.checkDate < from || w_.checkDate > to))
        w_.code = 8;
      else if (remaining < w_.quantity)
        w_.code = 9;
      else
        w_.accepted = true;
      break;
    }
    case 3:
      w_.typeText = QStringLiteral("Saldokortti");
      w_.periodEnd = to;
      balanceTest(right);
      break;
    default:
      break;  // code stays 6
  }
}

void CardDecision::displayValues(const db::Row &right) {
  const QDate from = right.date(QStringLiteral("VoimAlkaen")), to = right.date(QStringLiteral("VoimAsti"));
  w_.cardType = right.toInt(QStringLiteral("Tyyppi"));
  if (w_.cardType == 1) w_.periodEnd = to;
  if (w_.cardType == 2) {
    if (from.isValid() && to.isValid()) w_.periodEnd = to;
    if (w_.remaining < 0)
      w_.remaining = std::max(right.toInt(QStringLiteral("KayntiLkm")) - right.toInt(QStringLiteral("KaytyLkm")), 0);
  }
  w_.typeText = w_.cardType == 1 ? QStringLiteral("Kausikortti")
                : w_.cardType == 2 ? QStringLiteral("Määräkortti")
                : w_.cardType == 0 ? QStringLiteral("Ei käytössä")
                                   : w_.typeText;
}

// ---- balance cards ----

void CardDecision::balanceTest(const db::Row &right) {
  db::Database &db = core_.database();
  QString product = !w_.shiftProduct.isEmpty() ? w_.shiftProduct : w_.nodeProduct;
  if (product.isEmpty()) product = w_.placeProduct;
  log(QStringLiteral("Tuote=") + product);
  std::optional<db::Row> item;
  if (!product.isEmpty()) item = db::Table(db, QStringLiteral("KASTUOTE")).findKey(QStringLiteral("IDXKoodi"), {product});
  if (!item || item->isNull(QStringLiteral("THinta"))) {
    w_.code = 26;
    return;
  }
  w_.productCode = product;
  w_.productName = item->text(QStringLiteral("TNimi"));
  const int participation = item->toInt(QStringLiteral("TYriOsallistuu"));
  const qint64 listCents = toCents(item->toDouble(QStringLiteral("THinta")));
  log(QStringLiteral("Tuote=") + product + QStringLiteral(" Hinta=") + money(listCents) + QStringLiteral(" LajiKerroin=") +
      QString::number(w_.priceFactor, 'f', 2) + QStringLiteral(" % Yr.Osall: ") + QString::number(participation));
  qint64 price = std::llround(listCents * w_.priceFactor / 100.0);

  db::Table customers(db, QStringLiteral("ASIAKAS"));
  QString group;
  w_.balanceCents = 0;
  if (auto holder = customers.findKey(QStringLiteral("AsNo"), {w_.asNo})) {
    group = holder->text(QStringLiteral("AsRyhma"));
    w_.balanceCents = toCents(holder->toDouble(QStringLiteral("Laskutettu")));
  }
  w_.shareRate = 100;
  if (!w_.yrNo.isEmpty()) {
    auto company = customers.findKey(QStringLiteral("AsNo"), {w_.yrNo});
    if (company && !company->isNull(QStringLiteral("LaskutettuEdVuosi")))
      w_.shareRate = company->toDouble(QStringLiteral("LaskutettuEdVuosi"));
  }
  price = ApplyBalanceDiscount(w_.asNo, product, price, group);
  if (w_.shareRate >= 100 || participation != 1) {
    w_.customerCents = price;
    w_.companyCents = 0;
  } else {
    w_.customerCents = std::llround(price * w_.shareRate / 100.0);
    w_.companyCents = price - w_.customerCents;
  }
  log(QStringLiteral("AsSaldo=") + money(w_.balanceCents) + QStringLiteral(" AsOsuus=") +
      QString::number(w_.shareRate, 'f', 2) + QStringLiteral(" % AsHinta=") + money(w_.customerCents) +
      QStringLiteral(" YrHinta=") + money(w_.companyCents));
  if (price > 0 && w_.balanceCents >= w_.customerCents) {
    const QDate from = right.date(QStringLiteral("VoimAlkaen")), to = right.date(QStringLiteral("VoimAsti"));
    if (from.isValid() && to.isValid() && (w_.checkDate < from || w_.checkDate > to))
      w_.code = 8;
    else
      w_.accepted = true;
  } else if (w_.code < 25) {
    w_.code = 25;
  }
}

qint64 CardDecision::ApplyBalanceDiscount(const QString &holder, const QString &product, qint64 priceCents,
                                          const QString &group) {
  db::Database &db = core_.database();
  const QList<db::Row> rules = db::Table(db, QStringLiteral("SALDOALE"))
                                   .rowsWithKey(QStringLiteral("Tuote;AsRyhma;Luokka01;Luokka02;VoimAlkaen"), {product});
  // Weekday bits: Sunday 1, Monday 2, ... Saturday 64.
  const int dayBit = 1 << (w_.checkDate.dayOfWeek() % 7);
  for (const db::Row &r : rules) {
    const QString ruleGroup = r.text(QStringLiteral("AsRyhma")).trimmed();
    if (!ruleGroup.isEmpty() && ruleGroup != group) continue;
    if (r.isNull(QStringLiteral("VoimAlkaen")) || r.isNull(QStringLiteral("VoimAsti")) ||
        r.isNull(QStringLiteral("KloAlkaen")) || r.isNull(QStringLiteral("KloAsti")))
      continue;
    const QDate from = r.dateTime(QStringLiteral("VoimAlkaen")).date(), to = r.dateTime(QStringLiteral("VoimAsti")).date();
    if (w_.checkDate < from || w_.checkDate > to) continue;
    if (w_.checkTime < r.time(QStringLiteral("KloAlkaen")) || w_.checkTime > r.time(QStringLiteral("KloAsti"))) continue;
    const QString c1 = r.text(QStringLiteral("Luokka01")), c2 = r.text(QStringLiteral("Luokka02"));
    if (!c1.isEmpty() && !c2.isEmpty() &&
        !db::Table(db, QStringLiteral("ASLUOKKA")).findKey(QStringLiteral("Asno;Luokka01;Luokka02"), {holder, c1, c2}))
      continue;
    if (!(r.toInt(QStringLiteral("Paivat")) & dayBit)) continue;
    const int type = r.toInt(QStringLiteral("Tyyppi"));
    if (type == 0) {
      priceCents = std::llround(priceCents * r.toDouble(QStringLiteral("Hintakerroin")) / 100.0);
      log(QStringLiteral("Ale=") + QString::number(r.toDouble(QStringLiteral("Hintakerroin"))) + QStringLiteral(" % Hinta=") +
          money(priceCents));
    } else if (type == 1) {
      priceCents -= toCents(r.toDouble(QStringLiteral("AleSumma")));
      log(QStringLiteral("Ale=") + money(toCents(r.toDouble(QStringLiteral("AleSumma")))) + QStringLiteral(" Eur Hinta=") +
          money(priceCents));
    }
    break;  // the first matching rule ends the search
  }
  return priceCents;
}

// ---- recording an accepted visit ----

void CardDecision::recordVisit(db::Row &right, const StationCardEvent &card) {
  db::Database &db = core_.database();
  if (!card.workCode.isEmpty()) {
    const QString code = card.workCode.left(3).rightJustified(3, ' ');
    auto described = db::Table(db, QStringLiteral("TYOMAARE")).findKey(QStringLiteral("Koodi"), {code});
    w_.workText = described ? described->text(QStringLiteral("Selite")).left(30) : QStringLiteral("Koodi tuntematon");
    db::Table work(db, QStringLiteral("TYOSEURA"));
    db::Row row = work.newRow();
    row.set(QStringLiteral("KorttiLyh"), w_.shortNumber)
        .set(QStringLiteral("Pvm"), Clock::today())
        .set(QStringLiteral("Aika"), Clock::now().time())
        .set(QStringLiteral("AsNo"), w_.asNo)
        .set(QStringLiteral("TyoMaare"), card.workCode.left(3).rightJustified(3, ' '));
    work.append(row);
  }
  if (w_.kind != Acceptance::Normal) return;
  const bool adding = w_.options & NodeOption::Adding;
  if (!(w_.options & NodeOption::NoCharge)) {
    if (adding) {
      right.set(QStringLiteral("KayntiLkm"), right.toInt(QStringLiteral("KayntiLkm")) - w_.quantity);
    } else {
      right.set(QStringLiteral("KayPvm"), w_.recordDate)
          .set(QStringLiteral("KayAika"), w_.recordTime)
          .set(QStringLiteral("KaytyLkm"), right.toInt(QStringLiteral("KaytyLkm")) + w_.quantity);
    }
    if (w_.remaining >= w_.quantity) w_.remaining -= w_.quantity;
    right.set(QStringLiteral("MsgNro"), card.sequence);
    db::Table(db, QStringLiteral("KORTTIPA")).post(right);
    if (core_.settings().internetSaveData) mirrorRight(right);
    if (w_.cardType == 3) debitBalance();
  }
  if (adding) {
    db::Table history(db, QStringLiteral("KOSEU"));
    db::Row row = history.newRow();
    const int left = right.toInt(QStringLiteral("KayntiLkm")) - right.toInt(QStringLiteral("KaytyLkm"));
    row.set(QStringLiteral("KorttiLyh"), right.text(QStringLiteral("KorttiLyh")))
        .set(QStringLiteral("Paikka"), right.text(QStringLiteral("Paikka")))
        .set(QStringLiteral("AsNo"), w_.asNo)
        .set(QStringLiteral("Pvm"), Clock::today())
        .set(QStringLiteral("Aika"), Clock::now().time())
        .set(QStringLiteral("VoimAlkaen"), right.value(QStringLiteral("VoimAlkaen")))
        .set(QStringLiteral("VoimAsti"), right.value(QStringLiteral("VoimAsti")))
        .set(QStringLiteral("Jaljella"), left)
        .set(QStringLiteral("EdelJaljella"), left + w_.quantity)
        .set(QStringLiteral("Hinta"), 0.0)
        .set(QStringLiteral("Tunnus"), QStringLiteral("Tessera"))
        .set(QStringLiteral("Huom"), QStringLiteral("Lisäävälukija"))
        .set(QStringLiteral("Tyyppi"), right.toInt(QStringLiteral("Tyyppi")));
    history.append(row);
    return;
  }
  for (const QString &tableName : {QStringLiteral("TILASTO"), QStringLiteral("ZNetTila")}) {
    if (tableName == QLatin1String("ZNetTila") && !core_.settings().internetSaveData) break;
    db::Table visits(db, tableName);
    db::Row row = visits.newRow();
    row.set(QStringLiteral("TapPvm"), w_.recordDate)
        .set(QStringLiteral("TapAika"), w_.recordTime)
        .set(QStringLiteral("TapPaikka"), w_.statPlace)
        .set(QStringLiteral("TapKortti"), card.cardNumber)
        .set(QStringLiteral("TapAsiNro"), w_.asNo)
        .set(QStringLiteral("TapYriNro"), w_.yrNo)
        .set(QStringLiteral("TapTyyppi"), w_.cardType)
        .set(QStringLiteral("TapNode"), w_.nodeKey)
        .set(QStringLiteral("TapVara"), w_.quantity)
        .set(QStringLiteral("TapAsiSum"), w_.customerCents / 100.0)
        .set(QStringLiteral("TapYriSum"), w_.companyCents / 100.0);
    visits.append(row);
  }
}

void CardDecision::debitBalance() {
  db::Database &db = core_.database();
  db::Table customers(db, QStringLiteral("ASIAKAS"));
  auto holder = customers.findKey(QStringLiteral("AsNo"), {w_.asNo});
  if (!holder) return;
  const qint64 left = toCents(holder->toDouble(QStringLiteral("Laskutettu"))) - w_.customerCents;
  const QDateTime now = Clock::now();
  holder->set(QStringLiteral("Laskutettu"), left / 100.0).set(QStringLiteral("AikaLeima"), now);
  customers.post(*holder);
  w_.balanceCents = left;
  log(QStringLiteral("AsSaldo jäljellä=") + money(left));
  if (!core_.settings().internetSaveData) return;
  db::Table web(db, QStringLiteral("ZNetAsi"));
  auto copy = web.findKey(QStringLiteral("AsNo"), {w_.asNo});
  db::Row row = copy ? *copy : web.newRow();
  for (const char *f : {"AsNo", "AsRyhma", "AsNimi", "PostiNo", "PostiToimiPaikka", "KatuOsoite1", "KatuOsoite2",
                        "YhteysHenkilo", "PuhNo", "AsLasNo", "SyntymaAika", "Huomioitavaa1", "Huomioitavaa2",
                        "Laskutettu", "LaskutettuEdVuosi", "MatkaPuh", "Email1"})
    row.set(QString::fromLatin1(f), holder->value(QString::fromLatin1(f)));
  row.set(QStringLiteral("Aikaleima"), now);
  if (copy)
    web.post(row);
  else
    web.append(row);
}

void CardDecision::mirrorRight(const db::Row &right) {
  db::Table web(core_.database(), QStringLiteral("ZNetKoPa"));
  const QString shortNo = right.text(QStringLiteral("KorttiLyh")), place = right.text(QStringLiteral("Paikka"));
  auto copy = web.findKey(QStringLiteral("KorttiLyh;Paikka"), {shortNo, place});
  static const char *visitFields[] = {"KayntiLkm", "KaytyLkm", "KayPvm", "KayAika", "MsgNro"};
  static const char *allFields[] = {"KorttiLyh", "Paikka",   "Tyyppi",   "VoimAlkaen", "VoimAsti",
                                    "KayntiLkm", "KaytyLkm", "AikaRyhma", "KayPvm",    "KayAika",
                                    "MsgNro",    "Laskutus", "UusintaAika", "Muutettu", "MuutettuAika",
                                    "JaadytysPvm"};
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

// ---- after every decided card ----

void CardDecision::afterDecision(const StationCardEvent &card) {
  db::WriteParamStr(core_.database(), core_.settings().lastCardKey,
                    w_.shortNumber + '~' + card.cardNumber + '~' + w_.lastPlace);
  core_.NotifyWindow(QStringLiteral("PORVALI"), WindowMsg::LastCard,
                     QStringLiteral("Sanoman lähetys seurantaikkunalle ei onnistu!"));
  core_.PlaySound(w_.accepted && isAcceptedCode(w_.code) ? w_.soundOk : w_.soundRefused);
  log(QStringLiteral("bKuitti: ") + (w_.receipt ? QStringLiteral("True") : QStringLiteral("False")) +
      QStringLiteral(" iErr: ") + QString::number(w_.code));
  if (w_.code > 0)
    log(QStringLiteral("Kortti ") + card.cardNumber + QStringLiteral(" virhe: ") + QString::number(w_.code) +
        QStringLiteral(", ") + RefusalText(w_.code));
  emit core_.cardDecided();
}

void CardDecision::answer(const QueueEntry &entry, const StationCardEvent &card, const QString &body, int code) {
  if (entry.origin == QLatin1String("AI")) {
    const QString verdict = code == 0 ? QStringLiteral("OK") : RefusalText(code);
    core_.bus().Send(BuildMessage(QStringLiteral("Crd"), entry.sender, core_.bus().busName(), QStringLiteral("-"),
                                  QStringLiteral("0"),
                                  body + '^' + w_.shortNumber + '^' + verdict + '^' + QString::number(code)));
    return;
  }
  const QString to = entry.fingerConfirmed && !w_.lcdAddress.isEmpty() ? w_.lcdAddress : card.node;
  core_.answers().SendStationAnswer(QStringLiteral("0"), to, QStringLiteral("ANS"), code, entry.sender, entry.origin,
                                    body, card.type, card.sequence);
}

}  // namespace porvali
