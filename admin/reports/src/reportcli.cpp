/*
 * Runs the `report` command: reads its arguments into a Command, opens the database, builds the
 * chosen report and writes it to a file. RunReportCommand passes company and customer reports on
 * to their own runners and handles the rest itself. Arguments are parsed before the connection is
 * made, so a typing error is reported without needing the database. Bad criteria travel as a
 * BadCriteria exception from any depth up to RunReportCommand, which returns 0 for success, 1 for
 * a database or file failure and 2 for bad criteria. Most reports are built in memory first, but
 * visits go straight from the query to the file.
 */
#include "reportcli.h"

#include <QDate>
#include <QFileInfo>
#include <optional>

#include "apphome.h"
#include "cardnumber.h"
#include "clock.h"
#include "companyreport.h"
#include "database.h"
#include "ini.h"
#include "listreports.h"
#include "reportwriters.h"
#include "table.h"
#include "visitreport.h"
#include "worktimereport.h"
#include "cardcountreport.h"
#include "cardreport.h"
#include "customerlist.h"

namespace porvali::reports {

// Printed on request and also after a parsing error. A new report or option has to be added here
// by hand, as nothing ties this text to the parsers below; the customer reports supply their own
// part.
QString ReportUsage() {
  return QStringLiteral(
             "käyttö: porvali-admin [--home KANSIO] report NIMI [ehdot] [--format pdf|xlsx|csv|txt] --out TIEDOSTO\n"
             "\n"
             "Raportit:\n"
             "  visits          käyntiraportti (tapahtumat taulusta TILASTO)\n"
             "  products        tuoterekisteri\n"
             "  vatcodes        ALV-koodit\n"
             "  discounts       alennustaulukko\n"
             "  timegroups      aikaryhmät\n"
             "  customergroups  asiakasryhmät\n"
             "  postcodes       postinumeroluettelo\n"
             "  workcodes       työmääreet\n"
             "  worktime        työseuranta (tapahtumat taulusta TYOSEURA)\n"
             "  cardcounts      tilasto määristä (korttipaikat ja asiakasryhmät)\n"
             "  cards           korttiraportti\n"
             "  cardhistory     korttihistoria (muutetut kortit)\n"
             "  companies       yritysraportti (yritysten jäsenten käynnit)\n"
             "  companycards    yrityskorttien nimilista\n"
             "  customers       asiakasraportti (osoite ja puhelin)\n"
             "  labels          asiakastarrat, osoite-, eKirje- ja e-mail-tiedostot\n"
             "\n"
             "Ehdot (visits):\n"
             "  --mode all|day|customer   kaikki tapahtumat, summattuna päivittäin tai asiakkaittain (all)\n"
             "  --from PÄIVÄ              alkaen (tänään)\n"
             "  --to PÄIVÄ                asti (tänään)\n"
             "  --place KOODI             paikka\n"
             "  --customer NUMERO         asiakas\n"
             "  --card KORTTI             kortti (koko numero)\n"
             "  --group KOODI             asiakasryhmä\n"
             "  --class LUOKKA/ALALUOKKA  asiakkaan luokka\n"
             "\n"
             "Ehdot (worktime):\n"
             "  --mode counts|cards|corrections  työmääreiden yhteismäärät, korteittain, korteittain muutoskuittauksin "
             "(counts)\n"
             "  --from PÄIVÄ --to PÄIVÄ   aikaväli (tänään)\n"
             "  --card LYHYTNUMERO        kortti\n"
             "  --codes KOODI1/KOODI2     1. ja 2. työmääre\n"
             "  --hours normal|overtime   normaalit tunnit tai ylityötunnit (normal)\n"
             "  --events yes|no           päivittäiset vedot tulostetaan (yes)\n"
             "\n"
             "Ehdot (cards):\n"
             "  --mode all|valid|expired  kaikki, voimassa olevat tai vanhentuneet (all)\n"
             "  --place KOODI             paikka\n"
             "  --company NUMERO          yritys\n"
             "  --ends-by PÄIVÄ           voimassaolo päättyy viimeistään (vain valid)\n"
             "  --phones yes|no           puhelinnumerot (yes)\n"
             "  --without-holder yes|no   vain kortit, joilla ei asiakasta (no)\n"
             "\n"
             "Ehdot (cardhistory):\n"
             "  --select period|card|customer  kaikki aikavälin muutokset, kortti tai asiakas (period)\n"
             "  --from PÄIVÄ --to PÄIVÄ   aikaväli (tänään)\n"
             "  --card LYHYTNUMERO        kortti\n"
             "  --customer NUMERO         asiakas\n"
             "Ehdot (companies):\n"
             "  --company NUMERO          yritys (kaikki)\n"
             "  --from PÄIVÄ|none         alkaen (tänään; none: kaikki tapahtumat)\n"
             "  --to PÄIVÄ                asti (tänään)\n"
             "  --mode all|summed         kaikki tapahtumat tai summattuna (all)\n"
             "  --place KOODI,KOODI       paikat (kaikki)\n"
             "  --group KOODI,KOODI       yritysten asiakasryhmät (ne, joiden selitteessä on YRI)\n"
             "  --text TIEDOSTO           myös tekstitiedostona (RapYritys.txt)\n"
             "Ehdot (companycards):\n"
             "  --company NUMERO          yritys (kaikki)\n"
             "  --last-visit PÄIVÄ        vain kortit, joilla ei ole käyty tämän jälkeen\n") +
         CustomerReportUsage() +
         QStringLiteral(
             "\n"
             "PÄIVÄ: d.m.vvvv, vvvv-kk-pp, today tai yesterday.\n"
             "Muoto päätellään tiedoston päätteestä, kun --format puuttuu.\n");
}

namespace {

// Carries a message ready for the user. It doesn't derive from std::exception, so only a handler
// that names this type, or a catch-all, will stop it.
struct BadCriteria {
  QString text;
};

// Accepts the two words, then d.M.yyyy, then the ISO form. A day that doesn't exist, such as 31.2.
// of any year, fails both formats and is refused instead of being moved to a nearby date.
QDate ParseDay(const QString &text) {
  if (text == QLatin1String("today")) return Clock::today();
  if (text == QLatin1String("yesterday")) return Clock::today().addDays(-1);
  // The format takes days and months with or without a leading zero, so 1.3. and 01.03. before the
  // year mean the same day.
  QDate d = QDate::fromString(text, QStringLiteral("d.M.yyyy"));
  if (!d.isValid()) d = QDate::fromString(text, Qt::ISODate);
  if (!d.isValid()) throw BadCriteria{QStringLiteral("Virheellinen päivämäärä: %1").arg(text)};
  return d;
}

// Holds the criteria of every report handled here, but only the set that belongs to `name` is
// filled from the options and read afterwards. `list` is set only for register lists. `format` may
// be empty while options are read; once Parse has returned, it has a value and `out` is not empty.
struct Command {
  QString name, out;
  std::optional<Format> format;
  std::optional<ListReport> list;  // a register list instead of the visit report
  VisitCriteria visits;
  WorkTimeCriteria work;
  bool isWork() const { return name == QLatin1String("worktime"); }
  bool isCardCounts() const { return name == QLatin1String("cardcounts"); }
  CardReportCriteria cards;
  CardHistoryCriteria history;
  bool isCards() const { return name == QLatin1String("cards"); }
  bool isHistory() const { return name == QLatin1String("cardhistory"); }
};

// Takes only the two exact words, so a slip such as "y" or "Yes" is an error and not a silent
// "no". The option's name is passed in for the message.
bool YesNo(const QString &opt, const QString &value) {
  if (value != QLatin1String("yes") && value != QLatin1String("no"))
    throw BadCriteria{QStringLiteral("%1 on yes tai no: %2").arg(opt, value)};
  return value == QLatin1String("yes");
}

// The option parsers share one contract: false means the option doesn't belong to this report, and
// the caller words that error; a known option with a bad value throws here. Criteria that aren't
// given keep the defaults of their struct.
bool ParseCardOption(CardReportCriteria &c, const QString &opt, const QString &value) {
  // Place codes are put in upper case, so "p1" and "P1" select the same place. The company number
  // below is kept as typed.
  if (opt == QLatin1String("--place")) c.place = value.toUpper();
  else if (opt == QLatin1String("--company")) c.company = value;
  else if (opt == QLatin1String("--ends-by")) c.endsBy = ParseDay(value);
  else if (opt == QLatin1String("--phones")) c.phones = YesNo(opt, value);
  else if (opt == QLatin1String("--without-holder")) c.withoutHolder = YesNo(opt, value);
  else if (opt == QLatin1String("--mode")) {
    if (value == QLatin1String("all")) c.mode = CardReportMode::All;
    else if (value == QLatin1String("valid")) c.mode = CardReportMode::Valid;
    else if (value == QLatin1String("expired")) c.mode = CardReportMode::Expired;
    else throw BadCriteria{QStringLiteral("Tuntematon tulostustapa: %1").arg(value)};
  } else {
    return false;
  }
  return true;
}

// Only stores what was given: choosing "card" or "customer" doesn't check that the matching number
// came along, since options may arrive in any order.
bool ParseHistoryOption(CardHistoryCriteria &c, const QString &opt, const QString &value) {
  if (opt == QLatin1String("--from")) c.from = ParseDay(value);
  else if (opt == QLatin1String("--to")) c.to = ParseDay(value);
  else if (opt == QLatin1String("--card")) c.card = value.trimmed();
  else if (opt == QLatin1String("--customer")) c.customer = value;
  else if (opt == QLatin1String("--select")) {
    if (value == QLatin1String("period")) c.selection = HistorySelection::Period;
    else if (value == QLatin1String("card")) c.selection = HistorySelection::Card;
    else if (value == QLatin1String("customer")) c.selection = HistorySelection::Customer;
    else throw BadCriteria{QStringLiteral("Tuntematon valinta: %1").arg(value)};
  } else {
    return false;
  }
  return true;
}

// Reads one criterion of the work-time report; false when the option is not one of its.
bool ParseWorkOption(WorkTimeCriteria &w, const QString &opt, const QString &value) {
  if (opt == QLatin1String("--from")) w.from = ParseDay(value);
  else if (opt == QLatin1String("--to")) w.to = ParseDay(value);
  else if (opt == QLatin1String("--card")) w.card = value.trimmed();
  else if (opt == QLatin1String("--codes")) {
    const QStringList parts = value.split(QLatin1Char('/'));
    // Exactly one slash is required, but either side may be empty at this point: "A1/" gives first
    // code A1 and an empty second code. The combined check at the end of Parse then judges the
    // criteria as a whole.
    if (parts.size() != 2) throw BadCriteria{QStringLiteral("Työmääreet annetaan muodossa KOODI1/KOODI2: %1").arg(value)};
    w.firstCode = parts[0].trimmed();
    w.secondCode = parts[1].trimmed();
  } else if (opt == QLatin1String("--mode")) {
    if (value == QLatin1String("counts")) w.mode = WorkTimeMode::CodeCounts;
    else if (value == QLatin1String("cards")) w.mode = WorkTimeMode::PerCard;
    else if (value == QLatin1String("corrections")) w.mode = WorkTimeMode::PerCardWithCorrections;
    else throw BadCriteria{QStringLiteral("Tuntematon tulostustapa: %1").arg(value)};
  } else if (opt == QLatin1String("--hours")) {
    if (value == QLatin1String("normal")) w.hours = WorkHours::Normal;
    else if (value == QLatin1String("overtime")) w.hours = WorkHours::Overtime;
    else throw BadCriteria{QStringLiteral("Tuntematon tuntivalinta: %1").arg(value)};
  } else if (opt == QLatin1String("--events")) {
    if (value != QLatin1String("yes") && value != QLatin1String("no"))
      throw BadCriteria{QStringLiteral("--events on yes tai no: %1").arg(value)};
    w.listEvents = value == QLatin1String("yes");
  } else {
    return false;
  }
  return true;
}

// Checks the report name first, because it decides which options are legal. It then reads the
// options in pairs and at last tests what depends on all of them. An option given twice keeps its
// last value.
Command Parse(const QStringList &args) {
  Command c;
  if (args.isEmpty()) throw BadCriteria{QStringLiteral("Raportin nimi puuttuu.")};
  c.name = args[0];
  c.list = ListReportFromName(c.name);
  // A report added to Command needs its test here as well, or its name is turned down before any
  // option is read.
  if (c.name != QLatin1String("visits") && !c.list && !c.isWork() && !c.isCardCounts() && !c.isCards() && !c.isHistory())
    throw BadCriteria{QStringLiteral("Tuntematon raportti: %1").arg(c.name)};
  VisitCriteria &v = c.visits;
  // Today is set before the options are read, so a missing --from or --to means today. Giving only
  // an earlier --from yields a period from that day up to today.
  v.from = v.to = Clock::today();
  c.work.from = c.work.to = Clock::today();
  c.history.from = c.history.to = Clock::today();
  // Every option takes exactly one value, hence the step of two. With "visits --from" the option
  // stands at 1 and no argument 2 exists, so the missing value is reported instead of being read
  // past the end.
  for (int i = 1; i < args.size(); i += 2) {
    const QString &opt = args[i];
    if (i + 1 >= args.size()) throw BadCriteria{QStringLiteral("Arvo puuttuu: %1").arg(opt)};
    const QString value = args[i + 1];
    // Format and target file are tested before the branches by report, which makes them valid for
    // all reports parsed here.
    if (opt == QLatin1String("--format")) {
      c.format = FormatFromName(value);
      if (!c.format) throw BadCriteria{QStringLiteral("Tuntematon muoto: %1").arg(value)};
    } else if (opt == QLatin1String("--out")) c.out = value;
    else if (c.isCards()) {
      if (!ParseCardOption(c.cards, opt, value)) throw BadCriteria{QStringLiteral("Tuntematon valitsin: %1").arg(opt)};
    } else if (c.isHistory()) {
      if (!ParseHistoryOption(c.history, opt, value)) throw BadCriteria{QStringLiteral("Tuntematon valitsin: %1").arg(opt)};
    } else if (c.isWork()) {
      if (!ParseWorkOption(c.work, opt, value)) throw BadCriteria{QStringLiteral("Tuntematon valitsin: %1").arg(opt)};
    } else if (c.list || c.isCardCounts())
      throw BadCriteria{QStringLiteral("Luettelolla %1 ei ole ehtoja: %2").arg(c.name, opt)};
    else if (opt == QLatin1String("--from")) v.from = ParseDay(value);
    else if (opt == QLatin1String("--to")) v.to = ParseDay(value);
    else if (opt == QLatin1String("--place")) v.place = value.toUpper();
    else if (opt == QLatin1String("--customer")) v.customer = value;
    else if (opt == QLatin1String("--card")) v.card = value.trimmed();
    else if (opt == QLatin1String("--group")) v.group = value.toUpper();
    else if (opt == QLatin1String("--class")) {
      const QStringList parts = value.toUpper().split(QLatin1Char('/'));
      // Unlike the work codes, both halves must be filled in: "a/b" gives A and B, while "a/" is
      // refused. CheckCodes relies on this when it tests only the class for being empty.
      if (parts.size() != 2 || parts[0].isEmpty() || parts[1].isEmpty())
        throw BadCriteria{QStringLiteral("Luokka annetaan muodossa LUOKKA/ALALUOKKA: %1").arg(value)};
      v.classCode = parts[0];
      v.subclassCode = parts[1];
    } else if (opt == QLatin1String("--mode")) {
      if (value == QLatin1String("all")) v.mode = VisitMode::AllEvents;
      else if (value == QLatin1String("day")) v.mode = VisitMode::PerDay;
      else if (value == QLatin1String("customer")) v.mode = VisitMode::PerCustomer;
      else throw BadCriteria{QStringLiteral("Tuntematon tulostustapa: %1").arg(value)};
    } else {
      throw BadCriteria{QStringLiteral("Tuntematon valitsin: %1").arg(opt)};
    }
  }
  // Runs only after the loop, since the mode, codes and period may come in any order and are
  // judged together.
  if (c.isWork()) {
    const QString problem = CheckWorkTimeCriteria(c.work);
    if (!problem.isEmpty()) throw BadCriteria{problem};
  }
  if (c.out.isEmpty()) throw BadCriteria{QStringLiteral("Tiedosto puuttuu (--out).")};
  // An explicit --format wins over the file name. Without it, "lista.xlsx" gives the suffix
  // "xlsx"; a name with no suffix, or an unknown one, ends in the error below. The file must
  // therefore be checked first.
  if (!c.format) c.format = FormatFromName(QFileInfo(c.out).suffix());
  if (!c.format) throw BadCriteria{QStringLiteral("Muoto puuttuu (--format).")};
  return c;
}

// Codes that name nothing in the registers are typing errors, not empty reports.
void CheckCodes(db::Database &db, const VisitCriteria &v) {
  // Looks for one row with the full key. The last call passes class and subclass together, so a
  // subclass that exists only under another class is refused. Customer and card numbers are not
  // checked here.
  auto exists = [&](const char *table, const char *index, const QVariantList &key) {
    return db::Table(db, QString::fromLatin1(table)).findKey(QString::fromLatin1(index), key).has_value();
  };
  if (!v.place.isEmpty() && !exists("PANIMI", "Koodi", {v.place}))
    throw BadCriteria{QStringLiteral("Paikkaa %1 ei ole.").arg(v.place)};
  if (!v.group.isEmpty() && !exists("ASIRYHMA", "Koodi", {v.group}))
    throw BadCriteria{QStringLiteral("Asiakasryhmää %1 ei ole.").arg(v.group)};
  if (!v.classCode.isEmpty() && !exists("LUOKAT02", "PrimaryKey", {v.classCode, v.subclassCode}))
    throw BadCriteria{QStringLiteral("Luokkaa %1/%2 ei ole.").arg(v.classCode, v.subclassCode)};
}

// The visit report streams from the query into the file.
int WriteVisits(db::Database &db, const Command &c, const VisitReportOptions &options, QTextStream &out, QTextStream &err) {
  QString error;
  Streamed written;
  // No Report exists in memory here, so the title and row count for the closing message come back
  // through `written`. The lambda captures by reference, which is sound only because it is used
  // within this call.
  if (!WriteStreamed(
          *c.format, c.out, [&](ReportSink &sink) { StreamVisitReport(db, c.visits, options, sink); }, &error, &written)) {
    err << error << "\n";
    return 1;
  }
  out << QStringLiteral("%1: %2 riviä, %3\n").arg(written.title).arg(written.rows).arg(c.out);
  return 0;
}

}  // namespace

// Runs the caller's own way of connecting and reports a DbError as one line with the database
// alias. Other exceptions pass through. On false the message has already been written, so the
// caller only has to return its exit code.
bool ConnectForReport(db::Database &db, const std::function<void()> &connect, QTextStream &err) {
  try {
    connect();
    return true;
  } catch (const db::DbError &e) {
    err << db::connectFailureText(db.settings().alias, e.text()) << "\n";
    return false;
  }
}

int RunReportCommand(const QStringList &args, db::Database &db, const std::function<void()> &connect, QTextStream &out,
                     QTextStream &err) {
  // Help is looked for anywhere among the arguments and comes before everything else, so it works
  // without a valid report name or a database.
  if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
    out << ReportUsage();
    return 0;
  }
  // These two families have to be split off before Parse, which doesn't know their names and would
  // refuse them. value(0) gives an empty text when there are no arguments, and Parse then reports
  // the missing name.
  if (IsCompanyReport(args.value(0))) return RunCompanyReportCommand(args, db, connect, out, err);
  if (IsCustomerReport(args.value(0))) return RunCustomerReportCommand(args, db, connect, out, err);
  Command c;
  try {
    c = Parse(args);
  } catch (const BadCriteria &e) {
    // The usage text follows a parsing error only; criteria refused after the connection is open
    // get just their message.
    err << e.text << "\n" << ReportUsage();
    return 2;
  }
  if (!ConnectForReport(db, connect, err)) return 1;
  try {
    Report r;
    if (c.list) {
      r = BuildListReport(db, *c.list);
    } else if (c.isWork()) {
      r = BuildWorkTimeReport(db, c.work);
    } else if (c.isCardCounts()) {
      r = BuildCardCountReport(db, Clock::today());
    } else if (c.isCards()) {
      r = BuildCardReport(db, c.cards, Clock::today());
    } else if (c.isHistory()) {
      r = BuildCardHistoryReport(db, c.history);
    } else {
      // The codes can be checked only now, as the registers are in the database. It happens before
      // writing starts, so a mistyped code doesn't produce an output file.
      CheckCodes(db, c.visits);
      VisitReportOptions options;
      IniStore ini(AppHome::iniPath());
      options.cards = CardNumberSettings::read(ini);
      // Returns from inside the try block, so the handlers below still cover errors thrown while
      // visits are read.
      return WriteVisits(db, c, options, out, err);
    }
    QString error;
    if (!WriteReport(r, *c.format, c.out, &error)) {
      err << error << "\n";
      return 1;
    }
    out << QStringLiteral("%1: %2 riviä, %3\n").arg(r.title).arg(r.rows.size()).arg(c.out);
    return 0;
  } catch (const BadCriteria &e) {
    err << e.text << "\n";
    return 2;
  } catch (const db::DbError &e) {
    err << "VIRHE : " << e.text() << "\n";
    return 1;
  }
}

}  // namespace porvali::reports
