#pragma once
// Who is logged in at which browser, how many wrong passwords a user and an
// address have typed, and the scripts' tokens. Times come from the shared
// clock, so tests move them on.
#include <QDateTime>
#include <QHash>
#include <QString>
#include <optional>

namespace porvali::web {

struct Session {
  QString userId;   // as stored
  QString userName;
  bool admin = false;
  QString csrf;     // sent back with every request that changes something
  QDateTime lastUsed;
};

// Random text of `bytes` bytes as hex, from the system's generator.
QString RandomToken(int bytes = 32);

class SessionStore {
 public:
  explicit SessionStore(int idleMinutes) : idleSecs_(qint64(idleMinutes) * 60) {}
  // A new session; returns its id (the cookie's value).
  QString open(const QString &userId, const QString &userName, bool admin);
  // The live session of a cookie value, its idle time restarted; nullopt when
  // unknown or expired (an expired one is forgotten).
  std::optional<Session> use(const QString &id);
  void close(const QString &id);
  int idleSeconds() const { return int(idleSecs_); }
  int count() const { return int(sessions_.size()); }

 private:
  void dropExpired();
  qint64 idleSecs_;
  QHash<QString, Session> sessions_;
};

// Wrong passwords counted per user id (without regard to case) and per
// address: past the limit the key is locked for `lockMinutes` from the last
// failure. A correct login clears the user's count, not the address's.
class LoginLimiter {
 public:
  LoginLimiter(int perUser, int perAddress, int lockMinutes)
      : perUser_(perUser), perAddress_(perAddress), lockSecs_(qint64(lockMinutes) * 60) {}
  bool locked(const QString &userId, const QString &address);
  void failed(const QString &userId, const QString &address);
  void succeeded(const QString &userId);

 private:
  struct Count {
    int failures = 0;
    QDateTime last;
  };
  bool over(QHash<QString, Count> &table, const QString &key, int limit);
  void add(QHash<QString, Count> &table, const QString &key);
  int perUser_, perAddress_;
  qint64 lockSecs_;
  QHash<QString, Count> users_, addresses_;
};

// The scripts' tokens, one per user: the file keeps only each token's
// SHA-256 and the user id ("user<TAB>hash" lines), readable by its owner only.
class TokenStore {
 public:
  explicit TokenStore(QString path) : path_(std::move(path)) { load(); }
  // A new token for the user (an older one stops working); empty when the
  // file cannot be written.
  QString issue(const QString &userId);
  // The user id of a token, or empty.
  QString userOf(const QString &token) const;

 private:
  void load();
  bool save() const;
  QString path_;
  QHash<QString, QString> userByHash_;
};

}  // namespace porvali::web
