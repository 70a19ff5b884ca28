#pragma once
// "user add NAME [--admin]": adds a user, or sets an existing user's password.
// Without --admin an existing user keeps its administrator right; a new one has none.
// The password is asked on the terminal (twice, not echoed) or read as one
// line from standard input.
#include <QStringList>
#include <QTextStream>

namespace porvali::db {
class Database;
}

// Exit status: 0 done, 1 refused (passwords differ or empty), 2 not "add NAME [--admin]".
int runUserCommand(const QStringList &args, porvali::db::Database &db, QTextStream &out, QTextStream &err);
