// Startela, the launcher. Starts the programs of [Startela] Run_0 … Run_9 one
// after another and closes after the last delay. With --headless it writes
// what it started to standard output.
#include <QCoreApplication>
#include <QTextStream>
#include <memory>

#include "apphome.h"
#include "programstart.h"
#include "serverlog.h"
#include "ini.h"
#include "launchercore.h"
#ifndef PORVALI_HEADLESS
#include "launcherwindow.h"
#endif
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
  if (cmd.headless) {
    QObject::connect(&core, &LauncherCore::logLine, [&out](const QString &line) { out << line << Qt::endl; });
    if (core.entries().isEmpty() && refusal.isEmpty())
      out << "Startela: ei käynnistettäviä ohjelmia ([Startela] Run_0)" << Qt::endl;
  }
  // The build without windows always runs headless (StartProgram sees to it).
#ifndef PORVALI_HEADLESS
  std::unique_ptr<LauncherWindow> window;
  if (!cmd.headless) {
    window = std::make_unique<LauncherWindow>(core);
    window->show();
  }
#endif
  const auto stop = [&] {
#ifndef PORVALI_HEADLESS
    if (window) window->close();
#endif
    QCoreApplication::quit();
  };
  core.activ().hook(LauncherCore::kCaption);
#ifndef PORVALI_HEADLESS
  QObject::connect(&core.activ(), &TActivApp::activateRequested, [&] {
    if (window) window->restoreFromTray();
  });
#endif
  QObject::connect(&core.activ(), &TActivApp::closeRequested, stop);
  QObject::connect(&core, &LauncherCore::finished, stop);
  InstallStopHandler(stop);
  core.start();
  return app->exec();
}
