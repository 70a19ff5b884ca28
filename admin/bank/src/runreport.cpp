// The run report "Viitesiirron purku": one line per payment, its rows under it.
#include "clock.h"
#include "database.h"
#include "paymentrun.h"
#include "values.h"

namespace porvali::bank {
namespace {

// Borrows the report's own money formatting, because the amounts here go into text columns that
// would not format them.
QString euros(Cents c) {
  return reports::CellText(reports::Column({}, reports::ColumnKind::Money), QVariant::fromValue<qint64>(c));
}
// No leading zeros: 5 March 2024 gives 5.3.2024. An invalid date gives an empty cell.
QString day(const QDate &d) { return d.isValid() ? d.toString(QStringLiteral("d.M.yyyy")) : QString(); }

// The order must match the columns set in RunReport(). Columns stands last and so equals their
// number, which sizes every line.
enum Col { Reference, Archive, Booked, Amount, Saldo, Valid, Left, Customer, Outcome, Columns };

}  // namespace

// The database is read only for the organisation's details; all the lines come from `result`.
reports::Report RunReport(db::Database &db, const RunResult &result) {
  using reports::Column;
  reports::Report r;
  r.title = QStringLiteral("Viitesiirron purku");
  try {
    reports::ReadOrganisation(db, r);
  } catch (const db::DbError &) {
    // A run stopped because the database went away is still reported.
  }
  r.printed = Clock::now();
  if (!result.fileName.isEmpty()) r.criteriaLines << QStringLiteral("Tiedosto: ") + result.fileName;
  // Each arg() fills the lowest marker still open, so the order of the calls follows the numbers
  // and not the text: the count for Saldo is passed last and lands in %7, ahead of %5.
  r.criteriaLines << QStringLiteral(
                         "Kohdistettu %1, jo käsitelty %2, tuntematon viite %3, epäonnistui %4, "
                         "jäi saldoon %7, hylätty rivi %5, oikaisu ohitettu %6")
                         .arg(result.count(PaymentOutcome::Kind::Applied))
                         .arg(result.count(PaymentOutcome::Kind::AlreadyApplied))
                         .arg(result.count(PaymentOutcome::Kind::UnknownReference))
                         .arg(result.count(PaymentOutcome::Kind::Failed))
                         .arg(result.refused.size())
                         .arg(result.corrections)
                         .arg(result.count(PaymentOutcome::Kind::LeftInSaldo));
  r.criteriaLines << result.notes;
  // All are text columns because a payment and its rows share them with different contents: the
  // third holds a booking date on a payment line and a quantity on a row line.
  r.columns = {Column(QStringLiteral("Viite / rivi, paikka"), reports::ColumnKind::Text, 26),
               Column(QStringLiteral("Arkistotunnus / kortti"), reports::ColumnKind::Text, 22),
               Column(QStringLiteral("Kirjauspäivä / määrä"), reports::ColumnKind::Text, 14),
               Column(QStringLiteral("Summa"), reports::ColumnKind::Text, 12),
               Column(QStringLiteral("Saldo"), reports::ColumnKind::Text, 9),
               Column(QStringLiteral("Voimassa"), reports::ColumnKind::Text, 21),
               Column(QStringLiteral("Jäljellä"), reports::ColumnKind::Text, 8),
               Column(QStringLiteral("Asiakas"), reports::ColumnKind::Text, 26),
               Column(QStringLiteral("Virhe"), reports::ColumnKind::Text, 56)};
  // Amounts, dates and counts set as text are never broken over two lines.
  for (const int c : {int(Booked), int(Amount), int(Saldo), int(Valid), int(Left)}) r.columns[c].keepWhole = true;
  for (const PaymentOutcome &o : result.payments) {
    // Cells not set stay empty; a payment line has no validity or visits left, as these belong to
    // its rows.
    reports::Cells line(Columns);
    line[Reference] = o.reference;
    line[Archive] = o.payment.archive;
    line[Booked] = day(o.payment.booked);
    line[Amount] = euros(o.payment.amount);
    line[Saldo] = o.saldo ? euros(*o.saldo) : QString();
    const QString shown = db::shownNumber(o.customerNo);
    // Without a name the number stands alone, with no trailing space.
    line[Customer] = o.customerName.isEmpty() ? shown : shown + QLatin1Char(' ') + o.customerName;
    line[Outcome] = o.outcome;
    r.addRow(line);
    for (const RowOutcome &ro : o.rows) {
      reports::Cells row(Columns);
      // The two leading spaces indent the row under its payment. Place and name are filled in one
      // call, so a percent sign in the place is not taken for a marker.
      row[Reference] = QStringLiteral("  %1 %2 %3").arg(ro.rowNo).arg(ro.place, ro.placeName);
      row[Archive] = ro.cardShort;
      row[Booked] = QString::number(ro.quantity);
      row[Amount] = euros(ro.price);
      // One valid date is enough: with only an end date the cell starts with the dash.
      if (ro.start.isValid() || ro.end.isValid()) row[Valid] = day(ro.start) + QStringLiteral(" - ") + day(ro.end);
      // Zero visits left is printed as 0; the cell is blank only when there is no count.
      if (ro.left) row[Left] = QString::number(*ro.left);
      row[Outcome] = ro.outcome;
      r.addRow(row);
    }
  }
  // Refused records have no payment to show, so the first column gives the record's line instead,
  // such as "Rivi 17", and the last one the reason.
  for (const RefusedRecord &x : result.refused) {
    reports::Cells line(Columns);
    line[Reference] = QStringLiteral("Rivi %1").arg(x.line);
    line[Archive] = QStringLiteral("Hylätty");
    line[Outcome] = x.reason;
    r.addRow(line);
  }
  return r;
}

}  // namespace porvali::bank
