/*
 * Defines how a customer is edited, numbered, classified and deleted. The register definition is a
 * set of fields and hooks around the customer row: a load also reads the classification ticks, and
 * a save stamps the row, rewrites the ticks and, when switched on, copies the row to the web
 * mirror. The ticks live in one Classification object shared between the hooks and whoever created
 * it, so changes made there are what the next save writes. Number look-ups and deletes go through
 * StoredCustomerNumber(), because the tables hold the padded form.
 */
#include "customers.h"

#include <algorithm>

#include "clock.h"
#include "param.h"
#include "recordeditor.h"
#include "table.h"
#include "values.h"

namespace porvali {

namespace {

QString S(const char *utf8) { return QString::fromUtf8(utf8); }

FieldSpec field(const char *name, const char *label, FieldKind kind = FieldKind::Text, const char *page = "&Perustiedot") {
  FieldSpec f;
  f.name = QString::fromLatin1(name);
  f.label = {QString(), S(label)};
  f.kind = kind;
  f.page = S(page);
  return f;
}

// Joins class and item into one set key. It is split again at the first ";", so "A;B;C" is class
// "A" and item "B;C": an item code may contain the separator, a class code may not.
QString key(const QString &cls, const QString &item) { return cls + QLatin1Char(';') + item; }

// The look-up of customers: "Asiakkaan haku" over number, name and street address.
LookupSpec customerLookup() {
  // Serves both the register itself and the company field, since a company is a customer row too.
  // The entries of orders and orderNames belong together by position, as do display and headers.
  LookupSpec l;
  l.table = QStringLiteral("ASIAKAS");
  l.returnField = QStringLiteral("AsNo");
  l.caption = S("Asiakkaan haku");
  l.display = {QStringLiteral("AsNo"), QStringLiteral("AsNimi"), QStringLiteral("KatuOsoite1")};
  l.headers = {QStringLiteral("Numero"), QStringLiteral("Nimi"), QStringLiteral("Osoite")};
  l.orders = {QStringLiteral("AsNo"), QStringLiteral("AsNimi")};
  l.orderNames = {S("N&umero"), S("&Nimi")};
  l.preselected = 1;
  l.width = 520;
  return l;
}

LookupSpec postCodeLookup() {
  LookupSpec l;
  l.table = QStringLiteral("POSTINRO");
  l.returnField = QStringLiteral("PostiNo");
  l.caption = S("Postinumeron valinta");
  l.display = {QStringLiteral("PostiNo"), QStringLiteral("PostiToimiPaikka")};
  l.headers = {QStringLiteral("Numero"), QStringLiteral("Nimi")};
  l.orders = {QStringLiteral("PostiNo"), QStringLiteral("PostiToimiPaikka")};
  l.orderNames = {S("N&umero"), S("&Toimipaikka")};
  return l;
}

// An empty or unknown code clears the office, so the name of the previous code never stays beside
// a new one.
void fillPostOffice(RecordEditor &e) {
  const QString code = e.value(QStringLiteral("PostiNo")).trimmed();
  QString office;
  if (!code.isEmpty())
    if (auto row = db::Table(e.database(), QStringLiteral("POSTINRO")).findKey(QStringLiteral("PostiNo"), {code}))
      office = row->text(QStringLiteral("PostiToimiPaikka"));
  e.setValue(QStringLiteral("PostiToimiPaikka"), office);
}

// The name is looked up from the company's own customer row, so it has to be filled again after
// each load as well as on a change of the number.
void fillCompanyName(RecordEditor &e) {
  e.setValue(QStringLiteral("YritysNimi"), CustomerName(e.database(), e.value(QStringLiteral("AsLasNo"))));
}

// The web mirror of the saved customer: edited or appended by number.
void mirror(db::Database &db, const db::Row &customer) {
  db::Table net(db, QStringLiteral("ZNetAsi"));
  const QString no = customer.text(QStringLiteral("AsNo"));
  const auto stored = net.findKey(QStringLiteral("AsNo"), {no});
  // Starting from the stored mirror row keeps the values of columns that are not copied below.
  db::Row row = stored ? *stored : net.newRow();
  // Only the columns named here reach the mirror; a new customer field has to be added to the list
  // to be seen there.
  for (const char *c : {"AsNo", "AsRyhma", "AsNimi", "PostiNo", "PostiToimiPaikka", "KatuOsoite1", "KatuOsoite2",
                        "YhteysHenkilo", "PuhNo", "AsLasNo", "Laskutettu", "LaskutettuEdVuosi", "Huomioitavaa1",
                        "Huomioitavaa2", "SyntymaAika", "MatkaPuh", "Email1"}) {
    const QString name = QString::fromLatin1(c);
    row.set(name, customer.value(name));
  }
  // Copied apart from the loop because the two tables spell the column differently.
  row.set(QStringLiteral("Aikaleima"), customer.value(QStringLiteral("AikaLeima")));
  if (stored) net.post(row);
  else net.append(row);
}

}  // namespace

// ---------------------------------------------------------------- classification

QList<CustomerClass> Classification::read(db::Database &db) {
  QList<CustomerClass> classes;
  db::Table items(db, QStringLiteral("LUOKAT02"));
  db::Table(db, QStringLiteral("LUOKAT01")).scan(QStringLiteral("Koodi"), {}, {}, [&](const db::Row &r) {
    CustomerClass c{
        r.text(QStringLiteral("Koodi")), r.text(QStringLiteral("Selite")), r.toBool(QStringLiteral("Monivalinta")), {}};
    // The class code alone is the first part of the index, so this gives all items of the class. A
    // class without items is still kept, with an empty list.
    for (const db::Row &i : items.rowsWithKey(QStringLiteral("Luokka01;Koodi"), {c.code}))
      c.items.append({i.text(QStringLiteral("Koodi")), i.text(QStringLiteral("Selite"))});
    classes.append(c);
    return true;
  });
  return classes;
}

bool Classification::isTicked(const QString &cls, const QString &item) const { return ticked_.contains(key(cls, item)); }

void Classification::tick(const QString &cls, const QString &item, bool on) {
  // Unticking removes just this item, also in a single-choice class, which may then be left with
  // none.
  if (!on) {
    ticked_.remove(key(cls, item));
    return;
  }
  // The loop clears the item being ticked as well, so the insert has to come after it. A class
  // that is not in classes_ is treated like a multiple one.
  for (const CustomerClass &c : classes_)
    if (c.code == cls && !c.multiple)
      for (const ClassItem &i : c.items) ticked_.remove(key(cls, i.code));
  ticked_.insert(key(cls, item));
}

// Walks the class tree instead of the set, which gives a fixed order. A loaded tick whose class or
// item is no longer in the tree is left out, and so write() does not store it again.
QStringList Classification::ticked() const {
  QStringList out;
  for (const CustomerClass &c : classes_)
    for (const ClassItem &i : c.items)
      if (isTicked(c.code, i.code)) out << key(c.code, i.code);
  return out;
}

void Classification::choose(const QStringList &items) {
  // loaded_ is left alone, so changed() compares the new choice with what was read from the
  // database.
  ticked_.clear();
  for (const QString &k : items) {
    const QString cls = k.section(QLatin1Char(';'), 0, 0), item = k.section(QLatin1Char(';'), 1);
    // Going through tick() in list order makes a later item of a single-choice class replace the
    // earlier: "A;1" then "A;2" leaves "A;2".
    for (const CustomerClass &c : classes_)
      if (c.code == cls && std::any_of(c.items.begin(), c.items.end(), [&](const ClassItem &i) { return i.code == item; }))
        tick(cls, item, true);
  }
}

void Classification::load(db::Database &db, const QString &storedCustomer) {
  ticked_.clear();
  // Rows go straight into the set, not through tick(), so the ticks are exactly what is stored
  // even if a single-choice class has several rows.
  for (const db::Row &r :
       db::Table(db, QStringLiteral("ASLUOKKA")).rowsWithKey(QStringLiteral("Asno;Luokka01;Luokka02"), {storedCustomer}))
    ticked_.insert(key(r.text(QStringLiteral("Luokka01")), r.text(QStringLiteral("Luokka02"))));
  // Equal sets mean changed() is false until the next tick.
  loaded_ = ticked_;
}

QString ClassChoiceText(const QList<CustomerClass> &classes, const QSet<QString> &chosen) {
  QString text;
  // Items 1 of class A and 2 of class B give "A;1#B;2#". Chosen keys that are not in the tree are
  // dropped, and a code containing "#" could not be parsed back.
  for (const CustomerClass &c : classes)
    for (const ClassItem &i : c.items)
      if (chosen.contains(key(c.code, i.code))) text += key(c.code, i.code) + QLatin1Char('#');
  return text;
}

QStringList ParseClassChoice(const QString &text) {
  QStringList items;
  // The closing "#" leaves an empty last part, which is skipped; a part without ";" names no item
  // and is dropped.
  for (const QString &part : text.split(QLatin1Char('#'), Qt::SkipEmptyParts))
    if (part.contains(QLatin1Char(';'))) items << part;
  return items;
}

void Classification::write(db::Database &db, const QString &storedCustomer) const {
  db::Table t(db, QStringLiteral("ASLUOKKA"));
  // All the customer's rows are removed before the ticked ones are added, so a failure in between
  // would lose the classification without the caller's transaction. With nothing ticked, no rows
  // remain.
  t.removeKey(QStringLiteral("Asno;Luokka01;Luokka02"), {storedCustomer});
  for (const QString &k : ticked()) {
    db::Row r = t.newRow();
    r.set(QStringLiteral("Asno"), storedCustomer)
        .set(QStringLiteral("Luokka01"), k.section(QLatin1Char(';'), 0, 0))
        .set(QStringLiteral("Luokka02"), k.section(QLatin1Char(';'), 1));
    t.append(r);
  }
}

// ---------------------------------------------------------------- numbers and delete

QString StoredCustomerNumber(const QString &number) {
  const QString n = number.trimmed();
  // A blank number stays empty instead of becoming padding, so callers can test isEmpty() before
  // using it as a key. "12" becomes 13 blanks and "12".
  return n.isEmpty() ? QString() : db::storedNumber(n, 15);
}

QString CustomerName(db::Database &db, const QString &number) {
  const QString stored = StoredCustomerNumber(number);
  if (stored.isEmpty()) return {};
  const auto row = db::Table(db, QStringLiteral("ASIAKAS")).findKey(QStringLiteral("AsNo"), {stored});
  return row ? row->text(QStringLiteral("AsNimi")) : QString();
}

QString NextCustomerNumber(db::Database &db) {
  db::Table customers(db, QStringLiteral("ASIAKAS"));
  // Each round takes another number from the counter. The limit turns a long run of occupied
  // numbers into an error instead of an endless loop.
  for (int tries = 0; tries < 100000; ++tries) {
    const QString n = db::ReadParamInt(db, QStringLiteral("AsiNo"), true);
    if (n.isEmpty()) {
      // No counter yet: it starts at the highest number in use (the first of
      // two desks that get here creates it; the other one's insert does nothing).
      qint64 highest = 0;
      // Number texts that do not parse are ignored, so the whole table is read instead of trusting
      // the last row to be the highest.
      customers.scan(QStringLiteral("AsNo"), {}, {}, [&](const db::Row &r) {
        bool ok = false;
        const qint64 v = r.text(QStringLiteral("AsNo")).trimmed().toLongLong(&ok);
        if (ok) highest = qMax(highest, v);
        return true;
      });
      // The value goes into an int, so it is capped one below INT_MAX, which leaves room for a
      // raise: 5000000000 is stored as 2147483646.
      db.execute(QStringLiteral("INSERT INTO PARAM (Avain, ArvoInt32) VALUES (?, ?) ON CONFLICT (Avain) DO NOTHING"),
                 {QStringLiteral("AsiNo"), int(qMin<qint64>(highest, INT_MAX - 1))});
      // Read again instead of using highest: another desk may have created the counter and already
      // taken numbers from it.
      continue;
    }
    // The table is searched in padded form, but the number is returned as the counter gave it.
    // Nothing gives it back if the customer is not saved, so gaps can arise.
    if (!customers.findKey(QStringLiteral("AsNo"), {StoredCustomerNumber(n)})) return n;
  }
  throw db::DbError(QStringLiteral("Uutta asiakasnumeroa ei saatu (PARAM AsiNo)."));
}

bool DeleteHolder(db::Database &db, const QString &number) {
  const QString stored = StoredCustomerNumber(number);
  if (stored.isEmpty()) return false;
  db::Transaction tx(db);
  // Only the picture goes with the customer here; classification, memo pages and contact persons
  // stay, unlike in DeleteCustomer().
  db::Table(db, QStringLiteral("ASKUVA")).removeKey(QStringLiteral("AsNo"), {stored});
  const bool found = db::Table(db, QStringLiteral("ASIAKAS")).removeKey(QStringLiteral("AsNo"), {stored}) > 0;
  tx.commit();
  return found;
}

bool DeleteCustomer(db::Database &db, const QString &number) {
  const QString stored = StoredCustomerNumber(number);
  if (stored.isEmpty()) return false;
  db::Transaction tx(db);
  db::Table customers(db, QStringLiteral("ASIAKAS"));
  // Only this count decides the answer; the deletes below run and are committed even when it is 0,
  // which clears rows left behind by a missing customer.
  const bool found = customers.removeKey(QStringLiteral("AsNo"), {stored}) > 0;
  db::Table(db, QStringLiteral("ASKUVA")).removeKey(QStringLiteral("AsNo"), {stored});
  // Here and in the next two tables the customer is just the first part of the index, so one value
  // removes all the customer's rows.
  db::Table(db, QStringLiteral("ASLUOKKA")).removeKey(QStringLiteral("Asno;Luokka01;Luokka02"), {stored});
  db::Table(db, QStringLiteral("ASIMUIST")).removeKey(QStringLiteral("AsNo;No"), {stored});
  // In this table the customer number is in No, not AsNo.
  db::Table(db, QStringLiteral("ASIYHTHE")).removeKey(QStringLiteral("No;YHNo"), {stored});
  tx.commit();
  return found;
}

// ---------------------------------------------------------------- the register

RegisterDef CustomerRegister(const CustomerContext &ctx, std::shared_ptr<Classification> classes) {
  RegisterDef d;
  d.name = QStringLiteral("MdiCUpdAsi");
  d.className = QStringLiteral("TMdiCUpdAsi");
  d.caption = {QString(), S("Asiakkaan päivitys")};
  d.table = QStringLiteral("ASIAKAS");
  d.keyIndex = QStringLiteral("AsNo");

  FieldSpec no = field("AsNo", "Asiakasnumero", FieldKind::Text, "");
  no.key = true;
  no.rightAligned = true;
  no.hint = S("U = uusi asiakasnumero");
  FieldSpec name = field("AsNimi", "Nimi", FieldKind::Text, "");
  name.required = true;
  FieldSpec group = field("AsRyhma", "Ryhmä", FieldKind::Code);
  group.codes = {QStringLiteral("ASIRYHMA"), QStringLiteral("Koodi"), QStringLiteral("Selite"), QStringLiteral("Koodi"), {}};
  group.defaultPosition = ctx.customerGroupPosition;
  FieldSpec post = field("PostiNo", "Postinumero");
  post.search = postCodeLookup();
  FieldSpec company = field("AsLasNo", "Yritys");
  company.rightAligned = true;
  company.search = customerLookup();
  // Exists only on the form: fillCompanyName() derives it from AsLasNo, so it is neither stored
  // nor typed.
  FieldSpec companyName = field("YritysNimi", "Yrityksen nimi");
  companyName.stored = false;
  companyName.readOnly = true;
  companyName.width = 35;
  FieldSpec balance = field("Laskutettu", "Saldo (Eur)", FieldKind::Number);
  balance.decimals = 2;
  balance.defaultValue = QStringLiteral("0,00");
  FieldSpec share = field("LaskutettuEdVuosi", "As.osuus %", FieldKind::Number);
  share.decimals = 2;  // the door splits a price by the share with its decimals
  share.defaultValue = QStringLiteral("100");
  share.nullShown = QStringLiteral("100");  // an empty share is the whole price
  share.min = 0;
  share.max = 100 * 100;  // per cent, in hundredths
  // "No" is stored as 2, not 0. Since an empty value shows as 1, only an explicit 2 means that
  // marketing is refused.
  FieldSpec marketing = field("SaakoMarkkinoida", "Saa markkinoida", FieldKind::Check);
  marketing.onValue = QStringLiteral("1");
  marketing.offValue = QStringLiteral("2");
  marketing.defaultValue = QStringLiteral("1");
  marketing.nullShown = QStringLiteral("1");  // empty counts as yes

  d.fields = {no,
              name,
              group,
              field("KatuOsoite1", "Katuosoite"),
              field("KatuOsoite2", "Katuosoite (2. rivi)"),
              post,
              field("PostiToimiPaikka", "Postitoimipaikka"),
              field("PuhNo", "Puhelin"),
              field("MatkaPuh", "Matkapuhelin"),
              field("YhteysHenkilo", "Yhteyshenkilö"),
              company,
              companyName,
              field("Huomioitavaa1", "Huomioitavaa"),
              field("Huomioitavaa2", "Huomioitavaa (2. rivi)"),
              field("SyntymaAika", "Syntymäaika", FieldKind::Date),
              field("Email1", "Sähköposti"),
              balance,
              share,
              marketing};
  d.lookup = customerLookup();
  d.deleteQuestion = {QStringLiteral("MdiCUpdAsi.C02"), S("Poistetaanko asiakkaan|")};
  // Completes the delete question: for customer 12 named Virtanen it gives "12 /
  // Virtanen|tiedot?".
  d.deleteText = [](const RecordEditor &e) {
    return e.value(QStringLiteral("AsNo")) + QStringLiteral(" / ") + e.value(QStringLiteral("AsNimi")) +
           QStringLiteral("|tiedot?");
  };
  d.takeNumber = [](RecordEditor &e) { return NextCustomerNumber(e.database()); };
  // A "U" still in the number field is not a number: nothing is saved.
  d.refuseSave = [](const RecordEditor &e) -> std::optional<UiText> {
    // Blanks and case do not matter, so " u " is refused too. The empty UiText is still a value
    // and refuses the save; nullopt lets it go on.
    if (e.value(QStringLiteral("AsNo")).trimmed().compare(QLatin1String("U"), Qt::CaseInsensitive) == 0) return UiText{};
    return std::nullopt;
  };
  d.onChange = [](RecordEditor &e, const QString &f) {
    if (f == QLatin1String("PostiNo")) fillPostOffice(e);
    if (f == QLatin1String("AsLasNo")) fillCompanyName(e);
  };
  // Clears the loaded ticks too, so an empty form does not count as changed.
  d.afterClear = [classes](RecordEditor &) { classes->clear(); };
  // The ticks are read by the key of the loaded row. The post office needs no refill, because
  // unlike the company name it is a stored field.
  d.afterLoad = [classes](RecordEditor &e) {
    classes->load(e.database(), e.keyValues().value(0).toString());
    fillCompanyName(e);
  };
  // Stamped on the row before it is written, so the mirror gets the same time when it copies the
  // saved row.
  d.beforeSave = [](const RecordEditor &, db::Row &row) { row.set(QStringLiteral("AikaLeima"), Clock::now()); };
  // Runs within the save's transaction, so row, classification and mirror succeed or fail
  // together. The mirror is made from the row read back from the table, not from the form's texts.
  d.saveRelated = [classes, ctx](const RecordEditor &e, db::Database &db) {
    const QString stored = e.keyValues().value(0).toString();
    classes->write(db, stored);
    if (ctx.saveData)
      if (auto saved = db::Table(db, QStringLiteral("ASIAKAS")).findKey(QStringLiteral("AsNo"), {stored}))
        mirror(db, *saved);
  };
  // Replaces a plain delete of the row, so that the related rows go too.
  d.removeRows = [](const RecordEditor &e) { DeleteCustomer(e.database(), e.value(QStringLiteral("AsNo"))); };
  return d;
}

}  // namespace porvali
