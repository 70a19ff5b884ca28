/*
 * Hashes and checks the passwords in KAYTTAJA, finds and saves its rows, and adds the base rows of
 * a new database. A login goes from checkLogin through findUser to checkPassword, which tells a
 * hash from an older stored value by its prefix. When an older value matches, checkLogin puts a
 * hash in the returned row only, so the change is lost unless the caller posts that row. saveUser
 * and addBaseRows write to the database themselves.
 */
#include "users.h"

#include <QStringList>

#include <cryptopp/hmac.h>
#include <cryptopp/misc.h>
#include <cryptopp/osrng.h>
#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>

#include "database.h"
#include "ini.h"
#include "settingkeys.h"
#include "param.h"
#include "table.h"
#include "wirecodec.h"

namespace porvali::db {
namespace {

const QString kPrefix = QStringLiteral("pbkdf2-sha256");
// Each stored hash carries its own count, so a change here affects new hashes only; older ones are
// still checked with the count they were made with.
constexpr unsigned kIterations = 600000;  // the current OWASP figure for PBKDF2-HMAC-SHA256
constexpr int kSaltBytes = 16, kHashBytes = 32;

// PBKDF2 with HMAC-SHA256, giving kHashBytes raw bytes. The same password, salt and count give the
// same bytes again, which is what checkPassword relies on. The 0 is the purpose byte of the
// Crypto++ interface, which PBKDF2 does not use.
QByteArray derive(const QByteArray &password, const QByteArray &salt, unsigned iterations) {
  QByteArray out(kHashBytes, '\0');
  CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA256> kdf;
  kdf.DeriveKey(reinterpret_cast<CryptoPP::byte *>(out.data()), out.size(), 0,
                reinterpret_cast<const CryptoPP::byte *>(password.constData()), password.size(),
                reinterpret_cast<const CryptoPP::byte *>(salt.constData()), salt.size(), iterations);
  return out;
}

QByteArray randomBytes(int n) {
  QByteArray b(n, '\0');
  CryptoPP::AutoSeededRandomPool rng;
  rng.GenerateBlock(reinterpret_cast<CryptoPP::byte *>(b.data()), b.size());
  return b;
}

// The sizes are compared first because VerifyBufsEqual reads a.size() bytes from both buffers. Its
// running time does not depend on where the first difference lies.
bool sameBytes(const QByteArray &a, const QByteArray &b) {
  return a.size() == b.size() &&
         CryptoPP::VerifyBufsEqual(reinterpret_cast<const CryptoPP::byte *>(a.constData()),
                                   reinterpret_cast<const CryptoPP::byte *>(b.constData()), a.size());
}

bool sameText(const QString &a, const QString &b) { return sameBytes(a.toUtf8(), b.toUtf8()); }

}  // namespace

QString hashPassword(const QString &password) {
  // A fresh salt on each call makes two hashes of one password differ, so stored values cannot be
  // compared as strings; use checkPassword.
  const QByteArray salt = randomBytes(kSaltBytes);
  const QByteArray hash = derive(password.toUtf8(), salt, kIterations);
  return QStringList{kPrefix, QString::number(kIterations), QString::fromLatin1(salt.toBase64()),
                     QString::fromLatin1(hash.toBase64())}
      .join(QLatin1Char('$'));
}

bool isPasswordHash(const QString &stored) { return stored.startsWith(kPrefix + QLatin1Char('$')); }

PasswordCheck checkPassword(const QString &stored, const QString &typed, const QByteArray &legacyPhrase) {
  // An empty password opens nothing, whatever is stored (an old save may have hashed one).
  if (typed.isEmpty()) return PasswordCheck::Wrong;
  if (isPasswordHash(stored)) {
    const QStringList parts = stored.split(QLatin1Char('$'));
    bool ok = false;
    // Base64 has no '$', so a well-formed hash splits into exactly four parts. Another number of
    // parts, or a count that is no number, leaves `ok` false and the login is refused.
    const unsigned iterations = parts.size() == 4 ? parts[1].toUInt(&ok) : 0;
    if (!ok || iterations == 0) return PasswordCheck::Wrong;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray hash = QByteArray::fromBase64(parts[3].toLatin1());
    return sameBytes(derive(typed.toUtf8(), salt, iterations), hash) ? PasswordCheck::Match : PasswordCheck::Wrong;
  }
  // A value without either prefix is taken as a plain password. A "z#" value that cannot be
  // deciphered becomes an empty text and is refused just below.
  const QString old = stored.startsWith(QLatin1String("z#")) ? legacyDecipher(stored, legacyPhrase) : stored;
  // A user without a password cannot log in: the tool or the users window sets one.
  if (old.isEmpty()) return PasswordCheck::Wrong;
  return sameText(old, typed) ? PasswordCheck::MatchLegacy : PasswordCheck::Wrong;
}

QString legacyEncipher(const QString &password, const QByteArray &phrase) {
  return QStringLiteral("z#") + QString::fromLatin1(WireCodec(phrase).encode(password));
}

QString legacyDecipher(const QString &stored, const QByteArray &phrase) {
  return WireCodec(phrase).decode(stored.mid(2).toLatin1()).value_or(QString());
}

QByteArray defaultLegacyPassPhrase() { return QByteArrayLiteral("Porvali-kayttajat~salasana28"); }

QByteArray legacyPassPhrase(const IniStore &ini) {
  const QString hex = ini.read(key::DataBase::PasswordPassPhraseHex);
  const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
  // fromHex skips characters that are not hex instead of failing, so the bytes are turned back and
  // compared: "4x1y" is read as the byte 41, which differs from the text, and the default is used.
  const bool valid = !hex.isEmpty() && hex.size() % 2 == 0 &&
                     bytes.toHex().compare(hex.toLatin1(), Qt::CaseInsensitive) == 0;
  return valid ? bytes : defaultLegacyPassPhrase();
}

std::optional<Row> findUser(Database &db, const QString &id) {
  Table users(db, QStringLiteral("KAYTTAJA"));
  if (std::optional<Row> exact = users.findKey(QStringLiteral("Tunnus"), {id})) return exact;
  // The table holds the few staff of a site: read through rather than depend
  // on each engine's case rules.
  std::optional<Row> found;
  // The callback returns true to read on and false to stop, so the scan ends at the first match.
  users.scan(QStringLiteral("Tunnus"), {}, {}, [&](const Row &r) {
    if (r.text(QStringLiteral("Tunnus")).compare(id, Qt::CaseInsensitive) != 0) return true;
    found = r;
    return false;
  });
  return found;
}

std::optional<Row> checkLogin(Database &db, const QString &id, const QString &password, const QByteArray &legacyPhrase) {
  std::optional<Row> row = findUser(db, id);
  if (!row) return std::nullopt;
  const auto check = checkPassword(row->text(QStringLiteral("Salasana")), password, legacyPhrase);
  if (check == PasswordCheck::Wrong) return std::nullopt;
  // Only at this point is the typed password known to be right, so an old value can be replaced
  // without asking the user.
  if (check == PasswordCheck::MatchLegacy) row->set(QStringLiteral("Salasana"), hashPassword(password));
  return row;
}

bool saveUser(Database &db, const QString &id, const QString &name, const QString &password, std::optional<bool> admin) {
  Table users(db, QStringLiteral("KAYTTAJA"));
  std::optional<Row> row = findUser(db, id);
  const bool isNew = !row;
  if (isNew) row = users.newRow();
  if (isNew) row->set(QStringLiteral("Tunnus"), id);  // an existing user keeps its id as written
  // An empty name keeps the name of an existing user; a new user gets the id as name.
  row->set(QStringLiteral("Nimi"), name.isEmpty() ? (isNew ? id : row->text(QStringLiteral("Nimi"))) : name);
  // Unlike an empty name, an empty password does not keep the old value: it clears it.
  row->set(QStringLiteral("Salasana"), password.isEmpty() ? QString() : hashPassword(password));
  if (admin || isNew) row->set(QStringLiteral("Admin"), admin.value_or(false));
  row->set(QStringLiteral("Oikeus"), 0);
  if (isNew) users.append(*row);
  else users.post(*row);
  return isNew;
}

QStringList addBaseRows(Database &db) {
  QStringList added;
  Table days(db, QStringLiteral("PVNIMI"));
  const char *dayNames[] = {"Joka päivä", "Maanantai", "Tiistai",  "Keskiviikko",
                            "Torstai",    "Perjantai", "Lauantai", "Sunnuntai"};
  for (int i = 0; i < 8; ++i) {
    // Codes run from 0 (every day) through 1 (Monday) to 7 (Sunday) and are looked up as text,
    // while KOTYYPPI below uses numbers. Codes already there are skipped, so a second run adds
    // nothing.
    if (days.findKey(QStringLiteral("Koodi"), {QString::number(i)})) continue;
    Row r = days.newRow();
    r.set(QStringLiteral("Koodi"), QString::number(i)).set(QStringLiteral("Selite"), QString::fromUtf8(dayNames[i]));
    days.append(r);
    added << QStringLiteral("PVNIMI ") + QString::number(i);
  }
  Table types(db, QStringLiteral("KOTYYPPI"));
  const char *typeNames[] = {"Ei käytössä", "Kausikortti", "Määräkortti", "Saldokortti"};
  for (int i = 0; i < 4; ++i) {
    if (types.findKey(QStringLiteral("Koodi"), {i})) continue;
    Row r = types.newRow();
    r.set(QStringLiteral("Koodi"), i).set(QStringLiteral("Selite"), QString::fromUtf8(typeNames[i]));
    types.append(r);
    added << QStringLiteral("KOTYYPPI ") + QString::number(i);
  }
  // Counters and limits that the windows read and the card server honours.
  const std::pair<const char *, int> params[] = {{"AsiNo", 0}, {"KausiVrk", -1}, {"KAikaRaja", 0}, {"Finger", 0}};
  for (const auto &[key, value] : params) {
    // A parameter that has a value is left alone, so a counter in use is not set back to its
    // start.
    if (!ReadParamInt(db, QString::fromLatin1(key)).isEmpty()) continue;
    WriteParamInt(db, QString::fromLatin1(key), value);
    added << QStringLiteral("PARAM ") + QString::fromLatin1(key);
  }
  return added;
}

}  // namespace porvali::db
