// The command line of the customer list and the label selection: the same
// criteria as the windows, then the label sheet or the mailing files.
#include <QFileInfo>
#include <QTextStream>
#include <optional>

#include "apphome.h"
#include "clock.h"
#include "customerlist.h"
#include "database.h"
#include "ini.h"
#include "reportcli.h"
#include "reportwriters.h"
#include "table.h"

namespace porvali::reports {

namespace {

// Carries a finished message for the user out of the parsing helpers and CheckCodes.
// RunCustomerReportCommand turns it into exit code 2 and adds the usage text only when Parse threw
// it.
struct BadOption {
  QString text;
};

// Tries the accepted forms in turn: the word today, d.M.yyyy, the ISO form and last a day without
// a year. Only text ending in a dot reaches that last attempt, and it gets the year 2000, so
// "29.2." is read as 29.2.2000, which exists because 2000 is a leap year. "5.13." fits no form and
// throws.
QDate Day(const QString &text) {
  if (text == QLatin1String("today")) return Clock::today();
  QDate d = QDate::fromString(text, QStringLiteral("d.M.yyyy"));
  if (!d.isValid()) d = QDate::fromString(text, Qt::ISODate);
  // "d.M." (a birthday): this year, or a leap year for 29.2.
  if (!d.isValid() && text.endsWith(QLatin1Char('.')))
    d = QDate::fromString(text + QStringLiteral("2000"), QStringLiteral("d.M.yyyy"));
  if (!d.isValid()) throw BadOption{QStringLiteral("Virheellinen päivämäärä: %1").arg(text)};
  return d;
}

// Both ends are compulsory because DayPair counts as a criterion only with two valid dates; Day
// throws on a bad one, so a returned pair is always set. The order is left alone: "1.12.,31.1."
// gives a start after its end, which the birthday window takes as running over the turn of the
// year.
DayPair Days(const QString &value) {
  const QStringList parts = value.split(QLatin1Char(','));
  if (parts.size() != 2) throw BadOption{QStringLiteral("Päivät annetaan muodossa PÄIVÄ,PÄIVÄ: %1").arg(value)};
  return {Day(parts[0].trimmed()), Day(parts[1].trimmed())};
}

// "18-30" gives 18 and 30. "-5" splits into an empty part and "5" and is refused, since empty text
// does not convert. Each number may be 0 to 999.
std::pair<int, int> Numbers(const QString &value) {
  const QStringList parts = value.split(QLatin1Char('-'));
  bool ok1 = false, ok2 = false;
  // value() yields an empty string for a part that is not there, so text without a hyphen can be
  // read here before the number of parts is tested.
  const int a = parts.value(0).toInt(&ok1), b = parts.value(1).toInt(&ok2);
  if (parts.size() != 2 || !ok1 || !ok2 || a < 0 || b < 0 || a > 999 || b > 999)
    throw BadOption{QStringLiteral("Luvut annetaan muodossa A-B: %1").arg(value)};
  return {a, b};
}

// Only the exact lower-case words count; any other spelling throws instead of quietly meaning no.
bool YesNo(const QString &opt, const QString &value) {
  if (value != QLatin1String("yes") && value != QLatin1String("no"))
    throw BadOption{QStringLiteral("%1 on yes tai no: %2").arg(opt, value)};
  return value == QLatin1String("yes");
}

// Raises the codes to upper case, so "a, b" becomes "A" and "B". CheckCodes and the selection
// criteria receive them in this form.
QStringList List(const QString &value) {
  QStringList out;
  for (const QString &v : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) out << v.trimmed().toUpper();
  return out;
}

CustomerOrder Order(const QString &value) {
  if (value == QLatin1String("number")) return CustomerOrder::Number;
  if (value == QLatin1String("name")) return CustomerOrder::Name;
  if (value == QLatin1String("postcode")) return CustomerOrder::PostCode;
  throw BadOption{QStringLiteral("Tuntematon järjestys: %1").arg(value)};
}

CardState Cards(const QString &value) {
  static const QList<std::pair<const char *, CardState>> kStates = {{"all", CardState::All},
                                                                    {"valid", CardState::Valid},
                                                                    {"expired", CardState::Expired},
                                                                    {"count", CardState::CountCards},
                                                                    {"both", CardState::ValidAndExpired}};
  for (const auto &[name, state] : kStates)
    if (value == QLatin1String(name)) return state;
  throw BadOption{QStringLiteral("Tuntematon korttien valinta: %1").arg(value)};
}

// Adds the named outputs to `o` and tells through `labels` whether the sheet is wanted. An unknown
// word throws, so a misspelt output never passes unnoticed.
void Outputs(MailingOutputs &o, bool &labels, const QString &value) {
  // The caller's flag starts as true, which makes the sheet the default without --output. It has
  // to be cleared first, or "file" alone would still ask for the sheet.
  labels = false;
  for (const QString &v : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    if (v == QLatin1String("labels")) labels = true;
    else if (v == QLatin1String("file")) o.labelFile = true;
    else if (v == QLatin1String("eletter")) o.letterFile = true;
    else if (v == QLatin1String("egroup")) o.groupLetter = true;
    else if (v == QLatin1String("email")) o.email = true;
    else throw BadOption{QStringLiteral("Tuntematon tuloste: %1").arg(v)};
  }
  // The sheet is written as a report to --out, the other outputs by WriteMailingFiles, and a run
  // takes just one of these two paths.
  if (labels && o.any()) throw BadOption{QStringLiteral("Tarrat tulostetaan yksinään: %1").arg(value)};
  // The flags add up as integers: "file,eletter" gives 1 and passes, "eletter,email" gives 2 and
  // throws. The plain address file is not counted, so it combines with any one of the three.
  if ((o.letterFile || o.groupLetter || o.email) && (o.letterFile + o.groupLetter + o.email > 1))
    throw BadOption{QStringLiteral("eKirje-tiedosto, ryhmäosoite ja e-mail osoitteisto valitaan yksitellen: %1").arg(value)};
}

// The parsed command line. Options common to both reports are stored in `list` and `labels` alike,
// so either criteria can go to its selection unchanged; `name` decides which one is used.
struct Command {
  QString name, out;
  // Empty until --format names a form or Parse derives it from the ending of `out`. It stays empty
  // for the mailing files when --format is not given.
  std::optional<Format> format;
  CustomerListCriteria list;
  LabelCriteria labels;
  MailingOutputs outputs;
  bool labelSheet = true;
  bool isLabels() const { return name == QLatin1String("labels"); }
};

// Handles the options that only the labels report has. False means the option is unknown and
// leaves the error to Parse, while a known option with a bad value throws here.
bool LabelOption(Command &c, const QString &opt, const QString &value) {
  LabelCriteria &l = c.labels;
  if (opt == QLatin1String("--class")) {
    for (const QString &pair : List(value)) {
      const QStringList parts = pair.split(QLatin1Char('/'));
      if (parts.size() != 2 || parts[0].isEmpty() || parts[1].isEmpty())
        throw BadOption{QStringLiteral("Luokka annetaan muodossa LUOKKA/ALALUOKKA: %1").arg(pair)};
      // The criteria hold class pairs with a semicolon, the command line with a slash: "l1/a"
      // arrives from List as "L1/A" and is stored as "L1;A".
      l.classes << parts[0] + QLatin1Char(';') + parts[1];
    }
  } else if (opt == QLatin1String("--group")) l.groups = List(value);
  else if (opt == QLatin1String("--remark")) l.remark = value;
  else if (opt == QLatin1String("--address")) l.addressRequired = YesNo(opt, value);
  else if (opt == QLatin1String("--birthday")) l.birthday = Days(value);
  else if (opt == QLatin1String("--age")) std::tie(l.ageFrom, l.ageTo) = Numbers(value);
  else if (opt == QLatin1String("--cards")) l.cards = Cards(value);
  else if (opt == QLatin1String("--place")) l.places = List(value);
  else if (opt == QLatin1String("--ends-by")) l.endsBy = Day(value);
  else if (opt == QLatin1String("--left")) std::tie(l.leftFrom, l.leftTo) = Numbers(value);
  else if (opt == QLatin1String("--last-visit")) l.lastVisit = Days(value);
  else if (opt == QLatin1String("--not-visited")) l.notVisited = Days(value);
  else if (opt == QLatin1String("--contact")) l.contactPerson = YesNo(opt, value);
  else if (opt == QLatin1String("--output")) Outputs(c.outputs, c.labelSheet, value);
  else if (opt == QLatin1String("--phone")) c.outputs.phone = YesNo(opt, value);
  else if (opt == QLatin1String("--group-name")) c.outputs.groupName = value.left(35);
  else return false;
  return true;
}

// Reads the report name and then strict pairs of option and value. The name must be set before the
// loop, because isLabels() decides there whether --group is a single code or a list and whether
// the label options are accepted at all.
Command Parse(const QStringList &args) {
  Command c;
  c.name = args.value(0);
  for (int i = 1; i < args.size(); i += 2) {
    const QString &opt = args[i];
    // With an odd number of words left, the last option has no value; testing that here keeps the
    // next line inside the list.
    if (i + 1 >= args.size()) throw BadOption{QStringLiteral("Arvo puuttuu: %1").arg(opt)};
    const QString value = args[i + 1];
    if (opt == QLatin1String("--format")) {
      c.format = FormatFromName(value);
      if (!c.format) throw BadOption{QStringLiteral("Tuntematon muoto: %1").arg(value)};
    } else if (opt == QLatin1String("--out")) c.out = value;
    else if (opt == QLatin1String("--order")) c.list.order = c.labels.order = Order(value);
    else if (opt == QLatin1String("--first")) c.list.range.first = c.labels.range.first = value.left(35);
    else if (opt == QLatin1String("--last")) c.list.range.last = c.labels.range.last = value.left(35);
    else if (!c.isLabels() && opt == QLatin1String("--group")) c.list.group = value.trimmed().toUpper();
    else if (!c.isLabels() || !LabelOption(c, opt, value))
      throw BadOption{QStringLiteral("Tuntematon valitsin: %1").arg(opt)};
  }
  // Set after the loop because --output may stand anywhere among the options. An e-mail output
  // thereby narrows the selection to customers who have an address.
  c.labels.emailRequired = c.outputs.email;
  // With cards left at All the selection passes over the card places, so these options would have
  // no effect. They are refused instead of giving a wider selection than was asked for.
  if (c.isLabels() && c.labels.cards == CardState::All &&
      (!c.labels.places.isEmpty() || c.labels.endsBy.isValid() || c.labels.lastVisit.isSet() || c.labels.notVisited.isSet()))
    throw BadOption{QStringLiteral("Paikat ja korttien päivät vaativat valinnan --cards.")};
  if (c.isLabels() && !c.labelSheet) return c;  // the files are named by the settings
  if (c.out.isEmpty()) throw BadOption{QStringLiteral("Tiedosto puuttuu (--out).")};
  // An explicit --format wins; otherwise the ending of the --out name is tried. Past the next test
  // the format is always set, and RunCustomerReportCommand relies on that when it dereferences it.
  if (!c.format) c.format = FormatFromName(QFileInfo(c.out).suffix());
  if (!c.format) throw BadOption{QStringLiteral("Muoto puuttuu (--format).")};
  return c;
}

// Codes that name nothing are typing errors, not empty selections.
void CheckCodes(db::Database &db, const Command &c) {
  auto missing = [&](const char *table, const char *index, const QString &code) {
    return !db::Table(db, QString::fromLatin1(table)).findKey(QString::fromLatin1(index), {code}).has_value();
  };
  // One loop serves both reports: the list's single group joins the label groups, and only the one
  // belonging to the current report can be filled.
  QStringList groups = c.labels.groups;
  if (!c.list.group.isEmpty()) groups << c.list.group;
  for (const QString &g : groups)
    if (missing("ASIRYHMA", "Koodi", g)) throw BadOption{QStringLiteral("Asiakasryhmää %1 ei ole.").arg(g)};
  for (const QString &p : c.labels.places)
    if (missing("PANIMI", "Koodi", p)) throw BadOption{QStringLiteral("Paikkaa %1 ei ole.").arg(p)};
}

}  // namespace

bool IsCustomerReport(const QString &name) { return name == QLatin1String("customers") || name == QLatin1String("labels"); }

QString CustomerReportUsage() {
  return QStringLiteral(
      "Ehdot (customers ja labels):\n"
      "  --order number|name|postcode  numero-, nimi- tai postinumerojärjestys (name)\n"
      "  --first AVAIN --last AVAIN    ensimmäinen ja viimeinen tietue (nimellä alkavat mukaan)\n"
      "Ehdot (customers):\n"
      "  --group KOODI             asiakasryhmä\n"
      "Ehdot (labels):\n"
      "  --output labels|file|eletter|egroup|email  tarra-arkki (labels, --out), Tarra.txt (file),\n"
      "                            eKirje-osoitetiedosto, eKirje-ryhmäosoite tai e-mail osoitteisto;\n"
      "                            tiedostot kirjoitetaan asetusten [Label] ja [eKirje] mukaan\n"
      "  --phone yes|no            puhelinnumero Tarra.txt-tiedostoon (no)\n"
      "  --group-name NIMI         e-mail-ryhmien nimi (Ryhma01); tyhjä: ryhmiä ei talleteta\n"
      "  --group KOODI,KOODI       asiakasryhmät\n"
      "  --class LUOKKA/ALALUOKKA,...  luokitus\n"
      "  --remark TEKSTI           asiakkaan lisätieto\n"
      "  --address yes|no          osoitetieto oltava (yes)\n"
      "  --contact yes|no          yhteyshenkilö (yes)\n"
      "  --birthday PÄIVÄ,PÄIVÄ    syntymäpäivä välillä (d.M. tai d.M.vvvv)\n"
      "  --age A-B                 ikä välillä\n"
      "  --cards all|valid|expired|count|both  kaikki, voimassa olevat, vanhentuneet, määräkortit,\n"
      "                            voimassa ja vanhentuneet (all)\n"
      "  --place KOODI,KOODI       korttien paikat\n"
      "  --ends-by PÄIVÄ           voimassaolo päättyy\n"
      "  --left A-B                määräkortilla jäljellä (1-2)\n"
      "  --last-visit PÄIVÄ,PÄIVÄ  viimeksi käyty\n"
      "  --not-visited PÄIVÄ,PÄIVÄ ei käyty ajalla\n");
}

// Parses before connecting, so a mistyped option is reported without opening the database. Returns
// 0 on success, 2 for a bad option or unknown code, and 1 when the connection, the database or the
// writing fails.
int RunCustomerReportCommand(const QStringList &args, db::Database &db, const std::function<void()> &connect,
                             QTextStream &out, QTextStream &err) {
  Command c;
  try {
    c = Parse(args);
  } catch (const BadOption &e) {
    err << e.text << "\n" << ReportUsage();
    return 2;
  }
  if (!ConnectForReport(db, connect, err)) return 1;
  try {
    CheckCodes(db, c);
    if (!c.isLabels()) {
      const Report r = BuildCustomerList(db, c.list);
      QString error;
      // The comma operator prints the error first and then makes 1 the value returned.
      if (!WriteReport(r, *c.format, c.out, &error)) return err << error << "\n", 1;
      out << QStringLiteral("%1: %2 riviä, %3\n").arg(r.title).arg(r.rows.size()).arg(c.out);
      return 0;
    }
    const QList<LabelAddress> selected = SelectLabelCustomers(db, c.labels, Clock::today());
    if (c.labelSheet) {
      const Report r = LabelSheet(db, selected);
      QString error;
      if (!WriteReport(r, *c.format, c.out, &error)) return err << error << "\n", 1;
      out << QStringLiteral("%1: %2 asiakasta, %3\n").arg(r.title).arg(selected.size()).arg(c.out);
      return 0;
    }
    IniStore ini(AppHome::iniPath());
    const MailingResult result = WriteMailingFiles(db, selected, c.outputs, MailingSettings::read(ini, AppHome::home()));
    out << QStringLiteral("%1 asiakasta\n").arg(selected.size());
    for (const QString &f : result.files) out << f << "\n";
    for (const EmailGroup &g : result.groups.groups)
      out << QStringLiteral("%1: %2 osoitetta\n").arg(g.name).arg(g.addresses);
    for (const QString &n : result.notes) err << n << "\n";
    // A note means that some output failed, so the exit code is 1 even though the files listed
    // above it were written.
    return result.notes.isEmpty() ? 0 : 1;
  } catch (const BadOption &e) {
    err << e.text << "\n";
    return 2;
  } catch (const db::DbError &e) {
    err << "VIRHE : " << e.text() << "\n";
    return 1;
  }
}

}  // namespace porvali::reports
