// Writes the seed corpora of the two physiotherapy-program file targets with the
// files' own writer:  make_terapo_seeds <fuzz/corpus folder>
// A few seeds are then broken on purpose (cut short, a length byte too long).
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "terapofiles.h"

using namespace porvali::merge;

namespace {

// One customer as the writer takes it: the name goes to the name list and the rest to the customer
// file, so both files of a set come from the same rows.
struct Row {
  TerapoName name;
  TerapoCustomer customer;
};

// Writes one set of both files into `folder`, which must exist by then. True only once close() has
// succeeded, so main reads the files back only after that.
bool writeSet(const QString &folder, const QList<Row> &rows) {
  TerapoWriter writer;
  if (!writer.create(folder)) return false;
  for (const Row &r : rows) writer.write(r.name, r.customer);
  return writer.close();
}

// A file that can't be opened gives the same empty array as an empty file.
QByteArray readAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncate makes a second run replace a longer old seed completely instead of leaving its tail.
void save(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_terapo_seeds <corpus folder>\n");
    return 2;
  }
  const QDir corpus(QString::fromLocal8Bit(argv[1]));
  // "gaps" has the numbers 1 and 4, so 0, 2 and 3 are left out. Its second row fills the street
  // and post office with 30 characters and both phones with 15, the largest sizes checkCustomer in
  // terapo_customers_fuzz.cpp accepts. "baddate" has the 31st of February in its identity code.
  const QList<QPair<QString, QList<Row>>> sets = {
      {QStringLiteral("one"),
       {{{0, QStringLiteral("ÄITI"), QStringLiteral("Öhman")},
         {QStringLiteral("150582-111C"),
          1982,
          2,
          QStringLiteral("Koulutie 1"),
          1230,
          QStringLiteral("ÄÄNEKOSKI"),
          QStringLiteral("040 123"),
          QString(),
          {}}}}},
      {QStringLiteral("gaps"),
       {{{1, QStringLiteral("Eka"), QString()},
         {QStringLiteral("290200-1"), 2000, 1, {}, 0, {}, {}, QStringLiteral("09 1"), {}}},
        {{4, QString(30, QLatin1Char('N')), QString(20, QLatin1Char('S'))},
         {QStringLiteral("xx0590-123A"),
          1990,
          0,
          QString(30, QLatin1Char('k')),
          99999,
          QString(30, QLatin1Char('p')),
          QString(15, QLatin1Char('1')),
          QString(15, QLatin1Char('2')),
          {}}}}},
      {QStringLiteral("baddate"),
       {{{2, QStringLiteral("Väärä"), QStringLiteral("Päivä")},
         {QStringLiteral("310290-123A"), 1990, 1, QStringLiteral("Tie"), 100, {}, {}, {}, {}}}}},
  };
  QTemporaryDir scratch;
  for (const QString &sub : {QStringLiteral("terapo_namelist"), QStringLiteral("terapo_customers")}) corpus.mkpath(sub);
  for (const auto &[name, rows] : sets) {
    // The writer uses the same two file names for each set, so every set needs a folder of its
    // own. They vanish with `scratch` when main returns.
    const QString folder = QDir(scratch.path()).filePath(name);
    QDir().mkpath(folder);
    if (!writeSet(folder, rows)) return 1;
    const QByteArray names = readAll(QDir(folder).filePath(kNameListFile));
    const QByteArray customers = readAll(QDir(folder).filePath(kCustomerFile));
    save(corpus.filePath("terapo_namelist/" + name), names);
    save(corpus.filePath("terapo_customers/" + name), customers);
    if (name == QLatin1String("gaps")) {
      // Seven bytes less leaves the last name record incomplete, as 100 bytes less does the last
      // customer record. The customer target counts whole records only, size divided by record
      // size, so the remainder must not become a record.
      save(corpus.filePath("terapo_namelist/cut"), names.left(names.size() - 7));
      save(corpus.filePath("terapo_customers/cut"), customers.left(customers.size() - 100));
      QByteArray longName = names, longStreet = customers;
      // The offset starts from one record size, so the damage is in the second record and the
      // first stays readable. 31 is one more than the 30 characters of the name just written; 200
      // is far over the street's 30.
      longName[kNameRecordSize + 4] = char(31);
      longStreet[kCustomerRecordSize + 15] = char(200);
      save(corpus.filePath("terapo_namelist/long_length"), longName);
      save(corpus.filePath("terapo_customers/long_length"), longStreet);
    }
  }
  return 0;
}
