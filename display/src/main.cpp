// Visoro, the follow-up display. With --headless it shows nothing and writes its
// link log to standard output; Ctrl-C or the close message stops it.
#include <QCoreApplication>
#include <QTextStream>
#include <memory>

#include "apphome.h"
#include "programstart.h"
#include "serverlog.h"
#include "displaycore.h"
#ifndef PORVALI_HEADLESS
#include "displaywindow.h"
#endif
#include "ini.h"
#include "windowmsg.h"

using namespace porvali;

int main(int argc, char **argv) {
  ProgramOptions options;
  options.summary = QStringLiteral("Visoro, seurantanäyttö: sisään tulevien asiakkaiden nimet.");
  Program program = StartProgram(argc, argv, QStringLiteral("Visoro"), QStringLiteral(PORVALI_VERSION), options);
  if (!program.app) return program.exitCode;
  const CommandLine &cmd = program.cmd;
  auto &app = program.app;

  IniStore ini(AppHome::iniPath());
  ConfigureCrashLog(ini, AppHome::home(), QStringLiteral("Visoro"));
  bool defaultPass = false;
  const QByteArray pass = WireCodec::passPhraseFromSettings(ini, &defaultPass);
  DisplayCore core(DisplaySettings::read(ini), pass);
  QTextStream out(stdout);
  if (cmd.headless)
    QObject::connect(&core, &DisplayCore::logAdded, [&out](const QString &line) { out << line << Qt::endl; });
  if (defaultPass) core.log(kDefaultPassPhraseWarning);

  // Owning the caption lets the launcher see that the display runs.
  WindowMessageListener caption;
  if (!caption.listen(DisplayCore::kCaption))
    core.log(QStringLiteral("Ikkunan nimi on jo käytössä: ") + DisplayCore::kCaption);
    // The build without windows always runs headless (StartProgram sees to it).
#ifndef PORVALI_HEADLESS
  std::unique_ptr<IniStore> winIni;
  std::unique_ptr<DisplayWindow> window;
  if (!cmd.headless) {
    winIni = std::make_unique<IniStore>(AppHome::winIniPath());
    window = std::make_unique<DisplayWindow>(core, *winIni);
    window->setAttribute(Qt::WA_QuitOnClose);
    if (window->look().fullScreen) window->showFullScreen();
    else window->show();
  }
#endif
  // SIGTERM, Ctrl-C and the close message all close the display the same way.
  const auto stop = [&] {
#ifndef PORVALI_HEADLESS
    if (window) window->close();  // saves the look
#endif
    core.stop();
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
  core.start();
  return app->exec();
}
