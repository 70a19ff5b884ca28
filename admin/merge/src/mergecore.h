#pragma once
// The start of the customer register merge: the rows of the work table
// ASIAKAS1 as read from the physiotherapy program's files, and the proposal
// which of the administration program's customers are the same persons.
#include <QChar>
#include <QDate>
#include <QList>
#include <QString>
#include <optional>

#include "terapofiles.h"

namespace porvali::merge {

// The origin codes of `AsTyyppi`.
inline constexpr QChar kTerapoRow = QLatin1Char('T');  // read from the physiotherapy program's files
inline constexpr QChar kCopiedRow = QLatin1Char('P');  // copied from ASIAKAS

// The fields of an ASIAKAS1 row that reading and matching use.
struct MergeRow {
  QChar type;
  QString asNo;      // AsNo, stored form (copied rows)
  QString terAsNo;   // TerAsNo, stored form (Terapo rows)
  QString uusiAsNo;  // UusiAsNo, without blanks
  QString name;      // AsNimi
  QString postCode;  // PostiNo
  QString postOffice;
  QString street1, street2;
  QString phone;
  QDate birthDate;
};

// A Terapo row from a name and, when its customer record could be read, that
// record: name parts joined with a blank and cut to 35, the post code in five
// digits, the post office cut to 25, the phone or else the second phone.
MergeRow terapoRow(const TerapoName &name, const std::optional<TerapoCustomer> &customer);
// The name a Terapo customer without one gets in the register.
QString namelessName(qint32 terapoNumber);

// The street as the matching compares it: letters a to z upper-cased, every
// other character (ä, å, ö among them) as it is.
QString streetKey(const QString &street);

// The same customer: the same name (case counts), the same post code and the
// same first street line compared by streetKey.
bool sameCustomer(const MergeRow &copied, const MergeRow &terapo);

// Gives every copied row matched by a Terapo row the first such row's number
// (without blanks) as `uusiAsNo`; returns how many were matched.
int proposeNumbers(QList<MergeRow> &rows);

}  // namespace porvali::merge
