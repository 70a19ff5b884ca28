// The card desk on both engines: the typed number rule, looking cards up,
// saving a card and its right in one transaction, visits and balance use by
// hand, the history page, and two desks (or a desk and a door) at once.
#include "carddesk.h"

#include "clock.h"
#include "dbfixture.h"
#include "param.h"
#include "table.h"
#include "values.h"

using namespace porvali;
using namespace porvali::admin;
using namespace porvali::db;
using namespace porvali::db::test;

namespace {

// "XXXX" as the universal company number means a site without universal cards; another value
// there, or uniOnly, switches them on.
CardNumberSettings numbers(const char *company, const char *uniCompany = "XXXX", bool uniOnly = false) {
  CardNumberSettings s;
  s.companyNumber = QString::fromLatin1(company);
  s.uniCardCompanyNumber = QString::fromLatin1(uniCompany);
  s.uniCardOnly = uniOnly;
  s.universalCards = uniOnly || s.uniCardCompanyNumber != QLatin1String("XXXX");
  return s;
}

}  // namespace

// The desk stores what the door looks up: a short form gets a placeholder that
// the door fills in at the first read, a full number the door's own keys.
TEST(TypedNumbers, FieldValueAndTheKeysOfANewCard) {
  // The value is what gets looked up in the field; the last two columns are the keys a new card
  // receives. The company part is zero-filled to the length of the site's own number, so 4/0056
  // becomes 0004/0056 at 1234. In a full number it is read from the ninth digit of sixteen, and a
  // five-digit company overlaps the last four: 9999888812345666 gives 12345/5666. A number typed
  // with A keeps that letter and is cut to 16 characters, so A7712345678901234 is stored as
  // A771234567890123 while the lookup value keeps all sixteen digits.
  struct Case {
    const char *typed, *company, *uniCompany;
    bool uniOnly;
    const char *field, *value, *shortNumber, *cardNumber;
  } cases[] = {
      {"56", "1234", "XXXX", false, "KorttiLyh", "1234/0056", "1234/0056", "A56"},
      {"a56", "1234", "XXXX", false, "KorttiLyh", "1234/0056", "1234/0056", "A56"},
      {"A78", "1234", "XXXX", false, "KorttiLyh", "1234/0078", "1234/0078", "A78"},
      {"5678", "1234", "XXXX", false, "KorttiLyh", "1234/5678", "1234/5678", "A5678"},
      {"1234/0056", "1234", "XXXX", false, "KorttiLyh", "1234/0056", "1234/0056", "A1234/0056"},
      {"4/0056", "1234", "XXXX", false, "KorttiLyh", "0004/0056", "0004/0056", "A4/0056"},
      {"12345/0056", "12345", "XXXX", false, "KorttiLyh", "12345/0056", "12345/0056", "A12345/0056"},
      {"1/0056", "12345", "XXXX", false, "KorttiLyh", "00001/0056", "00001/0056", "A1/0056"},
      {"1", "12345", "XXXX", false, "KorttiLyh", "12345/0001", "12345/0001", "A1"},
      {"9999888877776666", "1234", "XXXX", false, "KorttiNro", "9999888877776666", "7777/6666", "9999888877776666"},
      {"9999888812345666", "12345", "XXXX", false, "KorttiNro", "9999888812345666", "12345/5666", "9999888812345666"},
      // 11 to 15 digits: zero-filled to 16 with the company number where the door takes it.
      {"99998888777", "1234", "XXXX", false, "KorttiNro", "0000099998888777", "9888/8777", "0000099998888777"},
      {"1234567890123", "1234", "XXXX", false, "KorttiNro", "0001234567890123", "6789/0123", "0001234567890123"},
      {"A1234567890123", "1234", "XXXX", false, "KorttiNro", "0001234567890123", "6789/0123", "A1234567890123"},
      // universal cards
      {"/01234", "1234", "1234", true, "KorttiLyh", "771234/01234", "771234/01234", "A/01234"},
      {"12", "1234", "1234", true, "KorttiLyh", "771234/00012", "771234/00012", "A12"},
      {"7701234", "1234", "5555", false, "KorttiLyh", "775555/01234", "775555/01234", "A7701234"},
      {"7713", "1234", "5555", false, "KorttiLyh", "1234/7713", "1234/7713", "A7713"},
      {"7712", "1234", "XXXX", false, "KorttiLyh", "1234/7712", "1234/7712", "A7712"},
      {"771234/00012", "1234", "1234", false, "KorttiLyh", "771234/00012", "771234/00012", "A771234/00012"},
      {"77/00012", "1234", "4321", false, "KorttiLyh", "774321/00012", "774321/00012", "A77/00012"},
      {"7712345678901234", "1234", "1234", false, "KorttiNro", "7712345678901234", "771234/01234", "7712345678901234"},
      {"A7712345678901234", "1234", "1234", false, "KorttiNro", "7712345678901234", "771234/01234", "A771234567890123"},
      // Cut to 16 and then not universal by its first digits: the door's keys.
      {"12345678901234567", "1234", "1234", true, "KorttiNro", "1234567890123456", "9012/3456", "1234567890123456"},
  };
  for (const Case &c : cases) {
    // Names the typed text in a failure, since all cases share the same assertions.
    SCOPED_TRACE(c.typed);
    const CardNumberSettings s = numbers(c.company, c.uniCompany, c.uniOnly);
    const auto t = TypedCardKeys(QString::fromLatin1(c.typed), s);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->field, QString::fromLatin1(c.field));
    EXPECT_EQ(t->value, QString::fromLatin1(c.value));
    EXPECT_EQ(t->shortNumber, QString::fromLatin1(c.shortNumber));
    EXPECT_EQ(t->cardNumber, QString::fromLatin1(c.cardNumber));
    if (!t->placeholder()) {  // a full number: exactly the door's keys for the same digits
      const CardKeys door = CardDigitsToKeys(QString::fromLatin1(c.typed), s);
      EXPECT_EQ(t->cardNumber, door.cardNumber);
      EXPECT_EQ(t->shortNumber, door.shortNumber);
    }
  }
  // Blanks are dropped; a letter or a sign anywhere else is no card number.
  const auto spaced = TypedCardKeys(QStringLiteral(" 1234 5678 9012 3456 "), numbers("1234"));
  // Without its blanks the input is sixteen digits, and the short number starts at the ninth:
  // 9012/3456.
  ASSERT_TRUE(spaced.has_value());
  EXPECT_EQ(spaced->cardNumber, QStringLiteral("1234567890123456"));
  EXPECT_EQ(spaced->shortNumber, QStringLiteral("9012/3456"));
  for (const char *bad : {"12B4", "1234-5678", "A12x", "AA12"})
    EXPECT_FALSE(TypedCardKeys(QString::fromLatin1(bad), numbers("1234")).has_value()) << bad;
  // A lone prefix or nothing but blanks leaves no digits, so the result is empty rather than a
  // placeholder with no number in it.
  EXPECT_FALSE(TypedCardKeys(QStringLiteral("a"), numbers("1234")).has_value());
  EXPECT_FALSE(TypedCardKeys(QStringLiteral("  "), numbers("1234")).has_value());
}

// Every length of digits: the desk's keys are the door's keys for the same
// digits. Up to four digits are the end of a short number, which a card ending
// in them gives at the door. On a site without universal cards "77" is no
// universal card either.
TEST(TypedNumbers, TheDeskStoresWhatTheDoorLooksUpForEveryLength) {
  // Twenty digits go past the sixteen of a card number, so the cut is covered too. Taking them
  // from the left gives numbers that begin with 77, and from the right mostly ones that do not.
  const QString digits = QStringLiteral("77123456789012345678");
  for (const bool universalSite : {false, true}) {
    const CardNumberSettings s = numbers("1234", universalSite ? "5555" : "XXXX");
    for (int length = 1; length <= 20; ++length) {
      for (const QString &typed : {digits.right(length), digits.left(length)}) {
        SCOPED_TRACE(typed.toStdString() + (universalSite ? " universal site" : ""));
        const auto desk = TypedCardKeys(typed, s);
        ASSERT_TRUE(desk.has_value());
        // Seven digits starting with 77 are a short universal number, not a full one, so they
        // cannot be compared with the door's keys directly. 7712345 gives 775555/12345. The door
        // is instead fed a sixteen-digit number made of 77, 5555, filler and the same last five
        // digits, which must lead to the same short number.
        if (universalSite && typed.size() == 7 && typed.startsWith(QLatin1String("77"))) {
          EXPECT_EQ(desk->shortNumber, QStringLiteral("775555/") + typed.mid(2));  // 77 + the last five
          EXPECT_EQ(CardDigitsToKeys(QStringLiteral("77555512345") + typed.mid(2), s).shortNumber, desk->shortNumber);
          continue;
        }
        // The door gets the digits filled to four, so a typed 8 is compared as 0008. Only the
        // short number is compared, because the card number is still a placeholder.
        if (length <= 4) {
          EXPECT_TRUE(desk->placeholder());
          EXPECT_EQ(desk->shortNumber, CardDigitsToKeys(typed.rightJustified(4, '0'), s).shortNumber);
          continue;
        }
        // From five digits on the input counts as a full number, so it is looked up by KorttiNro
        // and both keys must match the door's.
        const CardKeys door = CardDigitsToKeys(typed, s);
        EXPECT_FALSE(desk->placeholder());
        EXPECT_EQ(desk->field, QStringLiteral("KorttiNro"));
        EXPECT_EQ(desk->cardNumber, door.cardNumber);
        EXPECT_EQ(desk->shortNumber, door.shortNumber);
      }
    }
  }
}

// A button's text is split at ~: the third part is the amount, the fourth moves the start and the
// fifth resets the visits, each of the last two switched on by Y. The mode passed beside it tells
// what the amount counts: 1 months, 2 days, 3 visits.
TEST(QuickButtons, ConfigurationAndTheirChange) {
  const QuickButton three = QuickButton::parse(1, QStringLiteral("1 kk~Kuukausi lisää~1"));
  EXPECT_TRUE(three.visible);
  EXPECT_FALSE(three.moveStart);
  EXPECT_FALSE(three.reset);
  // Without a third part there is no amount to add, and the button is not shown.
  EXPECT_FALSE(QuickButton::parse(1, QStringLiteral("1 kk~Kuukausi")).visible);
  EXPECT_FALSE(QuickButton::parse(0, QStringLiteral("x~y~1")).enabledFor(1));
  // A visits button has no meaning for a period right (type 1), but it works for a right with a
  // count (type 2).
  EXPECT_FALSE(QuickButton::parse(3, QStringLiteral("10~Kymmenen~10")).enabledFor(1));
  EXPECT_TRUE(QuickButton::parse(3, QStringLiteral("10~Kymmenen~10")).enabledFor(2));

  // The date cases are worked out from this day, which is handed to applyQuickButton, so the
  // results do not depend on the day the test runs.
  const QDate today(2026, 1, 20);
  // A RightEdit is filled in the order type, from, until, count, visited, remaining. A month added
  // to 31 January ends on 28 February, the last day there is. An expired right counts from today
  // instead of its old end: 20 January plus a month, less a day, is 19 February. A right still
  // running is extended from its end, so 15 March plus two months is 15 May even when the start
  // moves to today. Five days after 1 February is 6 February.
  struct Case {
    const char *name;
    int mode;
    const char *text;
    bool price;
    RightEdit in;
    QDate from, until;
    int count, visited, remaining;
  } cases[] = {
      {"month from the last of January",
       1,
       "a~b~1",
       false,
       {1, QDate(2025, 12, 1), QDate(2026, 1, 31)},
       QDate(2025, 12, 1),
       QDate(2026, 2, 28),
       0,
       0,
       0},
      {"expired month restarts today",
       1,
       "a~b~1~N~N",
       false,
       {1, QDate(2025, 1, 1), QDate(2025, 6, 30)},
       QDate(2025, 1, 1),
       QDate(2026, 2, 19),
       0,
       0,
       0},
      {"move start", 1, "a~b~2~Y", false, {1, QDate(2025, 1, 1), QDate(2026, 3, 15)}, today, QDate(2026, 5, 15), 0, 0, 0},
      {"empty start is set", 2, "a~b~10", false, {1, QDate(), QDate()}, today, QDate(2026, 1, 30), 0, 0, 0},
      {"days reset visits",
       2,
       "a~b~5~N~Y",
       false,
       {2, QDate(), QDate(2026, 2, 1), 10, 4, 6},
       today,
       QDate(2026, 2, 6),
       10,
       0,
       10},
      {"visits added", 3, "a~b~10", false, {2, QDate(), QDate(), 10, 4, 6}, QDate(), QDate(), 20, 4, 16},
      {"visits reset", 3, "a~b~10~N~Y", false, {2, QDate(), QDate(), 10, 4, 6}, QDate(), QDate(), 16, 0, 16},
      {"price mode adds to remaining", 3, "a~b~10~N~Y", true, {2, QDate(), QDate(), 0, 0, 3}, QDate(), QDate(), 0, 0, 13},
  };
  // For visits, a plain addition raises the count from 10 to 20 and leaves 16 after the 4 used.
  // With reset the 6 remaining plus 10 become the new count of 16 with none used. In price mode
  // only the remaining number moves, 3 plus 10 to 13, and the reset flag leaves count and visited
  // at zero.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const RightEdit r = applyQuickButton(c.in, QuickButton::parse(c.mode, QString::fromLatin1(c.text)), c.price, today);
    EXPECT_EQ(r.from, c.from);
    EXPECT_EQ(r.until, c.until);
    EXPECT_EQ(r.count, c.count);
    EXPECT_EQ(r.visited, c.visited);
    EXPECT_EQ(r.remaining, c.remaining);
  }
}

// ---------------------------------------------------------------- with a database

class CardDeskTest : public DbTest {
 protected:
  // Every database test starts from these rows, and several assert on their exact amounts and
  // number, so a changed or added row here can break tests far below.
  void SetUp() override {
    DbTest::SetUp();
    // A skip in the base SetUp ends only that function, so this one has to stop by itself before
    // it uses the database.
    if (IsSkipped()) return;
    // Dates in the tests are chosen around this day: a right ending 9 March has just expired and
    // one ending 10 March is on its last day.
    Clock::setFixed(QDateTime(QDate(2026, 3, 10), QTime(12, 0, 0)));
    // The product of this place is what the desk offers as default when balance is used there;
    // UINTI has none.
    put("PANIMI", {{"Koodi", "KUNTO"}, {"Selite", "Kuntosali"}, {"Tuote", "KM"}});
    put("PANIMI", {{"Koodi", "UINTI"}, {"Selite", "Uimahalli"}});
    put("ARNIMI", {{"Koodi", "AINA"}, {"Selite", "Aina"}});
    // The state A keeps this group out of the card window, so the desk offers one time group
    // although two are stored.
    put("ARNIMI", {{"Koodi", "PIILO"}, {"Selite", "Piilossa"}, {"Tila", "A"}});
    // AsLasNo names customer 900 as the payer, and the desk takes it as the company of a new card
    // given to this holder.
    put("ASIAKAS", {{"AsNo", storedNumber("100")},
                    {"AsNimi", "Virtanen Ville"},
                    {"Huomioitavaa1", "Avain"},
                    {"Huomioitavaa2", "palautettu"},
                    {"Laskutettu", 10.0},
                    {"AsLasNo", storedNumber("900")}});
    put("ASIAKAS", {{"AsNo", storedNumber("101")}, {"AsNimi", "Laine Liisa"}});
    put("ASIAKAS",
        {{"AsNo", storedNumber("900")}, {"AsNimi", "Yritys Oy"}, {"Laskutettu", 50.0}, {"LaskutettuEdVuosi", 30.0}});
    // KM is the product whose price is split with a company in the balance test; KM35 and KM3 are
    // charged to the holder in full.
    put("KASTUOTE", {{"TKoodi", "KM"}, {"TNimi", "Kertamaksu"}, {"THinta", 10.0}, {"TYriOsallistuu", 1}});
    put("KASTUOTE", {{"TKoodi", "KM35"}, {"TNimi", "Kerta 3,50"}, {"THinta", 3.5}, {"TYriOsallistuu", 0}});
    put("KASTUOTE", {{"TKoodi", "KM3"}, {"TNimi", "Kerta 3,00"}, {"THinta", 3.0}, {"TYriOsallistuu", 0}});
    // This is the card that typing 56 finds at company 1234. It has no YrNo, so a test that needs
    // a company on the card sets it first.
    put("KORTTI", {{"KorttiNro", "0000000012340056"},
                   {"KorttiLyh", "1234/0056"},
                   {"AsNo", storedNumber("100")},
                   {"NaytaSaldoLCD", true}});
  }
  // The fixed time is shared by the whole program and would carry over into later tests if it were
  // not released.
  void TearDown() override {
    Clock::reset();
    DbTest::TearDown();
  }
  void put(const QString &table, const QList<QPair<QString, QVariant>> &values, Database *db = nullptr) {
    Table t(db ? *db : *db_, table);
    Row r = t.newRow();
    for (const auto &[f, v] : values) r.set(f, v);
    t.append(r);
  }
  // Adds a right of card 1234/0056. The types used are 0 not in use, 1 a period, 2 a number of
  // visits and 3 balance. Dates are posted in a second step and only when valid, so an open start
  // or end is never written to the row.
  void putRight(const QString &place, int type, QDate from, QDate until, int count = 0, int visited = 0) {
    put("KORTTIPA", {{"KorttiLyh", "1234/0056"},
                     {"Paikka", place},
                     {"Tyyppi", type},
                     {"KayntiLkm", count},
                     {"KaytyLkm", visited},
                     {"AikaRyhma", "AINA"},
                     {"UusintaAika", -1}});
    Table t(*db_, "KORTTIPA");
    Row r = *t.findKey("KorttiLyh;Paikka", {"1234/0056", place});
    if (from.isValid()) r.set("VoimAlkaen", from);
    if (until.isValid()) r.set("VoimAsti", until);
    t.post(r);
  }
  // The user is an administrator, so a test of restricted access must switch that off itself.
  CardDeskSettings settings() {
    CardDeskSettings s;
    s.numbers = numbers("1234");
    s.userId = QStringLiteral("anna");
    s.administrator = true;
    return s;
  }
  std::unique_ptr<CardDesk> desk(CardDeskSettings s, Database *db = nullptr) {
    return std::make_unique<CardDesk>(db ? *db : *db_, std::move(s));
  }
  // An empty userId means that no settings were given and replaces them all with the defaults, so
  // settings built by a test must carry a userId. The lookup is checked with EXPECT because ASSERT
  // cannot be used in a function that returns a value.
  std::unique_ptr<CardDesk> openCard(Database *db = nullptr, CardDeskSettings s = {}) {
    if (s.userId.isEmpty()) s = settings();
    auto d = desk(s, db);
    EXPECT_EQ(d->typeNumber(QStringLiteral("56")), CardDesk::Lookup::Found);
    return d;
  }
  qint64 rows(const QString &table) { return Table(*db_, table).count(); }
  // The lookup result is dereferenced unchecked, so the right must exist when this is called.
  Row right(const QString &place) { return *Table(*db_, "KORTTIPA").findKey("KorttiLyh;Paikka", {"1234/0056", place}); }
  // Reads the stored balance afresh, not the copy that a desk holds.
  double balance(const char *no) {
    return Table(*db_, "ASIAKAS").findKey("AsNo", {storedNumber(no)})->toDouble("Laskutettu");
  }
};

// Only the second place has a right, so its selection shows that the desk looks for a right and
// does not just take the first place in the list. The two note fields of the holder are joined
// with a blank, and (*) marks a place where the card has a right.
TEST_P(CardDeskTest, LooksUpACardWithItsHolderAndPlaces) {
  putRight("UINTI", 1, QDate(2026, 1, 1), QDate(2026, 12, 31));
  auto d = openCard();
  EXPECT_EQ(d->cardNumber(), "0000000012340056");
  EXPECT_EQ(d->holderNumber(), "100");
  EXPECT_EQ(d->holder().name, "Virtanen Ville");
  EXPECT_EQ(d->holder().notes, "Avain palautettu");
  EXPECT_EQ(d->selectedPlace(), "UINTI");  // the first place with a right
  ASSERT_EQ(d->places().size(), 2);
  EXPECT_EQ(d->places()[0].label(), "Kuntosali");
  EXPECT_EQ(d->places()[1].label(), "Uimahalli (*)");
  EXPECT_EQ(d->right().type, 1);
  EXPECT_EQ(d->right().until, QDate(2026, 12, 31));
  ASSERT_EQ(d->timeGroups().size(), 1);  // a group kept out of the card window is not offered
  // Loading fills the same fields a user would edit, and must not itself count as a change.
  EXPECT_FALSE(d->cardChanged());
  EXPECT_FALSE(d->rightChanged());
}

TEST_P(CardDeskTest, ANewCardIsSavedWithItsRightAndHistoryInOneGo) {
  auto d = desk(settings());
  // No card has this short number yet, so the desk prepares a new one, and that alone counts as a
  // change to be saved.
  ASSERT_EQ(d->typeNumber(QStringLiteral("A78")), CardDesk::Lookup::New);
  EXPECT_EQ(d->shortNumber(), "1234/0078");
  EXPECT_EQ(d->cardNumber(), "A78");  // a placeholder the door fills in at the first read
  EXPECT_TRUE(d->cardChanged());
  EXPECT_FALSE(d->holderChangeQuestion("101").has_value());  // nothing loaded: nothing to ask
  d->setHolderNumber("100");
  EXPECT_EQ(d->companyNumber(), "900");  // taken from the holder
  RightEdit r = d->right();
  r.type = 2;
  r.count = 10;
  d->setRight(r);
  // The desk works this out itself from the count of 10 with no visits used; the test set only the
  // type and the count.
  EXPECT_EQ(d->right().remaining, 10);
  EXPECT_TRUE(d->rightChanged());
  ASSERT_EQ(d->save().kind, DeskOutcome::Done);
  EXPECT_FALSE(d->loaded());  // cleared for the next card

  const Row card = *Table(*db_, "KORTTI").findKey("KorttiLyh", {"1234/0078"});
  EXPECT_EQ(card.text("KorttiNro"), "A78");
  EXPECT_EQ(card.text("AsNo"), storedNumber("100"));
  EXPECT_EQ(card.text("YrNo"), storedNumber("900"));
  const Row saved = *Table(*db_, "KORTTIPA").findKey("KorttiLyh;Paikka", {"1234/0078", "KUNTO"});
  EXPECT_EQ(saved.toInt("KayntiLkm"), 10);
  EXPECT_EQ(saved.text("AikaRyhma"), "AINA");
  EXPECT_EQ(saved.toInt("UusintaAika"), -1);
  EXPECT_EQ(saved.date("Muutettu"), QDate(2026, 3, 10));
  // The right changed: its own history row only.
  const QList<Row> h = Table(*db_, "KOSEU").rowsWithKey("KorttiLyh;Pvm;Aika", {"1234/0078"});
  // Searching with the short number alone gives the card's rows of any moment. The card is new as
  // well, but a save that changes the right writes one row carrying the place, not a second one
  // for the card.
  ASSERT_EQ(h.size(), 1);
  EXPECT_EQ(h[0].text("Paikka"), "KUNTO");
  EXPECT_EQ(h[0].toInt("Jaljella"), 10);
  // There was no right before this one, so the previous remaining count is zero.
  EXPECT_EQ(h[0].toInt("EdelJaljella"), 0);
  EXPECT_EQ(h[0].text("Tunnus"), "anna");
  EXPECT_EQ(h[0].text("Huom"), "Avain palautettu");
  EXPECT_EQ(rows("ZNetKo"), 0);  // web copies only with SaveData
}

// Only the PIN is edited. The history row then has no place, which marks it as a change of the
// card, but it still records the type of the selected right. With saveData on, the web copy
// follows the same split: one row for the card and none for the right.
TEST_P(CardDeskTest, ACardChangedWithItsRightUnchangedWritesOneCardHistoryRow) {
  putRight("KUNTO", 1, QDate(2026, 1, 1), QDate(2026, 12, 31));
  CardDeskSettings s = settings();
  s.saveData = true;
  auto d = openCard(nullptr, s);
  d->setPin("4321");
  ASSERT_EQ(d->save().kind, DeskOutcome::Done);
  const QList<Row> h = Table(*db_, "KOSEU").rowsWithKey("KorttiLyh;Pvm;Aika", {"1234/0056"});
  ASSERT_EQ(h.size(), 1);
  EXPECT_TRUE(h[0].isNull("Paikka"));
  EXPECT_EQ(h[0].toInt("Tyyppi"), 1);
  EXPECT_EQ(Table(*db_, "KORTTI").findKey("KorttiLyh", {"1234/0056"})->text("PinKoodi"), "4321");
  EXPECT_EQ(rows("ZNetKo"), 1);
  EXPECT_EQ(rows("ZNetKoPa"), 0);  // the right was not written
}

// The holder already on the card raises no question. Blanks around the typed number are dropped
// before it is compared and shown, so " 101 " appears as 101.
TEST_P(CardDeskTest, TheHolderChangeIsAskedFirst) {
  auto d = openCard();
  EXPECT_FALSE(d->holderChangeQuestion("100").has_value());
  EXPECT_EQ(d->holderChangeQuestion(" 101 ").value_or(QString()),
            "Olet muuttamassa kortin asiakasta |100 --> 101.| Vaihdetaanko?");
}

// A visit count is limited by its dates only when a start is given, so an end date alone, even a
// past one, does not block it. A period right needs its dates and is valid through the whole last
// day.
TEST_P(CardDeskTest, ManualVisits) {
  struct Case {
    const char *name;
    int type;
    QDate from, until;
    int count, visited;
    bool allowed;
  } cases[] = {
      {"count 10 visited 9 without dates", 2, {}, {}, 10, 9, true},
      {"count 10 visited 10", 2, {}, {}, 10, 10, false},
      {"count with only an end date counts as no dates", 2, {}, QDate(2026, 1, 1), 10, 0, true},
      {"count outside its dates", 2, QDate(2026, 1, 1), QDate(2026, 3, 9), 10, 0, false},
      {"period valid through its last day", 1, QDate(2026, 1, 1), QDate(2026, 3, 10), 0, 0, true},
      {"period ended yesterday", 1, QDate(2026, 1, 1), QDate(2026, 3, 9), 0, 0, false},
      {"period without dates", 1, {}, {}, 0, 0, false},
      {"not in use", 0, {}, {}, 0, 0, false},
  };
  // Half a minute before midnight, so the right ending today shows that the last day counts to its
  // end.
  Clock::setFixed(QDateTime(QDate(2026, 3, 10), QTime(23, 59, 30)));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one database, so the right and the visits of the previous case have to go
    // before the next is set up.
    Table(*db_, "KORTTIPA").empty();
    Table(*db_, "TILASTO").empty();
    putRight("KUNTO", c.type, c.from, c.until, c.count, c.visited);
    auto d = openCard();
    const DeskOutcome out = d->manualVisit();
    const QList<Row> visits = Table(*db_, "TILASTO").range("TapPvm;TapAika", {}, {});
    if (!c.allowed) {
      // The kind of refusal is left open here; what matters is that no visit row appears and the
      // used count stays as it was.
      EXPECT_NE(out.kind, DeskOutcome::Done);
      EXPECT_TRUE(visits.isEmpty());
      EXPECT_EQ(right("KUNTO").toInt("KaytyLkm"), c.visited);
      continue;
    }
    ASSERT_EQ(out.kind, DeskOutcome::Done);
    ASSERT_EQ(visits.size(), 1);
    // A visit entered at the desk is stored with node 0 but otherwise carries the card, holder and
    // place.
    EXPECT_EQ(visits[0].text("TapNode"), "0");
    EXPECT_EQ(visits[0].text("TapPaikka"), "KUNTO");
    EXPECT_EQ(visits[0].text("TapKortti"), "0000000012340056");
    EXPECT_EQ(visits[0].text("TapAsiNro"), storedNumber("100"));
    EXPECT_EQ(visits[0].toInt("TapTyyppi"), c.type);
    const Row stored = right("KUNTO");
    // Only a right with a count uses up a visit, here 9 to 10. A period right keeps its number and
    // just gets the date and time of the last visit.
    EXPECT_EQ(stored.toInt("KaytyLkm"), c.type == 2 ? c.visited + 1 : c.visited);
    EXPECT_EQ(stored.date("KayPvm"), QDate(2026, 3, 10));
    EXPECT_EQ(stored.time("KayAika"), QTime(23, 59, 30));
  }
  EXPECT_EQ(rows("KOSEU"), 0);  // visits write no history
}

// In price mode the desk edits the remaining count directly. Ten visits with four used load as 6,
// and saving 16 stores a count of 16 with none used, so the stored count is then itself the
// remaining number.
TEST_P(CardDeskTest, PriceModeStoresTheRemainingCountAndThePriceOnlyInHistory) {
  putRight("KUNTO", 2, {}, {}, 10, 4);
  CardDeskSettings s = settings();
  s.cardPrice = true;
  auto d = openCard(nullptr, s);
  EXPECT_EQ(d->right().remaining, 6);
  RightEdit r = d->right();
  r.remaining = 16;
  r.priceText = QStringLiteral("1 25,50");  // a blank inside the digits: no amount
  d->setRight(r);
  // The refused save leaves the desk loaded, so the same edit can be corrected and saved again.
  // The single history row found later also shows that the first try wrote none.
  const DeskOutcome refused = d->save();
  ASSERT_EQ(refused.kind, DeskOutcome::Refused);
  EXPECT_EQ(refused.messages.value(0).text, QStringLiteral("Tarkista luku: Hinta."));
  r.priceText = QStringLiteral("125,50");
  d->setRight(r);
  ASSERT_EQ(d->save().kind, DeskOutcome::Done);
  const Row stored = right("KUNTO");
  EXPECT_EQ(stored.toInt("KayntiLkm"), 16);
  EXPECT_EQ(stored.toInt("KaytyLkm"), 0);
  const QList<Row> hs = Table(*db_, "KOSEU").rowsWithKey("KorttiLyh;Pvm;Aika", {"1234/0056"});
  ASSERT_EQ(hs.size(), 1);
  const Row &h = hs[0];
  // The typed 125,50 is read with a decimal comma, and the history row keeps it beside the
  // remaining count before and after, 6 and 16.
  EXPECT_DOUBLE_EQ(h.toDouble("Hinta"), 125.5);
  EXPECT_EQ(h.toInt("Jaljella"), 16);
  EXPECT_EQ(h.toInt("EdelJaljella"), 6);

  // A visit in price mode takes one off the remaining count.
  auto again = openCard(nullptr, s);
  ASSERT_EQ(again->manualVisit().kind, DeskOutcome::Done);
  EXPECT_EQ(right("KUNTO").toInt("KayntiLkm"), 15);
  EXPECT_EQ(right("KUNTO").toInt("KaytyLkm"), 0);
}

// The card gets company 900 here, which brings in the split: of the 10,00 price the holder pays 30
// percent, 3,00, and the company 7,00. Amounts are compared in cents.
TEST_P(CardDeskTest, BalanceUseChargesTheHoldersShareAndCarriesTheCompanysOnTheVisit) {
  putRight("KUNTO", 3, {}, {});
  Table cards(*db_, "KORTTI");
  Row card = *cards.findKey("KorttiLyh", {"1234/0056"});
  card.set("YrNo", storedNumber("900"));
  cards.post(card);
  CardDeskSettings s = settings();
  s.saveData = true;
  auto d = openCard(nullptr, s);
  // A balance right cannot be used as a plain visit, because a product has to be chosen and
  // charged.
  EXPECT_EQ(d->manualVisit().kind, DeskOutcome::Refused);  // the window opens the balance page
  EXPECT_EQ(d->defaultProduct(), "KM");
  const BalanceQuote q = d->quote("KM");
  EXPECT_EQ(q.price.cents(), 1000);
  EXPECT_EQ(q.customer.cents(), 300);
  EXPECT_EQ(q.company.cents(), 700);
  EXPECT_DOUBLE_EQ(q.shownShare, 30.0);
  EXPECT_TRUE(q.allowed);
  ASSERT_EQ(d->useBalance("KM").kind, DeskOutcome::Done);
  // The holder had 10,00 and pays only the 3,00 share.
  EXPECT_DOUBLE_EQ(balance("100"), 7.0);
  EXPECT_DOUBLE_EQ(balance("900"), 50.0);  // the company's part is invoiced, not debited
  const QList<Row> visits = Table(*db_, "TILASTO").range("TapPvm;TapAika", {}, {});
  ASSERT_EQ(visits.size(), 1);
  const Row &visit = visits[0];
  EXPECT_DOUBLE_EQ(visit.toDouble("TapAsiSum"), 3.0);
  EXPECT_DOUBLE_EQ(visit.toDouble("TapYriSum"), 7.0);
  EXPECT_EQ(visit.text("TapYriNro"), storedNumber("900"));
  EXPECT_EQ(visit.toInt("TapVara"), 1);
  EXPECT_EQ(visit.text("TapNode"), "0");
  EXPECT_EQ(right("KUNTO").date("KayPvm"), QDate(2026, 3, 10));
  EXPECT_EQ(rows("ZNetTila"), 1);
  // The web copy must hold the balance after the charge, not the one that was loaded.
  EXPECT_DOUBLE_EQ(Table(*db_, "ZNetAsi").findKey("AsNo", {storedNumber("100")})->toDouble("Laskutettu"), 7.0);
  EXPECT_EQ(rows("KOSEU"), 0);
}

// Each case fails for a single reason: a cent too little, a right that ended the day before the
// fixed date with plenty of balance left, or an empty product code. The quote must refuse whatever
// useBalance refuses, and a refusal leaves both the balance and the visits untouched.
TEST_P(CardDeskTest, BalanceUseRefusals) {
  struct Case {
    const char *name;
    double balance;
    const char *product;
    QDate from, until;
  } cases[] = {
      {"2,99 does not pay 3,00", 2.99, "KM3", {}, {}},
      {"a right past its dates", 50.0, "KM3", QDate(2026, 1, 1), QDate(2026, 3, 9)},
      {"no product", 50.0, "", {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Table(*db_, "KORTTIPA").empty();
    putRight("KUNTO", 3, c.from, c.until);
    Table customers(*db_, "ASIAKAS");
    Row holder = *customers.findKey("AsNo", {storedNumber("100")});
    holder.set("Laskutettu", c.balance);
    customers.post(holder);
    auto d = openCard();
    EXPECT_FALSE(d->quote(QString::fromLatin1(c.product)).allowed);
    EXPECT_EQ(d->useBalance(QString::fromLatin1(c.product)).kind, DeskOutcome::Refused);
    EXPECT_DOUBLE_EQ(balance("100"), c.balance);
    EXPECT_EQ(rows("TILASTO"), 0);
  }
}

// The desk loads the holder at 10,00 before the other connection charges 3,50, so its copy is out
// of date when it saves. It has to subtract from the stored 6,50 and reach 3,00; writing back its
// own 10,00 less 3,50 would lose the door's charge.
TEST_P(CardDeskTest, BalanceInWholeCentsAndADoorDebitMeanwhileIsKept) {
  putRight("KUNTO", 3, {}, {});
  auto d = openCard();
  ASSERT_TRUE(d->quote("KM35").allowed);
  {
    // The door charges 3,50 the way the card server does (read, subtract, post)
    // after the desk fetched the holder and before it saves.
    auto door = another();
    Table customers(*door, "ASIAKAS");
    Row holder = *customers.findKey("AsNo", {storedNumber("100")});
    holder.set("Laskutettu", holder.toDouble("Laskutettu") - 3.5);
    customers.post(holder);
  }
  ASSERT_EQ(d->useBalance("KM35").kind, DeskOutcome::Done);
  EXPECT_EQ(cardrules::toCents(balance("100")), 300);
  // 10,00 − 3,50 − 3,50 pays a 3,00 charge, and then nothing more.
  auto again = openCard();
  // A balance of exactly 3,00 pays a price of 3,00, since only a smaller one is refused.
  ASSERT_EQ(again->useBalance("KM3").kind, DeskOutcome::Done);
  EXPECT_EQ(cardrules::toCents(balance("100")), 0);
  auto empty = openCard();
  EXPECT_EQ(empty->useBalance("KM3").kind, DeskOutcome::Refused);
  // The two accepted charges at the desk; the simulated door changed the balance without adding a
  // visit.
  EXPECT_EQ(rows("TILASTO"), 2);
}

// Both desks load the card before either saves, so the second save rests on old data. The second
// desk also changed the right, which shows that a conflict on the card stops the right from being
// written too.
TEST_P(CardDeskTest, TheSameCardSavedFromTwoDesksGivesOneConflict) {
  putRight("KUNTO", 1, QDate(2026, 1, 1), QDate(2026, 6, 30));
  auto second = another();
  auto a = openCard();
  auto b = openCard(second.get());
  a->setPin("1111");
  b->setPin("2222");
  RightEdit rb = b->right();
  rb.until = QDate(2026, 12, 31);
  b->setRight(rb);
  ASSERT_EQ(a->save().kind, DeskOutcome::Done);
  const DeskOutcome out = b->save();
  ASSERT_EQ(out.kind, DeskOutcome::Conflict);
  // Reading with value(0) gives an empty message if there is none, so a missing text fails the
  // comparison instead of reaching outside the list.
  EXPECT_EQ(out.messages.value(0).text, "Tietuetta päivitetty muualta (Ko)!");
  EXPECT_TRUE(b->loaded());  // the second desk keeps what was typed
  EXPECT_EQ(b->pin(), "2222");
  EXPECT_EQ(Table(*db_, "KORTTI").findKey("KorttiLyh", {"1234/0056"})->text("PinKoodi"), "1111");
  // The right still ends on 30 June, not on the 31 December that the refused save carried.
  EXPECT_EQ(right("KUNTO").date("VoimAsti"), QDate(2026, 6, 30));
  EXPECT_EQ(rows("KOSEU"), 1);  // the first desk's card row only
}

// Here the card itself is unchanged elsewhere and only the right has moved on, so the conflict is
// found on the right and must also undo the new PIN.
TEST_P(CardDeskTest, ARightChangedElsewhereNamesTheFieldsAndWritesNothing) {
  putRight("KUNTO", 2, {}, {}, 10, 3);
  auto d = openCard();
  d->setPin("9999");
  RightEdit r = d->right();
  r.count = 20;
  d->setRight(r);
  {
    auto door = another();  // a visit at the door meanwhile
    Table rights(*door, "KORTTIPA");
    Row stored = *rights.findKey("KorttiLyh;Paikka", {"1234/0056", "KUNTO"});
    stored.set("KaytyLkm", 4).set("KayPvm", QDate(2026, 3, 10));
    rights.post(stored);
  }
  const DeskOutcome out = d->save();
  ASSERT_EQ(out.kind, DeskOutcome::Conflict);
  QStringList texts;
  for (const FieldDifference &difference : out.differences) texts << difference.text();
  for (const UiText &m : out.messages) texts << m.text;
  // Each difference gives the field's index, then the value the desk loaded and the value now
  // stored. The used count went from 3 to 4, and the visit date from empty to 10 March. The
  // general message comes after them.
  EXPECT_EQ(texts, QStringList({"Indeksi: 6 Virhe:3<>4", "Indeksi: 8 Virhe:<>2026-03-10", "Tietuetta päivitetty muualta!"}));
  // One transaction: the card's change went nowhere either.
  EXPECT_TRUE(Table(*db_, "KORTTI").findKey("KorttiLyh", {"1234/0056"})->isNull("PinKoodi"));
  EXPECT_EQ(right("KUNTO").toInt("KayntiLkm"), 10);
  EXPECT_EQ(rows("KOSEU"), 0);
  // The typed count stays in the window, while the stored one is still 10.
  EXPECT_EQ(d->right().count, 20);
}

// Three rows in date order: a right with a price, a right at a place missing from the place list,
// and a change of the card itself without a place.
TEST_P(CardDeskTest, HistoryNewestFirstWithTotalsForThoseAllowed) {
  put("KOSEU", {{"KorttiLyh", "1234/0056"},
                {"Paikka", "KUNTO"},
                {"AsNo", storedNumber("100")},
                {"Pvm", QDate(2026, 1, 5)},
                {"Aika", QTime(10, 0)},
                {"Jaljella", 10},
                {"EdelJaljella", 0},
                {"Tyyppi", 2},
                {"Hinta", 80.0},
                {"VoimAlkaen", QDate(2026, 1, 1)},
                {"VoimAsti", QDate(2026, 6, 30)}});
  put("KOSEU", {{"KorttiLyh", "1234/0056"},
                {"Paikka", "XX"},
                {"AsNo", storedNumber("100")},
                {"Pvm", QDate(2026, 2, 5)},
                {"Aika", QTime(9, 0)},
                {"Jaljella", 15},
                {"EdelJaljella", 5},
                {"Tyyppi", 2}});
  put("KOSEU", {{"KorttiLyh", "1234/0056"},
                {"AsNo", storedNumber("100")},
                {"Pvm", QDate(2026, 3, 1)},
                {"Aika", QTime(8, 0)},
                {"Tyyppi", 0}});
  CardDeskSettings s = settings();
  // With a limit of 3 the page holds two lines, and these are the newest ones.
  s.gridMaxCount = 3;
  auto d = openCard(nullptr, s);
  const auto page = d->history();
  ASSERT_TRUE(page.has_value());
  ASSERT_EQ(page->lines.size(), 2);
  EXPECT_EQ(page->lines[0].when, QDateTime(QDate(2026, 3, 1), QTime(8, 0)));
  EXPECT_EQ(page->lines[0].letter, "");
  EXPECT_EQ(page->lines[1].place, "XX");  // a place not in the list shows its code
  // The amount is the remaining count less the previous one, 15 less 5.
  EXPECT_EQ(page->lines[1].amount, 10);
  EXPECT_EQ(page->lines[1].letter, "M");
  // Totals cover the lines on the page, so the 10 visits from January are left out here and
  // counted below, where all three lines fit and the total is 20.
  EXPECT_EQ(page->totalAmount, 10);

  s.gridMaxCount = 20;
  const auto all = openCard(nullptr, s)->history();
  ASSERT_EQ(all->lines.size(), 3);
  EXPECT_EQ(all->lines[2].place, "Kuntosali");
  EXPECT_EQ(all->lines[2].validity, "01.01.2026 - 30.06.2026");
  EXPECT_EQ(all->totalPrice.cents(), 8000);
  EXPECT_EQ(all->totalAmount, 20);

  // With cardChanges on, someone who is not an administrator gets no page at all, which differs
  // from a page without lines.
  s.cardChanges = true;
  s.administrator = false;
  EXPECT_FALSE(openCard(nullptr, s)->history().has_value());
  s.administrator = true;
  EXPECT_TRUE(openCard(nullptr, s)->history().has_value());
}

// The parameter holds short number, card number and place, separated by ~. Both places have a
// right, so the usual choice would be KUNTO, but the place of the swipe takes precedence.
TEST_P(CardDeskTest, LastSwipedCard) {
  putRight("KUNTO", 1, QDate(2026, 1, 1), QDate(2026, 12, 31));
  putRight("UINTI", 1, QDate(2026, 1, 1), QDate(2026, 12, 31));
  WriteParamStr(*db_, "LastCard", "1234/0056~0000000012340056~UINTI");
  auto d = desk(settings());
  ASSERT_EQ(d->lastSwiped(), CardDesk::Lookup::Found);
  EXPECT_EQ(d->selectedPlace(), "UINTI");  // the place swiped at
  // An unknown card: its number goes into the card number field as if typed.
  WriteParamStr(*db_, "LastCard", "1234/0099~0000000012340099~KUNTO");
  auto fresh = desk(settings());
  EXPECT_EQ(fresh->lastSwiped(), CardDesk::Lookup::New);
  // The full number from the parameter is used, not the short one, so the new card is stored with
  // its real number instead of a placeholder.
  EXPECT_EQ(fresh->cardNumber(), "0000000012340099");
}

// Removing the right takes only the one at the selected place, and the second is left for the
// card's own deletion to clear. The order shows that removeCard deletes remaining rights itself,
// since rows left behind would apply to a later card with the same short number.
TEST_P(CardDeskTest, DeletingACardTakesItsRights) {
  putRight("KUNTO", 1, QDate(2026, 1, 1), QDate(2026, 12, 31));
  putRight("UINTI", 1, QDate(2026, 1, 1), QDate(2026, 12, 31));
  auto d = openCard();
  ASSERT_EQ(d->removeRight().kind, DeskOutcome::Done);
  EXPECT_EQ(rows("KORTTIPA"), 1);
  ASSERT_EQ(d->removeCard().kind, DeskOutcome::Done);
  EXPECT_EQ(rows("KORTTIPA"), 0);
  EXPECT_EQ(rows("KORTTI"), 0);
  EXPECT_EQ(rows("ASIAKAS"), 3);  // the holder stays
}

// The TEST_P bodies above run only for a suite that has been instantiated; this supplies the
// database engines as its parameter.
PORVALI_DB_ENGINES(CardDeskTest);
