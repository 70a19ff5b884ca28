#pragma once
// The references of a card and their rows: what a bank payment to the
// reference renews and at what price. The window "Viitesiirtojen määrittely"
// is a thin view over this core.
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "cardrules.h"

namespace porvali::db {
class Database;
}

namespace porvali::bank {

using cardrules::Cents;

// The messages of the reference window.
inline const QString kNoFreeReference = QStringLiteral("Vapaata viitenumeroa ei saada otetuksi käyttöön!");
inline const QString kChooseReferenceFirst = QStringLiteral("Valitse ensin viitesiirto tai perusta uusi viitesiirto!");
inline const QString kChooseReferenceToPrint = QStringLiteral("Valitse ensin viitesiirto!");

// A card place that a reference row can renew (KORTTIPA of the card).
struct CardPlace {
  QString place, placeName;
  int type = 0;
  QDate from, until;
  int left = 0;              // KayntiLkm - KaytyLkm
  QString typeName() const;  // "Kausikortti", "Määräkortti" or empty
};

struct ReferenceInfo {
  QString number;
  QDate created, printed;
};

struct ReferenceRow {
  int rowNo = 0;
  QString place, placeName;
  int quantity = 0;
  std::optional<Cents> price;  // empty until typed
};

struct AppliedPayment {
  QString archive;
  QDate booked;
  Cents amount = 0;
  std::optional<Cents> saldo;
};

struct AppliedRow {
  int rowNo = 0;
  QString place, placeName;
  int quantity = 0;
  Cents price = 0;
  QDate from, until;
  std::optional<int> left;
};

// The card of the first page: the card, its holder and the holder's company.
struct ReferenceCard {
  QString cardNumber, cardShort, pin;
  QString customerNo, name, groupName, remarks;  // shown forms
  QString companyNo, companyName, companyGroupName, companyRemarks;
};

class ReferenceBook {
 public:
  // `accountSeries`: the setting Bank/AccountSeries (first 2 characters used).
  ReferenceBook(db::Database &db, QString accountSeries);

  // The card by its short number, or else by its full number; nullopt when neither finds it.
  std::optional<ReferenceCard> card(const QString &shortNumber, const QString &fullNumber);
  QList<CardPlace> places(const QString &cardShort);
  QList<ReferenceInfo> references(const QString &cardShort);
  QList<ReferenceRow> rows(const QString &reference);
  QList<AppliedPayment> payments(const QString &reference);
  QList<AppliedRow> appliedRows(const QString &reference, const QString &archive);

  // A new reference for the card with a row (quantity 1, no price) for each
  // place in `places`, in that order. The number is the next free running
  // number of the series and the customer; nullopt when that number is taken
  // (kNoFreeReference): an existing reference is never overwritten.
  std::optional<QString> create(const QString &cardShort, const QString &customerNo, const QStringList &places);
  // Appends a row for `place` after the reference's last row; returns its number.
  int addRow(const QString &reference, const QString &place);
  // Quantity and price as typed on a row.
  void setRow(const QString &reference, int rowNo, int quantity, std::optional<Cents> price);
  void removeRow(const QString &reference, int rowNo);
  // The reference with its rows and the history of its applied payments.
  void remove(const QString &reference);
  // The slip is printed: today's date and the customer number shown.
  void markPrinted(const QString &reference, const QString &customerNo);

 private:
  QString placeName(const QString &place);

  db::Database &db_;
  QString series_;
};

}  // namespace porvali::bank
