#pragma once
// Users of the administration program: password hashing, the check of a typed
// password against the stored value, and the rows a new database needs.
#include <QByteArray>
#include <QString>
#include <optional>

#include "table.h"

namespace porvali {
class IniStore;
}

namespace porvali::db {

class Database;

// Stored form "pbkdf2-sha256$<iterations>$<salt>$<hash>" (Base64 salt and hash).
QString hashPassword(const QString &password);
bool isPasswordHash(const QString &stored);

enum class PasswordCheck {
  Wrong,
  Match,        // a hash that matched
  MatchLegacy,  // an old enciphered "z#" value or a plain value: rewrite it as a hash
};
// Compares a typed password with the stored value; an empty stored or typed value never matches. `legacyPhrase`
// deciphers the old "z#" values.
PasswordCheck checkPassword(const QString &stored, const QString &typed, const QByteArray &legacyPhrase);

// The old "z#" form (Twofish, 8-bit CFB, SHA-1 key of the pass phrase, Base64);
// kept so that tests and migrations can make and read such values.
QString legacyEncipher(const QString &password, const QByteArray &phrase);
QString legacyDecipher(const QString &stored, const QByteArray &phrase);
// The pass phrase of the old values: [DataBase] PasswordPassPhraseHex, or the
// built-in one when the key is missing or not hex.
QByteArray legacyPassPhrase(const IniStore &ini);
QByteArray defaultLegacyPassPhrase();

// Adds the user, or sets the password and name of an existing one. An empty
// password is stored empty (no login until one is set), never hashed. Without
// `admin` an existing user keeps its administrator flag and a new one gets none.
// Returns true when the row was new.
// The user row of an id, found without regard to case: "admin" and "ADMIN" are
// one user. An exact match wins; otherwise the first row in id order.
std::optional<Row> findUser(Database &db, const QString &id);

// A login with a typed id and password: the user's row when the password
// matches, with an old stored form already replaced by a hash (the caller
// posts the row with its login time); nullopt for an unknown id or a wrong password.
std::optional<Row> checkLogin(Database &db, const QString &id, const QString &password, const QByteArray &legacyPhrase);

bool saveUser(Database &db, const QString &id, const QString &name, const QString &password,
              std::optional<bool> admin = std::nullopt);

// Rows that the windows need on an empty database: day names, card type names
// and the PARAM counters. Existing rows are kept. Returns what was added.
QStringList addBaseRows(Database &db);

}  // namespace porvali::db
