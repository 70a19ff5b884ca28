#include "mergecore.h"

#include <QHash>

#include "codepage.h"
#include "texthelpers.h"

namespace porvali::merge {

QString namelessName(qint32 terapoNumber) { return QStringLiteral("Nimetön %1").arg(terapoNumber); }

MergeRow terapoRow(const TerapoName &name, const std::optional<TerapoCustomer> &customer) {
  MergeRow row;
  row.type = kTerapoRow;
  row.terAsNo = KeyNumber(QString::number(name.number));
  // A name kept whole in the first part (a company's, say) gets no trailing
  // blank: it reads back as it was written.
  // The files may hold line breaks and tabs, which no customer text keeps.
  auto clean = [](const QString &t) { return singleLineText(t).trimmed(); };
  const QString first = clean(name.firstPart), second = clean(name.secondPart);
  row.name = (second.isEmpty() ? first : first + QLatin1Char(' ') + second).left(35);
  // A customer needs a name; one without gets one that says so, and the build says who.
  if (row.name.isEmpty()) row.name = namelessName(name.number);
  if (customer) {
    row.birthDate = customer->birthDate;
    row.street1 = clean(customer->street);
    row.postCode = terapoPostCodeText(customer->postCode);
    row.postOffice = clean(customer->postOffice).left(25);
    const QString phone = clean(customer->phone);
    row.phone = phone.isEmpty() ? clean(customer->secondPhone) : phone;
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

namespace {

// What sameCustomer compares, as one key.
QString matchKey(const MergeRow &row) {
  return row.name + QChar(0x1f) + row.postCode + QChar(0x1f) + streetKey(row.street1);
}

}  // namespace

int proposeNumbers(QList<MergeRow> &rows) {
  // The first Terapo row of each key: one look-up per copied row instead of
  // a walk through all the Terapo rows.
  QHash<QString, QString> terapo;  // key -> number
  for (const MergeRow &row : std::as_const(rows))
    if (row.type == kTerapoRow && !terapo.contains(matchKey(row))) terapo.insert(matchKey(row), row.terAsNo);
  int matched = 0;
  for (MergeRow &copied : rows) {
    if (copied.type != kCopiedRow) continue;
    const auto same = terapo.constFind(matchKey(copied));
    if (same == terapo.cend()) continue;
    copied.uusiAsNo = ShowNumber(*same);
    ++matched;
  }
  return matched;
}

}  // namespace porvali::merge
