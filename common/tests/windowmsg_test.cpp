#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#ifdef Q_OS_LINUX
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstring>
#endif

#include "testsupport.h"
#include "windowmsg.h"

using namespace porvali;
using porvali::test::waitFor;

TEST(WindowMsg, StrictLineParsing) {
  struct Case {
    QByteArray line;
    bool ok;
  };
  const Case cases[] = {{"32854 0 0\n", true},     {"1426 5 -7", true}, {"16 0", false}, {"16 0 0 0", false},
                        {"a 0 0", false},          {"16  0 0", false},  {"", false},     {QByteArray(70, '1'), false},
                        {"99999999999 0 0", false}};
  for (const auto &c : cases) EXPECT_EQ(WindowMessage::parse(c.line).has_value(), c.ok) << c.line.constData();
  EXPECT_EQ(WindowMessage::parse("1426 5 -7")->lParam, -7);
}

TEST(WindowMsg, PostToAnOwnedCaption) {
  // The process id keeps parallel runs from claiming each other's caption.
  const QString caption = QStringLiteral("TestCaption %1").arg(QCoreApplication::applicationPid());
  EXPECT_FALSE(PostWindowMessage(caption, WindowMsg::LastCard));
  WindowMessageListener listener;
  ASSERT_TRUE(listener.listen(caption));
  WindowMessageListener second;
  EXPECT_FALSE(second.listen(caption));  // one owner per caption
  QList<int> got;
  QObject::connect(&listener, &WindowMessageListener::received, [&](int n, qint64, qint64) { got << n; });
  EXPECT_TRUE(WindowExists(caption));
  EXPECT_TRUE(PostWindowMessage(caption, WindowMsg::LastCard));
  // ASSERT, since got[0] below needs an element.
  ASSERT_TRUE(waitFor([&] { return got.size() == 1; }));
  EXPECT_EQ(got[0], 32854);
}

// Who may post to a caption, and whose caption a program posts to.
TEST(WindowMsg, PeersOfTheUserRootAndTheSiteGroupOnly) {
  constexpr unsigned own = 1000, staff = 1001, stranger = 1002, site = 150, other = 151;
  struct Case {
    PeerIdentity peer;
    std::optional<unsigned> siteGroup;
    bool ok;
  };
  const Case cases[] = {
      {{own, {own}}, std::nullopt, true},             // the user's own programs
      {{0, {0}}, std::nullopt, true},                 // root
      {{staff, {staff, site}}, site, true},           // a staff member in the site's group
      {{staff, {staff, site}}, std::nullopt, false},  // the same outside a site folder
      {{stranger, {stranger, other}}, site, false},   // a user outside the group
      {{stranger, {}}, site, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(PeerMayTalk(c.peer, own, c.siteGroup), c.ok) << c.peer.uid << " " << c.siteGroup.value_or(0);
}

// Whose group a socket folder speaks for: a site folder made by root or the
// service user for the group porvali, or the user's own folder; not a folder
// that somebody else made for a group of his choosing.
TEST(WindowMsg, TheFolderSpeaksForItsGroupOnlyWhenItIsASiteFolderOrTheUsersOwn) {
  constexpr unsigned own = 1000, service = 120, site = 150, staff = 1001, other = 151;
  struct Case {
    FolderOwner folder;
    std::optional<unsigned> group;
  };
  const Case cases[] = {
      {{0, site}, site},              // /run/porvali as the package's tmpfiles entry makes it
      {{service, site}, site},        // made by the service user
      {{own, other}, other},          // the user's own folder
      {{0, other}, std::nullopt},     // root's, for another group
      {{staff, site}, std::nullopt},  // a staff member's folder, even for the site's group
      {{staff, other}, std::nullopt},
  };
  for (const Case &c : cases)
    EXPECT_EQ(TrustedFolderGroup(c.folder, own, service, site), c.group) << c.folder.uid << ":" << c.folder.gid;
  EXPECT_EQ(TrustedFolderGroup({0, site}, own, std::nullopt, std::nullopt), std::nullopt);  // no site group on this computer
}

#ifdef Q_OS_LINUX
// The socket lies in the site folder, for the folder's group, 0770.
TEST(WindowMsg, SocketInTheSiteFolderForItsGroup) {
  const QString folder = windowSocketFolder();
  ASSERT_FALSE(folder.isEmpty());  // the tests' own, set by the test main
  const QString caption = QStringLiteral("SiteCaption %1").arg(QCoreApplication::applicationPid());
  WindowMessageListener listener;
  ASSERT_TRUE(listener.listen(caption));
  const QString path = QDir(folder).filePath("PorvaliWnd." + caption);
  EXPECT_EQ(windowSocketName(caption), path);
  struct stat st {
  }, dir{};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
  ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &dir), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0770u);
  EXPECT_EQ(st.st_gid, dir.st_gid);
}

// A program of a user outside the site's group reaches the socket (the folder
// opened to all by mistake) and is refused: no message, no answer.
TEST(WindowMsg, AStrangersMessageIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  QTemporaryDir dir;
  ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
  const QByteArray old = qgetenv("PORVALI_RUN_DIR");
  qputenv("PORVALI_RUN_DIR", QFile::encodeName(dir.path()));
  WindowMessageListener listener;
  ASSERT_TRUE(listener.listen("Vieras"));
  ::chmod(QFile::encodeName(windowSocketName("Vieras")).constData(), 0777);
  int got = 0;
  QObject::connect(&listener, &WindowMessageListener::received, [&] { ++got; });
  const QByteArray path = QFile::encodeName(windowSocketName("Vieras"));
  const pid_t child = ::fork();
  if (child == 0) {
    // As "nobody": connect, post, and report whether an answer came.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) ::_exit(4);
    [[maybe_unused]] auto w = ::write(fd, "1426 0 0\n", 9);
    char answer[8];
    ::_exit(::read(fd, answer, sizeof answer) > 0 ? 1 : 0);
  }
  int status = -1;
  ASSERT_TRUE(waitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
  test::spin(100);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);  // connected, and no answer
  EXPECT_EQ(got, 0);
  // The same user's own message still goes through.
  EXPECT_TRUE(PostWindowMessage("Vieras", WindowMsg::Activate));
  EXPECT_TRUE(waitFor([&] { return got == 1; }));
  qputenv("PORVALI_RUN_DIR", old);
}

// PORVALI_RUN_DIR naming a folder that another user made for a group he is
// in: his messages are refused, though he is in the folder's group.
TEST(WindowMsg, AFolderOfAnotherUserDoesNotLetHisGroupTalk) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  QTemporaryDir dir;
  const QByteArray folder = QFile::encodeName(dir.path());
  ASSERT_EQ(::chown(folder.constData(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(folder.constData(), 02770), 0);
  const QByteArray old = qgetenv("PORVALI_RUN_DIR");
  qputenv("PORVALI_RUN_DIR", folder);
  WindowMessageListener listener;
  ASSERT_TRUE(listener.listen("Vieraan kansio"));
  int got = 0;
  QObject::connect(&listener, &WindowMessageListener::received, [&] { ++got; });
  const QByteArray path = QFile::encodeName(windowSocketName("Vieraan kansio"));
  const pid_t child = ::fork();
  if (child == 0) {
    // As the folder's owner, in the folder's group.
    const gid_t groups[] = {65534};
    if (::setgroups(1, groups) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) ::_exit(4);
    [[maybe_unused]] auto w = ::write(fd, "1426 0 0\n", 9);
    char answer[8];
    ::_exit(::read(fd, answer, sizeof answer) > 0 ? 1 : 0);
  }
  int status = -1;
  ASSERT_TRUE(waitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
  test::spin(100);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);  // connected, and no answer
  EXPECT_EQ(got, 0);
  qputenv("PORVALI_RUN_DIR", old);
}

// A caption held, or a socket the listener may not replace (another user's,
// in the sticky site folder): listen says so, and why.
TEST(WindowMsg, AFailedListenSaysWhy) {
  const QString caption = QStringLiteral("Varattu %1").arg(QCoreApplication::applicationPid());
  WindowMessageListener first, second;
  ASSERT_TRUE(first.listen(caption));
  EXPECT_FALSE(second.listen(caption));
  EXPECT_TRUE(second.errorString().contains(caption)) << second.errorString().toStdString();
}
#endif
