// The thin window over the bridge core: caption, log view, buttons and the
// close question.
#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "ini.h"
#include "pontexcore.h"
#include "pontexwindow.h"
#include "pty.h"
#include "testsupport.h"

using namespace porvali;
using porvali::test::waitFor;

namespace {

// Members are destroyed in reverse order, so the window goes before the ini store and core it was
// built on, and the core goes before the line and folder it uses. Keep the declaration order.
struct WindowSite {
  QTemporaryDir home;
  PtyPair line;
  std::unique_ptr<PontexCore> core;
  std::unique_ptr<IniStore> winIni;
  std::unique_ptr<PontexWindow> window;

  WindowSite() {
    PontexSettings s;
    s.serial.commPort = line.slavePath();
    s.logDir = home.path();
    core = std::make_unique<PontexCore>(s, WireCodec::defaultPassPhrase());
    core->start();
    winIni = std::make_unique<IniStore>(home.filePath("PoWin.ini"));
    window = std::make_unique<PontexWindow>(*core, *winIni);
  }
  QPushButton *button(const char *name) { return window->findChild<QPushButton *>(name); }
};

// Answers each question box with `button` while the returned timer lives;
// `shown` records the box's caption and text.
std::unique_ptr<QTimer> answerQuestion(QMessageBox::StandardButton button, QString *shown) {
  // The tested click does not return while the box is open, so the answer has to come from a timer
  // firing inside the box's own event loop. `shown` must outlive the timer, which writes through
  // it, and `button` must be one the box offers.
  auto poll = std::make_unique<QTimer>();
  QObject::connect(poll.get(), &QTimer::timeout, [button, shown] {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box) return;
    *shown = box->windowTitle() + "|" + box->text();
    box->button(button)->click();
  });
  poll->start(20);
  return poll;
}

}  // namespace

TEST(PontexWindow, CaptionLogViewAndClearButton) {
  WindowSite site;
  EXPECT_EQ(site.window->windowTitle(), "PontexServeri");
  site.window->restoreFromTray();
  EXPECT_TRUE(site.core->logLines().visible);
  site.core->AddLog("Kortti=123");
  EXPECT_TRUE(site.window->memo()->toPlainText().endsWith("> Kortti=123"));
  site.button("BBtnClear")->click();
  EXPECT_TRUE(site.window->memo()->toPlainText().isEmpty());
  EXPECT_TRUE(site.core->logLines().lines().isEmpty());
  site.window->showMinimized();
  // Polled, because the window state change may be handled only once events run.
  ASSERT_TRUE(waitFor([&] { return !site.core->logLines().visible; }));
}

TEST(PontexWindow, SuljeAsksFirstAndCancelKeepsTheProgramRunning) {
  WindowSite site;
  site.window->restoreFromTray();
  QString shown;
  auto answerer = answerQuestion(QMessageBox::Cancel, &shown);
  site.button("BBtnSulje")->click();
  EXPECT_EQ(shown, "Viesti|Suljetaanko Pontex-ohjelma ?\nTällöin korttien luku ei toimi!");
  EXPECT_TRUE(site.window->isVisible());
  EXPECT_TRUE(site.core->serialOpen());

  // The new timer is built before the assignment destroys the old one, but no events run in
  // between, so from here on only Ok is clicked.
  answerer = answerQuestion(QMessageBox::Ok, &shown);
  site.button("BBtnSulje")->click();
  EXPECT_FALSE(site.window->isVisible());
  EXPECT_FALSE(site.core->serialOpen());
  // A new IniStore on the same path shows that closing put the window position into the file, not
  // just into the store the window holds.
  EXPECT_TRUE(IniStore(site.home.filePath("PoWin.ini")).contains("TfrmPontex", "Left"));
}

TEST(PontexWindow, CloseWithoutQuestionShowsNoBox) {
  WindowSite site;
  site.window->restoreFromTray();
  QString shown;
  auto answerer = answerQuestion(QMessageBox::Cancel, &shown);  // would keep it open if a box came
  site.window->closeWithoutQuestion();
  EXPECT_FALSE(site.window->isVisible());
  EXPECT_TRUE(shown.isEmpty());
}
