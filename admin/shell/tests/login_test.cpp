/*
 * Tests how passwords are checked and how programs on one computer share a login. LoginModule asks
 * a prompt for credentials, checks them against the KAYTTAJA table and publishes the login in a
 * SharedLoginBlock as the user id, "~" and a token. Another program can then log in without the
 * dialog, but only while the publisher still answers for the token. After a logoff the block holds
 * "+" in place of the token, and only the id is of use, as the name offered in the dialog. The
 * sharing tests run the first program in a thread of its own.
 */
#include <QEventLoop>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

#include "clock.h"
#include "login.h"
#include "shellfixture.h"
#include "table.h"
#include "testsupport.h"
#include "users.h"

using namespace porvali;

namespace {

TEST(Passwords, StoredForms) {
  const QByteArray phrase = db::defaultLegacyPassPhrase();
  const QString hash = db::hashPassword(QStringLiteral("Salainen~1"));
  EXPECT_TRUE(db::isPasswordHash(hash));
  EXPECT_NE(hash, db::hashPassword(QStringLiteral("Salainen~1")));  // salted
  // Match and MatchLegacy both accept the password. They are kept apart so that the login knows
  // when the stored value is still in an old form and must be replaced with a hash.
  struct Case {
    QString stored, typed;
    db::PasswordCheck expected;
  } cases[] = {
      {hash, "Salainen~1", db::PasswordCheck::Match},
      {hash, "salainen~1", db::PasswordCheck::Wrong},
      {db::legacyEncipher("kissa", phrase), "kissa", db::PasswordCheck::MatchLegacy},
      {db::legacyEncipher("kissa", phrase), "koira", db::PasswordCheck::Wrong},
      {"kissa", "kissa", db::PasswordCheck::MatchLegacy},    // a plain old value
      {"", "", db::PasswordCheck::Wrong},                    // no password: no login
      {db::hashPassword(""), "", db::PasswordCheck::Wrong},  // nor a hash of "" from an older save
      {"kissa", "", db::PasswordCheck::Wrong},
      {"z#", "", db::PasswordCheck::Wrong},
      {"pbkdf2-sha256$x$$", "", db::PasswordCheck::Wrong},  // broken hash
  };
  for (const Case &c : cases) EXPECT_EQ(db::checkPassword(c.stored, c.typed, phrase), c.expected) << c.stored.toStdString();
  EXPECT_EQ(db::legacyDecipher(db::legacyEncipher("Äiti", phrase), phrase), QStringLiteral("Äiti"));
}

class LoginTest : public test::ShellHome {
 protected:
  // The returned prompt counts its calls and keeps the id it was offered. It writes to the
  // fixture, so it must not be called after the test has ended.
  LoginModule::Prompt answer(const QString &id, const QString &password) {
    return [this, id, password](const QString &offered) -> std::optional<Credentials> {
      ++prompts_;
      offered_ = offered;
      return Credentials{id, password};
    };
  }
  // Reads the row anew on each call, so it sees what the login has just written. The user must
  // exist, because the result of findKey is not checked.
  QString stored(const QString &id) { return db::Table(*db_, "KAYTTAJA").findKey("Tunnus", {id})->text("Salasana"); }
  int prompts_ = 0;
  QString offered_;
};

TEST_F(LoginTest, LegacyPasswordLogsInOnceAndIsStoredAsAHash) {
  addUser("maija", "x", true, "Maija Meikäläinen");
  db::Table users(*db_, "KAYTTAJA");
  auto row = users.findKey("Tunnus", {"maija"});
  // Replaces the password given to addUser with one in the old enciphered form, which is the state
  // an upgraded database would hold.
  row->set("Salasana", db::legacyEncipher("vanha", db::defaultLegacyPassPhrase()));
  users.post(*row);

  // The login stamps the user's row with date and time, so the clock is held still to make both
  // values exact.
  Clock::setFixed(QDateTime(QDate(2026, 3, 4), QTime(8, 15, 30)));
  LoginModule login(*db_, *ini_, "maija");
  login.setPrompt(answer("maija", "vanha"));
  ASSERT_TRUE(login.login());
  Clock::reset();
  EXPECT_EQ(offered_, QStringLiteral("maija"));
  EXPECT_EQ(login.userName(), QStringLiteral("Maija Meikäläinen"));
  EXPECT_TRUE(login.isAdmin());
  EXPECT_TRUE(db::isPasswordHash(stored("maija")));
  // No legacy phrase is given: the new value must match as a hash alone.
  EXPECT_EQ(db::checkPassword(stored("maija"), "vanha", {}), db::PasswordCheck::Match);
  // The row fetched earlier is a copy from before the login, so it is read again to see the
  // stamps.
  row = users.findKey("Tunnus", {"maija"});
  EXPECT_EQ(row->date("LoginPvm"), QDate(2026, 3, 4));
  EXPECT_EQ(row->time("LoginAika"), QTime(8, 15, 30));
  EXPECT_FALSE(ini_->contains("DataBase", "User"));  // the same id: not rewritten
}

TEST_F(LoginTest, FailuresAndTheLastUserSetting) {
  addUser("pekka", "oikea", false);
  struct Case {
    const char *id, *password;
    bool ok;
  } cases[] = {{"pekka", "vaara", false}, {"eiole", "oikea", false}, {"pekka", "oikea", true}};
  for (const Case &c : cases) {
    LoginModule login(*db_, *ini_, "");
    login.setPrompt(answer(c.id, c.password));
    EXPECT_EQ(login.login(), c.ok) << c.id << " " << c.password;
    EXPECT_EQ(login.loggedIn(), c.ok);
    // Called after the failed logins too, so logoff() must cope with nobody being logged in.
    login.logoff();
  }
  EXPECT_EQ(ini_->readString("DataBase", "User"), QStringLiteral("pekka"));
  LoginModule cancelled(*db_, *ini_, "pekka");
  // An empty optional stands for a cancelled dialog, which must end the login as a failure without
  // asking again.
  cancelled.setPrompt([](const QString &) { return std::nullopt; });
  EXPECT_FALSE(cancelled.login());
}

// The first program on the computer: its own thread, connection and event loop,
// as a separate process would have.
class FirstProgram {
 public:
  FirstProgram(const db::DbSettings &settings, const QString &iniPath, const QString &id, const QString &password) {
    // The arguments are captured by copy, as the thread goes on using them after the constructor
    // has returned. The connection, the login and the control object are all made inside the
    // thread, so they belong to it and queued calls to control run there.
    thread_ = QThread::create([=, this] {
      db::Database db(settings);
      db.connect();
      IniStore ini(iniPath);
      LoginModule login(db, ini, id);
      login.setPrompt([=](const QString &) { return Credentials{id, password}; });
      QObject control;
      control_ = &control;
      loggedIn_ = login.login();
      // Set last, after control_ and loggedIn_, so that whoever sees it true can use both. It is
      // set after a failed login as well, so callers must check loggedIn() themselves.
      ready_ = true;
      QEventLoop loop;
      // Commands arrive as a changed object name: "logoff" ends the login but keeps the program
      // running, and anything else stops the loop. Qt emits the signal only when the name really
      // changes, so the same command twice in a row is heard once.
      QObject::connect(&control, &QObject::objectNameChanged, &loop, [&](const QString &what) {
        if (what == "logoff") login.logoff();
        else loop.quit();
      });
      // Keeps login and its connection alive until "quit"; they are destroyed when the thread
      // function returns.
      loop.exec();
      control_ = nullptr;
    });
    thread_->start();
    EXPECT_TRUE(test::waitFor([this] { return ready_.load(); }));
  }
  // The thread must have finished before it is deleted, because Qt aborts when a running QThread
  // is destroyed.
  ~FirstProgram() {
    command("quit");
    thread_->wait();
    delete thread_;
  }
  // The call is queued to the other thread and returns before it has run, so the caller must wait
  // for the effect. Only the pointer is captured, so pass a string literal or text that lives long
  // enough.
  void command(const char *what) {
    if (QObject *c = control_.load())
      QMetaObject::invokeMethod(
          c, [c, what] { c->setObjectName(QString::fromLatin1(what)); }, Qt::QueuedConnection);
  }
  bool loggedIn() const { return loggedIn_; }

 private:
  QThread *thread_ = nullptr;
  // Atomic because the program's thread writes these while the test's thread reads them.
  std::atomic<QObject *> control_{nullptr};
  std::atomic<bool> ready_{false}, loggedIn_{false};
};

TEST_F(LoginTest, TwoProgramsShareTheLoginWithoutAPassword) {
  addUser("admin", "Kaarna-2026", true, "Pääkäyttäjä");
  {
    FirstProgram first(db_->settings(), ini_->path(), "admin", "Kaarna-2026");
    ASSERT_TRUE(first.loggedIn());
    SharedLoginBlock block;
    const QString text = block.read();
    EXPECT_TRUE(text.startsWith("admin~")) << text.toStdString();
    EXPECT_FALSE(text.contains("Kaarna")) << "the block must never carry the password";

    LoginModule second(*db_, *ini_, "");
    // The prompt would give a wrong password, so a successful login can only have come through the
    // shared block; the zero prompt count confirms it.
    second.setPrompt(answer("admin", "wrong"));
    ASSERT_TRUE(second.login());
    EXPECT_EQ(prompts_, 0);
    EXPECT_TRUE(second.sharedLoginUsed());
    EXPECT_EQ(second.userId(), QStringLiteral("admin"));
    EXPECT_TRUE(second.isAdmin());
    // A program started as someone else remembers the id that came through the block.
    IniStore otherIni(dir_.filePath("other.ini"));
    // A separate ini file with another user shows whether the shared id is saved over it. It is
    // opened afresh for the check, which reads what reached the file.
    otherIni.writeString("DataBase", "User", "pekka");
    LoginModule other(*db_, otherIni, "pekka");
    ASSERT_TRUE(other.login());
    EXPECT_TRUE(other.sharedLoginUsed());
    EXPECT_EQ(IniStore(dir_.filePath("other.ini")).readString("DataBase", "User"), QStringLiteral("admin"));

    // A forced dialog ignores the shared login.
    LoginModule forced(*db_, *ini_, "");
    forced.setPrompt(answer("admin", "wrong"));
    // With the dialog forced, the wrong password counts and the login fails, although the first
    // program is still logged in.
    EXPECT_FALSE(forced.login(true));
    EXPECT_EQ(prompts_, 1);

    // After the first program logs off, the block holds "+" and the dialog comes.
    first.command("logoff");
    // The logoff runs in the other thread, so the block is polled until the token has changed to
    // "+".
    EXPECT_TRUE(test::waitFor([&] { return block.read() == "admin~+"; }));
    LoginModule third(*db_, *ini_, "");
    third.setPrompt(answer("admin", "wrong"));
    EXPECT_FALSE(third.login());
    EXPECT_EQ(prompts_, 2);
    EXPECT_EQ(offered_, QStringLiteral("admin"));  // the id of the block, not this program's empty one
  }
}

TEST_F(LoginTest, ATokenNobodyAnswersForIsNotTrusted) {
  addUser("admin", "Kaarna-2026", true);
  SharedLoginBlock block;
  // The first text looks like a real login but has no program behind it; the others lack the
  // token, the id or the separator. Each must lead to the dialog, where the wrong password fails,
  // hence four prompts in all.
  for (const char *text : {"admin~0123456789abcdef", "admin~", "~+", "admin"}) {
    block.write(QString::fromLatin1(text));  // left by a program that crashed, or written by hand
    LoginModule login(*db_, *ini_, "");
    login.setPrompt(answer("admin", "wrong"));
    EXPECT_FALSE(login.login()) << text;
  }
  EXPECT_EQ(prompts_, 4);
  // A program that ends takes its login with it.
  {
    // No logoff is sent: leaving the scope just ends the program, and its going away must itself
    // change the block to "+".
    FirstProgram first(db_->settings(), ini_->path(), "admin", "Kaarna-2026");
    ASSERT_TRUE(first.loggedIn());
  }
  EXPECT_EQ(block.read(), QStringLiteral("admin~+"));
}

TEST_F(LoginTest, TheDialogOffersTheIdOfTheSharedBlock) {
  addUser("pekka", "oikea", false);
  SharedLoginBlock block;
  struct Case {
    const char *block;
    bool forced;
    const char *offered;
  } cases[] = {
      {"maija~+", false, "maija"},                 // another program logged off
      {"maija~0123456789abcdef", false, "maija"},  // a login nobody answers for any more
      {"maija~+", true, "pekka"},                  // a forced dialog does not read the block
      {"", false, "pekka"},                        // nothing shared yet
  };
  for (const Case &c : cases) {
    // Written anew in every round, since the successful login of the round before may have changed
    // the block.
    block.write(QString::fromLatin1(c.block));
    LoginModule login(*db_, *ini_, "pekka");
    login.setPrompt(answer("pekka", "oikea"));
    // The answer is the same valid one whatever was offered, so the offered id affects only what
    // the dialog shows and not who gets logged in.
    EXPECT_TRUE(login.login(c.forced)) << c.block;
    EXPECT_EQ(offered_, QString::fromLatin1(c.offered)) << c.block;
  }
}

TEST_F(LoginTest, AfterLogoffTheNextLoginAsksAgain) {
  addUser("pekka", "oikea", false);
  LoginModule login(*db_, *ini_, "pekka");
  login.setPrompt(answer("pekka", "oikea"));
  ASSERT_TRUE(login.login());
  // The logoff must also withdraw this module's own shared login. Otherwise the second login could
  // be taken from the block and the prompt count would stay at 1.
  login.logoff();
  EXPECT_FALSE(login.loggedIn());
  EXPECT_FALSE(login.isAdmin());
  ASSERT_TRUE(login.login());
  EXPECT_EQ(prompts_, 2);
}

}  // namespace
