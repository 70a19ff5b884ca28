/*
 * Runs the real NuntioWindow on a real NuntioCore inside the test process, pressing its buttons
 * and reading its widgets as a user would. The first test saves the settings page, then logs a
 * socket client in and checks that the shutdown button reaches it. The second occupies the port
 * first and follows the reason for the failed start to the window and to the error log. Widgets
 * are found by caption or by position, so a changed text or field order in the window shows up
 * here.
 */
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include "busmessage.h"
#include "ini.h"
#include "nuntiocore.h"
#include "nuntiowindow.h"
#include "testsupport.h"

using namespace porvali;
using porvali::test::waitFor;

namespace {
// Compares the whole text and takes the first match, so a caption that is merely similar gives
// null.
template <typename W>
W *child(QWidget &root, const QString &text) {
  for (W *w : root.findChildren<W *>())
    if (w->text() == text) return w;
  return nullptr;
}
}  // namespace

TEST(NuntioWindow, SettingsPageSavesAndShutdownButtonReachesClients) {
  QTemporaryDir home;
  IniStore ini(home.filePath("Porvali.ini")), winIni(home.filePath("PoWin.ini"));
  NuntioSettings s;
  // The system chooses the port, so the test cannot collide with a running server;
  // core.serverPort() tells the client which one it was.
  s.port = 0;
  NuntioCore core(s, WireCodec::defaultPassPhrase());
  ASSERT_TRUE(core.start());
  NuntioWindow window(core, ini, winIni);
  window.show();

  QTabWidget *tabs = window.findChild<QTabWidget *>();
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->tabText(0), "Seuranta");
  EXPECT_EQ(tabs->tabText(1), "Asetukset");
  for (const char *box : {"Näytä viestit", "Näytä salatut viestit", "Näytä ping viestit"}) {
    ASSERT_NE(child<QCheckBox>(window, QString::fromUtf8(box)), nullptr) << box;
    EXPECT_FALSE(child<QCheckBox>(window, QString::fromUtf8(box))->isChecked());
  }

  // "Tallenna" writes the settings page and takes the new bus name into use.
  auto edits = window.findChildren<QLineEdit *>();
  // The fields are addressed by position, so their number is checked before indexing. The checks
  // after "Tallenna" show [1] going to the MessageSrv key and [2] to MasterSrvAddress.
  ASSERT_EQ(edits.size(), 4);
  edits[1]->setText("07");
  edits[2]->setText("10.1.1.1");
  edits[3]->setText("40300");
  child<QRadioButton>(window, "masterina")->setChecked(true);
  child<QPushButton>(window, "Tallenna")->click();
  EXPECT_EQ(ini.readString("MessageSrv", "MessageSrv"), "07");
  EXPECT_EQ(ini.readString("MessageSrv", "MasterSrvAddress"), "10.1.1.1");
  EXPECT_EQ(ini.readString("MessageSrv", "MessageSrvMode"), "Master");
  EXPECT_EQ(core.busName(), "Nuntio07");

  // The connection list follows the core; "Sulje kaikki" tells every client.
  WireCodec codec;
  QTcpSocket client;
  QStringList got;
  QObject::connect(&client, &QTcpSocket::readyRead, [&] {
    // One readyRead may bring several lines or half a line. The loop takes the complete ones and
    // leaves the rest for the next signal.
    while (client.canReadLine()) {
      const QByteArray l = client.readLine().trimmed();
      // The greeting comes as plain text and is answered with a login; other lines are encoded.
      // One that cannot be decoded is kept as an empty string and so still counts in got.
      if (l == "Login:") client.write(codec.encode(BuildMessage("Moi", "-", "Tessera01", "-", "0", "KRUVE")) + "\r\n");
      else got << codec.decode(l).value_or("");
    }
  });
  client.connectToHost(QHostAddress::LocalHost, core.serverPort());
  auto *list = window.findChild<QListWidget *>();
  // The name in the list comes from the login, so this wait also ensures the server knows whom to
  // address when "Sulje kaikki" is pressed.
  ASSERT_TRUE(waitFor([&] { return list->count() == 1 && list->item(0)->text().startsWith("<Tessera01> 127.0.0.1:"); }));
  child<QPushButton>(window, "Sulje kaikki")->click();
  ASSERT_TRUE(waitFor([&] { return got.size() == 1; }));
  EXPECT_EQ(got[0], "Server^Tessera01^Nuntio^-^0^Shutdown All Force^");
  window.grab().save(home.filePath("nuntio.png"));
}

// A port that is taken: the server serves nothing, and the window and the error
// log say why instead of the window sitting silently in the tray.
TEST(NuntioWindow, AFailedStartIsShownAndLogged) {
  QTemporaryDir home;
  // Holds the port until the test ends, so startServer() below has to fail.
  QTcpServer taken;
  ASSERT_TRUE(taken.listen(QHostAddress::Any, 0));
  // The folder has to exist before errorLogFile() is asked, or the log would go to the home folder
  // as in the last check.
  ASSERT_TRUE(QDir(home.path()).mkdir("logs"));
  IniStore ini(home.filePath("Porvali.ini")), winIni(home.filePath("PoWin.ini"));
  ini.writeString("MessageSrv", "ServerPort", QString::number(taken.serverPort()));
  ini.writeString("Directory", "Log", home.filePath("logs"));
  const NuntioSettings s = NuntioSettings::read(ini);
  NuntioCore core(s, WireCodec::defaultPassPhrase());
  NuntioWindow window(core, ini, winIni);
  const QString errorLog = s.errorLogFile(home.path());
  EXPECT_EQ(errorLog, home.filePath("logs/Nuntio_virhe.log"));
  EXPECT_FALSE(window.startServer(errorLog));

  const QString said = window.startError();
  EXPECT_TRUE(said.startsWith("Nuntio: portti " + QString::number(taken.serverPort()) + ": ")) << said.toStdString();
  // The prefix with a one-digit port is 18 characters and a port has at most four digits more, so
  // anything over 22 must include text after the prefix.
  EXPECT_GT(said.size(), QString("Nuntio: portti 1: ").size() + 4);  // the reason is given
  EXPECT_NE(child<QLabel>(window, said), nullptr);                   // on the window's state line
  QFile file(errorLog);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(said));

  // Without a usable log folder the error log lies in the home folder.
  NuntioSettings elsewhere = s;
  elsewhere.logDir = home.filePath("puuttuu");
  EXPECT_EQ(elsewhere.errorLogFile(home.path()), home.filePath("Nuntio_virhe.log"));
}
