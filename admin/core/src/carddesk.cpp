/*
 * Keeps one card on a desk together with its holder, its company and its right at one selected
 * place, and writes the edits back. A lookup fills the card, then refreshPlaces() picks the place
 * and showRight() loads the right there. The setters change memory only and light cardLamp_ or
 * placeLamp_, and saveAll() writes the lit parts after checking the stored rows against
 * fetchedCard_ and fetchedRight_. Visits made by hand or paid from a balance alter the right and
 * go through the same saveAll(). A successful save clears the desk, so the next card starts with a
 * new lookup.
 */
#include "carddesk.h"

#include <QSet>
#include <algorithm>

#include "clock.h"
#include "finnishnumber.h"
#include "lastswipe.h"
#include "param.h"
#include "values.h"

namespace porvali::admin {

using namespace cardrules;
using db::Row;
using db::Table;

namespace {

const QString kCard = QStringLiteral("KORTTI");
const QString kRight = QStringLiteral("KORTTIPA");
const QString kShort = QStringLiteral("KorttiLyh");
const QString kRightKey = QStringLiteral("KorttiLyh;Paikka");

// An invalid QDate stands for no date and is stored as null, so emptying a date clears the column.
void setDate(Row &row, const QString &field, const QDate &d) {
  if (d.isValid()) row.set(field, d);
  else row.setNull(field);
}

UiText conflictText() { return {QStringLiteral("Gen.C01"), QStringLiteral("Tietuetta päivitetty muualta!")}; }

QString notesOf(const Row &r) {
  const QString first = r.text(QStringLiteral("Huomioitavaa1")), second = r.text(QStringLiteral("Huomioitavaa2"));
  return first.isEmpty() ? second : first + QLatin1Char(' ') + second;
}

}  // namespace

// ---------------------------------------------------------------- quick buttons

bool RightEdit::sameEdit(const RightEdit &o) const {
  // Leaves out lastVisitDate, lastVisitTime and changedText. A visit that changes only those is no
  // edit here, which is why manualVisit() and useBalance() light placeLamp_ themselves.
  return type == o.type && from == o.from && until == o.until && count == o.count && visited == o.visited &&
         remaining == o.remaining && priceText == o.priceText && timeGroup == o.timeGroup && finger == o.finger;
}

// The text is caption~hint~amount~moveStart~reset. "Ten~Adds ten~10~N~Y" gives amount 10,
// moveStart false and reset true. Fewer than three parts leave the button hidden, missing flags
// count as false, and an amount that is no integer becomes 0.
QuickButton QuickButton::parse(int mode, const QString &text) {
  QuickButton b;
  b.mode = mode;
  const QStringList parts = text.split(QLatin1Char('~'));
  b.visible = parts.size() >= 3;
  if (!b.visible) return b;
  b.caption = parts[0];
  b.hint = parts[1];
  b.amount = parts[2].trimmed().toInt();
  b.moveStart = parts.size() > 3 && parts[3].trimmed().toUpper() == QLatin1String("Y");
  b.reset = parts.size() > 4 && parts[4].trimmed().toUpper() == QLatin1String("Y");
  return b;
}

bool QuickButton::enabledFor(int type) const {
  if (!visible || mode == Off) return false;
  // Adding visits needs a count card; the date modes work with any type.
  if (mode == Visits) return cardTypeFromValue(type) == CardType::Count;
  return true;
}

QList<QuickButton> readQuickButtons(db::Database &db) {
  QList<QuickButton> buttons;
  const int defaults[] = {QuickButton::Months, QuickButton::Months, QuickButton::Visits};
  for (int i = 0; i < 3; ++i) {
    const QString key = QStringLiteral("CrdBtn0%1").arg(i + 1);
    // The same key is read twice, as an integer for the mode and as a string for the button's
    // text. An empty integer falls back to the default for this position.
    const QString mode = db::ReadParamInt(db, key);
    buttons << QuickButton::parse(mode.isEmpty() ? defaults[i] : mode.toInt(), db::ReadParamStr(db, key));
  }
  return buttons;
}

// Works on its own copy of the right and returns it; an unknown mode gives it back unchanged.
// pressQuickButton() hands the result to setRight(), which decides about the lamp.
RightEdit applyQuickButton(RightEdit r, const QuickButton &b, bool priceMode, const QDate &today) {
  switch (b.mode) {
    case QuickButton::Months:
    case QuickButton::Days:
      r.until = b.mode == QuickButton::Months ? extendByMonths(r.until, b.amount, today)
                                              : extendByDays(r.until, b.amount, today);
      // A right without a valid start date gets today's, even when the button is not set to move
      // the start.
      if (b.moveStart || !r.from.isValid()) r.from = today;
      if (b.reset && !priceMode) r.visited = 0;
      break;
    case QuickButton::Visits:
      // In price mode the visits left are one figure, so 3 left and amount 10 give 13. Otherwise
      // count grows and visited stays: 10 bought, 7 used and amount 10 give 20 and 7. With reset
      // the visits left are carried into the new count, so visited may be cleared only after
      // remainingVisits() has used it.
      if (priceMode) {
        r.remaining += b.amount;
      } else if (b.reset) {
        r.count = remainingVisits(r.count, r.visited) + b.amount;
        r.visited = 0;
      } else {
        r.count += b.amount;
      }
      break;
    default: return r;
  }
  // Outside price mode remaining follows from count and visited; in price mode it is the figure
  // itself and must not be recalculated.
  if (!priceMode) r.remaining = cardTypeFromValue(r.type) == CardType::Count ? remainingVisits(r.count, r.visited) : 0;
  return r;
}

// Compares the texts of all fields in the first row's definition, finding them by name in the
// second. An empty list tells saveAll() that the row still reads as it was shown; each entry keeps
// the field's position and both texts.
QList<FieldDifference> differingFields(const Row &shown, const Row &current) {
  QList<FieldDifference> out;
  const auto &fields = shown.def().fields;
  for (int i = 0; i < fields.size(); ++i) {
    const QString a = shown.text(fields[i].name), b = current.text(fields[i].name);
    if (a != b) out << FieldDifference{static_cast<int>(i), a, b};
  }
  return out;
}

// ---------------------------------------------------------------- the desk

CardDesk::CardDesk(db::Database &db, CardDeskSettings settings) : db_(db), s_(std::move(settings)) {
  // The lists must be there before clear(), which takes the default place from places_ and,
  // through showRight(), the default time group.
  loadLists();
  clear();
}

// ARNIMI rows whose Tila is A, in either case and with blanks around it, are left out. The entries
// are appended without emptying the lists, so a second call would double them.
void CardDesk::loadLists() {
  for (const Row &r : Table(db_, QStringLiteral("PANIMI")).range(QStringLiteral("Koodi"), {}, {}))
    places_ << PlaceEntry{r.text(QStringLiteral("Koodi")), r.text(QStringLiteral("Selite")), false};
  for (const Row &r : Table(db_, QStringLiteral("ARNIMI")).range(QStringLiteral("Koodi"), {}, {}))
    if (r.text(QStringLiteral("Tila")).trimmed().toUpper() != QLatin1String("A"))
      timeGroups_ << CodeName{r.text(QStringLiteral("Koodi")), r.text(QStringLiteral("Selite"))};
  buttons_ = readQuickButtons(db_);
}

QList<Product> CardDesk::products() {
  QList<Product> out;
  for (const Row &r : Table(db_, QStringLiteral("KASTUOTE")).range(QStringLiteral("TNimi"), {}, {}))
    out << Product{r.text(QStringLiteral("TKoodi")), r.text(QStringLiteral("TNimi")),
                   Money::fromStored(r.value(QStringLiteral("THinta"))), r.toInt(QStringLiteral("TYriOsallistuu")) == 1};
  return out;
}

// The short number is emptied before showRight() runs, which therefore looks for no row and fills
// in the defaults of a new right.
void CardDesk::clear() {
  fetchedCard_.reset();
  searchField_ = kShort;
  cardNumber_.clear();
  shortNumber_.clear();
  asNo_.clear();
  yrNo_.clear();
  pin_.clear();
  loadedAsNo_.clear();
  showBalance_ = true;
  holder_ = {};
  company_ = {};
  cardLamp_ = placeLamp_ = false;
  visitJustMade_ = false;
  for (PlaceEntry &p : places_) p.hasRight = false;
  // defaultPlace is an index into places_: with 4 places 0..3 are accepted, while -1 or 4 falls
  // back to the first.
  const int i = s_.defaultPlace >= 0 && s_.defaultPlace < places_.size() ? s_.defaultPlace : 0;
  place_ = places_.isEmpty() ? QString() : places_[i].code;
  showRight();
}

// Does nothing while a stored card is on the desk. A card that is found takes its numbers from its
// row; a new one keeps those worked out from the typed text.
CardDesk::Lookup CardDesk::typeNumber(const QString &typed) {
  if (loaded()) return Lookup::Found;
  const auto t = TypedCardKeys(typed, s_.numbers);
  if (!t) return Lookup::Empty;
  cardNumber_ = t->cardNumber;
  const Lookup found = lookUp(t->field, t->value);
  if (found == Lookup::New && shortNumber_.isEmpty()) shortNumber_ = t->shortNumber;
  return found;
}

CardDesk::Lookup CardDesk::lookUp(const QString &field, const QString &value, const QString &preferredPlace) {
  // Any field other than KorttiNro is searched as the short number.
  searchField_ = field == QLatin1String("KorttiNro") ? QStringLiteral("KorttiNro") : kShort;
  auto row = Table(db_, kCard).findKey(searchField_, {value});
  if (!row) {
    cardLamp_ = true;  // a new card is unsaved
    refreshPlaces(preferredPlace);
    return Lookup::New;
  }
  // Has to come before refreshPlaces(), which collects the rights by the shortNumber_ set here.
  showCard(*row);
  refreshPlaces(preferredPlace);
  return Lookup::Found;
}

// A swipe of more than two fields is looked up by its short number, and its place is preferred if
// the card has a right there. If the desk then still has no card number, the swipe's own is used,
// and a swipe of exactly two fields goes through typeNumber() as if typed by hand.
CardDesk::Lookup CardDesk::lastSwiped() {
  const LastSwipe swipe = readLastSwipe(db_, s_.lastCardKey);
  Lookup result = Lookup::Empty;
  if (swipe.fields > 2) result = lookUp(kShort, swipe.shortNumber, swipe.place);
  if (cardNumber_.isEmpty() && swipe.fields >= 2) {
    cardNumber_ = swipe.cardNumber.left(16);
    if (result == Lookup::Empty) result = typeNumber(cardNumber_);
  }
  return result;
}

// Keeps the row itself in fetchedCard_, against which saveAll() and removeCard() check for changes
// made elsewhere. loadedAsNo_ remembers the stored holder, so that holderChangeQuestion() can
// still name it after edits.
void CardDesk::showCard(const Row &row) {
  fetchedCard_ = row;
  cardNumber_ = row.text(QStringLiteral("KorttiNro"));
  shortNumber_ = row.text(kShort);
  asNo_ = db::shownNumber(row.text(QStringLiteral("AsNo")));
  yrNo_ = db::shownNumber(row.text(QStringLiteral("YrNo")));
  pin_ = row.text(QStringLiteral("PinKoodi"));
  showBalance_ = row.toBool(QStringLiteral("NaytaSaldoLCD"));
  loadedAsNo_ = asNo_;
  loadPerson(holder_, asNo_);
  loadPerson(company_, yrNo_);
  cardLamp_ = placeLamp_ = false;
}

// The number is kept even when no customer has it; exists then stays false, and the name, balance
// and share keep their defaults.
void CardDesk::loadPerson(Person &p, const QString &number) {
  p = {};
  p.number = number;
  if (number.isEmpty()) return;
  auto row = Table(db_, QStringLiteral("ASIAKAS")).findKey(QStringLiteral("AsNo"), {db::storedNumber(number)});
  if (!row) return;
  p.exists = true;
  p.name = row->text(QStringLiteral("AsNimi"));
  p.notes = notesOf(*row);
  p.companyNumber = db::shownNumber(row->text(QStringLiteral("AsLasNo")));
  // Laskutettu is the balance that useBalance() draws on.
  p.balance = Money::fromStored(row->value(QStringLiteral("Laskutettu")));
  // LaskutettuEdVuosi is read as the percentage share for quote(). A null leaves share unset,
  // which quote() takes as 100 and not as 0.
  if (!row->isNull(QStringLiteral("LaskutettuEdVuosi"))) p.share = row->toDouble(QStringLiteral("LaskutettuEdVuosi"));
  const QString group = row->text(QStringLiteral("AsRyhma"));
  // The code stands in for the group's name in case ASIRYHMA has no row for it.
  p.group = group;
  if (!group.isEmpty())
    if (auto g = Table(db_, QStringLiteral("ASIRYHMA")).findKey(QStringLiteral("Koodi"), {group}))
      p.group = g->text(QStringLiteral("Selite"));
}

// A stored card keeps its number, so this works on a new card only. Longer input is cut to 16
// characters.
void CardDesk::setCardNumber(const QString &number) {
  if (loaded() || number == cardNumber_) return;
  cardNumber_ = number.left(16);
  cardLamp_ = true;
}

void CardDesk::setPin(const QString &pin) {
  // Compared after the cut, so a ninth character changes nothing and leaves the lamp as it was.
  if (pin.left(8) == pin_) return;
  pin_ = pin.left(8);
  cardLamp_ = true;
}

void CardDesk::setShowBalance(bool on) {
  if (on == showBalance_) return;
  showBalance_ = on;
  cardLamp_ = true;
}

void CardDesk::setCompanyNumber(const QString &number) {
  const QString shown = db::shownNumber(number);
  if (shown == yrNo_) return;
  yrNo_ = shown;
  loadPerson(company_, yrNo_);
  cardLamp_ = true;
}

// Compares with the holder the card had when loaded, not with the latest edit: going from 5 to 7
// asks, going back to 5 does not. A new card, or one stored without a holder, raises no question.
std::optional<QString> CardDesk::holderChangeQuestion(const QString &number) const {
  const QString shown = db::shownNumber(number);
  if (loadedAsNo_.isEmpty() || shown == loadedAsNo_) return std::nullopt;
  return QStringLiteral("Olet muuttamassa kortin asiakasta |") + loadedAsNo_ + QStringLiteral(" --> ") + shown +
         QStringLiteral(".| Vaihdetaanko?");
}

// The holder is read again even when the number is the same. A card without a company takes over
// the holder's company number; one that has a company keeps it.
void CardDesk::setHolderNumber(const QString &number) {
  const QString shown = db::shownNumber(number);
  if (shown != asNo_) cardLamp_ = true;
  asNo_ = shown;
  loadPerson(holder_, asNo_);
  if (yrNo_.isEmpty() && !holder_.companyNumber.isEmpty()) {
    yrNo_ = holder_.companyNumber;
    loadPerson(company_, yrNo_);
  }
}

// ---------------------------------------------------------------- rights

void CardDesk::refreshPlaces(const QString &preferred) {
  // Without a short number the set stays empty, so the marks left by an earlier card are removed
  // from the places.
  QSet<QString> withRight;
  if (!shortNumber_.isEmpty())
    for (const Row &r : Table(db_, kRight).rowsWithKey(kShort, {shortNumber_}))
      withRight.insert(r.text(QStringLiteral("Paikka")));
  for (PlaceEntry &p : places_) p.hasRight = withRight.contains(p.code);
  auto has = [&](const QString &code) { return withRight.contains(code); };
  // The first match wins: the preferred place if the card has a right there, the first listed
  // place with a right, the current place if the card is new, and at last the first place in the
  // list.
  if (!preferred.isEmpty() && has(preferred)) {
    place_ = preferred;
  } else {
    auto first = std::find_if(places_.begin(), places_.end(), [](const PlaceEntry &p) { return p.hasRight; });
    if (first != places_.end()) place_ = first->code;
    else if (!loaded() && !place_.isEmpty()) {
      // a new card keeps the default place
    } else if (!places_.isEmpty()) place_ = places_.first().code;
  }
  showRight();
}

void CardDesk::selectPlace(const QString &code) {
  // Reading the new place's right replaces right_, so unsaved edits to the earlier place are
  // dropped.
  place_ = code;
  showRight();
}

void CardDesk::showRight() {
  // Stays empty when the card has no right at this place; saveAll() then expects the row to be
  // still absent.
  fetchedRight_.reset();
  rightWarnings_.clear();
  visitJustMade_ = false;
  RightEdit r;
  std::optional<Row> row;
  if (!shortNumber_.isEmpty() && !place_.isEmpty()) row = Table(db_, kRight).findKey(kRightKey, {shortNumber_, place_});
  if (row) {
    fetchedRight_ = row;
    r.type = row->toInt(QStringLiteral("Tyyppi"));
    r.from = row->date(QStringLiteral("VoimAlkaen"));
    r.until = row->date(QStringLiteral("VoimAsti"));
    // A column that holds something but gives no valid date is reported, while a null simply means
    // no date.
    if (!row->isNull(QStringLiteral("VoimAlkaen")) && !r.from.isValid())
      rightWarnings_ << QStringLiteral("Virheellinen alkupäivämäärä (%1/%2). ").arg(shortNumber_, place_);
    if (!row->isNull(QStringLiteral("VoimAsti")) && !r.until.isValid())
      rightWarnings_ << QStringLiteral("Virheellinen loppupäivämäärä (%1/%2). ").arg(shortNumber_, place_);
    const int bought = row->toInt(QStringLiteral("KayntiLkm")), used = row->toInt(QStringLiteral("KaytyLkm"));
    r.count = bought;
    r.visited = used;
    r.remaining = cardTypeFromValue(r.type) == CardType::Count ? remainingVisits(bought, used) : 0;
    // In price mode the plain difference replaces the result of remainingVisits(): 10 bought and 4
    // used give 6, and more used than bought gives a negative figure.
    if (s_.cardPrice && cardTypeFromValue(r.type) == CardType::Count) r.remaining = bought - used;
    r.timeGroup = row->text(QStringLiteral("AikaRyhma"));
    r.finger = row->toInt(QStringLiteral("Sormi")) == 1;
    r.lastVisitDate = row->date(QStringLiteral("KayPvm"));
    r.lastVisitTime = row->time(QStringLiteral("KayAika"));
    const QDate changed = row->date(QStringLiteral("Muutettu"));
    if (changed.isValid())
      r.changedText = changed.toString(QStringLiteral("d.M.yyyy")) + QLatin1Char(' ') +
                      row->time(QStringLiteral("MuutettuAika")).toString(QStringLiteral("hh:mm:ss"));
  } else {
    // A default type outside 0..3 becomes 0, and a default time group outside the list becomes the
    // first one.
    r.type = s_.defaultCardType >= 0 && s_.defaultCardType <= 3 ? s_.defaultCardType : 0;
    if (!timeGroups_.isEmpty())
      r.timeGroup =
          timeGroups_[s_.defaultTimeGroup >= 0 && s_.defaultTimeGroup < timeGroups_.size() ? s_.defaultTimeGroup : 0].code;
    r.changedText = Clock::now().toString(QStringLiteral("d.M.yyyy hh:mm:ss"));
  }
  // shownRight_ is what setRight() compares edits with, so both copies start out equal and the
  // lamp is unlit.
  right_ = shownRight_ = r;
  placeLamp_ = false;
}

// Outside price mode the caller's remaining is ignored and worked out from count and visited. A
// difference from the right as shown lights the lamp, which then stays lit: going from 10 visits
// to 12 and back to 10 is still saved.
void CardDesk::setRight(const RightEdit &edit) {
  RightEdit r = edit;
  if (!s_.cardPrice) r.remaining = cardTypeFromValue(r.type) == CardType::Count ? remainingVisits(r.count, r.visited) : 0;
  if (!r.sameEdit(right_)) placeLamp_ = placeLamp_ || !r.sameEdit(shownRight_);
  right_ = r;
}

void CardDesk::pressQuickButton(int index) {
  // A press on a missing or disabled button has no effect; the test uses the type now on the desk,
  // unsaved changes included.
  if (index < 0 || index >= buttons_.size() || !buttons_[index].enabledFor(right_.type)) return;
  setRight(applyQuickButton(right_, buttons_[index], s_.cardPrice, Clock::today()));
}

// Outside price mode this is the plain difference, which turns negative when more visits are used
// than bought. Card types that do not count visits give 0.
int CardDesk::rightRemaining() const {
  if (cardTypeFromValue(right_.type) != CardType::Count) return 0;
  return s_.cardPrice ? right_.remaining : right_.count - right_.visited;
}

QString CardDesk::placeName(const QString &code) const {
  // A place that is missing from the list is shown by its code.
  for (const PlaceEntry &p : places_)
    if (p.code == code) return p.name;
  return code;
}

// The right as it will be stored: a copy of the stored row with the screen's values.
Row CardDesk::rightRow(const Row *base) const {
  // Starting from the stored row keeps columns the desk does not edit, such as MsgNro and
  // Laskutus.
  Row row = base ? *base : Table(db_, kRight).newRow();
  const QDateTime now = Clock::now();
  // A value that cardTypeFromValue() maps to None is stored as 0.
  const int type = cardTypeFromValue(right_.type) == CardType::None ? 0 : right_.type;
  if (!base) {
    row.set(kShort, shortNumber_).set(QStringLiteral("Paikka"), place_);
    for (const char *blank : {"KayPvm", "KayAika", "MsgNro", "Laskutus"}) row.setNull(QString::fromLatin1(blank));
  }
  row.set(QStringLiteral("Tyyppi"), type);
  setDate(row, QStringLiteral("VoimAlkaen"), right_.from);
  setDate(row, QStringLiteral("VoimAsti"), right_.until);
  // In price mode the visits left are stored as bought, with none used: 6 left becomes 6 and 0,
  // and showRight() reads 6 - 0 back as 6.
  if (s_.cardPrice && cardTypeFromValue(type) == CardType::Count) {
    row.set(QStringLiteral("KayntiLkm"), right_.remaining).set(QStringLiteral("KaytyLkm"), 0);
  } else {
    row.set(QStringLiteral("KayntiLkm"), right_.count).set(QStringLiteral("KaytyLkm"), right_.visited);
  }
  row.set(QStringLiteral("AikaRyhma"), right_.timeGroup)
      .set(QStringLiteral("UusintaAika"), s_.cardReDrawTime)
      .set(QStringLiteral("Muutettu"), now.date())
      .set(QStringLiteral("MuutettuAika"), now.time())
      .set(QStringLiteral("Sormi"), right_.finger ? 1 : 0);
  // Only a visit booked on this desk writes these two columns. An ordinary save keeps the stored
  // values, and a new right has them null.
  if (visitJustMade_) {
    row.set(QStringLiteral("KayPvm"), right_.lastVisitDate).set(QStringLiteral("KayAika"), right_.lastVisitTime);
  }
  return row;
}

// Fills what the card's and the right's history rows have in common. The price and the visit
// figures start at zero, and saveAll() sets them for a right; an empty place leaves Paikka unset,
// as in a row about the card alone.
Row CardDesk::historyRow(const QString &place) const {
  Row h = Table(db_, QStringLiteral("KOSEU")).newRow();
  const QDateTime now = Clock::now();
  h.set(kShort, shortNumber_)
      .set(QStringLiteral("AsNo"), db::storedNumber(asNo_))
      .set(QStringLiteral("Pvm"), now.date())
      .set(QStringLiteral("Aika"), now.time())
      .set(QStringLiteral("Tunnus"), s_.userId)
      .set(QStringLiteral("Huom"), holder_.notes.left(25))
      .set(QStringLiteral("Tyyppi"), right_.type >= 0 && right_.type <= 3 ? right_.type : 0)
      .set(QStringLiteral("Hinta"), 0.0)
      .set(QStringLiteral("Jaljella"), 0)
      .set(QStringLiteral("EdelJaljella"), 0);
  if (!place.isEmpty()) h.set(QStringLiteral("Paikka"), place);
  return h;
}

// ---------------------------------------------------------------- saving

DeskOutcome CardDesk::saveAll(bool withHistory, std::optional<PendingVisit> visit) {
  DeskOutcome out;
  // Without a short number there is no key to save under, so the outcome goes back as created.
  if (shortNumber_.isEmpty()) return out;
  // A price that is no amount is refused, not saved as nothing.
  if (s_.cardPrice && !right_.priceText.trimmed().isEmpty() && !Money::parse(right_.priceText)) {
    out.kind = DeskOutcome::Refused;
    out.messages << UiText{QStringLiteral("Gen.NotNumber"), QStringLiteral("Tarkista luku: Hinta.")};
    return out;
  }
  const QDateTime now = Clock::now();
  // Card, right, balance, visit and mirror copies share this transaction. A return before commit()
  // leaves them all unwritten, and the desk keeps its edits because clear() runs only at the end.
  db::Transaction work(db_);
  Table cards(db_, kCard), rights(db_, kRight), history(db_, QStringLiteral("KOSEU"));

  // The card: still as fetched, or still absent for a new one.
  cards.lockKey(kShort, {shortNumber_});
  auto current = cards.findKey(kShort, {fetchedCard_ ? fetchedCard_->text(kShort) : shortNumber_});
  // A fetched card must still exist with the same field texts. A new card must still be missing;
  // otherwise the same short number has been added meanwhile.
  const bool cardConflict = fetchedCard_ ? (!current || !differingFields(*fetchedCard_, *current).isEmpty())
                                         : current.has_value();
  if (cardConflict) {
    out.kind = DeskOutcome::Conflict;
    out.messages << UiText{QStringLiteral("Gen.C01"), QStringLiteral("Tietuetta päivitetty muualta (Ko)!")};
    return out;
  }
  std::optional<Row> savedCard;
  if (cardLamp_) {
    Row card = fetchedCard_ ? *fetchedCard_ : cards.newRow();
    card.set(QStringLiteral("KorttiNro"), cardNumber_)
        .set(kShort, shortNumber_)
        .set(QStringLiteral("AsNo"), db::storedNumber(asNo_))
        .set(QStringLiteral("PinKoodi"), pin_)
        .set(QStringLiteral("AikaLeima"), now)
        .set(QStringLiteral("NaytaSaldoLCD"), showBalance_);
    if (yrNo_.isEmpty()) card.setNull(QStringLiteral("YrNo"));
    else card.set(QStringLiteral("YrNo"), db::storedNumber(yrNo_));
    const db::SaveResult r = fetchedCard_ ? cards.saveChecked(*fetchedCard_, card) : cards.appendNew(kShort, card);
    if (r != db::SaveResult::Saved) {
      out.kind = DeskOutcome::Conflict;
      out.messages << UiText{QStringLiteral("Gen.C01"), QStringLiteral("Tietuetta päivitetty muualta (Ko)!")};
      return out;
    }
    // When the right is saved as well, its own history row further down covers this save, and a
    // row here would record it twice.
    if (withHistory && !placeLamp_) {
      Row h = historyRow({});
      history.append(h);
    }
    // Kept for mirrorCard(), which waits until the steps that can still refuse the save are over.
    savedCard = card;
  }

  // The right of the selected place: still as it was shown.
  if (!place_.isEmpty()) {
    rights.lockKey(kRightKey, {shortNumber_, place_});
    auto stored = rights.findKey(kRightKey, {shortNumber_, place_});
    if (stored && fetchedRight_) out.differences = differingFields(*fetchedRight_, *stored);
    // A right added or removed elsewhere is a conflict like a changed one, but then differences is
    // empty. The check also runs when only the card was edited.
    if (stored.has_value() != fetchedRight_.has_value() || !out.differences.isEmpty()) {
      out.kind = DeskOutcome::Conflict;
      out.messages << conflictText();
      return out;  // the transaction's end undoes the card too
    }
    if (placeLamp_) {
      // The stored row has just been found to match the one shown, so building on it overwrites
      // nobody's change.
      Row row = rightRow(stored ? &*stored : nullptr);
      const db::SaveResult r = stored ? rights.saveChecked(*stored, row) : rights.appendNew(kRightKey, row);
      if (r != db::SaveResult::Saved) {
        out.kind = DeskOutcome::Conflict;
        out.messages << conflictText();
        return out;
      }
      if (s_.saveData) mirrorRight(row, now);
      if (withHistory) {
        Row h = historyRow(place_);
        setDate(h, QStringLiteral("VoimAlkaen"), right_.from);
        setDate(h, QStringLiteral("VoimAsti"), right_.until);
        if (stored) {
          // The earlier dates come from the stored row, because right_ already holds the new ones.
          setDate(h, QStringLiteral("EdelAlkaen"), stored->date(QStringLiteral("VoimAlkaen")));
          setDate(h, QStringLiteral("EdelAsti"), stored->date(QStringLiteral("VoimAsti")));
        }
        if (cardTypeFromValue(right_.type) == CardType::Count) {
          // When 6 visits left are raised to 16, Jaljella gets 16 and EdelJaljella 6. Without a
          // stored right the earlier figure stays 0.
          h.set(QStringLiteral("Jaljella"), rightRemaining());
          if (stored)
            h.set(QStringLiteral("EdelJaljella"),
                  stored->toInt(QStringLiteral("KayntiLkm")) - stored->toInt(QStringLiteral("KaytyLkm")));
        }
        // An empty price passed the check at the top and ends up as Money() here.
        if (s_.cardPrice) h.set(QStringLiteral("Hinta"), Money::parse(right_.priceText).value_or(Money()).stored());
        history.append(h);
      }
    }
  }

  if (visit) {
    // The WHERE clause tests the balance in the statement that lowers it. With 10.00 stored and a
    // charge of 7.50, 1000 >= 750 passes and leaves 2.50; a second such charge finds 250 >= 750
    // false and changes no row. Comparing rounded cents keeps binary fractions from deciding the
    // case, and a null balance counts as 0.
    if (visit->balance) {
      // Relative to what is stored now: a visit the door charged meanwhile stays charged.
      QSqlQuery &q = db_.run(QStringLiteral("UPDATE ASIAKAS SET Laskutettu = COALESCE(Laskutettu, 0) - ?, AikaLeima = ? "
                                            "WHERE AsNo = ? AND ROUND(COALESCE(Laskutettu, 0) * 100) >= ?"),
                             {visit->customer.stored(), db::dateTimeText(now), db::storedNumber(asNo_),
                              static_cast<qlonglong>(visit->customer.cents())});
      const int changed = q.numRowsAffected();
      q.finish();
      // No changed row means that the customer is missing or the balance no longer covers the
      // charge. The right written above is then undone as well.
      if (changed != 1) {
        out.kind = DeskOutcome::Refused;
        out.messages << UiText{QStringLiteral("MdiCUpdKortti.C30"), QStringLiteral("Kortti ei ole voimassa!")};
        return out;
      }
      // Has to follow the update, because mirrorCustomer() reads the customer's row again.
      if (s_.saveData) mirrorCustomer(db::storedNumber(asNo_));
    }
    appendVisit(*visit, now);
  }
  if (savedCard && s_.saveData) mirrorCard(*savedCard);
  work.commit();
  out.kind = DeskOutcome::Done;
  clear();
  return out;
}

// Writes the visit to TILASTO and, with saveData on, the same values to ZNetTila. TILASTO must
// stay first in the list, since the break ends the loop. The values come from the desk's own
// fields, so this has to run before clear().
void CardDesk::appendVisit(const PendingVisit &visit, const QDateTime &now) {
  for (const QString &name : {QStringLiteral("TILASTO"), QStringLiteral("ZNetTila")}) {
    if (name == QLatin1String("ZNetTila") && !s_.saveData) break;
    Table visits(db_, name);
    Row row = visits.newRow();
    row.set(QStringLiteral("TapPvm"), now.date())
        .set(QStringLiteral("TapAika"), now.time())
        .set(QStringLiteral("TapPaikka"), place_)
        .set(QStringLiteral("TapKortti"), cardNumber_)
        .set(QStringLiteral("TapAsiNro"), db::storedNumber(asNo_))
        .set(QStringLiteral("TapTyyppi"), right_.type)
        .set(QStringLiteral("TapNode"), QStringLiteral("0"))
        .set(QStringLiteral("TapVara"), 1)
        .set(QStringLiteral("TapAsiSum"), visit.customer.stored())
        .set(QStringLiteral("TapYriSum"), visit.company.stored());
    if (!yrNo_.isEmpty()) row.set(QStringLiteral("TapYriNro"), db::storedNumber(yrNo_));
    visits.append(row);
  }
}

// The copy is found by KorttiNro, not by the short number, and is added when absent. The time
// column is set on its own because its name is spelled differently in the two tables.
void CardDesk::mirrorCard(const Row &card) {
  Table web(db_, QStringLiteral("ZNetKo"));
  auto copy = web.findKey(QStringLiteral("KorttiNro"), {card.text(QStringLiteral("KorttiNro"))});
  Row row = copy ? *copy : web.newRow();
  for (const char *f : {"KorttiNro", "KorttiLyh", "AsNo", "YrNo", "PinKoodi", "NaytaSaldoLCD"})
    row.set(QString::fromLatin1(f), card.value(QString::fromLatin1(f)));
  row.set(QStringLiteral("Aikaleima"), card.value(QStringLiteral("AikaLeima")));
  if (copy) web.post(row);
  else web.append(row);
}

void CardDesk::mirrorRight(const Row &right, const QDateTime &now) {
  Table web(db_, QStringLiteral("ZNetKoPa"));
  auto copy = web.findKey(kRightKey, {right.text(kShort), right.text(QStringLiteral("Paikka"))});
  Row row = copy ? *copy : web.newRow();
  // Follows the right's own field list, so a column added to KORTTIPA is copied too and needs its
  // counterpart in ZNetKoPa.
  for (const auto &f : right.def().fields) row.set(f.name, right.value(f.name));
  row.set(QStringLiteral("AikaLeima"), now);
  if (copy) web.post(row);
  else web.append(row);
}

// Reads the customer through the same connection as the caller's transaction, so a balance just
// lowered there is what gets copied. A missing customer leaves the mirror as it is.
void CardDesk::mirrorCustomer(const QString &storedNo) {
  auto holder = Table(db_, QStringLiteral("ASIAKAS")).findKey(QStringLiteral("AsNo"), {storedNo});
  if (!holder) return;
  Table web(db_, QStringLiteral("ZNetAsi"));
  auto copy = web.findKey(QStringLiteral("AsNo"), {storedNo});
  Row row = copy ? *copy : web.newRow();
  for (const char *f :
       {"AsNo", "AsRyhma", "AsNimi", "PostiNo", "PostiToimiPaikka", "KatuOsoite1", "KatuOsoite2", "YhteysHenkilo", "PuhNo",
        "AsLasNo", "SyntymaAika", "Huomioitavaa1", "Huomioitavaa2", "Laskutettu", "LaskutettuEdVuosi", "MatkaPuh", "Email1"})
    row.set(QString::fromLatin1(f), holder->value(QString::fromLatin1(f)));
  row.set(QStringLiteral("Aikaleima"), holder->value(QStringLiteral("AikaLeima")));
  if (copy) web.post(row);
  else web.append(row);
}

// ---------------------------------------------------------------- visits by hand

cardrules::VisitVerdict CardDesk::visitVerdict() const {
  // Judges the right as it stands on the desk, unsaved edits included.
  return manualVisitVerdict(cardTypeFromValue(right_.type), {right_.from, right_.until}, rightRemaining(), Clock::today());
}

DeskOutcome CardDesk::manualVisit() {
  DeskOutcome out;
  // Without a place, a card type or a short number there is nothing to book, and the outcome goes
  // back as created.
  if (place_.isEmpty() || right_.type <= 0 || shortNumber_.isEmpty()) return out;
  const VisitVerdict verdict = visitVerdict();
  if (verdict != VisitVerdict::Allowed) {
    out.kind = DeskOutcome::Refused;
    return out;
  }
  const RightEdit before = right_;
  const bool lampBefore = placeLamp_;
  RightEdit r = right_;
  // With 10 bought and 4 used, a visit makes visited 5; in price mode 6 left becomes 5. Other card
  // types record only the time of the visit.
  if (cardTypeFromValue(r.type) == CardType::Count) {
    if (s_.cardPrice) r.remaining -= 1;
    else r.visited += 1;
  }
  const QDateTime now = Clock::now();
  r.lastVisitDate = now.date();
  // Built from whole seconds, which drops the milliseconds.
  r.lastVisitTime = QTime(now.time().hour(), now.time().minute(), now.time().second());
  // Assigned directly, since setRight() would leave the lamp unlit for a visit that changes only
  // its date and time. visitJustMade_ makes rightRow() write those two.
  right_ = r;
  placeLamp_ = true;
  visitJustMade_ = true;
  out = saveAll(false, PendingVisit{});
  // After Done, saveAll() has already cleared the desk, so the old right must not be put back
  // then.
  if (out.kind != DeskOutcome::Done) {  // nothing written: the screen as it was
    right_ = before;
    placeLamp_ = lampBefore;
    visitJustMade_ = false;
  }
  return out;
}

QString CardDesk::defaultProduct() {
  if (place_.isEmpty()) return {};
  auto p = Table(db_, QStringLiteral("PANIMI")).findKey(QStringLiteral("Koodi"), {place_});
  return p ? p->text(QStringLiteral("Tuote")) : QString();
}

BalanceQuote CardDesk::quote(const QString &productCode) {
  BalanceQuote q;
  // Holder and company are read again, as the balance loaded with the card may be out of date by
  // now.
  loadPerson(holder_, asNo_);
  loadPerson(company_, yrNo_);
  q.balance = holder_.balance;
  // The charge is split with the company's share; without a company the holder pays it all.
  const double chargeShare = company_.exists && company_.share ? *company_.share : 100.0;
  // The share shown can differ from the one charged: with no company number, a holder whose own
  // share is 80 is shown 80, while the split still uses 100.
  q.shownShare = !yrNo_.isEmpty() ? chargeShare : holder_.share.value_or(100.0);
  bool participates = false;
  if (!productCode.isEmpty())
    if (auto p = Table(db_, QStringLiteral("KASTUOTE")).findKey(QStringLiteral("TKoodi"), {productCode})) {
      q.price = Money::fromStored(p->value(QStringLiteral("THinta")));
      participates = p->toInt(QStringLiteral("TYriOsallistuu")) == 1;
    }
  const PriceSplit split = splitPrice(q.price, chargeShare, participates);
  q.customer = split.customer;
  q.company = split.company;
  q.validToday = datesAllowOn({right_.from, right_.until}, Clock::today());
  // An empty or unknown product leaves the price at its default, so the first condition turns it
  // down.
  q.allowed = q.price > Money() && balanceCovers(q.balance, q.customer) && q.validToday;
  return q;
}

DeskOutcome CardDesk::useBalance(const QString &productCode) {
  DeskOutcome out;
  if (place_.isEmpty() || cardTypeFromValue(right_.type) != CardType::Balance || shortNumber_.isEmpty()) return out;
  const BalanceQuote q = quote(productCode);
  // This decides on figures read a moment ago; the UPDATE in saveAll() tests the balance once more
  // when it charges.
  if (!q.allowed) {
    out.kind = DeskOutcome::Refused;
    // A quote without a price is refused without a message.
    if (q.price > Money())
      out.messages << UiText{QStringLiteral("MdiCUpdKortti.C30"), QStringLiteral("Kortti ei ole voimassa!")};
    return out;
  }
  const RightEdit before = right_;
  const bool lampBefore = placeLamp_;
  const QDateTime now = Clock::now();
  right_.lastVisitDate = now.date();
  right_.lastVisitTime = QTime(now.time().hour(), now.time().minute(), now.time().second());
  placeLamp_ = true;
  visitJustMade_ = true;
  // Only the customer's part is taken from the holder's balance; the company's part is just
  // recorded in the visit row.
  out = saveAll(false, PendingVisit{q.customer, q.company, true});
  if (out.kind != DeskOutcome::Done) {
    right_ = before;
    placeLamp_ = lampBefore;
    visitJustMade_ = false;
  }
  return out;
}

// ---------------------------------------------------------------- deleting

DeskOutcome CardDesk::removeCard() {
  DeskOutcome out;
  if (!fetchedCard_) return out;
  db::Transaction work(db_);
  Table cards(db_, kCard);
  // The key is the short number alone, so the rights at all places go at once. If the card then
  // proves to have changed, the return without commit() brings them back.
  Table(db_, kRight).removeKey(kShort, {shortNumber_});
  if (cards.removeChecked(*fetchedCard_) != db::SaveResult::Saved) {
    out.kind = DeskOutcome::Conflict;
    out.messages << UiText{QStringLiteral("Gen.C01"), QStringLiteral("Tietuetta päivitetty muualta (Ko)!")};
    return out;
  }
  work.commit();
  out.kind = DeskOutcome::Done;
  clear();
  return out;
}

DeskOutcome CardDesk::removeRight() {
  DeskOutcome out;
  if (!fetchedRight_) return out;
  db::Transaction work(db_);
  if (Table(db_, kRight).removeChecked(*fetchedRight_) != db::SaveResult::Saved) {
    out.kind = DeskOutcome::Conflict;
    out.messages << conflictText();
    return out;
  }
  work.commit();
  out.kind = DeskOutcome::Done;
  // This place has no right any more, so the choice moves to the first place that has one or, for
  // a stored card with none left, to the first in the list. Unsaved edits to the card itself stay.
  refreshPlaces(place_);
  return out;
}

// ---------------------------------------------------------------- pictures

QByteArray readPicture(db::Database &db, const QString &shownNo) {
  if (shownNo.isEmpty()) return {};
  // Pictures are keyed by the stored form of the customer number, so the shown form is converted
  // first.
  auto row = Table(db, QStringLiteral("ASKUVA")).findKey(QStringLiteral("AsNo"), {db::storedNumber(shownNo)});
  return row ? row->bytes(QStringLiteral("AsKuva")) : QByteArray();
}

void storePicture(db::Database &db, const QString &shownNo, const QByteArray &bytes) {
  if (shownNo.isEmpty()) return;
  db::Transaction work(db);
  Table pictures(db, QStringLiteral("ASKUVA"));
  const QString no = db::storedNumber(shownNo);
  // Locked first, because the search decides between changing a row and adding one; a picture
  // stored in between would make that choice wrong.
  pictures.lockKey(QStringLiteral("AsNo"), {no});
  if (auto row = pictures.findKey(QStringLiteral("AsNo"), {no})) {
    row->set(QStringLiteral("AsKuva"), bytes);
    pictures.post(*row);
  } else {
    Row r = pictures.newRow();
    r.set(QStringLiteral("AsNo"), no).set(QStringLiteral("AsKuva"), bytes);
    pictures.append(r);
  }
  work.commit();
}

void removePicture(db::Database &db, const QString &shownNo) {
  if (shownNo.isEmpty()) return;
  db::Transaction work(db);
  Table(db, QStringLiteral("ASKUVA")).removeKey(QStringLiteral("AsNo"), {db::storedNumber(shownNo)});
  work.commit();
}

// ---------------------------------------------------------------- history

std::optional<HistoryPage> CardDesk::history() {
  // No value means that history is not allowed, while an empty page means no card or nothing to
  // show.
  if (!historyAllowed()) return std::nullopt;
  HistoryPage page;
  if (shortNumber_.isEmpty()) return page;
  QList<Row> rows = Table(db_, QStringLiteral("KOSEU")).rowsWithKey(QStringLiteral("KorttiLyh;Pvm;Aika"), {shortNumber_});
  // The key ends in Pvm and Aika, so reversing the rows puts the newest first, and the limit below
  // cuts off the oldest.
  std::reverse(rows.begin(), rows.end());
  // A gridMaxCount of 101 gives at most 100 lines; 1, 0 or a negative value gives none.
  const int max = std::max(s_.gridMaxCount - 1, 0);
  for (const Row &r : rows) {
    if (page.lines.size() >= max) break;
    HistoryLine l;
    l.when = QDateTime(r.date(QStringLiteral("Pvm")), r.time(QStringLiteral("Aika")));
    l.letter = cardTypeLetter(cardTypeFromValue(r.toInt(QStringLiteral("Tyyppi"))));
    const QDate from = r.date(QStringLiteral("VoimAlkaen")), until = r.date(QStringLiteral("VoimAsti"));
    // Without a valid start the whole period stays empty, even if an end date is stored.
    if (from.isValid())
      l.validity = from.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" - ") +
                   until.toString(QStringLiteral("dd.MM.yyyy"));
    // The change in visits left: 16 now and 6 before gives 10, and a lowered figure gives a
    // negative amount.
    l.amount = r.toInt(QStringLiteral("Jaljella")) - r.toInt(QStringLiteral("EdelJaljella"));
    l.remaining = r.toInt(QStringLiteral("Jaljella"));
    l.price = Money::fromStored(r.value(QStringLiteral("Hinta")));
    l.place = r.text(QStringLiteral("Paikka")).isEmpty() ? QString() : placeName(r.text(QStringLiteral("Paikka")));
    l.user = r.text(QStringLiteral("Tunnus"));
    l.note = r.text(QStringLiteral("Huom"));
    l.asNo = db::shownNumber(r.text(QStringLiteral("AsNo")));
    // The totals cover the lines on this page, not the rows cut off by max.
    page.totalAmount += l.amount;
    page.totalPrice += l.price;
    page.lines << l;
  }
  return page;
}

}  // namespace porvali::admin
