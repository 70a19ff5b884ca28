#pragma once
// The card window ("Kortin määrittely") over the card desk core, and the card
// series window ("Kortti sarjan määrittely.") over the series core. The
// windows only show the cores and pass on what the user did.
#include <optional>
#include <QLineEdit>
#include <QWidget>
#include <functional>
#include <memory>

#include "carddesk.h"
#include "cardseries.h"
#include "customerwindow.h"
#include "worklog.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace porvali {

// A date typed as pp.kk.vvvv into a plain field, empty when there is none. A
// typed date is read when the field is left and shown again in the same form;
// a text that is no date stays as typed, and date() is then invalid.
class DateField : public QLineEdit {
 public:
  DateField();
  QDate date() const;
  void setDate(const QDate &date);
  // A text was typed that is no date.
  bool unreadable() const { return !text().trimmed().isEmpty() && !date().isValid(); }
};
// The message for the first field (in use) whose text is no date, naming the field.
std::optional<QString> UnreadableDateMessage(std::initializer_list<const DateField *> fields);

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

class CardSeriesWindow : public QWidget {
  Q_OBJECT
 public:
  CardSeriesWindow(db::Database &db, const CardNumberSettings &numbers, bool saveData, int cardReDrawTime,
                   const QString &userId, int defaultPlace, int defaultTimeGroup, QWidget *parent = nullptr);

  QTabWidget *pages() const { return pages_; }
  QLineEdit *field(const QString &objectName) const;
  QComboBox *list(const QString &objectName) const;
  DateField *date(const QString &objectName) const;
  QCheckBox *onlyValidBox() const { return onlyValid_; }
  QProgressBar *meter() const { return meter_; }
  QProgressBar *extendMeter() const { return extendMeter_; }
  std::function<void(const QString &text)> inform;
  // Called after every batch (tests stop a run from here).
  std::function<void(int percent)> onProgress;

  void define();
  void extend();
  void stop() { running_ = false; }
  const admin::SeriesResult &lastResult() const { return result_; }

 signals:
  void closeRequested();

 private:
  void quick(int index);

  db::Database &db_;
  admin::CardSeries series_;
  QList<admin::QuickButton> buttons_;
  QTabWidget *pages_;
  QComboBox *place_, *type_, *timeGroup_;
  DateField *from_, *until_, *newEnd_;
  QLineEdit *count_, *first_, *last_, *prefix_, *customer_, *company_;
  QCheckBox *onlyValid_;
  QProgressBar *meter_, *extendMeter_;
  QPushButton *save_, *extend_, *stop_;
  bool running_ = false;
  admin::SeriesResult result_;
};

}  // namespace porvali
