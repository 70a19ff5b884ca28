#pragma once
// Tickets and receipts on the sub-stations' printers.
//
// A printout is broken into printer lines (PrinterLine: the printer's address,
// "E" + printer bytes, and where the line goes back to), which wait in the card
// server's ticket queue; one line goes out per tick of the ticket timer. Printer bytes are station
// text (the line's bytes decoded as Windows-1252, see stationframe.h), so the
// code page 850 letters survive the queue, the frame check and the bus.
//
// How the card server uses it:
//   - at start-up: name = ReadOrganisationName(settings.companyName, database);
//     Tickets tickets(database, ticket queue, ticket timer, {AddLog, AddErrorLog,
//     CheckDatabase}, name);
//   - after a used reservation: PrintTicket(TicketJob); after an accepted visit
//     at a node that prints receipts: PrintReceipt(ReceiptJob). Both only queue
//     lines; the caller turns the ticket timer on as it does after a decision;
//   - message 32856: PrintCashTicket(printerNode setting, server number, "", "");
//     bus "KLIP": PrintCashTicket(field 5, field 7, field 2, "SI"). This one
//     turns the ticket timer on itself (10 ms for "SI", else 1000 ms);
//   - the ticket timer's timeout: TimerLippuTick(answers()). It sends one line
//     through StationAnswerSender::SendStationAnswer and restarts the timer with
//     the next interval while lines remain.
// Database errors are caught here, logged as "VIRHE : " + text to the error log,
// and queue nothing: a printout is queued whole or not at all.
#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QTimer;

namespace porvali {

namespace db {
class Database;
}
class StationAnswerSender;

// Code page 850 for the printers: the Finnish letters, and "[", "\", "]", "{",
// "|", "}" as the letters the sub-stations' 7-bit texts use them for
// (Ä Ö Å ä ö å). Returns station text; a character the page lacks becomes "?".
QString ToPrinterCharset(const QString &text);

// The organisation's name at the head of tickets: the setting when it is set,
// else the first organisation name of the YRITYS row; at most 255 characters.
QString ReadOrganisationName(const QString &setting, db::Database &db);

// An amount in cents as "%8.2f" with the locale's decimal separator.
QString AmountText(qint64 cents);

// What a printer row (LIPPUPR) asks to print.
namespace TicketOption {
constexpr int CentreName = 1, CustomerName = 2, ShiftNumber = 4, Validity = 8, Participants = 16, Activity = 32;
}

struct PrinterRow {
  QString address;        // one character of LippuNode after the node prefix
  int options = 0;        // Toiminto
  int lineSpacing = 0;    // RiviVali
  int feedBeforeCut = 0;  // TyhjaTilaLopussa
};

// An entry ticket after a used reservation.
struct TicketJob {
  QString shiftReference;
  QString customerName;
  QString sender;  // reply name: the event's text part; empty for serial events
  QString origin;  // the event's origin; empty for serial events
  QString activity;
  int participants = 0;   // the reservation's position in the shift
  int capacity = 0;       // the shift's Maara
  QString printerRowKey;  // the sub-station's node key
  QString nodePrefix;     // the printer's address follows it in LippuNode
  int remaining = -1;     // visits left before this one; below 0: not printed
  QDate validUntil;       // invalid: not printed
  QString timeText;
  QString resourceName;
};

// A receipt after an accepted visit at a node that asks for one.
struct ReceiptJob {
  QString printerRowKey;  // the node's KuittiNode
  QString serverNo;       // the printer's address follows it in LippuNode
  QString customerName;
  QString sender;  // reply name: the event's sender
  QString origin;
  qint64 balanceCents = 0;  // balance left after the visit
  qint64 companyCents = 0, customerCents = 0;
  QString productName;
  QDate validUntil;
  int remaining = -1;
  QString companyName;
};

// One printer line waiting in the ticket queue.
struct PrinterLine {
  QString address;  // the printer's sub-station address (one character); empty: nothing to send
  QString body;     // "E" + printer bytes (station text)
  QString origin;   // "ETA" from a bridge, "AI" reservations, "SI" a cash ticket over the bus; empty: own line
  QString sender;   // the program the line goes back to over the bus
  // The ticket timer's interval after this line: lines to a bridge go fast.
  int intervalMs() const;
  bool operator==(const PrinterLine &) const = default;
};
using PrinterLines = QList<PrinterLine>;

struct TicketHooks {
  std::function<void(const QString &)> log;       // the log window
  std::function<void(const QString &)> errorLog;  // the log window and the error log file
  std::function<bool()> checkDatabase;            // the watchdog before a cash ticket
};

class Tickets {
 public:
  Tickets(db::Database &db, PrinterLines &queue, QTimer &timer, TicketHooks hooks, QString organisationName = QString());

  void setOrganisationName(const QString &name) { organisation_ = name.left(255); }

  // The first LIPPUPR row of `rowKey` in Node;LippuNode order.
  std::optional<PrinterRow> FindPrinter(const QString &rowKey, int prefixLength);
  QString Header(const PrinterRow &printer) const;
  static QString Footer(const PrinterRow &printer);

  void PrintTicket(const TicketJob &job);
  // The lines PrintTicket queues, with its log lines.
  PrinterLines TicketLines(const TicketJob &job);
  void PrintReceipt(const ReceiptJob &job);
  // Prints the shift named by PARAM "PrNode_" + printer node on that printer.
  void PrintCashTicket(const QString &printerNode, const QString &nodePrefix, const QString &sender, const QString &origin);

  // One tick of the ticket timer.
  void TimerLippuTick(StationAnswerSender &answers);

 private:
  QStringList ticketLines(const TicketJob &job, const PrinterRow &printer);
  QStringList receiptLines(const ReceiptJob &job, const PrinterRow &printer) const;
  QString activityName(const QString &code);
  void queue(const PrinterRow &printer, const QStringList &bodies, const QString &origin, const QString &reply);
  static PrinterLines queued(const PrinterRow &printer, const QStringList &bodies, const QString &origin,
                             const QString &reply);
  void log(const QString &line) const;
  void errorLog(const QString &line) const;

  db::Database &db_;
  PrinterLines &queue_;
  QTimer &timer_;
  TicketHooks hooks_;
  QString organisation_;
};

}  // namespace porvali
