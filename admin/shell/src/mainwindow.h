#pragma once
// The main window of the administration program: menus, tool bar, MDI child
// windows, login state, window messages and the deferred report runner.
#include <QDate>
#include <QMainWindow>
#include <QMap>
#include <QMdiArea>
#include <QRect>
#include <QTimer>
#include <functional>
#include <memory>

#include "customerpages.h"
#include "customerwindow.h"
#include "ini.h"
#include "login.h"
#include "report.h"
#include "settings.h"
#include "slip.h"

class QAction;
class QMenu;
class QMdiSubWindow;
class QToolButton;

namespace porvali {

namespace db {
class Database;
}
class WindowMessageListener;
class FileViewer;
class ReportSelectionWindow;
class WindowPlaces;

// What a report dialog leaves for the report timer.
struct ReportRequest {
  int kind = 0;  // 0 none, 1..14
  int order = 0;
  QString firstKey, lastKey, group;
  int option2 = 0;
  QDate startDate, endDate;
  QStringList filters;
};

// The windows of the program by the numbers the other programs and the saved
// window places know them by.
enum class WindowId : int {
  None = 0,
  About = 1,
  Cards = 2,
  Users = 5,
  PostCodes = 6,
  TimeGroups = 7,
  TimeGroupNames = 8,
  CustomerGroupNames = 9,
  Customers = 10,
  PlaceNames = 11,
  Parameters = 12,
  ClassNames = 13,
  ClassContents = 14,
  SubStations = 15,
  CustomerReport = 16,
  CustomerLabels = 17,
  CardReport = 18,
  VisitReport = 19,
  CompanyReport = 20,
  CountStatistics = 21,
  CompanyCards = 22,
  CardHistory = 23,
  Clock = 25,
  LastCard = 26,
  Visits = 27,
  CardSeries = 28,
  MergeIntoPorvali = 29,
  MergeIntoTerapo = 30,
  ReferenceTransfers = 31,
  ReferenceRun = 32,
  Company = 33,
  Currencies = 34,
  WorkCodes = 35,
  WorkTimeReport = 36,
  DeleteStatistics = 37,
  Products = 38,
  VatCodes = 39,
  Discounts = 40,
  Language = 41,
  TicketPrinters = 42,
  Instructors = 43,
  Contacts = 44,
};

class MainWindow;

// One window kind: its class name (the saved place's key), its caption and
// its factory (none: a placeholder window).
struct WindowKind {
  WindowId kind;
  const char *className;
  const char *caption;
  QWidget *(*make)(MainWindow &main, WindowId kind) = nullptr;
  bool keepsPlace = false;  // opens where it was closed
  QRect firstPlace;         // where it opens the first time, when not the default
};
const QList<WindowKind> &windowKinds();

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(IniStore &ini, QWidget *parent = nullptr);
  ~MainWindow() override;

  // Steps of the start after the window exists: settings, database, language,
  // menus and the login. False with `error` set when the program must end.
  bool start(QString *error);
  // How messages are shown; tests replace them.
  std::function<void(const QString &text, const QString &caption)> errorBox;
  std::function<void(const QString &text, const QString &caption)> infoBox;
  std::function<bool(const QString &text, const QString &caption)> askYesNo;
  // Shows a finished report; by default the preview, modally. Tests and the
  // walkthrough replace it.
  std::function<void(const reports::Report &report)> showReport;
  // Shows a payment slip; by default the print preview.
  std::function<void(const bank::Slip &slip)> showSlip;
  // Replaces the login dialog (tests).
  void setLoginPrompt(LoginModule::Prompt prompt);

  QWidget *createWindow(WindowId kind);
  // A window kind by its number; nullptr for a number that names none.
  QWidget *createWindow(int number);
  // Every window kind with its factory, in number order.
  static const QList<WindowKind> &windowKinds();
  // A report's selection window, closed after it has built its report.
  QWidget *selectionWindow(ReportSelectionWindow *w);
  // The logged-in user as the customer windows need it.
  DeskUser deskUser() const;
  void menusOnOff(bool on);
  void loginOrLogoff();
  void placeChild(QMdiSubWindow *child);
  void requestReport(const ReportRequest &request);
  void setReportRoutine(int kind, std::function<void(const ReportRequest &)> routine);
  void importCustomers();
  void startSibling(const QString &caption, const QString &program);

  QMdiArea *mdiArea() const { return mdi_; }
  QAction *action(const QString &objectName) const;
  QMenu *menu(const QString &objectName) const;
  QToolButton *toolButton(const QString &objectName) const;
  AdminSettings &settings() { return settings_; }
  db::Database *database() const { return db_.get(); }
  LoginModule *loginModule() const { return login_.get(); }
  bool fingerprintFlag() const { return finger_; }
  FileViewer *fileViewer() const { return viewer_; }
  QString customerHandOver, contactHandOver;
  QString viewFileName;

 signals:
  void lastCardRead();  // message 32854

 protected:
  void closeEvent(QCloseEvent *e) override;

 private:
  void buildMenus();
  void buildToolBar();
  QAction *item(QMenu *menu, const char *name, const QString &caption, const QString &hint, WindowId kind);
  QAction *listReport(QMenu *menu, const char *name, const QString &caption);
  void onWindowMessage(int number, qint64 wParam);
  void runReport();
  QWidget *makeCardWindow();
  QString userId() const;  // the logged-in user's, empty without a login
  CustomerWindow::Setup customerSetup() const;
  void runVisitReport(const ReportRequest &request);
  void updateWindowMenu();
  void arrangeIcons();
  void bringToFront();

  IniStore &ini_;
  AdminSettings settings_;
  std::unique_ptr<db::Database> db_;
  std::unique_ptr<LoginModule> login_;
  LoginModule::Prompt prompt_;
  WindowMessageListener *listener_ = nullptr;
  QMdiArea *mdi_;
  QMenu *windowMenu_ = nullptr;
  QAction *importAction_ = nullptr;
  QAction *arrange_ = nullptr, *minimiseAll_ = nullptr, *loginAction_ = nullptr;
  QMap<QString, QAction *> actions_;
  QMap<QString, QMenu *> menus_;
  QMap<QString, QToolButton *> tools_;
  QTimer reportTimer_;
  ReportRequest report_;
  QMap<int, std::function<void(const ReportRequest &)>> reportRoutines_;
  FileViewer *viewer_ = nullptr;
  WindowPlaces *places_ = nullptr;
  bool finger_ = false;
};

}  // namespace porvali
