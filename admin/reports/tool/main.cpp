// porvali-admin: the administration program's jobs without a window.
//   porvali-admin [--home DIR] [--local] report NAME [criteria] --format pdf|xlsx|csv|txt --out FILE
//   porvali-admin [--home DIR] [--local] bank apply FILE [--report FILE.pdf] [--user NAME]
#include <QGuiApplication>
#include <QTextStream>
#include <memory>

#include "apphome.h"
#include "bankcli.h"
#include "database.h"
#include "ini.h"
#include "reportcli.h"

using namespace porvali;

namespace {

const QStringList kJobs{QStringLiteral("report"), QStringLiteral("bank")};

// What may come before the job; the job reads the rest itself.
ProgramOptions toolOptions() {
  ProgramOptions o;
  o.summary = QStringLiteral("Hallintaohjelman ajot ilman ikkunaa: raportit ja viitemaksut.");
  o.flags = {QStringLiteral("--local")};
  o.positional = true;
  o.help = QStringLiteral(
      "  --local          paikallinen tietokanta ([DataBase] Local...)\n"
      "  report NIMI ...  raportti tiedostoon (porvali-admin report --help)\n"
      "  bank ...         viitemaksutiedoston käsittely (porvali-admin bank)\n");
  return o;
}

}  // namespace

int main(int argc, char **argv) {
  // The PDF writer needs fonts but no screen: a nightly job has no display.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  // The shared switches and --help/--version count up to the job's name.
  qsizetype jobAt = 0;
  while (jobAt < args.size() && !kJobs.contains(args[jobAt])) ++jobAt;
  CommandLine cmd = CommandLine::parse(args.mid(0, jobAt), toolOptions());
  int status = 0;
  if (AnswerCommandLine(cmd, QStringLiteral("porvali-admin"), QStringLiteral(PORVALI_VERSION), toolOptions(), &status))
    return status;
  QGuiApplication app(argc, argv);
  QTextStream out(stdout), err(stderr);
  AppHome::init(cmd);
  QStringList rest = cmd.rest + args.mid(jobAt);
  const bool local = rest.removeAll(QStringLiteral("--local")) > 0;
  const QString job = rest.isEmpty() ? QString() : rest.takeFirst();
  if (!kJobs.contains(job)) {
    err << reports::ReportUsage() << "\n" << bank::BankUsage();
    return 2;
  }
  IniStore ini(AppHome::iniPath());
  db::Database db(db::DbSettings::fromIni(ini, AppHome::home(), local));
  if (job == QLatin1String("bank"))
    return bank::RunBankCommand(
        rest, db, [&] { db.connect(); }, out, err);
  return reports::RunReportCommand(
      rest, db, [&] { db.connect(); }, out, err);
}
