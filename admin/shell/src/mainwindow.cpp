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
#include "cardwindow.h"
#include "crashlog.h"
#include "customerwindow.h"
#include "followwindows.h"
#include "database.h"
#include "languagewindow.h"
#include "localize.h"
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

const QList<WindowKind> &windowKinds() {
  static const QList<WindowKind> kinds = {
      {1, "TMdiCAbout", "About"},
      {2, "TMdiCUpdKortti", "Kortin määrittely"},
      {5, "TMdiCUpdUsr", "Käyttäjän päivitys."},
      {6, "TMdiCUpdPNro", "Postinumeroiden päivitys"},
      {7, "TMdiCUpdAR", "Aikaryhmän päivitys."},
      {8, "TMdiCUpdARNimi", "Aikaryhmän päivitys"},
      {9, "TMdiCUpdAsiRyNimi", "Asiakasryhmän päivitys"},
      {10, "TMdiCUpdAsi", "Asiakkaan päivitys"},
      {11, "TMdiCUpdPaNimi", "Paikkanimien päivitys"},
      {12, "TMdiCUpdParam", "Parametrien päivitys"},
      {13, "TMdiCUpdLuokka01", "Luokkanimet"},
      {14, "TMdiCUpdLuokka02", "Luokkien sisältö"},
      {15, "TMdiCUpdNode", "Ala-asemien päivitys."},
      {16, "TMdiCPrAsi", "Asiakasraportin tulostus"},
      {17, "TMdiCPrAsiTarra", "Asiakastarrojen tulostus"},
      {18, "TMdiCPrKo", "Korttirekisterin tulostus"},
      {19, "TMdiCPrTila", "Tapahtumatilaston tulostus"},
      {20, "TMdiCPrTilaYri", "Yritysraportin tulostus"},
      {21, "TMdiCPrTilaMaara", "Tilasto määristä"},
      {22, "TMdiCPrYriNimet", "Yrityskorttien nimilista"},
      {23, "TMdiCPrHisto", "Korttihistoria"},
      {25, "TMdiCClock", "Kello"},
      {26, "TMdiCVeto", "Viimeinen veto"},
      {27, "TMdiCKaynnit", "Käyntilista."},
      {28, "TMdiCKorttiSarja", "Kortti sarjan määrittely."},
      {29, "TMdiTerapoToPorvaliAsiakas", "Asiakasrekisterien yhdistäminen, Terapo -> Porvali"},
      {30, "TMdiPorvaliToTerapoAsiakas", "Asiakasrekisterien yhdistäminen, Porvali -> Terapo"},
      {31, "TMdiCViitesiirrotMaarittely", "Viitesiirtojen määrittely"},
      {32, "TMdiCViitesiirrotPurku", "Viitesiirtojen purku"},
      {33, "TMDICUpdYritys", "Yrityksen perustiedot"},
      {34, "TMDICUpdValuutat", "Valuutat"},
      {35, "TMdiCUpdTyoMaare", "Työmääreiden päivitys"},
      {36, "TMdiCPrTyoSeuranta", "Työseurannan tulostus"},
      {37, "TMdiCDelTilasto", "Vanhojen tilastotapahtumien poisto"},
      {38, "TMdiCUpdTuote", "Tuoterekisterin päivitys"},
      {39, "TMdiCUpdAlv", "ALV-Koodin päivitys"},
      {40, "TMdiCUpdAle", "Alennustaulukon päivitys"},
      {41, "TMdiCKieli", "Language"},
      {42, "TMdiCLippu", "Lippuprintterin määrittely."},
      {43, "TMdiCOhjaaja", "Ohjaajatiedon päivitys."},
      {44, "TMdiCUpdYhtLista", "Sovitut yhteydenotot"},
  };
  return kinds;
}

TMdiMain::TMdiMain(IniStore &ini, QWidget *parent) : QMainWindow(parent), ini_(ini) {
  setObjectName(QStringLiteral("MdiMain"));
  setWindowTitle(QStringLiteral("PORVALI"));
  places_ = new WindowPlaces(AppHome::winIniPath(), this);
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
  connect(mdi_, &QMdiArea::subWindowActivated, this, [this] { updateWindowMenu(); });
  reportTimer_.setInterval(500);
  connect(&reportTimer_, &QTimer::timeout, this, &TMdiMain::runReport);
  showReport = [this](const reports::Report &report) {
    ReportPreview preview(report, this);
    preview.exec();
  };
  showSlip = [this](const bank::Slip &slip) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setFullPage(true);  // the slip places its bank form on the paper itself
    QPrintPreviewDialog preview(&printer, this);
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [&slip](QPrinter *p) { bank::PaintSlip(*p, slip); });
    preview.exec();
  };
  for (int kind : {4, 5, 6}) setReportRoutine(kind, [this](const ReportRequest &r) { runVisitReport(r); });
  viewer_ = new FileViewer(this);
  viewer_->setWindowFlag(Qt::Window);
  viewer_->hide();
  resize(1024, 720);
}

TMdiMain::~TMdiMain() {
  mdi_->closeAllSubWindows();
  login_.reset();
  // Translations made after this window must not reach for its closed connection.
  if (db_ && TNorLocalize::defaultDatabase() == db_.get())
    TNorLocalize::setDefaults(nullptr, TNorLocalize::currentLanguage());
  db_.reset();
}

void TMdiMain::setLoginPrompt(LoginModule::Prompt prompt) {
  prompt_ = std::move(prompt);
  if (login_) login_->setPrompt(prompt_);
}

bool TMdiMain::start(QString *error) {
  settings_ = AdminSettings::read(ini_, QCoreApplication::applicationDirPath());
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
  TNorLocalize::setDefaults(db_.get(), settings_.language);
  LocalizeWindow(this);
  menusOnOff(false);
  login_ = std::make_unique<LoginModule>(*db_, ini_, settings_.user);
  login_->setPrompt(prompt_ ? prompt_ : TformPasswd::prompt(db_->settings().alias, this));
  login_->showError = [this](const QString &text) { errorBox(text, windowTitle()); };
  const QString failed = Tr(QStringLiteral("MdiMain.C01"), QStringLiteral("Tietokannan käyttö ei onnistu. Tarkista salasana/yhteys!"));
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
  finger_ = db::ReadParamInt(*db_, QStringLiteral("Finger")) == QLatin1String("1");
  listener_ = new WindowMessageListener(this);
  listener_->setAnswer([](const WindowMessage &) { return 1; });
  connect(listener_, &WindowMessageListener::received, this,
          [this](int number, qint64 wParam, qint64) { onWindowMessage(number, wParam); });
  // Other programs post to "PORVALI" whatever language the caption is shown in.
  if (!listener_->listen(QStringLiteral("PORVALI"))) qWarning("PORVALI: another program already owns the window name");
  return true;
}

QAction *TMdiMain::item(QMenu *menu, const char *name, const QString &caption, const QString &hint, int kind) {
  QAction *a = menu->addAction(caption);
  a->setObjectName(QString::fromLatin1(name));
  a->setStatusTip(hint);
  if (kind > 0) connect(a, &QAction::triggered, this, [this, kind] { createWindow(kind); });
  actions_.insert(a->objectName(), a);
  return a;
}

QAction *TMdiMain::listReport(QMenu *menu, const char *name, const QString &caption) {
  QAction *a = item(menu, name, caption, QString(), 0);
  static const QMap<QString, reports::ListReport> lists = {
      {QStringLiteral("mnuPrAikaryhma"), reports::ListReport::TimeGroups},
      {QStringLiteral("mnuPrAsiakasryhma"), reports::ListReport::CustomerGroups},
      {QStringLiteral("mnuPrPostinumero"), reports::ListReport::PostCodes},
      {QStringLiteral("mnuPrTuote"), reports::ListReport::Products},
      {QStringLiteral("mnuPrAlennus"), reports::ListReport::Discounts},
      {QStringLiteral("mnuPrAlv"), reports::ListReport::VatCodes},
      {QStringLiteral("mnuPrTyoMaare"), reports::ListReport::WorkCodes}};
  const auto list = lists.value(QString::fromLatin1(name));
  connect(a, &QAction::triggered, this, [this, list, caption] {
    try {
      showReport(reports::BuildListReport(*db_, list));
    } catch (const std::exception &e) {
      errorBox(QString::fromUtf8(e.what()), QString(caption).remove(QLatin1Char('&')));
    }
  });
  return a;
}

void TMdiMain::buildMenus() {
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
  connect(item(file, "mnuSulje", QStringLiteral("&Sulje"), QStringLiteral("Sulje lomake."), 0), &QAction::triggered,
          mdi_, &QMdiArea::closeActiveSubWindow);
  connect(item(file, "mnuLopeta", QStringLiteral("&Lopeta"), QStringLiteral("Ohjelman päättäminen."), 0),
          &QAction::triggered, this, &QWidget::close);

  QMenu *reg = top("mnuRekisterit", QStringLiteral("&Rekisterit"));
  item(reg, "mnuKortit", QStringLiteral("&Korttien määrittely"), QStringLiteral("Kortin määrittely."), 2);
  item(reg, "mnuAsiakkaat", QStringLiteral("&Asiakastiedot"), QStringLiteral("Asiakastietojen määrittely."), 10);
  QMenu *codes = sub(reg, "mnuKoodistot", QStringLiteral("K&oodistot"));
  item(codes, "mnuARNimet", QStringLiteral("&Aikaryhmien nimet"), QString(), 8);
  item(codes, "mnuPaNimet", QStringLiteral("&Paikkojen nimet"), QString(), 11);
  item(codes, "mnuAsiRyNimet", QStringLiteral("A&siakasryhmien nimet"), QString(), 9);
  item(codes, "mnuPostinumerot", QStringLiteral("&Postinumerot"), QString(), 6);
  item(codes, "mnuLuokat", QStringLiteral("Asiakas&luokat"), QString(), 13);
  item(codes, "mnuLuokanSisalto", QStringLiteral("Asiakasluokan sisältö"), QString(), 14);
  item(codes, "mnuTyoMaareet", QStringLiteral("&Työmääreet"), QString(), 35);
  item(codes, "mnuAlvKoodit", QStringLiteral("Alv-Koodit"), QString(), 39);
  item(reg, "mnuAikaryhmat", QStringLiteral("Aika&ryhmät"), QStringLiteral("Aikaryhmien päivitys."), 7);
  item(reg, "mnuAlaAsemat", QStringLiteral("Ala-a&semat"), QStringLiteral("Ala-asemien määrittely."), 15);
  item(reg, "mnuOhjaaja", QStringLiteral("&Ohjaaja"), QStringLiteral("Ohjaajarekisterin päivitys."), 43);
  item(reg, "mnuKuittikirjoitin", QStringLiteral("K&uittikirjoitin"), QStringLiteral("Kuittikirjoittimien määrittely."), 42);
  item(reg, "mnuTuote", QStringLiteral("&Tuote"), QStringLiteral("Tuoterekisterin päivitys (Saldokortti)."), 38);
  item(reg, "mnuAlennus", QStringLiteral("A&lennustaulukko"), QStringLiteral("Saldokortin alennustaulukon määrittely."), 40);
  item(reg, "mnuKayttajat", QStringLiteral("Kä&yttäjät"), QStringLiteral("Käyttäjien määrittely."), 5);

  QMenu *rep = top("mnuRaportit", QStringLiteral("R&aportit"));
  item(rep, "mnuAsiakasraportti", QStringLiteral("&Asiakasraportti"), QString(), 16);
  item(rep, "mnuAsiakastarrat", QStringLiteral("Asiakas&tarrat"), QString(), 17);
  item(rep, "mnuKayntiraportti", QStringLiteral("&Käyntiraportti"), QString(), 19);
  item(rep, "mnuKorttiraportti", QStringLiteral("K&orttiraportti"), QString(), 18);
  item(rep, "mnuYritysraportti", QStringLiteral("&Yritysraportti"), QString(), 20);
  item(rep, "mnuYrityskortit", QStringLiteral("Y&rityskortit"), QString(), 22);
  item(rep, "mnuTilastoMaarista", QStringLiteral("&Tilasto määristä"), QString(), 21);
  item(rep, "mnuMuutetutKortit", QStringLiteral("&Muutetut kortit"), QString(), 23);
  item(rep, "mnuTyoseuranta", QStringLiteral("T&yöseuranta"), QString(), 36);
  rep->addSeparator();
  listReport(rep, "mnuPrAikaryhma", QStringLiteral("A&ikaryhmä"));
  listReport(rep, "mnuPrAsiakasryhma", QStringLiteral("Asiakas&ryhmä"));
  listReport(rep, "mnuPrPostinumero", QStringLiteral("&Postinumero"));
  listReport(rep, "mnuPrTuote", QStringLiteral("Tu&ote"));
  listReport(rep, "mnuPrAlennus", QStringLiteral("A&lennustaulukko"));
  listReport(rep, "mnuPrAlv", QStringLiteral("Alv-Koodi"));
  listReport(rep, "mnuPrTyoMaare", QStringLiteral("Ty&ömääre"));

  QMenu *bank = top("mnuViitesiirrot", QStringLiteral("&Viitesiirrot"));
  item(bank, "mnuViiteMaarittely", QStringLiteral("Viitesiirtojen &määrittely"), QString(), 31);
  item(bank, "mnuViitePurku", QStringLiteral("Viitesiirtojen &purku"), QString(), 32);
  QMenu *refData = sub(bank, "mnuViitetiedot", QStringLiteral("Viitetiedot"));
  item(refData, "mnuYritystiedot", QStringLiteral("&Yritystiedot"), QString(), 33);
  item(refData, "mnuValuuttatiedot", QStringLiteral("&Valuuttatiedot"), QString(), 34);

  QMenu *maint = top("mnuYllapito", QStringLiteral("&Ylläpito"));
  item(maint, "mnuParametrit", QStringLiteral("&Parametrit"), QStringLiteral("Ajoparametrien määrittely."), 12);
  item(maint, "mnuKorttisarjat", QStringLiteral("&Korttisarjat"), QStringLiteral("Korttisarjojen massamäärittely."), 28);
  QMenu *merge = sub(maint, "mnuYhdista", QStringLiteral("&Yhdistä asiakasrekisterit"));
  item(merge, "mnuTerapoPorvaliin", QStringLiteral("Yhdistä &Terapon asiakkaat Porvaliin"), QString(), 29);
  item(merge, "mnuPorvaliTerapoon", QStringLiteral("Yhdistä &Porvalin asiakkaat Terapoon"), QString(), 30);
  item(maint, "mnuTilastonPoisto", QStringLiteral("&Tilaston poistoajo"), QStringLiteral("Vanhojen tilastotietojen poistoajo."), 37);
  item(maint, "mnuKielisyys", QStringLiteral("K&ielisyys"), QStringLiteral("Ohjelman kielisyyden vaihto."), 41);

  QAction *clock = menuBar()->addAction(QStringLiteral("&Kello"));
  clock->setObjectName(QStringLiteral("mnuKello"));
  actions_.insert(clock->objectName(), clock);
  connect(clock, &QAction::triggered, this, [this] { createWindow(25); });
  loginAction_ = menuBar()->addAction(QStringLiteral("&Login"));
  loginAction_->setObjectName(QStringLiteral("mnuLogin"));
  loginAction_->setStatusTip(QStringLiteral("Järjestelmään käyttäjäksi kirjaantuminen."));
  actions_.insert(loginAction_->objectName(), loginAction_);
  connect(loginAction_, &QAction::triggered, this, &TMdiMain::loginOrLogoff);

  windowMenu_ = top("mnuIkkuna", QStringLiteral("&Ikkuna"));
  connect(windowMenu_, &QMenu::aboutToShow, this, &TMdiMain::updateWindowMenu);
  updateWindowMenu();
  QMenu *help = top("mnuOhje", QStringLiteral("&Ohje"));
  item(help, "mnuTietoja", QStringLiteral("&Tietoja ohjelmasta"), QString(), 1);
}

// Lines the minimised child windows up along the bottom of the area, row
// above row; open windows stay where they are.
void TMdiMain::arrangeIcons() {
  const int width = mdi_->viewport()->width(), bottom = mdi_->viewport()->height();
  int x = 0, y = bottom;
  for (QMdiSubWindow *w : mdi_->subWindowList(QMdiArea::CreationOrder)) {
    if (!w->isMinimized()) continue;
    const QSize icon = w->size();
    if (x > 0 && x + icon.width() > width) {
      x = 0;
      y -= icon.height();
    }
    if (x == 0 && y == bottom) y -= icon.height();
    w->move(x, y);
    x += icon.width();
  }
}

void TMdiMain::updateWindowMenu() {
  windowMenu_->clear();
  // Rebuilt on every change, so the two items are translated here.
  arrange_ = windowMenu_->addAction(Tr(QStringLiteral("MdiMain.mnuJarjestaIkonit.Caption"), QStringLiteral("&Järjestä ikonit")),
                                    this, &TMdiMain::arrangeIcons);
  arrange_->setObjectName(QStringLiteral("mnuJarjestaIkonit"));
  minimiseAll_ = windowMenu_->addAction(Tr(QStringLiteral("MdiMain.mnuPienennaKaikki.Caption"), QStringLiteral("&Pienennä kaikki")), this, [this] {
    for (QMdiSubWindow *w : mdi_->subWindowList()) w->showMinimized();
  });
  minimiseAll_->setObjectName(QStringLiteral("mnuPienennaKaikki"));
  const QList<QMdiSubWindow *> open = mdi_->subWindowList();
  arrange_->setEnabled(!open.isEmpty());
  minimiseAll_->setEnabled(!open.isEmpty());
  actions_.insert(arrange_->objectName(), arrange_);
  actions_.insert(minimiseAll_->objectName(), minimiseAll_);
  if (!open.isEmpty()) windowMenu_->addSeparator();
  for (int i = 0; i < open.size(); ++i) {
    QMdiSubWindow *w = open[i];
    QAction *a = windowMenu_->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(w->windowTitle()));
    a->setCheckable(true);
    a->setChecked(w == mdi_->activeSubWindow());
    connect(a, &QAction::triggered, this, [this, w] { mdi_->setActiveSubWindow(w); });
  }
}

void TMdiMain::buildToolBar() {
  QToolBar *bar = addToolBar(QStringLiteral("Työkalut"));
  bar->setObjectName(QStringLiteral("ToolBar"));
  bar->setMovable(false);
  bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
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
    b->setProperty("barAction", QVariant::fromValue(bar->addWidget(b)));
    tools_.insert(b->objectName(), b);
    return b;
  };
  using SP = QStyle::StandardPixmap;
  button("TBAsiakkaat", QStringLiteral("Asiakkaat"), QStringLiteral("Asiakastietojen määrittely."), SP::SP_DirHomeIcon, [this] { createWindow(10); });
  button("TBKortit", QStringLiteral("Kortit"), QStringLiteral("Kortin määrittely."), SP::SP_FileDialogDetailedView, [this] { createWindow(2); });
  button("TBVeto", QStringLiteral("Veto"), QStringLiteral("Viimeinen veto."), SP::SP_ArrowRight, [this] { createWindow(26); });
  button("TBKaynnit", QStringLiteral("Käynnit"), QStringLiteral("Kuluvan päivän käynnit."), SP::SP_FileDialogListView, [this] { createWindow(27); });
  button("TBYhteydet", QStringLiteral("Yhteydet"), QStringLiteral("Sovittujen yhteydenottojen lista."), SP::SP_MessageBoxInformation, [this] { createWindow(44); });
  button("TBTietoja", QStringLiteral("Tietoja"), QStringLiteral("Tietoja ohjelmasta."), SP::SP_DialogHelpButton, [this] { createWindow(1); });
  button("TBLopeta", QStringLiteral("Lopeta"), QStringLiteral("Ohjelman päättäminen."), SP::SP_DialogCloseButton, [this] { close(); });
  bar->addSeparator();
  button("TBTempra", QStringLiteral("Tempra"), QStringLiteral("Tempra|Avaa Tempra -ohjelma."), SP::SP_ComputerIcon, [this] { startSibling(QStringLiteral("TEMPRA"), QStringLiteral("Tempra")); });
  button("TBTillo", QStringLiteral("Tillo"), QStringLiteral("Tillo|Avaa Tillo -ohjelma."), SP::SP_DriveHDIcon, [this] { startSibling(QStringLiteral("TILLO"), QStringLiteral("Tillo")); });
  button("TBKinex", QStringLiteral("Kinex"), QStringLiteral("Kinex|Avaa Kinex -ohjelma."), SP::SP_DesktopIcon, [this] { startSibling(QStringLiteral("KINEX"), QStringLiteral("Kinex")); });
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

QAction *TMdiMain::action(const QString &objectName) const { return actions_.value(objectName); }
QMenu *TMdiMain::menu(const QString &objectName) const { return menus_.value(objectName); }
QToolButton *TMdiMain::toolButton(const QString &objectName) const { return tools_.value(objectName); }

void TMdiMain::menusOnOff(bool on) {
  for (const char *m : {"mnuRekisterit", "mnuRaportit", "mnuYllapito", "mnuViitesiirrot"})
    menus_.value(QString::fromLatin1(m))->menuAction()->setEnabled(on);
  actions_.value(QStringLiteral("mnuTyoseuranta"))->setEnabled(on);
  for (const char *t : {"TBAsiakkaat", "TBKortit", "TBVeto", "TBKaynnit", "TBYhteydet", "TBPaivitaAsiakkaat"})
    tools_.value(QString::fromLatin1(t))->setEnabled(on);
  const bool admin = on && login_ && login_->isAdmin();
  actions_.value(QStringLiteral("mnuKorttisarjat"))->setEnabled(on && settings_.generateCards);
  actions_.value(QStringLiteral("mnuAsiakasraportti"))->setEnabled(admin);
  actions_.value(QStringLiteral("mnuTilastonPoisto"))->setEnabled(admin);
  menus_.value(QStringLiteral("mnuYhdista"))->menuAction()->setVisible(settings_.terapoConversion);
  importAction_->setVisible(!settings_.terapoDir.isEmpty());
}

void TMdiMain::loginOrLogoff() {
  if (!login_) return;
  if (login_->loggedIn()) {
    menusOnOff(false);
    loginAction_->setText(QStringLiteral("&Login"));
    login_->logoff();
    return;
  }
  if (login_->login(false)) {
    menusOnOff(true);
    loginAction_->setText(QStringLiteral("&LogOff"));
  } else {
    errorBox(Tr(QStringLiteral("MdiMain.C01"), QStringLiteral("Tietokannan käyttö ei onnistu. Tarkista salasana/yhteys!")),
             windowTitle());
  }
}

namespace {

// "&Sulje" of a child window closes its frame.
template <typename W>
W *closingOnRequest(W *w) {
  QObject::connect(w, &W::closeRequested, w, [w] {
    if (w->parentWidget()) w->parentWidget()->close();
  });
  return w;
}

}  // namespace

DeskUser TMdiMain::deskUser() const {
  if (!login_) return {};
  return {login_->userId(), login_->userName(), login_->isAdmin()};
}

QWidget *TMdiMain::selectionWindow(ReportSelectionWindow *w) {
  w->inform = [w](const QString &text) { QMessageBox::information(w, QStringLiteral("Porvali"), text); };
  return closingOnRequest(w);
}

QWidget *TMdiMain::createWindow(int kind) {
  const ShowReport preview = [this](const reports::Report &report) { showReport(report); };
  const auto it = std::find_if(windowKinds().begin(), windowKinds().end(), [kind](const WindowKind &k) { return k.kind == kind; });
  if (it == windowKinds().end()) return nullptr;
  if (kind == 26)  // one "Viimeinen veto" at a time: the open one comes to the front
    for (QMdiSubWindow *sub : mdi_->subWindowList())
      if (sub->widget() && sub->widget()->objectName() == QLatin1String("MdiCVeto")) {
        mdi_->setActiveSubWindow(sub);
        return sub->widget();
      }
  QWidget *w = nullptr;
  try {
    switch (kind) {
      case 10: {
        auto *customers = closingOnRequest(new CustomerWindow(*db_, customerSetup()));
        // The hand-over slots: another window opens the register on a customer (and a contact).
        if (!customerHandOver.isEmpty()) customers->openCustomer(customerHandOver, contactHandOver);
        customerHandOver.clear();
        contactHandOver.clear();
        w = customers;
        break;
      }
      case 26: {
        LastCardWindow::Setup setup;
        setup.options.paramKey = settings_.lastCardParamKey();
        setup.options.company = settings_.kinexCompany;
        setup.options.externalInfo = settings_.kinexExternalInfo;
        setup.displaySeconds = settings_.lastCardDisplayTime;
        setup.stretch = settings_.kinexStretch;
        w = closingOnRequest(new LastCardWindow(*db_, setup));
        break;
      }
      case 27: w = closingOnRequest(new VisitListWindow(*db_, settings_.gridMaxCount, CardNumberSettings::read(ini_))); break;
      case 44: {
        auto *list = closingOnRequest(new ContactListWindow(*db_, deskUser(), settings_.maxContactRows));
        connect(list, &ContactListWindow::openCustomer, this, [this](const QString &customer, const QString &contact) {
          customerHandOver = customer.left(16);
          contactHandOver = contact.left(16);
          createWindow(10);
        });
        w = list;
        break;
      }
      case 1: {
        QString organisation;
        if (db_ && db_->isOpen())
          if (auto row = db::Table(*db_, QStringLiteral("YRITYS")).findKey(QStringLiteral("Vakio"), {QStringLiteral("1")}))
            organisation = row->text(QStringLiteral("YritysNimi"));
        w = new TMdiCAbout(organisation, db_ ? db_->settings().alias : QString(), login_ ? login_->userName() : QString());
        break;
      }
      case 5: w = new TMdiCUpdUsr(*db_, *login_); break;
      case 12: w = new TMdiCUpdParam(new ParamEditor(*db_, ini_, settings_, finger_)); break;
      case 19: {
        auto *sel = new TMdiCPrTila(*db_, CardNumberSettings::read(ini_), settings_.customerGroup);
        auto closeSel = [sel] {
          if (sel->parentWidget()) sel->parentWidget()->close();
        };
        connect(sel, &TMdiCPrTila::built, this, [this, closeSel](const reports::VisitCriteria &c) {
          requestReport(VisitRequest(c));
          closeSel();
        });
        connect(sel, &TMdiCPrTila::closeRequested, this, closeSel);
        w = sel;
        break;
      }
      case 2: w = makeCardWindow(); break;
      // The preview is looked up when the report is built, so a replaced one is used.
      case 16: w = selectionWindow(new CustomerListWindow(*db_, preview)); break;
      case 17: {
        auto *sel = new CustomerLabelWindow(*db_, reports::MailingSettings::read(ini_, AppHome::home()));
        sel->inform = [this](const QString &text) { infoBox(text, QStringLiteral("Asiakastarrojen tulostus")); };
        // The sheet is printed and the file shown after the button's handler has returned.
        sel->showReport = [this](const reports::Report &report) {
          QTimer::singleShot(0, this, [this, report] { showReport(report); });
        };
        sel->viewFile = [this](const QString &path) {
          QTimer::singleShot(0, this, [this, path] {
            if (!viewer_->openFile(path)) return;
            viewer_->show();
            viewer_->raise();
          });
        };
        connect(sel, &CustomerLabelWindow::closeRequested, sel, [sel] {
          if (sel->parentWidget()) sel->parentWidget()->close();
        });
        w = sel;
        break;
      }
      case 18: w = selectionWindow(new CardReportWindow(*db_, preview)); break;
      case 21: w = selectionWindow(new CardCountWindow(*db_, preview)); break;
      case 23: w = selectionWindow(new CardHistoryWindow(*db_, preview)); break;
      case 36: w = selectionWindow(new WorkTimeWindow(*db_, preview)); break;
      case 25: w = new TMdiCClock; break;
      case 28: {
        auto *series = new CardSeriesWindow(*db_, CardNumberSettings::read(ini_), settings_.saveData,
                                            settings_.cardReDrawTime, login_ ? login_->userId() : QString(),
                                            settings_.place, settings_.timeGroup);
        connect(series, &CardSeriesWindow::closeRequested, series, [series] {
          if (series->parentWidget()) series->parentWidget()->close();
        });
        w = series;
        break;
      }
      case 20: {
        auto *sel = new CompanyReportWindow(*db_, CardNumberSettings::read(ini_),
                                            QDir(settings_.logDir.isEmpty() ? AppHome::home() : settings_.logDir)
                                                .filePath(QStringLiteral("RapYritys.txt")),
                                            settings_.pageLength);
        sel->showReport = [this, sel](const reports::Report &report) {
          // Hands over to the report runner and closes, once its button handler has returned.
          QTimer::singleShot(0, this, [this, report, sub = QPointer<QWidget>(sel->parentWidget())] {
            if (sub) sub->close();
            showReport(report);
          });
        };
        connect(sel, &CompanyReportWindow::closeRequested, sel, [sel] {
          if (sel->parentWidget()) sel->parentWidget()->close();
        });
        w = sel;
        break;
      }
      case 22: {
        auto *sel = new CompanyCardsWindow(*db_, CardNumberSettings::read(ini_));
        sel->showReport = [this, sel](const reports::Report &report) {
          QTimer::singleShot(0, this, [this, report, sub = QPointer<QWidget>(sel->parentWidget())] {
            if (sub) sub->close();
            showReport(report);
          });
        };
        connect(sel, &CompanyCardsWindow::closeRequested, sel, [sel] {
          if (sel->parentWidget()) sel->parentWidget()->close();
        });
        w = sel;
        break;
      }
      case 31: {
        auto *refs = new ReferenceWindow(*db_, QString::number(settings_.accountSeries), CardNumberSettings::read(ini_),
                                         settings_.lastCardParamKey(), settings_.usePinCode);
        refs->printSlip = [this](const bank::Slip &slip) {
          // Printed after the button's handler has returned, as the reports are.
          QTimer::singleShot(0, this, [this, slip] { showSlip(slip); });
        };
        connect(refs, &ReferenceWindow::closeRequested, refs, [refs] {
          if (refs->parentWidget()) refs->parentWidget()->close();
        });
        w = refs;
        break;
      }
      case 32: {
        auto *run = new BankRunWindow(*db_, AdminSettings::bankInputFiles(ini_), login_ ? login_->userName() : QString());
        run->showReport = [this](const reports::Report &report) {
          QTimer::singleShot(0, this, [this, report] { showReport(report); });
        };
        connect(run, &BankRunWindow::closeRequested, run, [run] {
          if (run->parentWidget()) run->parentWidget()->close();
        });
        w = run;
        break;
      }
      case 29:
      case 30: {
        auto *m = new MergeWindow(*db_, login_ ? login_->userId() : QString(), settings_.terapoDir, kind == 29);
        connect(m, &MergeWindow::closeRequested, m, [m] {
          if (m->parentWidget()) m->parentWidget()->close();
        });
        QTimer::singleShot(0, m, &MergeWindow::remind);  // once the window shows
        w = m;
        break;
      }
      case 37: {
        auto *del = new TMdiCDelTilasto(*db_, login_ ? login_->userId() : QString());
        connect(del, &TMdiCDelTilasto::closeRequested, del, [del] {
          if (del->parentWidget()) del->parentWidget()->close();
        });
        w = del;
        break;
      }
      case 41: {
        auto *lang = new TMdiCKieli([this](const QString &code) {
          settings_.language = code;
          return ini_.write(key::Defaults::Language, code);
        });
        w = lang;
        break;
      }
      default:
        if (RegisterKinds().contains(kind)) {
          const RegisterContext context{settings_.alvCode, settings_.customerGroup, finger_,
                                        settings_.soundCard ? settings_.soundDir : QString()};
          auto *reg = new RegisterWindow(std::make_unique<RecordEditor>(*db_, MakeRegister(kind, *db_, context)));
          connect(reg, &RegisterWindow::closeRequested, reg, [reg] {
            if (reg->parentWidget()) reg->parentWidget()->close();
          });
          w = reg;
        } else {
          w = new PlaceholderWindow(QString::fromLatin1(it->className), QString::fromUtf8(it->caption));
        }
    }
  } catch (const std::exception &e) {
    errorBox(QString::fromUtf8(e.what()), QString::fromUtf8(it->caption));
    return nullptr;
  }
  w->setAttribute(Qt::WA_DeleteOnClose);
  LocalizeWindow(w);
  QMdiSubWindow *sub = mdi_->addSubWindow(w);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  placeChild(sub);
  // The customer and card windows open where they were closed.
  static const QList<int> kept{2, 10, 26, 27, 28, 44};
  if (kept.contains(kind))
    places_->keep(sub, QString::fromLatin1(it->className),
                  kind == 26 ? std::optional<QRect>(QRect(486, 90, 404, 430)) : std::nullopt);
  sub->show();
  updateWindowMenu();
  return w;
}

CustomerWindow::Setup TMdiMain::customerSetup() const {
  CustomerWindow::Setup setup;
  setup.context = {settings_.customerGroup, settings_.saveData};
  setup.user = deskUser();
  setup.gridMaxCount = settings_.gridMaxCount;
  setup.expandAll = settings_.customerExpandAll;
  setup.cards = CardNumberSettings::read(ini_);
  return setup;
}

QWidget *TMdiMain::makeCardWindow() {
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
  card->openCustomerRegister = [this](const QString &number) {
    customerHandOver = number;
    createWindow(10);
  };
  connect(card, &CardWindow::closeRequested, card, [card] {
    if (card->parentWidget()) card->parentWidget()->close();
  });
  return card;
}

void TMdiMain::placeChild(QMdiSubWindow *child) {
  const QList<QMdiSubWindow *> open = mdi_->subWindowList(QMdiArea::CreationOrder);
  if (open.size() == 1) child->move(0, 0);
  else if (!open.isEmpty() && open.first() != child) child->move(open.first()->pos() + QPoint(20, 20));
}

void TMdiMain::requestReport(const ReportRequest &request) {
  report_ = request;
  reportTimer_.start();
}

void TMdiMain::setReportRoutine(int kind, std::function<void(const ReportRequest &)> routine) {
  reportRoutines_.insert(kind, std::move(routine));
}

void TMdiMain::runVisitReport(const ReportRequest &request) {
  QProgressDialog meter(QStringLiteral("Läpikäytyjen tapahtumien määrä"), QStringLiteral("&Keskeytä"), 0, 100, this);
  meter.setWindowTitle(QStringLiteral("Tapahtumatilaston tulostus"));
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

void TMdiMain::runReport() {
  reportTimer_.stop();
  if (auto routine = reportRoutines_.value(report_.kind)) {
    try {
      routine(report_);
    } catch (const std::exception &e) {
      errorBox(QString::fromUtf8(e.what()), windowTitle());
    }
  }
  report_.kind = 0;
  for (QMdiSubWindow *w : mdi_->subWindowList()) w->showNormal();
}

void TMdiMain::onWindowMessage(int number, qint64) {
  if (number == WindowMsg::LastCard) {
    for (QMdiSubWindow *w : mdi_->subWindowList())
      if (w->widget() && w->widget()->objectName() == QLatin1String("MdiCVeto"))
        QMetaObject::invokeMethod(w->widget(), "refreshData");
    emit lastCardRead();
  } else if (number == WindowMsg::Raise || number == WindowMsg::Activate) {
    bringToFront();
  } else if (number == WindowMsg::Close) {
    // As if the user closed the window: a child that still holds unsaved work
    // may refuse, and then the program stays open. Queued, so the sender gets
    // its answer before the windows go.
    QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
  }
}

void TMdiMain::bringToFront() {
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

void TMdiMain::startSibling(const QString &caption, const QString &program) {
  if (WindowExists(caption)) {
    SendWindowMessage(caption, WindowMsg::Raise, qint64(winId()));
    return;
  }
  const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(program);
  if (!QProcess::startDetached(path, {}, QDir::currentPath()))
    errorBox(QStringLiteral("Ohjelman käynnistys ei onnistu: ") + path, windowTitle());
}

void TMdiMain::importCustomers() {
  const QStringList files = t2pFiles(settings_.terapoDir);
  if (files.isEmpty()) {
    infoBox(QStringLiteral("Päivitettäviä asiakkaita ei ole!"), QStringLiteral("Ei päivitettäviä asiakkaita"));
    return;
  }
  if (!askYesNo(QStringLiteral("Päivitetäänkö asiakastiedot Teraposta?"),
                QString::number(files.size()) + QStringLiteral(" kpl päivitettäviä asiakkaita")))
    return;
  for (const QString &file : files) {
    try {
      importT2PFile(*db_, file);
    } catch (const std::exception &e) {
      errorBox(QString::fromUtf8(e.what()), QStringLiteral("Päivitä asiakkaat"));
      return;  // the failing file and the ones after it stay for the next run
    }
  }
}

void TMdiMain::closeEvent(QCloseEvent *e) {
  mdi_->closeAllSubWindows();
  if (!mdi_->subWindowList().isEmpty()) {
    e->ignore();
    return;
  }
  viewer_->close();
  login_.reset();
  if (db_) db_->disconnect();
  e->accept();
}

}  // namespace porvali
