#pragma once
// The report command line: porvali-admin report NAME [criteria] --format F --out FILE.
// Runs the same report cores as the windows, for a nightly report from cron.
#include <QStringList>
#include <QTextStream>
#include <functional>

namespace porvali::db {
class Database;
}

namespace porvali::reports {

// The text of `report --help`.
QString ReportUsage();

// Exit codes: 0 written, 1 database or file failure, 2 bad command or criteria.
// `connect` is called only after the criteria were read, so a typing error is
// told before a database is reached; it throws db::DbError when it cannot connect.
int RunReportCommand(const QStringList &args, db::Database &db, const std::function<void()> &connect, QTextStream &out,
                     QTextStream &err);

// Calls `connect`; false, with the reason told on `err`, when the database cannot be reached.
bool ConnectForReport(db::Database &db, const std::function<void()> &connect, QTextStream &err);

}  // namespace porvali::reports
