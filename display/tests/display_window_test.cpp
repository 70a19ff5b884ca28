// The follow-up display's window over its core, and the program itself.
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "displaycore.h"
#include "displaylook.h"
#include "displaytests.h"
#include "displaywindow.h"
#include "ini.h"
#include "testsupport.h"
#include "windowmsg.h"

using namespace porvali;
using porvali::test::quick;
using porvali::test::show;
using porvali::test::waitFor;

// These tests drive a follow-up display window in-process and as a separate program. In the
// in-process tests a DisplayCore receives messages, the DisplayWindow built over it shows them in
// labels, and the look goes through an IniStore on PoWin.ini in a temporary folder. Core and store
// are declared before the window because it works on both. Closing the window is what writes the
// look, so the tests check the stored values only after a close.
TEST(DisplayWindow, ShowsTheCoreAndKeepsItsLookInPoWin) {
  QTemporaryDir dir;
  IniStore winIni(dir.filePath("PoWin.ini"));
  DisplayCore core(quick(false), WireCodec::defaultPassPhrase());
  {
    // The inner scope destroys this window before the file is read back, so the second window
    // below can get the look only from the store.
    DisplayWindow w(core, winIni);
    w.resize(640, 200);
    w.show();
    ASSERT_TRUE(waitFor([&] { return w.isVisible(); }));
    EXPECT_EQ(w.windowTitle(), "Seurantanäyttö");
    EXPECT_EQ(w.label(0)->text(), DisplayCore::kSampleName);
    core.handleMessage(show("<b>Anna</b>", "Yritys", ""));
    EXPECT_EQ(w.label(0)->text(), "<b>Anna</b>");
    EXPECT_EQ(w.label(0)->textFormat(), Qt::PlainText);  // names never become markup
    // The second field is filled and the remark is empty, so label 1 shows while label 2 stays
    // hidden.
    EXPECT_TRUE(w.label(1)->isVisible());
    EXPECT_FALSE(w.label(2)->isVisible());
    EXPECT_EQ(w.label(0)->height(), 37);

    // A label dropped on the background moves there.
    w.dropLabelAt(2, QPoint(40, 90));
    // The width runs from the drop point to 10 pixels before the right edge: left 40 plus 10 gives
    // the 50, so a background 640 wide leaves 590.
    EXPECT_EQ(w.label(2)->geometry(), QRect(40, 90, w.background()->width() - 50, 37));

    w.setBackgroundColor(QColor("#008000"));
    w.setTextColor(QColor("#ffff00"));
    QFont f("DejaVu Sans");
    f.setPixelSize(31);
    w.setLabelFont(f);
    w.close();  // saves the look
  }
  winIni.reload();
  const DisplayLook look = DisplayLook::load(winIni);
  EXPECT_EQ(look.background, QColor("#008000"));
  EXPECT_EQ(look.textColor, QColor("#ffff00"));
  EXPECT_EQ(look.labels[2].left, 40);
  EXPECT_EQ(look.labels[2].top, 90);
  // The font was set once for the window, and label 1 stands for the labels that were not touched
  // otherwise.
  EXPECT_EQ(look.labels[1].font.pixelSize(), 31);
  // This window is never shown: the stored position and colour must already be applied when the
  // constructor returns.
  DisplayWindow again(core, winIni);
  EXPECT_EQ(again.label(2)->geometry().topLeft(), QPoint(40, 90));
  EXPECT_EQ(again.background()->palette().color(QPalette::Window), QColor("#008000"));
}

TEST(DisplayWindow, LogMenuShowsTheLinkLogAndFullScreenToggles) {
  QTemporaryDir dir;
  IniStore winIni(dir.filePath("PoWin.ini"));
  DisplayCore core(quick(false), WireCodec::defaultPassPhrase());
  DisplayWindow w(core, winIni);
  w.show();
  QStringList items;
  // Separators are left out of the comparison, but the triggers below index the raw action list,
  // so no separator may come before the first two entries.
  for (QAction *a : w.menu()->actions())
    if (!a->isSeparator()) items << a->text();
  EXPECT_EQ(items, QStringList({"Logi", "Tyhjennä logi", "Font", "Fontiväri", "Taustaväri", "Koko näyttö", "Sulje"}));
  EXPECT_FALSE(w.logView()->isVisible());
  w.menu()->actions()[0]->trigger();
  EXPECT_TRUE(w.logView()->isVisible());
  // A tab, character 9, must appear in the log as the readable text [9].
  core.log(QString("Rcv: a") + QChar(9) + "b");
  EXPECT_TRUE(w.logView()->toPlainText().contains("Rcv: a[9]b"));
  w.menu()->actions()[1]->trigger();
  EXPECT_TRUE(w.logView()->toPlainText().isEmpty());

  w.resize(500, 180);
  w.setFullScreenMode(true);
  // The state flag can change before the new size arrives, so the wait asks for both; the width
  // checks below need the final layout.
  ASSERT_TRUE(waitFor([&] { return w.isFullScreen() && w.background()->width() > 500; }));
  // Full screen the labels reach across the screen; the stored widths stay.
  EXPECT_EQ(w.label(0)->width(), w.background()->width() - w.look().labels[0].left - 10);
  EXPECT_EQ(w.look().labels[0].width, 600);
  // sendEvent delivers at once and does not take ownership, so the event can live on the stack and
  // the window needs no keyboard focus.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &escape);  // Escape leaves full screen
  ASSERT_TRUE(waitFor([&] { return !w.isFullScreen(); }));
  EXPECT_FALSE(w.look().fullScreen);
  EXPECT_EQ(w.label(0)->width(), 600);
}

// Renders the display with a name on it; PORVALI_SCREENSHOT=<file> keeps the picture.
TEST(DisplayWindow, RendersWhiteNameOnBlue) {
  QTemporaryDir dir;
  IniStore winIni(dir.filePath("PoWin.ini"));
  DisplaySettings s = quick(false);
  DisplayCore core(s, WireCodec::defaultPassPhrase());
  DisplayWindow w(core, winIni);
  w.resize(640, 180);
  w.show();
  core.handleMessage(show("Anna Asiakas", "Kuntosali Oy", "Muista kausikortti"));
  ASSERT_TRUE(waitFor([&] { return w.isVisible(); }));
  // The name was set just before, as quick() lets it stay for one second only.
  const QImage img = w.grab().toImage();
  ASSERT_FALSE(img.isNull());
  if (!qEnvironmentVariableIsEmpty("PORVALI_SCREENSHOT")) img.save(qEnvironmentVariable("PORVALI_SCREENSHOT"));
  // The store starts empty, so this corner pixel, clear of the text, shows the default background.
  EXPECT_EQ(img.pixelColor(img.width() - 2, img.height() - 2), QColor(Qt::blue));
  // Only pure white pixels count, not the blended edges of the letters, and the low limit of 100
  // leaves room for different fonts.
  int white = 0;
  const QRect nameBox = w.label(0)->geometry();
  for (int y = nameBox.top(); y <= nameBox.bottom(); ++y)
    for (int x = nameBox.left(); x <= nameBox.right(); ++x)
      if (img.pixelColor(x, y) == QColor(Qt::white)) ++white;
  EXPECT_GT(white, 100);  // the name is drawn
}

// The program itself: owns its caption, and the close message saves its look.
TEST(VisoroProgram, CloseMessageEndsItAndSavesTheLook) {
  // The program is found by its caption alone, so with another display open the close message
  // could reach the wrong window.
  if (WindowExists(DisplayCore::kCaption)) GTEST_SKIP() << "a follow-up display already runs here";
  QTemporaryDir dir;
  QProcess visoro;
  visoro.start(VISORO_EXE, {"--home", dir.path()});
  ASSERT_TRUE(visoro.waitForStarted());
  ASSERT_TRUE(waitFor([&] { return WindowExists(DisplayCore::kCaption); }));
  EXPECT_TRUE(PostWindowMessage(DisplayCore::kCaption, WindowMsg::Close));
  ASSERT_TRUE(waitFor([&] { return visoro.state() == QProcess::NotRunning; }));
  EXPECT_EQ(visoro.exitCode(), 0);
  // The file is opened only after the process has ended, when the look has been written.
  IniStore winIni(dir.filePath("PoWin.ini"));
  EXPECT_EQ(winIni.readString("TfrmVisoroMain", "Color"), "#0000ff");
  EXPECT_TRUE(QString::fromUtf8(visoro.readAllStandardOutput()).isEmpty());  // the log stays in the window
}
