/*
 * Lists the waiting customer files and brings one at a time into the ASIAKAS table. A file's
 * values are known by line position alone, so the lines are cleaned and padded to twelve before
 * they are used. The customer number decides between a new row and an update. The file is deleted
 * last, so a failed write leaves it waiting, and importing it again updates the same customer.
 */
#include "t2pimport.h"

#include <QDir>
#include <QFile>

#include "codepage.h"
#include "table.h"
#include "texthelpers.h"

namespace porvali {

QStringList t2pFiles(const QString &terapoDir) {
  // An empty folder would otherwise make a relative path and search below the current directory.
  if (terapoDir.isEmpty()) return {};
  const QDir dir(QDir(terapoDir).filePath(QStringLiteral("Porvali")));
  QStringList files;
  for (const QString &name : dir.entryList({QStringLiteral("*.T2P")}, QDir::Files, QDir::Name)) files << dir.filePath(name);
  return files;
}

QDate t2pBirthDate(const QString &identityCode, const QString &birthYear) {
  if (identityCode.size() <= 5 || birthYear.trimmed().isEmpty()) return {};
  // Two characters that are not a number count as 1. Code "150380" with year "1980" gives 15 March
  // 1980.
  auto part = [&](int from) {
    bool ok = false;
    const int v = identityCode.mid(from, 2).toInt(&ok);
    return ok ? v : 1;
  };
  bool ok = false;
  const int year = birthYear.trimmed().toInt(&ok);
  return ok ? QDate(year, part(2), part(0)) : QDate();
}

void importT2PFile(db::Database &db, const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error(QStringLiteral("Tiedoston luku ei onnistu: %1").arg(path).toStdString());
  QStringList lines = fromCp1252(file.readAll()).split(QLatin1Char('\n'));
  file.close();
  for (QString &l : lines) l = singleLineText(l).trimmed();  // a tab or a stray CR is no part of a field
  while (lines.size() < 12) lines << QString();
  const QString number = KeyNumber(lines[0]);
  if (number.trimmed().isEmpty())
    throw std::runtime_error(QStringLiteral("Asiakasnumero puuttuu: %1").arg(path).toStdString());

  db::Table customers(db, QStringLiteral("ASIAKAS"));
  std::optional<db::Row> row = customers.findKey(QStringLiteral("AsNo"), {number});
  const bool isNew = !row;
  if (isNew) {
    row = customers.newRow();
    row->set(QStringLiteral("AsNo"), number);
  }
  row->set(QStringLiteral("AsNimi"), (lines[2] + QLatin1Char(' ') + lines[1]).left(35));
  row->set(QStringLiteral("PostiNo"), lines[7].left(5));
  row->set(QStringLiteral("PostiToimiPaikka"), lines[8].left(25));
  row->set(QStringLiteral("KatuOsoite1"), lines[6]);
  // The last line of the twelve is used only when the one before it is empty.
  row->set(QStringLiteral("PuhNo"), (lines[10].isEmpty() ? lines[11] : lines[10]).left(15));
  // On an update, a missing or impossible date also clears the birth date stored earlier.
  const QDate born = t2pBirthDate(lines[3], lines[4]);
  if (born.isValid()) row->set(QStringLiteral("SyntymaAika"), born);
  else row->setNull(QStringLiteral("SyntymaAika"));
  if (isNew) customers.append(*row);
  else customers.post(*row);
  if (!QFile::remove(path))
    throw std::runtime_error(QStringLiteral("Tiedoston poisto ei onnistu: %1").arg(path).toStdString());
}

}  // namespace porvali
