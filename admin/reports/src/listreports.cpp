/*
 * Turns a code table into a printable Report, for a register list picked by enum value or
 * command-line name. BuildListReport fills in the organisation names and the print time, then
 * hands the Report to one builder. Each builder sets the title and columns before it adds rows,
 * because addRow cuts a row to the columns that exist by then. Codes become descriptions through
 * hashes read in full before the main table is walked, so no row needs a query of its own.
 */
#include "listreports.h"

#include <QHash>
#include <QTime>

#include "clock.h"
#include "cardrules.h"
#include "finnishnumber.h"
#include "table.h"

namespace porvali::reports {

namespace {

using db::Row;
using db::Table;
using K = ColumnKind;

// Serves both directions of the name lookup, so a name and its enum value can't drift apart. A
// list added to the enum needs a line here, or the command line refuses its name, and a case in
// BuildListReport.
const struct {
  ListReport list;
  const char *name;
} kNames[] = {{ListReport::TimeGroups, "timegroups"}, {ListReport::CustomerGroups, "customergroups"},
              {ListReport::PostCodes, "postcodes"},   {ListReport::Products, "products"},
              {ListReport::Discounts, "discounts"},   {ListReport::VatCodes, "vatcodes"},
              {ListReport::WorkCodes, "workcodes"}};

// Two empty bounds leave the range open at both ends, so the whole table comes back in the order
// of `index`. That is also the order of the printed rows, as nothing sorts them afterwards.
QList<Row> All(db::Database &db, const char *table, const char *index) {
  return Table(db, QString::fromLatin1(table)).range(QString::fromLatin1(index), {}, {});
}

// Code -> description of a code table.
QHash<QString, QString> Descriptions(db::Database &db, const char *table, const char *index, const char *key,
                                     const char *text) {
  QHash<QString, QString> out;
  // A code that occurs twice keeps the description read last, since insert replaces the earlier
  // one.
  for (const Row &r : All(db, table, index)) out.insert(r.text(QString::fromLatin1(key)), r.text(QString::fromLatin1(text)));
  return out;
}

// Joins the two ends of a period. One open end still shows the dash, so a start of 08:00 without
// an end gives "08:00 - "; the cell is empty only when both ends are.
QString Two(const QString &a, const QString &b) {
  if (a.isEmpty() && b.isEmpty()) return {};
  return a + QStringLiteral(" - ") + b;
}

void Products(db::Database &db, Report &r) {
  r.title = QStringLiteral("Tuoterekisteri");
  r.columns = {{QStringLiteral("Koodi  /  Viiva"), K::Text, 30},
               {QStringLiteral("Tuote"), K::Text, 35},
               {QStringLiteral("Hinta"), K::Money, 10},
               {QStringLiteral("Alv"), K::Text, 20},
               {QStringLiteral("Osallistuuko yritys"), K::Text, 8}};
  const auto vat = Descriptions(db, "KASALV", "IDXKoodi", "AlvKoodi", "AlvSelite");
  for (const Row &p : All(db, "KASTUOTE", "TNimi")) {
    QString code = p.text(QStringLiteral("TKoodi"));
    if (!p.text(QStringLiteral("TViivakoodi")).isEmpty())
      code += QStringLiteral(" / ") + p.text(QStringLiteral("TViivakoodi"));
    // A Money cell holds whole hundredths, so a price of 12.5 is stored as 1250 and printed as
    // 12,50. An unscaled 12 would be printed as 0,12.
    r.addRow({code, p.text(QStringLiteral("TNimi")), ToScaled(p.toDouble(QStringLiteral("THinta")), 2),
              vat.value(p.text(QStringLiteral("TAlvKo"))),
              p.toInt(QStringLiteral("TYriOsallistuu")) == 1 ? QStringLiteral("Kyllä") : QStringLiteral("Ei")});
  }
}

// The percentage borrows the Money kind for its two decimals: 25.5 becomes 2550 and prints as
// 25,50. No totals are asked for here, so percentages are not summed.
void VatCodes(db::Database &db, Report &r) {
  r.title = QStringLiteral("ALV-Koodit");
  r.columns = {{QStringLiteral("Koodi"), K::Text, 5},
               {QStringLiteral("Selite"), K::Text, 35},
               {QStringLiteral("Alv %"), K::Money, 8}};
  for (const Row &v : All(db, "KASALV", "IDXKoodi"))
    r.addRow({v.text(QStringLiteral("AlvKoodi")), v.text(QStringLiteral("AlvSelite")),
              ToScaled(v.toDouble(QStringLiteral("AlvPros")), 2)});
}

void Discounts(db::Database &db, Report &r) {
  r.title = QStringLiteral("Alennustalukko");
  r.columns = {{QStringLiteral("Koodi"), K::Text, 14},  {QStringLiteral("Tuote"), K::Text, 10},
               {QStringLiteral("Tuote"), K::Text, 20},  {QStringLiteral("As.ryhmä"), K::Text, 16},
               {QStringLiteral("Luokka"), K::Text, 24}, {QStringLiteral("Voimassa"), K::Text, 23},
               {QStringLiteral("Kello"), K::Text, 13},  {QStringLiteral("Alennus"), K::Text, 12}};
  const auto products = Descriptions(db, "KASTUOTE", "IDXKoodi", "TKoodi", "TNimi");
  const auto groups = Descriptions(db, "ASIRYHMA", "Koodi", "Koodi", "Selite");
  const auto classes = Descriptions(db, "LUOKAT01", "PrimaryKey", "Koodi", "Selite");
  // A subclass is looked up by class and subclass together, joined with a semicolon, so the same
  // subclass code under two classes keeps two descriptions.
  QHash<QString, QString> subclasses;
  for (const Row &s : All(db, "LUOKAT02", "PrimaryKey"))
    subclasses.insert(s.text(QStringLiteral("Luokka01")) + QLatin1Char(';') + s.text(QStringLiteral("Koodi")),
                      s.text(QStringLiteral("Selite")));
  for (const Row &d : All(db, "SALDOALE", "Tuote;AsRyhma;Luokka01;Luokka02;VoimAlkaen")) {
    const QString cls = d.text(QStringLiteral("Luokka01")), sub = d.text(QStringLiteral("Luokka02"));
    // The arrow appears as soon as either code is set; a code without a description leaves its
    // side of the arrow empty.
    const QString classText = cls.isEmpty() && sub.isEmpty() ? QString()
                                                             : classes.value(cls) + QStringLiteral(" --> ") +
                                                                   subclasses.value(cls + QLatin1Char(';') + sub);
    auto day = [&](const char *f) { return d.dateTime(QString::fromLatin1(f)).date().toString(QStringLiteral("d.M.yyyy")); };
    auto clock = [&](const char *f) { return d.time(QString::fromLatin1(f)).toString(QStringLiteral("hh:mm")); };
    // Type 1 is a sum in euros from AleSumma; other types show a percentage worked out from
    // Hintakerroin. The unit changes from row to row, so the cell is finished text in a Text
    // column.
    const bool amount = d.toInt(QStringLiteral("Tyyppi")) == 1;
    const QString discount =
        amount ? cardrules::Money::fromStored(d.value(QStringLiteral("AleSumma"))).text() + QStringLiteral(" Eur")
               : FormatScaled(ToScaled(cardrules::discountMultiplier(d.value(QStringLiteral("Hintakerroin"))), 2), 2) +
                     QStringLiteral(" %");
    r.addRow({d.text(QStringLiteral("ID")), d.text(QStringLiteral("Tuote")), products.value(d.text(QStringLiteral("Tuote"))),
              groups.value(d.text(QStringLiteral("AsRyhma"))), classText, Two(day("VoimAlkaen"), day("VoimAsti")),
              Two(clock("KloAlkaen"), clock("KloAsti")), discount});
  }
}

void TimeGroups(db::Database &db, Report &r) {
  r.title = QStringLiteral("Aikaryhmä");
  r.columns = {{QStringLiteral("Ryhmä"), K::Text, 30},
               {QStringLiteral("Päivä"), K::Text, 20},
               {QStringLiteral("Alkuaika"), K::Time, 8},
               {QStringLiteral("Loppuaika"), K::Time, 8}};
  const auto groups = Descriptions(db, "ARNIMI", "Koodi", "Koodi", "Selite");
  const auto days = Descriptions(db, "PVNIMI", "Koodi", "Koodi", "Selite");
  for (const Row &t : All(db, "AIKARYH", "AikaRyhma;PvNro;AlkuAika")) {
    const QString g = t.text(QStringLiteral("AikaRyhma")), d = t.text(QStringLiteral("PvNro"));
    // A group or day without a description shows its bare code, so the row can still be
    // identified. The times go in as QTime, which CellText formats for a Time column.
    r.addRow(
        {groups.value(g, g), days.value(d, d), t.time(QStringLiteral("AlkuAika")), t.time(QStringLiteral("LoppuAika"))});
  }
}

// Serves the lists that need no lookups. `fields` pairs a database field with its caption, and
// `widths` must have an entry for each pair, as both are read by the same index.
void CodeList(db::Database &db, Report &r, const QString &title, const char *table, const char *index,
              const QList<QPair<const char *, const char *>> &fields, const QList<int> &widths) {
  r.title = title;
  for (int i = 0; i < fields.size(); ++i) r.columns.append({QString::fromUtf8(fields[i].second), K::Text, widths[i]});
  for (const Row &row : All(db, table, index)) {
    Cells cells;
    for (const auto &f : fields) cells.append(row.text(QString::fromLatin1(f.first)).trimmed());
    r.addRow(cells);
  }
}

}  // namespace

// The match is exact and case-sensitive; an unknown name gives nullopt, which the command line
// uses to tell register lists from other reports.
std::optional<ListReport> ListReportFromName(const QString &name) {
  for (const auto &n : kNames)
    if (name == QLatin1String(n.name)) return n.list;
  return std::nullopt;
}

QString ListReportName(ListReport list) {
  for (const auto &n : kNames)
    if (n.list == list) return QString::fromLatin1(n.name);
  return {};
}

Report BuildListReport(db::Database &db, ListReport list) {
  Report r;
  ReadOrganisation(db, r);
  r.printed = Clock::now();
  // There is no default branch, so a compiler that checks enum switches can point out a list
  // without a case.
  switch (list) {
    case ListReport::Products: Products(db, r); break;
    case ListReport::VatCodes: VatCodes(db, r); break;
    case ListReport::Discounts: Discounts(db, r); break;
    case ListReport::TimeGroups: TimeGroups(db, r); break;
    case ListReport::CustomerGroups:
      CodeList(db, r, QStringLiteral("Asiakasryhmä"), "ASIRYHMA", "Koodi", {{"Koodi", "Koodi"}, {"Selite", "Selite"}},
               {5, 35});
      break;
    case ListReport::PostCodes:
      CodeList(db, r, QStringLiteral("Postinumeroluettelo"), "POSTINRO", "PostiToimiPaikka",
               {{"PostiNo", "Numero"}, {"PostiToimiPaikka", "Toimipaikka"}}, {6, 25});
      break;
    case ListReport::WorkCodes:
      CodeList(db, r, QStringLiteral("Työmääreet"), "TYOMAARE", "Koodi", {{"Koodi", "Koodi"}, {"Selite", "Selite"}},
               {5, 30});
      break;
  }
  return r;
}

}  // namespace porvali::reports
