// Pontex, the bridge server. Starts minimised to the notification area, or
// without a window with --headless (log on standard output; SIGTERM or Ctrl-C
// stops it). "/SRVNO=n" sets the server number; --check-config prints the
// settings in force and tries the line and the bus.
#include <QCoreApplication>
#include <QTextStream>

#include "apphome.h"
#include "pontexcheck.h"
#include "crashlog.h"
#include "programstart.h"
#include "serverlog.h"
#include "ini.h"
#include "pontexcore.h"
#ifndef PORVALI_HEADLESS
#include "pontexwindow.h"
#endif
#include "windowmsg.h"

using namespace porvali;

namespace {

int runHeadless(QCoreApplication &app, PontexCore &core, bool defaultPass) {
  LogToStandardOutput(core.logLines(), [&core] { return core.loggingError(); });
  if (defaultPass) core.AddLog(kDefaultPassPhraseWarning);
  core.start();
  core.AddLog(PontexSettings::caption() + QStringLiteral(" ") + core.serialStatus());
  const auto quit = [&] {
    core.stop();
    QCoreApplication::quit();
  };
  InstallStopHandler(quit);
  QObject::connect(&core, &PontexCore::shutdownRequested, quit);
  QObject::connect(&core, &PontexCore::closeRequested, quit);
  WindowMessageListener listener;
  if (!listener.listen(PontexSettings::caption())) core.AddLog(listener.errorString());
  QObject::connect(&listener, &WindowMessageListener::received, &core, &PontexCore::onWindowMessage);
  return app.exec();
}

ProgramOptions options() {
  ProgramOptions o;
  o.summary = QStringLiteral("Pontex, siltapalvelin: ala-asemien sarjalinja viestiväylän kautta korttipalvelimelle.");
  o.siteForms = {QStringLiteral("/SRVNO=")};
  o.checkConfig = true;
  o.help = QStringLiteral("  /SRVNO=N         palvelimen numero (korvaa [Pontex] Pontex ja [Defaults] PoSrv)\n");
  return o;
}

}  // namespace

int main(int argc, char **argv) {
  Program program = StartProgram(argc, argv, QStringLiteral("Pontex"), QStringLiteral(PORVALI_VERSION), options());
  if (!program.app) return program.exitCode;
  const CommandLine &cmd = program.cmd;
  auto &app = program.app;

  IniStore ini(AppHome::iniPath());
  const PontexSettings settings = PontexSettings::read(ini, AppHome::home(), cmd.rest);
  if (cmd.checkConfig) return CheckPontexConfig(settings, ini).print();
  bool defaultPass = false;
  const QByteArray pass = WireCodec::passPhraseFromSettings(ini, &defaultPass);
  PontexCore core(settings, pass);
  // A crash is reported in the program's own error log.
  crashlog::Configure(core.settings().logFile(QStringLiteral("Pontex_Virhe.log")));
  if (cmd.headless) return runHeadless(*app, core, defaultPass);
    // The build without windows always runs headless (StartProgram sees to it).
#ifndef PORVALI_HEADLESS

  IniStore winIni(AppHome::winIniPath());
  if (defaultPass) core.AddLog(kDefaultPassPhraseWarning);
  core.start();
  PontexWindow window(core, winIni);
  WindowMessageListener listener;
  listener.listen(PontexSettings::caption());
  QObject::connect(&listener, &WindowMessageListener::received, &core, &PontexCore::onWindowMessage);
  QObject::connect(&core, &PontexCore::closeRequested, &window, &PontexWindow::closeWithoutQuestion);
  QObject::connect(&core, &PontexCore::activateRequested, &window, &PontexWindow::restoreFromTray);
  QObject::connect(&core, &PontexCore::shutdownRequested, &window, &PontexWindow::closeWithoutQuestion);
  InstallStopHandler([&window] { window.closeWithoutQuestion(); });
  window.startInTray();
  return app->exec();
#endif
}
