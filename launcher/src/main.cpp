// Startela, the launcher. Starts the programs of [Startela] Run_0 … Run_9 one
// after another and closes after the last delay. With --headless it writes
// what it started to standard output.
#include <QApplication>
#include <QTextStream>
#include <memory>

#include "apphome.h"
#include "ini.h"
#include "launchercore.h"
#include "launcherwindow.h"
#include "windowmsg.h"

using namespace porvali;

int main(int argc, char **argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  const CommandLine cmd = CommandLine::parse(args);
  std::unique_ptr<QCoreApplication> app;
  if (cmd.headless)
    app = std::make_unique<QCoreApplication>(argc, argv);
  else
    app = std::make_unique<QApplication>(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Startela"));
  QCoreApplication::setApplicationVersion(QStringLiteral(PORVALI_VERSION));
  AppHome::init(cmd);

  LauncherCore core(readLaunchList(IniStore(AppHome::iniPath())));
  QTextStream out(stdout);
  std::unique_ptr<LauncherWindow> window;
  if (cmd.headless) {
    QObject::connect(&core, &LauncherCore::logLine, [&out](const QString &line) { out << line << Qt::endl; });
    if (core.entries().isEmpty()) out << "Startela: ei käynnistettäviä ohjelmia ([Startela] Run_0)" << Qt::endl;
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
