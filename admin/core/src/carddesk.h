#pragma once
// The card desk: one card at a time with its holder, its place rights, the
// quick extension buttons, a manual visit, balance use at the desk and the
// card's history. No widgets: the card window shows it, tests drive it.
//
// Everything that belongs together (the card, its right, the history row, the
// visit row, the balance debit and the web copies) is written in one
// transaction; a conflict on any of them writes nothing and keeps the screen.
#include "clock.h"
#include <QDate>
#include <QList>
#include <QStringList>
#include <QTime>
#include <optional>

#include "cardnumber.h"
#include "cardrules.h"
#include "registerdef.h"
#include "table.h"

namespace porvali::admin {

using cardrules::Money;
using porvali::UiText;

struct CardDeskSettings {
  CardNumberSettings numbers;
  bool cardChanges = false;  // CardChanges: the history only for administrators
  bool cardPrice = false;    // CardPrice: price mode of count rights
  bool saveData = false;     // [Internet] SaveData: web copies
  int cardReDrawTime = -1;   // CardReDrawTime, written to every right saved
  int gridMaxCount = 20;     // GridMaxCount: history rows shown + 1
  int defaultCardType = 0;   // CardType
  int defaultPlace = 0;      // Place: index in the place list
  int defaultTimeGroup = 0;  // TimeGroup: index in the time-group list
  QString lastCardKey = QStringLiteral("LastCard");
  QString userId;
  bool administrator = false;
};

// A place right as the screen holds it.
struct RightEdit {
  int type = 0;
  QDate from, until;  // VoimAlkaen, VoimAsti
  int count = 0;      // KayntiLkm (not in price mode)
  int visited = 0;    // KaytyLkm (not in price mode)
  int remaining = 0;  // price mode: edited directly; otherwise count − visited
  QString priceText;  // price mode: the price of the sale as typed
  QString timeGroup;
  bool finger = false;
  // Shown only.
  QDate lastVisitDate;
  QTime lastVisitTime;
  QString changedText;  // "Tietoja muutettu"

  bool sameEdit(const RightEdit &o) const;
};

// One of the three quick extension buttons (PARAM CrdBtn01..03).
struct QuickButton {
  enum Mode { Off = 0, Months = 1, Days = 2, Visits = 3 };
  int mode = Off;
  QString caption, hint;
  int amount = 0;
  bool moveStart = false, reset = false;
  bool visible = false;  // the text has at least caption, hint and amount

  static QuickButton parse(int mode, const QString &text);
  // Whether the button may be pressed for a right of `type`.
  bool enabledFor(int type) const;
};
// Reads CrdBtn01..03; a missing row takes the default mode (1, 1, 3).
QList<QuickButton> readQuickButtons(db::Database &db);
// The button's change to the right's fields.
RightEdit applyQuickButton(RightEdit right, const QuickButton &button, bool priceMode, const QDate &today);

// A person shown beside the card: the holder or the company.
struct Person {
  bool exists = false;
  QString number;  // shown form
  QString name, group, notes, companyNumber;
  Money balance;
  std::optional<double> share;  // LaskutettuEdVuosi
};

struct PlaceEntry {
  QString code, name;
  bool hasRight = false;
  QString label() const { return hasRight ? name + QStringLiteral(" (*)") : name; }
};

struct CodeName {
  QString code, name;
};

// A field of a right that another desk or the door changed since it was shown.
struct FieldDifference {
  int index = 0;  // position in the table's fields
  QString shown, current;
  // "Indeksi: 6 Virhe:3<>4" with the two fixed parts as given (translated by the window).
  QString text(const QString &indexText = QStringLiteral("Indeksi: "),
               const QString &error = QStringLiteral(" Virhe:")) const {
    return indexText + QString::number(index) + error + shown + QStringLiteral("<>") + current;
  }
};

// What a save, a visit or a delete did.
struct DeskOutcome {
  enum Kind { Done, Conflict, Refused, Nothing } kind = Nothing;
  QList<FieldDifference> differences;  // shown first, before the messages
  QList<UiText> messages;              // what to show, in order
};

struct HistoryLine {
  QDateTime when;
  QString letter, validity, place, user, note, asNo;
  int amount = 0, remaining = 0;
  Money price;
};
struct HistoryPage {
  QList<HistoryLine> lines;  // newest first
  int totalAmount = 0;
  Money totalPrice;
};

struct Product {
  QString code, name;
  Money price;
  bool companyParticipates = false;
};

struct BalanceQuote {
  Money balance;            // the holder's
  double shownShare = 100;  // the company's share, or the holder's own without a company
  Money price, customer, company;
  bool validToday = false;
  bool allowed = false;
};

class CardDesk {
 public:
  enum class Lookup { Empty, Found, New };

  CardDesk(db::Database &db, CardDeskSettings settings);

  const CardDeskSettings &settings() const { return s_; }
  db::Database &database() const { return db_; }

  // ---- lists of the window ----
  const QList<PlaceEntry> &places() const { return places_; }
  const QList<CodeName> &timeGroups() const { return timeGroups_; }
  const QList<QuickButton> &quickButtons() const { return buttons_; }
  QList<Product> products();

  // ---- the card ----
  bool loaded() const { return fetchedCard_.has_value(); }
  QString cardNumber() const { return cardNumber_; }
  QString shortNumber() const { return shortNumber_; }
  QString holderNumber() const { return asNo_; }
  QString companyNumber() const { return yrNo_; }
  QString pin() const { return pin_; }
  bool showBalance() const { return showBalance_; }
  const Person &holder() const { return holder_; }
  const Person &company() const { return company_; }
  bool cardChanged() const { return cardLamp_; }
  bool rightChanged() const { return placeLamp_; }

  // Leaving the card number field: the typed number rule and the look-up.
  // Nothing happens when a card is loaded.
  Lookup typeNumber(const QString &typed);
  Lookup lookUp(const QString &field, const QString &value, const QString &preferredPlace = {});
  // "&Vedetty": the last card swiped at a door.
  Lookup lastSwiped();

  void setCardNumber(const QString &number);
  void setPin(const QString &pin);
  void setShowBalance(bool on);
  void setCompanyNumber(const QString &number);
  // The question to ask before the holder changes, or nullopt when no question
  // is needed (no holder loaded, or the same one).
  std::optional<QString> holderChangeQuestion(const QString &number) const;
  // Enters a holder (after the question was answered yes). An empty company
  // number is taken from the holder's company.
  void setHolderNumber(const QString &number);
  bool holderNameMissing() const { return asNo_.isEmpty() || holder_.name.isEmpty(); }

  // ---- the place right ----
  QString selectedPlace() const { return place_; }
  void selectPlace(const QString &code);
  const RightEdit &right() const { return right_; }
  // The screen's values; the lamp lights when they differ from those shown.
  void setRight(const RightEdit &edit);
  void pressQuickButton(int index);
  // Warnings of the last right shown (unreadable dates).
  const QStringList &rightWarnings() const { return rightWarnings_; }

  // ---- saving ----
  // "&Talleta": the card and the selected right, with history. Cleared when done.
  DeskOutcome save() { return saveAll(true, {}); }
  // The right on screen is a period right without an end: the door never lets it
  // in, so the window asks before saving it.
  bool rightLacksDates() const {
    return cardrules::cardTypeFromValue(right_.type) == cardrules::CardType::Period && !right_.until.isValid();
  }
  // The right on screen is a period right that ended before today.
  bool rightEndPassed() const {
    return cardrules::cardTypeFromValue(right_.type) == cardrules::CardType::Period && right_.until.isValid() &&
           right_.until < Clock::today();
  }
  // "&Käyty": a visit by hand. A balance right answers Refused with no message:
  // the window opens the balance page instead.
  DeskOutcome manualVisit();
  cardrules::VisitVerdict visitVerdict() const;
  DeskOutcome removeCard();
  DeskOutcome removeRight();
  void clear();

  // ---- balance use ----
  QString defaultProduct();
  BalanceQuote quote(const QString &productCode);
  DeskOutcome useBalance(const QString &productCode);

  // ---- history ----
  bool historyAllowed() const { return !(s_.cardChanges && !s_.administrator); }
  // nullopt when the user may not see it.
  std::optional<HistoryPage> history();

 private:
  struct PendingVisit {
    Money customer, company;
    bool balance = false;
  };
  DeskOutcome saveAll(bool withHistory, std::optional<PendingVisit> visit);
  void loadLists();
  void loadPerson(Person &p, const QString &number);
  void showCard(const db::Row &row);
  void refreshPlaces(const QString &preferred);
  void showRight();
  int rightRemaining() const;
  QString placeName(const QString &code) const;
  db::Row rightRow(const db::Row *base) const;
  db::Row historyRow(const QString &place) const;
  void appendVisit(const PendingVisit &visit, const QDateTime &now);
  void mirrorCard(const db::Row &card);
  void mirrorRight(const db::Row &right, const QDateTime &now);
  void mirrorCustomer(const QString &storedNo);

  db::Database &db_;
  CardDeskSettings s_;
  QList<PlaceEntry> places_;
  QList<CodeName> timeGroups_;
  QList<QuickButton> buttons_;

  std::optional<db::Row> fetchedCard_;
  QString searchField_ = QStringLiteral("KorttiLyh");
  QString cardNumber_, shortNumber_, asNo_, yrNo_, pin_, loadedAsNo_;
  bool showBalance_ = true;
  Person holder_, company_;
  bool cardLamp_ = false, placeLamp_ = false;

  QString place_;
  std::optional<db::Row> fetchedRight_;
  RightEdit right_, shownRight_;
  QStringList rightWarnings_;
  bool visitJustMade_ = false;
};

// The holder's picture (ASKUVA, at most one row per customer): the stored
// bytes (empty when none); storing edits or appends the row; each in one transaction.
QByteArray readPicture(db::Database &db, const QString &shownNo);
void storePicture(db::Database &db, const QString &shownNo, const QByteArray &bytes);
void removePicture(db::Database &db, const QString &shownNo);

// Fields whose text differs between two rows of one table.
QList<FieldDifference> differingFields(const db::Row &shown, const db::Row &current);

}  // namespace porvali::admin
