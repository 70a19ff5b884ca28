#pragma once
// Login of the administration program: the id and password check against
// KAYTTAJA, the logged-in state, and the login shared with other programs on
// this computer through the block "TBDZOZIJ9". The block carries the user id
// and a random session token, never a password; the program that logged in
// answers for its token on a local socket for as long as its login lasts.
#include <QObject>
#include <QSharedMemory>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QLocalServer;

namespace porvali {

class IniStore;
namespace db {
class Database;
}

struct Credentials {
  QString id;
  QString password;
};

// The shared login block: one zero-terminated text of at most 500 bytes.
class SharedLoginBlock {
 public:
  static constexpr int kSize = 500;
  SharedLoginBlock();
  // "TBDZOZIJ9"; tests give each run a key of its own.
  static QString &key();
  bool exists() const { return ok_; }
  QString read();
  void write(const QString &text);

 private:
  QSharedMemory mem_;
  bool ok_ = false;
};

class LoginModule : public QObject {
  Q_OBJECT
 public:
  // `startUser` is [DataBase] User as read at start.
  LoginModule(db::Database &db, IniStore &ini, const QString &startUser, QObject *parent = nullptr);
  ~LoginModule() override;

  // Asks for the id and password, offering `id`; nullopt when cancelled.
  using Prompt = std::function<std::optional<Credentials>(const QString &id)>;
  void setPrompt(Prompt prompt) { prompt_ = std::move(prompt); }
  // Shows an error to the user; the main window puts its error box here.
  std::function<void(const QString &text)> showError;

  bool login(bool forceDialog = false);
  void logoff();

  bool loggedIn() const { return loggedIn_; }
  const QString &userId() const { return userId_; }
  const QString &userName() const { return userName_; }
  bool isAdmin() const { return admin_; }
  // Whether the last login came through another program's shared login.
  bool sharedLoginUsed() const { return sharedUsed_; }

  // Asks the program that owns a token whether its login still lasts.
  static bool tokenIsLive(const QString &token);

 private:
  bool trySharedLogin();
  void rememberUser(const QString &id);
  bool acceptUser(const QString &id, const std::optional<QString> &password);
  void startSession();
  void endSession();

  db::Database &db_;
  IniStore &ini_;
  QString startUser_;
  QString userId_, userName_;
  bool admin_ = false, loggedIn_ = false, sharedUsed_ = false;
  Prompt prompt_;
  SharedLoginBlock block_;
  QString token_;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace porvali
