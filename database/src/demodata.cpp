// The demo sports centre "Liikuntakeskus Kaarna": everything a card server and
// the administration program need to show their work on the embedded database.
#include <QMap>
#include <map>

#include "database.h"
#include "generate.h"
#include "param.h"
#include "table.h"
#include "users.h"
#include "values.h"

namespace porvali::db {
namespace {

using Values = std::initializer_list<std::pair<const char *, QVariant>>;

// Appends rows table by table and counts them. Each table name gets one Table object, made at its
// first use and kept as long as the Filler, so that later rows reuse it.
class Filler {
 public:
  explicit Filler(Database &db) : db_(db) {}

  void add(const char *table, Values values) {
    const QString name = QString::fromLatin1(table);
    auto it = tables_.find(name);
    // The lookup comes first so that a Table is built only for a name not seen before.
    if (it == tables_.end()) it = tables_.emplace(name, std::make_unique<Table>(db_, name)).first;
    Row row = it->second->newRow();
    // The row starts from newRow(), and only the fields listed by the caller are set on top of it.
    for (const auto &[field, value] : values) row.set(QString::fromLatin1(field), value);
    it->second->append(row);
    // Counted after append, so a row whose append throws is not in the summary.
    ++counts_[name];
  }

  // Gives one "TABLE: count" line per table, in the order of the table names, since QMap iterates
  // by key. Rows written past add(), such as those of addBaseRows and WriteParamInt, are not
  // counted.
  QStringList summary() const {
    QStringList lines;
    for (auto it = counts_.begin(); it != counts_.end(); ++it)
      lines << QStringLiteral("%1: %2").arg(it.key()).arg(it.value());
    return lines;
  }

 private:
  // Held by reference: the Database must outlive the Filler and its tables.
  Database &db_;
  // A std::map, because the unique_ptr values can be moved but not copied, which QMap does not
  // support.
  std::map<QString, std::unique_ptr<Table>> tables_;
  QMap<QString, int> counts_;
};

// Customer numbers pass through here both in the customer rows and where other tables refer to
// them, so that the stored forms are equal. A bare number would not necessarily match.
QString no(int n) { return storedNumber(QString::number(n)); }
QTime hm(int h, int m = 0) { return QTime(h, m); }

}  // namespace

// Fills the database in one inTransaction call and returns the row counts. Dates are computed from
// `today`, so that card rights, visits and shifts keep their distance to the day of filling, and
// the card keys are derived from `companyNumber`. Throws DbError when cards or sub-stations
// already exist.
QStringList fillDemo(Database &db, const QString &companyNumber, const QDate &today) {
  // Only these two tables decide whether the database counts as empty; rows in other tables do not
  // stop the filling.
  if (Table(db, QStringLiteral("KORTTI")).count() > 0 || Table(db, QStringLiteral("NODE")).count() > 0)
    throw DbError(QStringLiteral("Tietokanta ei ole tyhjä: esimerkkitietoja ei lisätä."));
  Filler f(db);
  const QString cn = companyNumber;
  inTransaction(db, [&] {
    // Places and card types.
    f.add("PANIMI", {{"Koodi", "KUNTO"}, {"Selite", "Kuntosali"}, {"Tuote", "KUNTO"}});
    f.add("PANIMI", {{"Koodi", "UIMA"}, {"Selite", "Uimahalli"}, {"Tuote", "UINTI"}});
    f.add("PANIMI", {{"Koodi", "SQ"}, {"Selite", "Squash"}, {"Tuote", "SQ"}});
    f.add("PANIMI", {{"Koodi", "RYHMA"}, {"Selite", "Ryhmäliikunta"}, {"Tuote", "RYHMA"}});
    // Card type and day names: the same rows as "init" makes, added only when missing.
    addBaseRows(db);

    // Day names and time groups. A group uses its rows of the day when it has
    // some, else its day "0" rows.
    f.add("ARNIMI", {{"Koodi", "KAIK"}, {"Selite", "Koko päivä"}, {"Tila", "1"}});
    // The day ends at 23:59:59, because a QTime cannot hold 24:00.
    f.add("AIKARYH", {{"AikaRyhma", "KAIK"}, {"PvNro", "0"}, {"AlkuAika", hm(0)}, {"LoppuAika", QTime(23, 59, 59)}});
    f.add("ARNIMI", {{"Koodi", "ARKI"}, {"Selite", "Arkisin 6-21, viikonloppuna 10-16"}, {"Tila", "1"}});
    // Days 1 to 5 get rows of their own, 6-21. Days 6 and 7 have none and therefore fall back to
    // the "0" row below, 10-16.
    for (int d = 1; d <= 5; ++d)
      f.add("AIKARYH", {{"AikaRyhma", "ARKI"}, {"PvNro", QString::number(d)}, {"AlkuAika", hm(6)}, {"LoppuAika", hm(21)}});
    f.add("AIKARYH", {{"AikaRyhma", "ARKI"}, {"PvNro", "0"}, {"AlkuAika", hm(10)}, {"LoppuAika", hm(16)}});
    f.add("ARNIMI", {{"Koodi", "AAMU"}, {"Selite", "Aamupäivä"}, {"Tila", "1"}});
    f.add("AIKARYH", {{"AikaRyhma", "AAMU"}, {"PvNro", "0"}, {"AlkuAika", hm(6)}, {"LoppuAika", hm(12)}});
    // This row replaces the "0" row on day 7 rather than adding to it: the morning then starts at
    // 9 instead of 6.
    f.add("AIKARYH", {{"AikaRyhma", "AAMU"}, {"PvNro", "7"}, {"AlkuAika", hm(9)}, {"LoppuAika", hm(12)}});
    // A group named after a node key restricts that sub-station itself.
    f.add("ARNIMI", {{"Koodi", "01C"}, {"Selite", "Squash-ovi auki 7-22"}, {"Tila", "0"}});
    f.add("AIKARYH", {{"AikaRyhma", "01C"}, {"PvNro", "0"}, {"AlkuAika", hm(7)}, {"LoppuAika", hm(22)}});

    // Sub-stations of card server 01. Option bits: 2 LCD, 4 LCD 2x40, 32 open
    // with the other places' rights, 512 adding reader, 2048 receipt.
    auto node = [&f](const char *key, const char *place, int options, const char *product) {
      // Fills in the values that the demo sub-stations share. The key need not be unique: a second
      // call with the same key and another place adds a second row.
      f.add("NODE", {{"Node", key},
                     {"Paikka", place},
                     {"VetoAika", 3},
                     {"Beep", true},
                     {"UusintaAika", 10},
                     {"Toiminto", options},
                     {"Toiminto1", 0},
                     {"Toiminto2", 2},
                     {"Tuote", product}});
    };
    // The options are sums of the bits above: 2 + 32 = 34 is an LCD that also opens with the
    // rights of other places.
    node("01A", "KUNTO", 2 + 32, "KUNTO");
    node("01B", "UIMA", 2 + 4 + 2048, "UINTI");
    node("01C", "SQ", 2, "SQ");
    // The adding reader bit (512) goes together with the LisaaMaara of 10 that is set for 01D
    // below.
    node("01D", "UIMA", 2 + 512, "UINTI");
    node("01AA", "RYHMA", 2, "RYHMA");
    // Two rows tried in place order: the squash court's balance rights, then the pool's.
    node("01E", "SQ", 2 + 2048, "SQ");
    node("01E", "UIMA", 2 + 2048, "UINTI");
    // The follow-up display Visoro01 greets the customers of the gym and the pool.
    db.execute(QStringLiteral("UPDATE NODE SET KuittiNode = ?, Visoro = ? WHERE Node = ?"), {"01P", "01", "01B"});
    // These updates need the NODE rows to exist already, so they follow the node() calls. The
    // condition names only the node, so this one changes both rows of 01E.
    db.execute(QStringLiteral("UPDATE NODE SET KuittiNode = ? WHERE Node = ?"), {"01P", "01E"});
    db.execute(QStringLiteral("UPDATE NODE SET Visoro = ? WHERE Node = ?"), {"01", "01A"});
    db.execute(QStringLiteral("UPDATE NODE SET LisaaMaara = ? WHERE Node = ?"), {10, "01D"});
    // 01A is the one sub-station listed here with two places, its own KUNTO and also UIMA, in line
    // with its option bit 32.
    f.add("NODEPA", {{"Node", "01A"}, {"Paikka", "KUNTO"}});
    f.add("NODEPA", {{"Node", "01A"}, {"Paikka", "UIMA"}});
    f.add("NODEPA", {{"Node", "01B"}, {"Paikka", "UIMA"}});
    f.add("NODEPA", {{"Node", "01C"}, {"Paikka", "SQ"}});
    f.add("NODEPA", {{"Node", "01D"}, {"Paikka", "UIMA"}});
    // Printer P of line 01 prints the tickets of 01B and the receipts of every
    // sub-station whose receipt printer (KuittiNode) is 01P.
    for (const char *printsFor : {"01B", "01P"})
      f.add("LIPPUPR", {{"LippuNode", "01P"},
                        {"Node", printsFor},
                        {"Toiminto", 1 + 2 + 8},
                        {"Toiminto1", 0},
                        {"RiviVali", 1},
                        {"TyhjaTilaLopussa", 5}});

    // Sales: VAT codes, products, discounts, customer groups and classes.
    f.add("KASALV", {{"AlvKoodi", "24"}, {"AlvSelite", "Yleinen verokanta"}, {"AlvPros", 24.0}});
    f.add("KASALV", {{"AlvKoodi", "10"}, {"AlvSelite", "Liikuntapalvelut"}, {"AlvPros", 10.0}});
    // The code is what other rows refer to: PANIMI, NODE, SALDOALE and VARESNIMI name products by
    // it. `count` and `days` are 0 for a single visit; UI10 has 10 and KK1 has 30.
    auto product = [&f](const char *code, const char *name, double price, int count, int days) {
      f.add("KASTUOTE", {{"TKoodi", code},
                         {"TNimi", QString::fromUtf8(name)},
                         {"THinta", price},
                         {"TYriOsallistuu", 1},
                         {"TAlvKo", "10"},
                         {"TTyyppi", 0},
                         {"TMaara", count},
                         {"TAika", days}});
    };
    product("KUNTO", "Kuntosalikäynti", 7.00, 0, 0);
    product("UINTI", "Uintikerta", 6.50, 0, 0);
    product("SQ", "Squash-vuoro 45 min", 12.00, 0, 0);
    product("RYHMA", "Ryhmäliikuntatunti", 9.00, 0, 0);
    // Ten single swims at 6.50 would be 65.00, so the 58.50 here is ten percent less. The sale row
    // in KOSEU near the end repeats this price.
    product("UI10", "Uinti 10 kertaa", 58.50, 10, 0);
    product("KK1", "Kuntosali kuukausi", 45.00, 0, 30);
    const char *groups[][2] = {{"AIK", "Aikuinen"}, {"OPI", "Opiskelija"}, {"ELA", "Eläkeläinen"}, {"YRI", "Yritys"}};
    // These codes are used again as AsRyhma by the customers and by the first discount, so a
    // renamed code must be changed there too.
    for (const auto &g : groups) f.add("ASIRYHMA", {{"Koodi", g[0]}, {"Selite", QString::fromUtf8(g[1])}});
    f.add("LUOKAT01", {{"Koodi", "HARR"}, {"Selite", "Harrastus"}, {"Monivalinta", true}});
    f.add("LUOKAT01", {{"Koodi", "IKA"}, {"Selite", "Ikäryhmä"}, {"Monivalinta", false}});
    const char *classes[][3] = {{"HARR", "UINTI", "Uinti"},
                                {"HARR", "KUNTO", "Kuntosali"},
                                {"HARR", "PALLO", "Pallopelit"},
                                {"IKA", "NUORI", "Alle 25 v"},
                                {"IKA", "SENIO", "Yli 65 v"}};
    // The first column must be the code of a LUOKAT01 row above. Discounts and customers name a
    // class by the pair, such as IKA and SENIO.
    for (const auto &c : classes)
      f.add("LUOKAT02", {{"Luokka01", c[0]}, {"Koodi", c[1]}, {"Selite", QString::fromUtf8(c[2])}});
    const QDateTime yearStart(QDate(today.year(), 1, 1), hm(0));
    const QDateTime yearEnd(QDate(today.year(), 12, 31), hm(0));
    // The ID is built from a time stamp: for the year 2025 it is "20250101000000". Paivat 127 is
    // 1+2+4+8+16+32+64, so the seven lowest bits are set.
    f.add("SALDOALE", {{"ID", yearStart.toString(QStringLiteral("yyyyMMddhhmmss"))},
                       {"Tuote", "UINTI"},
                       {"AsRyhma", "OPI"},
                       {"VoimAlkaen", yearStart},
                       {"VoimAsti", yearEnd},
                       {"KloAlkaen", hm(0)},
                       {"KloAsti", hm(23, 59)},
                       {"Tyyppi", 0},
                       {"Hintakerroin", 80.0},
                       {"AleSumma", 0.0},
                       {"Paivat", 127}});
    // One second is added only to get an ID different from the first discount's, ending in 01
    // instead of 00. Paivat is 62, which leaves out bits 1 and 64 of the full 127.
    f.add("SALDOALE", {{"ID", yearStart.addSecs(1).toString(QStringLiteral("yyyyMMddhhmmss"))},
                       {"Tuote", "SQ"},
                       {"Luokka01", "IKA"},
                       {"Luokka02", "SENIO"},
                       {"VoimAlkaen", yearStart},
                       {"VoimAsti", yearEnd},
                       {"KloAlkaen", hm(10)},
                       {"KloAsti", hm(14)},
                       {"Tyyppi", 1},
                       {"Hintakerroin", 100.0},
                       {"AleSumma", 2.0},
                       {"Paivat", 2 + 4 + 8 + 16 + 32}});

    // Post codes and customers: persons 1001.., companies 9001...
    const char *posts[][2] = {{"00100", "Helsinki"}, {"33100", "Tampere"}, {"40100", "Jyväskylä"}, {"90100", "Oulu"}};
    for (const auto &p : posts) f.add("POSTINRO", {{"PostiNo", p[0]}, {"PostiToimiPaikka", QString::fromUtf8(p[1])}});
    // The two companies are the ones that persons 1005 and 1010 point to through AsLasNo, and
    // cards 0005, 0008 and 0009 through YrNo.
    f.add("ASIAKAS", {{"AsNo", no(9001)},
                      {"AsNimi", "Liikuntaliike Sisu Oy"},
                      {"AsRyhma", "YRI"},
                      {"PostiNo", "40100"},
                      {"PostiToimiPaikka", QString::fromUtf8("Jyväskylä")},
                      {"KatuOsoite1", "Kauppakatu 5"},
                      {"YhteysHenkilo", "Pirjo Pomo"},
                      {"Laskutettu", 0.0},
                      {"LaskutettuEdVuosi", 50.0}});
    f.add("ASIAKAS", {{"AsNo", no(9002)},
                      {"AsNimi", QString::fromUtf8("Rakennus Mäkelä Oy")},
                      {"AsRyhma", "YRI"},
                      {"PostiNo", "33100"},
                      {"PostiToimiPaikka", "Tampere"},
                      {"Laskutettu", 0.0}});
    struct Person {
      // Plain number; no() turns it into the stored form when the row is written.
      int no;
      const char *name;
      const char *group;
      double balance;
      // 0 means that no company is linked, which leaves AsLasNo empty.
      int company;
      const char *birth;
    };
    // The order matters: the reservations below pair persons[0] to persons[2] with the numbers
    // 1001 to 1003. The last number, 1010, is also written as the AsiNo parameter at the end.
    const Person persons[] = {
        {1001, "Virtanen Aino", "AIK", 0, 0, "1985-03-14"},      {1002, "Korhonen Eino", "OPI", 0, 0, "2003-11-02"},
        {1003, "Mäkinen Helmi", "AIK", 50.00, 0, "1979-06-30"},  {1004, "Nieminen Väinö", "ELA", 0, 0, "1950-01-20"},
        {1005, "Lehtonen Siiri", "AIK", 0, 9001, "1990-08-08"},  {1006, "Ääri Öllö", "AIK", 0, 0, "1995-12-24"},
        {1007, "Järvinen Toivo", "AIK", 0, 0, "1970-05-05"},     {1008, "Salminen Kerttu", "OPI", 0, 0, "2001-02-28"},
        {1009, "Heikkinen Lauri", "AIK", 2.00, 0, "1988-09-09"}, {1010, "Åkerlund Elli", "ELA", 20.00, 9002, "1955-07-17"},
    };
    // Address, phone and e-mail are derived from the number, so they differ from person to person:
    // 1003 gets "Liikuntatie 3", "014-551003" and asiakas1003.
    for (const Person &p : persons)
      f.add("ASIAKAS", {{"AsNo", no(p.no)},
                        {"AsNimi", QString::fromUtf8(p.name)},
                        {"AsRyhma", p.group},
                        {"PostiNo", "40100"},
                        {"PostiToimiPaikka", QString::fromUtf8("Jyväskylä")},
                        {"KatuOsoite1", QStringLiteral("Liikuntatie %1").arg(p.no - 1000)},
                        {"PuhNo", QStringLiteral("014-55%1").arg(p.no)},
                        {"SyntymaAika", QDate::fromString(p.birth, Qt::ISODate)},
                        {"SaakoMarkkinoida", 1},
                        {"Laskutettu", p.balance},
                        {"Email1", QStringLiteral("asiakas%1@example.fi").arg(p.no)},
                        {"AsLasNo", p.company ? no(p.company) : QString()},
                        {"AikaLeima", QDateTime(today, hm(8))}});
    // One row per class, so a customer may have several: 1001 has two under HARR, which is marked
    // Monivalinta. The IKA classes, which are not, appear once per customer.
    f.add("ASLUOKKA", {{"Asno", no(1001)}, {"Luokka01", "HARR"}, {"Luokka02", "KUNTO"}});
    f.add("ASLUOKKA", {{"Asno", no(1001)}, {"Luokka01", "HARR"}, {"Luokka02", "UINTI"}});
    f.add("ASLUOKKA", {{"Asno", no(1002)}, {"Luokka01", "IKA"}, {"Luokka02", "NUORI"}});
    f.add("ASLUOKKA", {{"Asno", no(1004)}, {"Luokka01", "IKA"}, {"Luokka02", "SENIO"}});

    // Cards: digits -> keys by the card number rule; one right per card and place.
    struct Right {
      const char *place;
      int type;
      // `from` and `to` are day offsets from today, negative for the past. When both are 0 the
      // right is stored without dates.
      int from;
      int to;
      // `bought` and `used` become KayntiLkm and KaytyLkm: 10 and 3 leave seven visits. Rights
      // that are not counted in visits have 0 in both.
      int bought;
      int used;
      const char *group;
    };
    struct Card {
      // Input for demoCardKeys, not the stored card number itself.
      const char *digits;
      int holder;
      int company;
      // An empty text stands for no PIN; card 0006 is the only one that has one.
      const char *pin;
      QList<Right> rights;
    };
    // The cards from 0091 on show special cases. The right of 0091 ended ten days ago, 0092 has
    // used 10 of its 10 visits, and the holder of 0093 has 2.00 against a squash price of 12.00.
    // Cards 0005 and 0009 share one holder, so a customer can have several cards.
    const QList<Card> cardList = {
        {"0001", 1001, 0, "", {{"KUNTO", 1, -30, 335, 0, 0, "KAIK"}, {"UIMA", 1, -30, 335, 0, 0, "KAIK"}}},
        {"0002", 1002, 0, "", {{"UIMA", 2, 0, 0, 10, 3, "KAIK"}}},
        {"0003", 1003, 0, "", {{"SQ", 3, 0, 0, 0, 0, "KAIK"}, {"UIMA", 3, 0, 0, 0, 0, "KAIK"}}},
        {"0004", 1004, 0, "", {{"KUNTO", 1, -10, 80, 0, 0, "ARKI"}}},
        {"0005", 1005, 9001, "", {{"KUNTO", 1, -5, 360, 0, 0, "KAIK"}, {"UIMA", 2, -5, 360, 20, 4, "KAIK"}}},
        {"0006", 1006, 0, "4321", {{"KUNTO", 1, -60, 300, 0, 0, "KAIK"}}},
        {"0007", 1007, 0, "", {{"KUNTO", 1, -3, 27, 0, 0, "AAMU"}}},
        {"0008", 1010, 9002, "", {{"SQ", 3, 0, 0, 0, 0, "KAIK"}}},
        {"0009", 1005, 9001, "", {{"SQ", 3, 0, 0, 0, 0, "KAIK"}, {"UIMA", 1, -5, 360, 0, 0, "KAIK"}}},
        {"0091", 1007, 0, "", {{"KUNTO", 1, -100, -10, 0, 0, "KAIK"}}},
        {"0092", 1008, 0, "", {{"UIMA", 2, 0, 0, 10, 10, "KAIK"}}},
        {"0093", 1009, 0, "", {{"SQ", 3, 0, 0, 0, 0, "KAIK"}}},
        {"0094", 1008, 0, "", {{"KUNTO", 0, 0, 0, 0, 0, "KAIK"}}},
        {"0095", 1002, 0, "", {{"SQ", 1, -10, 100, 0, 0, "KAIK"}}},
    };
    for (const Card &c : cardList) {
      // The same digits and company number must give the same keys again, since the visits below
      // compute them anew for 0001, 0002 and 0005.
      const CardKeys keys = demoCardKeys(QString::fromLatin1(c.digits), cn);
      f.add("KORTTI", {{"KorttiNro", keys.cardNumber},
                       {"KorttiLyh", keys.shortNumber},
                       {"AsNo", no(c.holder)},
                       {"YrNo", c.company ? no(c.company) : QString()},
                       {"AikaLeima", QDateTime(today, hm(8))},
                       {"PinKoodi", c.pin},
                       {"NaytaSaldoLCD", true}});
      // The rights are tied to the card by its short number, not by the full card number.
      for (const Right &r : c.rights) {
        // One offset other than 0 is enough: -10 and 0 would give a right that ends today. With 0
        // and 0 both dates become null, as for card 0002, so a right for today alone cannot be
        // written this way.
        const bool dated = r.from != 0 || r.to != 0;
        f.add("KORTTIPA", {{"KorttiLyh", keys.shortNumber},
                           {"Paikka", r.place},
                           {"Tyyppi", r.type},
                           {"VoimAlkaen", dated ? QVariant(today.addDays(r.from)) : QVariant()},
                           {"VoimAsti", dated ? QVariant(today.addDays(r.to)) : QVariant()},
                           {"KayntiLkm", r.bought},
                           {"KaytyLkm", r.used},
                           {"AikaRyhma", r.group},
                           {"UusintaAika", -1},
                           {"Muutettu", today.addDays(-1)},
                           {"MuutettuAika", hm(12)},
                           {"Sormi", 0}});
      }
    }

    // Reservations: resources, activities, an instructor, this week's shifts.
    f.add("VARESNIMI", {{"ResNo", "R1"},
                        {"ResNimi", "Squash-kenttä 1"},
                        {"ResPaikka", "SQ"},
                        {"ResNeeded", 0},
                        {"ResTuote", "SQ"},
                        {"ResLyhenne", "Squash 1"},
                        {"ResVarOltava", true}});
    // Unlike the squash court, the hall has ResVarOltava off. Both resources name a place and a
    // product that were added above.
    f.add("VARESNIMI", {{"ResNo", "R2"},
                        {"ResNimi", "Ryhmäliikuntasali"},
                        {"ResPaikka", "RYHMA"},
                        {"ResNeeded", 0},
                        {"ResTuote", "RYHMA"},
                        {"ResLyhenne", "Sali"},
                        {"ResVarOltava", false}});
    f.add("WEBKOODI", {{"ResNo", "R1"}, {"WebKoodi", "K1"}, {"WebSelite", "Kenttä 1"}, {"WebNumero", 1}});
    f.add("VALAJI",
          {{"Koodi", "JUMP"}, {"Lyhenne", "Jumppa"}, {"Selite", "Kuntojumppa"}, {"Maara", 20}, {"Hintakerroin", 100.0}});
    f.add("VALAJI", {{"Koodi", "SQ"}, {"Lyhenne", "Squash"}, {"Selite", "Squash"}, {"Maara", 2}, {"Hintakerroin", 100.0}});
    f.add(
        "VAOHJAAJA",
        {{"Koodi", "O1"}, {"Lyhenne", "Anna"}, {"Nimi", "Anna Ohjaaja"}, {"PuhNo", "040-1234567"}, {"Kaytettavissa", "K"}});
    // Ties sub-station 01C to the squash court R1, with 15 minutes before and 10 minutes after,
    // given as times of day: hm(0, 15) is 00:15.
    f.add("VAPIKA", {{"Node", "01C"},
                     {"ResNo", "R1"},
                     {"AikaEnnen", hm(0, 15)},
                     {"AikaJalkeen", hm(0, 10)},
                     {"Painike", 0},
                     {"AikaVuoronLoppuun", true},
                     {"Jarjestys", 1}});
    // Taken from today and not from the day of the shift, so a week that crosses New Year is
    // stored under one season.
    const QString season = QString::number(today.year());
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday. On a Thursday (4) this adds -3 days, on
    // a Monday 0 and on a Sunday -6, so the result is the Monday of the current week.
    const QDate monday = today.addDays(1 - today.dayOfWeek());
    for (int d = 0; d < 7; ++d) {
      const QDate day = monday.addDays(d);
      // The group shifts are numbered 1 to 7 and the squash shifts below 100 to 106, so the two
      // series never meet. Numbers are stored at width 5, and the reservations must use the same
      // form to find their shift.
      const QString shift = storedNumber(QString::number(d + 1), 5);
      f.add("VAVUORO", {{"VuoroNo", shift},
                        {"VuoroNoSeq", storedNumber("1", 5)},
                        {"ResNo", "R2"},
                        {"VuoroAika", QDateTime(day, hm(18))},
                        {"Kesto", hm(1)},
                        {"Maara", 20},
                        {"Ohjaaja", "O1"},
                        {"Laji", "JUMP"},
                        {"Tyyppi", d == 2 ? "A" : ""},
                        {"Kausi", season}});
      // Puts customers 1001 to 1003 on each group shift. `j` is at once the row number, the
      // customer and, less one, the index into persons. The bookings are dated to the Sunday
      // before the week, at 12:01, 12:02 and 12:03.
      for (int j = 1; j <= 3; ++j)
        f.add("VAVARAUS", {{"VuoroNo", shift},
                           {"VuoroNoSeq", storedNumber("1", 5)},
                           {"Jno", j},
                           {"AsNo", no(1000 + j)},
                           {"AsNimi", QString::fromUtf8(persons[j - 1].name)},
                           {"Status", 0},
                           {"Varausaika", QDateTime(monday.addDays(-1), hm(12, j))},
                           {"Kausi", season},
                           {"KoTyyppi", 1},
                           {"Saapumatta", 0}});
      // The squash shifts last from 17:00 to 17:45, have no instructor and get no reservations.
      f.add("VAVUORO", {{"VuoroNo", storedNumber(QString::number(100 + d), 5)},
                        {"VuoroNoSeq", storedNumber("1", 5)},
                        {"ResNo", "R1"},
                        {"VuoroAika", QDateTime(day, hm(17))},
                        {"Kesto", QTime(0, 45)},
                        {"Maara", 2},
                        {"Laji", "SQ"},
                        {"Kausi", season}});
    }

    // Work codes, the organisation, bank accounts, currency, a user.
    f.add("TYOMAARE", {{"Koodi", storedNumber("1", 3)}, {"Selite", "Työvuoro alkaa"}, {"Ohjaus", 1}, {"Ohjaus2", 0}});
    // The working hours below use code 1 to start a shift and code 2 to end it, in this same form
    // of width 3.
    f.add("TYOMAARE", {{"Koodi", storedNumber("2", 3)}, {"Selite", "Työvuoro päättyy"}, {"Ohjaus", 9}, {"Ohjaus2", 0}});
    // ValuuttaNo1 must have the same stored form as the number of the EUR row in VALUUTTA below.
    f.add("YRITYS", {{"Vakio", "1"},
                     {"YritysNimi", "Liikuntakeskus Kaarna"},
                     {"KatuOsoite1", "Urheilutie 1"},
                     {"PostiNo", "40100"},
                     {"PostiToimiPaikka", QString::fromUtf8("Jyväskylä")},
                     {"PuhNo", "014-123 4567"},
                     {"AlvEhto", "ALV REK."},
                     {"AlvProsentti", 24.0},
                     {"OnkoVerollinen", true},
                     {"KassaEhto", 7},
                     {"KassaAle", 0},
                     {"NettoEhto", 14},
                     {"ValuuttaNo1", storedNumber("1", 3)},
                     {"Kerrotaan", true},
                     {"ValuuttaKerroin", 1.0},
                     {"LyTunnus", "1234567-8"},
                     {"Kotipaikka", QString::fromUtf8("Jyväskylä")}});
    f.add("LASPARA", {{"Vakio", "1"}, {"Pankki1", "Kaarnan Pankki"}, {"Tili1", "FI2112345600000785"}});
    f.add("VALUUTTA", {{"ValuuttaNo", storedNumber("1", 3)},
                       {"ValuuttaNimi", "EUR"},
                       {"ValuuttaSelite", "Euro"},
                       {"KayttoValuutta", "E"},
                       {"ValuuttaKerroin", 1.0}});
    f.add("KAYTTAJA", {{"Tunnus", "admin"}, {"Nimi", "Pääkäyttäjä"}, {"Admin", true}, {"Oikeus", 0}});

    // A few days of visits at the three doors.
    const CardKeys v1 = demoCardKeys(QStringLiteral("0001"), cn), v2 = demoCardKeys(QStringLiteral("0002"), cn),
                   v5 = demoCardKeys(QStringLiteral("0005"), cn);
    // Writes three visits a day for the last three days, oldest first and none for today. The gym
    // visits fall at 7:18, 7:17 and 7:16. Card 0002 gets three pool visits, which agrees with the
    // 3 used visits of its right.
    for (int back = 3; back >= 1; --back) {
      const QDate day = today.addDays(-back);
      f.add("TILASTO", {{"TapPvm", day},
                        {"TapAika", hm(7, 15 + back)},
                        {"TapPaikka", "KUNTO"},
                        {"TapKortti", v1.cardNumber},
                        {"TapAsiNro", no(1001)},
                        {"TapTyyppi", 1},
                        {"TapNode", "01A"},
                        {"TapVara", 1},
                        {"TapAsiSum", 0.0},
                        {"TapYriSum", 0.0}});
      f.add("TILASTO", {{"TapPvm", day},
                        {"TapAika", hm(16, back)},
                        {"TapPaikka", "UIMA"},
                        {"TapKortti", v2.cardNumber},
                        {"TapAsiNro", no(1002)},
                        {"TapTyyppi", 2},
                        {"TapNode", "01B"},
                        {"TapVara", 1},
                        {"TapAsiSum", 0.0},
                        {"TapYriSum", 0.0}});
      // A visit by a card with a company: TapYriNro carries 9001, the same number as on card 0005.
      f.add("TILASTO", {{"TapPvm", day},
                        {"TapAika", hm(12, 30)},
                        {"TapPaikka", "KUNTO"},
                        {"TapKortti", v5.cardNumber},
                        {"TapAsiNro", no(1005)},
                        {"TapYriNro", no(9001)},
                        {"TapTyyppi", 1},
                        {"TapNode", "01A"},
                        {"TapVara", 1},
                        {"TapAsiSum", 0.0},
                        {"TapYriSum", 0.0}});
    }
    // The first card also keeps its holder's working hours: three shifts, the last one over midnight.
    for (int back = 4; back >= 2; --back) {
      const QDate day = today.addDays(-back);
      // The shifts begin four, three and two days ago, and the last is the night shift. It starts
      // at 22:00 and ends at 6:30 yesterday, so no shift reaches into today.
      const bool night = back == 2;
      f.add("TYOSEURA", {{"KorttiLyh", v1.shortNumber},
                         {"Pvm", day},
                         {"Aika", night ? hm(22) : hm(8)},
                         {"AsNo", no(1001)},
                         {"TyoMaare", storedNumber("1", 3)}});
      // The end row of the night shift is dated to the next day. The day shifts end at 16:10 times
      // `back`: 16:40 four days ago and 16:30 three days ago.
      f.add("TYOSEURA", {{"KorttiLyh", v1.shortNumber},
                         {"Pvm", night ? day.addDays(1) : day},
                         {"Aika", night ? hm(6, 30) : hm(16, 10 * back)},
                         {"AsNo", no(1001)},
                         {"TyoMaare", storedNumber("2", 3)}});
    }
    // The sale behind the visits of card 0002. It is dated seven days ago, before the first of its
    // visits, and takes the remaining count from 0 to 10.
    f.add("KOSEU", {{"KorttiLyh", v2.shortNumber},
                    {"Paikka", "UIMA"},
                    {"AsNo", no(1002)},
                    {"Pvm", today.addDays(-7)},
                    {"Aika", hm(10)},
                    {"Jaljella", 10},
                    {"EdelJaljella", 0},
                    {"Hinta", 58.50},
                    {"Tunnus", "admin"},
                    {"Huom", "Myynti"},
                    {"Tyyppi", 2}});

    // Run-time parameters.
    WriteParamInt(db, QStringLiteral("KausiVrk"), 3);
    WriteParamInt(db, QStringLiteral("KAikaRaja"), 0);
    WriteParamStr(db, QStringLiteral("CashCard"), QStringLiteral("EI KAYTOSSA"));
    WriteParamInt(db, QStringLiteral("Finger"), 0);
    // Equals the highest person number above; the companies from 9001 on are not counted. Keep the
    // two in step when persons are added.
    WriteParamInt(db, QStringLiteral("AsiNo"), 1010);
  });
  // Reached only when the filling did not throw, so the counts describe a complete run.
  return f.summary();
}

}  // namespace porvali::db
