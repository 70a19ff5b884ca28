#pragma once
// The bank command line: porvali-admin bank apply FILE [--report FILE.pdf] [--user NAME],
// and porvali-admin bank slip REFERENCE --out FILE.pdf.
#include <QStringList>
#include <QTextStream>
#include <functional>

namespace porvali::db {
class Database;
}

namespace porvali::bank {

QString BankUsage();

// Exit codes: 0 every payment applied now or before; 1 a record refused, a
// payment to an unknown reference or a failed payment, or the file, the
// database or the report could not be used; 2 a bad command.
int RunBankCommand(const QStringList &args, db::Database &db, const std::function<void()> &connect, QTextStream &out,
                   QTextStream &err);

}  // namespace porvali::bank
