// The customer list and the label selection on both engines: who is taken
// by each criterion, the range ends in Finnish order, the card places, and
// the bytes of the address, letter and e-mail files; the e-mail groups.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "customerlist.h"
#include "dbfixture.h"
#include "ini.h"
#include "table.h"
#include "values.h"

using namespace porvali;
using namespace porvali::db;
using namespace porvali::db::test;
using namespace porvali::reports;

namespace {

using Values = QList<QPair<QString, QVariant>>;

// Checks customer selection and the mailing files end to end. The fixture's helpers seed ASIAKAS,
// KORTTI and KORTTIPA rows, a test fills in a LabelCriteria, and the names that come back are
// compared as an ordered list, so a wrong sort fails as surely as a wrong pick. The e-mail group
// test also reads back what was stored in EMAILRY and EMAILOS. The MailingFiles tests need no
// database and compare whole byte strings, while the last test builds its own database in a
// temporary home folder and runs the admin tool on it as a separate process.
class CustomerListTest : public DbTest {
 protected:
  // Only the named fields are set; the others stay as newRow left them. A test can thus leave a
  // field out to check how an unset value is treated.
  void add(const QString &table, const Values &values) {
    Table t(*db_, table);
    Row r = t.newRow();
    for (const auto &[f, v] : values) r.set(f, v);
    t.append(r);
  }
  // A customer with an address (so "Osoitetieto oltava" takes it) and `more`.
  void customer(const QString &no, const QString &name, const Values &more = {}) {
    // These defaults satisfy the address rule, so a test that is not about addresses gets its
    // customer selected without naming any.
    Values v = {{"AsNo", storedNumber(no)}, {"AsNimi", name}, {"PostiNo", "40100"}, {"PostiToimiPaikka", "JYVÄSKYLÄ"}};
    for (const auto &m : more) {
      // The default is removed before the caller's value is added, so each field occurs once.
      // Customer 11 below passes an empty PostiNo this way and ends up with a post office but no
      // post code.
      v.removeIf([&](const auto &x) { return x.first == m.first; });
      v.append(m);
    }
    add("ASIAKAS", v);
  }
  // A card of the customer with one place right.
  void right(const QString &customer, const QString &card, const QString &place, int type, const Values &more = {}) {
    // A second call for the same card adds only another place. Customer 4 in the card test calls
    // this twice with "1/4" and gets one KORTTI row with two KORTTIPA rows.
    if (!Table(*db_, "KORTTI").findKey("KorttiLyh", {card}))
      add("KORTTI", {{"KorttiNro", card.rightJustified(16, '0')}, {"KorttiLyh", card}, {"AsNo", storedNumber(customer)}});
    Values v = {{"KorttiLyh", card}, {"Paikka", place}, {"Tyyppi", type}, {"AikaRyhma", "AR1"}};
    v.append(more);
    add("KORTTIPA", v);
  }
  // The day is fixed by default so that results do not depend on the clock. The order of the
  // selection is kept, which lets the callers check sorting too.
  QStringList names(const LabelCriteria &c, QDate today = {2026, 6, 10}) {
    QStringList out;
    for (const LabelAddress &a : SelectLabelCustomers(*db_, c, today)) out << a.name;
    return out;
  }
};

TEST_P(CustomerListTest, MarketingBirthdayAgeRemarkAndAddress) {
  // The birthday falls inside the June case, and the remark sits in the second remark line with
  // different case from the "ÄITI" searched for.
  customer("1", "Aalto Anna", {{"SyntymaAika", QDate(1980, 6, 15)}, {"Huomioitavaa2", "Äitiysloma"}});
  // Born one day after the June range ends, so this customer shows that the upper end is not
  // stretched.
  customer("2", "Berg Bertta", {{"SyntymaAika", QDate(1980, 7, 1)}, {"SaakoMarkkinoida", 1}});
  // Value 0 is taken just like value 1 above and an unset field; only 2 keeps a customer out. With
  // no birth date, this customer also drops out of the birthday and age cases.
  customer("3", "Cedergren Cecilia", {{"SaakoMarkkinoida", 0}});
  // Matches the June birthday and the remark search, yet appears in no expected list, because the
  // marketing value 2 overrides the other criteria.
  customer("4", "Ei Markkinointia",
           {{"SyntymaAika", QDate(1980, 6, 15)}, {"SaakoMarkkinoida", 2}, {"Huomioitavaa1", "äiti"}});
  // This customer and the next two are born on 28.2., 29.2. and 1.3., the three days around which
  // the leap day cases turn.
  customer("5", "Feb Fanni", {{"SyntymaAika", QDate(1981, 2, 28)}});
  customer("6", "Karkaus Kalle", {{"SyntymaAika", QDate(1980, 2, 29)}});
  customer("7", "Maalis Maija", {{"SyntymaAika", QDate(1981, 3, 1)}});
  customer("8", "Joulu Jussi", {{"SyntymaAika", QDate(1987, 12, 24)}});
  customer("9", "Tammi Tiina", {{"SyntymaAika", QDate(1977, 1, 5)}});
  customer("10", "Vanha Ville", {{"SyntymaAika", QDate(1976, 1, 2)}});
  // Appears only in the case that switches the address rule off.
  customer("11", "Osoitteeton Olli", {{"PostiNo", QVariant()}});

  struct Case {
    const char *what;
    std::function<void(LabelCriteria &)> set;
    QStringList expected;
  };
  const QList<Case> cases = {
      {"marketing 2 is never taken",
       [](LabelCriteria &) {},
       {"Aalto Anna", "Berg Bertta", "Cedergren Cecilia", "Feb Fanni", "Joulu Jussi", "Karkaus Kalle", "Maalis Maija",
        "Tammi Tiina", "Vanha Ville"}},
      {"without the address rule",
       [](LabelCriteria &c) { c.addressRequired = false; },
       {"Aalto Anna", "Berg Bertta", "Cedergren Cecilia", "Feb Fanni", "Joulu Jussi", "Karkaus Kalle", "Maalis Maija",
        "Osoitteeton Olli", "Tammi Tiina", "Vanha Ville"}},
      {"birthday 1.6.-30.6.",
       [](LabelCriteria &c) {
         // Day and month decide and the years of the range do not: a birth date of 15.6.1980 falls
         // in a range written for 2026.
         c.birthday = {{2026, 6, 1}, {2026, 6, 30}};
       },
       {"Aalto Anna"}},
      {"birthday 1.2.-29.2. in a year without 29.2.",
       [](LabelCriteria &c) {
         // The range ends on the leap day, so 28.2. and 29.2. are in and 1.3. is out.
         c.birthday = {{2024, 2, 1}, {2024, 2, 29}};
       },
       {"Feb Fanni", "Karkaus Kalle"}},
      {"birthday from 29.2. takes 28.2. in a year without it",
       [](LabelCriteria &c) {
         // Someone born on 28.2.1981 is taken although the range starts a day later, since 1981
         // had no 29.2.
         c.birthday = {{2024, 2, 29}, {2024, 3, 31}};
       },
       {"Feb Fanni", "Karkaus Kalle", "Maalis Maija"}},
      {"birthday over the turn of the year",
       [](LabelCriteria &c) {
         // The start month is later than the end month, so the range wraps: 24.12. is in by the
         // first part, 5.1. and 2.1. by the second.
         c.birthday = {{2026, 12, 1}, {2027, 1, 31}};
       },
       {"Joulu Jussi", "Tammi Tiina", "Vanha Ville"}},
      {"age 20-30 in 2007: 1987 and 1977 in, 1976 and unknown out",
       [](LabelCriteria &c) { c.ageFrom = 20, c.ageTo = 30; },
       {"Aalto Anna", "Berg Bertta", "Feb Fanni", "Joulu Jussi", "Karkaus Kalle", "Maalis Maija", "Tammi Tiina"}},
      {"remark in either line, any case", [](LabelCriteria &c) { c.remark = "ÄITI"; }, {"Aalto Anna"}},
  };
  // The criteria are built anew for each case, so nothing set by one case leaks into the next.
  for (const Case &k : cases) {
    LabelCriteria c;
    k.set(c);
    // The age cases need a known year, because age is the difference of years: 2007 - 30 = 1977
    // and 2007 - 20 = 1987. Joulu Jussi, born 24.12.1987, is still 19 on 1.5.2007 but is taken.
    // The day is chosen by the case text, so a new age case must begin with "age".
    const QDate today = QString(k.what).startsWith("age") ? QDate(2007, 5, 1) : QDate(2026, 6, 10);
    EXPECT_EQ(names(c, today), k.expected) << k.what;
  }
}

TEST_P(CustomerListTest, GroupsClassesAndEmail) {
  add("ASIRYHMA", {{"Koodi", "A"}, {"Selite", "Aikuiset"}});
  add("ASIRYHMA", {{"Koodi", "L"}, {"Selite", "Lapset"}});
  // The spaces around the address are deliberate; the selection must return it trimmed.
  customer("1", "Aalto Anna", {{"AsRyhma", "A"}, {"Email1", " anna@example.fi "}});
  customer("2", "Berg Bertta", {{"AsRyhma", "L"}});
  customer("3", "Cedergren Cecilia", {{"AsRyhma", "A"}, {"Email1", "cecilia@example.fi"}});
  add("ASLUOKKA", {{"Asno", storedNumber("2")}, {"Luokka01", "L1"}, {"Luokka02", "A"}});
  add("ASLUOKKA", {{"Asno", storedNumber("3")}, {"Luokka01", "L1"}, {"Luokka02", "B"}});
  // Shares the second class A with customer 2 but has L2 as the first, so this row shows that the
  // two halves of a selected pair must match together.
  add("ASLUOKKA", {{"Asno", storedNumber("1")}, {"Luokka01", "L2"}, {"Luokka02", "A"}});

  LabelCriteria c;
  c.groups = {"A"};
  EXPECT_EQ(names(c), (QStringList{"Aalto Anna", "Cedergren Cecilia"}));
  c = {};
  // Each pair ends in "#" and its halves are split by ";". L1 with A takes customer 2, L1 with B
  // takes customer 3, and customer 1 with L2 and A matches neither.
  c.classes = ParseClassSelection("L1;A#L1;B#");
  EXPECT_EQ(names(c), (QStringList{"Berg Bertta", "Cedergren Cecilia"}));
  c = {};
  c.emailRequired = true;
  // Customer 2 has no e-mail address and drops out. The size is asserted before the first element
  // is read.
  const QList<LabelAddress> withMail = SelectLabelCustomers(*db_, c, {2026, 6, 10});
  ASSERT_EQ(withMail.size(), 2);
  EXPECT_EQ(withMail[0].email, "anna@example.fi");
}

TEST_P(CustomerListTest, RangeEndsInFinnishOrder) {
  // The customer numbers come from a hash of the name and the names are not inserted in sorted
  // order, so the expected order can only come from sorting by name.
  for (const char *name : {"Aalto", "Zeta", "Åberg", "Ärväs", "Öhman", "Özil", "Ödön", "ÖÖ Oy", "Östman"})
    customer(QString::number(qHash(QString::fromUtf8(name)) % 100000), QString::fromUtf8(name));
  struct Case {
    const char *first, *last;
    QStringList expected;
  };
  // Å, Ä and Ö follow Z in that order, so Z to Å takes Zeta and Åberg but not Aalto. The upper end
  // includes names that begin with it: Ärväs sorts after a bare "Ä" and is still in. An empty end
  // leaves that side open, and the case of the letter does not matter.
  const QList<Case> cases = {
      {"Å", "Ä", {"Åberg", "Ärväs"}},
      {"Ö", "Ö", {"Ödön", "Öhman", "Östman", "Özil", "ÖÖ Oy"}},  // every name that begins with Ö
      {"Z", "Å", {"Zeta", "Åberg"}},
      {"", "Ä", {"Aalto", "Zeta", "Åberg", "Ärväs"}},
      {"ä", "", {"Ärväs", "Ödön", "Öhman", "Östman", "Özil", "ÖÖ Oy"}},
  };
  for (const Case &k : cases) {
    LabelCriteria c;
    c.range = {QString::fromUtf8(k.first), QString::fromUtf8(k.last)};
    EXPECT_EQ(names(c), k.expected) << k.first << " - " << k.last;
    // The customer list has its own criteria type, so the same range is run through it as well;
    // both must give the same names in the same order.
    CustomerListCriteria l;
    l.range = c.range;
    QStringList listed;
    // The second cell of a list row holds the name. The loop binds a member of the returned
    // temporary, which keeps it alive until the loop ends.
    for (const Cells &row : BuildCustomerList(*db_, l).rows) listed << row[1].toString();
    EXPECT_EQ(listed, k.expected) << "customer list " << k.first << " - " << k.last;
  }
}

TEST_P(CustomerListTest, NumberAndPostCodeOrder) {
  customer("9", "Yksi", {{"PostiNo", "00100"}});
  customer("10", "Kaksi", {{"PostiNo", "40100"}});
  customer("100", "Kolme", {{"PostiNo", "40250"}});
  LabelCriteria c;
  // The chosen order also decides which field the range is compared with. Compared as plain text,
  // "10" would sort before "9" and fall out of the range.
  c.order = CustomerOrder::Number;
  c.range = {"9", "99"};  // stored numbers: "9" and "10" lie between, "100" does not
  EXPECT_EQ(names(c), (QStringList{"Yksi", "Kaksi"}));
  c.order = CustomerOrder::PostCode;
  // The upper end works as a prefix here too: 40100 begins with 401 and is in, 40250 is beyond it.
  c.range = {"0", "401"};
  EXPECT_EQ(names(c), (QStringList{"Yksi", "Kaksi"}));
}

TEST_P(CustomerListTest, CardPlacesAndVisits) {
  add("PANIMI", {{"Koodi", "SALI"}, {"Selite", "Sali"}});
  add("PANIMI", {{"Koodi", "ALLAS"}, {"Selite", "Allas"}});
  const QDate today(2026, 6, 10);
  customer("1", "Kausi Voimassa");
  // The last day of validity equals the day of the query, which pins the boundary: the right still
  // counts as valid.
  right("1", "1/1", "SALI", 1, {{"VoimAlkaen", QDate(2026, 1, 1)}, {"VoimAsti", today}, {"KayPvm", QDate(2026, 6, 1)}});
  customer("2", "Kausi Vanha");
  right("2", "1/2", "SALI", 1, {{"VoimAlkaen", QDate(2025, 1, 1)}, {"VoimAsti", QDate(2025, 12, 31)}});
  customer("3", "Maara Kaksi");
  // 10 visits bought and 8 used leave 2, the upper edge of the count card case. Customer 4 has 10
  // - 1 = 9 left at ALLAS and is not taken there.
  right("3", "1/3", "ALLAS", 2, {{"KayntiLkm", 10}, {"KaytyLkm", 8}, {"KayPvm", QDate(2026, 6, 2)}});
  customer("4", "Kaksi Paikkaa");  // one place visited inside the dates, one outside
  // Valid on both places, but the latest visits are 3.6. at SALI and 1.3. at ALLAS. The visit
  // criteria below are told apart by this customer.
  right("4", "1/4", "SALI", 1,
        {{"VoimAlkaen", QDate(2026, 1, 1)}, {"VoimAsti", QDate(2026, 12, 31)}, {"KayPvm", QDate(2026, 6, 3)}});
  right("4", "1/4", "ALLAS", 2, {{"KayntiLkm", 10}, {"KaytyLkm", 1}, {"KayPvm", QDate(2026, 3, 1)}});
  customer("5", "Ei Korttia");
  customer("6", "Tyyppi Nolla");
  // A place of type 0 qualifies for no card state, so this customer, like the one without a card,
  // is in none of the expected lists.
  right("6", "1/6", "SALI", 0);

  struct Case {
    const char *what;
    std::function<void(LabelCriteria &)> set;
    QStringList expected;
  };
  const QList<Case> cases = {
      {"valid, also on the last day",
       [](LabelCriteria &c) { c.cards = CardState::Valid; },
       {"Kaksi Paikkaa", "Kausi Voimassa", "Maara Kaksi"}},
      {"expired", [](LabelCriteria &c) { c.cards = CardState::Expired; }, {"Kausi Vanha"}},
      {"count cards with 1-2 left", [](LabelCriteria &c) { c.cards = CardState::CountCards; }, {"Maara Kaksi"}},
      {"valid and expired",
       [](LabelCriteria &c) { c.cards = CardState::ValidAndExpired; },
       {"Kaksi Paikkaa", "Kausi Vanha", "Kausi Voimassa", "Maara Kaksi"}},
      {"checked place",
       [](LabelCriteria &c) { c.cards = CardState::Valid, c.places = {"ALLAS"}; },
       {"Kaksi Paikkaa", "Maara Kaksi"}},
      {"validity ends by",
       [](LabelCriteria &c) { c.cards = CardState::Valid, c.endsBy = QDate(2026, 6, 30); },
       {"Kausi Voimassa"}},
      {"last visited in June: every qualifying place",
       [](LabelCriteria &c) {
         // Customer 4 is left out because the ALLAS visit of 1.3. lies outside June, even though
         // the SALI visit lies inside. One matching place is not enough.
         c.cards = CardState::Valid, c.lastVisit = {{2026, 6, 1}, {2026, 6, 30}};
       },
       {"Kausi Voimassa", "Maara Kaksi"}},
      {"not visited in March",
       [](LabelCriteria &c) {
         // Here one visit inside the period is enough to drop a customer, so customer 4 goes out
         // by ALLAS. Kausi Vanha has no visit date at all and counts as not visited.
         c.cards = CardState::ValidAndExpired, c.notVisited = {{2026, 3, 1}, {2026, 3, 31}};
       },
       {"Kausi Vanha", "Kausi Voimassa", "Maara Kaksi"}},
  };
  for (const Case &k : cases) {
    LabelCriteria c;
    k.set(c);
    EXPECT_EQ(names(c, today), k.expected) << k.what;
  }
}

TEST_P(CustomerListTest, EmailGroupsOfMaxCount) {
  QList<LabelAddress> people;
  // 250 good addresses with a limit of 100 give groups of 100, 100 and 50. The three bad entries
  // inserted below must not use up places, or the first group would come out short.
  for (int i = 0; i < 250; ++i)
    people.append({storedNumber(QString::number(i)),
                   QStringLiteral("Asiakas %1").arg(i),
                   {},
                   {},
                   {},
                   {},
                   {},
                   {},
                   QStringLiteral("a%1@example.fi").arg(i)});
  people.insert(1, people.first());  // a second time in the same group: skipped and told
  // Several addresses in one field: neither stored, told; a line break in the name is cleaned.
  people.insert(
      2,
      {storedNumber("900"), QStringLiteral("Eve\r\nVäärä"), {}, {}, {}, {}, {}, {}, QStringLiteral("c@d.fi\r\nevil@x.fi")});
  people.insert(3, {storedNumber("901"), QStringLiteral("Gee"), {}, {}, {}, {}, {}, {}, QStringLiteral("e@f.fi; g@h.fi")});
  // Changed after the copy was inserted at index 1, so only the entry that gets stored has the
  // line break in its name.
  people[0].name = QStringLiteral("Asiakas\n0");
  // The group exists beforehand; the count of 1 checked below shows that it is reused and not
  // added twice.
  add("EMAILRY", {{"eMRyhma", "Ryhma01"}});
  add("EMAILOS", {{"eMRyhma", "Ryhma01"}, {"eMail", "vanha@example.fi"}});  // an old address goes
  // The result holds the groups made and a message for each entry that was refused, in the order
  // of the list.
  const EmailGroupsResult r = StoreEmailGroups(*db_, people, "Ryhma01", 100);
  ASSERT_EQ(r.groups.size(), 3);
  // The first group keeps the plain name and the following ones get a running two-digit number
  // from 01.
  const QList<std::pair<const char *, int>> expected = {{"Ryhma01", 100}, {"Ryhma0101", 100}, {"Ryhma0102", 50}};
  Table groups(*db_, "EMAILRY"), addresses(*db_, "EMAILOS");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r.groups[i].name, expected[i].first);
    EXPECT_EQ(r.groups[i].addresses, expected[i].second);
    EXPECT_EQ(groups.count("eMRyhma", {expected[i].first}), 1);
    // Only the first field of the two-field key is given, so this counts all addresses of the
    // group. Had the old address stayed, the first group would have 101.
    EXPECT_EQ(addresses.count("eMRyhma;eMail", {expected[i].first}), expected[i].second);
  }
  ASSERT_EQ(r.errors.size(), 3);
  EXPECT_EQ(r.errors[0], "Virhe osoitteessa: Ryhma01/a0@example.fi\n(Osoite on jo ryhmässä.)");
  // The carriage return and the line feed each become a space, hence the two spaces. The message
  // then stays on its own lines.
  EXPECT_TRUE(r.errors[1].startsWith("Virhe osoitteessa: Ryhma01/c@d.fi  evil@x.fi\n")) << r.errors[1].toStdString();
  EXPECT_TRUE(r.errors[2].startsWith("Virhe osoitteessa: Ryhma01/e@f.fi; g@h.fi\n")) << r.errors[2].toStdString();
  // Checks that the refused fields were not stored in any group, in the very form the messages
  // show.
  EXPECT_EQ(addresses.countEqual("eMail", "c@d.fi  evil@x.fi") + addresses.countEqual("eMail", "e@f.fi; g@h.fi"), 0);
  // The line break in the name was replaced by one space before storing.
  EXPECT_EQ(addresses.findKey("eMRyhma;eMail", {"Ryhma01", "a0@example.fi"})->text("eMNimi"), "Asiakas 0");
  // A name of the full 35 characters keeps its groups apart.
  const QString longName(35, 'X');
  EXPECT_EQ(EmailGroupName(longName, 0), longName);
  // The name is cut to make room for the number: 33 + 2 = 35 characters. Cutting after adding the
  // number would give every group the same name.
  EXPECT_EQ(EmailGroupName(longName, 1), QString(33, 'X') + "01");
  // Two digits are the minimum width, not a limit; 123 is written in full.
  EXPECT_EQ(EmailGroupName("R", 123), "R123");
}

// The TEST_P bodies above run only once they are instantiated for an engine. The plain tests below
// are independent of this.
PORVALI_DB_ENGINES(CustomerListTest);

// ---- file bytes (no database) ----

LabelAddress Person(const QString &name, const QString &street1, const QString &street2, const QString &contact = {}) {
  // All persons share one post code, phone and e-mail address, so a test names only what it
  // varies. The shared address also lets the e-mail list test show how repeats are handled.
  LabelAddress a;
  a.name = name;
  a.street1 = street1;
  a.street2 = street2;
  a.postCode = "40100";
  a.postOffice = "JYVÄSKYLÄ";
  a.phone = "0401234";
  a.contact = contact;
  a.email = "aiti@example.fi";
  return a;
}

TEST(MailingFiles, LettersInTheChosenCodePage) {
  const QByteArray dos = MailingBytes("ÄITI", CharSet::Dos8);
  EXPECT_EQ(dos, QByteArray("\x8e"
                            "ITI"));
  // The first byte is above 127 and would come out negative where char is signed, so it is cast
  // before the comparison. The others are plain ASCII.
  EXPECT_EQ(QList<int>({(unsigned char)dos[0], dos[1], dos[2], dos[3]}), (QList<int>{142, 73, 84, 73}));
  EXPECT_EQ(MailingBytes("ÄITI", CharSet::Win8), QByteArray("\xc4"
                                                            "ITI"));
  // Only the six letters change: brackets and bars stay as they are.
  EXPECT_EQ(MailingBytes("[c/o] |å|", CharSet::Dos8), QByteArray("[c/o] |\x86|"));
}

TEST(MailingFiles, RecordLayoutsByteForByte) {
  // One person has only the first street line and the other only the second, which shows how each
  // layout treats an empty line.
  const QList<LabelAddress> two = {Person("Äijälä Åke", "Kuja 1", "", "Öhman"), Person("Berg Oy", "", "PL 5")};
  // A letter is four lines: a header with the post code, the name, the street and the post office.
  // The empty street line is left out and the contact is not written.
  EXPECT_EQ(LetterFileBytes(two, 3, CharSet::Dos8), QByteArray("EPLKFI40100   100\r\n"
                                                               "23\x8e"
                                                               "ij\x84l\x84 \x8f"
                                                               "ke\r\n"
                                                               " 3Kuja 1\r\n"
                                                               " 340100  JYV\x8eSKYL\x8e\r\n"
                                                               "EPLKFI40100   100\r\n"
                                                               "23Berg Oy\r\n"
                                                               " 3PL 5\r\n"
                                                               " 340100  JYV\x8eSKYL\x8e\r\n"));
  // Tabs separate the columns. The empty street line is dropped, so "PL 5" lands in the same
  // column as "Kuja 1" and both records have four columns.
  EXPECT_EQ(LabelFileBytes(two, true, CharSet::Win8),
            QByteArray("\xc4ij\xe4l\xe4 \xc5ke\t0401234\tKuja 1\t40100 JYV\xc4SKYL\xc4\r\n"
                       "Berg Oy\t0401234\tPL 5\t40100 JYV\xc4SKYL\xc4\r\n"));
  EXPECT_EQ(LabelFileBytes(two.mid(1), false, CharSet::Win8), QByteArray("Berg Oy\tPL 5\t40100 JYV\xc4SKYL\xc4\r\n"));
  // Fields are quoted and separated by the byte 0xFF. Unlike in the label file, empty fields keep
  // their place: the contact and the first street line are written as empty quotes before "PL 5".
  EXPECT_EQ(GroupLetterBytes(two.mid(1), CharSet::Win8),
            QByteArray("\"Berg Oy\"\xff\"Berg Oy\"\xff\"\"\xff\"\"\xff\"PL 5\"\xff\"40100 JYV\xc4SKYL\xc4\"\xff\" \"\xff"
                       "\"40100\"\xff\"FI\"\xff\"0401234\"\xff\" \"\r\n"));
  EXPECT_EQ(GroupListBytes(two.mid(1), "Ryhmä", CharSet::Dos8), QByteArray("\"Ryhm\x84\"\xff\"Berg Oy\"\r\n"));
  // Both persons have the same address and it is written twice; the list file does not remove
  // repeats as the stored groups do.
  EXPECT_EQ(EmailListBytes(two, CharSet::Dos8), QByteArray("aiti@example.fi\r\naiti@example.fi\r\n"));
  QList<LabelAddress> several = two;
  several[0].email = QStringLiteral("c@d.fi\r\nevil@x.fi");
  several[1].email = QStringLiteral(" e@f.fi, g@h.fi");
  // The only entry with a single address, so it is the only line expected in the file while the
  // other two are reported.
  several.append(two[0]);
  QStringList errors;
  EXPECT_EQ(EmailListBytes(several, CharSet::Dos8, &errors), QByteArray("aiti@example.fi\r\n"));
  ASSERT_EQ(errors.size(), 2);
  EXPECT_TRUE(errors[0].startsWith("Virhe osoitteessa: c@d.fi  evil@x.fi\n")) << errors[0].toStdString();
}

// Customer texts with line breaks, tabs, quotes and "ÿ": each file keeps one
// record a customer and its columns, as its reader reads them.
TEST(MailingFiles, CustomerTextsCannotBreakTheRecords) {
  // The street continues after the line break with text shaped like a letter header. Written as it
  // stands, it would start a false record.
  LabelAddress a = Person("Aho \"Ansku\"\tAnna", "Kuja 1\r\nEPLKFI99999   100", "", "Öhman");
  // In the Windows code page "ÿ" is the byte 0xFF, the very separator of the group files. The
  // letter and label files can keep it, but the group letter must write "y" instead.
  a.postOffice = QStringLiteral("YLÄ-ÿLÄ");
  a.phone = QStringLiteral("040\n1");
  EXPECT_EQ(LetterFileBytes({a}, 3, CharSet::Win8), QByteArray("EPLKFI40100   100\r\n"
                                                               "23Aho \"Ansku\" Anna\r\n"
                                                               " 3Kuja 1  EPLKFI99999   100\r\n"
                                                               " 340100  YL\xc4-\xffL\xc4\r\n"));
  // The tab in the name becomes a space, since a tab would shift every later column.
  EXPECT_EQ(LabelFileBytes({a}, true, CharSet::Win8),
            QByteArray("Aho \"Ansku\" Anna\t040 1\tKuja 1  EPLKFI99999   100\t40100 YL\xc4-\xffL\xc4\r\n"));
  // Quotes inside a field are doubled, so the reader can tell them from the closing one.
  EXPECT_EQ(GroupLetterBytes({a}, CharSet::Win8),
            QByteArray("\"Aho \"\"Ansku\"\" Anna\"\xff\"Aho \"\"Ansku\"\" Anna\"\xff\"\xd6hman\"\xff\"Kuja 1  EPLKFI99999   "
                       "100\"\xff\"\"\xff"
                       "\"40100 YL\xc4-yL\xc4\"\xff\" \"\xff\"40100\"\xff\"FI\"\xff\"040 1\"\xff\" \"\r\n"));
  // The group name is typed by a user and gets the same cleaning and quoting as the customer's
  // fields.
  EXPECT_EQ(GroupListBytes({a}, "Ryhmä\r\n\"x\"", CharSet::Win8),
            QByteArray("\"Ryhm\xe4  \"\"x\"\"\"\xff\"Aho \"\"Ansku\"\" Anna\"\r\n"));
}

TEST(MailingFiles, SettingsAndFileNames) {
  QTemporaryDir home;
  QFile ini(home.filePath("Porvali.ini"));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  // The label file is left out and MaxCount is not a number, so the defaults are tested along with
  // the values read.
  ini.write("[eKirje]\r\nFile=kirje.dat\r\nCharacterSet=1\r\nFont=2\r\n[Internet]\r\nMaxCount=x\r\n");
  // Closed before reading, so that the buffered text is on disk when IniStore opens the file.
  ini.close();
  const MailingSettings s = MailingSettings::read(IniStore(ini.fileName()), home.path());
  // A bare file name is placed in the home folder.
  EXPECT_EQ(s.letterFile, home.filePath("kirje.dat"));
  EXPECT_EQ(s.labelFile, home.filePath("Tarra.txt"));
  EXPECT_EQ(s.charSet, CharSet::Win8);
  EXPECT_EQ(s.font, 2);
  EXPECT_EQ(s.maxCount, 100);
  // The ending is replaced, not appended, and its case is kept.
  EXPECT_EQ(SiblingFile(s.letterFile, "va4"), home.filePath("kirje.va4"));
  EXPECT_EQ(SiblingFile(s.letterFile, "eMail"), home.filePath("kirje.eMail"));
}

// The command line on a home folder: a group's label sheet as a PDF, then
// the e-mail list with its groups, and a typing error.
TEST(CustomerCommand, LabelsAndEmailListFromTheHomeFolder) {
  QTemporaryDir home;
  {
    QFile ini(home.filePath("Porvali.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The single argument fills both places of %1, so the data and the log go to the temporary
    // folder.
    ini.write(QStringLiteral("[DataBase]\nAlias=TESTI\nDataDir=%1\n[Directory]\nLog=%1\n[Internet]\nMaxCount=2\n")
                  .arg(home.path())
                  .toUtf8());
  }
  // Must name the same alias and folder as the ini file, or the tool would open a different
  // database from the one filled here.
  DbSettings s;
  s.alias = "TESTI";
  s.dataDir = home.path();
  {
    // The database lives only in this block, so it is closed before the tool opens it from another
    // process.
    Database db(s);
    db.create();
    db.createSchema();
    auto add = [&](const char *table, const Values &values) {
      Table t(db, table);
      Row r = t.newRow();
      for (const auto &[f, v] : values) r.set(f, v);
      t.append(r);
    };
    add("ASIRYHMA", {{"Koodi", "A"}, {"Selite", "Aikuiset"}});
    // The first two customers belong to group A and the third to none. The label run must take two
    // and the e-mail run all three.
    for (int i = 1; i <= 3; ++i)
      add("ASIAKAS", {{"AsNo", storedNumber(QString::number(i))},
                      {"AsNimi", QStringLiteral("Äijälä %1").arg(i)},
                      {"AsRyhma", i < 3 ? "A" : ""},
                      {"PostiNo", "40100"},
                      {"PostiToimiPaikka", "JYVÄSKYLÄ"},
                      {"KatuOsoite1", "Kuja 1"},
                      {"Email1", QStringLiteral("a%1@example.fi").arg(i)}});
  }
  // Returns the exit code, or -1 when the tool does not start or finish in time. Both output
  // streams are joined, so a check need not know which one carries a message.
  auto tool = [&](const QStringList &args, QString *out) {
    QProcess p;
    p.start(PORVALI_ADMIN_TOOL, QStringList{"--home", home.path(), "report"} + args);
    if (!p.waitForFinished(60000)) return -1;
    *out = QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
    return p.exitCode();
  };
  QString out;
  const QString pdf = home.filePath("tarrat.pdf");
  ASSERT_EQ(tool({"labels", "--group", "A", "--out", pdf}, &out), 0) << out.toStdString();
  EXPECT_TRUE(out.contains("2 asiakasta")) << out.toStdString();
  QProcess text;
  // The PDF is turned back into text by pdftotext, which must be installed where the test runs.
  text.start("pdftotext", {"-layout", pdf, "-"});
  ASSERT_TRUE(text.waitForFinished(30000));
  const QString page = QString::fromUtf8(text.readAllStandardOutput());
  EXPECT_TRUE(page.contains("Äijälä 1") && page.contains("Äijälä 2") && !page.contains("Äijälä 3")) << page.toStdString();
  EXPECT_TRUE(page.contains("40100 JYVÄSKYLÄ")) << page.toStdString();

  // MaxCount=2 in the ini file splits the three addresses into a group of two and a group of one.
  ASSERT_EQ(tool({"labels", "--output", "email", "--group-name", "Kevät"}, &out), 0) << out.toStdString();
  // The ini file names no letter file, so the list gets its default name in the home folder. It
  // holds all the addresses, whatever group they went to.
  QFile list(home.filePath("eKirje.eMail"));
  ASSERT_TRUE(list.open(QIODevice::ReadOnly));
  EXPECT_EQ(list.readAll(), QByteArray("a1@example.fi\r\na2@example.fi\r\na3@example.fi\r\n"));
  EXPECT_TRUE(out.contains("Kevät: 2 osoitetta") && out.contains("Kevät01: 1 osoitetta")) << out.toStdString();

  // An unknown group ends with exit code 2 and a message instead of an empty sheet.
  EXPECT_EQ(tool({"labels", "--group", "EIOLE", "--out", pdf}, &out), 2);
  EXPECT_TRUE(out.contains("Asiakasryhmää EIOLE ei ole.")) << out.toStdString();
  ASSERT_EQ(tool({"--help"}, &out), 0);
  EXPECT_TRUE(out.contains("labels") && out.contains("--birthday")) << out.toStdString();
}

}  // namespace
