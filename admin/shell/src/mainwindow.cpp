/*
 * Runs the main window of the administration program: its menus and toolbar, the child windows,
 * the login state and the messages from other programs. The constructor builds the frame without a
 * database; start() must follow, as it reads the settings, connects, logs in and begins to listen.
 * Menu items and buttons lead to createWindow(), which finds the kind in the table of
 * windowKinds() and lets its factory build the window from the shared database, settings and
 * login. Reports come back through showReport, the visit reports by way of a timer and a routine
 * chosen by kind. The child windows hold references to the database, so closing takes them down
 * before the login and the connection.
 */
#include "mainwindow.h"

#include <QProgressDialog>

#include "listreports.h"
#include "reportwindows.h"
#include "cardreportwindows.h"

#include "serverselectdialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QMdiSubWindow>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPointer>
#include <QProcess>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

#include "apphome.h"
#include "cardserieswindow.h"
#include "cardwindow.h"
#include "crashlog.h"
#include "customerwindow.h"
#include "followwindows.h"
#include "database.h"
#include "languagewindow.h"
#include "localizewindow.h"
#include "loginwindows.h"
#include "mergewindow.h"
#include "param.h"
#include "paramwindow.h"
#include "bankrunwindow.h"
#include "companyreportwindow.h"
#include "customerreportwindows.h"
#include "referencewindow.h"
#include "registers.h"
#include "registerwindow.h"
#include "fileviewer.h"
#include "smallwindows.h"
#include "t2pimport.h"
#include "settingkeys.h"
#include "table.h"
#include "windowmsg.h"
#include "windowplaces.h"

namespace porvali {

const QList<WindowKind> &windowKinds() { return MainWindow::windowKinds(); }

// The order matters: mdi_ must exist before buildMenus(), because filling the window menu lists
// the windows in it. Nothing here may use db_ or login_, which stay null until start().
MainWindow::MainWindow(IniStore &ini, QWidget *parent) : QMainWindow(parent), ini_(ini) {
  setObjectName(QStringLiteral("MdiMain"));
  setWindowTitle(QStringLiteral("PORVALI"));
  places_ = new WindowPlaces(AppHome::winIniPath(), this);
  // Plain text keeps a "<" in a database message or a path from being read as markup. The boxes
  // are members, so a caller can replace them, and code that calls them later gets the
  // replacement.
  errorBox = [this](const QString &t, const QString &c) {
    QMessageBox box(QMessageBox::Critical, c, t, QMessageBox::Abort, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
  };
  infoBox = [this](const QString &t, const QString &c) {
    QMessageBox box(QMessageBox::Information, c, t, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
  };
  askYesNo = [this](const QString &t, const QString &c) {
    return QMessageBox::question(this, c, t, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  mdi_ = new QMdiArea(this);
  mdi_->setObjectName(QStringLiteral("MdiArea"));
  mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(mdi_);
  buildMenus();
  buildToolBar();
  statusBar()->setObjectName(QStringLiteral("StatusBar"));
  // Qt signals this also when the last child window goes, so the menu loses its entries then too.
  connect(mdi_, &QMdiArea::subWindowActivated, this, [this] { updateWindowMenu(); });
  reportTimer_.setInterval(500);
  connect(&reportTimer_, &QTimer::timeout, this, &MainWindow::runReport);
  showReport = [this](const reports::Report &report) {
    ReportPreview preview(report, this);
    preview.exec();
  };
  // The preview calls back for painting while exec() runs, so holding `slip` by reference is
  // enough. The printer is declared before the preview that uses it and is destroyed after it.
  showSlip = [this](const bank::Slip &slip) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setFullPage(true);  // the slip places its bank form on the paper itself
    QPrintPreviewDialog preview(&printer, this);
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [&slip](QPrinter *p) { bank::PaintSlip(*p, slip); });
    preview.exec();
  };
  // The three kinds share one routine, which takes the differences from the request itself.
  for (int kind : {4, 5, 6}) setReportRoutine(kind, [this](const ReportRequest &r) { runVisitReport(r); });
  // One viewer is kept for the whole run. It belongs to this object but has a window of its own
  // outside the MDI area, so closeEvent() has to close it separately.
  viewer_ = new FileViewer(this);
  viewer_->setWindowFlag(Qt::Window);
  viewer_->hide();
  resize(1024, 720);
}

// The child windows are closed first because they refer to the database and some to the login
// module. The login module goes next, as it too refers to the database, and the connection last.
MainWindow::~MainWindow() {
  mdi_->closeAllSubWindows();
  login_.reset();
  // Translations made after this window must not reach for its closed connection.
  if (db_ && Localizer::defaultDatabase() == db_.get()) Localizer::setDefaults(nullptr, Localizer::currentLanguage());
  db_.reset();
}

// Works before and after start(): the prompt is kept for the module that start() creates and is
// given at once to one that already exists.
void MainWindow::setLoginPrompt(LoginModule::Prompt prompt) {
  prompt_ = std::move(prompt);
  if (login_) login_->setPrompt(prompt_);
}

// Returns false with `error` filled in when the connection or the login fails; the caller then
// shows the text and does not show this window. The steps build on each other: the connection
// needs the settings, the translations need the connection, and the login dialog needs both.
bool MainWindow::start(QString *error) {
  settings_ = AdminSettings::read(ini_, QCoreApplication::applicationDirPath());
  // An empty path is passed when the error log is switched off in the settings.
  crashlog::Configure(settings_.useErrorLog ? crashlog::PathFor(settings_.logDir, AppHome::home(), QStringLiteral("Porvali"))
                                            : QString());
  customerHandOver.clear();
  contactHandOver.clear();
  db_ = std::make_unique<db::Database>(db::DbSettings::fromIni(ini_, AppHome::home()));
  db_->setServerChooser(db::dialogServerChooser());
  try {
    db_->connect();
  } catch (const db::DbError &e) {
    *error = db::connectFailureText(e.text());
    return false;
  }
  // The defaults are set before the window is localised, since the translations are looked up
  // through this connection.
  Localizer::setDefaults(db_.get(), settings_.language);
  LocalizeWindow(this);
  // login_ is still null here, which menusOnOff() allows for; whatever needs a user stays grey
  // until a login succeeds.
  menusOnOff(false);
  login_ = std::make_unique<LoginModule>(*db_, ini_, settings_.user);
  // A prompt set beforehand wins over the built-in dialog.
  login_->setPrompt(prompt_ ? prompt_ : TformPasswd::prompt(db_->settings().alias, this));
  login_->showError = [this](const QString &text) { errorBox(text, windowTitle()); };
  const QString failed = Tr(QStringLiteral("MdiMain.C01"),
                            QStringLiteral("Tietokannan käyttö ei onnistu. Tarkista salasana/yhteys!"));
  // With the setting off, the program starts logged off and the user logs in from the menu bar.
  // With it on, a failed or cancelled login ends the start.
  if (settings_.login) {
    if (!login_->login(false)) {
      db_->disconnect();
      *error = failed;
      return false;
    }
    menusOnOff(true);
    loginAction_->setText(QStringLiteral("&LogOff"));
  }
  statusBar()->clearMessage();
  // A parameter in the database, not in the ini file, so it can be read only after connecting.
  finger_ = db::ReadParamInt(*db_, QStringLiteral("Finger")) == QLatin1String("1");
  listener_ = new WindowMessageListener(this);
  // The sender gets 1 back for whatever message it posts; what the message leads to is decided
  // separately in onWindowMessage().
  listener_->setAnswer([](const WindowMessage &) { return 1; });
  connect(listener_, &WindowMessageListener::received, this,
          [this](int number, qint64 wParam, qint64) { onWindowMessage(number, wParam); });
  // Other programs post to "PORVALI" whatever language the caption is shown in.
  if (!listener_->listen(QStringLiteral("PORVALI"))) qWarning("PORVALI: another program already owns the window name");
  return true;
}

// Adds a menu item and records it under its object name, the key that action() and menusOnOff()
// use. With WindowId::None no window is opened and the caller connects the item itself.
QAction *MainWindow::item(QMenu *menu, const char *name, const QString &caption, const QString &hint, WindowId kind) {
  QAction *a = menu->addAction(caption);
  a->setObjectName(QString::fromLatin1(name));
  a->setStatusTip(hint);
  if (kind != WindowId::None) connect(a, &QAction::triggered, this, [this, kind] { createWindow(kind); });
  actions_.insert(a->objectName(), a);
  return a;
}

// A list report needs no selection window: a click builds it from the database and shows it at
// once.
QAction *MainWindow::listReport(QMenu *menu, const char *name, const QString &caption) {
  QAction *a = item(menu, name, caption, QString(), WindowId::None);
  static const QMap<QString, reports::ListReport> lists = {
      {QStringLiteral("mnuPrAikaryhma"), reports::ListReport::TimeGroups},
      {QStringLiteral("mnuPrAsiakasryhma"), reports::ListReport::CustomerGroups},
      {QStringLiteral("mnuPrPostinumero"), reports::ListReport::PostCodes},
      {QStringLiteral("mnuPrTuote"), reports::ListReport::Products},
      {QStringLiteral("mnuPrAlennus"), reports::ListReport::Discounts},
      {QStringLiteral("mnuPrAlv"), reports::ListReport::VatCodes},
      {QStringLiteral("mnuPrTyoMaare"), reports::ListReport::WorkCodes}};
  // The name must be in the table above. value() does not complain about a missing one but returns
  // the list whose enum value is zero.
  const auto list = lists.value(QString::fromLatin1(name));
  connect(a, &QAction::triggered, this, [this, list, caption] {
    try {
      // Exceptions are caught here because they must not pass through Qt's event handling.
      showReport(reports::BuildListReport(*db_, list));
    } catch (const std::exception &e) {
      // The caption doubles as the title of the box, without its "&": "Tu&ote" becomes "Tuote".
      errorBox(QString::fromUtf8(e.what()), QString(caption).remove(QLatin1Char('&')));
    }
  });
  return a;
}

// The object names given here are keys, not just labels. menusOnOff() looks several of them up and
// uses the result without a test for null, so a name changed here must be changed there as well.
void MainWindow::buildMenus() {
  auto top = [this](const char *name, const QString &caption) {
    QMenu *m = menuBar()->addMenu(caption);
    m->setObjectName(QString::fromLatin1(name));
    menus_.insert(m->objectName(), m);
    return m;
  };
  auto sub = [this](QMenu *parent, const char *name, const QString &caption) {
    QMenu *m = parent->addMenu(caption);
    m->setObjectName(QString::fromLatin1(name));
    menus_.insert(m->objectName(), m);
    return m;
  };
  QMenu *file = top("mnuTiedosto", QStringLiteral("&Tiedosto"));
  // closeActiveSubWindow() does nothing when no child window is active, so the item can stay
  // enabled.
  connect(item(file, "mnuSulje", QStringLiteral("&Sulje"), QStringLiteral("Sulje lomake."), WindowId::None),
          &QAction::triggered, mdi_, &QMdiArea::closeActiveSubWindow);
  connect(item(file, "mnuLopeta", QStringLiteral("&Lopeta"), QStringLiteral("Ohjelman päättäminen."), WindowId::None),
          &QAction::triggered, this, &QWidget::close);

  QMenu *reg = top("mnuRekisterit", QStringLiteral("&Rekisterit"));
  item(reg, "mnuKortit", QStringLiteral("&Korttien määrittely"), QStringLiteral("Kortin määrittely."), WindowId::Cards);
  item(reg, "mnuAsiakkaat", QStringLiteral("&Asiakastiedot"), QStringLiteral("Asiakastietojen määrittely."),
       WindowId::Customers);
  QMenu *codes = sub(reg, "mnuKoodistot", QStringLiteral("K&oodistot"));
  item(codes, "mnuARNimet", QStringLiteral("&Aikaryhmien nimet"), QString(), WindowId::TimeGroupNames);
  item(codes, "mnuPaNimet", QStringLiteral("&Paikkojen nimet"), QString(), WindowId::PlaceNames);
  item(codes, "mnuAsiRyNimet", QStringLiteral("A&siakasryhmien nimet"), QString(), WindowId::CustomerGroupNames);
  item(codes, "mnuPostinumerot", QStringLiteral("&Postinumerot"), QString(), WindowId::PostCodes);
  item(codes, "mnuLuokat", QStringLiteral("Asiakas&luokat"), QString(), WindowId::ClassNames);
  item(codes, "mnuLuokanSisalto", QStringLiteral("Asiakasluokan sisältö"), QString(), WindowId::ClassContents);
  item(codes, "mnuTyoMaareet", QStringLiteral("&Työmääreet"), QString(), WindowId::WorkCodes);
  item(codes, "mnuAlvKoodit", QStringLiteral("Alv-Koodit"), QString(), WindowId::VatCodes);
  item(reg, "mnuAikaryhmat", QStringLiteral("Aika&ryhmät"), QStringLiteral("Aikaryhmien päivitys."), WindowId::TimeGroups);
  item(reg, "mnuAlaAsemat", QStringLiteral("Ala-a&semat"), QStringLiteral("Ala-asemien määrittely."), WindowId::SubStations);
  item(reg, "mnuOhjaaja", QStringLiteral("&Ohjaaja"), QStringLiteral("Ohjaajarekisterin päivitys."), WindowId::Instructors);
  item(reg, "mnuKuittikirjoitin", QStringLiteral("K&uittikirjoitin"), QStringLiteral("Kuittikirjoittimien määrittely."),
       WindowId::TicketPrinters);
  item(reg, "mnuTuote", QStringLiteral("&Tuote"), QStringLiteral("Tuoterekisterin päivitys (Saldokortti)."),
       WindowId::Products);
  item(reg, "mnuAlennus", QStringLiteral("A&lennustaulukko"), QStringLiteral("Saldokortin alennustaulukon määrittely."),
       WindowId::Discounts);
  item(reg, "mnuKayttajat", QStringLiteral("Kä&yttäjät"), QStringLiteral("Käyttäjien määrittely."), WindowId::Users);

  QMenu *rep = top("mnuRaportit", QStringLiteral("R&aportit"));
  item(rep, "mnuAsiakasraportti", QStringLiteral("&Asiakasraportti"), QString(), WindowId::CustomerReport);
  item(rep, "mnuAsiakastarrat", QStringLiteral("Asiakas&tarrat"), QString(), WindowId::CustomerLabels);
  item(rep, "mnuKayntiraportti", QStringLiteral("&Käyntiraportti"), QString(), WindowId::VisitReport);
  item(rep, "mnuKorttiraportti", QStringLiteral("K&orttiraportti"), QString(), WindowId::CardReport);
  item(rep, "mnuYritysraportti", QStringLiteral("&Yritysraportti"), QString(), WindowId::CompanyReport);
  item(rep, "mnuYrityskortit", QStringLiteral("Y&rityskortit"), QString(), WindowId::CompanyCards);
  item(rep, "mnuTilastoMaarista", QStringLiteral("&Tilasto määristä"), QString(), WindowId::CountStatistics);
  item(rep, "mnuMuutetutKortit", QStringLiteral("&Muutetut kortit"), QString(), WindowId::CardHistory);
  item(rep, "mnuTyoseuranta", QStringLiteral("T&yöseuranta"), QString(), WindowId::WorkTimeReport);
  rep->addSeparator();
  listReport(rep, "mnuPrAikaryhma", QStringLiteral("A&ikaryhmä"));
  listReport(rep, "mnuPrAsiakasryhma", QStringLiteral("Asiakas&ryhmä"));
  listReport(rep, "mnuPrPostinumero", QStringLiteral("&Postinumero"));
  listReport(rep, "mnuPrTuote", QStringLiteral("Tu&ote"));
  listReport(rep, "mnuPrAlennus", QStringLiteral("A&lennustaulukko"));
  listReport(rep, "mnuPrAlv", QStringLiteral("Alv-Koodi"));
  listReport(rep, "mnuPrTyoMaare", QStringLiteral("Ty&ömääre"));

  QMenu *bank = top("mnuViitesiirrot", QStringLiteral("&Viitesiirrot"));
  item(bank, "mnuViiteMaarittely", QStringLiteral("Viitesiirtojen &määrittely"), QString(), WindowId::ReferenceTransfers);
  item(bank, "mnuViitePurku", QStringLiteral("Viitesiirtojen &purku"), QString(), WindowId::ReferenceRun);
  QMenu *refData = sub(bank, "mnuViitetiedot", QStringLiteral("Viitetiedot"));
  item(refData, "mnuYritystiedot", QStringLiteral("&Yritystiedot"), QString(), WindowId::Company);
  item(refData, "mnuValuuttatiedot", QStringLiteral("&Valuuttatiedot"), QString(), WindowId::Currencies);

  QMenu *maint = top("mnuYllapito", QStringLiteral("&Ylläpito"));
  item(maint, "mnuParametrit", QStringLiteral("&Parametrit"), QStringLiteral("Ajoparametrien määrittely."),
       WindowId::Parameters);
  item(maint, "mnuKorttisarjat", QStringLiteral("&Korttisarjat"), QStringLiteral("Korttisarjojen massamäärittely."),
       WindowId::CardSeries);
  QMenu *merge = sub(maint, "mnuYhdista", QStringLiteral("&Yhdistä asiakasrekisterit"));
  item(merge, "mnuTerapoPorvaliin", QStringLiteral("Yhdistä &Terapon asiakkaat Porvaliin"), QString(),
       WindowId::MergeIntoPorvali);
  item(merge, "mnuPorvaliTerapoon", QStringLiteral("Yhdistä &Porvalin asiakkaat Terapoon"), QString(),
       WindowId::MergeIntoTerapo);
  item(maint, "mnuTilastonPoisto", QStringLiteral("&Tilaston poistoajo"),
       QStringLiteral("Vanhojen tilastotietojen poistoajo."), WindowId::DeleteStatistics);
  item(maint, "mnuKielisyys", QStringLiteral("K&ielisyys"), QStringLiteral("Ohjelman kielisyyden vaihto."),
       WindowId::Language);

  // Sits directly on the menu bar and does not pass through item(), so it is recorded in actions_
  // by hand, as is the login item below.
  QAction *clock = menuBar()->addAction(QStringLiteral("&Kello"));
  clock->setObjectName(QStringLiteral("mnuKello"));
  actions_.insert(clock->objectName(), clock);
  connect(clock, &QAction::triggered, this, [this] { createWindow(WindowId::Clock); });
  // One action serves both ways: its text changes between "&Login" and "&LogOff" with the state,
  // and loginOrLogoff() goes by the login module, not by the text.
  loginAction_ = menuBar()->addAction(QStringLiteral("&Login"));
  loginAction_->setObjectName(QStringLiteral("mnuLogin"));
  loginAction_->setStatusTip(QStringLiteral("Järjestelmään käyttäjäksi kirjaantuminen."));
  actions_.insert(loginAction_->objectName(), loginAction_);
  connect(loginAction_, &QAction::triggered, this, &MainWindow::loginOrLogoff);

  windowMenu_ = top("mnuIkkuna", QStringLiteral("&Ikkuna"));
  // Filled again just before it opens, because window titles and the active window may have
  // changed since the last time.
  connect(windowMenu_, &QMenu::aboutToShow, this, &MainWindow::updateWindowMenu);
  // Filled once now, so that its two fixed items are already found by name before the menu is
  // first opened.
  updateWindowMenu();
  QMenu *help = top("mnuOhje", QStringLiteral("&Ohje"));
  item(help, "mnuTietoja", QStringLiteral("&Tietoja ohjelmasta"), QString(), WindowId::About);
}

// Lines the minimised child windows up along the bottom of the area, row
// above row; open windows stay where they are.
void MainWindow::arrangeIcons() {
  const int width = mdi_->viewport()->width(), bottom = mdi_->viewport()->height();
  // `y` starts at the bottom edge, which means that no row has been begun. In an area 500 wide and
  // 600 high, with icons of 160 by 30, the first three go to x = 0, 160 and 320 at y = 570; the
  // fourth would reach 640 and starts a new row at y = 540.
  int x = 0, y = bottom;
  for (QMdiSubWindow *w : mdi_->subWindowList(QMdiArea::CreationOrder)) {
    if (!w->isMinimized()) continue;
    const QSize icon = w->size();
    // The test on x lets an icon wider than the whole area still have a row to itself instead of
    // moving up for ever.
    if (x > 0 && x + icon.width() > width) {
      x = 0;
      y -= icon.height();
    }
    // Lifts the first row by one icon height. Later rows have been lifted above, and `y` then
    // differs from `bottom`, so this does not happen twice.
    if (x == 0 && y == bottom) y -= icon.height();
    w->move(x, y);
    x += icon.width();
  }
}

// Builds the whole menu anew. clear() deletes the actions the menu owns, so the pointers kept in
// arrange_, minimiseAll_ and actions_ are all replaced before the method ends; anybody who fetched
// one of them earlier must not keep it.
void MainWindow::updateWindowMenu() {
  windowMenu_->clear();
  // Rebuilt on every change, so the two items are translated here.
  arrange_ = windowMenu_->addAction(
      Tr(QStringLiteral("MdiMain.mnuJarjestaIkonit.Caption"), QStringLiteral("&Järjestä ikonit")), this,
      &MainWindow::arrangeIcons);
  arrange_->setObjectName(QStringLiteral("mnuJarjestaIkonit"));
  minimiseAll_ = windowMenu_->addAction(
      Tr(QStringLiteral("MdiMain.mnuPienennaKaikki.Caption"), QStringLiteral("&Pienennä kaikki")), this, [this] {
        for (QMdiSubWindow *w : mdi_->subWindowList()) w->showMinimized();
      });
  minimiseAll_->setObjectName(QStringLiteral("mnuPienennaKaikki"));
  const QList<QMdiSubWindow *> open = mdi_->subWindowList();
  // With no child window there is nothing to arrange or minimise.
  arrange_->setEnabled(!open.isEmpty());
  minimiseAll_->setEnabled(!open.isEmpty());
  actions_.insert(arrange_->objectName(), arrange_);
  actions_.insert(minimiseAll_->objectName(), minimiseAll_);
  if (!open.isEmpty()) windowMenu_->addSeparator();
  for (int i = 0; i < open.size(); ++i) {
    QMdiSubWindow *w = open[i];
    // Numbered from 1, so the first entry reads "&1 Kello" when the clock is the first window. The
    // title is put in last, so a "%1" inside it is left alone.
    QAction *a = windowMenu_->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(w->windowTitle()));
    a->setCheckable(true);
    a->setChecked(w == mdi_->activeSubWindow());
    // The bare pointer to the frame is good only as long as this entry; the menu is rebuilt as
    // windows come and go.
    connect(a, &QAction::triggered, this, [this, w] { mdi_->setActiveSubWindow(w); });
  }
}

void MainWindow::buildToolBar() {
  QToolBar *bar = addToolBar(QStringLiteral("Työkalut"));
  bar->setObjectName(QStringLiteral("ToolBar"));
  bar->setMovable(false);
  bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  // `hint` may hold two texts split by "|": "Tempra|Avaa Tempra -ohjelma." gives the tool tip
  // "Tempra" and the rest as the status tip. Without a "|" both sections are the whole text.
  auto button = [this, bar](const char *name, const QString &text, const QString &hint, QStyle::StandardPixmap icon,
                            std::function<void()> run) {
    auto *b = new QToolButton(bar);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(hint.section(QLatin1Char('|'), 0, 0));
    b->setStatusTip(hint.section(QLatin1Char('|'), -1));
    b->setIcon(style()->standardIcon(icon));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    connect(b, &QToolButton::clicked, this, std::move(run));
    // A widget in a toolbar is shown and hidden through the action that addWidget() returns, not
    // through the widget. The action is kept as a property so that it can be found again from the
    // button.
    b->setProperty("barAction", QVariant::fromValue(bar->addWidget(b)));
    tools_.insert(b->objectName(), b);
    return b;
  };
  using SP = QStyle::StandardPixmap;
  button("TBAsiakkaat", QStringLiteral("Asiakkaat"), QStringLiteral("Asiakastietojen määrittely."), SP::SP_DirHomeIcon,
         [this] { createWindow(WindowId::Customers); });
  button("TBKortit", QStringLiteral("Kortit"), QStringLiteral("Kortin määrittely."), SP::SP_FileDialogDetailedView,
         [this] { createWindow(WindowId::Cards); });
  button("TBVeto", QStringLiteral("Veto"), QStringLiteral("Viimeinen veto."), SP::SP_ArrowRight,
         [this] { createWindow(WindowId::LastCard); });
  button("TBKaynnit", QStringLiteral("Käynnit"), QStringLiteral("Kuluvan päivän käynnit."), SP::SP_FileDialogListView,
         [this] { createWindow(WindowId::Visits); });
  button("TBYhteydet", QStringLiteral("Yhteydet"), QStringLiteral("Sovittujen yhteydenottojen lista."),
         SP::SP_MessageBoxInformation, [this] { createWindow(WindowId::Contacts); });
  button("TBTietoja", QStringLiteral("Tietoja"), QStringLiteral("Tietoja ohjelmasta."), SP::SP_DialogHelpButton,
         [this] { createWindow(WindowId::About); });
  button("TBLopeta", QStringLiteral("Lopeta"), QStringLiteral("Ohjelman päättäminen."), SP::SP_DialogCloseButton,
         [this] { close(); });
  bar->addSeparator();
  button("TBTempra", QStringLiteral("Tempra"), QStringLiteral("Tempra|Avaa Tempra -ohjelma."), SP::SP_ComputerIcon,
         [this] { startSibling(QStringLiteral("TEMPRA"), QStringLiteral("Tempra")); });
  button("TBTillo", QStringLiteral("Tillo"), QStringLiteral("Tillo|Avaa Tillo -ohjelma."), SP::SP_DriveHDIcon,
         [this] { startSibling(QStringLiteral("TILLO"), QStringLiteral("Tillo")); });
  button("TBKinex", QStringLiteral("Kinex"), QStringLiteral("Kinex|Avaa Kinex -ohjelma."), SP::SP_DesktopIcon,
         [this] { startSibling(QStringLiteral("KINEX"), QStringLiteral("Kinex")); });
  // An empty widget that takes up the free width and so pushes the import button to the right end.
  auto *spacer = new QWidget(bar);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  bar->addWidget(spacer);
  QToolButton *import = button("TBPaivitaAsiakkaat", QStringLiteral("Päivitä asiakkaat"),
                               QStringLiteral("Päivitä asiakkaat|Päivitä asiakastiedot Teraposta"), SP::SP_BrowserReload,
                               [this] { importCustomers(); });
  // Shown only when the physiotherapy folder is set; settings are read in start().
  importAction_ = import->property("barAction").value<QAction *>();
  importAction_->setVisible(false);
}

// This lookup and the two after it return null for a name that was never recorded.
QAction *MainWindow::action(const QString &objectName) const { return actions_.value(objectName); }
QMenu *MainWindow::menu(const QString &objectName) const { return menus_.value(objectName); }
QToolButton *MainWindow::toolButton(const QString &objectName) const { return tools_.value(objectName); }

// Puts the menus and buttons into the logged-in or logged-off state. Clock, login, window and help
// menus are left out on purpose: they work without a user. It must be called after the login has
// succeeded, since the administrator's items are decided from login_ at this moment.
void MainWindow::menusOnOff(bool on) {
  for (const char *m : {"mnuRekisterit", "mnuRaportit", "mnuYllapito", "mnuViitesiirrot"})
    menus_.value(QString::fromLatin1(m))->menuAction()->setEnabled(on);
  actions_.value(QStringLiteral("mnuTyoseuranta"))->setEnabled(on);
  for (const char *t : {"TBAsiakkaat", "TBKortit", "TBVeto", "TBKaynnit", "TBYhteydet", "TBPaivitaAsiakkaat"})
    tools_.value(QString::fromLatin1(t))->setEnabled(on);
  // False also before the login module exists, as on the first call from start().
  const bool admin = on && login_ && login_->isAdmin();
  // Needs both a user and the setting; the two lines after it need an administrator.
  actions_.value(QStringLiteral("mnuKorttisarjat"))->setEnabled(on && settings_.generateCards);
  actions_.value(QStringLiteral("mnuAsiakasraportti"))->setEnabled(admin);
  actions_.value(QStringLiteral("mnuTilastonPoisto"))->setEnabled(admin);
  // Visibility depends on the settings alone, not on `on`, so the menu does not change shape when
  // a user logs off.
  menus_.value(QStringLiteral("mnuYhdista"))->menuAction()->setVisible(settings_.terapoConversion);
  importAction_->setVisible(!settings_.terapoDir.isEmpty());
}

// The menu item's two jobs. Logging off greys the menus before the module drops the login, so
// nothing can be opened in between.
void MainWindow::loginOrLogoff() {
  if (!login_) return;
  if (login_->loggedIn()) {
    menusOnOff(false);
    loginAction_->setText(QStringLiteral("&Login"));
    login_->logoff();
    return;
  }
  // May succeed without a dialog when another program on this computer shares its login. False
  // covers a cancelled dialog as well as a wrong password, so both end in the same error box.
  if (login_->login(false)) {
    menusOnOff(true);
    loginAction_->setText(QStringLiteral("&LogOff"));
  } else {
    errorBox(Tr(QStringLiteral("MdiMain.C01"), QStringLiteral("Tietokannan käyttö ei onnistu. Tarkista salasana/yhteys!")),
             windowTitle());
  }
}

namespace {

// A child window's MDI frame closes, and the child with it.
void closeFrame(QWidget *w) {
  // The parent is the MDI frame once createWindow() has added the window; before that there is
  // none and the call does nothing. Closing the frame asks the child first, which may refuse.
  if (w->parentWidget()) w->parentWidget()->close();
}

// "&Sulje" of a child window closes its frame.
template <typename W>
W *closingOnRequest(W *w) {
  // Returns its argument so that a factory can wrap the "new" expression and still have the
  // window's own type. Using `w` as the context ends the connection together with the window.
  QObject::connect(w, &W::closeRequested, w, [w] { closeFrame(w); });
  return w;
}

// A report hands over to the report runner and its window closes, once the
// button handler that built it has returned.
template <typename W>
void showingAndClosing(W *w, MainWindow &m) {
  w->showReport = [&m, w](const reports::Report &report) {
    // The parent is looked up when the report is built, because the window has no frame yet while
    // its factory runs. The report is copied, as the reference ends with the handler, and QPointer
    // becomes null if the frame has gone before the timer fires. The frame closes first since the
    // preview blocks until it is dismissed.
    QTimer::singleShot(0, &m, [&m, report, sub = QPointer<QWidget>(w->parentWidget())] {
      if (sub) sub->close();
      m.showReport(report);
    });
  };
}

}  // namespace

// An empty user when there is no login module, which is so before start() and after closing.
DeskUser MainWindow::deskUser() const {
  if (!login_) return {};
  return {login_->userId(), login_->userName(), login_->isAdmin()};
}

// The common finish for selection windows that get their preview at construction: messages appear
// over the window itself, and its close request closes the frame.
QWidget *MainWindow::selectionWindow(ReportSelectionWindow *w) {
  w->inform = [w](const QString &text) { QMessageBox::information(w, QStringLiteral("Porvali"), text); };
  return closingOnRequest(w);
}

QString MainWindow::userId() const { return login_ ? login_->userId() : QString(); }

// Every window kind with its factory. The customer and card windows open where
// they were closed (keepsPlace).
const QList<WindowKind> &MainWindow::windowKinds() {
  using W = WindowId;
  // The preview is looked up when a report is built, so a replaced one is used.
  static const auto preview = [](MainWindow &m) { return ShowReport([&m](const reports::Report &r) { m.showReport(r); }); };
  // One factory for all the plain register windows; the id it is given tells MakeRegister() which
  // one to build. The settings go in as they are at opening, so a later change reaches only
  // windows opened after it. The sound folder is left empty when the sound card is switched off.
  static const auto registerWindow = [](MainWindow &m, WindowId id) -> QWidget * {
    const RegisterContext context{m.settings_.alvCode, m.settings_.customerGroup, m.finger_,
                                  m.settings_.soundCard ? m.settings_.soundDir : QString()};
    return closingOnRequest(
        new RegisterWindow(std::make_unique<RecordEditor>(*m.db_, MakeRegister(int(id), *m.db_, context))));
  };
  // Both directions use the same window; the last argument is true for Terapo into Porvali and
  // false for the other way.
  static const auto merge = [](MainWindow &m, WindowId id) -> QWidget * {
    auto *w = closingOnRequest(new MergeWindow(*m.db_, m.userId(), m.settings_.terapoDir, id == W::MergeIntoPorvali));
    QTimer::singleShot(0, w, &MergeWindow::remind);  // once the window shows
    return w;
  };
  // Each entry gives the kind, the class name, the caption, the factory and, where wanted, whether
  // the window keeps its place and where it opens first. The class name is also the key the place
  // is stored under, so changing it loses the places users have. The factories capture no window
  // but get it as an argument, which lets one static table serve.
  static const QList<WindowKind> kinds = {
      {W::About, "TMdiCAbout", "About",
       [](MainWindow &m, WindowId) -> QWidget * {
         QString organisation;
         // The window can be opened without a login, so the database and the login module are
         // tested before use; a missing company row just leaves the name empty.
         if (m.db_ && m.db_->isOpen())
           if (auto row =
                   db::Table(*m.db_, QStringLiteral("YRITYS")).findKey(QStringLiteral("Vakio"), {QStringLiteral("1")}))
             organisation = row->text(QStringLiteral("YritysNimi"));
         return new AboutWindow(organisation, m.db_ ? m.db_->settings().alias : QString(),
                                m.login_ ? m.login_->userName() : QString());
       }},
      {W::Cards, "TMdiCUpdKortti", "Kortin määrittely", [](MainWindow &m, WindowId) { return m.makeCardWindow(); }, true},
      {W::Users, "TMdiCUpdUsr", "Käyttäjän päivitys.",
       [](MainWindow &m, WindowId) -> QWidget * { return new UsersWindow(*m.db_, *m.login_); }},
      {W::PostCodes, "TMdiCUpdPNro", "Postinumeroiden päivitys", registerWindow},
      {W::TimeGroups, "TMdiCUpdAR", "Aikaryhmän päivitys.", registerWindow},
      {W::TimeGroupNames, "TMdiCUpdARNimi", "Aikaryhmän päivitys", registerWindow},
      {W::CustomerGroupNames, "TMdiCUpdAsiRyNimi", "Asiakasryhmän päivitys", registerWindow},
      {W::Customers, "TMdiCUpdAsi", "Asiakkaan päivitys",
       [](MainWindow &m, WindowId) -> QWidget * {
         auto *customers = closingOnRequest(new CustomerWindow(*m.db_, m.customerSetup()));
         // The hand-over slots: another window opens the register on a customer (and a contact).
         if (!m.customerHandOver.isEmpty()) customers->openCustomer(m.customerHandOver, m.contactHandOver);
         // Cleared as soon as they are used, so that the next opening from the menu does not land
         // on the same customer.
         m.customerHandOver.clear();
         m.contactHandOver.clear();
         return customers;
       },
       true},
      {W::PlaceNames, "TMdiCUpdPaNimi", "Paikkanimien päivitys", registerWindow},
      {W::Parameters, "TMdiCUpdParam", "Parametrien päivitys",
       [](MainWindow &m, WindowId) -> QWidget * {
         return new ParamWindow(new ParamEditor(*m.db_, m.ini_, m.settings_, m.finger_));
       }},
      {W::ClassNames, "TMdiCUpdLuokka01", "Luokkanimet", registerWindow},
      {W::ClassContents, "TMdiCUpdLuokka02", "Luokkien sisältö", registerWindow},
      {W::SubStations, "TMdiCUpdNode", "Ala-asemien päivitys.", registerWindow},
      {W::CustomerReport, "TMdiCPrAsi", "Asiakasraportin tulostus",
       [](MainWindow &m, WindowId) { return m.selectionWindow(new CustomerListWindow(*m.db_, preview(m))); }},
      {W::CustomerLabels, "TMdiCPrAsiTarra", "Asiakastarrojen tulostus",
       [](MainWindow &m, WindowId) -> QWidget * {
         auto *sel = closingOnRequest(
             new CustomerLabelWindow(*m.db_, reports::MailingSettings::read(m.ini_, AppHome::home())));
         sel->inform = [&m](const QString &text) { m.infoBox(text, QStringLiteral("Asiakastarrojen tulostus")); };
         // The sheet is printed and the file shown after the button's handler has returned.
         sel->showReport = [&m](const reports::Report &report) {
           QTimer::singleShot(0, &m, [&m, report] { m.showReport(report); });
         };
         sel->viewFile = [&m](const QString &path) {
           QTimer::singleShot(0, &m, [&m, path] {
             // A file that cannot be opened leaves the viewer as it was, without bringing up an
             // empty window.
             if (!m.viewer_->openFile(path)) return;
             m.viewer_->show();
             m.viewer_->raise();
           });
         };
         return sel;
       }},
      {W::CardReport, "TMdiCPrKo", "Korttirekisterin tulostus",
       [](MainWindow &m, WindowId) { return m.selectionWindow(new CardReportWindow(*m.db_, preview(m))); }},
      {W::VisitReport, "TMdiCPrTila", "Tapahtumatilaston tulostus",
       [](MainWindow &m, WindowId) -> QWidget * {
         auto *sel = closingOnRequest(
             new VisitReportWindow(*m.db_, CardNumberSettings::read(m.ini_), m.settings_.customerGroup));
         // Only the criteria are handed over here. The frame closes at once, and the report is
         // built when the timer of requestReport() fires, by which time this window is out of the
         // way.
         connect(sel, &VisitReportWindow::built, &m, [&m, sel](const reports::VisitCriteria &c) {
           m.requestReport(VisitRequest(c));
           closeFrame(sel);
         });
         return sel;
       }},
      {W::CompanyReport, "TMdiCPrTilaYri", "Yritysraportin tulostus",
       [](MainWindow &m, WindowId) -> QWidget * {
         // The text file goes to the log folder, or to the program's home folder when no log
         // folder is set.
         const QString logDir = m.settings_.logDir.isEmpty() ? AppHome::home() : m.settings_.logDir;
         auto *sel = closingOnRequest(new CompanyReportWindow(*m.db_, CardNumberSettings::read(m.ini_),
                                                              QDir(logDir).filePath(QStringLiteral("RapYritys.txt")),
                                                              m.settings_.pageLength));
         showingAndClosing(sel, m);
         return sel;
       }},
      {W::CountStatistics, "TMdiCPrTilaMaara", "Tilasto määristä",
       [](MainWindow &m, WindowId) { return m.selectionWindow(new CardCountWindow(*m.db_, preview(m))); }},
      {W::CompanyCards, "TMdiCPrYriNimet", "Yrityskorttien nimilista",
       [](MainWindow &m, WindowId) -> QWidget * {
         auto *sel = closingOnRequest(new CompanyCardsWindow(*m.db_, CardNumberSettings::read(m.ini_)));
         showingAndClosing(sel, m);
         return sel;
       }},
      {W::CardHistory, "TMdiCPrHisto", "Korttihistoria",
       [](MainWindow &m, WindowId) { return m.selectionWindow(new CardHistoryWindow(*m.db_, preview(m))); }},
      {W::Clock, "TMdiCClock", "Kello", [](MainWindow &, WindowId) -> QWidget * { return new ClockWindow; }},
      {W::LastCard, "TMdiCVeto", "Viimeinen veto",
       [](MainWindow &m, WindowId) -> QWidget * {
         // The window gets copies of the settings, so one that is already open does not follow
         // later changes.
         LastCardWindow::Setup setup;
         setup.options.paramKey = m.settings_.lastCardParamKey();
         setup.options.company = m.settings_.kinexCompany;
         setup.options.externalInfo = m.settings_.kinexExternalInfo;
         setup.displaySeconds = m.settings_.lastCardDisplayTime;
         setup.stretch = m.settings_.kinexStretch;
         return closingOnRequest(new LastCardWindow(*m.db_, setup));
       },
       true, QRect(486, 90, 404, 430)},
      {W::Visits, "TMdiCKaynnit", "Käyntilista.",
       [](MainWindow &m, WindowId) -> QWidget * {
         return closingOnRequest(new VisitListWindow(*m.db_, m.settings_.gridMaxCount, CardNumberSettings::read(m.ini_)));
       },
       true},
      {W::CardSeries, "TMdiCKorttiSarja", "Kortti sarjan määrittely.",
       [](MainWindow &m, WindowId) -> QWidget * {
         return closingOnRequest(new CardSeriesWindow(*m.db_, CardNumberSettings::read(m.ini_), m.settings_.saveData,
                                                      m.settings_.cardReDrawTime, m.userId(), m.settings_.place,
                                                      m.settings_.timeGroup));
       },
       true},
      {W::MergeIntoPorvali, "TMdiTerapoToPorvaliAsiakas", "Asiakasrekisterien yhdistäminen, Terapo -> Porvali", merge},
      {W::MergeIntoTerapo, "TMdiPorvaliToTerapoAsiakas", "Asiakasrekisterien yhdistäminen, Porvali -> Terapo", merge},
      {W::ReferenceTransfers, "TMdiCViitesiirrotMaarittely", "Viitesiirtojen määrittely",
       [](MainWindow &m, WindowId) -> QWidget * {
         auto *refs = closingOnRequest(new ReferenceWindow(*m.db_, QString::number(m.settings_.accountSeries),
                                                           CardNumberSettings::read(m.ini_), m.settings_.lastCardParamKey(),
                                                           m.settings_.usePinCode));
         refs->printSlip = [&m](const bank::Slip &slip) {
           // Printed after the button's handler has returned, as the reports are.
           QTimer::singleShot(0, &m, [&m, slip] { m.showSlip(slip); });
         };
         return refs;
       }},
      {W::ReferenceRun, "TMdiCViitesiirrotPurku", "Viitesiirtojen purku",
       [](MainWindow &m, WindowId) -> QWidget * {
         auto *run = closingOnRequest(
             new BankRunWindow(*m.db_, AdminSettings::bankInputFiles(m.ini_), m.login_ ? m.login_->userName() : QString()));
         // Unlike with showingAndClosing(), the window stays open behind its report; only the
         // showing waits until the handler has returned.
         run->showReport = [&m](const reports::Report &report) {
           QTimer::singleShot(0, &m, [&m, report] { m.showReport(report); });
         };
         return run;
       }},
      {W::Company, "TMDICUpdYritys", "Yrityksen perustiedot", registerWindow},
      {W::Currencies, "TMDICUpdValuutat", "Valuutat", registerWindow},
      {W::WorkCodes, "TMdiCUpdTyoMaare", "Työmääreiden päivitys", registerWindow},
      {W::WorkTimeReport, "TMdiCPrTyoSeuranta", "Työseurannan tulostus",
       [](MainWindow &m, WindowId) { return m.selectionWindow(new WorkTimeWindow(*m.db_, preview(m))); }},
      {W::DeleteStatistics, "TMdiCDelTilasto", "Vanhojen tilastotapahtumien poisto",
       [](MainWindow &m, WindowId) -> QWidget * {
         return closingOnRequest(new StatisticsDeletionWindow(*m.db_, m.userId()));
       }},
      {W::Products, "TMdiCUpdTuote", "Tuoterekisterin päivitys", registerWindow},
      {W::VatCodes, "TMdiCUpdAlv", "ALV-Koodin päivitys", registerWindow},
      {W::Discounts, "TMdiCUpdAle", "Alennustaulukon päivitys", registerWindow},
      {W::Language, "TMdiCKieli", "Language",
       [](MainWindow &m, WindowId) -> QWidget * {
         // Stores the choice in the settings held in memory and in the ini file, and returns
         // whether the file could be written. The Localizer gets its language in start(), so this
         // callback by itself does not switch the running translations.
         return new LanguageWindow([&m](const QString &code) {
           m.settings_.language = code;
           return m.ini_.write(key::Defaults::Language, code);
         });
       }},
      {W::TicketPrinters, "TMdiCLippu", "Lippuprintterin määrittely.", registerWindow},
      {W::Instructors, "TMdiCOhjaaja", "Ohjaajatiedon päivitys.", registerWindow},
      {W::Contacts, "TMdiCUpdYhtLista", "Sovitut yhteydenotot",
       [](MainWindow &m, WindowId) -> QWidget * {
         auto *list = closingOnRequest(new ContactListWindow(*m.db_, m.deskUser(), m.settings_.maxContactRows));
         connect(list, &ContactListWindow::openCustomer, &m, [&m](const QString &customer, const QString &contact) {
           // The slots must be filled before createWindow(), whose customer factory reads and
           // empties them at once. Both values are cut to 16 characters.
           m.customerHandOver = customer.left(16);
           m.contactHandOver = contact.left(16);
           m.createWindow(WindowId::Customers);
         });
         return list;
       },
       true},
  };
  return kinds;
}

// For callers that have only a number. One that matches no kind returns null, through the lookup
// in the overload below.
QWidget *MainWindow::createWindow(int number) { return createWindow(WindowId(number)); }

// Builds, localises, places and shows a child window, and returns it, or null when the kind is
// unknown or its factory failed. The window belongs to its MDI frame and is deleted on closing, so
// the returned pointer must not be kept past that.
QWidget *MainWindow::createWindow(WindowId id) {
  const auto it = std::find_if(windowKinds().begin(), windowKinds().end(),
                               [id](const WindowKind &k) { return k.kind == id; });
  if (it == windowKinds().end()) return nullptr;
  if (id == WindowId::LastCard)  // one "Viimeinen veto" at a time: the open one comes to the front
    for (QMdiSubWindow *sub : mdi_->subWindowList())
      if (sub->widget() && sub->widget()->objectName() == QLatin1String("MdiCVeto")) {
        mdi_->setActiveSubWindow(sub);
        return sub->widget();
      }
  QWidget *w = nullptr;
  try {
    w = it->make ? it->make(*this, id)
                 : new PlaceholderWindow(QString::fromLatin1(it->className), QString::fromUtf8(it->caption));
  } catch (const std::exception &e) {
    // A factory may read the database while it builds the window. If that fails, the user gets a
    // message under the window's caption and nothing has been added to the area yet.
    errorBox(QString::fromUtf8(e.what()), QString::fromUtf8(it->caption));
    return nullptr;
  }
  w->setAttribute(Qt::WA_DeleteOnClose);
  LocalizeWindow(w);
  QMdiSubWindow *sub = mdi_->addSubWindow(w);
  // closeEvent() depends on this. A frame that deletes itself leaves the area's list as it closes,
  // so whatever is still listed afterwards has refused to close.
  sub->setAttribute(Qt::WA_DeleteOnClose);
  // Comes before keep(), so that the default position cannot overwrite a kept one, and before
  // show(), so that the window does not jump.
  placeChild(sub);
  if (it->keepsPlace)
    places_->keep(sub, QString::fromLatin1(it->className),
                  it->firstPlace.isNull() ? std::nullopt : std::optional<QRect>(it->firstPlace));
  sub->show();
  updateWindowMenu();
  return w;
}

// Gathers the settings for a customer window. The card window uses the same set for its holder
// part, so a setting added here reaches both.
CustomerWindow::Setup MainWindow::customerSetup() const {
  CustomerWindow::Setup setup;
  setup.context = {settings_.customerGroup, settings_.saveData};
  setup.user = deskUser();
  setup.gridMaxCount = settings_.gridMaxCount;
  setup.expandAll = settings_.customerExpandAll;
  setup.cards = CardNumberSettings::read(ini_);
  return setup;
}

// Collects what the card window needs into two plain structures, so it does not depend on this
// class. They are copies: an open card window goes on with the values it started with. The card
// number settings are read from the ini file afresh at each opening.
QWidget *MainWindow::makeCardWindow() {
  admin::CardDeskSettings s;
  s.numbers = CardNumberSettings::read(ini_);
  s.cardChanges = settings_.cardChanges;
  s.cardPrice = settings_.cardPrice;
  s.saveData = settings_.saveData;
  s.cardReDrawTime = settings_.cardReDrawTime;
  s.gridMaxCount = settings_.gridMaxCount;
  s.defaultCardType = settings_.cardType;
  s.defaultPlace = settings_.place;
  s.defaultTimeGroup = settings_.timeGroup;
  s.lastCardKey = settings_.lastCardParamKey();
  s.userId = login_ ? login_->userId() : QString();
  // Without a login module the user counts as an ordinary one.
  s.administrator = login_ && login_->isAdmin();
  CardWindow::Options o;
  o.usePinCode = settings_.usePinCode;
  o.fingerprint = finger_;
  o.stretchPicture = settings_.kinexStretch;
  o.kinexFile = settings_.kinexFile;
  o.kinexDir = settings_.kinexDir;
  o.kinexInterval = settings_.kinexInterval;
  o.holder = customerSetup();
  auto *card = new CardWindow(*db_, std::move(s), o);
  // Only the customer slot is filled. The contact slot is empty already, because the customer
  // factory clears both each time.
  card->openCustomerRegister = [this](const QString &number) {
    customerHandOver = number;
    createWindow(WindowId::Customers);
  };
  return closingOnRequest(card);
}

// Expects the child to be in the area already, so a count of one means it is alone and goes to the
// corner. Otherwise it is set 20 pixels right of and below the oldest window: with that one at
// (100, 50), the new one opens at (120, 70).
void MainWindow::placeChild(QMdiSubWindow *child) {
  const QList<QMdiSubWindow *> open = mdi_->subWindowList(QMdiArea::CreationOrder);
  if (open.size() == 1) child->move(0, 0);
  else if (!open.isEmpty() && open.first() != child) child->move(open.first()->pos() + QPoint(20, 20));
}

// Holds one request and starts the timer, so the window that asked can close before the work
// begins. A second request within the 500 ms replaces the first and starts the wait over; only the
// later report is then made.
void MainWindow::requestReport(const ReportRequest &request) {
  report_ = request;
  reportTimer_.start();
}

// A routine set for a kind that already has one replaces it.
void MainWindow::setReportRoutine(int kind, std::function<void(const ReportRequest &)> routine) {
  reportRoutines_.insert(kind, std::move(routine));
}

// The counterpart of the visit report window's factory: that one packed the criteria into a
// request, and they are unpacked here. Exceptions are left to runReport(), which shows them.
void MainWindow::runVisitReport(const ReportRequest &request) {
  QProgressDialog meter(QStringLiteral("Läpikäytyjen tapahtumien määrä"), QStringLiteral("&Keskeytä"), 0, 100, this);
  meter.setWindowTitle(QStringLiteral("Tapahtumatilaston tulostus"));
  // A report expected to be ready within half a second shows no meter.
  meter.setMinimumDuration(500);
  reports::VisitReportOptions options;
  options.cards = CardNumberSettings::read(ini_);
  options.progress = [&meter](int percent) {
    meter.setValue(percent);
    return !meter.wasCanceled();
  };
  const reports::Report report = reports::BuildVisitReport(*db_, VisitCriteriaOf(request), options);
  meter.reset();
  if (!meter.wasCanceled()) showReport(report);
}

void MainWindow::runReport() {
  // Must come first. The timer repeats, and the routine may run an event loop of its own in a
  // meter or a preview; with the timer still going, the same report would start again inside it
  // every 500 ms.
  reportTimer_.stop();
  // A kind without a routine yields an empty function, and the request is dropped without a
  // message.
  if (auto routine = reportRoutines_.value(report_.kind)) {
    try {
      routine(report_);
    } catch (const std::exception &e) {
      errorBox(QString::fromUtf8(e.what()), windowTitle());
    }
  }
  report_.kind = 0;
  // Brings the child windows back to normal size, whether they were minimised or maximised, and
  // does so even when the report failed or no routine was found.
  for (QMdiSubWindow *w : mdi_->subWindowList()) w->showNormal();
}

// Acts on the messages other programs send to this window; the second argument is not used.
// Numbers not handled here are ignored, though the sender has its answer all the same.
void MainWindow::onWindowMessage(int number, qint64) {
  if (number == WindowMsg::LastCard) {
    for (QMdiSubWindow *w : mdi_->subWindowList())
      if (w->widget() && w->widget()->objectName() == QLatin1String("MdiCVeto"))
        QMetaObject::invokeMethod(w->widget(), "refreshData");
    // Sent whether or not a last card window is open, for other listeners.
    emit lastCardRead();
  } else if (number == WindowMsg::Raise || number == WindowMsg::Activate) {
    bringToFront();
  } else if (number == WindowMsg::Close) {
    // As if the user closed the window: a child that still holds unsaved work
    // may refuse, and then the program stays open. Queued, so the sender gets
    // its answer before the windows go.
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
  }
}

void MainWindow::bringToFront() {
  // Only for a minimised window: showNormal() on a maximised one would shrink it.
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

// Takes the window name to look for and the program file to start, for example "TEMPRA" and
// "Tempra". A program that is already running is asked to come to the front, with the same message
// this window answers through bringToFront().
void MainWindow::startSibling(const QString &caption, const QString &program) {
  if (WindowExists(caption)) {
    SendWindowMessage(caption, WindowMsg::Raise, qint64(winId()));
    return;
  }
  // The sibling is expected in the folder of this program. It is started detached and goes on
  // running after this one ends.
  const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(program);
  if (!QProcess::startDetached(path, {}, QDir::currentPath()))
    errorBox(QStringLiteral("Ohjelman käynnistys ei onnistu: ") + path, windowTitle());
}

// Runs the customer files waiting in the folder from the settings through the import one by one,
// after asking. The button for it is visible only when that folder is set.
void MainWindow::importCustomers() {
  const QStringList files = t2pFiles(settings_.terapoDir);
  if (files.isEmpty()) {
    infoBox(QStringLiteral("Päivitettäviä asiakkaita ei ole!"), QStringLiteral("Ei päivitettäviä asiakkaita"));
    return;
  }
  // The caption of the question carries the number of files, so three files give "3 kpl" at its
  // start.
  if (!askYesNo(QStringLiteral("Päivitetäänkö asiakastiedot Teraposta?"),
                QString::number(files.size()) + QStringLiteral(" kpl päivitettäviä asiakkaita")))
    return;
  for (const QString &file : files) {
    try {
      importT2PFile(*db_, file);
    } catch (const std::exception &e) {
      // Stops at the first failure. Files imported before it are not taken back.
      errorBox(QString::fromUtf8(e.what()), QStringLiteral("Päivitä asiakkaat"));
      return;  // the failing file and the ones after it stay for the next run
    }
  }
}

// Closes in the order the parts depend on each other: child windows, viewer, login, connection.
void MainWindow::closeEvent(QCloseEvent *e) {
  mdi_->closeAllSubWindows();
  // A child with unsaved work may have refused to close. Then the program stays open with its
  // login and connection untouched, though the children that agreed are already gone.
  if (!mdi_->subWindowList().isEmpty()) {
    e->ignore();
    return;
  }
  viewer_->close();
  // Destroying the module ends a session that was begun here. From now on login_ is null, which is
  // why the methods that read it test it first.
  login_.reset();
  if (db_) db_->disconnect();
  e->accept();
}

}  // namespace porvali
