// Nuntio, the message server. Starts minimised to the notification area, or
// without a window with --headless (log on standard output; Ctrl-C stops it).
// --show-messages, --show-crypted and --show-pings set the log switches at start;
// --check-config prints the settings in force and tries the port and the master.
#include <QCoreApplication>
#include <QTextStream>
#include <memory>

#include "apphome.h"
#include "nuntiocheck.h"
#include "programstart.h"
#include "serverlog.h"
#include "ini.h"
#include "nuntiocore.h"
#ifndef PORVALI_HEADLESS
#include "nuntiowindow.h"
#endif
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

ProgramOptions options() {
  ProgramOptions o;
  o.summary = QStringLiteral("Nuntio, viestipalvelin: ohjelmien viestiväylän keskus.");
  o.flags = {QStringLiteral("--show-messages"), QStringLiteral("--show-crypted"), QStringLiteral("--show-pings")};
  o.checkConfig = true;
  o.help = QStringLiteral(
      "  --show-messages  lokiin viestit\n"
      "  --show-crypted   lokiin salatut viestit\n"
      "  --show-pings     lokiin myös ping-viestit\n");
  return o;
}

}  // namespace

int main(int argc, char **argv) {
  Program program = StartProgram(argc, argv, QStringLiteral("Nuntio"), QStringLiteral(PORVALI_VERSION), options());
  if (!program.app) return program.exitCode;
  const CommandLine &cmd = program.cmd;
  auto &app = program.app;

  IniStore ini(AppHome::iniPath());
  ConfigureCrashLog(ini, AppHome::home(), QStringLiteral("Nuntio"));
  if (cmd.checkConfig) return CheckNuntioConfig(NuntioSettings::read(ini), ini).print();
  bool defaultPass = false;
  auto core = makeCore(cmd, ini, defaultPass);
  const HeadlessLog headlessLog;
  const auto print = [&headlessLog](const QString &line) { headlessLog.print(line); };
  // Warnings go to the log whatever its switches, in the window and headless alike.
  const auto warnings = [&] {
    if (defaultPass) core->logWarning(kDefaultPassPhraseWarning);
    if (const QString d = ReserveDescriptors(core->settings()); !d.isEmpty()) core->logWarning(d);
  };

  if (cmd.headless) {
    QObject::connect(core.get(), &NuntioCore::logAdded, print);
    warnings();
    InstallStopHandler([&] {
      core->stop();
      QCoreApplication::quit();
    });
    const qintptr systemdSocket = SystemdListenSocket();
    core->setInheritedSocket(systemdSocket);
    if (!core->start()) {
      QTextStream(stderr) << "Nuntio: portti " << core->settings().port << ": " << core->listenError() << Qt::endl;
      return 1;
    }
    print(core->busName() + QStringLiteral(" kuuntelee porttia ") + QString::number(core->serverPort()) +
          (systemdSocket >= 0 ? QStringLiteral(" (systemd:n pistoke)") : QString()));
    // The caption tells the launcher that the server runs; the close message stops it.
    WindowMessageListener caption;
    if (!caption.listen(core->busName())) print(caption.errorString());
    QObject::connect(&caption, &WindowMessageListener::received, [&](int n) {
      if (n != WindowMsg::Close) return;
      core->stop();
      QCoreApplication::quit();
    });
    return app->exec();
  }

  // The build without windows always runs headless (StartProgram sees to it).
#ifndef PORVALI_HEADLESS
  IniStore winIni(AppHome::winIniPath());
  NuntioWindow window(*core, ini, winIni);
  warnings();
  const bool started = window.startServer(core->settings().errorLogFile(AppHome::home()));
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
  // A server that cannot listen serves nothing: it shows why instead of hiding in the tray.
  if (started) window.startInTray();
  else window.show();
  return app->exec();
#endif
}
