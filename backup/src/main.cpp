// Arkivo, the backup program. "/AUTO" runs one backup and exits (non-zero when
// a step failed); with --headless there is no window and the log goes to
// standard output.
#include <QCoreApplication>
#include <QTextStream>
#include <memory>

#include "apphome.h"
#include "arkivocore.h"
#include "crashlog.h"
#include "ini.h"
#include "settingkeys.h"
#include "programstart.h"
#include "windowmsg.h"
#ifndef PORVALI_HEADLESS
#include "arkivowindow.h"
#endif

using namespace porvali;
using namespace porvali::backup;

namespace {

// siteForms, the help text and ArkivoOptions::parse name the same switches, so a new one belongs
// in all three.
ProgramOptions options() {
  ProgramOptions o;
  o.summary = QStringLiteral("Arkivo, varmuuskopiointi: online-kopio, paikallinen zip, CD ja salattu FTP-varmuuskopio.");
  o.siteForms = {QStringLiteral("/AUTO"), QStringLiteral("/C01="), QStringLiteral("/FILE="), QStringLiteral("/TO=")};
  o.help = QStringLiteral(
      "  /AUTO            yksi varmuuskopio ilman kysymyksiä; paluukoodi 1, kun jokin vaihe epäonnistui\n"
      "  /C01=TIEDOSTO    tiedostolista (oletus Arkivo.C01)\n"
      "  /FILE=TIEDOSTO   kopioitava tiedosto\n"
      "  /TO=KANSIO       kohdekansio\n");
  return o;
}

}  // namespace

int main(int argc, char **argv) {
  Program program = StartProgram(argc, argv, QStringLiteral("Arkivo"), QStringLiteral(PORVALI_VERSION), options());
  if (!program.app) return program.exitCode;  // --help, --version or a refused option
  const CommandLine &cmd = program.cmd;
  IniStore porvaliIni(AppHome::iniPath());
  IniStore arkivoIni(AppHome::file(QStringLiteral("Arkivo.ini")));
  if (porvaliIni.readYes(key::Defaults::UseErrorLog))
    crashlog::Configure(crashlog::PathFor(porvaliIni.read(key::Directory::Log), AppHome::home(), QStringLiteral("Arkivo")));
  ArkivoCore core(arkivoIni, porvaliIni, AppHome::home(), ArkivoOptions::parse(cmd.rest));
  QTextStream out(stdout);
  if (cmd.headless) {
    const auto print = [&out](const QString &line) {
      out << QTime::currentTime().toString(QStringLiteral("hh:mm:ss")) << " > " << line << Qt::endl;
    };
    QObject::connect(&core, &ArkivoCore::logAdded, print);
    QObject::connect(&core, &ArkivoCore::ftpLogAdded, print);
    QObject::connect(&core, &ArkivoCore::cdLogAdded, print);
  }
  int status = 0;
  QObject::connect(&core, &ArkivoCore::exitRequested, [&status](int s) {
    status = s;
    QCoreApplication::exit(s);
  });
  // A stop during a run ends the run first (its zip step, its lock); the run's end then exits.
  InstallStopHandler([&core] {
    if (core.running()) core.requestStop();
    else QCoreApplication::quit();
  });
#ifndef PORVALI_HEADLESS  // the build without windows always runs headless
  std::unique_ptr<ArkivoWindow> window;
  if (!cmd.headless) {
    window = std::make_unique<ArkivoWindow>(core);
    window->setAttribute(Qt::WA_QuitOnClose);
    window->show();
  }
#endif
  if (!core.startUp()) return 1;
  if (cmd.headless && !ArkivoOptions::parse(cmd.rest).autoRun) {
    // Without a window a run needs "/AUTO"; anything else has nothing to do.
    out << "Arkivo --headless tarvitsee valinnan /AUTO" << Qt::endl;
    return 2;
  }
  const int rc = program.app->exec();
  return rc != 0 ? rc : status;
}
