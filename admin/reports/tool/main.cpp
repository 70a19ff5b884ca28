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

int main(int argc, char **argv) {
  // The PDF writer needs fonts but no screen: a nightly job has no display.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QTextStream out(stdout), err(stderr);
  const CommandLine cmd = CommandLine::parse(QCoreApplication::arguments().mid(1));
  AppHome::init(cmd);
  QStringList rest = cmd.rest;
  const bool local = rest.removeAll(QStringLiteral("--local")) > 0;
  const QString job = rest.isEmpty() ? QString() : rest.takeFirst();
  if (job != QLatin1String("report") && job != QLatin1String("bank")) {
    err << reports::ReportUsage() << "\n" << bank::BankUsage();
    return 2;
  }
  IniStore ini(AppHome::iniPath());
  db::Database db(db::DbSettings::fromIni(ini, AppHome::home(), local));
  if (job == QLatin1String("bank")) return bank::RunBankCommand(rest, db, [&] { db.connect(); }, out, err);
  return reports::RunReportCommand(rest, db, [&] { db.connect(); }, out, err);
}
