/*
 * Logs a user of the administration program in and out and shares that login with other programs
 * on the computer. login() first tries the text in the shared block, a user id and a token joined
 * by "~", and asks the token's owner over a local socket; failing that it prompts for an id and
 * password. Both ways end in acceptUser(), which stamps the user row and sets the logged-in state.
 * Only a login made by password opens a socket of its own, and the block is written after that
 * socket listens, so that another program finds somebody to ask.
 */
#include "login.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRandomGenerator>

#include "clock.h"
#include "database.h"
#include "ini.h"
#include "settingkeys.h"
#include "table.h"
#include "users.h"

namespace porvali {
namespace {

// Stands in the token's place when nobody is logged in. A token from newToken() has only hex
// digits, so the two cannot be mixed up.
const QString kNobody = QStringLiteral("+");

// Both sides derive the same name from the same token. The name holds 32 hex digits of the hash,
// so the token itself does not show in it.
QString sessionSocketName(const QString &token) {
  const QByteArray digest = QCryptographicHash::hash(token.toLatin1(), QCryptographicHash::Sha256).toHex();
  return QStringLiteral("PorvaliLogin.") + QString::fromLatin1(digest.left(32));
}

QString newToken() {
  QByteArray bytes(32, '\0');
  // The 32 bytes are filled as 8 words of 4 bytes and become 64 hex digits.
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
  return QString::fromLatin1(bytes.toHex());
}

}  // namespace

QString &SharedLoginBlock::key() {
  static QString k = QStringLiteral("TBDZOZIJ9");
  return k;
}

// Attaching comes before creating, so a text left by another program is kept. If both fail,
// login() goes straight to the prompt.
SharedLoginBlock::SharedLoginBlock() : mem_(key()) {
  ok_ = mem_.attach() || (mem_.create(kSize) && (write(QString()), true));
}

QString SharedLoginBlock::read() {
  if (!ok_ || !mem_.lock()) return {};
  const char *data = static_cast<const char *>(mem_.constData());
  // The system may round the segment up, so the search for the ending zero stops at 500 bytes.
  const QString text = QString::fromUtf8(data, int(qstrnlen(data, qMin<qsizetype>(mem_.size(), kSize))));
  mem_.unlock();
  return text;
}

void SharedLoginBlock::write(const QString &text) {
  if (!ok_ || !mem_.lock()) return;
  // At most 499 bytes of text leave a zero at the end for read() to stop at.
  const QByteArray bytes = text.toUtf8().left(kSize - 1);
  char *data = static_cast<char *>(mem_.data());
  memset(data, 0, qMin<qsizetype>(mem_.size(), kSize));
  memcpy(data, bytes.constData(), bytes.size());
  mem_.unlock();
}

LoginModule::LoginModule(db::Database &db, IniStore &ini, const QString &startUser, QObject *parent)
    : QObject(parent), db_(db), ini_(ini), startUser_(startUser), userId_(startUser.left(30)) {
  showError = [](const QString &text) { qWarning("%s", qPrintable(text)); };
}

LoginModule::~LoginModule() {
  // A login made here ends with the program: nobody may trust its token afterwards.
  if (!token_.isEmpty()) block_.write(userId_ + QLatin1Char('~') + kNobody);
  endSession();
}

bool LoginModule::tokenIsLive(const QString &token) {
  QLocalSocket socket;
  socket.connectToServer(sessionSocketName(token));
  if (!socket.waitForConnected(1000)) return false;
  socket.write(token.toLatin1() + '\n');
  if (!socket.waitForBytesWritten(1000)) return false;
  // The owner answers from its event loop; one that stays silent for two seconds counts as gone.
  while (!socket.canReadLine())
    if (!socket.waitForReadyRead(2000)) return false;
  return socket.readLine().trimmed() == "1";
}

bool LoginModule::trySharedLogin() {
  const QString text = block_.read();
  const int cut = text.lastIndexOf(QLatin1Char('~'));
  if (cut < 0) return false;
  // Whoever last logged in or off on this computer is offered in the dialog, even after a logoff.
  userId_ = text.left(cut).left(30);
  const QString token = text.mid(cut + 1);
  if (token == kNobody || token.isEmpty() || !tokenIsLive(token)) return false;
  sharedUsed_ = true;
  rememberUser(userId_);
  return acceptUser(userId_, std::nullopt);
}

// The id used last becomes the next start's default, whichever way it came.
void LoginModule::rememberUser(const QString &id) {
  if (id != startUser_ && !ini_.write(key::DataBase::User, id)) showError(kIniWriteError);
}

bool LoginModule::login(bool forceDialog) {
  sharedUsed_ = false;
  if (block_.exists() && !forceDialog && trySharedLogin()) return true;
  // trySharedLogin() sets the flag before the user row is looked up, so a failure there is undone
  // here.
  sharedUsed_ = false;
  if (!prompt_) return false;
  const std::optional<Credentials> typed = prompt_(userId_);
  if (!typed) return false;
  const QString id = typed->id.left(30);
  rememberUser(id);
  if (!acceptUser(id, typed->password)) return false;
  startSession();
  return true;
}

// Checks the password (none: the shared login already vouched for the user),
// then records the login. An old stored form is rewritten as a hash.
bool LoginModule::acceptUser(const QString &id, const std::optional<QString> &password) {
  db::Table users(db_, QStringLiteral("KAYTTAJA"));
  std::optional<db::Row> row = password ? db::checkLogin(db_, id, *password, db::legacyPassPhrase(ini_))
                                        : db::findUser(db_, id);
  if (!row) return false;
  const QDateTime now = Clock::now();
  row->set(QStringLiteral("LoginPvm"), now.date()).set(QStringLiteral("LoginAika"), now.time());
  // Posted before the members change: an exception here leaves the login state as it was.
  users.post(*row);
  userId_ = row->text(QStringLiteral("Tunnus"));  // as stored, whatever case was typed
  userName_ = row->text(QStringLiteral("Nimi")).left(50);
  admin_ = row->toBool(QStringLiteral("Admin"));
  loggedIn_ = true;
  return true;
}

void LoginModule::startSession() {
  endSession();
  token_ = newToken();
  server_ = std::make_unique<QLocalServer>();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  const QString name = sessionSocketName(token_);
  QLocalServer::removeServer(name);
  if (!server_->listen(name)) {
    server_.reset();  // without the socket nobody can share the login
    return;
  }
  connect(server_.get(), &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket *s = server_->nextPendingConnection()) {
      connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
      connect(s, &QLocalSocket::readyRead, s, [this, s] {
        if (!s->canReadLine()) {
          // A token and its line end take 65 bytes. A shorter piece waits for the rest; over 256
          // bytes without a line end drops the connection.
          if (s->bytesAvailable() > 256) s->abort();
          return;
        }
        const QByteArray asked = s->readLine(256).trimmed();
        s->write(loggedIn_ && !token_.isEmpty() && asked == token_.toLatin1() ? "1\n" : "0\n");
        s->flush();
        s->disconnectFromServer();
      });
    }
  });
  block_.write(userId_ + QLatin1Char('~') + token_);
}

void LoginModule::endSession() {
  server_.reset();
  token_.clear();
}

void LoginModule::logoff() {
  // Written whichever way the login came, so the id stays on offer while the block no longer names
  // a session.
  block_.write(userId_ + QLatin1Char('~') + kNobody);
  endSession();
  loggedIn_ = false;
  admin_ = false;
}

}  // namespace porvali
