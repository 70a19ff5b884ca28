// porvali-admin-walkthrough: drives the administration program's windows the way
// a new user would (login, a lookup, English, a parameter, the file viewer, logoff) on a real
// home folder and saves screenshots of what it saw.
//   porvali-admin-walkthrough --home DIR USER PASSWORD OUTDIR
#include <QApplication>
#include <QComboBox>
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

}  // namespace

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Porvali"));
  QApplication::setApplicationVersion(QStringLiteral(PORVALI_VERSION));
  const CommandLine cmd = CommandLine::parse(QApplication::arguments().mid(1));
  if (cmd.rest.size() != 3) {
    std::fputs("käyttö: porvali-admin-walkthrough --home KANSIO TUNNUS SALASANA KUVAKANSIO\n", stderr);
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
  window.resize(1100, 720);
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
