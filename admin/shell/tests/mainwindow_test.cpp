/*
 * Drives a MainWindow against a temporary home, with its message boxes and login prompt replaced
 * by lambdas that record what was shown and give scripted answers. A typical test writes its
 * settings to the ini, builds the window with window(id, password), calls start() and then logs in
 * through mnuLogin or loginOrLogoff() before it looks at menus, child windows or the database.
 * Messages between processes, the close message and deferred reports arrive later through the
 * event loop, so those tests wait instead of checking at once. The second fixture begins with a
 * window already logged in and follows where child windows are placed from one opening to the
 * next.
 */
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLocalSocket>
#include <QMdiSubWindow>
#include <QMenu>
#include <QToolButton>
#include <gtest/gtest.h>

#include "codepage.h"
#include "crashlog.h"
#include "languagewindow.h"
#include "localize.h"
#include "mainwindow.h"
#include "paramwindow.h"
#include "shellfixture.h"
#include "table.h"
#include "testsupport.h"
#include "windowmsg.h"

using namespace porvali;

namespace {

class MainWindowTest : public test::ShellHome {
 protected:
  void SetUp() override {
    ShellHome::SetUp();
    // The third argument makes the difference between the accounts: admin is an administrator,
    // pekka is not. The password "väärä" used further down matches neither of them.
    addUser("admin", "Kaarna-2026", true, "Pääkäyttäjä");
    addUser("pekka", "oikea", false, "Pekka");
  }
  // The localizer's defaults are static and outlive every window. Without this reset, a test that
  // chose ENG would leave its language and its database pointer to the test that runs after it.
  void TearDown() override { Localizer::setDefaults(nullptr, QStringLiteral("FIN")); }

  // The main window with dialogs answered by the test.
  std::unique_ptr<MainWindow> window(const QString &id = {}, const QString &password = {}) {
    auto w = std::make_unique<MainWindow>(*ini_);
    // The lambdas capture the fixture, so a window must not outlive its test; the tests keep it in
    // a local unique_ptr.
    w->errorBox = [this](const QString &t, const QString &) { errors_ << t; };
    w->infoBox = [this](const QString &t, const QString &) { infos_ << t; };
    w->askYesNo = [this](const QString &t, const QString &c) {
      // The caption goes first although it is the second argument, so a recorded question reads
      // "caption|text". The answer is yes every time; a test that needs a refusal must replace
      // askYesNo.
      questions_ << c + "|" + t;
      return true;
    };
    // The id and password are captured by value because the prompt runs long after window() has
    // returned. An empty id plays a user who cancels the dialog, and prompts_ counts that call
    // too.
    w->setLoginPrompt([this, id, password](const QString &) -> std::optional<Credentials> {
      ++prompts_;
      if (id.isEmpty()) return std::nullopt;
      return Credentials{id, password};
    });
    return w;
  }
  // Tries the name as a menu, then as an action, and takes it for a tool button last, so it must
  // exist as one of the three. A menu's state is read from its menuAction(), the entry that is
  // greyed in the menu bar.
  static bool enabled(MainWindow &w, const char *name) {
    if (QMenu *m = w.menu(name)) return m->menuAction()->isEnabled();
    if (QAction *a = w.action(name)) return a->isEnabled();
    return w.toolButton(name)->isEnabled();
  }

  QStringList errors_, infos_, questions_;
  int prompts_ = 0;
};

TEST_F(MainWindowTest, MenusFollowLoginLogoffAndRights) {
  auto w = window("pekka", "oikea");
  QString error;
  ASSERT_TRUE(w->start(&error)) << error.toStdString();
  EXPECT_EQ(w->windowTitle(), QStringLiteral("PORVALI"));
  EXPECT_EQ(prompts_, 0);  // Login not YES: nobody is asked at start
  for (const char *name : {"mnuRekisterit", "mnuRaportit", "mnuYllapito", "mnuViitesiirrot", "mnuTyoseuranta", "TBAsiakkaat",
                           "TBKortit", "TBVeto", "TBKaynnit", "TBYhteydet"})
    EXPECT_FALSE(enabled(*w, name)) << name;
  EXPECT_TRUE(enabled(*w, "mnuLogin"));
  EXPECT_TRUE(enabled(*w, "mnuKello"));

  // One action serves both directions, and its text names what the next trigger will do: "&LogOff"
  // while logged in, "&Login" otherwise. The second trigger below therefore logs off.
  w->action("mnuLogin")->trigger();
  EXPECT_EQ(w->action("mnuLogin")->text(), QStringLiteral("&LogOff"));
  for (const char *name : {"mnuRekisterit", "mnuRaportit", "mnuYllapito", "mnuViitesiirrot", "mnuTyoseuranta", "TBKortit"})
    EXPECT_TRUE(enabled(*w, name)) << name;
  EXPECT_FALSE(enabled(*w, "mnuAsiakasraportti"));  // not an administrator
  EXPECT_FALSE(enabled(*w, "mnuTilastonPoisto"));
  EXPECT_FALSE(enabled(*w, "mnuKorttisarjat"));  // GenerateCards not YES

  w->action("mnuLogin")->trigger();
  EXPECT_EQ(w->action("mnuLogin")->text(), QStringLiteral("&Login"));
  EXPECT_FALSE(enabled(*w, "mnuRekisterit"));
  EXPECT_TRUE(errors_.isEmpty());
}

TEST_F(MainWindowTest, AdministratorAndCardSeries) {
  // The key alone is not enough: mnuKorttisarjat stays disabled after start() and opens only once
  // the administrator has logged in.
  ini_->writeString("Defaults", "GenerateCards", "Yes");
  auto w = window("admin", "Kaarna-2026");
  QString error;
  ASSERT_TRUE(w->start(&error));
  EXPECT_FALSE(enabled(*w, "mnuKorttisarjat"));
  w->loginOrLogoff();
  EXPECT_TRUE(enabled(*w, "mnuAsiakasraportti"));
  EXPECT_TRUE(enabled(*w, "mnuTilastonPoisto"));
  EXPECT_TRUE(enabled(*w, "mnuKorttisarjat"));
}

TEST_F(MainWindowTest, AutomaticLoginAtStart) {
  // With this key set, start() performs the login itself. A wrong password then makes start()
  // return false with the text in its out parameter, whereas a login from the menu reports through
  // errorBox and leaves the window running.
  ini_->writeString("DataBase", "Login", "yes");
  {
    auto w = window("admin", "Kaarna-2026");
    QString error;
    ASSERT_TRUE(w->start(&error));
    EXPECT_EQ(w->action("mnuLogin")->text(), QStringLiteral("&LogOff"));
    EXPECT_TRUE(enabled(*w, "mnuRekisterit"));
  }
  // The block above has already destroyed the first window, so this one starts with no other
  // window alive.
  auto w = window("admin", "väärä");
  QString error;
  EXPECT_FALSE(w->start(&error));
  EXPECT_EQ(error, QStringLiteral("Tietokannan käyttö ei onnistu. Tarkista salasana/yhteys!"));
}

TEST_F(MainWindowTest, ManualLoginFailureKeepsTheProgramRunning) {
  auto w = window("admin", "väärä");
  QString error;
  ASSERT_TRUE(w->start(&error));
  w->loginOrLogoff();
  EXPECT_EQ(errors_, QStringList{"Tietokannan käyttö ei onnistu. Tarkista salasana/yhteys!"});
  EXPECT_EQ(w->action("mnuLogin")->text(), QStringLiteral("&Login"));
  EXPECT_FALSE(enabled(*w, "mnuRekisterit"));
}

// The ini is broken between start() and the login, so start() can still read its settings and only
// the write made during the login fails. Exactly one message is expected, and the user stays
// logged in.
TEST_F(MainWindowTest, LoginShowsAFailedWriteOfTheLastUser) {
  auto w = window("pekka", "oikea");
  QString error;
  ASSERT_TRUE(w->start(&error));
  // A folder where Porvali.ini stood: no write can succeed, even as root.
  ASSERT_TRUE(QFile::remove(ini_->path()));
  ASSERT_TRUE(QDir().mkdir(ini_->path()));
  w->loginOrLogoff();
  EXPECT_EQ(errors_, QStringList{"Kirjoitus Porvali.ini tiedostoon ei onnistu !"});
  EXPECT_EQ(w->action("mnuLogin")->text(), QStringLiteral("&LogOff"));  // the login itself stands
}

TEST_F(MainWindowTest, CrashLogFollowsUseErrorLogAndTheLogFolder) {
  QDir(dir_.path()).mkdir("loki");
  struct Case {
    const char *use, *folder;
    QString expected;
  };
  // UseErrorLog is compared without regard to case. With "yes" and "loki" the folder made above
  // exists, so the log goes to loki/Porvali_virhe.log; "puuttuu" was never created, so the path
  // falls back to the home folder. "No" gives an empty path, which means no log.
  const Case cases[] = {
      {"No", "", QString()},
      {"YES", "", dir_.filePath("Porvali_virhe.log")},
      {"yes", "loki", dir_.filePath("loki/Porvali_virhe.log")},
      {"YES", "puuttuu", dir_.filePath("Porvali_virhe.log")},  // an invalid folder counts as empty
  };
  for (const Case &c : cases) {
    ini_->writeString("Defaults", "UseErrorLog", c.use);
    // Both keys are written on every pass because the ini keeps the values of the pass before. An
    // empty folder must become an empty string here, since filePath("") would give the home folder
    // itself and the case of a missing setting would go untested.
    ini_->writeString("Directory", "Log", *c.folder ? dir_.filePath(c.folder) : QString());
    auto w = window();
    ASSERT_TRUE(w->start(&errors_.emplace_back()));
    EXPECT_EQ(crashlog::CurrentPath(), c.expected) << c.use << " " << c.folder;
  }
  EXPECT_EQ(Localizer::defaultDatabase(), nullptr);  // the next window must not translate through a closed one
  // The log path belongs to the whole process, so it is cleared here or later tests would go on
  // with the path of the last case.
  crashlog::Configure(QString());
}

TEST_F(MainWindowTest, DatabaseFailureAtStart) {
  // The folder is never created, so the connection fails inside start(). Only the beginning of the
  // error text is compared; what follows it is left open.
  ini_->writeString("DataBase", "DataDir", dir_.filePath("eiole"));
  auto w = window();
  QString error;
  EXPECT_FALSE(w->start(&error));
  EXPECT_TRUE(error.startsWith("Yhteys tietokantaan ei onnistu. ")) << error.toStdString();
}

TEST_F(MainWindowTest, WindowsOpenAsNewChildrenAndArePlaced) {
  auto w = window("admin", "Kaarna-2026");
  QString error;
  ASSERT_TRUE(w->start(&error));
  w->loginOrLogoff();
  EXPECT_FALSE(w->action("mnuJarjestaIkonit")->isEnabled());
  w->action("mnuKortit")->trigger();
  w->action("mnuKortit")->trigger();
  // Creation order makes open[0] the window opened first. The positions below depend on that: the
  // first stands at (0, 0) and the next one 20 pixels further right and down.
  const QList<QMdiSubWindow *> open = w->mdiArea()->subWindowList(QMdiArea::CreationOrder);
  ASSERT_EQ(open.size(), 2);
  EXPECT_NE(open[0]->widget(), open[1]->widget());
  EXPECT_EQ(open[0]->widget()->windowTitle(), QStringLiteral("Kortin määrittely"));
  EXPECT_EQ(open[0]->pos(), QPoint(0, 0));
  EXPECT_EQ(open[1]->pos(), QPoint(20, 20));
  EXPECT_EQ(open[0]->widget()->objectName(), QStringLiteral("MdiCUpdKortti"));  // the card window
  EXPECT_TRUE(w->action("mnuJarjestaIkonit")->isEnabled());
  // Every kind of the factory opens something with its caption.
  for (const WindowKind &k : windowKinds()) {
    QWidget *child = w->createWindow(k.kind);
    ASSERT_NE(child, nullptr) << int(k.kind);
    EXPECT_EQ(child->windowTitle(), QString::fromUtf8(k.caption)) << int(k.kind);
  }
  w->mdiArea()->setActiveSubWindow(w->mdiArea()->subWindowList().last());
  w->action("mnuSulje")->trigger();
  // Two card windows were opened first, then one window of each kind, and mnuSulje closed the
  // active one. With ten kinds that would be 2 + 10 - 1 = 11, the number of kinds plus one.
  EXPECT_EQ(w->mdiArea()->subWindowList().size(), int(windowKinds().size()) + 1);
}

TEST_F(MainWindowTest, ArrangeIconsLinesUpTheMinimisedWindowsOnly) {
  auto w = window("admin", "Kaarna-2026");
  QString error;
  ASSERT_TRUE(w->start(&error));
  w->resize(900, 600);
  // The window must have a size and be shown before anything is arranged, because the expected
  // positions are worked out from the height of the MDI viewport.
  w->show();
  w->loginOrLogoff();
  for (int i = 0; i < 3; ++i) w->action("mnuKortit")->trigger();
  const QList<QMdiSubWindow *> open = w->mdiArea()->subWindowList(QMdiArea::CreationOrder);
  ASSERT_EQ(open.size(), 3);
  open[0]->showMinimized();
  open[2]->showMinimized();
  open[0]->move(300, 50);  // an icon dragged somewhere
  const QRect normal = open[1]->geometry();
  w->action("mnuJarjestaIkonit")->trigger();
  const int bottom = w->mdiArea()->viewport()->height();
  // Icons line up along the bottom edge from the left in creation order. The window that is not
  // minimised takes no slot, so open[2] starts at the right edge of open[0], and open[1] keeps the
  // geometry noted before the arranging.
  EXPECT_EQ(open[0]->pos(), QPoint(0, bottom - open[0]->height()));
  EXPECT_EQ(open[2]->pos(), QPoint(open[0]->width(), bottom - open[2]->height()));
  EXPECT_EQ(open[1]->geometry(), normal);
}

TEST_F(MainWindowTest, WindowMessagesComeToPorvaliUnderATranslatedCaption) {
  ini_->writeString("Defaults", "Language", "ENG");
  // The row must be in the table before start(), which sets the translated title. The messages
  // below still find the window under "PORVALI", so the address is the fixed name and not the
  // caption on the screen.
  db::Table texts(*db_, "KAANNOS");
  texts.append(texts.newRow()
                   .set("LGKieli", "ENG")
                   .set("LGSovellus", "Porvali")
                   .set("LGAvain", "MdiMain.Title")
                   .set("LGTeksti", "Porvali Administration")
                   .set("LGKaytossa", true));
  auto w = window();
  QString error;
  ASSERT_TRUE(w->start(&error));
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Porvali Administration"));
  int refreshed = 0;
  QObject::connect(w.get(), &MainWindow::lastCardRead, [&] { ++refreshed; });
  ASSERT_TRUE(PostWindowMessage("PORVALI", WindowMsg::LastCard));  // no last-swipe window: nothing else happens
  EXPECT_TRUE(test::waitFor([&] { return refreshed == 1; }));
  QLocalSocket s;
  // The same message point can be used directly through its local socket: one text line goes in
  // and one line comes back. Waiting for canReadLine() makes sure the whole answer has arrived
  // before it is read.
  s.connectToServer(windowSocketName("PORVALI"));
  ASSERT_TRUE(s.waitForConnected(1000));
  s.write("32857 1234 0\n");
  EXPECT_TRUE(test::waitFor([&] { return s.canReadLine(); }));
  EXPECT_EQ(s.readLine().trimmed(), QByteArray("1"));
}

// The close message (a backup, "Shutdown All Force") closes the program as the
// user would: a window that will not close yet (unsaved work) keeps it open.
TEST_F(MainWindowTest, TheCloseMessageClosesThroughTheUsualPath) {
  // Stands in for a child with unsaved work. Ignoring the close event keeps it open, and the main
  // window's own close must respect that.
  struct Unsaved : QWidget {
    bool mayClose = false;
    void closeEvent(QCloseEvent *e) override { mayClose ? e->accept() : e->ignore(); }
  };
  auto w = window("admin", "Kaarna-2026");
  QString error;
  ASSERT_TRUE(w->start(&error));
  w->show();
  // The MDI area takes ownership through addSubWindow(). Once the second close message has been
  // accepted the child may be gone, so the pointer must not be used after that.
  auto *unsaved = new Unsaved;
  w->mdiArea()->addSubWindow(unsaved)->show();

  ASSERT_TRUE(PostWindowMessage("PORVALI", WindowMsg::Close));
  // There is no event to wait for when a close is refused, so the test lets a fixed time pass and
  // then checks that the window is still there.
  test::spin(300);
  EXPECT_TRUE(w->isVisible());  // the child refused: nothing is lost
  EXPECT_EQ(w->mdiArea()->subWindowList().size(), 1);

  unsaved->mayClose = true;
  ASSERT_TRUE(PostWindowMessage("PORVALI", WindowMsg::Close));
  EXPECT_TRUE(test::waitFor([&] { return !w->isVisible(); }));
  EXPECT_TRUE(w->mdiArea()->subWindowList().isEmpty());
  EXPECT_FALSE(w->database()->isOpen());  // the database is let go
}

TEST_F(MainWindowTest, LanguageChoiceTranslatesTheWindowsOpenedAfterwards) {
  auto w = window("admin", "Kaarna-2026");
  QString error;
  ASSERT_TRUE(w->start(&error));
  w->loginOrLogoff();
  auto *lang = qobject_cast<LanguageWindow *>(w->createWindow(41));
  ASSERT_NE(lang, nullptr);
  db::Table texts(*db_, "KAANNOS");
  EXPECT_EQ(texts.count(), 0);  // Finnish: the table is not touched
  // Entry 2 is the one that stores ENG. The check after accept() opens a new IniStore on the same
  // path, so it sees what reached the file and not a value held in memory.
  lang->list()->setCurrentIndex(2);
  lang->accept();
  EXPECT_EQ(IniStore(ini_->path()).readString("Defaults", "Language"), QStringLiteral("ENG"));
  // Opening a window in a language without texts adds its rows to KAANNOS, keyed by language,
  // program and control. A new row carries the Finnish text, so the field label reads
  // "Asiakasnumero" until somebody translates it.
  auto *params = qobject_cast<ParamWindow *>(w->createWindow(12));
  ASSERT_NE(params, nullptr);
  EXPECT_TRUE(texts.findKey("LGKieli;LGSovellus;LGAvain", {"ENG", "Porvali", "MdiCUpdParam.Title"}));
  EXPECT_TRUE(texts.findKey("LGKieli;LGSovellus;LGAvain", {"ENG", "Porvali", "MdiCUpdParam.NBParam.TSYleiset.Caption"}));
  const auto label = texts.findKey("LGKieli;LGSovellus;LGAvain", {"ENG", "Porvali", "MdiCUpdParam.LblEdtAsiNo.Caption"});
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text("LGTeksti"), QStringLiteral("Asiakasnumero"));
}

TEST_F(MainWindowTest, CustomerImportFromThePhysiotherapyFolder) {
  QTemporaryDir terapo;
  ini_->writeString("Directory", "Terapo", terapo.path());
  auto w = window("admin", "Kaarna-2026");
  QString error;
  ASSERT_TRUE(w->start(&error));
  // A child widget counts as visible only when its window is shown, so without this call the check
  // of the tool button would fail whatever the settings say.
  w->show();
  EXPECT_TRUE(w->toolButton("TBPaivitaAsiakkaat")->isVisible());
  w->importCustomers();
  EXPECT_EQ(infos_, QStringList{"Päivitettäviä asiakkaita ei ole!"});
  QDir(terapo.path()).mkpath("Porvali");
  for (const char *name : {"a.T2P", "b.T2P"}) {
    QFile f(terapo.filePath(QStringLiteral("Porvali/") + name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Each file holds three CRLF lines in code page 1252, the customer number first. a.T2P gets 77
    // and b.T2P gets 78; two different numbers are what make two rows in ASIAKAS.
    f.write(toCp1252(QStringLiteral("%1\r\nEino\r\nKorhonen\r\n").arg(name[0] == 'a' ? 77 : 78)));
  }
  w->importCustomers();
  // One question covers the whole batch, and its caption gives the number of files. The earlier
  // call found nothing and ended with the information box, so it added no question. After the
  // import the folder is empty, so the same files cannot be taken in twice.
  EXPECT_EQ(questions_, QStringList{"2 kpl päivitettäviä asiakkaita|Päivitetäänkö asiakastiedot Teraposta?"});
  EXPECT_EQ(db::Table(*db_, "ASIAKAS").count(), 2);
  EXPECT_TRUE(QDir(terapo.filePath("Porvali")).isEmpty());
}

TEST_F(MainWindowTest, DeferredReportRunsAfterTheDialog) {
  auto w = window();
  QString error;
  ASSERT_TRUE(w->start(&error));
  int ran = 0;
  QString firstKey;
  w->setReportRoutine(3, [&](const ReportRequest &r) {
    ++ran;
    firstKey = r.firstKey;
  });
  ReportRequest r;
  r.kind = 3;
  r.firstKey = "A";
  w->requestReport(r);
  EXPECT_EQ(ran, 0);  // not at once
  EXPECT_TRUE(test::waitFor([&] { return ran == 1; }, 3000));
  EXPECT_EQ(firstKey, QStringLiteral("A"));
  // A timer that went on repeating would run the report again during this wait, and ran would
  // exceed 1.
  test::spin(700);
  EXPECT_EQ(ran, 1);  // the timer stopped itself
}

}  // namespace

namespace {

class WindowPlaceTest : public test::LoggedInMain {
 protected:
  // createWindow() returns the inner widget, while the place on the screen belongs to the
  // QMdiSubWindow around it, hence the step to the parent. The result is null when no window was
  // made.
  QMdiSubWindow *open(int kind) {
    QWidget *w = window_->createWindow(kind);
    return w ? qobject_cast<QMdiSubWindow *>(w->parentWidget()) : nullptr;
  }
};

TEST_F(WindowPlaceTest, TheCardAndCustomerWindowsOpenWhereTheyWereClosed) {
  window_->show();
  // This store is a separate reader of the file the windows write to, so it needs reload() after
  // each close to see the new values.
  IniStore places(AppHome::winIniPath());
  QMdiSubWindow *veto = open(26);
  ASSERT_TRUE(veto);
  EXPECT_EQ(veto->geometry(), QRect(486, 90, 404, 430));  // its place before it was ever moved
  veto->close();

  for (const auto &[kind, section] : {std::pair{2, "TMdiCUpdKortti"}, {10, "TMdiCUpdAsi"}, {26, "TMdiCVeto"}}) {
    QMdiSubWindow *sub = open(kind);
    ASSERT_TRUE(sub) << section;
    // The four numbers all differ, so two keys swapped in the saving or the reading would show up.
    // The window is then opened again through sub, as the closed one must not be used any more.
    sub->setGeometry(30, 40, 700, 500);
    sub->close();
    places.reload();
    EXPECT_EQ(places.readInt(section, "FormLeft", -1), 30) << section;
    EXPECT_EQ(places.readInt(section, "FormTop", -1), 40) << section;
    EXPECT_EQ(places.readInt(section, "FormWidth", -1), 700) << section;
    EXPECT_EQ(places.readInt(section, "FormHeight", -1), 500) << section;
    sub = open(kind);
    EXPECT_EQ(sub->geometry(), QRect(30, 40, 700, 500)) << section;

    // Closed maximised: opens maximised, and the place it had before stays for later.
    sub->showMaximized();
    // FormLeft must still be 30 after this close. If the maximised geometry were saved instead,
    // the window would have no normal place to return to.
    sub->close();
    sub = open(kind);
    EXPECT_TRUE(sub->isMaximized()) << section;
    places.reload();
    EXPECT_EQ(places.readInt(section, "FormLeft", -1), 30) << section;
    sub->showNormal();
    sub->close();
  }
}

}  // namespace
