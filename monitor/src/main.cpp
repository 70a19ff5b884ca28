// Snoopra, the message monitor. With --headless there is no "Kytke" button to
// press: it connects at once under the name "Snoopra" and writes every line to
// standard output; Ctrl-C or the close message stops it.
#include <QCoreApplication>
#include <QTextStream>
#include <memory>

#include "apphome.h"
#include "programstart.h"
#include "serverlog.h"
#include "ini.h"
#include "monitorcore.h"
#ifndef PORVALI_HEADLESS
#include "monitorwindow.h"
#endif
#include "windowmsg.h"

using namespace porvali;

int main(int argc, char **argv) {
  ProgramOptions options;
  options.summary = QStringLiteral("Snoopra, viestiväylän seuranta.");
  Program program = StartProgram(argc, argv, QStringLiteral("Snoopra"), QStringLiteral(PORVALI_VERSION), options);
  if (!program.app) return program.exitCode;
  const CommandLine &cmd = program.cmd;
  auto &app = program.app;

  IniStore ini(AppHome::iniPath());
  ConfigureCrashLog(ini, AppHome::home(), QStringLiteral("Snoopra"));
  bool defaultPass = false;
  const QByteArray pass = WireCodec::passPhraseFromSettings(ini, &defaultPass);
  MonitorCore core(MonitorSettings::read(ini), pass);
  QTextStream out(stdout);
  if (cmd.headless)
    QObject::connect(&core, &MonitorCore::logAdded, [&out](const QString &line) { out << line << Qt::endl; });
  if (defaultPass) core.log(kDefaultPassPhraseWarning);

  WindowMessageListener caption;
  if (!caption.listen(MonitorCore::kCaption))
    core.log(QStringLiteral("Ikkunan nimi on jo käytössä: ") + MonitorCore::kCaption);

    // The build without windows always runs headless (StartProgram sees to it).
#ifndef PORVALI_HEADLESS
  std::unique_ptr<IniStore> winIni;
  std::unique_ptr<MonitorWindow> window;
  if (!cmd.headless) {
    winIni = std::make_unique<IniStore>(AppHome::winIniPath());
    window = std::make_unique<MonitorWindow>(core, *winIni);
    window->show();
  } else
#endif
  {
    core.connectBus(MonitorCore::kDefaultName);
  }
  const auto stop = [&] {
#ifndef PORVALI_HEADLESS
    if (window) window->close();  // saves the position
#endif
    core.close();
    QCoreApplication::quit();
  };
  InstallStopHandler(stop);
  QObject::connect(&caption, &WindowMessageListener::received, [&](int number) {
    if (number == WindowMsg::Close) {
      stop();
    }
#ifndef PORVALI_HEADLESS
    else if (number == WindowMsg::Activate && window) {
      if (window->isMinimized()) window->showNormal();
      window->raise();
      window->activateWindow();
    }
#endif
  });
  return app->exec();
}
