#pragma once
// "Viitesiirtojen määrittely": the card's references, their rows and the
// payments applied to them, over the reference core (ReferenceBook).
#include <QWidget>
#include <functional>
#include <optional>

#include "cardnumber.h"
#include "references.h"
#include "slip.h"

class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace porvali {

class ReferenceWindow : public QWidget {
  Q_OBJECT
 public:
  // `lastCardKey`: the PARAM key of the last swiped card; `showPin`: PIN codes in use.
  ReferenceWindow(db::Database &db, const QString &accountSeries, CardNumberSettings cardRule, QString lastCardKey,
                  bool showPin, QWidget *parent = nullptr);

  // Message boxes (tests and the walkthrough replace them).
  std::function<bool(const QString &question)> confirm;
  std::function<void(const QString &text)> inform;
  // Picks a card for "&Haku": its short number, or empty when cancelled.
  std::function<QString()> searchCard;
  // Prints a slip; the main window sends it through its report timer.
  std::function<void(const bank::Slip &slip)> printSlip;

  // The buttons' actions, also for tests.
  bool fetchCard(const QString &typed);
  void fetchLastSwiped();
  void clear();
  void newReference();
  void addRowForPlace(int placeRow);
  void removeReferenceAt(int row);
  void removeRowAt(int row);
  void print();

  QTabWidget *pages() const { return pages_; }
  QLineEdit *cardEdit() const { return card_; }
  QTableWidget *placesGrid() const { return places_; }
  QTableWidget *referencesGrid() const { return refs_; }
  QTableWidget *rowsGrid() const { return rows_; }
  QTableWidget *paymentsGrid() const { return payments_; }
  QTableWidget *appliedGrid() const { return applied_; }
  QPushButton *lastSwipedButton() const { return lastSwiped_; }

 signals:
  void closeRequested();

 private:
  QWidget *cardPage();
  QWidget *referencePage();
  QWidget *followUpPage();
  void showCard(const bank::ReferenceCard &c);
  void fillPlaces();
  void fillReferences(const QString &select = {});
  void fillRows();
  void fillPayments();
  void fillApplied();
  void rowEdited(int row, int column);
  QString currentReference() const;
  void guarded(const std::function<void()> &action);

  db::Database &db_;
  bank::ReferenceBook book_;
  CardNumberSettings cardRule_;
  QString lastCardKey_;
  std::optional<bank::ReferenceCard> fetched_;
  QList<bank::CardPlace> placeList_;
  bool filling_ = false;

  QTabWidget *pages_;
  QLineEdit *card_, *short_, *customer_, *name_, *group_, *remarks_, *company_, *companyName_, *companyGroup_,
      *companyRemarks_, *pin_;
  QTableWidget *places_, *refs_, *rows_, *payments_, *applied_;
  QPushButton *search_, *lastSwiped_, *new_, *close_;
};

}  // namespace porvali
