// Nuntio, the message server. Starts minimised to the notification area, or
// without a window with --headless (log on standard output; Ctrl-C stops it).
// --show-messages, --show-crypted and --show-pings set the log switches at start.
#include <QApplication>
#include <QTextStream>
#include <memory>

#include "apphome.h"
#include "ini.h"
#include "nuntiocore.h"
#include "nuntiowindow.h"
#include "windowmsg.h"

using namespace porvali;

namespace {

std::unique_ptr<NuntioCore> makeCore(const CommandLine &cmd, const IniStore &ini, bool &defaultPass) {
  const QByteArray pass = WireCodec::passPhraseFromSettings(ini, &defaultPass);
  auto core = std::make_unique<NuntioCore>(NuntioSettings::read(ini), pass);
  core->showMessages = cmd.rest.contains(QStringLiteral("--show-messages"));
  core->showCrypted = cmd.rest.contains(QStringLiteral("--show-crypted"));
  core->showPings = cmd.rest.contains(QStringLiteral("--show-pings"));
  return core;
}

}  // namespace

int main(int argc, char **argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  const CommandLine cmd = CommandLine::parse(args);
  std::unique_ptr<QCoreApplication> app;
  if (cmd.headless)
    app = std::make_unique<QCoreApplication>(argc, argv);
  else
    app = std::make_unique<QApplication>(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Nuntio"));
  QCoreApplication::setApplicationVersion(QStringLiteral(PORVALI_VERSION));
  AppHome::init(cmd);

  IniStore ini(AppHome::iniPath());
  bool defaultPass = false;
  auto core = makeCore(cmd, ini, defaultPass);
  QTextStream out(stdout);
  const auto print = [&out](const QString &line) { out << line << Qt::endl; };
  if (defaultPass) print(kDefaultPassPhraseWarning);

  if (cmd.headless) {
    QObject::connect(core.get(), &NuntioCore::logAdded, print);
    InstallStopHandler([&] {
      core->stop();
      QCoreApplication::quit();
    });
    if (!core->start()) {
      QTextStream(stderr) << "Nuntio: portti " << core->settings().port << ": " << core->listenError() << Qt::endl;
      return 1;
    }
    print(core->busName() + QStringLiteral(" kuuntelee porttia ") + QString::number(core->serverPort()));
    // The caption tells the launcher that the server runs; the close message stops it.
    WindowMessageListener caption;
    caption.listen(core->busName());
    QObject::connect(&caption, &WindowMessageListener::received, [&](int n) {
      if (n != WindowMsg::Close) return;
      core->stop();
      QCoreApplication::quit();
    });
    return app->exec();
  }

  IniStore winIni(AppHome::winIniPath());
  NuntioWindow window(*core, ini, winIni);
  core->start();
  WindowMessageListener activation;
  activation.listen(core->busName());
  QObject::connect(&activation, &WindowMessageListener::received, &window, [&window](int n) {
    if (n == WindowMsg::Activate || n == WindowMsg::Raise) {
      window.showNormal();
      window.raise();
      window.activateWindow();
    } else if (n == WindowMsg::Close) {
      window.close();
    }
  });
  InstallStopHandler([&window] { window.close(); });
  window.startInTray();
  return app->exec();
}
