#pragma once
// The payment slip "Viitesiirto" of one reference: the invoice part with the
// reference's rows and total in both currencies, and the bank transfer form
// at the foot of every page.
#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

#include "cardrules.h"

class QPagedPaintDevice;

namespace porvali::db {
class Database;
}

namespace porvali::bank {

using cardrules::Cents;

struct SlipRow {
  int rowNo = 0;
  QString description;
  int quantity = 0;
  Cents price = 0;
};

struct Slip {
  QString reference;
  QDate date;
  QString customerNo;  // shown form
  // The organisation (YRITYS, LASPARA).
  QString orgName1, orgName2, orgStreet1, orgStreet2, orgPostNo, orgPostOffice;
  QStringList contactLines;              // "Puh. …", "Fax …", … only those with a value
  QString vatText;                       // AlvEhtoCalc
  QList<QPair<QString, QString>> banks;  // bank name, account
  bool bold = false;
  // The payer: the card owner (KORTTI, ASIAKAS).
  QString payerName, payerContact, payerStreet1, payerStreet2, payerPostNo, payerPostOffice;
  QList<SlipRow> rows;
  Cents total = 0;
  QString currency1, currency2;
  std::optional<Cents> total2;  // none when the second currency has no factor

  QString orgNameLine() const;  // YritysNimiCalc
};

// "1000001234000000010" -> "1000 00123 40000 00010" (groups of 4, 5, 5 and 5).
QString GroupedReference(const QString &reference);
// 1234 cents -> "12.34" (the slip's "0.00").
QString SlipMoney(Cents cents);

// Everything the slip prints about `reference`; nullopt when it does not exist.
std::optional<Slip> ReadSlip(db::Database &db, const QString &reference);

// Paints the slip on A4 pages; returns the number of pages.
int PaintSlip(QPagedPaintDevice &device, const Slip &slip);
// Writes the slip as a PDF file; on failure false with the reason in `error`.
bool WriteSlipPdf(const Slip &slip, const QString &path, QString *error);

}  // namespace porvali::bank
