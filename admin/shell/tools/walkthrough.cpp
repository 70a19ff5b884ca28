// porvali-admin-walkthrough: drives the administration program's windows the way
// a new user would (login, a lookup, English, a parameter, the file viewer, logoff) on a real
// home folder and saves screenshots of what it saw.
//   porvali-admin-walkthrough --home DIR USER PASSWORD OUTDIR
// With "registers" first it sets a new site up through the register windows
// (a VAT code, a product, a place, a time group with its hours, a sub-station
// and the other registers) and saves a picture of each window:
//   porvali-admin-walkthrough --home DIR registers USER PASSWORD OUTDIR
// With "cards" first it opens the card window on the demonstration cards: a
// count right extended by a quick button and saved, the card page with its
// rights, the history page, the balance page of a balance card and the card
// series window:
//   porvali-admin-walkthrough --home DIR cards USER PASSWORD OUTDIR
// With "reports" first it runs the visit report of the last week from the
// menu, saves the selection window, the preview and the report as a PDF, then
// the card reports, the customer list, a label sheet of the adults' group
// (its first page as a picture) and the same customers' e-mail list:
//   porvali-admin-walkthrough --home DIR reports USER PASSWORD OUTDIR
// With "customers" first it keeps a customer of the demo database (basic data,
// a contact person, a memo page, an agreed contact, the visits), takes a new
// number with "U", opens the agreed contacts list, and follows a card read
// at a door in "Viimeinen veto" and the visit list:
//   porvali-admin-walkthrough --home DIR customers USER PASSWORD OUTDIR
// With "newuser" first (scripts/walkthrough-newuser.sh makes the home) it starts
// the sub-station simulator and the card server Tessera on its line, creates a
// customer with "U", finds her with "äij", sells her a count card, swipes it at
// door A, and checks "Viimeinen veto" and the visits left in the card window:
//   porvali-admin-walkthrough --home DIR newuser USER PASSWORD OUTDIR
// With "bank" first (on a home with the demo data) it opens the reference
// window on demo card 0002, makes a reference with prices, applies a bank
// payment to it, and saves the window's pages, the slip as a PDF and its first page:
// and last the company visit report of the last week (selection and preview):
//   porvali-admin-walkthrough --home DIR bank USER PASSWORD OUTDIR
// With "merge" first (on a home with the demo data) it writes the physiotherapy
// program's files with three demo customers and three of its own, merges them
// into the register ("Terapo -> Porvali": the proposal and the result), then
// writes the register back as the program's files ("Porvali -> Terapo"):
//   porvali-admin-walkthrough --home DIR merge USER PASSWORD OUTDIR
#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTableWidget>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTreeWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QRadioButton>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QMessageBox>
#include <QScreen>
#include <cstdio>
#include <optional>

#include "apphome.h"
#include "cardserieswindow.h"
#include "cardwindow.h"
#include "codepage.h"
#include "customerwindow.h"
#include "followwindows.h"
#include "table.h"
#include "values.h"
#include "windowmsg.h"
#include "settingkeys.h"
#include "fileviewer.h"
#include "languagewindow.h"
#include "loginwindows.h"
#include "lookup.h"
#include "mainwindow.h"
#include "mergewindow.h"
#include "terapofiles.h"
#include "param.h"
#include "paramwindow.h"
#include "generate.h"
#include "paymentfile.h"
#include "paymentrun.h"
#include "bankrunwindow.h"
#include "companyreportwindow.h"
#include "referencewindow.h"
#include "registers.h"
#include "registerwindow.h"
#include "reportwindows.h"
#include "cardreportwindows.h"
#include "customerreportwindows.h"
#include <QLabel>
#include <QListWidget>
#include <QSemaphore>
#include <QEventLoop>
#include <atomic>
#include "reportwriters.h"

using namespace porvali;

namespace {

void say(const QString &text) {
  std::printf("%s\n", qPrintable(text));
  std::fflush(stdout);
}

void shot(QWidget *w, const QString &dir, const char *name) {
  QApplication::processEvents();
  const QString path = QDir(dir).filePath(QString::fromLatin1(name));
  w->grab().save(path);
  say(QStringLiteral("kuva: ") + path);
}

// Waits until a window's job in the background has ended and the window has seen it.
void waitFor(admin::BackgroundJob &job) {
  if (!job.running()) return;
  QEventLoop ended;
  QObject::connect(&job, &admin::BackgroundJob::finished, &ended, &QEventLoop::quit);
  ended.exec();
}

// The whole screen, for a question box that lies over the main window.
void screenShot(const QString &dir, const char *name) {
  QApplication::processEvents();
  const QString path = QDir(dir).filePath(QString::fromLatin1(name));
  QGuiApplication::primaryScreen()->grabWindow(0).save(path);
  say(QStringLiteral("kuva: ") + path);
}

// Answers the next modal dialog of type T with `act`, after it has been shown.
template <typename T>
void whenShown(std::function<void(T *)> act) {
  QTimer::singleShot(300, [act] {
    if (auto *d = qobject_cast<T *>(QApplication::activeModalWidget())) act(d);
    else say(QStringLiteral("odotettua ikkunaa ei näy"));
  });
}

// ---- the visit report ----

// Runs `start`, which makes the main window show a report, pictures its preview
// as `picture` and gives the report back (none when none came within 5 s).
std::optional<reports::Report> previewReport(MainWindow &window, const QString &out, const QString &picture,
                                             const std::function<void()> &start) {
  const auto previous = window.showReport;
  std::optional<reports::Report> shown;
  QEventLoop done;
  window.showReport = [&](const reports::Report &report) {
    shown = report;
    ReportPreview preview(report, &window);
    preview.resize(1280, 800);
    preview.show();
    QEventLoop painted;
    QTimer::singleShot(800, &preview, [&] {
      shot(&preview, out, qPrintable(picture));
      preview.close();
      painted.quit();
    });
    painted.exec();
    done.quit();
  };
  QTimer guard;  // stopped before returning, so it cannot fire in a later step
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &done, &QEventLoop::quit);
  start();  // a window may show its report before this returns
  if (!shown) {
    guard.start(5000);
    done.exec();
  }
  guard.stop();
  window.showReport = previous;
  return shown;
}

int cardReportsWalk(MainWindow &window, const QString &out);
int customerReportsWalk(MainWindow &window, const QString &out);

// Writes the report as a PDF and saves its first page at 80 dpi as `picture`
// (a .png in `out`): the page as it comes out of the printer.
bool pdfFirstPage(const reports::Report &report, const QString &out, const QString &picture) {
  QTemporaryDir dir;
  const QString pdf = dir.filePath(QStringLiteral("raportti.pdf"));
  QString error;
  if (!reports::WriteReport(report, reports::Format::Pdf, pdf, &error)) return say(error), false;
  const QString base = QDir(out).filePath(QFileInfo(picture).completeBaseName());
  const int rc = QProcess::execute(QStringLiteral("pdftoppm"),
                                   {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"), QStringLiteral("-f"),
                                    QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                                    QStringLiteral("-singlefile"), pdf, base});
  if (rc != 0) return say(QStringLiteral("pdftoppm ei onnistunut: ") + picture), false;
  say(QStringLiteral("pdf:n sivu 1: ") + picture);
  return true;
}

int reportWalk(MainWindow &window, const QString &out) {
  window.mdiArea()->closeAllSubWindows();
  window.action(QStringLiteral("mnuKayntiraportti"))->trigger();
  auto *sel = window.mdiArea()->findChild<VisitReportWindow *>();
  if (!sel) {
    say(QStringLiteral("valintaikkunaa ei avattu"));
    return 1;
  }
  sel->fromEdit()->setDate(QDate::currentDate().addDays(-7));
  sel->groupBox()->setCurrentIndex(0);  // the default group cleared: every customer
  sel->modeButton(reports::VisitMode::PerDay)->setChecked(true);
  shot(&window, out, "report-visits-selection.png");
  int failures = 0;
  const auto report = previewReport(window, out, QStringLiteral("report-visits-preview.png"),
                                    [sel] { QTimer::singleShot(0, sel->buildButton(), &QPushButton::click); });
  if (!report) {
    ++failures, say(QStringLiteral("raporttia ei näytetty"));
  } else {
    say(QStringLiteral("raportti: %1 riviä, yhteensä %2").arg(report->rows.size()).arg(TotalText(*report, 5)));
    QString error;
    const QString pdf = QDir(out).filePath(QStringLiteral("report-visits.pdf"));
    if (!reports::WriteReport(*report, reports::Format::Pdf, pdf, &error)) ++failures, say(error);
    else say(QStringLiteral("pdf: ") + pdf);
    if (!pdfFirstPage(*report, out, QStringLiteral("report-visits-pdf-page1.png"))) ++failures;
  }
  failures += cardReportsWalk(window, out);
  failures += customerReportsWalk(window, out);
  return failures ? 1 : 0;
}

// Opens a card register report from the menu, pictures its selection window,
// builds it and pictures the preview and, with `pdfPage`, page 1 of its PDF.
int cardReportWalk(MainWindow &window, const QString &out, const char *menu, const char *name,
                   const std::function<void(ReportSelectionWindow *)> &choose = {}, bool pdfPage = false) {
  window.mdiArea()->closeAllSubWindows();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the previous report's window is gone
  window.action(QString::fromLatin1(menu))->trigger();
  auto *sel = window.mdiArea()->findChild<ReportSelectionWindow *>();
  if (!sel) {
    say(QStringLiteral("valintaikkunaa ei avattu: ") + QString::fromLatin1(menu));
    return 1;
  }
  if (choose) choose(sel);
  shot(&window, out, qPrintable(QStringLiteral("report-%1-selection.png").arg(QString::fromLatin1(name))));
  const auto report = previewReport(window, out, QStringLiteral("report-%1-preview.png").arg(QString::fromLatin1(name)),
                                    [sel] { sel->buildButton()->click(); });
  if (!report) return say(QStringLiteral("raporttia ei näytetty: ") + QString::fromLatin1(name)), 1;
  say(QStringLiteral("raportti %1: %2 riviä").arg(report->title).arg(report->rows.size()));
  if (pdfPage && !pdfFirstPage(*report, out, QStringLiteral("report-%1-pdf-page1.png").arg(QString::fromLatin1(name))))
    return 1;
  return 0;
}

int cardReportsWalk(MainWindow &window, const QString &out) {
  int failures = cardReportWalk(window, out, "mnuTilastoMaarista", "card-counts");
  failures += cardReportWalk(window, out, "mnuKorttiraportti", "cards", {}, true);
  failures += cardReportWalk(window, out, "mnuMuutetutKortit", "card-history", [](ReportSelectionWindow *w) {
    if (auto *from = w->findChild<QDateEdit *>(QStringLiteral("EdtAlkaen")))
      from->setDate(QDate::currentDate().addYears(-1));
  });
  failures += cardReportWalk(
      window, out, "mnuTyoseuranta", "work-time",
      [](ReportSelectionWindow *w) {
        if (auto *from = w->findChild<QDateEdit *>(QStringLiteral("EdtAlkaen")))
          from->setDate(QDate::currentDate().addDays(-30));
        if (auto *cards = w->findChild<QRadioButton *>(QStringLiteral("RBKorteittain"))) cards->setChecked(true);
      },
      true);
  return failures;
}

// The customer list, then the labels of the adults' group: the selection
// window, the preview, the sheet as a PDF and its first page, and the
// e-mail list of the same customers in the file viewer.
int customerReportsWalk(MainWindow &window, const QString &out) {
  int failures = cardReportWalk(window, out, "mnuAsiakasraportti", "customers");
  window.mdiArea()->closeAllSubWindows();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  window.action(QStringLiteral("mnuAsiakastarrat"))->trigger();
  auto *sel = window.mdiArea()->findChild<CustomerLabelWindow *>();
  if (!sel) return say(QStringLiteral("tarraikkunaa ei avattu")), failures + 1;
  sel->parentWidget()->move(0, 0);
  sel->parentWidget()->resize(sel->parentWidget()->sizeHint().expandedTo(QSize(1000, 640)));
  auto *groups = sel->findChild<QListWidget *>(QStringLiteral("ChkLBAsiakasryhmat"));
  for (int i = 0; groups && i < groups->count(); ++i)
    if (groups->item(i)->data(Qt::UserRole).toString() == QLatin1String("AIK")) groups->item(i)->setCheckState(Qt::Checked);
  shot(&window, out, "report-customer-labels-selection.png");
  const auto sheet = previewReport(window, out, QStringLiteral("report-customer-labels-preview.png"),
                                   [sel] { sel->buildButton()->click(); });
  if (!sheet) return say(QStringLiteral("tarra-arkkia ei näytetty")), failures + 1;
  say(QStringLiteral("tarrat: %1 asiakasta").arg(sheet->rows.size()));
  const QString pdf = QDir(out).filePath(QStringLiteral("report-customer-labels.pdf"));
  QString error;
  if (!reports::WriteReport(*sheet, reports::Format::Pdf, pdf, &error)) return say(error), failures + 1;
  say(QStringLiteral("pdf: ") + pdf);
  QProcess::execute(QStringLiteral("pdftoppm"),
                    {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"), QStringLiteral("-f"),
                     QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-singlefile"), pdf,
                     QDir(out).filePath(QStringLiteral("report-customer-labels-page1"))});
  sel->box("ChkBoxEmail")->setChecked(true);
  sel->buildButton()->click();
  QEventLoop shown;
  QTimer::singleShot(500, &shown, &QEventLoop::quit);
  shown.exec();
  FileViewer *viewer = window.fileViewer();
  if (!viewer->isVisible()) return say(QStringLiteral("e-mail-listaa ei näytetty")), failures + 1;
  say(QStringLiteral("e-mail-lista: ") + viewer->fileName());
  viewer->resize(900, 500);
  shot(viewer, out, "report-customer-email-list.png");
  viewer->hide();
  return failures;
}

// ---- the register windows ----

RegisterWindow *openRegister(MainWindow &window, int kind) {
  window.mdiArea()->closeAllSubWindows();  // one window in each picture
  auto *w = qobject_cast<RegisterWindow *>(window.createWindow(kind));
  w->inform = [](const QString &t, const QString &) { say(QStringLiteral("ilmoitus: ") + t); };
  w->confirm = [](const QString &q) {
    say(QStringLiteral("kysymys: ") + q);
    return true;
  };
  window.mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(w->parentWidget()));
  w->parentWidget()->move(0, 0);
  w->parentWidget()->adjustSize();
  return w;
}

void typeInto(RegisterWindow *w, const char *field, const QString &text) {
  auto *edit = qobject_cast<QLineEdit *>(w->fieldWidget(QString::fromLatin1(field)));
  if (!edit) return say(QStringLiteral("kenttää ei ole: ") + QString::fromLatin1(field));
  edit->setFocus();
  edit->setText(text);
  emit edit->textEdited(text);
  emit edit->editingFinished();
}

void pickCode(RegisterWindow *w, const char *field, const QString &code) {
  auto *combo = qobject_cast<QComboBox *>(w->fieldWidget(QString::fromLatin1(field)));
  const int i = combo ? combo->findData(code) : -1;
  if (i < 0) return say(QStringLiteral("valintaa ei ole: ") + code);
  combo->setCurrentIndex(i);
  emit combo->activated(i);
}

void saveShown(RegisterWindow *w, const char *what) {
  w->button(QStringLiteral("Talleta"))->click();
  say(QStringLiteral("talletettu: ") + QString::fromUtf8(what) + QStringLiteral(" ") + w->statusText());
}

int registerWalk(MainWindow &window, const QString &out) {
  RegisterWindow *vat = openRegister(window, 39);
  typeInto(vat, "AlvKoodi", QStringLiteral("24"));
  typeInto(vat, "AlvSelite", QStringLiteral("Yleinen verokanta"));
  typeInto(vat, "AlvPros", QStringLiteral("24"));
  shot(&window, out, "register-vat-codes.png");
  saveShown(vat, "alv 24");

  RegisterWindow *product = openRegister(window, 38);
  typeInto(product, "TNimi", QStringLiteral("Kertamaksu"));
  typeInto(product, "TKoodi", QStringLiteral("KM"));
  typeInto(product, "THinta", QStringLiteral("10,00"));
  pickCode(product, "TAlvKo", QStringLiteral("24"));
  typeInto(product, "TMaara", QStringLiteral("1"));
  shot(&window, out, "register-products.png");
  saveShown(product, "tuote Kertamaksu");

  RegisterWindow *place = openRegister(window, 11);
  typeInto(place, "Koodi", QStringLiteral("SALI1"));
  typeInto(place, "Selite", QStringLiteral("Sali 1"));
  pickCode(place, "Tuote", QStringLiteral("KM"));
  shot(&window, out, "register-places.png");
  saveShown(place, "paikka SALI1");

  RegisterWindow *names = openRegister(window, 8);
  typeInto(names, "Koodi", QStringLiteral("AR1"));
  typeInto(names, "Selite", QStringLiteral("Arkipäivät 6-22"));
  shot(&window, out, "register-time-group-names.png");
  saveShown(names, "aikaryhmä AR1");

  RegisterWindow *hours = openRegister(window, 7);
  pickCode(hours, "AikaRyhma", QStringLiteral("AR1"));
  for (const char *day : {"1", "2", "3", "4", "5"}) {
    pickCode(hours, "PvNro", QString::fromLatin1(day));
    typeInto(hours, "AlkuAika", QStringLiteral("6:00"));
    typeInto(hours, "LoppuAika", QStringLiteral("22:00"));
    saveShown(hours, "aikaväli");
  }
  pickCode(hours, "PvNro", QStringLiteral("1"));
  hours->loadGridRow(0);
  shot(&window, out, "register-time-groups.png");

  RegisterWindow *node = openRegister(window, 15);
  typeInto(node, "Node", QStringLiteral("11"));
  pickCode(node, "Paikka", QStringLiteral("SALI1"));
  pickCode(node, "TilastoPaikka", QStringLiteral("SALI1"));
  typeInto(node, "AaniHyvaksytty", QStringLiteral("ok.wav"));
  node->findChild<QCheckBox *>(QStringLiteral("ChkBoxLcd"))->setChecked(true);
  shot(&window, out, "register-sub-stations.png");
  saveShown(node, "ala-asema 11");
  // The row of type-A shifts of sub-station A of server 01: a key of four characters.
  node->button(QStringLiteral("Uusi"))->click();
  typeInto(node, "Node", QStringLiteral("01AA"));
  pickCode(node, "Paikka", QStringLiteral("SALI1"));
  shot(&window, out, "register-sub-station-type-a.png");
  saveShown(node, "ala-asema 01AA");

  // The other registers, each with a row on screen.
  RegisterWindow *printer = openRegister(window, 42);
  typeInto(printer, "LippuNode", QStringLiteral("11P"));
  typeInto(printer, "Node", QStringLiteral("11"));
  printer->findChild<QCheckBox *>(QStringLiteral("ChkBoxAsiakkaannimi"))->setChecked(true);
  shot(&window, out, "register-receipt-printers.png");
  saveShown(printer, "kuittikirjoitin 11P");

  RegisterWindow *discount = openRegister(window, 40);
  pickCode(discount, "Tuote", QStringLiteral("KM"));
  typeInto(discount, "Hintakerroin", QStringLiteral("80"));
  shot(&window, out, "register-discounts.png");
  saveShown(discount, "alennusrivi");

  RegisterWindow *currency = openRegister(window, 34);
  for (const auto &[no, name, text] : {std::tuple{"U", "EUR", "Euro"}, {"U", "SEK", "Ruotsin kruunu"}}) {
    typeInto(currency, "ValuuttaNo", QString::fromLatin1(no));
    typeInto(currency, "ValuuttaNimi", QString::fromLatin1(name));
    typeInto(currency, "ValuuttaSelite", QString::fromUtf8(text));
    saveShown(currency, name);
  }
  currency->button(QStringLiteral("Seuraava"))->click();
  shot(&window, out, "register-currencies.png");

  RegisterWindow *work = openRegister(window, 35);
  typeInto(work, "Koodi", QStringLiteral("1"));
  typeInto(work, "Selite", QStringLiteral("Työn alku"));
  typeInto(work, "Ohjaus", QStringLiteral("1"));
  shot(&window, out, "register-work-codes.png");
  saveShown(work, "työmääre 1");

  struct Code {
    int kind;
    const char *picture, *key, *text;
  } codes[] = {{9, "register-customer-groups.png", "Koodi", "Aikuiset"},
               {6, "register-post-codes.png", "PostiNo", "JYVÄSKYLÄ"},
               {13, "register-classes.png", "Koodi", "Harrastukset"},
               {43, "register-instructors.png", "Koodi", nullptr}};
  for (const Code &c : codes) {
    RegisterWindow *w = openRegister(window, c.kind);
    typeInto(w, c.key, c.kind == 6 ? QStringLiteral("40100") : QStringLiteral("A1"));
    if (c.kind == 43) {
      typeInto(w, "Nimi", QStringLiteral("Ohjaaja Olli"));
      typeInto(w, "PotiNo", QStringLiteral("40100"));
    } else {
      typeInto(w, c.kind == 6 ? "PostiToimiPaikka" : "Selite", QString::fromUtf8(c.text));
    }
    shot(&window, out, c.picture);
    saveShown(w, c.picture);
  }
  RegisterWindow *contents = openRegister(window, 14);
  typeInto(contents, "Koodi", QStringLiteral("UI"));
  typeInto(contents, "Selite", QStringLiteral("Uinti"));
  shot(&window, out, "register-class-contents.png");
  saveShown(contents, "luokan sisältö");
  RegisterWindow *org = openRegister(window, 33);
  typeInto(org, "YritysNimi", QStringLiteral("Liikuntakeskus Kaarna"));
  typeInto(org, "YritysNimi2", QStringLiteral("Kaarnan Liikunta Oy"));
  typeInto(org, "KatuOsoite1", QStringLiteral("Kaarnatie 1"));
  typeInto(org, "PostiNo", QStringLiteral("40100"));
  typeInto(org, "Email1", QStringLiteral("info@kaarna.example"));
  shot(&window, out, "register-organisation.png");
  org->findChild<QTabWidget *>()->setCurrentIndex(1);
  typeInto(org, "AlvProsentti", QStringLiteral("24"));
  typeInto(org, "ValuuttaNo1", QStringLiteral("1"));
  typeInto(org, "LASPARA.Pankki1", QStringLiteral("Pankki Oy"));
  typeInto(org, "LASPARA.Tili1", QStringLiteral("FI2112345600"));
  shot(&window, out, "register-organisation-accounts.png");
  saveShown(org, "yrityksen perustiedot");

  return 0;
}

// ---- the customer register, the agreed contacts and the last card ----

template <typename W>
W *openChild(MainWindow &window, int kind, QSize size) {
  window.mdiArea()->closeAllSubWindows();  // one window in each picture
  auto *w = qobject_cast<W *>(window.createWindow(kind));
  if (!w) return nullptr;
  auto *sub = qobject_cast<QMdiSubWindow *>(w->parentWidget());
  window.mdiArea()->setActiveSubWindow(sub);
  sub->move(0, 0);
  sub->resize(size);
  return w;
}

void typeRow(CustomerRowsPage *page, const char *column, const QString &text) {
  page->setValue(QString::fromLatin1(column), text);
}

int customerWalk(MainWindow &window, const QString &out) {
  const QSize big(1270, 690);
  auto *c = openChild<CustomerWindow>(window, 10, big);
  if (!c) return say(QStringLiteral("asiakasikkunaa ei avattu")), 1;
  c->inform = [](const QString &t, const QString &) { say(QStringLiteral("ilmoitus: ") + t); };
  c->confirm = [](const QString &q) { return say(QStringLiteral("kysymys: ") + q), true; };
  c->openCustomer(QStringLiteral("1001"));
  say(QStringLiteral("asiakas: ") + c->editor().value(QStringLiteral("AsNimi")));
  c->classTree()->expandAll();
  shot(&window, out, "customer-basic.png");
  // "Luokituksen valinta": any items of the classes, chosen in one dialog.
  c->runChooser = [&out](ClassChooser &d) {
    d.show();
    shot(&d, out, "customer-class-chooser.png");
    say(QStringLiteral("luokitusvalinta: ") + d.choice());
    return int(QDialog::Rejected);
  };
  c->chooseClasses();

  QTabWidget *tabs = c->pages();
  tabs->setCurrentWidget(c->contactPersons());
  CustomerRowsPage *persons = c->contactPersons();
  persons->newRow();
  typeRow(persons, "Nimi", QStringLiteral("Matti Virtanen"));
  typeRow(persons, "Osasto", QStringLiteral("Perhe"));
  typeRow(persons, "Osoite1", QStringLiteral("Liikuntatie 1"));
  typeRow(persons, "PostiNo", QStringLiteral("40100"));
  typeRow(persons, "PostiToimipaikka", QString::fromUtf8("Jyväskylä"));
  say(QStringLiteral("yhteyshenkilö talletettu: ") + (persons->save() ? QStringLiteral("kyllä") : QStringLiteral("ei")));
  persons->loadRow(0);
  shot(&window, out, "customer-contact-persons.png");

  tabs->setCurrentWidget(c->memo());
  CustomerRowsPage *memo = c->memo();
  memo->newRow();
  typeRow(memo, "YHNo", QStringLiteral("1"));
  typeRow(memo, "YHNimi", QStringLiteral("Matti Virtanen"));
  typeRow(memo, "Muistio", QString::fromUtf8("Lasku perheen kausikorteista lähetetään Matille."));
  say(QStringLiteral("muistio talletettu: ") + (memo->save() ? QStringLiteral("kyllä") : QStringLiteral("ei")));
  shot(&window, out, "customer-memo.png");

  tabs->setCurrentWidget(c->contacts());
  CustomerRowsPage *contacts = c->contacts();
  contacts->newRow();
  typeRow(contacts, "Muistio", QString::fromUtf8("Soita kausikortin jatkosta."));
  say(QStringLiteral("yhteydenotto talletettu: ") + (contacts->save() ? QStringLiteral("kyllä") : QStringLiteral("ei")));
  contacts->newRow();
  contacts->setValue(QStringLiteral("YHTapa"), QStringLiteral("4"));
  typeRow(contacts, "Muistio", QString::fromUtf8("Tekstiviesti: uusi ryhmä alkaa."));
  contacts->save();
  shot(&window, out, "customer-contacts.png");

  tabs->setCurrentWidget(c->visits());
  say(QStringLiteral("käyntejä: %1").arg(c->visits()->rowCount()));
  shot(&window, out, "customer-visits.png");

  // A new customer: "U" takes the next number from the counter.
  c->clearScreen();
  auto *number = qobject_cast<QLineEdit *>(c->fieldWidget(QStringLiteral("AsNo")));
  number->setFocus();
  number->setText(QStringLiteral("U"));
  emit number->textEdited(QStringLiteral("U"));
  emit number->editingFinished();
  say(QStringLiteral("uusi asiakasnumero: ") + c->editor().value(QStringLiteral("AsNo")));
  auto *name = qobject_cast<QLineEdit *>(c->fieldWidget(QStringLiteral("AsNimi")));
  name->setText(QString::fromUtf8("Uusi Asiakas"));
  emit name->textEdited(name->text());
  shot(&window, out, "customer-new.png");

  // The agreed contacts of today; a double click opens the customer on the entry.
  auto *list = openChild<ContactListWindow>(window, 44, QSize(980, 420));
  list->stateBox()->setCurrentIndex(2);
  say(QStringLiteral("sovittuja yhteydenottoja tänään: %1").arg(list->rows().size()));
  shot(&window, out, "customer-contact-list.png");

  // A card read at a door: the card server leaves it in PARAM and posts 32854 to "PORVALI".
  const QString key = window.settings().lastCardParamKey();
  // A balance card of a company's employee at the squash courts, remarks shown.
  window.settings().kinexCompany = true;
  window.settings().kinexExternalInfo = true;
  auto *veto = openChild<LastCardWindow>(window, 26, QSize(560, 470));
  QString card;
  for (const db::Row &row : db::Table(*window.database(), QStringLiteral("KORTTI"))
                                .rowsWithKey(QStringLiteral("AsNo"), {db::storedNumber(QStringLiteral("1005"))}))
    if (row.text(QStringLiteral("KorttiLyh")).endsWith(QStringLiteral("0009")))
      card = row.text(QStringLiteral("KorttiLyh")) + QLatin1Char('~') + row.text(QStringLiteral("KorttiNro")) +
             QStringLiteral("~SQ");
  db::WriteParamStr(*window.database(), key, card);
  QElapsedTimer clock;
  clock.start();
  PostWindowMessage(QStringLiteral("PORVALI"), WindowMsg::LastCard);
  while (veto->view().card.isEmpty() && clock.elapsed() < 1000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  say(QStringLiteral("viimeinen veto %1 ms: %2 %3 / %4")
          .arg(clock.elapsed())
          .arg(veto->view().card, veto->view().customerName, veto->view().place));
  shot(&window, out, "lastswipe.png");

  openChild<VisitListWindow>(window, 27, QSize(980, 470));
  shot(&window, out, "visit-list.png");
  return veto->view().card.isEmpty() ? 1 : 0;
}

// ---- the card window ----

int cardWalk(MainWindow &window, const QString &out) {
  db::Database &db = *window.database();
  // The quick extension buttons as a site would set them in the parameters window.
  db::WriteParamInt(db, QStringLiteral("CrdBtn01"), 1);
  db::WriteParamStr(db, QStringLiteral("CrdBtn01"), QStringLiteral("1 kk~Jatka kuukaudella~1~N~N"));
  db::WriteParamInt(db, QStringLiteral("CrdBtn02"), 1);
  db::WriteParamStr(db, QStringLiteral("CrdBtn02"), QStringLiteral("12 kk~Jatka vuodella~12~Y~Y"));
  db::WriteParamInt(db, QStringLiteral("CrdBtn03"), 3);
  db::WriteParamStr(db, QStringLiteral("CrdBtn03"), QStringLiteral("+10~Lisää 10 käyntiä~10~N~N"));
  auto *card = qobject_cast<CardWindow *>(window.createWindow(2));
  if (!card) return 1;
  card->ask = [](const QString &t) {
    say(QStringLiteral("kysymys: ") + t);
    return true;
  };
  card->inform = [](const QString &t) { say(QStringLiteral("ilmoitus: ") + t); };
  qobject_cast<QMdiSubWindow *>(card->parentWidget())->showMaximized();

  // A count card: ten visits more with the third quick button, saved with history.
  card->enterCardNumber(QStringLiteral("2"));
  say(QStringLiteral("kortti: ") + card->desk().shortNumber() + QStringLiteral(" ") + card->desk().holder().name);
  card->button(QStringLiteral("+10"))->click();
  say(QStringLiteral("määrä: %1, jäljellä %2").arg(card->desk().right().count).arg(card->desk().right().remaining));
  card->save();
  card->enterCardNumber(QStringLiteral("5"));
  say(QStringLiteral("kortti: ") + card->desk().shortNumber() + QStringLiteral(" ") + card->desk().holder().name);
  shot(&window, out, "card-page.png");

  card->newCard();
  card->enterCardNumber(QStringLiteral("2"));
  card->pages()->setCurrentIndex(3);
  say(QStringLiteral("historia: %1 riviä").arg(card->historyGrid()->rowCount()));
  shot(&window, out, "card-history.png");

  // The holder and a work event corrected on the work follow-up page.
  card->pages()->setCurrentIndex(1);
  shot(&window, out, "card-holder.png");
  // A phone number typed on the holder page, then the card page chosen: asked first.
  if (auto *phone = qobject_cast<QLineEdit *>(card->holderEditor()->fieldWidget(QStringLiteral("PuhNo")))) {
    phone->setText(QStringLiteral("040 123 4567"));
    emit phone->textEdited(phone->text());
  }
  const auto autoYes = card->ask;
  card->ask = [&](const QString &t) {
    say(QStringLiteral("kysymys: ") + t);
    QMessageBox box(QMessageBox::Question, card->windowTitle(), QString(t).replace(QLatin1Char('|'), QLatin1Char('\n')),
                    QMessageBox::Yes | QMessageBox::No, card);
    QTimer::singleShot(400, &box, [&] {
      screenShot(out, "card-holder-question.png");
      box.done(QMessageBox::Yes);
    });
    return box.exec() == QMessageBox::Yes;
  };
  card->pages()->setCurrentIndex(0);
  card->ask = autoYes;
  card->pages()->setCurrentIndex(1);
  card->pages()->setCurrentIndex(4);
  card->findChild<QDateEdit *>(QStringLiteral("EdtTyoPvm"))->setDate(QDate::currentDate());
  card->findChild<QLineEdit *>(QStringLiteral("EdtTyoAika"))->setText(QStringLiteral("08:00:00"));
  card->findChild<QLineEdit *>(QStringLiteral("EdtTyoMaare"))->setText(QStringLiteral("1"));
  card->findChild<QPushButton *>(QStringLiteral("BBtnTyoTalleta"))->click();
  emit card->workList()->cellDoubleClicked(0, 0);
  card->findChild<QLineEdit *>(QStringLiteral("EdtTyoAika"))->setText(QStringLiteral("07:45:00"));
  card->findChild<QLineEdit *>(QStringLiteral("EdtTyoSelite"))->setText(QStringLiteral("Leimaus unohtui"));
  card->findChild<QPushButton *>(QStringLiteral("BBtnTyoTalleta"))->click();
  card->workList()->setCurrentCell(0, 0);
  say(QStringLiteral("työseuranta: %1 tapahtumaa, %2 muutosta")
          .arg(card->workList()->rowCount())
          .arg(card->workLogGrid()->rowCount()));
  shot(&window, out, "card-work.png");

  // A balance card: "Käyty" opens the balance page.
  card->newCard();
  card->enterCardNumber(QStringLiteral("3"));
  card->selectPlace(QStringLiteral("SQ"));
  card->visit();
  say(QStringLiteral("saldon käyttö: tuote ") + card->productList()->currentText());
  shot(&window, out, "card-balance.png");
  card->newCard();

  window.mdiArea()->closeAllSubWindows();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  auto *series = qobject_cast<CardSeriesWindow *>(window.createWindow(28));
  if (series) {
    qobject_cast<QMdiSubWindow *>(series->parentWidget())->move(0, 0);
    qobject_cast<QMdiSubWindow *>(series->parentWidget())->resize(620, 680);
    window.mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(series->parentWidget()));
    series->list(QStringLiteral("CBTyyppi"))->setCurrentIndex(1);
    if (auto *year = series->findChild<QPushButton *>(QStringLiteral("BBtnPika2"))) year->click();
    series->field(QStringLiteral("EdtEnsimmainen"))->setText(QStringLiteral("501"));
    series->field(QStringLiteral("EdtViimeinen"))->setText(QStringLiteral("700"));
    // The picture is taken in the middle of the run: the worker waits at its
    // third report (two batches of 50 made) while the window is shown.
    QSemaphore shown;
    std::atomic<int> reports{0};
    series->job().workerHook = [&](admin::JobControl &) {
      if (++reports == 3) shown.tryAcquire(1, 30000);
    };
    QEventLoop halfway;
    QObject::connect(&series->job(), &admin::BackgroundJob::progressed, &halfway, [&] {
      if (reports >= 3) halfway.quit();
    });
    QObject::connect(&series->job(), &admin::BackgroundJob::finished, &halfway, &QEventLoop::quit);
    series->define();
    halfway.exec();
    shot(&window, out, "card-series.png");
    shown.release();
    waitFor(series->job());
    say(QStringLiteral("korttisarja: %1 korttia, %2 oikeutta")
            .arg(series->lastResult().cards)
            .arg(series->lastResult().rights));
  }

  // The deletion of old visits, its dates set to the oldest visit's day.
  window.mdiArea()->closeAllSubWindows();
  if (auto *deletion = qobject_cast<StatisticsDeletionWindow *>(window.createWindow(37))) {
    deletion->parentWidget()->move(0, 0);
    deletion->parentWidget()->resize(460, 240);
    shot(&window, out, "statistics-deletion.png");
  }
  return 0;
}

// ---- a new user's first customer, card and swipe ----

// A door line of the site's own: the sub-station simulator on a pseudo-terminal
// and the real card server Tessera (headless) on it, both ended with the walk.
class DoorLine {
 public:
  ~DoorLine() {
    for (QProcess *p : {&tessera_, &sim_}) {
      if (p->state() == QProcess::NotRunning) continue;
      p->terminate();
      if (!p->waitForFinished(5000)) p->kill(), p->waitForFinished(2000);
    }
  }

  // Starts the simulator, puts its line into [Tessera01] CommPort and starts Tessera01.
  bool start(IniStore &ini, QString *error) {
    const QDir bin(QCoreApplication::applicationDirPath());
    sim_.setProcessChannelMode(QProcess::MergedChannels);
    sim_.start(bin.filePath(QStringLiteral("substation-sim")), {QStringLiteral("--pty"), QStringLiteral("--stay")});
    const QString pty = waitFor(sim_, simOut_, QStringLiteral("PTY "), 5000).mid(4).trimmed();
    if (pty.isEmpty()) return *error = QStringLiteral("ala-asemasimulaattori ei käynnistynyt"), false;
    ini.writeString(QStringLiteral("Defaults"), QStringLiteral("Tessera"), QStringLiteral("01"));
    ini.writeString(QStringLiteral("Tessera01"), QStringLiteral("RS485"), QStringLiteral("YES"));
    ini.writeString(QStringLiteral("Tessera01"), QStringLiteral("CommPort"), pty);
    tessera_.setProcessChannelMode(QProcess::MergedChannels);
    tessera_.start(bin.filePath(QStringLiteral("Tessera")),
                   {QStringLiteral("--headless"), QStringLiteral("--home"), AppHome::home()});
    if (!tessera_.waitForStarted(5000)) return *error = QStringLiteral("Tessera ei käynnistynyt"), false;
    say(QStringLiteral("ovi: Tessera01 linjalla ") + pty);
    return true;
  }

  // A card read at a sub-station; the simulator's answer line (empty when none came).
  QString swipe(const QString &command) {
    sim_.write(command.toUtf8() + '\n');
    return waitFor(sim_, simOut_, QStringLiteral("ANSWER"), 10000);
  }
  QString tesseraLog() { return tesseraOut_ += QString::fromUtf8(tessera_.readAll()); }

 private:
  // Reads `p` until a line starting with `start` (or TIMEOUT/NOANSWER) comes; that line.
  static QString waitFor(QProcess &p, QString &seen, const QString &start, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      p.waitForReadyRead(50);
      seen += QString::fromUtf8(p.readAll());
      const QStringList lines = seen.split(QLatin1Char('\n'));
      for (int i = 0; i + 1 < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.startsWith(start) || line.startsWith(QLatin1String("TIMEOUT")) ||
            line.startsWith(QLatin1String("NOANSWER"))) {
          seen = lines.mid(i + 1).join(QLatin1Char('\n'));
          return line.startsWith(start) ? line : QString();
        }
      }
    }
    return {};
  }
  QProcess sim_, tessera_;
  QString simOut_, tesseraOut_;
};

void typeLine(QLineEdit *edit, const QString &text) {
  edit->setFocus();
  edit->setText(text);
  emit edit->textEdited(text);
  emit edit->editingFinished();
}

int newUserWalk(MainWindow &window, IniStore &ini, const QString &out) {
  db::Database &db = *window.database();
  const QString name = QString::fromUtf8("Äijälä Testi");
  DoorLine door;
  QString error;
  if (!door.start(ini, &error)) return say(error), 1;

  // 1. A new customer: "U" takes the next number, the name typed, saved.
  auto *c = openChild<CustomerWindow>(window, 10, QSize(1270, 690));
  if (!c) return say(QStringLiteral("asiakasikkunaa ei avattu")), 1;
  c->inform = [](const QString &t, const QString &) { say(QStringLiteral("ilmoitus: ") + t); };
  c->confirm = [](const QString &q) { return say(QStringLiteral("kysymys: ") + q), true; };
  typeLine(qobject_cast<QLineEdit *>(c->fieldWidget(QStringLiteral("AsNo"))), QStringLiteral("U"));
  const QString number = c->editor().value(QStringLiteral("AsNo"));
  typeLine(qobject_cast<QLineEdit *>(c->fieldWidget(QStringLiteral("AsNimi"))), name);
  shot(&window, out, "newuser-1-customer.png");
  c->button(QStringLiteral("Talleta"))->click();
  if (CustomerName(db, number) != name) return say(QStringLiteral("asiakasta ei talletettu: ") + number), 1;
  say(QStringLiteral("asiakas %1 talletettu: %2").arg(number, name));

  // 2. Found again by typing "äij" in the look-up of "&Haku".
  int listed = -1;
  whenShown<LookUpWindow>([&](LookUpWindow *d) {
    d->searchBox()->setText(QString::fromUtf8("äij"));
    listed = d->grid()->model()->rowCount();
    shot(d, out, "newuser-2-lookup.png");
    d->grid()->selectRow(0);
    d->accept();
  });
  c->button(QStringLiteral("Haku"))->click();
  say(QStringLiteral("haku \"äij\": %1 riviä, löytyi %2 %3")
          .arg(listed)
          .arg(c->editor().value(QStringLiteral("AsNo")), c->editor().value(QStringLiteral("AsNimi"))));
  if (c->editor().value(QStringLiteral("AsNo")) != number) return say(QStringLiteral("asiakasta ei löytynyt haulla")), 1;
  shot(&window, out, "newuser-3-found.png");

  // 3. A count card of ten visits at the gym, typed as the card's number reads.
  const CardNumberSettings numbers = CardNumberSettings::read(ini);
  const db::CardKeys keys = db::demoCardKeys(QStringLiteral("0077"), numbers.companyNumber);
  window.mdiArea()->closeAllSubWindows();
  auto *card = qobject_cast<CardWindow *>(window.createWindow(2));
  if (!card) return say(QStringLiteral("korttiikkunaa ei avattu")), 1;
  card->ask = [](const QString &t) { return say(QStringLiteral("kysymys: ") + t), true; };
  card->inform = [](const QString &t) { say(QStringLiteral("ilmoitus: ") + t); };
  qobject_cast<QMdiSubWindow *>(card->parentWidget())->showMaximized();
  typeLine(card->cardNumberEdit(), keys.cardNumber);
  typeLine(card->pages()->widget(0)->findChild<QLineEdit *>(QStringLiteral("EdtAsNo")), number);
  auto choose = [card](const char *list, const QVariant &data) {
    auto *combo = card->findChild<QComboBox *>(QString::fromLatin1(list));
    combo->setCurrentIndex(combo->findData(data));
  };
  choose("CBPaikka", QStringLiteral("KUNTO"));
  card->findChild<QComboBox *>(QStringLiteral("CBTyyppi"))->setCurrentIndex(2);
  choose("CBAikaRyhma", QStringLiteral("KAIK"));
  typeLine(card->findChild<QLineEdit *>(QStringLiteral("EdtKayntiLkm")), QStringLiteral("10"));
  say(QStringLiteral("myynti: kortti %1 (%2), %3, määrä %4")
          .arg(card->desk().shortNumber(), card->desk().cardNumber(), card->desk().holder().name)
          .arg(card->desk().right().count));
  shot(&window, out, "newuser-4-card-sale.png");
  card->button(QStringLiteral("Talleta"))->click();
  const auto sold = db::Table(db, QStringLiteral("KORTTIPA"))
                        .findKey(QStringLiteral("KorttiLyh;Paikka"), {keys.shortNumber, QStringLiteral("KUNTO")});
  if (!sold || sold->toInt(QStringLiteral("KayntiLkm")) != 10) return say(QStringLiteral("korttia ei myyty")), 1;

  // 4. The card read at the gym's door A: Tessera decides, leaves it in PARAM and tells "PORVALI".
  window.mdiArea()->closeAllSubWindows();
  auto *veto = openChild<LastCardWindow>(window, 26, QSize(560, 470));
  veto->clearScreen();
  const QString answer = door.swipe(QStringLiteral("card A 0077"));
  say(QStringLiteral("ovi: ") + (answer.isEmpty() ? QStringLiteral("ei vastausta") : answer));
  QElapsedTimer clock;
  clock.start();
  while (veto->view().card != keys.shortNumber && clock.elapsed() < 5000)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  say(QStringLiteral("viimeinen veto: %1 %2 / %3 / %4")
          .arg(veto->view().card, veto->view().customerName, veto->view().place, veto->view().validity));
  shot(&window, out, "newuser-5-lastswipe.png");
  if (veto->view().customerName != name) {
    say(QStringLiteral("Tessera:\n") + door.tesseraLog());
    return 1;
  }

  // 5. The card window shows what is left.
  window.mdiArea()->closeAllSubWindows();
  card = qobject_cast<CardWindow *>(window.createWindow(2));
  card->ask = [](const QString &t) { return say(QStringLiteral("kysymys: ") + t), true; };
  card->inform = [](const QString &t) { say(QStringLiteral("ilmoitus: ") + t); };
  qobject_cast<QMdiSubWindow *>(card->parentWidget())->showMaximized();
  typeLine(card->cardNumberEdit(), keys.cardNumber);
  card->selectPlace(QStringLiteral("KUNTO"));
  const int left = card->desk().right().remaining;
  say(QStringLiteral("jäljellä: %1").arg(left));
  shot(&window, out, "newuser-6-card-left.png");
  // Her own data on the holder page, where the desk can correct it.
  card->pages()->setCurrentIndex(1);
  say(QStringLiteral("asiakas-sivu: ") + card->holderEditor()->editor().value(QStringLiteral("AsNimi")));
  shot(&window, out, "newuser-7-holder.png");
  return left == 9 && card->holderEditor()->editor().value(QStringLiteral("AsNimi")) == name ? 0 : 1;
}

}  // namespace

// ---- the bank references ----

// The same file run again while another program holds SQLite's write lock:
// the window says that the run waits for the database, and closing it ends
// the wait at once (the lock is still held when the close returns).
int bankRunWaiting(MainWindow &window, const QString &file, const QString &out) {
  window.mdiArea()->closeAllSubWindows();
  db::Database holder(window.database()->settingsForAnother());
  holder.connect();
  holder.begin();
  auto *runWindow = qobject_cast<BankRunWindow *>(window.createWindow(32));
  runWindow->inform = [](const QString &t) { say(QStringLiteral("ilmoitus: ") + t); };
  runWindow->parentWidget()->move(0, 0);
  runWindow->parentWidget()->resize(640, 220);
  runWindow->fileBox()->setEditText(file);
  runWindow->process();
  QElapsedTimer waited;
  waited.start();
  while (runWindow->statusLabel()->text().isEmpty() && waited.elapsed() < 30000)
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  say(QStringLiteral("odottaa: ") + runWindow->statusLabel()->text());
  shot(&window, out, "reference-run-waiting.png");
  QElapsedTimer closing;
  closing.start();
  window.mdiArea()->closeAllSubWindows();
  say(QStringLiteral("suljettu %1 ms:ssa").arg(closing.elapsed()));
  holder.rollback();
  return window.mdiArea()->subWindowList().isEmpty() ? 0 : 1;
}

int bankWalk(MainWindow &window, IniStore &ini, const QString &out) {
  window.mdiArea()->closeAllSubWindows();
  auto *refs = qobject_cast<ReferenceWindow *>(window.createWindow(31));
  if (!refs) {
    say(QStringLiteral("viiteikkunaa ei avattu"));
    return 1;
  }
  refs->inform = [](const QString &t) { say(QStringLiteral("ilmoitus: ") + t); };
  refs->parentWidget()->move(0, 0);
  refs->parentWidget()->resize(1000, 640);
  const QString card = db::demoCardKeys(QStringLiteral("0002"), CardNumberSettings::read(ini).companyNumber).shortNumber;
  if (!refs->fetchCard(card)) {
    say(QStringLiteral("korttia ei löydy: ") + card);
    return 1;
  }
  shot(&window, out, "reference-window-card.png");
  refs->pages()->setCurrentIndex(1);
  refs->placesGrid()->selectAll();
  refs->newReference();
  const int rows = refs->rowsGrid()->rowCount();
  for (int i = 0; i < rows; ++i)
    refs->rowsGrid()->item(i, 3)->setText(i == 0 ? QStringLiteral("58,50") : QStringLiteral("12,00"));
  const QString reference = refs->referencesGrid()->item(refs->referencesGrid()->currentRow(), 0)->text();
  say(QStringLiteral("viite: %1, %2 riviä").arg(reference).arg(rows));
  shot(&window, out, "reference-window-references.png");

  // A bank payment of the slip's total, as the bank's file brings it.
  const QString line = QStringLiteral("3") + QString(14, QLatin1Char('1')) +
                       QDate::currentDate().toString(QStringLiteral("yyMMdd")) + QString(6, QLatin1Char('0')) +
                       QStringLiteral("WALK000000000001") + reference.rightJustified(20, QLatin1Char('0')) +
                       QString(14, QLatin1Char(' ')) +
                       QString::number(5850 + (rows - 1) * 1200).rightJustified(10, QLatin1Char('0')) +
                       QStringLiteral("0  ");
  const bank::RunResult run =
      bank::PaymentRun(*window.database(), QStringLiteral("walkthrough")).apply(bank::ParsePaymentFile(line.toLatin1()));
  say(QStringLiteral("maksu: %1 kohdistettu").arg(run.count(bank::PaymentOutcome::Kind::Applied)));
  refs->clear();
  refs->fetchCard(card);
  refs->pages()->setCurrentIndex(2);
  shot(&window, out, "reference-window-follow-up.png");

  refs->pages()->setCurrentIndex(1);
  int failures = 0;
  QEventLoop printed;
  window.showSlip = [&](const bank::Slip &slip) {
    const QString pdf = QDir(out).filePath(QStringLiteral("reference-slip.pdf"));
    QString error;
    if (!bank::WriteSlipPdf(slip, pdf, &error)) ++failures, say(error);
    else say(QStringLiteral("pdf: ") + pdf);
    // The first page as a picture, as the printout looks.
    QProcess::execute(QStringLiteral("pdftoppm"),
                      {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"), QStringLiteral("-f"),
                       QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-singlefile"), pdf,
                       QDir(out).filePath(QStringLiteral("reference-slip-page1"))});
    printed.quit();
  };
  refs->print();
  QTimer::singleShot(5000, &printed, [&] { ++failures, say(QStringLiteral("viitesiirtoa ei tulostettu")), printed.quit(); });
  printed.exec();

  // The same payment again from a file, through "Viitesiirtojen purku": already applied.
  const QString file = QDir(out).filePath(QStringLiteral("viitteet.txt"));
  QFile f(file);
  if (f.open(QIODevice::WriteOnly)) f.write(line.toLatin1() + "\r\n"), f.close();
  window.mdiArea()->closeAllSubWindows();
  auto *runWindow = qobject_cast<BankRunWindow *>(window.createWindow(32));
  runWindow->inform = [](const QString &t) { say(QStringLiteral("ilmoitus: ") + t); };
  runWindow->parentWidget()->move(0, 0);
  runWindow->parentWidget()->resize(640, 220);
  runWindow->fileBox()->setEditText(file);
  shot(&window, out, "reference-run-window.png");
  if (const auto report = previewReport(window, out, QStringLiteral("reference-run-report.png"), [runWindow] {
        runWindow->process();
        waitFor(runWindow->job());
      }))
    say(QStringLiteral("purkuraportti: %1 riviä").arg(report->rows.size()));
  else ++failures, say(QStringLiteral("purkuraporttia ei näytetty"));
  if (window.database()->isSqlite()) failures += bankRunWaiting(window, file, out);

  // The company visit report of the last week, every event.
  window.mdiArea()->closeAllSubWindows();
  auto *companies = qobject_cast<CompanyReportWindow *>(window.createWindow(20));
  companies->parentWidget()->move(0, 0);
  companies->parentWidget()->resize(760, 560);
  companies->fromEdit()->setDate(QDate::currentDate().addDays(-7));
  shot(&window, out, "report-companies-selection.png");
  if (const auto report = previewReport(window, out, QStringLiteral("report-companies-preview.png"),
                                        [companies] { companies->build(); }))
    say(QStringLiteral("yritysraportti: %1 riviä, %2")
            .arg(report->rows.size())
            .arg(report->rows.last().value(1).toString()));
  else ++failures, say(QStringLiteral("yritysraporttia ei näytetty"));

  // The company card list.
  window.mdiArea()->closeAllSubWindows();
  auto *cardList = qobject_cast<CompanyCardsWindow *>(window.createWindow(22));
  cardList->parentWidget()->move(0, 0);
  cardList->parentWidget()->resize(560, 180);
  shot(&window, out, "report-company-cards-selection.png");
  QFile::remove(file);
  return failures ? 1 : 0;
}

// ---- the customer register merge with the physiotherapy program ----

// The physiotherapy program's files: the first three demo customers under
// numbers 1..3 (the same persons), and three customers of its own.
bool writeTerapoFiles(db::Database &db, const QString &folder) {
  merge::TerapoWriter w;
  if (!QDir().mkpath(folder) || !w.create(folder)) return false;
  const QList<db::Row> same = db::Table(db, QStringLiteral("ASIAKAS")).range(QStringLiteral("AsNo"), {}, {}, 3);
  qint32 n = 0;
  for (const db::Row &r : same) {
    merge::TerapoCustomer c;
    c.street = r.text(QStringLiteral("KatuOsoite1"));
    c.postCode = r.text(QStringLiteral("PostiNo")).toInt();
    c.postOffice = r.text(QStringLiteral("PostiToimiPaikka"));
    c.phone = QStringLiteral("09 555 010%1").arg(n + 1);
    const QString name = r.text(QStringLiteral("AsNimi"));
    w.write({++n, name.section(QLatin1Char(' '), 0, 0), name.section(QLatin1Char(' '), 1)}, c);
  }
  const char *own[][3] = {
      {"Lehtonen", "Liisa", "Rantatie 4"}, {"Mäkinen", "Matti", "Koulukatu 12 B"}, {"Nieminen", "Noora", "Puistotie 7"}};
  for (const auto &o : own) {
    merge::TerapoCustomer c;
    c.street = QString::fromUtf8(o[2]);
    c.postCode = 33100;
    c.postOffice = QStringLiteral("TAMPERE");
    w.write({++n, QString::fromUtf8(o[0]), QString::fromUtf8(o[1])}, c);
  }
  return w.close();
}

MergeWindow *openMerge(MainWindow &window, const char *menu) {
  window.mdiArea()->closeAllSubWindows();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  window.action(QString::fromLatin1(menu))->trigger();
  auto *w = window.mdiArea()->findChild<MergeWindow *>();
  if (!w) return nullptr;
  w->inform = [](const QString &t, const QString &c) { say(c + QStringLiteral(": ") + t); };
  w->showError = [](const QString &t, const QString &c) { say(c + QStringLiteral(": ") + t); };
  auto *sub = qobject_cast<QMdiSubWindow *>(w->parentWidget());
  window.mdiArea()->setActiveSubWindow(sub);
  sub->move(0, 0);
  sub->resize(1240, 560);
  QApplication::processEvents();  // the reminder on opening
  return w;
}

int mergeWalk(MainWindow &window, const QString &terapoFolder, const QString &out) {
  const QString data = QDir(terapoFolder).filePath(QStringLiteral("DATA"));
  if (!writeTerapoFiles(*window.database(), data))
    return say(QStringLiteral("Terapon tiedostoja ei kirjoitettu: ") + data), 1;
  say(QStringLiteral("Terapon tiedostot: ") + data);
  MergeWindow *in = openMerge(window, "mnuTerapoPorvaliin");
  if (!in) return say(QStringLiteral("yhdistämisikkunaa ei avattu")), 1;
  in->build();
  waitFor(in->job());
  say(QStringLiteral("rakennettu: ") + in->statusText());
  shot(&window, out, "merge-terapo-porvali-proposal.png");
  in->merge();
  waitFor(in->job());
  say(QStringLiteral("yhdistetty: ") + in->statusText());
  shot(&window, out, "merge-terapo-porvali-merged.png");
  const int failures = in->statusText().startsWith(QStringLiteral("Yhdistetty")) ? 0 : 1;

  MergeWindow *back = openMerge(window, "mnuPorvaliTerapoon");
  if (!back) return say(QStringLiteral("yhdistämisikkunaa ei avattu")), 1;
  back->build();
  waitFor(back->job());
  say(QStringLiteral("rakennettu: ") + back->statusText());
  shot(&window, out, "merge-porvali-terapo.png");
  back->merge();
  waitFor(back->job());
  say(QStringLiteral("kirjoitettu: ") + back->statusText());
  return failures;
}

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Porvali"));
  QApplication::setApplicationVersion(QStringLiteral(PORVALI_VERSION));
  CommandLine cmd = CommandLine::parse(QApplication::arguments().mid(1));
  const bool registers = !cmd.rest.isEmpty() && cmd.rest.first() == QLatin1String("registers");
  if (registers) cmd.rest.removeFirst();
  const bool reportsWalk = !cmd.rest.isEmpty() && cmd.rest.first() == QLatin1String("reports");
  if (reportsWalk) cmd.rest.removeFirst();
  const bool customersWalk = !cmd.rest.isEmpty() && cmd.rest.first() == QLatin1String("customers");
  if (customersWalk) cmd.rest.removeFirst();
  const bool cardsWalk = !cmd.rest.isEmpty() && cmd.rest.first() == QLatin1String("cards");
  if (cardsWalk) cmd.rest.removeFirst();
  const bool bankWalkAsked = !cmd.rest.isEmpty() && cmd.rest.first() == QLatin1String("bank");
  if (bankWalkAsked) cmd.rest.removeFirst();
  const bool newUserAsked = !cmd.rest.isEmpty() && cmd.rest.first() == QLatin1String("newuser");
  if (newUserAsked) cmd.rest.removeFirst();
  const bool mergeWalkAsked = !cmd.rest.isEmpty() && cmd.rest.first() == QLatin1String("merge");
  if (mergeWalkAsked) cmd.rest.removeFirst();
  if (cmd.rest.size() != 3) {
    std::fputs(
        "käyttö: porvali-admin-walkthrough --home KANSIO [registers|reports|customers|cards|bank|newuser|merge] TUNNUS "
        "SALASANA KUVAKANSIO\n",
        stderr);
    return 2;
  }
  AppHome::init(cmd);
  const QString user = cmd.rest[0], password = cmd.rest[1], out = cmd.rest[2];
  QDir().mkpath(out);
  IniStore ini(AppHome::iniPath());
  QString terapoFolder;
  if (mergeWalkAsked) {  // the merge menu shows with the conversion on; the files lie under the home
    terapoFolder = AppHome::file(QStringLiteral("Terapo"));
    QDir().mkpath(QDir(terapoFolder).filePath(QStringLiteral("DATA")));  // a folder that does not exist is no setting
    ini.writeString(QStringLiteral("Directory"), QStringLiteral("Terapo"), terapoFolder);
    ini.writeString(QStringLiteral("Terapo"), QStringLiteral("Conversion"), QStringLiteral("YES"));
  }
  MainWindow window(ini);
  QString error;
  if (!window.start(&error)) {
    say(error);
    return 1;
  }
  window.infoBox = [](const QString &t, const QString &) { say(QStringLiteral("ilmoitus: ") + t); };
  window.resize(registers || reportsWalk || customersWalk || cardsWalk || bankWalkAsked || newUserAsked || mergeWalkAsked
                    ? QSize(1280, 800)
                    : QSize(1100, 720));
  window.show();

  // 1. Log in through the login dialog.
  whenShown<TformPasswd>([&](TformPasswd *d) {
    d->idEdit()->setText(user);
    d->passwordEdit()->setText(password);
    shot(d, out, "login-dialog.png");
    d->accept();
  });
  window.loginOrLogoff();
  say(QStringLiteral("kirjautunut: ") + window.loginModule()->userName() +
      (window.loginModule()->isAdmin() ? QStringLiteral(" (pääkäyttäjä)") : QString()));
  if (registers) return registerWalk(window, out);
  if (reportsWalk) return reportWalk(window, out);
  if (customersWalk) return customerWalk(window, out);
  if (cardsWalk) return cardWalk(window, out);
  if (bankWalkAsked) return bankWalk(window, ini, out);
  if (newUserAsked) return newUserWalk(window, ini, out);
  if (mergeWalkAsked) return mergeWalk(window, terapoFolder, out);
  window.createWindow(25);
  window.createWindow(1);
  shot(&window, out, "main-window.png");

  // 2. A lookup: customers by name, "vi" typed.
  LookUpSetup setup;
  setup.database = window.database();
  setup.table = QStringLiteral("ASIAKAS");
  setup.valueField = QStringLiteral("AsNo");
  setup.columns = {{QStringLiteral("AsNimi"), QStringLiteral("Nimi")},
                   {QStringLiteral("AsNo"), QStringLiteral("Numero")},
                   {QStringLiteral("PostiToimiPaikka"), QStringLiteral("Postitoimipaikka")}};
  setup.orders = {{QStringLiteral("AsNo")}, {QStringLiteral("AsNimi")}};
  setup.order = 1;
  setup.caption = QStringLiteral("Asiakashaku");
  setup.width = 480;
  LookUpDialog lookup(setup);
  LookUpWindow *form = lookup.open(&window);
  form->show();
  shot(form, out, "lookup-all.png");
  form->searchBox()->setText(QStringLiteral("vi"));
  shot(form, out, "lookup-dialog.png");
  say(QStringLiteral("haku \"vi\": %1 riviä").arg(form->grid()->rowCount()));
  // Ctrl+End in the whole list: its last row, without the rows between.
  form->searchBox()->clear();
  form->grid()->setFocus();
  QKeyEvent ctrlEnd(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
  QApplication::sendEvent(form->grid(), &ctrlEnd);
  shot(form, out, "lookup-end.png");
  say(QStringLiteral("Ctrl+End: %1 / %2 riviä luettu")
          .arg(form->grid()->text(form->grid()->currentRow(), 0))
          .arg(form->grid()->rowCount()));
  form->searchBox()->setText(QStringLiteral("vi"));
  lookup.finish(true);
  say(QStringLiteral("valittu asiakas: ") + lookup.value().trimmed());

  // 3. English.
  auto *lang = qobject_cast<LanguageWindow *>(window.createWindow(41));
  lang->list()->setCurrentIndex(2);
  lang->accept();
  say(QStringLiteral("kieli: ") + ini.read(key::Defaults::Language));

  // 4. A parameter: period-card entries per day.
  auto *params = qobject_cast<ParamWindow *>(window.createWindow(12));
  window.mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(params->parentWidget()));
  params->parentWidget()->resize(600, 470);
  shot(&window, out, "main-with-parameters.png");
  shot(params, out, "parameters-window.png");
  params->pages()->setCurrentIndex(3);
  shot(params, out, "parameters-buttons.png");
  const QString before = db::ReadParamInt(*window.database(), QStringLiteral("KausiVrk"));
  params->field(QStringLiteral("EdtKausiVrk"))->setText(QStringLiteral("4"));
  params->showMessage = [](const ParamMessage &m) {
    say(QStringLiteral("viesti: ") + m.key + QStringLiteral(" ") + m.text);
  };
  params->save();
  say(QStringLiteral("KausiVrk: %1 -> %2").arg(before, db::ReadParamInt(*window.database(), QStringLiteral("KausiVrk"))));

  // 5. A produced text file in the file viewer, as text and as bytes.
  const QString labels = AppHome::file(QStringLiteral("Tarra.txt"));
  QFile labelFile(labels);
  if (labelFile.open(QIODevice::WriteOnly)) {
    labelFile.write(toCp1252(QStringLiteral("Virtanen Aino\tKuntosali\r\nKorhonen Eino\tSali\r\nÄäri Öllö\tUimahalli\r\n")));
    labelFile.close();
  }
  FileViewer *viewer = window.fileViewer();
  viewer->openFile(labels);
  viewer->show();
  shot(viewer, out, "file-viewer.png");
  viewer->setHexMode(true);
  shot(viewer, out, "file-viewer-hex.png");
  viewer->close();

  // 6. Log off.
  window.loginOrLogoff();
  say(QStringLiteral("kirjautuminen päättyi; Rekisterit-valikko käytössä: ") +
      (window.menu(QStringLiteral("mnuRekisterit"))->menuAction()->isEnabled() ? QStringLiteral("kyllä")
                                                                               : QStringLiteral("ei")));
  shot(&window, out, "main-after-logoff.png");
  // Back to Finnish for the next run.
  ini.writeString(QStringLiteral("Defaults"), QStringLiteral("Language"), QStringLiteral("FIN"));
  return 0;
}
