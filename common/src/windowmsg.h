#pragma once
// Numbered messages between programs on one computer, addressed by a window
// caption. The owner of a caption listens on the local socket
// "PorvaliWnd." + caption; a message is one line "<number> <wParam> <lParam>".
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QLocalServer;

namespace porvali {

namespace WindowMsg {
constexpr int Close = 16;
constexpr int Activate = 1426;       // restore and raise
constexpr int KinexPicture = 32853;  // take a picture
constexpr int LastCard = 32854;      // a card was read: refresh the last-card view
constexpr int KinexMotion = 32855;   // a motion sensor fired
constexpr int CashTicket = 32856;    // print a cash ticket
constexpr int Raise = 32857;         // come to the front and answer 1
}  // namespace WindowMsg

struct WindowMessage {
  int number = 0;
  qint64 wParam = 0;
  qint64 lParam = 0;
  // Strict: exactly three integers separated by single blanks, at most 64 characters.
  static std::optional<WindowMessage> parse(const QByteArray &line);
  QByteArray toLine() const;
};

// The folder of the sockets that programs of several users share: the
// environment's PORVALI_RUN_DIR when set, else /run/porvali when it is there
// and this user may write in it (the package makes it, 2770 for the group
// porvali). Empty when neither is:
// the sockets then live in the user's own temporary folder, as on a
// developer's computer.
QString windowSocketFolder();
// The socket of a caption: "PorvaliWnd." + caption, in windowSocketFolder().
QString windowSocketName(const QString &caption);

// Whose messages a program takes (and whose listener a program posts to): its
// own user's, root's, and in a site folder the users of the folder's group.
struct PeerIdentity {
  unsigned uid = 0;
  QList<unsigned> groups;  // the peer user's groups, its primary one included
};
bool PeerMayTalk(const PeerIdentity &peer, unsigned ownUid, std::optional<unsigned> siteGroup);
// Whose group a socket folder speaks for: a site folder (group porvali, owned
// by root or by the service user porvali) or the user's own folder speaks for
// its group; any other folder for nobody beyond the user and root, since
// whoever made it chose its group.
struct FolderOwner {
  unsigned uid = 0;
  unsigned gid = 0;
};
std::optional<unsigned> TrustedFolderGroup(const FolderOwner &folder, unsigned ownUid, std::optional<unsigned> serviceUid,
                                           std::optional<unsigned> siteGid);
// The same for the process at the other end of a connected local socket.
bool PeerOfSocketMayTalk(qintptr socketDescriptor);

// Posts a message; false when no program owns the caption.
bool PostWindowMessage(const QString &caption, int number, qint64 wParam = 0, qint64 lParam = 0);
// Sends a message and waits for the owner's answer; nullopt when nobody owns the caption.
std::optional<qint64> SendWindowMessage(const QString &caption, int number, qint64 wParam = 0, qint64 lParam = 0);
bool WindowExists(const QString &caption);

// Owns a caption: receives the messages posted to it.
class WindowMessageListener : public QObject {
  Q_OBJECT
 public:
  explicit WindowMessageListener(QObject *parent = nullptr);
  // False when another running program already owns the caption, or the
  // socket cannot be made (errorString() says which).
  bool listen(const QString &caption);
  QString errorString() const { return error_; }
  // Answer given to senders; default 1.
  void setAnswer(std::function<qint64(const WindowMessage &)> answer) { answer_ = std::move(answer); }

 signals:
  void received(int number, qint64 wParam, qint64 lParam);

 private:
  void onConnection();
  QLocalServer *server_;
  QString error_;
  std::function<qint64(const WindowMessage &)> answer_;
};

// Calls `onStop` on the event loop when SIGTERM or SIGINT arrives.
void InstallStopHandler(std::function<void()> onStop);

}  // namespace porvali
