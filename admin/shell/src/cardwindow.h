#pragma once
// The card window ("Kortin määrittely") over the card desk core. The window
// only shows the core and passes on what the user did.
#include <optional>
#include <QLineEdit>
#include <QWidget>
#include <functional>
#include <memory>

#include "carddesk.h"
#include "customerwindow.h"
#include "datefield.h"
#include "worklog.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace porvali {

class CardWindow : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    bool usePinCode = false;
    bool fingerprint = false;  // the fingerprint flag of the main window
    bool stretchPicture = false;
    QString kinexFile;  // [Kinex] File, without ending
    QString kinexDir;
    int kinexInterval = 1200;
    // The holder page: the customer register's own editor.
    CustomerWindow::Setup holder;
  };
  CardWindow(db::Database &db, admin::CardDeskSettings settings, Options options, QWidget *parent = nullptr);
  ~CardWindow() override;

  admin::CardDesk &desk() { return *desk_; }
  QTabWidget *pages() const { return pages_; }
  QPushButton *button(const QString &caption) const;  // tool or page button by its text without "&"
  QLineEdit *cardNumberEdit() const { return cardNo_; }
  QTableWidget *historyGrid() const { return history_; }
  QComboBox *productList() const { return product_; }
  QTableWidget *workList() const { return workList_; }
  QTableWidget *workLogGrid() const { return workLog_; }
  // The holder page: the customer register's basic page on the card's holder.
  CustomerWindow *holderEditor() const { return holderEditor_; }
  // Opens as wide as the main window's default leaves room for; the pages scroll.
  QSize sizeHint() const override { return {1000, 620}; }

  // How questions and messages are shown; tests and the walkthrough replace them.
  std::function<bool(const QString &text)> ask;
  std::function<void(const QString &text)> inform;
  // "Asiakasrekisterin päivitys.": the main window opens the customer register.
  std::function<void(const QString &customerNumber)> openCustomerRegister;

  // As the user does it.
  void enterCardNumber(const QString &typed);
  void enterHolderNumber(const QString &number);
  void selectPlace(const QString &code);
  void save();
  // "&Talleta" on the holder page: the customer alone; the card stays.
  void saveHolder();
  void saveRight();
  void newCard();
  void lastSwiped();
  void visit();
  void removeCard();
  void removeRight();
  void useBalance();
  void showBalancePage();
  // Fills the widgets from the core.
  void showDesk();

 signals:
  void closeRequested();

 private:
  QWidget *buildCardPage();
  QWidget *buildHolderPage();
  QWidget *buildPicturePage();
  QWidget *buildHistoryPage();
  QWidget *buildBalancePage();
  QWidget *buildWorkPage();
  void fillWork();
  void showWorkLog();
  void saveWork();
  void deleteWork();
  void newWork();
  void showRightFields();
  void enableByType();
  void rightEdited();
  void showLamps();
  void showOutcome(const admin::DeskOutcome &out);
  void fillHistory();
  void quoteProduct();
  void showPicture();
  void pictureFromFile();
  void takePicture();
  void deletePicture();
  void chooseCustomer(QLineEdit *into);
  void searchCard();
  void pageChanged(int index);
  void showHolder();
  // The holder page holds typed changes: a loaded customer that differs from
  // the stored one, or a new one with a name.
  bool holderUnsaved();
  // Leaving the holder page: unsaved changes are saved first, or the page stays.
  bool holderMayBeLeft();
  // "Poista" on the holder page: the customer and the picture, not the cards.
  void removeHolder();

  db::Database &db_;
  std::unique_ptr<admin::CardDesk> desk_;
  Options options_;
  bool filling_ = false;

  QTabWidget *pages_;
  QWidget *cardPage_, *holderPage_, *picturePage_, *historyPage_, *workPage_, *balancePage_;
  QPushButton *close_, *save_, *new_, *delete_, *search_, *swiped_;
  // card page
  QLineEdit *cardNo_, *shortNo_, *asNo_, *yrNo_, *pin_;
  QLabel *pinLabel_, *holderName_, *holderGroup_, *holderNotes_, *companyName_, *companyGroup_, *companyNotes_;
  QCheckBox *showBalance_;
  QLabel *cardLamp_, *placeLamp_;
  QComboBox *place_, *type_, *timeGroup_;
  DateField *from_, *until_;
  QLineEdit *count_, *visited_, *remaining_, *lastVisit_, *changed_;
  QLabel *countLabel_, *visitedLabel_;
  QCheckBox *finger_;
  QList<QPushButton *> quick_;
  QPushButton *visit_, *saveRight_, *deleteRight_;
  // holder page
  CustomerWindow *holderEditor_ = nullptr;
  QLineEdit *holderNo_ = nullptr;  // the editor's number field
  QString holderShown_;            // the holder the editor was last opened on
  QWidget *shownPage_ = nullptr;   // the page shown before the current change
  // picture page
  QLabel *pictureOwner_, *picture_;
  // history page
  QTableWidget *history_;
  // work follow-up page
  QDateEdit *workFrom_, *workTo_, *workDate_;
  QLineEdit *workTime_, *workCode_, *workNote_;
  QLabel *workCodeText_;
  QTableWidget *workList_, *workLog_;
  QPushButton *workDelete_;
  QList<admin::WorkEntry> workEntries_;
  std::optional<admin::WorkEntry> workLoaded_;
  // balance page
  QLineEdit *balanceCard_, *balanceShort_, *balance_, *share_, *price_, *customerPart_, *companyPart_;
  QComboBox *product_;
  QPushButton *balanceSave_;
  QLabel *balanceNote_;
};

}  // namespace porvali
