#include "companyreport.h"

#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSaveFile>
#include <QTextStream>

#include "apphome.h"
#include "money.h"
#include "clock.h"
#include "codepage.h"
#include "database.h"
#include "ini.h"
#include "settingkeys.h"
#include "reportcli.h"
#include "reportwriters.h"
#include "table.h"
#include "values.h"
#include "visitreport.h"

namespace porvali::reports {

namespace {

qint64 cents(const db::Row &r, const char *field) {
  return cardrules::Money::fromStored(r.value(QString::fromLatin1(field))).cents();
}

// Names by key, read once per run.
class Names {
 public:
  Names(db::Database &db, const char *table, const char *key, const char *field)
      : t_(db, QString::fromLatin1(table)), key_(QString::fromLatin1(key)), field_(QString::fromLatin1(field)) {}
  QString operator()(const QString &k) {
    auto it = cache_.find(k);
    if (it != cache_.end()) return *it;
    const auto row = t_.findKey(key_, {k});
    return *cache_.insert(k, row ? row->text(field_) : QString());
  }

 private:
  db::Table t_;
  QString key_, field_;
  QHash<QString, QString> cache_;
};

}  // namespace

QStringList DefaultCompanyGroups(db::Database &db) {
  QStringList groups;
  for (const db::Row &g : db::Table(db, QStringLiteral("ASIRYHMA")).range(QStringLiteral("Koodi"), {}, {}))
    if (g.text(QStringLiteral("Selite")).contains(QStringLiteral("YRI"), Qt::CaseInsensitive))
      groups << g.text(QStringLiteral("Koodi"));
  return groups;
}

CompanyVisits CollectCompanyVisits(db::Database &db, const CompanyCriteria &c, const CardNumberSettings &cards) {
  CompanyVisits result;
  result.mode = c.mode;
  const QDate to = c.to.isValid() ? c.to : Clock::today();
  result.periodText = c.from.isValid()
                          ? c.from.toString(QStringLiteral("d.M.yyyy")) + QLatin1Char('-') + to.toString(QStringLiteral("d.M.yyyy"))
                          : QStringLiteral("Ei valittu");
  const QStringList groups = c.groups ? *c.groups : DefaultCompanyGroups(db);
  Names customerName(db, "ASIAKAS", "AsNo", "AsNimi"), customerGroup(db, "ASIAKAS", "AsNo", "AsRyhma"),
      placeName(db, "PANIMI", "Koodi", "Selite");
  QMap<QString, CompanyBlock> blocks;            // by stored company number
  QHash<QString, int> summed;                    // company, customer, place -> row
  auto take = [&](const db::Row &e) {
    const QString company = e.text(QStringLiteral("TapYriNro"));
    if (company.trimmed().isEmpty()) return true;
    const QString place = e.text(QStringLiteral("TapPaikka"));
    if (c.places && !c.places->contains(place)) return true;
    if (!groups.contains(customerGroup(company))) return true;
    const int weight = e.isNull(QStringLiteral("TapVara")) ? 1 : e.toInt(QStringLiteral("TapVara"));
    CompanyBlock &b = blocks[company];
    if (b.number.isEmpty()) {
      b.number = db::shownNumber(company);
      b.name = customerName(company);
    }
    b.visits += weight;
    const QString customer = e.text(QStringLiteral("TapAsiNro"));
    if (c.mode == CompanyMode::Summed) {
      if (customer.trimmed().isEmpty()) return true;
      const QString key = company + QChar(0x1F) + customer + QChar(0x1F) + place;
      auto it = summed.find(key);
      if (it == summed.end()) {
        CompanyVisitRow r;
        r.card = CardDisplayForm(e.text(QStringLiteral("TapKortti")), cards);
        r.customerNo = db::shownNumber(customer);
        r.customerName = customerName(customer);
        r.placeName = placeName(place);
        it = summed.insert(key, b.rows.size());
        b.rows.append(r);
      }
      CompanyVisitRow &r = b.rows[*it];
      r.count += weight;
      r.companyCents += cents(e, "TapYriSum");
      b.cents += cents(e, "TapYriSum");
      return true;
    }
    CompanyVisitRow r;
    r.card = CardDisplayForm(e.text(QStringLiteral("TapKortti")), cards);
    r.customerNo = db::shownNumber(customer);
    r.customerName = customerName(customer);
    r.placeName = placeName(place);
    r.date = e.date(QStringLiteral("TapPvm"));
    r.time = e.time(QStringLiteral("TapAika"));
    r.count = weight;
    r.companyCents = cents(e, "TapYriSum");
    b.cents += r.companyCents;
    b.rows.append(r);
    return true;
  };
  db::Table visits(db, QStringLiteral("TILASTO"));
  if (!c.company.trimmed().isEmpty()) {
    const QString company = db::storedNumber(db::shownNumber(c.company));
    if (c.from.isValid())
      visits.scan(QStringLiteral("TapYriNro;TapPvm;TapAika"), {company, c.from}, {company, to}, take);
    else
      visits.scan(QStringLiteral("TapYriNro;TapPvm;TapAika"), {company}, {company}, take);
  } else if (c.from.isValid()) {
    visits.scan(QStringLiteral("TapPvm;TapAika"), {c.from}, {to}, take);
  } else {
    visits.scan(QStringLiteral("TapPvm;TapAika"), {}, {}, take);
  }
  for (CompanyBlock &b : blocks) {
    // By customer, then date and time, as the rows are listed.
    std::stable_sort(b.rows.begin(), b.rows.end(), [](const CompanyVisitRow &x, const CompanyVisitRow &y) {
      if (x.customerNo != y.customerNo) return x.customerNo.rightJustified(15) < y.customerNo.rightJustified(15);
      if (x.date != y.date) return x.date < y.date;
      return x.time < y.time;
    });
    result.visits += b.visits;
    result.cents += b.cents;
    result.companies.append(b);
  }
  return result;
}

Report CompanyVisitReport(db::Database &db, const CompanyVisits &v) {
  Report r;
  r.title = QStringLiteral("Yritysraportti");
  ReadOrganisation(db, r);
  r.printed = Clock::now();
  const bool summed = v.mode == CompanyMode::Summed;
  r.criteriaLines << (summed ? QStringLiteral("Summattu") : QStringLiteral("Kaikki tapahtumat"))
                  << QStringLiteral("Ajalta: ") + v.periodText;
  r.columns = {Column(QStringLiteral("Kortti"), ColumnKind::Text, 10), Column(QStringLiteral("Asiakas"), ColumnKind::Text, 32),
               Column(QStringLiteral("Paikka"), ColumnKind::Text, 15),
               Column(summed ? QStringLiteral("Määrä") : QStringLiteral("Päivä"), ColumnKind::Text, 10),
               Column(summed ? QString() : QStringLiteral("Kello"), ColumnKind::Text, 8),
               Column(QStringLiteral("Kpl"), ColumnKind::Integer, 6), Column(QStringLiteral("Hinta"), ColumnKind::Money, 10)};
  for (const CompanyBlock &b : v.companies) {
    r.addRow({b.number, b.name});
    for (const CompanyVisitRow &x : b.rows)
      r.addRow({x.card, (x.customerNo + QLatin1Char(' ') + x.customerName).trimmed(), x.placeName,
                summed ? QString() : x.date.toString(QStringLiteral("d.M.yyyy")),
                summed ? QString() : x.time.toString(QStringLiteral("hh:mm:ss")), x.count,
                QVariant::fromValue<qint64>(x.companyCents)});
    r.addRow({QStringLiteral("Yhteensä:"), QStringLiteral("%1 kpl").arg(b.visits), {}, {}, {}, {},
              QVariant::fromValue<qint64>(b.cents)});
    r.addRow({});
  }
  r.addRow({{}, QStringLiteral("Yhteenveto")});
  r.addRow({{}, QStringLiteral("Yrityksiä yhteensä %1 kpl").arg(v.companies.size())});
  r.addRow({{}, QStringLiteral("Käyntejä yhteensä %1 kpl").arg(v.visits)});
  r.totals = Cells(r.columns.size());
  r.totals[1] = QStringLiteral("Summa yhteensä");
  r.totals[6] = QVariant::fromValue<qint64>(v.cents);
  return r;
}

QByteArray CompanyVisitText(const CompanyVisits &v, const QString &orgName1, const QString &orgName2,
                            const QDate &printed, int pageLength) {
  QString text;
  int lines = 0, page = 0;
  const bool summed = v.mode == CompanyMode::Summed;
  const QString modeText = summed ? QStringLiteral("Summattu") : QStringLiteral("Kaikki tapahtumat");
  auto line = [&](const QString &s) {
    text += QStringLiteral("     ") + s + QStringLiteral("\r\n");
    ++lines;
  };
  auto header = [&] {
    ++page;
    lines = 0;
    line(orgName1.leftJustified(24, QLatin1Char(' '), true) + QStringLiteral("YRITYSRAPORTTI/") +
         modeText.leftJustified(19, QLatin1Char(' '), true) + printed.toString(QStringLiteral("dd.MM.yyyy")));
    line(orgName2.leftJustified(40, QLatin1Char(' '), true) + QString(18, QLatin1Char(' ')) + QStringLiteral("Sivu: ") +
         QString::number(page).rightJustified(3));
    line(QStringLiteral("Numero     Nimi ") + QString(20, QLatin1Char(' ')) +
         (summed ? QStringLiteral(" Paikka     Määrä ") : QStringLiteral(" Paikka     Päivä      Klo")));
    line(QString(73, QLatin1Char('-')));
  };
  for (const CompanyBlock &b : v.companies) {
    header();
    line(b.name.leftJustified(35, QLatin1Char(' '), true) + QStringLiteral("  Ajalta: ") + v.periodText);
    line(QString(35, QLatin1Char('-')));
    for (const CompanyVisitRow &x : b.rows) {
      if (lines > pageLength) {
        text += QLatin1Char('\f');
        header();
      }
      QString s = x.card.leftJustified(10, QLatin1Char(' '), true) + QLatin1Char(' ') +
                  x.customerName.leftJustified(25, QLatin1Char(' '), true) + QLatin1Char(' ') +
                  x.placeName.leftJustified(10, QLatin1Char(' '), true) + QLatin1Char(' ');
      s += summed ? QString::number(x.count).rightJustified(5)
                  : x.date.toString(QStringLiteral("dd.MM.yyyy")).leftJustified(10) + QLatin1Char(' ') +
                        x.time.toString(QStringLiteral("hh:mm"));
      line(s);
    }
    line(QString(35, QLatin1Char('-')));
    line(QStringLiteral("Yhteensä: %1 kpl.").arg(b.visits));
    text += QLatin1Char('\f');
  }
  return toCp1252(text);
}

Report CompanyCardList(db::Database &db, const CompanyCardCriteria &c, const CardNumberSettings &cards) {
  Report r;
  r.title = QStringLiteral("Yritysraportti");
  ReadOrganisation(db, r);
  r.printed = Clock::now();
  r.criteriaLines << QStringLiteral("Yrityksen kortit");
  if (c.lastVisit.isValid()) r.criteriaLines << QStringLiteral("Viimeksi käyty: ") + c.lastVisit.toString(QStringLiteral("d.M.yyyy"));
  r.columns = {Column(QStringLiteral("Kortti"), ColumnKind::Text, 12), Column(QStringLiteral("Asiakas"), ColumnKind::Text, 10),
               Column(QStringLiteral("Nimi"), ColumnKind::Text, 30), Column(QStringLiteral("Osoite"), ColumnKind::Text, 30),
               Column(QStringLiteral("Postitoimipaikka"), ColumnKind::Text, 25)};
  db::Table cardTable(db, QStringLiteral("KORTTI")), rights(db, QStringLiteral("KORTTIPA")),
      customers(db, QStringLiteral("ASIAKAS"));
  Names companyName(db, "ASIAKAS", "AsNo", "AsNimi");
  // Every company number, whatever characters it holds: no range of first and last names.
  QList<db::Row> list;
  if (c.company.trimmed().isEmpty())
    list = cardTable.range(QStringLiteral("YrNo"), {}, {});
  else
    list = cardTable.rowsWithKey(QStringLiteral("YrNo"), {db::storedNumber(db::shownNumber(c.company))});
  QMap<QString, QList<Cells>> byCompany;
  for (const db::Row &card : list) {
    const QString company = card.text(QStringLiteral("YrNo"));
    if (company.trimmed().isEmpty()) continue;
    const QString shortNo = card.text(QStringLiteral("KorttiLyh"));
    if (c.lastVisit.isValid()) {
      bool usedAfter = false;
      for (const db::Row &p : rights.rowsWithKey(QStringLiteral("KorttiLyh"), {shortNo}))
        if (p.date(QStringLiteral("KayPvm")).isValid() && p.date(QStringLiteral("KayPvm")) > c.lastVisit) usedAfter = true;
      if (usedAfter) continue;
    }
    const QString asNo = card.text(QStringLiteral("AsNo"));
    Cells row{CardDisplayForm(card.text(QStringLiteral("KorttiNro")), cards), db::shownNumber(asNo)};
    if (const auto a = customers.findKey(QStringLiteral("AsNo"), {asNo})) {
      const QString street = a->text(QStringLiteral("KatuOsoite1")).isEmpty() ? a->text(QStringLiteral("KatuOsoite2"))
                                                                               : a->text(QStringLiteral("KatuOsoite1"));
      row << a->text(QStringLiteral("AsNimi")) << street
          << (a->text(QStringLiteral("PostiToimiPaikka")) + QLatin1Char(' ') + a->text(QStringLiteral("PostiNo"))).trimmed();
    }
    byCompany[company].append(row);
  }
  int holders = 0;
  for (auto it = byCompany.begin(); it != byCompany.end(); ++it) {
    r.addRow({db::shownNumber(it.key()), {}, companyName(it.key())});
    for (const Cells &row : *it) r.addRow(row);
    r.addRow({QStringLiteral("Yhteensä:"), QStringLiteral("%1 kpl").arg(it->size())});
    r.addRow({});
    holders += it->size();
  }
  r.addRow({{}, {}, QStringLiteral("Yhteenveto")});
  r.addRow({{}, {}, QStringLiteral("Yrityksiä yhteensä: %1").arg(byCompany.size())});
  r.addRow({{}, {}, QStringLiteral("Asiakkaita yhteensä: %1").arg(holders)});
  return r;
}

// ------------------------------------------------------------------ command line

bool IsCompanyReport(const QString &name) {
  return name == QLatin1String("companies") || name == QLatin1String("companycards");
}

namespace {

struct Bad {
  QString text;
};

QDate day(const QString &text) {
  if (text == QLatin1String("today")) return Clock::today();
  if (text == QLatin1String("yesterday")) return Clock::today().addDays(-1);
  QDate d = QDate::fromString(text, QStringLiteral("d.M.yyyy"));
  if (!d.isValid()) d = QDate::fromString(text, Qt::ISODate);
  if (!d.isValid()) throw Bad{QStringLiteral("Virheellinen päivämäärä: %1").arg(text)};
  return d;
}

}  // namespace

int RunCompanyReportCommand(const QStringList &args, db::Database &db, const std::function<void()> &connect,
                            QTextStream &out, QTextStream &err) {
  const bool cardList = args.value(0) == QLatin1String("companycards");
  CompanyCriteria visits;
  visits.from = visits.to = Clock::today();
  CompanyCardCriteria cardsCriteria;
  QString outPath, textPath;
  std::optional<Format> format;
  try {
    for (int i = 1; i < args.size(); i += 2) {
      const QString &opt = args[i];
      if (i + 1 >= args.size()) throw Bad{QStringLiteral("Arvo puuttuu: %1").arg(opt)};
      const QString value = args[i + 1];
      if (opt == QLatin1String("--out")) outPath = value;
      else if (opt == QLatin1String("--format") && !(format = FormatFromName(value))) throw Bad{QStringLiteral("Tuntematon muoto: %1").arg(value)};
      else if (opt == QLatin1String("--format")) continue;
      else if (opt == QLatin1String("--company")) visits.company = cardsCriteria.company = value;
      else if (cardList && opt == QLatin1String("--last-visit")) cardsCriteria.lastVisit = day(value);
      else if (cardList) throw Bad{QStringLiteral("Tuntematon valitsin: %1").arg(opt)};
      else if (opt == QLatin1String("--from")) visits.from = value == QLatin1String("none") ? QDate() : day(value);
      else if (opt == QLatin1String("--to")) visits.to = day(value);
      else if (opt == QLatin1String("--place")) visits.places = value.toUpper().split(QLatin1Char(','), Qt::SkipEmptyParts);
      else if (opt == QLatin1String("--group")) visits.groups = value.toUpper().split(QLatin1Char(','), Qt::SkipEmptyParts);
      else if (opt == QLatin1String("--text")) textPath = value;
      else if (opt == QLatin1String("--mode")) {
        if (value == QLatin1String("all")) visits.mode = CompanyMode::AllEvents;
        else if (value == QLatin1String("summed")) visits.mode = CompanyMode::Summed;
        else throw Bad{QStringLiteral("Tuntematon tulostustapa: %1").arg(value)};
      } else throw Bad{QStringLiteral("Tuntematon valitsin: %1").arg(opt)};
    }
    if (outPath.isEmpty() && textPath.isEmpty()) throw Bad{QStringLiteral("Tiedosto puuttuu (--out).")};
    if (!outPath.isEmpty() && !format) format = FormatFromName(QFileInfo(outPath).suffix());
    if (!outPath.isEmpty() && !format) throw Bad{QStringLiteral("Muoto puuttuu (--format).")};
  } catch (const Bad &b) {
    err << b.text << "\n" << ReportUsage();
    return 2;
  }
  try {
    connect();
    IniStore ini(AppHome::iniPath());
    const CardNumberSettings cards = CardNumberSettings::read(ini);
    Report r;
    if (cardList) {
      r = CompanyCardList(db, cardsCriteria, cards);
    } else {
      const CompanyVisits v = CollectCompanyVisits(db, visits, cards);
      r = CompanyVisitReport(db, v);
      if (!textPath.isEmpty()) {
        const int pageLength = ini.readNumber(key::Defaults::PageLength);
        QSaveFile f(textPath);
        if (!f.open(QIODevice::WriteOnly) ||
            f.write(CompanyVisitText(v, r.orgName1, r.orgName2, Clock::today(), pageLength)) < 0 || !f.commit()) {
          err << QStringLiteral("Tiedostoa %1 ei voi kirjoittaa.\n").arg(textPath);
          return 1;
        }
        out << QStringLiteral("%1: %2\n").arg(r.title, textPath);
      }
    }
    if (!outPath.isEmpty()) {
      QString error;
      if (!WriteReport(r, *format, outPath, &error)) {
        err << error << "\n";
        return 1;
      }
      out << QStringLiteral("%1: %2 riviä, %3\n").arg(r.title).arg(r.rows.size()).arg(outPath);
    }
    return 0;
  } catch (const db::DbError &e) {
    err << "VIRHE : " << e.text() << "\n";
    return 1;
  }
}

}  // namespace porvali::reports
