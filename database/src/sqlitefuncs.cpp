// What the embedded engine's own handle is used for: Finnish order and
// upper-casing (the collation FINNISH of the name columns and the function
// fi_upper(text)), and the even wait for another connection's write lock.
#include <QCollator>
#include <QLocale>
#include <QSqlDriver>
#include <algorithm>
#include <sqlite3.h>
#include <thread>

#include "database.h"

namespace porvali::db {
namespace {

int finnishCompare(void *, int len1, const void *s1, int len2, const void *s2) {
  // A QCollator is costly to build and must not be used by several threads at once, so each thread
  // keeps its own for later comparisons.
  static thread_local QCollator collator{QLocale(QLocale::Finnish, QLocale::Finland)};
  const QString a = QString::fromUtf8(static_cast<const char *>(s1), len1);
  const QString b = QString::fromUtf8(static_cast<const char *>(s2), len2);
  const int c = collator.compare(a, b);
  if (c != 0) return c;
  return a.compare(b);  // equal only when identical, so keys stay exact
}

void finnishUpper(sqlite3_context *ctx, int, sqlite3_value **argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  // The text is fetched before its byte count, because sqlite3_value_text may convert the value
  // and so change its length.
  const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
  const QByteArray up = QString::fromUtf8(text, sqlite3_value_bytes(argv[0])).toUpper().toUtf8();
  // SQLITE_TRANSIENT makes SQLite copy the bytes, which are freed with `up` on return.
  sqlite3_result_text(ctx, up.constData(), int(up.size()), SQLITE_TRANSIENT);
}

}  // namespace

// Retry step of the even lock wait: short against a door's few milliseconds of
// work, long enough that a waiting connection costs next to no processor time.
constexpr auto kLockRetryStep = std::chrono::microseconds(500);

// SQLite's busy handler: `count` is how many times it was called for the
// current lock; returning 0 gives up and the statement fails as busy.
int evenLockWait(void *arg, int count) {
  auto *wait = static_cast<EvenLockWait *>(arg);
  if (count == 0) wait->waited.start();
  if (wait->waited.elapsed() >= wait->timeoutMs) return 0;
  std::this_thread::sleep_for(kLockRetryStep);
  return 1;
}

// Gives nullptr for another engine, a closed connection or a driver handle of another type. The
// type name is compared before the cast, which trusts the QVariant to hold a sqlite3 pointer.
void *Database::sqliteHandle() const {
  if (!isSqlite() || !isOpen()) return nullptr;
  const QVariant v = sql().driver()->handle();
  if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0) return nullptr;
  return *static_cast<sqlite3 *const *>(v.constData());
}

// SQLite keeps collations and functions per connection, so this must run on each new connection
// before its SQL uses FINNISH or fi_upper.
void Database::registerSqliteFunctions() {
  auto *h = static_cast<sqlite3 *>(sqliteHandle());
  if (!h) throw DbError(QStringLiteral("SQLite-yhteyden kahvaa ei saada."));
  if (sqlite3_create_collation(h, "FINNISH", SQLITE_UTF8, nullptr, finnishCompare) != SQLITE_OK ||
      sqlite3_create_function(h, "fi_upper", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, finnishUpper, nullptr,
                              nullptr) != SQLITE_OK)
    throw DbError(QString::fromUtf8(sqlite3_errmsg(h)));
}

void Database::setEvenLockWait(int timeoutMs) {
  evenLockWait_.timeoutMs = std::max(timeoutMs, 1);
  if (isSqlite() && isOpen()) installEvenLockWait();
}

// Replaces the busy timeout set at open: SQLite keeps one busy handler per connection.
void Database::installEvenLockWait() {
  auto *h = static_cast<sqlite3 *>(sqliteHandle());
  if (!h || sqlite3_busy_handler(h, evenLockWait, &evenLockWait_) != SQLITE_OK)
    throw DbError(QStringLiteral("SQLite-yhteyden odotusta ei voi asettaa."));
}

}  // namespace porvali::db
