// porvali-admin-walkthrough: drives the administration program's windows the way
// a new user would (login, a lookup, English, a parameter, the file viewer, logoff) on a real
// home folder and saves screenshots of what it saw.
//   porvali-admin-walkthrough --home DIR USER PASSWORD OUTDIR
// With "registers" first it sets a new site up through the register windows
// (a VAT code, a product, a place, a time group with its hours, a sub-station
// and the other registers) and saves a picture of each window:
//   porvali-admin-walkthrough --home DIR registers USER PASSWORD OUTDIR
// With "reports" first it runs the visit report of the last week from the
// menu, saves the selection window, the preview and the report as a PDF:
//   porvali-admin-walkthrough --home DIR reports USER PASSWORD OUTDIR
// With "bank" first (on a home with the demo data) it opens the reference
// window on demo card 0002, makes a reference with prices, applies a bank
// payment to it, and saves the window's pages, the slip as a PDF and its first page:
// and last the company visit report of the last week (selection and preview):
//   porvali-admin-walkthrough --home DIR bank USER PASSWORD OUTDIR
#include <QApplication>
#include <QProcess>
#include <QTableWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QRadioButton>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>

#include "apphome.h"
#include "codepage.h"
#include "fileviewer.h"
#include "languagewindow.h"
#include "loginwindows.h"
#include "lookup.h"
#include "mainwindow.h"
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
#include "reportwriters.h"

using namespace porvali;

namespace {

void say(const QString &text) { std::printf("%s\n", qPrintable(text)); std::fflush(stdout); }

void shot(QWidget *w, const QString &dir, const char *name) {
  QApplication::processEvents();
  const QString path = QDir(dir).filePath(QString::fromLatin1(name));
  w->grab().save(path);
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

int reportWalk(TMdiMain &window, const QString &out) {
  window.mdiArea()->closeAllSubWindows();
  window.action(QStringLiteral("mnuKayntiraportti"))->trigger();
  auto *sel = window.mdiArea()->findChild<TMdiCPrTila *>();
  if (!sel) {
    say(QStringLiteral("valintaikkunaa ei avattu"));
    return 1;
  }
  sel->fromEdit()->setDate(QDate::currentDate().addDays(-7));
  sel->groupBox()->setCurrentIndex(0);  // the default group cleared: every customer
  sel->modeButton(reports::VisitMode::PerDay)->setChecked(true);
  shot(&window, out, "report-visits-selection.png");
  int failures = 0;
  QEventLoop done;
  window.showReport = [&](const reports::Report &report) {
    say(QStringLiteral("raportti: %1 riviä, yhteensä %2").arg(report.rows.size()).arg(TotalText(report, 5)));
    ReportPreview preview(report, &window);
    preview.resize(1280, 800);
    preview.show();
    QEventLoop shown;
    QTimer::singleShot(800, &preview, [&] {
      shot(&preview, out, "report-visits-preview.png");
      QString error;
      const QString pdf = QDir(out).filePath(QStringLiteral("report-visits.pdf"));
      if (!reports::WriteReport(report, reports::Format::Pdf, pdf, &error)) ++failures, say(error);
      else say(QStringLiteral("pdf: ") + pdf);
      preview.close();
      shown.quit();
    });
    shown.exec();
    done.quit();
  };
  QTimer::singleShot(0, sel->buildButton(), &QPushButton::click);
  QTimer::singleShot(5000, &done, [&] { ++failures, say(QStringLiteral("raporttia ei näytetty")), done.quit(); });
  done.exec();
  return failures ? 1 : 0;
}

// ---- the register windows ----

RegisterWindow *openRegister(TMdiMain &window, int kind) {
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

int registerWalk(TMdiMain &window, const QString &out) {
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

}  // namespace

// ---- the bank references ----

int bankWalk(TMdiMain &window, IniStore &ini, const QString &out) {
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
  for (int i = 0; i < rows; ++i) refs->rowsGrid()->item(i, 3)->setText(i == 0 ? QStringLiteral("58,50") : QStringLiteral("12,00"));
  const QString reference = refs->referencesGrid()->item(refs->referencesGrid()->currentRow(), 0)->text();
  say(QStringLiteral("viite: %1, %2 riviä").arg(reference).arg(rows));
  shot(&window, out, "reference-window-references.png");

  // A bank payment of the slip's total, as the bank's file brings it.
  const QString line = QStringLiteral("3") + QString(14, QLatin1Char('1')) + QDate::currentDate().toString(QStringLiteral("yyMMdd")) +
                       QString(6, QLatin1Char('0')) + QStringLiteral("WALK000000000001") +
                       reference.rightJustified(20, QLatin1Char('0')) + QString(14, QLatin1Char(' ')) +
                       QString::number(5850 + (rows - 1) * 1200).rightJustified(10, QLatin1Char('0')) + QStringLiteral("0  ");
  const bank::RunResult run = bank::PaymentRun(*window.database(), QStringLiteral("walkthrough"))
                                  .apply(bank::ParsePaymentFile(line.toLatin1()));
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
    QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"),
                                                   QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                   QStringLiteral("1"), QStringLiteral("-singlefile"), pdf,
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
  QEventLoop reported;
  window.showReport = [&](const reports::Report &report) {
    say(QStringLiteral("purkuraportti: %1 riviä").arg(report.rows.size()));
    ReportPreview preview(report, &window);
    preview.resize(1280, 800);
    preview.show();
    QEventLoop shown;
    QTimer::singleShot(800, &preview, [&] {
      shot(&preview, out, "reference-run-report.png");
      shown.quit();
    });
    shown.exec();
    reported.quit();
  };
  runWindow->process();
  QTimer::singleShot(5000, &reported, [&] { ++failures, say(QStringLiteral("purkuraporttia ei näytetty")), reported.quit(); });
  reported.exec();

  // The company visit report of the last week, every event.
  window.mdiArea()->closeAllSubWindows();
  auto *companies = qobject_cast<CompanyReportWindow *>(window.createWindow(20));
  companies->parentWidget()->move(0, 0);
  companies->parentWidget()->resize(760, 560);
  companies->fromEdit()->setDate(QDate::currentDate().addDays(-7));
  shot(&window, out, "report-companies-selection.png");
  QEventLoop companyReport;
  window.showReport = [&](const reports::Report &report) {
    say(QStringLiteral("yritysraportti: %1 riviä, %2").arg(report.rows.size()).arg(report.rows.last().value(1).toString()));
    ReportPreview preview(report, &window);
    preview.resize(1280, 800);
    preview.show();
    QEventLoop shown;
    QTimer::singleShot(800, &preview, [&] {
      shot(&preview, out, "report-companies-preview.png");
      shown.quit();
    });
    shown.exec();
    companyReport.quit();
  };
  companies->build();
  QTimer::singleShot(5000, &companyReport, [&] { ++failures, say(QStringLiteral("yritysraporttia ei näytetty")), companyReport.quit(); });
  companyReport.exec();

  // The company card list.
  window.mdiArea()->closeAllSubWindows();
  auto *cardList = qobject_cast<CompanyCardsWindow *>(window.createWindow(22));
  cardList->parentWidget()->move(0, 0);
  cardList->parentWidget()->resize(560, 180);
  shot(&window, out, "report-company-cards-selection.png");
  QFile::remove(file);
  return failures ? 1 : 0;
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
  const bool bankWalkAsked = !cmd.rest.isEmpty() && cmd.rest.first() == QLatin1String("bank");
  if (bankWalkAsked) cmd.rest.removeFirst();
  if (cmd.rest.size() != 3) {
    std::fputs("käyttö: porvali-admin-walkthrough --home KANSIO [registers|reports|bank] TUNNUS SALASANA KUVAKANSIO\n", stderr);
    return 2;
  }
  AppHome::init(cmd);
  const QString user = cmd.rest[0], password = cmd.rest[1], out = cmd.rest[2];
  QDir().mkpath(out);
  IniStore ini(AppHome::iniPath());
  TMdiMain window(ini);
  QString error;
  if (!window.start(&error)) {
    say(error);
    return 1;
  }
  window.infoBox = [](const QString &t, const QString &) { say(QStringLiteral("ilmoitus: ") + t); };
  window.resize(registers || reportsWalk || bankWalkAsked ? QSize(1280, 800) : QSize(1100, 720));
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
  if (bankWalkAsked) return bankWalk(window, ini, out);
  window.createWindow(25);
  window.createWindow(1);
  shot(&window, out, "main-window.png");

  // 2. A lookup: customers by name, "vi" typed.
  TLookUpDlg lookup;
  lookup.Database = window.database();
  lookup.TableName = QStringLiteral("ASIAKAS");
  lookup.LookupField = QStringLiteral("AsNo");
  lookup.LookupDisplay = QStringLiteral("AsNimi;AsNo;PostiToimiPaikka");
  lookup.Headers = {QStringLiteral("Nimi"), QStringLiteral("Numero"), QStringLiteral("Postitoimipaikka")};
  lookup.IndexList = {QStringLiteral("AsNo"), QStringLiteral("AsNimi")};
  lookup.KeyIndex = 1;
  lookup.FormCaption = QStringLiteral("Asiakashaku");
  lookup.FormWidth = 480;
  TLookUpForm *form = lookup.open(&window);
  form->show();
  shot(form, out, "lookup-all.png");
  form->searchBox()->setText(QStringLiteral("vi"));
  shot(form, out, "lookup-dialog.png");
  say(QStringLiteral("haku \"vi\": %1 riviä").arg(form->grid()->rowCount()));
  lookup.finish(true);
  say(QStringLiteral("valittu asiakas: ") + lookup.Value.trimmed());

  // 3. English.
  auto *lang = qobject_cast<TMdiCKieli *>(window.createWindow(41));
  lang->list()->setCurrentIndex(2);
  lang->accept();
  say(QStringLiteral("kieli: ") + ini.readString(QStringLiteral("Defaults"), QStringLiteral("Language")));

  // 4. A parameter: period-card entries per day.
  auto *params = qobject_cast<TMdiCUpdParam *>(window.createWindow(12));
  window.mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(params->parentWidget()));
  params->parentWidget()->resize(600, 470);
  shot(&window, out, "main-with-parameters.png");
  shot(params, out, "parameters-window.png");
  params->pages()->setCurrentIndex(3);
  shot(params, out, "parameters-buttons.png");
  const QString before = db::ReadParamInt(*window.database(), QStringLiteral("KausiVrk"));
  params->field(QStringLiteral("EdtKausiVrk"))->setText(QStringLiteral("4"));
  params->showMessage = [](const ParamMessage &m) { say(QStringLiteral("viesti: ") + m.key + QStringLiteral(" ") + m.text); };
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
      (window.menu(QStringLiteral("mnuRekisterit"))->menuAction()->isEnabled() ? QStringLiteral("kyllä") : QStringLiteral("ei")));
  shot(&window, out, "main-after-logoff.png");
  // Back to Finnish for the next run.
  ini.writeString(QStringLiteral("Defaults"), QStringLiteral("Language"), QStringLiteral("FIN"));
  return 0;
}
