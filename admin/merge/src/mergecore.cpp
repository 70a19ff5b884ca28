#include "mergecore.h"

#include "texthelpers.h"

namespace porvali::merge {

MergeRow terapoRow(const TerapoName &name, const std::optional<TerapoCustomer> &customer) {
  MergeRow row;
  row.type = kTerapoRow;
  row.terAsNo = KeyNumber(QString::number(name.number));
  row.name = (name.firstPart + QLatin1Char(' ') + name.secondPart).left(35);
  if (customer) {
    row.birthDate = customer->birthDate;
    row.street1 = customer->street;
    row.postCode = terapoPostCodeText(customer->postCode);
    row.postOffice = customer->postOffice.left(25);
    row.phone = customer->phone.isEmpty() ? customer->secondPhone : customer->phone;
  }
  return row;
}

QString streetKey(const QString &street) {
  QString key = street;
  for (QChar &c : key)
    if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 'a' + 'A');
  return key;
}

bool sameCustomer(const MergeRow &copied, const MergeRow &terapo) {
  return copied.name == terapo.name && copied.postCode == terapo.postCode &&
         streetKey(copied.street1) == streetKey(terapo.street1);
}

int proposeNumbers(QList<MergeRow> &rows) {
  int matched = 0;
  for (MergeRow &copied : rows) {
    if (copied.type != kCopiedRow) continue;
    for (const MergeRow &terapo : std::as_const(rows)) {
      if (terapo.type != kTerapoRow || !sameCustomer(copied, terapo)) continue;
      copied.uusiAsNo = ShowNumber(terapo.terAsNo);
      ++matched;
      break;
    }
  }
  return matched;
}

}  // namespace porvali::merge
