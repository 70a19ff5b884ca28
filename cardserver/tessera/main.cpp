// Tessera, the card server. Starts minimised to the notification area, or
// without a window with --headless (log on standard output; Ctrl-C stops it).
// "/SRVNO=n" on the command line sets the server number; --check-config
// prints the settings in force and tries the line, the database and the bus.
#include <QCoreApplication>
#include <QTextStream>
#ifndef PORVALI_HEADLESS
#include <QMessageBox>
#endif

#include "apphome.h"
#include "tesseracheck.h"
#include "crashlog.h"
#include "programstart.h"
#include "serverlog.h"
#include "ini.h"
#include "tesseracore.h"
#ifndef PORVALI_HEADLESS
#include "serverselectdialog.h"
#include "tesserawindow.h"
#endif
#include "windowmsg.h"

using namespace porvali;

namespace {

ProgramOptions options() {
  ProgramOptions o;
  o.summary = QStringLiteral("Tessera, korttipalvelin: ala-asemien sarjalinja ja kulkupäätökset.");
  o.siteForms = {QStringLiteral("/SRVNO=")};
  o.checkConfig = true;
  o.help = QStringLiteral("  /SRVNO=N         palvelimen numero (korvaa [Defaults] Tessera ja PoSrv)\n");
  return o;
}

}  // namespace

int main(int argc, char **argv) {
  Program program = StartProgram(argc, argv, QStringLiteral("Tessera"), QStringLiteral(PORVALI_VERSION), options());
  if (!program.app) return program.exitCode;
  const CommandLine &cmd = program.cmd;
  auto &app = program.app;

  IniStore ini(AppHome::iniPath());
  const TesseraSettings settings = TesseraSettings::read(ini, cmd.rest, AppHome::home());
  if (cmd.checkConfig) return CheckTesseraConfig(settings, ini).print();
  bool defaultPass = false;
  const QByteArray pass = WireCodec::passPhraseFromSettings(ini, &defaultPass);
  TesseraCore core(settings, pass);
  // A crash is reported in the program's own error log.
  crashlog::Configure(core.settings().logFile(QStringLiteral("Tessera_virhe.log")));

  if (cmd.headless) {
    LogToStandardOutput(core.logLines(), [&core] { return core.loggingError(); });
    if (defaultPass) core.AddLog(kDefaultPassPhraseWarning);
    if (!core.start()) {
      QTextStream(stderr) << core.startError() << Qt::endl;
      return 1;
    }
    core.AddLog(core.settings().caption() + QStringLiteral(" ") + core.serialStatus());
    const auto quit = [&] {
      core.stop();
      QCoreApplication::quit();
    };
    InstallStopHandler(quit);
    QObject::connect(&core, &TesseraCore::shutdownRequested, quit);
    WindowMessageListener listener;
    if (!listener.listen(core.settings().caption())) core.AddLog(listener.errorString());
    QObject::connect(&listener, &WindowMessageListener::received, [&](int n) {
      if (n == WindowMsg::Close) quit();
      if (n == WindowMsg::CashTicket) core.PrintCashTicketHere();
    });
    return app->exec();
  }

  // The build without windows always runs headless (StartProgram sees to it).
#ifndef PORVALI_HEADLESS
  IniStore winIni(AppHome::file(QStringLiteral("KorttiWin.ini")));
  if (defaultPass) core.AddLog(kDefaultPassPhraseWarning);
  core.database().setServerChooser(db::dialogServerChooser());  // several matching servers: the user picks one
  if (!core.start()) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Tessera"), core.startError(), QMessageBox::Abort);
    box.exec();
    return 1;
  }
  TesseraWindow window(core, winIni);
  WindowMessageListener listener;
  listener.listen(core.settings().caption());
  QObject::connect(&listener, &WindowMessageListener::received, &window, [&window, &core](int n) {
    if (n == WindowMsg::Close) window.closeWithoutQuestion();
    if (n == WindowMsg::Activate) window.restoreFromTray();
    if (n == WindowMsg::CashTicket) core.PrintCashTicketHere();
  });
  QObject::connect(&core, &TesseraCore::shutdownRequested, &window, &TesseraWindow::closeWithoutQuestion);
  InstallStopHandler([&window] { window.closeWithoutQuestion(); });
  window.startInTray();
  return app->exec();
#endif
}
