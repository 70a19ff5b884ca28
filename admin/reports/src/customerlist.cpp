/*
 * Picks customers from ASIAKAS and turns them into a printed list, label sheets, mailing files or
 * stored e-mail groups. The printed list is a single query whose rows go straight into a Report.
 * The label selection narrows in three stages: the SQL conditions, then checks on the fetched row,
 * then the customer's cards. Its result, a list of LabelAddress, feeds the label sheet and the
 * functions that build file contents as bytes. WriteMailingFiles runs last: it writes the chosen
 * files, stores the e-mail groups and gathers the notes on what failed.
 */
#include "customerlist.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include "cardrules.h"
#include "clock.h"
#include "codepage.h"
#include "database.h"
#include "ini.h"
#include "settingkeys.h"
#include "table.h"
#include "values.h"

namespace porvali::reports {

namespace {

namespace rules = porvali::cardrules;
using db::Row;
using db::Table;

// WHERE parts and their bound values; every value goes in as a parameter.
struct Conditions {
  // The values in `binds` must stand in the same order as the question marks in the joined
  // `parts`, since they are matched by position only.
  QStringList parts;
  QVariantList binds;

  // Takes a condition together with its values, which keeps the two lists in step. A part that
  // holds an OR must bring its own brackets, because text() joins the parts with AND.
  void add(const QString &part, const QVariantList &values = {}) {
    parts << part;
    binds << values;
  }
  // With no conditions the text is empty, so it can be appended to a SELECT as it is; otherwise it
  // starts with its own blank.
  QString text() const {
    return parts.isEmpty() ? QString() : QStringLiteral(" WHERE ") + parts.join(QStringLiteral(" AND "));
  }
};

// Marks(3) gives "?, ?, ?". Zero gives an empty string, so the caller asks for marks only when its
// list has something in it.
QString Marks(int n) {
  QStringList m;
  for (int i = 0; i < n; ++i) m << QStringLiteral("?");
  return m.join(QStringLiteral(", "));
}

// The range of the chosen order. In name and post-code order the last key
// also takes every value that begins with it: compared in the column's own
// order, with the beginning compared in Finnish upper case.
void AddRange(Conditions &where, CustomerOrder order, const KeyRange &range) {
  // A blank end leaves the range open on that side, and two blank ends add no condition at all.
  const QString first = range.first.trimmed(), last = range.last.trimmed();
  if (order == CustomerOrder::Number) {
    // Customer numbers are compared in their stored form, so a typed number has to go through
    // storedNumber first. There is no "begins with" rule here: the last number is an exact limit.
    if (!first.isEmpty()) where.add(QStringLiteral("AsNo >= ?"), {db::storedNumber(first)});
    if (!last.isEmpty()) where.add(QStringLiteral("AsNo <= ?"), {db::storedNumber(last)});
    return;
  }
  if (order == CustomerOrder::Name) {
    if (!first.isEmpty()) where.add(QStringLiteral("AsNimi >= ?"), {first});
    // With "Kor" as the last name, "Korhonen" sorts after it and fails the first comparison, but
    // its first 3 characters equal "Kor" and the second one takes it. The bound values are
    // therefore the key, its length and the key again.
    if (!last.isEmpty())
      where.add(QStringLiteral("(AsNimi <= ? OR fi_upper(substr(AsNimi, 1, ?)) = fi_upper(?))"),
                {last, int(last.size()), last});
    return;
  }
  if (!first.isEmpty()) where.add(QStringLiteral("PostiNo >= ?"), {first});
  if (!last.isEmpty())
    where.add(QStringLiteral("(PostiNo <= ? OR fi_upper(substr(PostiNo, 1, ?)) = fi_upper(?))"),
              {last, int(last.size()), last});
}

// AsNo comes last as the tie-breaker, so customers with the same name keep a fixed order from run
// to run. COALESCE makes a missing post code sort together with an empty one.
QString OrderBy(CustomerOrder order) {
  switch (order) {
    case CustomerOrder::Number: return QStringLiteral(" ORDER BY AsNo");
    case CustomerOrder::Name: return QStringLiteral(" ORDER BY AsNimi, AsNo");
    case CustomerOrder::PostCode: return QStringLiteral(" ORDER BY COALESCE(PostiNo, ''), AsNimi, AsNo");
  }
  return {};
}

// The customer columns the lists read, by position.
enum Col {
  AsNo,
  AsNimi,
  AsRyhma,
  PostiNo,
  PostiToimiPaikka,
  KatuOsoite1,
  KatuOsoite2,
  PuhNo,
  YhteysHenkilo,
  Huomioitavaa1,
  Huomioitavaa2,
  SyntymaAika,
  Email1,
  MatkaPuh
};
// The columns stand in the order of Col, whose values are used as positions in the result. A
// column added or moved here must be added or moved in Col as well, or the fields are read from
// the wrong place.
const char kColumns[] =
    "SELECT AsNo, AsNimi, AsRyhma, PostiNo, PostiToimiPaikka, KatuOsoite1, KatuOsoite2, PuhNo, YhteysHenkilo, "
    "Huomioitavaa1, Huomioitavaa2, SyntymaAika, Email1, MatkaPuh FROM ASIAKAS";

QString Text(QSqlQuery &q, Col c) { return q.value(int(c)).toString(); }

// The value may arrive as a date, a date with time or plain text, so each form has its own branch.
// NULL gives an invalid date, which the callers test with isValid().
QDate DateOf(QSqlQuery &q, Col c) {
  const QVariant v = q.value(int(c));
  if (v.isNull()) return {};
  if (v.typeId() == QMetaType::QDate) return v.toDate();
  if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().date();
  return db::parseDate(v.toString());
}

QString OrderText(CustomerOrder order) {
  switch (order) {
    case CustomerOrder::Number: return QStringLiteral("Numerojärjestys");
    case CustomerOrder::Name: return QStringLiteral("Nimijärjestys");
    case CustomerOrder::PostCode: return QStringLiteral("Postinumerojärjestys");
  }
  return {};
}

// One given end is enough for the line: a range from 100 without an end reads "Alue: 100 - ". Two
// blank ends give an empty text, and the caller then leaves the line out.
QString RangeText(const KeyRange &r) {
  if (r.first.trimmed().isEmpty() && r.last.trimmed().isEmpty()) return {};
  return QStringLiteral("Alue: %1 - %2").arg(r.first.trimmed(), r.last.trimmed());
}

// MatkaPuh is used only when PuhNo is empty or blank.
QString Phone(QSqlQuery &q) {
  const QString phone = Text(q, PuhNo);
  return phone.trimmed().isEmpty() ? Text(q, MatkaPuh) : phone;
}

// A day of `month`.`day` in `year`; 29.2. is 28.2. in a year without it.
QDate DayInYear(int year, const QDate &monthDay) {
  // Without the change to 28 the constructor would return an invalid date for 29.2. in a common
  // year, and the comparisons in BirthdayInWindow would go wrong.
  int day = monthDay.day();
  if (monthDay.month() == 2 && day == 29 && !QDate::isLeapYear(year)) day = 28;
  return QDate(year, monthDay.month(), day);
}

// Both ends belong to the period. An invalid day is never within it, so a place without a visit
// date counts as not visited in any period.
bool Within(const QDate &day, const DayPair &pair) { return day.isValid() && pair.from <= day && day <= pair.to; }

// Whether one card place counts for the chosen card state, places and end date.
bool PlaceQualifies(const Row &right, const LabelCriteria &c, const QDate &today) {
  // An empty list of places means no restriction by place.
  if (!c.places.isEmpty() && !c.places.contains(right.text(QStringLiteral("Paikka")))) return false;
  const rules::CardType type = rules::cardTypeFromValue(right.toInt(QStringLiteral("Tyyppi")));
  const rules::ValidityDates dates{right.date(QStringLiteral("VoimAlkaen")), right.date(QStringLiteral("VoimAsti"))};
  const int left = rules::remainingVisits(right.toInt(QStringLiteral("KayntiLkm")), right.toInt(QStringLiteral("KaytyLkm")));
  // A balance card counts as valid in this list whatever the balance (the list reads no balances).
  const bool valid = type == rules::CardType::Balance || rules::rightValidOn({type, dates, left, {}}, today);
  bool taken = false;
  // A balance card passes every state here, Expired and CountCards included. Other types pass
  // Valid or Expired according to `valid`, so a place without a card type is never taken as
  // expired.
  switch (c.cards) {
    case CardState::All:
    case CardState::ValidAndExpired: taken = type != rules::CardType::None; break;
    case CardState::Valid: taken = valid; break;
    case CardState::Expired: taken = type == rules::CardType::Balance || (type != rules::CardType::None && !valid); break;
    case CardState::CountCards: {
      // A negative limit means not given, and the defaults are then 1 and 2. With neither given, a
      // count card with 2 visits left is taken and one with 3 is not; its dates must allow today
      // too.
      const int low = c.leftFrom < 0 ? 1 : c.leftFrom, high = c.leftTo < 0 ? 2 : c.leftTo;
      taken = type == rules::CardType::Balance ||
              (type == rules::CardType::Count && low <= left && left <= high && rules::datesAllowOn(dates, today));
      break;
    }
  }
  if (!taken) return false;
  // This applies on top of the card state, balance cards included. If today is 10.5. and the limit
  // 31.5., an end date of 10.5. or 31.5. passes, while 9.5., 1.6. and a missing end date do not.
  if (c.endsBy.isValid()) {
    const QDate until = dates.until;
    if (!until.isValid() || until < today || until > c.endsBy) return false;
  }
  return true;
}

// The card places of a customer's cards, read by key.
class CardPlaces {
 public:
  // Both tables are set up once and reused for all the customers of a run, so the selection makes
  // a single CardPlaces before its loop.
  explicit CardPlaces(db::Database &db) : cards_(db, QStringLiteral("KORTTI")), rights_(db, QStringLiteral("KORTTIPA")) {}
  // Goes from the customer to the cards by AsNo and from each card to its places by KorttiLyh. The
  // number must be in stored form; a customer without cards gives an empty list.
  QList<Row> of(const QString &storedCustomer) {
    QList<Row> out;
    for (const Row &card : cards_.rowsWithKey(QStringLiteral("AsNo"), {storedCustomer}))
      out << rights_.rowsWithKey(QStringLiteral("KorttiLyh"), {card.text(QStringLiteral("KorttiLyh"))});
    return out;
  }

 private:
  Table cards_, rights_;
};

// At least one place must qualify, and every place that does must also pass the visit periods. If
// two places qualify and only one was visited within `lastVisit`, the customer is left out.
bool CardsQualify(CardPlaces &places, const QString &customer, const LabelCriteria &c, const QDate &today) {
  bool any = false;
  for (const Row &right : places.of(customer)) {
    // A place that does not qualify is passed over before its visit date is read, so it can
    // neither select nor reject the customer.
    if (!PlaceQualifies(right, c, today)) continue;
    any = true;
    const QDate visited = right.date(QStringLiteral("KayPvm"));
    // A place never visited fails `lastVisit` but passes `notVisited`, because Within is false for
    // an invalid date.
    if (c.lastVisit.isSet() && !Within(visited, c.lastVisit)) return false;
    if (c.notVisited.isSet() && Within(visited, c.notVisited)) return false;
  }
  return any;
}

// The wanted text may stand anywhere in either remark field, in upper or lower case. A blank wish
// takes every customer.
bool RemarkMatches(const QString &remark, QSqlQuery &q) {
  const QString wanted = remark.trimmed().toUpper();
  if (wanted.isEmpty()) return true;
  return Text(q, Huomioitavaa1).toUpper().contains(wanted) || Text(q, Huomioitavaa2).toUpper().contains(wanted);
}

// The checks that need the row in the program (the others are in the SQL).
bool RowQualifies(QSqlQuery &q, const LabelCriteria &c, const QDate &today) {
  // The SQL has already dropped the NULL addresses; this drops those that are empty or only
  // blanks. The post code and post office below are handled in the same two steps.
  if (c.emailRequired && Text(q, Email1).trimmed().isEmpty()) return false;
  if (!RemarkMatches(c.remark, q)) return false;
  if (c.addressRequired && (Text(q, PostiNo).trimmed().isEmpty() || Text(q, PostiToimiPaikka).trimmed().isEmpty()))
    return false;
  const QDate born = DateOf(q, SyntymaAika);
  if (c.birthday.isSet() && !BirthdayInWindow(born, c.birthday)) return false;
  // The age limits work only as a pair: if either is zero or less, no age is checked. The age is
  // the difference of the calendar years, so someone born in 1980 counts as 40 throughout 2020.
  if (c.ageFrom > 0 && c.ageTo > 0) {
    // Once an age is asked for, a customer without a usable birth date cannot match.
    if (!born.isValid()) return false;
    const int age = today.year() - born.year();
    if (age < c.ageFrom || age > c.ageTo) return false;
  }
  return true;
}

// The address of the row as the outputs carry it.
LabelAddress AddressOf(QSqlQuery &q, bool contactPerson) {
  // The number stays in its stored form because the card lookup uses it as a key. The contact
  // person is filled in only on request and is otherwise empty, which the outputs accept.
  LabelAddress a;
  a.number = Text(q, AsNo);
  a.name = Text(q, AsNimi);
  a.street1 = Text(q, KatuOsoite1);
  a.street2 = Text(q, KatuOsoite2);
  a.postCode = Text(q, PostiNo);
  a.postOffice = Text(q, PostiToimiPaikka);
  a.phone = Phone(q);
  if (contactPerson) a.contact = Text(q, YhteysHenkilo);
  a.email = Text(q, Email1).trimmed();
  return a;
}

const QString kCrLf = QStringLiteral("\r\n");

// QSaveFile writes to a temporary file and puts it in place only at commit(), so a failed write
// leaves an earlier file as it was. The failure becomes a line in `notes`, and the caller goes on.
bool WriteFile(const QString &path, const QByteArray &bytes, QStringList &notes) {
  QSaveFile f(path);
  if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit()) return true;
  notes << QStringLiteral("Tiedostoa %1 ei voi kirjoittaa: %2").arg(QDir::toNativeSeparators(path), f.errorString());
  return false;
}

}  // namespace

// ---- the customer list ----

Report BuildCustomerList(db::Database &db, const CustomerListCriteria &c) {
  Report r;
  ReadOrganisation(db, r);
  r.printed = Clock::now();
  r.title = QStringLiteral("Asiakasraportti");
  r.criteriaLines << OrderText(c.order);
  if (const QString range = RangeText(c.range); !range.isEmpty()) r.criteriaLines << range;
  Conditions where;
  AddRange(where, c.order, c.range);
  if (!c.group.trimmed().isEmpty()) {
    where.add(QStringLiteral("AsRyhma = ?"), {c.group.trimmed()});
    r.criteriaLines << QStringLiteral("Asiakasryhmä: %1").arg(c.group.trimmed());
  }
  r.columns = {Column(QStringLiteral("Nro"), ColumnKind::Text, 10), Column(QStringLiteral("Asiakas"), ColumnKind::Text, 35),
               Column(QStringLiteral("Osoite"), ColumnKind::Text, 60),
               Column(QStringLiteral("Puhelin"), ColumnKind::Text, 15)};
  db::QueryGuard q(db.run(QString::fromLatin1(kColumns) + where.text() + OrderBy(c.order), where.binds));
  while (q->next()) {
    QStringList address;
    // Blank parts are skipped before joining, so a missing street or post code leaves no double
    // blanks in the address.
    for (Col col : {KatuOsoite1, PostiNo, PostiToimiPaikka})
      if (const QString t = Text(*q, col).trimmed(); !t.isEmpty()) address << t;
    r.addRow({db::shownNumber(Text(*q, AsNo)), Text(*q, AsNimi), address.join(QLatin1Char(' ')), Text(*q, PuhNo)});
  }
  return r;
}

// ---- the label selection ----

QStringList ParseClassSelection(const QString &selection) {
  // The items are separated by "#" and the two classes of an item by ";". From "A;1#B#;2#C;3" only
  // "A;1" and "C;3" remain, since both halves must be there.
  QStringList pairs;
  for (const QString &item : selection.split(QLatin1Char('#'), Qt::SkipEmptyParts)) {
    const QStringList parts = item.split(QLatin1Char(';'));
    if (parts.size() == 2 && !parts[0].isEmpty() && !parts[1].isEmpty()) pairs << item;
  }
  return pairs;
}

// The years of the window do not matter: both ends are moved to the year of birth. For a window
// 20.12.-10.1. and a birth on 5.1.1980 the ends become 20.12.1980 and 10.1.1980; as low is after
// high, either side is enough, and 5.1. passes.
bool BirthdayInWindow(const QDate &born, const DayPair &window) {
  if (!born.isValid() || !window.isSet()) return false;
  const QDate low = DayInYear(born.year(), window.from), high = DayInYear(born.year(), window.to);
  if (low <= high) return low <= born && born <= high;
  return born >= low || born <= high;  // over the turn of the year
}

// The returned customers keep the order of the query, since both later stages only leave rows out.
// `today` is a parameter, so the ages and card checks of one run rest on the same day.
QList<LabelAddress> SelectLabelCustomers(db::Database &db, const LabelCriteria &c, const QDate &today,
                                         const std::function<void(int, int)> &progress) {
  Conditions where;
  AddRange(where, c.order, c.range);
  where.add(QStringLiteral("(SaakoMarkkinoida IS NULL OR SaakoMarkkinoida IN (0, 1))"));
  if (c.emailRequired) where.add(QStringLiteral("Email1 IS NOT NULL"));
  if (!c.classes.isEmpty()) {
    // Any one of the chosen class pairs is enough. EXISTS is used instead of a join so that a
    // customer with several matching pairs still comes out once. Each pair adds two marks and two
    // values, in the same order.
    QStringList pairs;
    QVariantList binds;
    for (const QString &pair : c.classes) {
      const QStringList p = pair.split(QLatin1Char(';'));
      pairs << QStringLiteral("(L.Luokka01 = ? AND L.Luokka02 = ?)");
      binds << p.value(0) << p.value(1);
    }
    where.add(QStringLiteral("EXISTS (SELECT 1 FROM ASLUOKKA L WHERE L.Asno = ASIAKAS.AsNo AND (") +
                  pairs.join(QStringLiteral(" OR ")) + QStringLiteral("))"),
              binds);
  }
  if (!c.groups.isEmpty())
    where.add(QStringLiteral("AsRyhma IN (") + Marks(int(c.groups.size())) + QLatin1Char(')'),
              QVariantList(c.groups.begin(), c.groups.end()));
  if (c.addressRequired) where.add(QStringLiteral("PostiNo IS NOT NULL AND PostiToimiPaikka IS NOT NULL"));

  // The customers first, then their cards: no statement stays open under another.
  QList<LabelAddress> candidates;
  {
    db::QueryGuard q(db.run(QString::fromLatin1(kColumns) + where.text() + OrderBy(c.order), where.binds));
    while (q->next())
      if (RowQualifies(*q, c, today)) candidates << AddressOf(*q, c.contactPerson);
  }
  // With every card state accepted the cards are not read at all: customers without cards stay in,
  // and the place, end date and visit criteria have no effect. Progress is reported once as
  // complete, which may be 0 of 0.
  if (c.cards == CardState::All) {
    if (progress) progress(int(candidates.size()), int(candidates.size()));
    return candidates;
  }
  QList<LabelAddress> selected;
  CardPlaces places(db);
  for (int i = 0; i < candidates.size(); ++i) {
    if (CardsQualify(places, candidates[i].number, c, today)) selected << candidates[i];
    if (progress) progress(i + 1, int(candidates.size()));
  }
  return selected;
}

Report LabelSheet(db::Database &db, const QList<LabelAddress> &customers) {
  Report r;
  ReadOrganisation(db, r);
  r.printed = Clock::now();
  r.title = QStringLiteral("Asiakastarrat");
  r.layout = PageLayout::Labels;
  r.columns = {
      Column(QStringLiteral("Nimi"), ColumnKind::Text, 35), Column(QStringLiteral("Osoite 1"), ColumnKind::Text, 30),
      Column(QStringLiteral("Osoite 2"), ColumnKind::Text, 30), Column(QStringLiteral("Postiosoite"), ColumnKind::Text, 31),
      Column(QStringLiteral("Yhteyshenkilö"), ColumnKind::Text, 35)};
  for (const LabelAddress &a : customers)
    r.addRow({a.name, a.street1, a.street2, (a.postCode + QLatin1Char(' ') + a.postOffice).trimmed(), a.contact});
  return r;
}

// ---- files ----

MailingSettings MailingSettings::read(const IniStore &ini, const QString &fallbackDir) {
  // The files go under the log directory, or under `fallbackDir` when none is set. A file name
  // that is already an absolute path is kept, because absoluteFilePath returns such a path
  // unchanged.
  const QString log = ini.read(key::Directory::Log);
  const QDir dir(log.isEmpty() ? fallbackDir : log);
  auto file = [&](const SettingKey &k) {
    return QDir::cleanPath(dir.absoluteFilePath(QDir::fromNativeSeparators(ini.read(k))));
  };
  MailingSettings s;
  s.labelFile = file(key::Label::File);
  s.letterFile = file(key::EKirje::File);
  s.font = ini.readNumber(key::EKirje::Font);
  // Only the value 1 selects Win8; any other number means Dos8.
  s.charSet = ini.readNumber(key::EKirje::CharacterSet) == 1 ? CharSet::Win8 : CharSet::Dos8;
  s.maxCount = ini.readNumber(key::Internet::MaxCount);
  return s;
}

// Only the last extension is replaced: "posti.uusi.txt" with "ry4" gives "posti.uusi.ry4" in the
// same directory.
QString SiblingFile(const QString &letterFile, const QString &suffix) {
  const QFileInfo f(letterFile);
  return f.dir().filePath(f.completeBaseName() + QLatin1Char('.') + suffix);
}

QByteArray MailingBytes(const QString &text, CharSet charSet) {
  // Only the letters are converted: a bracket or a bar in an address stays one.
  static const QString kLetters = QStringLiteral("ÄÖÅäöå");
  CharConverter conv;
  conv.ConvertToChar = charSet;
  QByteArray out;
  out.reserve(text.size());
  for (const QChar c : text) {
    // Each character goes through Windows-1252 first, and only the six listed letters are then
    // converted further. All six exist in that code page, so byte.at(0) is there to read.
    const QByteArray byte = toCp1252(QString(c));
    out += kLetters.contains(c) ? QByteArray(1, conv.convertChar(byte.at(0))) : byte;
  }
  return out;
}

namespace {

// A customer's text as one field of a mailing file: a line break or a tab in
// it would make another record or another column for the file's reader.
QString Field(const QString &text) { return singleLineText(text); }

// An e-mail address as the list and the groups take it: one line, no blanks
// around it. Blanks, "," or ";" inside mean several addresses (a mail program
// would send to each): such a field is no address; `why` says so.
QString SingleAddress(const QString &stored, QString *why) {
  // An empty result has two meanings: with `why` untouched there was no address, and with `why`
  // filled the field was refused. The callers test `why` to report only the second case, so it
  // must start empty and may not be null.
  const QString email = Field(stored).trimmed();
  for (const QChar c : email)
    if (c.isSpace() || c == QLatin1Char(',') || c == QLatin1Char(';')) {
      *why = QStringLiteral("Osoitteessa on välilyönti, pilkku tai puolipiste: yksi osoite kerrallaan.");
      return {};
    }
  return email;
}

// The stored text is shown as one line, after the group name and a slash when a group is given.
QString AddressError(const QString &where, const QString &email, const QString &why) {
  return QStringLiteral("Virhe osoitteessa: %1\n(%2)")
      .arg(where.isEmpty() ? Field(email).trimmed() : where + QLatin1Char('/') + Field(email).trimmed(), why);
}

}  // namespace

// One line per customer: name, phone if asked for, street, and post code with post office. The
// second street line is used only when the first is empty. Field() cleans the values before the
// tabs are added, so the only tabs are those between columns.
QByteArray LabelFileBytes(const QList<LabelAddress> &customers, bool phone, CharSet charSet) {
  QString text;
  for (const LabelAddress &a : customers) {
    QStringList fields{Field(a.name)};
    if (phone) fields << Field(a.phone);
    fields << Field(a.street1.isEmpty() ? a.street2 : a.street1) << Field(a.postCode + QLatin1Char(' ') + a.postOffice);
    text += fields.join(QLatin1Char('\t')) + kCrLf;
  }
  return MailingBytes(text, charSet);
}

// Each customer makes three to five lines, as an empty street line is left out. The post code is
// padded to 8 characters, so "06100" is followed by three blanks before "100"; leftJustified does
// not cut a longer code.
QByteArray LetterFileBytes(const QList<LabelAddress> &customers, int font, CharSet charSet) {
  const QString f = QString::number(font);
  QString text;
  for (const LabelAddress &a : customers) {
    const QString postCode = Field(a.postCode), street1 = Field(a.street1), street2 = Field(a.street2);
    text += QStringLiteral("EPLKFI") + postCode.leftJustified(8) + QStringLiteral("100") + kCrLf;
    text += QStringLiteral("2") + f + Field(a.name) + kCrLf;
    if (!street1.isEmpty()) text += QStringLiteral(" ") + f + street1 + kCrLf;
    if (!street2.isEmpty()) text += QStringLiteral(" ") + f + street2 + kCrLf;
    text += QStringLiteral(" ") + f + postCode + QStringLiteral("  ") + Field(a.postOffice) + kCrLf;
  }
  return MailingBytes(text, charSet);
}

namespace {

// Fields in double quotes with the byte 255 between them; the separator is
// added after the conversion so that it stays the byte 255. A quote inside a
// field is doubled, and "ÿ" (the byte 255 itself) is written as "y".
QByteArray QuotedLine(const QStringList &fields, CharSet charSet) {
  // The order of steps matters: quotes inside a field are doubled before the outer ones are put
  // on, so Baari "Ilo" becomes "Baari ""Ilo""". The conversion works field by field, and the byte
  // 255 joins the finished pieces.
  QByteArrayList quoted;
  for (const QString &f : fields) {
    QString text = Field(f);
    text.replace(QLatin1Char('"'), QLatin1String("\"\"")).replace(QChar(0xFF), QLatin1Char('y'));
    quoted << MailingBytes(QLatin1Char('"') + text + QLatin1Char('"'), charSet);
  }
  return quoted.join('\xff') + "\r\n";
}

}  // namespace

// Every line has the same eleven fields, and an empty one is still written as a pair of quotes.
// The position of a field therefore never depends on what the customer has filled in.
QByteArray GroupLetterBytes(const QList<LabelAddress> &customers, CharSet charSet) {
  QByteArray out;
  for (const LabelAddress &a : customers)
    out += QuotedLine({a.name, a.name, a.contact, a.street1, a.street2, a.postCode + QLatin1Char(' ') + a.postOffice,
                       QStringLiteral(" "), a.postCode, QStringLiteral("FI"), a.phone, QStringLiteral(" ")},
                      charSet);
  return out;
}

// Writes one line per customer in the order of the list, as GroupLetterBytes does, so line n in
// both belongs to the same customer.
QByteArray GroupListBytes(const QList<LabelAddress> &customers, const QString &groupName, CharSet charSet) {
  QByteArray out;
  for (const LabelAddress &a : customers) out += QuotedLine({groupName, a.name}, charSet);
  return out;
}

// Customers without an address are skipped silently, and refused addresses are reported if
// `errors` is given. The same address on two customers is written twice.
QByteArray EmailListBytes(const QList<LabelAddress> &customers, CharSet charSet, QStringList *errors) {
  QString text;
  for (const LabelAddress &a : customers) {
    QString why;
    const QString email = SingleAddress(a.email, &why);
    if (!why.isEmpty() && errors) *errors << AddressError({}, a.email, why);
    if (!email.isEmpty()) text += email + kCrLf;
  }
  return MailingBytes(text, charSet);
}

// The first group has the plain name and later ones a number of at least two digits: "Uutiset",
// "Uutiset01", "Uutiset02". The base is cut to make room for the number, so a 40-character base
// keeps 33 characters before "01" and the name stays within 35.
QString EmailGroupName(const QString &base, int n) {
  constexpr int kWidth = 35;  // EMAILRY.eMRyhma
  if (n == 0) return base.left(kWidth);
  const QString suffix = QString::number(n).rightJustified(2, QLatin1Char('0'));
  return base.left(kWidth - int(suffix.size())) + suffix;
}

EmailGroupsResult StoreEmailGroups(db::Database &db, const QList<LabelAddress> &customers, const QString &base,
                                   int maxCount) {
  EmailGroupsResult result;
  // At least one address per group, so a zero or negative setting cannot open a new group without
  // end. With a limit of 2, five different addresses make groups of 2, 2 and 1.
  const int perGroup = qMax(1, maxCount);
  db::Transaction t(db);
  Table groups(db, QStringLiteral("EMAILRY")), addresses(db, QStringLiteral("EMAILOS"));
  // The name comes from the number of groups opened so far, so the group must be appended to the
  // result before the next one is opened. Addresses left in a group of the same name are removed
  // first, and the group then holds only this run's addresses.
  auto openGroup = [&] {
    const QString name = EmailGroupName(base, int(result.groups.size()));
    Row g = groups.newRow();
    g.set(QStringLiteral("eMRyhma"), name);
    groups.appendNew(QStringLiteral("eMRyhma"), g);  // already there: kept
    addresses.removeKey(QStringLiteral("eMRyhma;eMail"), {name});
    result.groups.append({name, 0});
  };
  for (const LabelAddress &a : customers) {
    QString why;
    const QString email = SingleAddress(a.email, &why);
    if (!why.isEmpty()) result.errors << AddressError(EmailGroupName(base, 0), a.email, why);
    if (email.isEmpty()) continue;
    // A group is opened only when there is an address to put in it. A run without usable addresses
    // therefore neither creates a group nor empties an existing one.
    if (result.groups.isEmpty() || result.groups.last().addresses >= perGroup) openGroup();
    // The reference is taken after openGroup(), because appending to the list may move its
    // elements.
    EmailGroup &group = result.groups.last();
    Row row = addresses.newRow();
    row.set(QStringLiteral("eMRyhma"), group.name)
        .set(QStringLiteral("eMail"), email)
        .set(QStringLiteral("eMNimi"), Field(a.name));
    // Only a saved row counts towards the limit. An address shared by two customers in the same
    // group is stored once, and the second is reported without using up a place.
    if (addresses.appendNew(QStringLiteral("eMRyhma;eMail"), row) == db::SaveResult::Saved) ++group.addresses;
    else result.errors << AddressError(group.name, email, QStringLiteral("Osoite on jo ryhmässä."));
  }
  // All groups are committed together after the last customer, not one by one.
  t.commit();
  return result;
}

MailingResult WriteMailingFiles(db::Database &db, const QList<LabelAddress> &customers, const MailingOutputs &o,
                                const MailingSettings &s) {
  MailingResult result;
  // A failed file is noted and the other outputs are still tried; `files` lists only those that
  // were really written.
  auto write = [&](const QString &path, const QByteArray &bytes) {
    const bool ok = WriteFile(path, bytes, result.notes);
    if (ok) result.files << path;
    return ok;
  };
  if (o.labelFile) write(s.labelFile, LabelFileBytes(customers, o.phone, s.charSet));
  if (o.letterFile) write(s.letterFile, LetterFileBytes(customers, s.font, s.charSet));
  // The group list is written first, and the letter data follows only if that succeeded, so new
  // letter data is not written beside a missing or old list.
  if (o.groupLetter &&
      write(SiblingFile(s.letterFile, QStringLiteral("ry4")), GroupListBytes(customers, o.groupName, s.charSet)))
    write(SiblingFile(s.letterFile, QStringLiteral("va4")), GroupLetterBytes(customers, s.charSet));
  if (o.email) {
    write(SiblingFile(s.letterFile, QStringLiteral("eMail")), EmailListBytes(customers, s.charSet, &result.notes));
    // The groups are stored in the database only when a group name is given and the label file is
    // not among the outputs. The name is trimmed both for the test and for the storing.
    if (!o.labelFile && !o.groupName.trimmed().isEmpty()) {
      result.groups = StoreEmailGroups(db, customers, o.groupName.trimmed(), s.maxCount);
      result.notes << result.groups.errors;
    }
  }
  return result;
}

}  // namespace porvali::reports
