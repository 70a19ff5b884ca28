/*
 * Keeps the state behind signing in: open sessions, failed login counts and long-lived API tokens.
 * Sessions and login counts live only in memory and run out by the clock, mostly when they are
 * next looked at. Tokens are also written to a file, as hashes, and read back by load. User ids
 * are compared without regard to case throughout the session and token removals.
 */
#include "websession.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>

#include "clock.h"

namespace porvali::web {

// Draws from the system's random generator, and hex gives two characters for each byte: 32 bytes
// make the 64 characters that ownerOf requires.
QString RandomToken(int bytes) {
  QByteArray raw(bytes, '\0');
  for (char &c : raw) c = char(QRandomGenerator::system()->bounded(256));
  return QString::fromLatin1(raw.toHex());
}

// The binding is the first 32 hex characters of a SHA-256, so it changes when the stored password
// does without revealing it.
QString UserBinding(const QString &storedPassword) {
  return QString::fromLatin1(QCryptographicHash::hash(storedPassword.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

QString SessionStore::open(const QString &userId, const QString &userName, bool admin, const QString &binding) {
  dropExpired();
  const QString id = RandomToken();
  sessions_.insert(id, Session{userId, userName, admin, RandomToken(), Clock::now(), binding});
  return id;
}

// Leaves lastUsed alone, so refreshing the name and rights does not lengthen the session.
void SessionStore::refresh(const QString &id, const QString &userName, bool admin) {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return;
  it->userName = userName;
  it->admin = admin;
}

// Returns the ids it closed, so that the caller can end what hangs on those sessions.
QStringList SessionStore::closeUser(const QString &userId) {
  QStringList closed;
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (it->userId.compare(userId, Qt::CaseInsensitive) == 0) {
      closed << it.key();
      it = sessions_.erase(it);
    } else {
      ++it;
    }
  }
  return closed;
}

// Looks without counting as use: lastUsed stays, but a session idle for exactly idleSecs_ or
// longer is removed here.
std::optional<Session> SessionStore::peek(const QString &id) {
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return std::nullopt;
  if (it->lastUsed.secsTo(Clock::now()) >= idleSecs_) {
    sessions_.erase(it);
    return std::nullopt;
  }
  return *it;
}

std::optional<Session> SessionStore::use(const QString &id) {
  if (!peek(id)) return std::nullopt;
  auto it = sessions_.find(id);
  it->lastUsed = Clock::now();
  return *it;
}

void SessionStore::close(const QString &id) { sessions_.remove(id); }

void SessionStore::dropExpired() {
  const QDateTime now = Clock::now();
  sessions_.removeIf([&](const auto &entry) { return entry.value().lastUsed.secsTo(now) >= idleSecs_; });
}

qint64 LoginLimiter::wait(QHash<QString, Count> &table, const QString &key, int limit) {
  auto it = table.find(key);
  if (it == table.end()) return 0;
  const qint64 since = it->last.secsTo(Clock::now());
  if (since >= lockSecs_) {  // even the longest wait has run out: start counting anew
    table.erase(it);
    return 0;
  }
  if (it->failures < limit) return 0;
  // The wait doubles with each failure past the limit. With a limit of 5, the fifth failure gives
  // kFirstWaitSecs and the seventh four times that, up to lockSecs_. The cap of 20 keeps the shift
  // from overflowing.
  const int doublings = std::min(it->failures - limit, 20);
  const qint64 length = std::min(lockSecs_, qint64(kFirstWaitSecs) << doublings);
  return std::max<qint64>(0, length - since);
}

void LoginLimiter::add(QHash<QString, Count> &table, const QString &key) {
  Count &c = table[key];
  if (c.last.isValid() && c.last.secsTo(Clock::now()) >= lockSecs_) c.failures = 0;
  ++c.failures;
  c.last = Clock::now();
}

void LoginLimiter::prune() {
  const QDateTime now = Clock::now();
  // Only counts that have run out are dropped, even when a table is over kMaxEntries; dropping
  // others would end a wait early.
  const auto runOut = [&](const auto &entry) { return entry.value().last.secsTo(now) >= lockSecs_; };
  for (QHash<QString, Count> *t : {&pairs_, &users_, &addresses_})
    if (t->size() > kMaxEntries) t->removeIf(runOut);
  if (known_.size() > kMaxEntries) known_.clear();
}

int LoginLimiter::waitSeconds(const QString &userId, const QString &address) {
  const QString key = pair(userId, address);
  // This must come first, as it may erase a pair that has run out. The user's count across
  // addresses applies only if this address still has failures for that user, so failures elsewhere
  // alone do not hold up the user here. A pair that has logged in before skips the address's
  // count.
  qint64 w = wait(pairs_, key, perUser_);
  if (pairs_.contains(key)) w = std::max(w, wait(users_, userId.toLower(), perUser_));
  if (!known_.contains(key)) w = std::max(w, wait(addresses_, address, perAddress_));
  return int(w);
}

void LoginLimiter::failed(const QString &userId, const QString &address) {
  prune();
  add(pairs_, pair(userId, address));
  add(users_, userId.toLower());
  add(addresses_, address);
}

// The address's own count stays, so one good login does not clear its failures with other users.
void LoginLimiter::succeeded(const QString &userId, const QString &address) {
  const QString key = pair(userId, address);
  pairs_.remove(key);
  users_.remove(userId.toLower());
  known_.insert(key, Clock::now());
}

namespace {
QString tokenHash(const QString &token) {
  return QString::fromLatin1(QCryptographicHash::hash(token.toLatin1(), QCryptographicHash::Sha256).toHex());
}
}  // namespace

QString TokenStore::issue(const QString &userId, const QString &binding) {
  // A user has one token at a time; a new one replaces the old. Only its hash is kept, so the
  // token can be handed out just this once, and an empty string tells that saving failed.
  ownerByHash_.removeIf([&](const auto &entry) { return entry.value().userId.compare(userId, Qt::CaseInsensitive) == 0; });
  const QString token = RandomToken();
  ownerByHash_.insert(tokenHash(token), Owner{userId, binding, Clock::now()});
  return save() ? token : QString();
}

std::optional<TokenStore::Owner> TokenStore::ownerOf(const QString &token) const {
  if (token.size() != 64) return std::nullopt;
  const auto it = ownerByHash_.find(tokenHash(token));
  // daysTo counts midnights passed, not full 24 hours: with days_ at 1, a token issued at 23:00
  // ends at midnight. The binding is left for the caller to compare.
  if (it == ownerByHash_.end() || it->issued.daysTo(Clock::now()) >= days_) return std::nullopt;
  return *it;
}

void TokenStore::revoke(const QString &userId) {
  const qsizetype removed = ownerByHash_.removeIf(
      [&](const auto &entry) { return entry.value().userId.compare(userId, Qt::CaseInsensitive) == 0; });
  if (removed > 0) save();
}

void TokenStore::load() {
  QFile f(path_);
  if (!f.open(QIODevice::ReadOnly)) return;
  while (!f.atEnd()) {
    // A line of an older form (no binding, no time) no longer opens anything.
    const QList<QByteArray> parts = f.readLine().trimmed().split('\t');
    if (parts.size() != 4 || parts[1].size() != 64 || parts[2].isEmpty()) continue;
    const QDateTime issued = QDateTime::fromString(QString::fromLatin1(parts[3]), Qt::ISODate);
    if (issued.isValid())
      ownerByHash_.insert(QString::fromLatin1(parts[1]),
                          Owner{QString::fromUtf8(parts[0]), QString::fromLatin1(parts[2]), issued});
  }
}

bool TokenStore::save() const {
  // QSaveFile replaces the old file only at commit, so a failed write leaves the earlier tokens in
  // place. The field order must match load: user, hash, binding, time.
  QSaveFile f(path_);
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  for (auto it = ownerByHash_.begin(); it != ownerByHash_.end(); ++it)
    f.write(it->userId.toUtf8() + '\t' + it.key().toLatin1() + '\t' + it->binding.toLatin1() + '\t' +
            it->issued.toString(Qt::ISODate).toLatin1() + '\n');
  return f.commit();
}

}  // namespace porvali::web
