#pragma once
// Who is logged in at which browser, how many wrong passwords a user and an
// address have typed, and the scripts' tokens. Times come from the shared
// clock, so tests move them on.
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace porvali::web {

struct Session {
  QString userId;  // as stored
  QString userName;
  bool admin = false;
  QString csrf;  // sent back with every request that changes something
  QDateTime lastUsed;
  QString binding;  // UserBinding of the user row it was opened for
};

// What ties a session or a token to one user row: a digest of the row's stored
// password hash (its salt is random), so a user removed and added again under
// the same id, or given a new password, is not the one a session or token was for.
QString UserBinding(const QString &storedPassword);

// Random text of `bytes` bytes as hex, from the system's generator.
QString RandomToken(int bytes = 32);

class SessionStore {
 public:
  explicit SessionStore(int idleMinutes) : idleSecs_(qint64(idleMinutes) * 60) {}
  // A new session; returns its id (the cookie's value).
  QString open(const QString &userId, const QString &userName, bool admin, const QString &binding);
  // The live session of a cookie value, its idle time restarted; nullopt when
  // unknown or expired (an expired one is forgotten).
  std::optional<Session> use(const QString &id);
  // The same without restarting the idle time (a live feed does not keep a session open).
  std::optional<Session> peek(const QString &id);
  void close(const QString &id);
  // The user's name and rights as they stand now.
  void refresh(const QString &id, const QString &userName, bool admin);
  // Ends every session of the user (ids without regard to case); returns their ids.
  QStringList closeUser(const QString &userId);
  int idleSeconds() const { return int(idleSecs_); }
  int count() const { return int(sessions_.size()); }

 private:
  void dropExpired();
  qint64 idleSecs_;
  QHash<QString, Session> sessions_;
};

// Wrong passwords, counted so that nobody can lock another out: per user id
// (without regard to case) and address together, per user over all addresses,
// and per address. Past a limit the wait grows with every further failure
// (30 s, doubled each time, at most `lockMinutes`), and it holds only:
// - the pair's own count: for that user from that address;
// - the user's count: for addresses that have themselves failed on that user,
//   so a correct password from an address that has not been failing gets in;
// - the address's count: for ids that have not logged in from that address.
class LoginLimiter {
 public:
  LoginLimiter(int perUser, int perAddress, int lockMinutes)
      : perUser_(perUser), perAddress_(perAddress), lockSecs_(qint64(lockMinutes) * 60) {}
  // Seconds before this user may try again from this address; 0 when it may now.
  int waitSeconds(const QString &userId, const QString &address);
  void failed(const QString &userId, const QString &address);
  // Clears the pair's and the user's counts; the address knows the user from now on.
  void succeeded(const QString &userId, const QString &address);
  static constexpr int kFirstWaitSecs = 30;
  static constexpr int kMaxEntries = 100000;  // past this, run-out counts are forgotten

 private:
  struct Count {
    int failures = 0;
    QDateTime last;
  };
  // Seconds left of the key's wait, 0 when none; a count whose longest wait has run out is forgotten.
  qint64 wait(QHash<QString, Count> &table, const QString &key, int limit);
  void add(QHash<QString, Count> &table, const QString &key);
  void prune();
  static QString pair(const QString &userId, const QString &address) {
    return userId.toLower() + QLatin1Char('\n') + address;
  }
  int perUser_, perAddress_;
  qint64 lockSecs_;
  QHash<QString, Count> pairs_, users_, addresses_;
  QHash<QString, QDateTime> known_;  // pairs that logged in, and when
};

// The scripts' tokens, one per user: the file keeps only each token's
// SHA-256, the user id, the user's binding and when it was made
// ("user<TAB>hash<TAB>binding<TAB>time" lines), readable by its owner only.
class TokenStore {
 public:
  TokenStore(QString path, int days) : path_(std::move(path)), days_(days) { load(); }
  struct Owner {
    QString userId;
    QString binding;  // UserBinding of the user row it was issued for
    QDateTime issued;
  };
  // A new token for the user (an older one stops working); empty when the
  // file cannot be written.
  QString issue(const QString &userId, const QString &binding);
  // The owner of a token; nullopt for an unknown or expired one.
  std::optional<Owner> ownerOf(const QString &token) const;
  // Forgets the user's token (ids without regard to case).
  void revoke(const QString &userId);

 private:
  void load();
  bool save() const;
  QString path_;
  int days_;
  QHash<QString, Owner> ownerByHash_;
};

}  // namespace porvali::web
