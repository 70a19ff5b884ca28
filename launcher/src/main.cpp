// Startela, the launcher. Starts the programs of [Startela] Run_0 … Run_9 one
// after another and closes after the last delay. With --headless it writes
// what it started to standard output.
#include <QApplication>
#include <QTextStream>
#include <memory>

#include "apphome.h"
#include "programstart.h"
#include "serverlog.h"
#include "ini.h"
#include "launchercore.h"
#include "launcherwindow.h"
#include "windowmsg.h"

using namespace porvali;

int main(int argc, char **argv) {
  ProgramOptions options;
  options.summary = QStringLiteral("Startela, käynnistin: [Startela] Run_0 … Run_9 -ohjelmat yksi kerrallaan.");
  Program program = StartProgram(argc, argv, QStringLiteral("Startela"), QStringLiteral(PORVALI_VERSION), options);
  if (!program.app) return program.exitCode;
  const CommandLine &cmd = program.cmd;
  auto &app = program.app;

  const IniStore ini(AppHome::iniPath());
  ConfigureCrashLog(ini, AppHome::home(), QStringLiteral("Startela"));
  // Started by root: only a list that no one else may write.
  const QString refusal = rootLaunchRefusal(AppHome::iniPath());
  LauncherCore core(refusal.isEmpty() ? readLaunchList(ini) : QList<LaunchEntry>{});
  QTextStream out(stdout);
  if (!refusal.isEmpty()) {
    if (cmd.headless) {
      out << refusal << Qt::endl;
      return 1;
    }
    qWarning("%s", qPrintable(refusal));
  }
  std::unique_ptr<LauncherWindow> window;
  if (cmd.headless) {
    QObject::connect(&core, &LauncherCore::logLine, [&out](const QString &line) { out << line << Qt::endl; });
    if (core.entries().isEmpty() && refusal.isEmpty()) out << "Startela: ei käynnistettäviä ohjelmia ([Startela] Run_0)" << Qt::endl;
  } else {
    window = std::make_unique<LauncherWindow>(core);
    window->show();
  }
  const auto stop = [&] {
    if (window) window->close();
    QCoreApplication::quit();
  };
  core.activ().hook(LauncherWindow::kCaption);
  QObject::connect(&core.activ(), &TActivApp::activateRequested, [&] {
    if (window) window->restoreFromTray();
  });
  QObject::connect(&core.activ(), &TActivApp::closeRequested, stop);
  QObject::connect(&core, &LauncherCore::finished, stop);
  InstallStopHandler(stop);
  core.start();
  return app->exec();
}
