/*
 * Builds the definition of each register, as data plus small rules, for the one editor core to
 * work from. MakeRegister takes a register's number and calls its builder, which starts from
 * registerOf or simpleCode, adds fields made by the small helpers, and then sets the look-up,
 * delete question, usages and rules. The rules are lambdas that run later, on the editor passed to
 * them: they read and set the screen's values by field name, or fill columns of the row about to
 * be saved. Fields, key, look-ups and rules are tied together by column names in strings, so a
 * renamed field must be changed in all of them. A definition may outlive its builder, so lambdas
 * keep copies of local values; the discount rule alone keeps a reference to the database.
 */
#include "registers.h"

#include <QDateTime>
#include <QHash>
#include <stdexcept>

#include "cardrules.h"
#include "clock.h"
#include "recordeditor.h"
#include "table.h"
#include "values.h"

namespace porvali {

namespace {

// Labels and messages hold Finnish letters in UTF-8, so they must pass through here. The Latin-1
// conversions elsewhere are for plain ASCII names and would turn each such letter into two wrong
// characters.
QString S(const char *utf8) { return QString::fromUtf8(utf8); }

// The base of the other field helpers. The label gets an empty translation key, and a width left
// at 0 means the column's own length decides.
FieldSpec field(const char *name, const char *label, FieldKind kind = FieldKind::Text, int width = 0) {
  FieldSpec f;
  f.name = QString::fromLatin1(name);
  f.label = {QString(), S(label)};
  f.kind = kind;
  f.width = width;
  return f;
}

// Meant for typed codes. Keys that must keep their letters as typed, such as the product name, use
// field() and set the key flag themselves.
FieldSpec keyField(const char *name, const char *label, int width = 0) {
  FieldSpec f = field(name, label, FieldKind::Text, width);
  f.key = true;
  f.upperCase = true;  // codes are kept in capitals, so the look-up's typed search finds them
  return f;
}

// Takes and returns the field by value, so it can wrap another helper right inside a field list,
// as in required(field(...)).
FieldSpec required(FieldSpec f) {
  f.required = true;
  return f;
}

// `code` may name several columns joined by ";", and `order` may be an index name or a field list;
// the discount table uses both forms. No default position is set, so nothing is chosen after
// clearing unless the caller sets one.
FieldSpec codeList(const char *name, const char *label, const char *table, const char *code, const char *text,
                   const char *order) {
  FieldSpec f = field(name, label, FieldKind::Code);
  f.codes.table = QString::fromLatin1(table);
  f.codes.codeField = QString::fromLatin1(code);
  f.codes.textField = QString::fromLatin1(text);
  f.codes.order = QString::fromLatin1(order);
  return f;
}

// `def` is the stored value of an entry, not its shown text: "K", not "Kyllä". Rules that read a
// choice compare with the stored value too.
FieldSpec choice(const char *name, const char *label, QList<ChoiceItem> items, const char *def) {
  FieldSpec f = field(name, label, FieldKind::Choice);
  f.choices = std::move(items);
  f.defaultValue = QString::fromUtf8(def);
  return f;
}

// The default is text as the screen shows it, with a decimal comma ("100,00"). Limits set later on
// such a field count in the smallest unit, so with two decimals 100,00 is 10000.
FieldSpec number(const char *name, const char *label, int decimals, const char *def = "") {
  FieldSpec f = field(name, label, FieldKind::Number);
  f.decimals = decimals;
  f.defaultValue = QString::fromLatin1(def);
  return f;
}

// Sets no limits. A caller that needs a range adds min and max, and clampToLimits if a wrong
// number should be corrected on leaving the field and not refused at the save.
FieldSpec whole(const char *name, const char *label, int width, const char *def = "") {
  FieldSpec f = field(name, label, FieldKind::Integer, width);
  f.defaultValue = QString::fromLatin1(def);
  return f;
}

// The default is "0" or "1" also where the column stores letters: the instructors' box starts as
// "1" and is stored as "K".
FieldSpec check(const char *name, const char *label, const char *def = "0") {
  FieldSpec f = field(name, label, FieldKind::Check);
  f.defaultValue = QString::fromLatin1(def);
  return f;
}

// The lists go in pairs by position: a header for each displayed field and a name for each order.
// The table and return field stay empty, as the register's own look-up needs; a field's search
// button must set both.
LookupSpec lookup(const char *caption, QStringList display, QStringList headers, QStringList orders, QStringList names = {},
                  int width = 342) {
  LookupSpec l;
  l.caption = S(caption);
  l.display = std::move(display);
  l.headers = std::move(headers);
  l.orders = std::move(orders);
  l.orderNames = std::move(names);
  l.width = width;
  return l;
}

// "<code> / <description> ?" after a delete question.
std::function<QString(const RecordEditor &)> codeAndText(const char *code, const char *text) {
  // The names are copied into strings that the lambda owns, since it runs long after this call.
  // With code "AB" and text "Sali" the question ends "AB / Sali ?".
  const QString c = QString::fromLatin1(code), t = QString::fromLatin1(text);
  return [c, t](const RecordEditor &e) { return e.value(c) + QStringLiteral(" / ") + e.value(t) + QStringLiteral(" ?"); };
}

// A whole number typed as text; anything else stores `fallback`.
std::function<QVariant(const QString &)> wholeOr(int fallback, int lo = INT_MIN, int hi = INT_MAX) {
  // With wholeOr(2, 1, 99), "45" gives 45, while "0", "100", "4x" and an empty text all give 2.
  // Without limits, any number that fits an int is kept, also 0 and negative ones; a larger one
  // fails to convert and gives the fallback.
  return [fallback, lo, hi](const QString &v) {
    bool ok = false;
    const int n = v.trimmed().toInt(&ok);
    return QVariant(ok && n >= lo && n <= hi ? n : fallback);
  };
}

// A sound is a file name only: the card server joins it to its sound folder.
QVariant fileNameOnly(const QString &v) {
  QString name = v.trimmed();
  // Both kinds of slash are searched on every platform. lastIndexOf gives -1 for a missing one, so
  // the larger result is the last separator, or -1 when there is none. In "a/b\c.wav" the
  // positions are 1 and 3, and "c.wav" is left.
  const qsizetype cut = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
  // A text that ends in a separator leaves an empty name; one without separators is kept whole.
  if (cut >= 0) name = name.mid(cut + 1);
  return name;
}

// The post code search of the windows that hold an address.
LookupSpec postCodeSearch() {
  LookupSpec l = lookup("Postiosoitteen haku", {"PostiNo", "PostiToimiPaikka"}, {"Postinumero", "Postitoimipaikka"},
                        {"PostiNo", "PostiToimiPaikka"}, {"Posti&Numero", "&Postitoimipaikka"});
  // This look-up hangs on a field of another register, so it must name its own table and the
  // column whose value goes into the field.
  l.table = QStringLiteral("POSTINRO");
  l.returnField = QStringLiteral("PostiNo");
  l.preselected = 1;
  return l;
}

// Like required(), this wraps a finished field and returns the changed copy. The post office
// beside it is not filled here: the register's onChange has to call fillPostOffice.
FieldSpec postCode(FieldSpec f) {
  f.search = postCodeSearch();
  return f;
}

// Fills a post office beside a post code from POSTINRO when the code changes.
void fillPostOffice(RecordEditor &e, const QString &codeField, const QString &officeField) {
  // Called from a register's onChange with the names of its two fields, as the registers name the
  // code column differently (PotiNo, PostiNo).
  const QString code = e.value(codeField).trimmed();
  QString office;
  if (!code.isEmpty())
    if (auto row = db::Table(e.database(), QStringLiteral("POSTINRO")).findKey(QStringLiteral("PostiNo"), {code}))
      office = row->text(QStringLiteral("PostiToimiPaikka"));
  // Written also when the code is empty or not found, so the office of the former code never stays
  // beside a new one. Setting the office reports a change of its own, but the callers react only
  // to the code field, so the chain ends there.
  e.setValue(officeField, office);
}

// The frame every register starts from: its window, caption, table and key.
RegisterDef registerOf(const char *name, const char *caption, const char *table, const char *key) {
  // `key` is the list of key columns joined by ";", in index order ("LippuNode;Node"). It must
  // agree with the fields flagged as key, which each builder adds itself.
  RegisterDef d;
  d.name = QString::fromLatin1(name);
  d.className = QStringLiteral("T") + d.name;
  d.caption = {QString(), S(caption)};
  d.table = QString::fromLatin1(table);
  d.keyIndex = QString::fromLatin1(key);
  return d;
}

// ---------------------------------------------------------------- code registers

RegisterDef simpleCode(const char *name, const char *caption, const char *table, const char *question,
                       const char *questionKey) {
  // The common shape of a small code table: key Koodi, a description that must be filled, a
  // look-up and a delete question. Builders change the copy they get. One that replaces the fields
  // must also replace whatever names Koodi or Selite here: the key index, the look-up and the
  // delete text.
  RegisterDef d = registerOf(name, caption, table, "Koodi");
  d.fields = {keyField("Koodi", "Koodi", 5), required(field("Selite", "Selite", FieldKind::Text, 35))};
  d.lookup = lookup("Tietokantahaku", {"Koodi", "Selite"}, {"Koodi", "Selite"}, {"Koodi"}, {"&Koodi"});
  d.deleteQuestion = {QString::fromLatin1(questionKey), S(question)};
  d.deleteText = codeAndText("Koodi", "Selite");
  return d;
}

RegisterDef timeGroupNames() {
  RegisterDef d = simpleCode("MdiCUpdARNimi", "Aikaryhmän päivitys", "ARNIMI", "Poistetaanko aikaryhmä|",
                             "MdiCUpdARNimi.C01");
  d.fields << choice("Tila", "Näytetään", {{QStringLiteral("K"), S("Kyllä")}, {QStringLiteral("A"), S("Ei")}}, "K");
  // The last member of a usage is empty, so the rows are counted by this register's key. The
  // counts only add to the delete question; they do not stop the delete.
  d.usages = {{QStringLiteral("KORTTIPA"), QStringLiteral("AikaRyhma"), S("korttioikeutta"), {}},
              {QStringLiteral("AIKARYH"), QStringLiteral("AikaRyhma"), S("aikaväliä"), {}}};
  return d;
}

RegisterDef customerGroups() {
  RegisterDef d = simpleCode("MdiCUpdAsiRyNimi", "Asiakasryhmän päivitys", "ASIRYHMA", "Poistetaanko asiakasryhmä|",
                             "MdiCUpdAsiRyNimi.C01");
  // Customers and discount rows that name the group are reported before a delete, but no rule
  // refuses it, unlike for the classes below.
  d.usages = {{QStringLiteral("ASIAKAS"), QStringLiteral("AsRyhma"), S("asiakasta"), {}},
              {QStringLiteral("SALDOALE"), QStringLiteral("AsRyhma"), S("alennusriviä"), {}}};
  return d;
}

RegisterDef classes() {
  RegisterDef d = simpleCode("MdiCUpdLuokka01", "Luokkanimet", "LUOKAT01", "Poistetaanko asiakasluokitus|",
                             "MdiCUpdLuokka01.C02");
  d.fields << check("Monivalinta", "Monivalinta");
  // A class with contents cannot be deleted: its LUOKAT02 rows carry the class code as the first
  // part of their key and would be left without a class.
  d.refuseDelete = [](RecordEditor &e) -> std::optional<UiText> {
    // Counts with the key in stored form from keyValues(), not with the screen's text, so the
    // comparison matches what LUOKAT02 holds.
    const qint64 n =
        db::Table(e.database(), QStringLiteral("LUOKAT02")).count(QStringLiteral("Luokka01"), {e.keyValues().value(0)});
    if (n == 0) return std::nullopt;
    // The number of remaining rows and the class are put into the message: with three rows it
    // contains "(3)." followed by the code and description.
    return UiText{QStringLiteral("MdiCUpdLuokka01.C01"),
                  S("Asiakasluokituksen poisto ei onnistu,|koska sisältöä ei ole poistettu (") + QString::number(n) +
                      QStringLiteral(").|") + e.value(QStringLiteral("Koodi")) + QStringLiteral(" / ") +
                      e.value(QStringLiteral("Selite"))};
  };
  return d;
}

RegisterDef classContents() {
  RegisterDef d = simpleCode("MdiCUpdLuokka02", "Luokkien sisältö", "LUOKAT02", "Poistetaanko luokan sisältö|",
                             "MdiCUpdLuokka02.C01");
  // A content code is unique only within its class, so the class becomes the first part of the
  // key. It is picked from a list, and the first class is chosen after clearing, so that half of
  // the key is filled unless there are no classes.
  FieldSpec cls = codeList("Luokka01", "Luokka", "LUOKAT01", "Koodi", "Selite", "Koodi");
  cls.key = true;
  cls.defaultPosition = 0;
  d.fields.prepend(cls);
  // simpleCode set the key to Koodi alone. The class must come first here, in the look-up's order
  // and in the fields, since key values are taken in this order.
  d.keyIndex = QStringLiteral("Luokka01;Koodi");
  d.lookup.orders = {QStringLiteral("Luokka01;Koodi")};
  d.usages = {{QStringLiteral("ASLUOKKA"), QStringLiteral("Luokka02"), S("asiakkaan luokitusta"), {}}};
  return d;
}

RegisterDef places() {
  RegisterDef d = simpleCode("MdiCUpdPaNimi", "Paikkanimien päivitys", "PANIMI", "Poistetaanko paikka|",
                             "MdiCUpdPaNimi.C01");
  FieldSpec product = codeList("Tuote", "Tuote", "KASTUOTE", "TKoodi", "TNimi", "TKoodi");
  // The product is optional: without it the place simply names no product to take a price from.
  product.hint = S("Tuote, jolta haetaan hinta laskettaessa hintaa tapahtumalle.");
  d.fields << product;
  // NODE is counted twice because a sub-station can name a place in two roles. One that uses the
  // same place for both appears in both counts.
  d.usages = {{QStringLiteral("KORTTIPA"), QStringLiteral("Paikka"), S("korttioikeutta"), {}},
              {QStringLiteral("NODE"), QStringLiteral("Paikka"), S("ala-asemaa"), {}},
              {QStringLiteral("NODE"), QStringLiteral("TilastoPaikka"), S("ala-aseman tilastopaikkaa"), {}},
              {QStringLiteral("NODEPA"), QStringLiteral("Paikka"), S("muun paikan riviä"), {}}};
  return d;
}

RegisterDef postCodes() {
  RegisterDef d = simpleCode("MdiCUpdPNro", "Postinumeroiden päivitys", "POSTINRO", "Poistetaanko postinumero|",
                             "MdiCUpdPNro.C01");
  // The table has no Koodi or Selite, so the key index, fields, look-up and delete text from
  // simpleCode are all replaced; just the window, table and question remain.
  d.keyIndex = QStringLiteral("PostiNo");
  FieldSpec code = keyField("PostiNo", "Numero", 5);
  // The code is stored as typed. fillPostOffice looks it up with nothing but the outer blanks
  // removed, so the two forms must stay alike.
  code.upperCase = false;
  d.fields = {code, required(field("PostiToimiPaikka", "Toimipaikka", FieldKind::Text, 25))};
  d.lookup = lookup("Postinumeron valinta", {"PostiNo", "PostiToimiPaikka"}, {"Postinumero", "Postitoimipaikka"},
                    {"PostiNo", "PostiToimiPaikka"}, {"Posti&Numero", "&Postitoimipaikka"});
  d.deleteText = codeAndText("PostiNo", "PostiToimiPaikka");
  return d;
}

RegisterDef instructors() {
  RegisterDef d = simpleCode("MdiCOhjaaja", "Ohjaajatiedon päivitys.", "VAOHJAAJA", "Poistetaanko ohjaaja|", "");
  // Replaces both fields of simpleCode. The post code column is spelled PotiNo in this table, and
  // the onChange rule below depends on that spelling. The post office can be edited here: a name
  // typed by hand stays until the post code changes.
  d.fields = {keyField("Koodi", "Koodi", 5),
              field("Lyhenne", "Lyhenne", FieldKind::Text, 10),
              field("Nimi", "Nimi"),
              field("Osoite", "Osoite"),
              postCode(field("PotiNo", "Postinumero", FieldKind::Text, 5)),
              field("PostiToimiPaikka", "Postitoimipaikka", FieldKind::Text, 25),
              field("PuhNo", "Puhelin", FieldKind::Text, 15)};
  FieldSpec available = check("Kaytettavissa", "Käytettävissä", "1");
  // This column stores "K" and "E", not a boolean and not the "K" and "A" of the time groups'
  // Tila.
  available.onValue = QStringLiteral("K");
  available.offValue = QStringLiteral("E");
  d.fields << available;
  d.lookup = lookup("Ohjaajan valinta", {"Koodi", "Lyhenne", "Nimi"}, {"Koodi", "Lyhenne", "Nimi"}, {"Koodi"}, {"&Koodi"});
  // Replaces the text from simpleCode, which would read Selite, a field this register does not
  // have.
  d.deleteText = [](const RecordEditor &e) {
    return e.value(QStringLiteral("Koodi")) + QStringLiteral(" / ") + e.value(QStringLiteral("Nimi")) + S("|tiedot?");
  };
  d.onChange = [](RecordEditor &e, const QString &f) {
    if (f == QLatin1String("PotiNo")) fillPostOffice(e, f, QStringLiteral("PostiToimiPaikka"));
  };
  return d;
}

// ---------------------------------------------------------------- sales registers

RegisterDef products(const RegisterContext &ctx) {
  RegisterDef d = registerOf("MdiCUpdTuote", "Tuoterekisterin päivitys", "KASTUOTE", "TNimi");
  // The key is the product's name, made with field() so that its capitals and small letters stay
  // as typed. Other tables refer to a product by TKoodi, which is why that field must be filled
  // although it is not the key.
  FieldSpec name = field("TNimi", "Tuote", FieldKind::Text, 35);
  name.key = true;
  FieldSpec vat = codeList("TAlvKo", "Alv-koodi", "KASALV", "AlvKoodi", "AlvSelite", "AlvKoodi");
  // A position in the list ordered by AlvKoodi, not a code. When a code is added ahead of it, the
  // same position points at another VAT code.
  vat.defaultPosition = ctx.alvCodePosition;
  FieldSpec amount = whole("TMaara", "Määrä", 10);
  amount.page = QStringLiteral("Kortin tiedot:");
  FieldSpec days = whole("TAika", "Aika (päivää)", 10);
  days.page = amount.page;
  d.fields = {name,
              required(field("TKoodi", "Lyhythaku", FieldKind::Text, 5)),
              field("TViivakoodi", "Viivakoodi", FieldKind::Text, 25),
              number("THinta", "Hinta", 2),
              vat,
              choice("TYriOsallistuu", "Yritys osallistuu",
                     {{QStringLiteral("0"), S("Ei")}, {QStringLiteral("1"), S("Kyllä")}}, "0"),
              amount,
              days};
  d.lookup = lookup("Tuotteen valinta", {"TNimi", "TKoodi", "TViivakoodi"}, {"Tuote", "Koodi", "Viivakoodi"}, {"TNimi"},
                    {"&Nimi"}, 600);
  d.deleteQuestion = {QStringLiteral("MdiCUpdTuote.C01"), S("Poistetaanko tuote |")};
  d.deleteText = [](const RecordEditor &e) { return e.value(QStringLiteral("TNimi")) + QStringLiteral(" ?"); };
  // The fourth member makes the count use the fetched row's TKoodi. Counted by the key, these
  // would search the code columns for the product's name and find nothing.
  d.usages = {{QStringLiteral("PANIMI"), QStringLiteral("Tuote"), S("paikkaa"), QStringLiteral("TKoodi")},
              {QStringLiteral("NODE"), QStringLiteral("Tuote"), S("ala-asemaa"), QStringLiteral("TKoodi")},
              {QStringLiteral("SALDOALE"), QStringLiteral("Tuote"), S("alennusriviä"), QStringLiteral("TKoodi")}};
  // TTyyppi is not on the screen, so each save writes 0 into it, for new and fetched rows alike.
  d.beforeSave = [](const RecordEditor &, db::Row &row) { row.set(QStringLiteral("TTyyppi"), 0); };
  return d;
}

RegisterDef vatCodes() {
  RegisterDef d = registerOf("MdiCUpdAlv", "ALV-Koodin päivitys", "KASALV", "AlvKoodi");
  // Built from registerOf because the columns have their own names. The description may stay empty
  // here, unlike in the registers made by simpleCode.
  d.fields = {keyField("AlvKoodi", "Koodi", 5), field("AlvSelite", "Selite", FieldKind::Text, 35),
              number("AlvPros", "Prosentti", 2)};
  d.lookup = lookup("Alv-koodit", {"AlvKoodi", "AlvSelite"}, {"Koodi", "Selite"}, {"AlvKoodi"}, {"&Koodi"});
  d.deleteQuestion = {QStringLiteral("MdiCUpdAlv.C01"), S("Poistetaanko alv-koodi|")};
  d.deleteText = codeAndText("AlvKoodi", "AlvSelite");
  // Products name the VAT code in TAlvKo; their number is shown in the delete question.
  d.usages = {{QStringLiteral("KASTUOTE"), QStringLiteral("TAlvKo"), S("tuotetta"), {}}};
  return d;
}

RegisterDef discounts(db::Database &db, const RegisterContext &ctx) {
  RegisterDef d = registerOf("MdiCUpdAle", "Alennustaulukon päivitys", "SALDOALE", "ID");
  // The user never types the ID: it is set when the screen is cleared, and the key field is read
  // only. The width of 16 leaves room for the 14 digits of the time stamp.
  FieldSpec id = field("ID", "ID", FieldKind::Text, 16);
  id.key = true;
  id.readOnly = true;
  FieldSpec product = codeList("Tuote", "Tuote", "KASTUOTE", "TKoodi", "TNimi", "IDXKoodi");
  FieldSpec group = codeList("AsRyhma", "Asiakasryhmä", "ASIRYHMA", "Koodi", "Selite", "Koodi");
  group.defaultPosition = ctx.customerGroupPosition;
  // "class (code) --> subclass (code)"; the entry stores both codes.
  QHash<QString, QString> classNames;
  // The class names are read once, while the definition is built, so that the list need not search
  // LUOKAT01 for each entry. A class renamed later shows its new name only in a definition built
  // after that.
  db::Table(db, QStringLiteral("LUOKAT01")).scan(QStringLiteral("Koodi"), {}, {}, [&](const db::Row &r) {
    classNames.insert(r.text(QStringLiteral("Koodi")), r.text(QStringLiteral("Selite")));
    return true;
  });
  FieldSpec cls = codeList("Luokka", "Luokka", "LUOKAT02", "Luokka01;Koodi", "Selite", "Luokka01;Koodi");
  // Splits the joined entry back into its two columns in the order of the code fields: "A;03" goes
  // to Luokka01 as "A" and to Luokka02 as "03".
  cls.columns = {QStringLiteral("Luokka01"), QStringLiteral("Luokka02")};
  // The names are captured by value because the list is filled after this function has returned.
  // Class "A" named "Ikä" with content "03" named "Lapsi" shows as "Ikä (A) --> Lapsi (03)"; for
  // an unknown class just the name is blank.
  cls.codes.shown = [classNames](const db::Row &r) {
    const QString c = r.text(QStringLiteral("Luokka01")), s = r.text(QStringLiteral("Koodi"));
    return classNames.value(c) + QStringLiteral(" (") + c + QStringLiteral(") --> ") + r.text(QStringLiteral("Selite")) +
           QStringLiteral(" (") + s + QLatin1Char(')');
  };
  FieldSpec from = field("VoimAlkaen", "Voimassa alkaen", FieldKind::Date);
  FieldSpec to = field("VoimAsti", "Voimassa asti", FieldKind::Date);
  FieldSpec startTime = field("KloAlkaen", "Kello alkaen", FieldKind::Time);
  // An empty time column means the whole day. The texts shown here and for the end time must match
  // what beforeSave writes for empty times, 00:00 and 23:59.
  startTime.nullShown = QStringLiteral("00:00");
  FieldSpec endTime = field("KloAsti", "Kello asti", FieldKind::Time);
  endTime.nullShown = QStringLiteral("23:59");
  FieldSpec type = choice("Tyyppi", "Tyyppi",
                          {{QStringLiteral("0"), S("Hintakerroin")}, {QStringLiteral("1"), S("Alennussumma")}}, "0");
  // The column takes a number while the screen holds text. Anything other than "1" counts as a
  // multiplier, the same split as in the rules below.
  type.storeAs = [](const QString &v) { return QVariant(v == QLatin1String("1") ? 1 : 0); };
  FieldSpec factor = number("Hintakerroin", "Hintakerroin (%)", 2, "100,00");
  factor.min = 0;  // a negative multiplier would make a negative price
  // The multiplier and the amount have opposite conditions, so exactly one of them can be edited
  // at a time.
  factor.enabledWhen = [](const RecordEditor &e) { return e.value(QStringLiteral("Tyyppi")) != QLatin1String("1"); };
  FieldSpec sum = number("AleSumma", "Alennussumma (Eur)", 2, "0,00");
  sum.enabledWhen = [](const RecordEditor &e) { return e.value(QStringLiteral("Tyyppi")) == QLatin1String("1"); };
  FieldSpec days = field("Paivat", "Viikonpäivät", FieldKind::Bits);
  // All seven days: 1+2+4+8+16+32+64 = 127.
  days.defaultValue = QStringLiteral("127");
  // The boxes run from Monday, but the bits start from Sunday with 1, so a box's place does not
  // give its value. Monday to Friday is 2+4+8+16+32 = 62, and the weekend is 64+1 = 65.
  days.bits = {{2, S("Maanantai")},  {4, S("Tiistai")},   {8, S("Keskiviikko")}, {16, S("Torstai")},
               {32, S("Perjantai")}, {64, S("Lauantai")}, {1, S("Sunnuntai")}};
  d.fields = {id, product, group, cls, from, to, startTime, endTime, type, factor, sum, days};
  d.lookup = lookup("Alennustalukkorivin valinta",
                    {"ID", "Tuote", "AsRyhma", "Luokka01", "Luokka02", "VoimAlkaen", "VoimAsti", "KloAlkaen", "KloAsti"},
                    {"ID", "Tuote", "As.ryhmä", "Luokka01", "Luokka02", "Voim.alkaen", "Voim.asti", "Klo", "Klo"}, {"ID"},
                    {"&ID"}, 700);
  d.lookup.search = false;
  d.deleteQuestion = {QStringLiteral("MdiCUpdAle.C01"), S("Poistetaanko alennustaulukon rivi|")};
  d.deleteText = [](const RecordEditor &e) { return e.value(QStringLiteral("ID")) + QStringLiteral(" ?"); };
  // A row is new from the moment the screen is cleared: its ID is the time.
  d.afterClear = [](RecordEditor &e) {
    // Year to seconds in fixed width, so IDs sort in the order of time. Setting the value also
    // reports a change, which onChange ignores because it reacts only to Tyyppi.
    e.setValue(QStringLiteral("ID"), Clock::now().toString(QStringLiteral("yyyyMMddhhmmss")));
  };
  // Either a multiplier with the amount 0, or an amount with the multiplier 100.
  d.onChange = [](RecordEditor &e, const QString &f) {
    // The lines below set other fields, which calls this rule again with their names. This test
    // ends those inner calls; without it, setting AleSumma would set AleSumma again without end.
    if (f != QLatin1String("Tyyppi")) return;
    // The field going out of use gets the value that changes nothing: 100 percent, or an amount of
    // 0.
    if (e.value(f) == QLatin1String("1")) e.setValue(QStringLiteral("Hintakerroin"), QStringLiteral("100,00"));
    else e.setValue(QStringLiteral("AleSumma"), QStringLiteral("0,00"));
  };
  // An amount off above the product's price would make a negative price.
  d.refuseSave = [&db](const RecordEditor &e) -> std::optional<UiText> {
    // Judged from the screen, before anything is written. A multiplier row has no amount to
    // compare with the price.
    if (e.value(QStringLiteral("Tyyppi")) != QLatin1String("1")) return std::nullopt;
    const auto off = cardrules::Money::parse(e.value(QStringLiteral("AleSumma")));
    const auto item =
        db::Table(db, QStringLiteral("KASTUOTE")).findKey(QStringLiteral("IDXKoodi"), {e.value(QStringLiteral("Tuote"))});
    // With an unreadable amount, no matching product or a product without a price there is nothing
    // to compare, so this rule lets the save go on.
    if (!off || !item || item->isNull(QStringLiteral("THinta"))) return std::nullopt;
    const auto price = cardrules::Money::fromStored(item->value(QStringLiteral("THinta")));
    // An amount equal to the price is allowed and brings the price to zero. For a product at 8,00
    // an amount of 8,00 is saved and 8,01 is refused.
    if (*off <= price) return std::nullopt;
    return UiText{QStringLiteral("MdiCUpdAle.C02"),
                  S("Alennussumma on suurempi kuin tuotteen hinta ") + price.text() + S(" Eur.")};
  };
  d.beforeSave = [](const RecordEditor &e, db::Row &row) {
    // Empty times are stored as the limits of the day, so a saved row always has a start and an
    // end time.
    if (row.isNull(QStringLiteral("KloAlkaen"))) row.set(QStringLiteral("KloAlkaen"), QTime(0, 0));
    if (row.isNull(QStringLiteral("KloAsti"))) row.set(QStringLiteral("KloAsti"), QTime(23, 59));
    const QString multiplier = QStringLiteral("Hintakerroin");
    // The screen's type decides which column is neutral. It is written into the row here, so
    // whatever the disabled field holds never reaches the table.
    if (e.value(QStringLiteral("Tyyppi")) == QLatin1String("1")) {
      row.set(multiplier, 100.0);
    } else {
      row.set(QStringLiteral("AleSumma"), 0.0);
      // An emptied multiplier is stored as what the door and the list read it as.
      if (row.isNull(multiplier)) row.set(multiplier, cardrules::discountMultiplier(QVariant()));
    }
  };
  return d;
}

RegisterDef receiptPrinters() {
  RegisterDef d = registerOf("MdiCLippu", "Lippuprintterin määrittely.", "LIPPUPR", "LippuNode;Node");
  // Node keys take the schema's width: a type-A key ("01AA") needs more than 3.
  FieldSpec printer = keyField("LippuNode", "Lippuprintteri");
  FieldSpec node = keyField("Node", "Ala-asema");
  // The printer part of the key is fixed once a row is loaded, but the sub-station can still be
  // changed. Together with keyChangeAppends this copies a printer's settings to another
  // sub-station; either one alone would not.
  node.keyEditableWhenLoaded = true;
  FieldSpec items = field("Toiminto", "Kuitille tulostetaan", FieldKind::Bits);
  // The ticked boxes are summed into Toiminto: company name and validity give 1+8 = 9.
  items.bits = {{1, S("Yrityksen nimi")}, {2, S("Asiakkaan nimi")},       {4, S("Vuoronumero")},
                {8, S("Voimassaolo")},    {16, S("Osallistujien määrä")}, {32, S("Laji")}};
  FieldSpec spacing = whole("RiviVali", "Riviväli", 3, "80");
  spacing.hint = S("Rivien väli (1-255).");
  FieldSpec feed = whole("TyhjaTilaLopussa", "Tyhjätila lopussa", 3, "100");
  feed.hint = S("Tyhjätila kuitin lopussa (1-255).");
  // Changes the two local fields through pointers, and must run before they are copied into
  // d.fields; a later change would not reach the definition. A typed 300 becomes 255 on leaving
  // the field.
  for (FieldSpec *f : {&spacing, &feed}) {
    f->min = 0;
    f->max = 255;
    f->clampToLimits = true;
  }
  d.fields = {printer, node, items, spacing, feed};
  d.keyChangeAppends = true;  // a fetched printer saved for another sub-station is a new row
  d.lookup = lookup("Lippuprintteri", {"LippuNode", "Node"}, {"Lippuprintteri", "Ala-asema"}, {"LippuNode;Node"},
                    {"Lippuprintteri"});
  d.deleteQuestion = {QString(), S("Poistetaanko lippuprintteri |")};
  d.deleteText = [](const RecordEditor &e) {
    return e.value(QStringLiteral("LippuNode")) + QStringLiteral(" / ") + e.value(QStringLiteral("Node")) + S("|tiedot?");
  };
  // Toiminto1 is set to 0 on every save, also over a stored value. The sub-stations below fill it
  // only when it is empty.
  d.beforeSave = [](const RecordEditor &, db::Row &row) { row.set(QStringLiteral("Toiminto1"), 0); };
  return d;
}

// ---------------------------------------------------------------- site registers

RegisterDef subStations(const RegisterContext &ctx) {
  RegisterDef d = registerOf("MdiCUpdNode", "Ala-asemien päivitys.", "NODE", "Node");
  FieldSpec node = keyField("Node", "Ala-asema");  // the schema's width: "01AA" is not cut to "01A"
  // A sub-station must have a place. Its list of codes is used again for the other places further
  // down, so both offer the same places in the same order.
  FieldSpec place = required(codeList("Paikka", "Paikka", "PANIMI", "Koodi", "Selite", "Koodi"));
  FieldSpec statPlace = codeList("TilastoPaikka", "Tilasto", "PANIMI", "Koodi", "Selite", "Koodi");
  FieldSpec relay = whole("VetoAika", "Veto aika (s)", 5, "5");
  FieldSpec reentry = field("UusintaAika", "Uusinta-aika (s)", FieldKind::Integer, 5);
  reentry.defaultValue = QStringLiteral("0");
  // An emptied field and a cleared screen differ: clearing puts "0" in the field, and that is
  // stored as 0, while an empty text is stored as 10.
  reentry.storeAs = wholeOr(10);  // empty or not a number: 10 seconds
  FieldSpec light = field("Toiminto2", "Valon aika (s)", FieldKind::Integer, 2);
  light.defaultValue = QStringLiteral("2");
  // Only 1 to 99 are kept; "0" and an empty text are stored as 2.
  light.storeAs = wholeOr(2, 1, 99);
  // Bit 1 belongs to an inverted box: it is set when the light is not ticked. The time can
  // therefore be edited while the bit is clear, which is when the light is in use.
  light.enabledWhen = [](const RecordEditor &e) { return !e.bit(QStringLiteral("Toiminto"), 1); };
  FieldSpec accepted = field("AaniHyvaksytty", "Hyväksytty ääni", FieldKind::Text, 50);
  // The folder is cut off when the value is stored, so a path typed or pasted by hand ends up as a
  // bare file name too.
  accepted.storeAs = fileNameOnly;
  FieldSpec refused = field("AaniHylatty", "Hylätty ääni", FieldKind::Text, 50);
  refused.storeAs = fileNameOnly;
  for (FieldSpec *f : {&accepted, &refused}) {
    f->fileFilter = S("Äänitiedostot (*.wav *.Wav *.WAV)");
    f->fileFolder = ctx.soundDir;
  }
  FieldSpec product = codeList("Tuote", "Tuote", "KASTUOTE", "TKoodi", "TNimi", "TNimi");
  FieldSpec add = whole("LisaaMaara", "Lisättävä määrä", 5, "0");
  add.enabledWhen = [](const RecordEditor &e) { return e.bit(QStringLiteral("Toiminto"), 512); };
  FieldSpec options = field("Toiminto", "Toiminnot", FieldKind::Bits);
  options.page = QStringLiteral("Ala-aseman valinnat");
  // Each box carries its own value, so the order here affects only the screen. The third one is a
  // choice of two: 4 clear is 2x20, 4 set is 2x40. Light unticked, display ticked and 2x40 chosen
  // give 1+2+4 = 7.
  options.bits = {{1, S("&Valo"), true, {}, QStringLiteral("ChkBoxValo")},
                  {2, S("&Lcd-näyttö"), false, {}, QStringLiteral("ChkBoxLcd")},
                  {4, S("Lcd 2x20"), false, S("Lcd 2x40"), QStringLiteral("RGLcdKoko")},
                  {8, S("&Ei vaadi voimassaoloa"), false, {}, QStringLiteral("ChkBoxEiVoimassa")},
                  {16, S("&Ei vähennä saldoa"), false, {}, QStringLiteral("ChkBoxEiSaldoa")},
                  {32, S("&Auki muiden paikkojen saldolla"), false, {}, QStringLiteral("ChkBoxMuutPaikat")},
                  {64, S("&Kaikki paikat Lcd-näytölle"), false, {}, QStringLiteral("ChkBoxKaikkiPaikat")}};
  // The box is added only where fingerprints are in use. Leaving it out does not move the others,
  // since 256 and the rest name their bits themselves.
  if (ctx.fingerprints) options.bits.append({128, S("&Sormenjälki"), false, {}, QStringLiteral("ChkBoxSormi")});
  options.bits << BitBox{256, S("Näytä näytöllä: Saldopaikka"), false, S("Näytä näytöllä: Tilastopaikka"),
                         QStringLiteral("RGNayta")}
               << BitBox{512, S("&Lisää kortille määrää"), false, {}, QStringLiteral("ChkBoxLisaa")}
               << BitBox{1024, S("Lähetä kuvaa viesti"), false, {}, QStringLiteral("ChkBoxKuva")}
               << BitBox{2048, S("Tulosta kuitti"), false, {}, QStringLiteral("ChkBoxKuitti")};
  // Not a column of NODE: each ticked place is a row of NODEPA with the sub-station in Node and
  // the place in Paikka. The ticks can be changed only while bit 32, opening with the balance of
  // other places, is set.
  FieldSpec others = field("MuutPaikat", "Muut paikat", FieldKind::CodeSet);
  others.page = options.page;
  others.codes = place.codes;
  others.setTable = QStringLiteral("NODEPA");
  others.setKeyField = QStringLiteral("Node");
  others.setCodeField = QStringLiteral("Paikka");
  others.enabledWhen = [](const RecordEditor &e) { return e.bit(QStringLiteral("Toiminto"), 32); };
  d.fields = {node,
              place,
              statPlace,
              relay,
              check("Beep", "&Äänimerkki"),
              reentry,
              light,
              accepted,
              refused,
              field("LcdNode", "Lcd-ala-asema", FieldKind::Text, 3),
              product,
              add,
              field("Visoro", "Visoro", FieldKind::Text, 5),
              field("KuittiNode", "Kuittikirjoitin", FieldKind::Text, 3),
              options,
              others};
  d.lookup = lookup("Ala-asemien valinta", {"Node", "Paikka"}, {"Ala-Asema", "Paikka"}, {"Node;Paikka"}, {"&Ala-asema"});
  d.deleteQuestion = {QStringLiteral("MdiCUpdNode.C01"), S("Poistetaanko ala-asema|")};
  d.deleteText = [](const RecordEditor &e) { return e.value(QStringLiteral("Node")) + QStringLiteral(" ?"); };
  d.beforeSave = [](const RecordEditor &e, db::Row &row) {
    // The amount to add counts only with bit 512. Without it 0 is stored, so a number left in the
    // disabled field does not come into force when the option is set some other way.
    if (!e.bit(QStringLiteral("Toiminto"), 512)) row.set(QStringLiteral("LisaaMaara"), 0);
    if (row.isNull(QStringLiteral("Toiminto1"))) row.set(QStringLiteral("Toiminto1"), 0);  // kept as it was
  };
  return d;
}

RegisterDef timeGroups() {
  RegisterDef d = registerOf("MdiCUpdAR", "Aikaryhmän päivitys.", "AIKARYH", "AikaRyhma;PvNro;AlkuAika");
  FieldSpec group = codeList("AikaRyhma", "Aikaryhmä", "ARNIMI", "Koodi", "Selite", "Koodi");
  FieldSpec day = codeList("PvNro", "Päivä", "PVNIMI", "Koodi", "Selite", "Koodi");
  // Both are key fields with their first entry chosen after clearing, so the screen points at a
  // group and day from the start, provided the lists have entries. They are set before being
  // copied into d.fields.
  for (FieldSpec *f : {&group, &day}) {
    f->key = true;
    f->defaultPosition = 0;
    f->keyEditableWhenLoaded = true;  // another group or day shows its intervals
  }
  FieldSpec start = field("AlkuAika", "Alkuaika", FieldKind::Time);
  start.key = true;
  start.keyEditableWhenLoaded = true;  // a changed start moves the interval
  // Start and end both begin at 00:00. A freshly cleared screen is thus an empty interval, which
  // refuseSave below does not store.
  start.defaultValue = QStringLiteral("00:00");
  FieldSpec end = field("LoppuAika", "Loppuaika", FieldKind::Time);
  end.defaultValue = QStringLiteral("00:00");
  d.fields = {group, day, start, end};
  // The rows share the group and day on the screen and run by start time. The filter fields must
  // be the leading fields of the index, in the same order.
  d.grid = GridSpec{QStringLiteral("AikaRyhma;PvNro;AlkuAika"),
                    {QStringLiteral("AlkuAika"), QStringLiteral("LoppuAika")},
                    {QStringLiteral("Alkuaika"), QStringLiteral("Loppuaika")},
                    {QStringLiteral("AikaRyhma"), QStringLiteral("PvNro")}};
  d.conflict = {QStringLiteral("MdiCUpdKortti.C12"), S("Tietuetta päivitetty muualta!")};
  d.deleteQuestion = {QStringLiteral("MdiCUpdAR.C01"), S("Poistetaanko aikaryhmä|")};
  d.deleteText = [](const RecordEditor &e) {
    return e.value(QStringLiteral("AikaRyhma")) + QStringLiteral(" / ") + e.value(QStringLiteral("PvNro")) +
           QLatin1Char(' ') + e.value(QStringLiteral("AlkuAika")) + QStringLiteral(" ?");
  };
  // Choosing another group or day leaves the interval being edited.
  d.onChange = [](RecordEditor &e, const QString &f) {
    // Group and day are key fields that stay open while a row is loaded. Without forgetting the
    // row, a save after choosing another day would move the fetched interval there; now the screen
    // counts as a new row.
    if (f == QLatin1String("AikaRyhma") || f == QLatin1String("PvNro")) e.forgetRow();
  };
  // A new interval whose end equals its start is not saved.
  d.refuseSave = [](const RecordEditor &e) -> std::optional<UiText> {
    // An empty UiText is not the same as nullopt: it stops the save without a message, while
    // nullopt lets it go on. The loaded() test leaves fetched intervals outside this rule.
    if (!e.loaded() && e.value(QStringLiteral("AlkuAika")) == e.value(QStringLiteral("LoppuAika"))) return UiText{};
    return std::nullopt;
  };
  return d;
}

RegisterDef workCodes() {
  RegisterDef d = registerOf("MdiCUpdTyoMaare", "Työmääreiden päivitys", "TYOMAARE", "Koodi");
  FieldSpec code = keyField("Koodi", "Koodi", 3);
  // Leading blanks make the text order follow the numbers: in a column three wide "  7" comes
  // before " 12", while without them "12" would come before "7".
  code.rightAligned = true;
  FieldSpec c1 = whole("Ohjaus", "Ohjaus1", 3);
  FieldSpec c2 = whole("Ohjaus2", "Ohjaus2", 3);
  // clampToLimits is not set, so a number outside 0 to 999 is refused at the save and not silently
  // changed as in the receipt printers.
  for (FieldSpec *f : {&c1, &c2}) {
    f->min = 0;
    f->max = 999;
  }
  d.fields = {code, field("Selite", "Selite", FieldKind::Text, 30), c1, c2};
  d.lookup = lookup("Työmääreen valinta", {"Koodi", "Selite"}, {"Koodi", "Selite"}, {"Koodi"}, {"&Koodi"});
  d.deleteQuestion = {QStringLiteral("MdiCUpdTyoMaare.C01"), S("Poistetaanko työmääre|")};
  d.deleteText = codeAndText("Koodi", "Selite");
  d.usages = {{QStringLiteral("TYOSEURA"), QStringLiteral("TyoMaare"), S("työseurannan tapahtumaa"), {}}};
  return d;
}

// ---------------------------------------------------------------- organisation data and currencies

RegisterDef organisation() {
  RegisterDef d = registerOf("MDICUpdYritys", "Yrityksen perustiedot", "YRITYS", "Vakio");
  d.secondTable = QStringLiteral("LASPARA");
  // The table has one row, so the key is given here and never asked. Vakio still has to be a
  // field, hidden, because the editor finds and saves rows by key. The bank fields come from the
  // LASPARA row with the same key.
  d.singleKey = QStringLiteral("1");
  d.closeAfterSave = true;
  FieldSpec key = field("Vakio", "Vakio", FieldKind::Text, 1);
  key.key = true;
  key.hidden = true;
  const QString basic = S("&Yrityksen perustiedot"), money = S("&Tili- ja maksuvaluuttatiedot");
  // Puts a field on a tab page and returns it, so it can wrap the other helpers in the list.
  // Fields without it, such as the company names, stay in the top block above the tabs.
  auto on = [](FieldSpec f, const QString &page) {
    f.page = page;
    return f;
  };
  FieldSpec office = on(field("PostiToimiPaikka", "Postitoimipaikka", FieldKind::Text, 25), basic);
  // The office always follows the post code through onChange, so it cannot be typed, unlike in the
  // instructors' register.
  office.readOnly = true;
  FieldSpec vatPercent = on(number("AlvProsentti", "Alv-prosentti", 2), money);
  FieldSpec taxed = on(check("OnkoVerollinen", "Verollinen"), money);
  taxed.hint = S("Ovatko yksikköhinnat verollisia?");
  FieldSpec currency1 = on(field("ValuuttaNo1", "1. valuutta", FieldKind::Text, 3), money);
  FieldSpec currency2 = on(field("ValuuttaNo2", "2. valuutta", FieldKind::Text, 3), money);
  for (FieldSpec *f : {&currency1, &currency2}) {
    // The numbers are stored with leading blanks like the key of VALUUTTA; otherwise the two
    // columns would not match.
    f->rightAligned = true;
    f->search = lookup("Valuutan haku",
                       {"ValuuttaNo", "ValuuttaNimi", "ValuuttaSelite", "MaksuValuuttaNo", "KayttoValuutta"},
                       {"Valuuttanumero", "Valuuttanimi", "Valuuttaselite", "Maksuvaluuttanumero", "Käyttövaluutta"},
                       {"ValuuttaNo", "ValuuttaNimi;ValuuttaNo"}, {"Valuutan &numero", "Valuutan n&imi"}, 520);
    f->search.table = QStringLiteral("VALUUTTA");
    f->search.returnField = QStringLiteral("ValuuttaNo");
    f->search.preselected = 1;
  }
  FieldSpec name1 = on(field("Valuutta1Nimi", "1. valuutan nimi", FieldKind::Text, 3), money);
  FieldSpec name2 = on(field("Valuutta2Nimi", "2. valuutan nimi", FieldKind::Text, 3), money);
  for (FieldSpec *f : {&name1, &name2}) {
    // The names belong to VALUUTTA and are shown only to confirm the number typed. They are not
    // written to YRITYS, and onChange fills them.
    f->stored = false;
    f->readOnly = true;
  }
  FieldSpec conversion = on(choice("Kerrotaan", "Valuuttamuunnos",
                                   {{QStringLiteral("1"), S("Kerrotaan")}, {QStringLiteral("0"), S("Jaetaan")}}, "1"),
                            money);
  conversion.hint = S("Valuuttamuunnos valuutasta 1. valuuttaan 2. suoritetaan kertomalla tai jakamalla");
  auto terms = [&](const char *n, const char *l) {
    FieldSpec f = on(whole(n, l, 3), basic);
    // An empty or unreadable term is stored as 0, so no term is stored empty.
    f.storeAs = wholeOr(0);
    return f;
  };
  d.fields = {key,
              field("YritysNimi", "Yritys", FieldKind::Text, 35),
              field("YritysNimi2", "Yritys (2. rivi)", FieldKind::Text, 35),
              on(field("YhteysHenkilo", "Yhteyshenkilö", FieldKind::Text, 35), basic),
              on(field("KatuOsoite1", "Katuosoite", FieldKind::Text, 25), basic),
              on(field("KatuOsoite2", "Katuosoite (2. rivi)", FieldKind::Text, 25), basic),
              on(postCode(field("PostiNo", "Postinumero", FieldKind::Text, 5)), basic),
              office,
              on(field("PuhNo", "Puhelinnumero", FieldKind::Text, 20), basic),
              on(field("FaxNo", "Faksinumero", FieldKind::Text, 20), basic),
              on(field("MatkaPuhNo", "Matkapuh.", FieldKind::Text, 20), basic),
              on(field("LaskutusYhteysHenkilo", "Laskutus yhteyshenkilö", FieldKind::Text, 35), basic),
              on(field("AlvEhto", "Alv-ehto", FieldKind::Text, 20), basic),
              terms("KassaEhto", "Maksuehto: Kassaehto"),
              terms("KassaAle", "Maksuehto: Alennus"),
              terms("NettoEhto", "Maksuehto: Nettoehto"),
              on(field("Email1", "Sähköposti", FieldKind::Text, 80), basic),
              on(field("LyTunnus", "Ly-tunnus", FieldKind::Text, 10), basic),
              on(field("Krnro", "Kaupparekisterinro", FieldKind::Text, 10), basic),
              on(field("Kotipaikka", "Kotipaikka", FieldKind::Text, 25), basic),
              taxed,
              vatPercent,
              currency1,
              name1,
              currency2,
              name2,
              on(number("ValuuttaKerroin", "Valuuttakerroin", 6), money),
              conversion,
              on(check("Lihavointi", "Lihavoidaan selitetekstit tulosteissa"), money)};
  // Makes three pairs of bank and account. The prefix "LASPARA." sends them to the second table;
  // for i = 2 the columns are Pankki2 and Tili2, labelled "Pankki 2" and "Tili 2". The number in
  // the name given first is overwritten at once.
  for (int i = 1; i <= 3; ++i) {
    FieldSpec bank = on(field("LASPARA.Pankki1", "Pankki", FieldKind::Text, 25), money);
    bank.name = QStringLiteral("LASPARA.Pankki%1").arg(i);
    bank.label.text = QStringLiteral("Pankki %1").arg(i);
    FieldSpec account = on(field("LASPARA.Tili1", "Tili", FieldKind::Text, 15), money);
    account.name = QStringLiteral("LASPARA.Tili%1").arg(i);
    account.label.text = QStringLiteral("Tili %1").arg(i);
    d.fields << bank << account;
  }
  // Names beside the currency numbers and the post office beside the code follow what is typed.
  d.onChange = [](RecordEditor &e, const QString &f) {
    if (f == QLatin1String("PostiNo")) fillPostOffice(e, f, QStringLiteral("PostiToimiPaikka"));
    if (f == QLatin1String("ValuuttaNo1") || f == QLatin1String("ValuuttaNo2")) {
      // The number is trimmed and then brought to its stored form, three wide, because VALUUTTA
      // keeps its key right aligned; the bare text "9" would not match.
      const QString no = e.value(f).trimmed();
      QString name;
      if (!no.isEmpty())
        if (auto row = db::Table(e.database(), QStringLiteral("VALUUTTA"))
                           .findKey(QStringLiteral("ValuuttaNo"), {db::storedNumber(no, 3)}))
          name = row->text(QStringLiteral("ValuuttaNimi"));
      // Runs also when nothing was found, which clears the former currency's name. The change it
      // reports is for a name field, which none of the tests here match.
      e.setValue(f == QLatin1String("ValuuttaNo1") ? QStringLiteral("Valuutta1Nimi") : QStringLiteral("Valuutta2Nimi"),
                 name);
    }
  };
  return d;
}

RegisterDef currencies() {
  RegisterDef d = registerOf("MDICUpdValuutat", "Valuutat", "VALUUTTA", "ValuuttaNo");
  FieldSpec no = field("ValuuttaNo", "Numero", FieldKind::Text, 3);
  no.key = true;
  // Needed for more than looks: the next number comes from the highest stored key, and only with
  // leading blanks does " 10" sort after "  9".
  no.rightAligned = true;
  FieldSpec factor = number("ValuuttaKerroin", "Valuuttakerroin", 6);
  factor.hint = S("valuuttakerroin toiseen käyttövaluuttaan nähden");
  d.fields = {no, field("ValuuttaNimi", "Valuutta", FieldKind::Text, 3),
              field("ValuuttaSelite", "Selite", FieldKind::Text, 25), factor};
  // "U" in the key gives the highest number plus one and does not fill gaps: after 1, 2 and 5
  // comes 6.
  d.nextNumber = true;
  // With no filter fields the grid shows the whole table.
  d.grid = GridSpec{QStringLiteral("ValuuttaNo"),
                    {QStringLiteral("ValuuttaNo"), QStringLiteral("ValuuttaNimi"), QStringLiteral("ValuuttaSelite"),
                     QStringLiteral("ValuuttaKerroin")},
                    {QStringLiteral("Valuuttanumero"), QStringLiteral("Valuuttanimi"), QStringLiteral("Valuuttaselite"),
                     QStringLiteral("Valuuttakerroin")},
                    {}};
  // Browsing goes by name; the number is added so that currencies with the same name have a fixed
  // order between them.
  d.browseIndex = QStringLiteral("ValuuttaNimi;ValuuttaNo");
  d.browseEnd = {QStringLiteral("MDICUpdValuutat.C06"), S("Valuuttarekisteri lopussa!")};
  d.lookup = lookup("Valuutan haku", {"ValuuttaNo", "ValuuttaNimi", "ValuuttaSelite", "ValuuttaKerroin"},
                    {"Valuutan numero", "Valuutan nimi", "Valuutan selite", "Valuutan kerroin"},
                    {"ValuuttaNo", "ValuuttaNimi;ValuuttaNo"}, {"&Valuutan numero", "Valuutan &nimi"}, 520);
  d.lookup.preselected = 1;
  d.conflict = {QStringLiteral("MDICUpdValuutat.C01"), S("Tietuetta päivitetty muualta!")};
  // A complete question in itself: no deleteText is set, so no code or name is added to it.
  d.deleteQuestion = {QStringLiteral("MDICUpdValuutat.C04"), S("Haluatko varmasti poistaa valuutan?")};
  d.beforeSave = [](const RecordEditor &, db::Row &row) {
    // KayttoValuutta is not on the screen. It is filled only when empty, so a value already in the
    // row survives the save.
    if (row.isNull(QStringLiteral("KayttoValuutta"))) row.set(QStringLiteral("KayttoValuutta"), QStringLiteral("E"));
  };
  return d;
}

}  // namespace

// Must list the same numbers as the cases of MakeRegister: a number listed without a case would
// throw there.
QList<int> RegisterKinds() { return {6, 7, 8, 9, 11, 13, 14, 15, 33, 34, 35, 38, 39, 40, 42, 43}; }

// Each call builds a new definition. `db` is used only by the discounts, whose definition keeps a
// reference to it, so the database must outlive that definition. `ctx` is read while building and
// not kept.
RegisterDef MakeRegister(int kind, db::Database &db, const RegisterContext &ctx) {
  switch (kind) {
    case 6: return postCodes();
    case 7: return timeGroups();
    case 8: return timeGroupNames();
    case 9: return customerGroups();
    case 11: return places();
    case 13: return classes();
    case 14: return classContents();
    case 15: return subStations(ctx);
    case 33: return organisation();
    case 34: return currencies();
    case 35: return workCodes();
    case 38: return products(ctx);
    case 39: return vatCodes();
    case 40: return discounts(db, ctx);
    case 42: return receiptPrinters();
    case 43: return instructors();
    // An unknown number is an error of the caller and throws; there is no empty definition to fall
    // back on.
    default: throw std::out_of_range("not a register kind");
  }
}

}  // namespace porvali
