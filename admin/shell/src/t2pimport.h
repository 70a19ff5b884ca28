#pragma once
// Customer files from the physiotherapy program ("*.T2P", one value a line).
#include <QDate>
#include <QStringList>
#include <stdexcept>

namespace porvali {
namespace db {
class Database;
}

// The files waiting in <Terapo folder>/Porvali, in name order.
QStringList t2pFiles(const QString &terapoDir);
// Birth date from the identity code (day and month from its first four
// characters) and the birth year; invalid when the code has 5 characters or
// fewer, the year is empty, or the parts make no date.
QDate t2pBirthDate(const QString &identityCode, const QString &birthYear);
// Adds or updates the customer of one file and deletes the file. Throws
// std::runtime_error (or db::DbError) and keeps the file when it cannot be
// read or holds no customer number.
void importT2PFile(db::Database &db, const QString &path);

}  // namespace porvali
