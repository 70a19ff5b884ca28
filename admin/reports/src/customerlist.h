#pragma once
// Customers picked for contact: the customer list ("Asiakasraportti") and the
// label selection ("Asiakastarrojen tulostus") with its outputs: the A4 label
// sheet, the plain address file, the two eKirje letter files, the e-mail
// address file and the e-mail groups. The selection is held in memory per run,
// so two desks selecting at the same moment never mix their results.
#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "charconv.h"
#include "report.h"

namespace porvali {
class IniStore;
}

namespace porvali::reports {

// "&Järjestys": number, name (the default) or post-code order.
enum class CustomerOrder { Number, Name, PostCode };

// The range keys of both windows. Number order compares stored numbers; name
// and post-code order take every value from the first key up to the last key
// in Finnish order and also every value that begins with the last key, so
// "Ö" as the last key ends after all the names that begin with Ö.
struct KeyRange {
  QString first, last;  // as typed; an empty end is open
};

// "Asiakasraportin tulostus".
struct CustomerListCriteria {
  CustomerOrder order = CustomerOrder::Name;
  KeyRange range;
  QString group;  // "Asiakasryhmä"; empty: every group
};

Report BuildCustomerList(db::Database &db, const CustomerListCriteria &criteria);

// "Tulostetaan".
enum class CardState { All, Valid, Expired, CountCards, ValidAndExpired };

// A pair of days; a criterion only when both are given.
struct DayPair {
  QDate from, to;
  bool isSet() const { return from.isValid() && to.isValid(); }
};

// Every criterion of the label window, in the order it is checked.
struct LabelCriteria {
  CustomerOrder order = CustomerOrder::Name;
  KeyRange range;
  bool emailRequired = false;  // 1. "e-mail osoitteisto": only customers with an address
  // 2. SaakoMarkkinoida 2 (no marketing) is never taken; empty, 0 and 1 are.
  QStringList classes;          // 3. "class;item" pairs (ParseClassSelection); empty: any
  QStringList groups;           // 4. customer groups; empty: any
  QString remark;               // 5. "Asiakkaan lisätieto", in either note line, any case
  bool addressRequired = true;  // 6. "Osoitetieto oltava": post code and post office
  DayPair birthday;             // 7. "Syntymäpäivä": month and day, may wrap the year end
  int ageFrom = 0, ageTo = 0;   // 8. "Ikä välillä": both above 0
  // 9. the customer's card places, unless All
  CardState cards = CardState::All;
  QStringList places;              // empty: every place
  QDate endsBy;                    // "Voimassaolo päättyy": today <= VoimAsti <= endsBy
  int leftFrom = -1, leftTo = -1;  // "Määräkortilla jäljellä"; -1 (empty): 1 and 2
  DayPair lastVisit;               // "Viimeksi käyty": every qualifying place visited within
  DayPair notVisited;              // "Ei käyty ajalla": no qualifying place visited within
  bool contactPerson = true;       // "Yht.hlö": the contact person is carried
};

// The class dialog's selection string ("L1;A#L1;B#") as pairs ("L1;A", "L1;B").
QStringList ParseClassSelection(const QString &selection);

// One selected customer, as the outputs use it.
struct LabelAddress {
  QString number;  // stored form
  QString name, street1, street2, postCode, postOffice;
  QString phone;    // PuhNo, or MatkaPuh when PuhNo is blank
  QString contact;  // only with "Yht.hlö"
  QString email;
};

// Whether a birthday lies in the window in the birth year. A window end on
// 29.2. stands on 28.2. in a year without one; a window whose start is after
// its end runs over the turn of the year.
bool BirthdayInWindow(const QDate &born, const DayPair &window);

// The customers that meet every criterion, in the chosen order. `progress`
// is told after each customer read (done, of all read).
QList<LabelAddress> SelectLabelCustomers(db::Database &db, const LabelCriteria &criteria, const QDate &today,
                                         const std::function<void(int, int)> &progress = {});

// The label sheet: A4, three columns of labels with the name, both street
// lines, post code and office and the contact person.
Report LabelSheet(db::Database &db, const QList<LabelAddress> &customers);

// ---- files ----

// [Directory] Log, [Label] File, [eKirje] File, Font and CharacterSet, [Internet] MaxCount.
struct MailingSettings {
  QString labelFile;   // "Tiedostoon"
  QString letterFile;  // eKirje; .va4, .ry4 and .eMail are named after it
  int font = 0;
  CharSet charSet = CharSet::Dos8;  // Win8 when CharacterSet is 1
  int maxCount = 100;
  // Relative file names and the defaults stand in the log folder ([Directory]
  // Log, or `fallbackDir` when that names no folder).
  static MailingSettings read(const IniStore &ini, const QString &fallbackDir);
};

// The file for a letter file's other outputs: the same name, another ending.
QString SiblingFile(const QString &letterFile, const QString &suffix);

// Text of the files: Windows-1252 with the six Finnish and Swedish letters in
// the chosen character set (every other character stays as it is).
QByteArray MailingBytes(const QString &text, CharSet charSet);

// "Tiedostoon": name, [phone,] street, post code + " " + office; TAB between.
QByteArray LabelFileBytes(const QList<LabelAddress> &customers, bool phone, CharSet charSet);
// "eKirje -osoitetiedosto".
QByteArray LetterFileBytes(const QList<LabelAddress> &customers, int font, CharSet charSet);
// "eKirje -ryhmäosoite": the address lines (.va4) and the group lines (.ry4).
QByteArray GroupLetterBytes(const QList<LabelAddress> &customers, CharSet charSet);
QByteArray GroupListBytes(const QList<LabelAddress> &customers, const QString &groupName, CharSet charSet);
// "e-mail osoitteisto": one trimmed address a line.
// A field that holds several addresses (blanks, "," or ";") is left out and
// told in `errors` as "Virhe osoitteessa: …".
QByteArray EmailListBytes(const QList<LabelAddress> &customers, CharSet charSet, QStringList *errors = nullptr);

// The name of the n-th e-mail group (0: the name itself, then "01", "02", …),
// cut so that the number always fits the 35 characters of a group name.
QString EmailGroupName(const QString &base, int n);

struct EmailGroup {
  QString name;
  int addresses = 0;
};
struct EmailGroupsResult {
  QList<EmailGroup> groups;
  QStringList errors;  // "Virhe osoitteessa: …" for the addresses not stored
};
// Stores the addresses as e-mail groups of at most `maxCount` addresses: each
// group is registered when missing and emptied of its old addresses first.
EmailGroupsResult StoreEmailGroups(db::Database &db, const QList<LabelAddress> &customers, const QString &base,
                                   int maxCount);

// The output boxes of the label window.
struct MailingOutputs {
  bool labelFile = false;                         // "Tiedostoon"
  bool phone = false;                             // "Puhelinnro"
  bool letterFile = false;                        // "eKirje -osoitetiedosto"
  bool groupLetter = false;                       // "eKirje -ryhmäosoite"
  bool email = false;                             // "e-mail osoitteisto"
  QString groupName = QStringLiteral("Ryhma01");  // "Ryhmänimi"
  bool any() const { return labelFile || letterFile || groupLetter || email; }
};

struct MailingResult {
  QStringList files;  // written, in the order written
  QStringList notes;  // what went wrong, in the window's words
  EmailGroupsResult groups;
};

// Writes every checked output anew. A file that cannot be written is told in
// `notes` and the others are still written.
MailingResult WriteMailingFiles(db::Database &db, const QList<LabelAddress> &customers, const MailingOutputs &outputs,
                                const MailingSettings &settings);

}  // namespace porvali::reports

class QTextStream;

namespace porvali::reports {

// porvali-admin report customers|labels ...; exit codes as the report command's.
bool IsCustomerReport(const QString &name);
QString CustomerReportUsage();
int RunCustomerReportCommand(const QStringList &args, db::Database &db, const std::function<void()> &connect,
                             QTextStream &out, QTextStream &err);

}  // namespace porvali::reports
