// Revivo, the restore program: waits in the notification area and fetches the
// newest FTP backup once a day. With --headless there is no window or tray
// icon and the log goes to standard output; --fetch-now fetches once and ends.
#include <QCoreApplication>
#include <QTextStream>
#include <memory>

#include "apphome.h"
#include "crashlog.h"
#include "ini.h"
#include "settingkeys.h"
#include "programstart.h"
#include "revivocore.h"
#include "windowmsg.h"
#ifndef PORVALI_HEADLESS
#include "revivowindow.h"
#endif

using namespace porvali;
using namespace porvali::restore;

int main(int argc, char **argv) {
  ProgramOptions options;
  options.summary = QStringLiteral(
      "Revivo, FTP-palautus: hakee uusimman varmuuskopion kerran päivässä ja palauttaa sen taulut.");
  options.flags = {QStringLiteral("--fetch-now")};
  options.help = QStringLiteral(
      "  --fetch-now      noutaa ja palauttaa uusimman varmuuskopion heti ja lopettaa;\n"
      "                   paluukoodi 0, kun uusi varmuuskopio palautettiin virheettä\n");
  Program program = StartProgram(argc, argv, QStringLiteral("Revivo"), QStringLiteral(PORVALI_VERSION), options);
  if (!program.app) return program.exitCode;  // --help, --version or a refused option
  const CommandLine &cmd = program.cmd;
  const bool fetchNow = cmd.rest.contains(QStringLiteral("--fetch-now"));
  IniStore porvaliIni(AppHome::iniPath());
  IniStore arkivoIni(AppHome::file(QStringLiteral("Arkivo.ini")));
  if (porvaliIni.readYes(key::Defaults::UseErrorLog))
    crashlog::Configure(crashlog::PathFor(porvaliIni.read(key::Directory::Log), AppHome::home(), QStringLiteral("Revivo")));
  RevivoCore core(arkivoIni, porvaliIni, AppHome::home());
  QTextStream out(stdout);
  if (cmd.headless || fetchNow)
    QObject::connect(&core, &RevivoCore::logAdded, [&out](const QString &line) { out << line << Qt::endl; });
  InstallStopHandler([] { QCoreApplication::quit(); });
#ifndef PORVALI_HEADLESS  // the build without windows always runs headless
  std::unique_ptr<RevivoWindow> window;
  std::unique_ptr<IniStore> winIni;
  if (!cmd.headless && !fetchNow) {
    winIni = std::make_unique<IniStore>(AppHome::winIniPath());
    window = std::make_unique<RevivoWindow>(core, *winIni);
    window->start();
  }
#endif
  if (!core.startUp()) return 1;
  if (fetchNow) return core.fetch() ? 0 : 1;
  return program.app->exec();
}
