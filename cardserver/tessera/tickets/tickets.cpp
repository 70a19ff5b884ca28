/*
 * Turns tickets, receipts and cash tickets into printer lines and sends them one at a time as a
 * timer ticks. A job's printer row gives the address and the option bits that decide which lines
 * are built; each line then joins a shared queue with its origin and sender. Lines are built in
 * full before they are queued, so a database error leaves no partial printout behind. A cash
 * ticket is an entry ticket filled from a stored definition and a shift lookup, and it also starts
 * the timer. Each tick removes one line, sends it and restarts the timer while more are waiting.
 */
#include "tickets.h"

#include <QLocale>
#include <QTimer>
#include <algorithm>

#include "answerwriter.h"
#include "clock.h"
#include "codepage.h"
#include "database.h"
#include "param.h"
#include "reservations.h"
#include "table.h"

namespace porvali {
namespace {

const QChar ESC(27), GS(29), LF(10);

// One printer byte as station text.
QString byteChar(int value) { return fromCp1252(QByteArray(1, char(std::clamp(value, 0, 255)))); }

// The high half of the byte sets the width and the low half the height, each one less than the
// factor: 17 is 0x11, double both ways, 34 is 0x22, triple both ways, and 1 is double height.
// Callers send 0 after the text to return to normal size.
QString charSize(int n) { return QString(GS) + QLatin1Char('!') + byteChar(n); }
// The count goes out as one raw byte, held to 0-255 by byteChar. Callers may pass a character for
// its value: 'F' feeds 70 and '2' feeds 50.
QString feed(int dots) { return QString(ESC) + QLatin1Char('J') + byteChar(dots); }
QString emphasis(bool on) { return QString(ESC) + QLatin1Char('G') + byteChar(on ? 1 : 0); }

QString dateText(const QDate &d) { return d.toString(QStringLiteral("dd.MM.yyyy")); }

bool beginsWith(const QString &name, const char *prefix) {
  return name.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

}  // namespace

// The two strings are matched by position, so they must keep the same length and order. The code
// page 850 bytes are then read as 1252 text, one character per byte, so that they can travel in a
// QString. Use it on plain text before printer codes are added, since a code byte equal to [ would
// become a letter.
QString ToPrinterCharset(const QString &text) {
  static const QString seven = QStringLiteral("[\\]{|}");
  static const QString letters = QStringLiteral("ÄÖÅäöå");
  QString mapped = text;
  for (QChar &c : mapped) {
    const int i = seven.indexOf(c);
    if (i >= 0) c = letters.at(i);
  }
  return fromCp1252(toCp850(mapped));
}

QString ReadOrganisationName(const QString &setting, db::Database &db) {
  // Blanks are trimmed just for this test; a setting that has content is returned with its own
  // spaces, cut to 255 characters.
  if (!setting.trimmed().isEmpty()) return setting.left(255);
  const QList<db::Row> rows = db::Table(db, QStringLiteral("YRITYS")).range(QStringLiteral("Vakio"), {}, {}, 1);
  return rows.isEmpty() ? QString() : rows.first().text(QStringLiteral("YritysNimi")).left(255);
}

QString AmountText(qint64 cents) {
  // The sign is removed before the division, as -50 / 100 is 0 and would lose it. -50 gives whole
  // 0 and part 50, and the minus is put back in front.
  const qint64 whole = std::abs(cents) / 100, part = std::abs(cents) % 100;
  const QString text = (cents < 0 ? QStringLiteral("-") : QString()) + QString::number(whole) + QLocale().decimalPoint() +
                       QStringLiteral("%1").arg(part, 2, 10, QLatin1Char('0'));
  return text.rightJustified(8, QLatin1Char(' '));
}

// The pause that follows a line, in milliseconds. One sign of a bridge is enough, either the
// origin ETA or a sender beginning with PONTEX.
int PrinterLine::intervalMs() const { return origin == QLatin1String("ETA") || beginsWith(sender, "PONTEX") ? 10 : 120; }

// The queue and the timer are shared with the caller, who may fill, read or start them, and both
// must outlive this object.
Tickets::Tickets(db::Database &db, PrinterLines &queue, QTimer &timer, TicketHooks hooks, QString organisationName)
    : db_(db), queue_(queue), timer_(timer), hooks_(std::move(hooks)), organisation_(organisationName.left(255)) {}

void Tickets::log(const QString &line) const {
  if (hooks_.log) hooks_.log(line);
}

void Tickets::errorLog(const QString &line) const {
  if (hooks_.errorLog) hooks_.errorLog(line);
}

// The key is given by its first column alone, so when several rows share a Node, the one with the
// lowest LippuNode is taken. The address is the single character after the prefix: 12R with length
// 2 gives R. It is empty when nothing follows the prefix, and callers have to check for that.
std::optional<PrinterRow> Tickets::FindPrinter(const QString &rowKey, int prefixLength) {
  const auto row = db::Table(db_, QStringLiteral("LIPPUPR")).findKey(QStringLiteral("Node;LippuNode"), {rowKey});
  if (!row) return std::nullopt;
  PrinterRow p;
  p.address = row->text(QStringLiteral("LippuNode")).mid(prefixLength, 1);
  p.options = row->toInt(QStringLiteral("Toiminto"));
  p.lineSpacing = row->toInt(QStringLiteral("RiviVali"));
  p.feedBeforeCut = row->toInt(QStringLiteral("TyhjaTilaLopussa"));
  return p;
}

QString Tickets::Header(const PrinterRow &printer) const {
  const bool centre = printer.options & TicketOption::CentreName;
  // The reset comes first, so no size or emphasis from an earlier printout carries over.
  QString h = QStringLiteral("E") + ESC + QLatin1Char('@');
  if (centre) h += charSize(17) + ToPrinterCharset(organisation_) + charSize(0) + LF;
  h += feed('F');
  // Comes after the reset, which would undo it. Without the centred name the printer keeps its
  // default spacing.
  if (centre) h += QString(ESC) + QLatin1Char('3') + byteChar(printer.lineSpacing);
  return h;
}

QString Tickets::Footer(const PrinterRow &printer) {
  // The closing command feeds by its last byte and then cuts the paper, so nothing may be added
  // after it.
  return QStringLiteral("E") + feed('2') + Clock::now().toString(QStringLiteral("dd.MM.yyyy hh:mm")) + LF + GS +
         QStringLiteral("VB") + byteChar(printer.feedBeforeCut);
}

void Tickets::queue(const PrinterRow &printer, const QStringList &bodies, const QString &origin, const QString &reply) {
  queue_.append(queued(printer, bodies, origin, reply));
}

PrinterLines Tickets::queued(const PrinterRow &printer, const QStringList &bodies, const QString &origin,
                             const QString &reply) {
  PrinterLines lines;
  for (const QString &body : bodies) lines << PrinterLine{printer.address, body, origin, reply};
  return lines;
}

// ---- entry tickets ----

QString Tickets::activityName(const QString &code) {
  // Without a code there is no need to read the table. An unknown code also gives an empty name,
  // and the caller then leaves the line out.
  if (code.isEmpty()) return {};
  const auto row = db::Table(db_, QStringLiteral("VALAJI")).findKey(QStringLiteral("Koodi"), {code});
  return row ? row->text(QStringLiteral("Selite")).left(80) : QString();
}

QStringList Tickets::ticketLines(const TicketJob &job, const PrinterRow &printer) {
  const int o = printer.options;
  QStringList lines{Header(printer)};
  if (o & TicketOption::CustomerName) lines << QStringLiteral("E") + ToPrinterCharset(job.customerName) + LF;
  lines << QStringLiteral("E") + ToPrinterCharset(job.resourceName) + LF;
  // The size returns to normal before the line feed, and an extra feed of 30 sets the large number
  // apart from the time below.
  if (o & TicketOption::ShiftNumber)
    lines << QStringLiteral("EVuoro  ") + charSize(34) + job.shiftReference + charSize(0) + LF + feed(30);
  lines << QStringLiteral("E") + emphasis(true) + job.timeText + emphasis(false) + LF;
  if (o & TicketOption::Validity) {
    QString v;
    if (job.validUntil.isValid()) v += QStringLiteral("Kortti voimassa : ") + dateText(job.validUntil) + LF;
    // The count is the one before this visit, so one is taken off: 5 prints 4, and both 1 and 0
    // print 0. A negative count means there is none to show.
    if (job.remaining >= 0)
      v += ToPrinterCharset(QStringLiteral("Jäljellä : ")) + QString::number(std::max(job.remaining - 1, 0)) + LF;
    if (!v.isEmpty()) lines << QStringLiteral("E") + v;
  }
  if ((o & TicketOption::Participants) && job.participants > 0)
    lines << QStringLiteral("E") + ToPrinterCharset(QStringLiteral("Määrä : ")) + QString::number(job.participants) +
                 QLatin1Char('/') + QString::number(job.capacity) + LF;
  if (o & TicketOption::Activity) {
    // This lookup can throw a DbError halfway through the list. TicketLines catches it, and the
    // lines built so far are dropped.
    const QString name = activityName(job.activity);
    if (!name.isEmpty()) lines << QStringLiteral("ELaji : ") + charSize(1) + ToPrinterCharset(name) + charSize(0) + LF;
  }
  lines << Footer(printer);
  return lines;
}

// A failed ticket comes back as an empty list, so appending it changes nothing. The timer is not
// started here.
void Tickets::PrintTicket(const TicketJob &job) { queue_.append(TicketLines(job)); }

PrinterLines Tickets::TicketLines(const TicketJob &job) {
  log(QStringLiteral("Status: DoLuppu - Tulostetaan lippu..."));
  try {
    // The prefix is used for its length alone, to find the address character within LippuNode.
    const auto printer = FindPrinter(job.printerRowKey, job.nodePrefix.size());
    if (!printer) {
      log(QStringLiteral("ERROR : DoLippu - Nodea ei löydy ") + job.printerRowKey);
      return {};
    }
    if (printer->address.isEmpty()) {
      log(QStringLiteral("ERROR: DoLippu - sNo tyhjä"));
      return {};
    }
    return queued(*printer, ticketLines(job, *printer), job.origin, job.sender);
  } catch (const db::DbError &e) {
    errorLog(QStringLiteral("VIRHE : ") + e.text());
  }
  return {};
}

// ---- receipts ----

QStringList Tickets::receiptLines(const ReceiptJob &job, const PrinterRow &printer) const {
  const int o = printer.options;
  QStringList lines{Header(printer)};
  if (o & TicketOption::CustomerName) lines << QStringLiteral("E") + ToPrinterCharset(job.customerName) + LF;
  if (!job.companyName.isEmpty()) lines << QStringLiteral("E") + ToPrinterCharset(job.companyName) + LF;
  if (o & TicketOption::Validity) {
    QString v;
    if (job.validUntil.isValid()) v += QStringLiteral("Kortti voimassa : ") + dateText(job.validUntil) + LF;
    // Printed as it stands, unlike on a ticket, because the visit has already been taken off.
    if (job.remaining >= 0) v += ToPrinterCharset(QStringLiteral("Jäljellä : ")) + QString::number(job.remaining) + LF;
    if (!v.isEmpty()) lines << QStringLiteral("E") + v;
  }
  // The product name governs the whole block: without it neither the amounts nor the balance are
  // printed.
  if (!job.productName.isEmpty()) {
    lines << QStringLiteral("ETuote         : ") + ToPrinterCharset(job.productName) + LF;
    lines << QStringLiteral("EAsiakasosuus  : ") + AmountText(job.customerCents) + LF;
    if (job.companyCents > 0) lines << QStringLiteral("EYritysosuus   : ") + AmountText(job.companyCents) + LF;
    lines << QStringLiteral("E                ==========") + LF;
    lines << QStringLiteral("E") + ToPrinterCharset(QStringLiteral("Yhteensä      : ")) +
                 AmountText(job.customerCents + job.companyCents) + LF;
    // Zero means there is nothing to show, while a negative balance is printed with its minus
    // sign.
    if (job.balanceCents != 0)
      lines << QStringLiteral("E") + ToPrinterCharset(QStringLiteral("Saldo jäljellä: ")) + AmountText(job.balanceCents) +
                   LF;
  }
  lines << Footer(printer);
  return lines;
}

void Tickets::PrintReceipt(const ReceiptJob &job) {
  log(QStringLiteral("Tulostetaan kuitti, Node: ") + job.printerRowKey + QStringLiteral("..."));
  try {
    const auto printer = FindPrinter(job.printerRowKey, job.serverNo.size());
    // Ends without an error line, where TicketLines logs both of these cases.
    if (!printer || printer->address.isEmpty()) return;
    queue(*printer, receiptLines(job, *printer), job.origin, job.sender);
  } catch (const db::DbError &e) {
    errorLog(QStringLiteral("VIRHE : ") + e.text());
  }
}

// ---- cash tickets ----

void Tickets::PrintCashTicket(const QString &printerNode, const QString &nodePrefix, const QString &sender,
                              const QString &origin) {
  if (printerNode.isEmpty()) return;
  log(QStringLiteral("Tulostetaan käteislippu..."));
  // When no check is given, the database is taken to be up.
  if (hooks_.checkDatabase && !hooks_.checkDatabase()) return;
  try {
    const QStringList parts = db::ReadParamStr(db_, QStringLiteral("PrNode_") + printerNode).split(QLatin1Char('~'));
    // A missing definition reads as an empty text, which splits into one part and stops here too.
    // The fourth part is optional.
    if (parts.size() < 3) return;
    const QString season = parts[0].left(5), reference = parts[1].left(16), text = parts[2].left(35);
    const int number = parts.size() > 3 ? parts[3].trimmed().toInt() : 0;  // not a number: 0

    const ShiftValues shift = Reservations(db_, [this](const QString &l) { log(l); }).FindShift(season, reference);
    // The resource name is required in the second case because ticketLines prints it without a
    // test.
    if (!shift.found && !(shift.code == 12 && !shift.resourceName.isEmpty())) return;
    log(QStringLiteral("Vuoro=") + reference + ' ' + shift.resourceName + ' ' + shift.timeText + ' ' +
        QStringLiteral("Lippuprintteri=") + nodePrefix + printerNode);
    TicketJob job;
    job.shiftReference = reference;
    // The text of the definition takes the place of the customer name, so it is printed only if
    // the printer has that option.
    job.customerName = text;
    job.sender = sender;
    job.origin = origin;
    job.activity = shift.activity;
    job.participants = number;
    job.capacity = shift.capacity;
    job.printerRowKey = nodePrefix + printerNode;
    job.nodePrefix = nodePrefix;
    job.timeText = shift.timeText;
    job.resourceName = shift.resourceName;
    PrintTicket(job);
    // A running timer keeps its pace, so a new ticket does not cut short the pause after the line
    // just sent. PrintTicket reports no failure, so the timer may start with an empty queue; the
    // first tick then just stops it.
    if (!timer_.isActive()) timer_.start(origin == QLatin1String("SI") ? 10 : 1000);
  } catch (const db::DbError &e) {
    errorLog(QStringLiteral("VIRHE : ") + e.text());
  }
}

// ---- the ticket timer ----

void Tickets::TimerLippuTick(StationAnswerSender &answers) {
  // Stopped first, so that the early return for an empty queue leaves it off.
  timer_.stop();
  if (queue_.isEmpty()) return;
  const PrinterLine line = queue_.takeFirst();
  // The interval comes from the line just taken, so it is the pause after that line and not before
  // it. Setting it on a stopped timer does not start it.
  timer_.setInterval(line.intervalMs());
  log(QStringLiteral("TimerLippu.Interval=") + QString::number(line.intervalMs()) + QLatin1Char('/') + line.origin +
      QLatin1Char('/') + line.sender);
  // The reservation program's printers hang on this server's own line.
  const QString origin = beginsWith(line.sender, "TEMPRA") ? QString() : line.origin;
  // An entry without an address sends nothing, but it has already left the queue and cannot block
  // the lines behind it.
  if (!line.address.isEmpty())
    answers.SendStationAnswer(QStringLiteral("0"), line.address, QStringLiteral("LIP"), 0, line.sender, origin, line.body,
                              QStringLiteral("D"), QStringLiteral("A"));
  if (!queue_.isEmpty()) timer_.start();
}

}  // namespace porvali
