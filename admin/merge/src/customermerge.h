#pragma once
// The customer register merge with the physiotherapy program, in the database:
// both directions work through the work table ASIAKAS1 in two steps, a build
// (fill ASIAKAS1, propose) and the merge itself. Only an administrator may run
// either. Every step that changes tables runs in one transaction: a failure, a
// refusal or the user's abort leaves every table as it was.
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

namespace porvali::db {
class Database;
}

namespace porvali::merge {

// The user is not an administrator.
struct MergeNotAllowed : std::runtime_error {
  explicit MergeNotAllowed(const QString &why) : std::runtime_error(why.toStdString()), text(why) {}
  QString text;
};
// A step refused before anything changed; `text` says why and what to do.
struct MergeRefused : std::runtime_error {
  explicit MergeRefused(const QString &why) : std::runtime_error(why.toStdString()), text(why) {}
  QString text;
};
// The user stopped a step; nothing changed.
struct MergeAborted : std::runtime_error {
  MergeAborted() : std::runtime_error("aborted") {}
};

// The progress of a step: the info line, how far (0..total) and the total
// (0 when not known). Returns false to abort the step.
using MergeProgress = std::function<bool(const QString &info, qint64 done, qint64 total)>;

// Info lines of the progress window.
inline const QString kReadingTerapo = QStringLiteral("Luetaan Terapon asiakasrekisteriä...");
inline const QString kReadingPorvali = QStringLiteral("Luetaan Porvalin asiakasrekisteriä...");
inline const QString kFindingSame = QStringLiteral("Etsitään samat asiakkaat...");
inline const QString kMerging = QStringLiteral("Yhdistetään asiakasrekisterit...");
inline const QString kRenumbering = QStringLiteral("Rakennetaan asiakasnumerointia uudelleen...");

// The messages of the files that cannot be opened or created.
inline const QString kNameListOpenError = QStringLiteral("Virhe tiedoston Nimilist.dat avauksessa!");
inline const QString kCustomerFileOpenError = QStringLiteral("Virhe tiedoston Asiakas1.dat avauksessa!");

struct BuildResult {
  qint64 terapoRows = 0;  // rows read from the physiotherapy program's files
  qint64 copiedRows = 0;  // rows copied from ASIAKAS
  qint64 matched = 0;     // copied rows given a Terapo number
  QStringList messages;   // a file that could not be opened (the build went on without it), a customer given a name
};

struct MergeResult {
  qint64 customers = 0;   // rows of the new ASIAKAS
  qint64 newNumbers = 0;  // customers numbered from the AsiNo counter
  qint64 renumbered = 0;  // customer numbers changed in the other tables
  QStringList columns;    // "TABLE.Field" of every column that had numbers changed
};

enum class NameOrder { LastFirst, FirstLast };  // "&Sukunimi + etunimi", "&Etunimi + sukunimi"

struct WriteResult {
  qint64 written = 0;
  QStringList skipped;  // one line per row left out, with the reason
};

// One row of the proposal grid.
struct GridRow {
  qint64 rowId = 0;
  QChar type;
  QString name, street1, street2, postCode, postOffice;
  QString asNo, terAsNo, uusiAsNo;  // shown forms
  QString phone;
  QDate birthDate;
  QString note1, note2;
  int sex = 0;
  bool sexSet = false;
};

class CustomerMerge {
 public:
  // `userId`: the signed-in user; each step checks that he is an administrator.
  CustomerMerge(db::Database &db, QString userId);

  // ---- Terapo -> Porvali ----
  // Fills ASIAKAS1 from the files NIMILIST.DAT and ASIAKAS1.DAT in `dataFolder`
  // and from ASIAKAS, and proposes the Terapo number of every customer found in
  // both. A file that cannot be opened is a message and the build goes on
  // without it; a broken or hostile file refuses the build (MergeRefused) and
  // ASIAKAS1 keeps its old rows.
  BuildResult buildFromTerapo(const QString &dataFolder, const MergeProgress &progress = {});
  // Rebuilds ASIAKAS from ASIAKAS1 as proposed and renumbers every column that
  // holds a customer number. Refused before anything changes when the AsiNo
  // counter lies below the highest Terapo number, or when two customers would
  // end up with rows of the same key (two pictures of one customer, say).
  MergeResult mergeIntoPorvali(const MergeProgress &progress = {});

  // ---- Porvali -> Terapo ----
  // Fills ASIAKAS1 with every customer, his own number as the Terapo number.
  BuildResult buildForTerapo(const MergeProgress &progress = {});
  // Writes NIMILIST.DAT and ASIAKAS1.DAT in `dataFolder` anew from ASIAKAS1.
  // The files are written beside and put in place only when both are whole:
  // a failure or an abort leaves the old files. MergeRefused when they cannot
  // be created or written.
  WriteResult writeTerapoFiles(const QString &dataFolder, NameOrder order, const MergeProgress &progress = {});

  // ---- the proposal grid ----
  // ASIAKAS1 in name order (Terapo -> Porvali) or in the order
  // AsTyyppi, AsNo, AsNimi, PostiNo, KatuOsoite1 (Porvali -> Terapo).
  QList<GridRow> gridRows(bool byName);
  qint64 workRows();
  // The grid's edits: "Uusi Asno"; "TerAsno", sex and birth date.
  void setNewNumber(qint64 rowId, const QString &number);
  void setTerapoNumber(qint64 rowId, const QString &number);
  void setSex(qint64 rowId, const QString &sex);
  void setBirthDate(qint64 rowId, const QDate &date);

  // The reminder shown on opening and after a build.
  static QString counterReminder();

 private:
  void checkAdministrator();
  db::Database &db_;
  QString userId_;
};

// A column that holds a customer number.
struct NumberColumn {
  QString table, field;
};
// Every column the merge renumbers: ASIAKAS.AsNo itself is rebuilt, every
// other column that holds a customer number is here.
const QList<NumberColumn> &customerNumberColumns();

// The two name parts written for a name: split at its first blank; with
// LastFirst the part before it is the first part, with FirstLast the rest is.
struct NameParts {
  QString first, second;
};
NameParts splitName(const QString &name, NameOrder order);

}  // namespace porvali::merge
