// The restore program's window over its core, offscreen. With PORVALI_SHOT_DIR
// set, each page is saved there as a picture.
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <gtest/gtest.h>

#include "arkivohome.h"
#include "revivocore.h"
#include "revivowindow.h"
#include "testsupport.h"

using namespace porvali;
using namespace porvali::backup::test;
using namespace porvali::restore;

// Builds a core and its window over a demo database and settings, then checks in turn what the log
// view takes in, how the input fields are named and masked, and how closing is decided. The steps
// share one window, so their order counts: the log check needs one line from before show() and one
// from after, and the accepted close comes last because it hides the window.
TEST(RevivoWindow, AsksBeforeClosingAndLogsOnlyWhenShown) {
  ArkivoHome home;
  home.makeDemoDatabase();
  home.writeFtpSettings("ftp.example.invalid", "", "vastaanottaja", "ftp-salainen", "zip-salainen");
  IniStore arkivoIni(home.file("Arkivo.ini"));
  IniStore porvaliIni(home.file("Porvali.ini"));
  IniStore winIni(home.file("PoWin.ini"));
  RevivoCore core(arkivoIni, porvaliIni, home.path());
  RevivoWindow window(core, winIni);
  ASSERT_TRUE(core.startUp());
  core.log("piilossa");
  window.show();
  core.log("näkyvissä");
  EXPECT_FALSE(window.logView()->toPlainText().contains("piilossa"));
  EXPECT_TRUE(window.logView()->toPlainText().contains("näkyvissä"));
  for (QLineEdit *e : window.findChildren<QLineEdit *>()) {
    if (e->accessibleName() == "Salasana" || e->accessibleName() == "Zip-salasana") {
      EXPECT_EQ(e->echoMode(), QLineEdit::Password);
    }
  }
  // Qt puts a line edit inside a spin box; those are left out, so the name is asked only of
  // free-standing fields.
  for (QWidget *w : window.findChildren<QWidget *>())
    if (qobject_cast<QLineEdit *>(w) && !qobject_cast<QAbstractSpinBox *>(w->parentWidget())) {
      EXPECT_FALSE(w->accessibleName().isEmpty());
    }

  const QString dir = qEnvironmentVariable("PORVALI_SHOT_DIR");
  // An empty directory name stops the loop before its first turn, so a run without it saves no
  // pictures.
  for (int i = 0; !dir.isEmpty() && i < window.pages()->count(); ++i) {
    window.pages()->setCurrentIndex(i);
    porvali::test::spin(50);
    EXPECT_TRUE(window.grab().save(QDir(dir).filePath("revivo-" + window.pages()->tabText(i).toLower() + ".png")));
  }

  int asked = 0;
  bool answer = false;
  // The question captures answer by reference, so changing the variable is enough to let the
  // second close through.
  window.setCloseQuestion([&] {
    ++asked;
    return answer;
  });
  window.close();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(window.isVisible());  // "Cancel" keeps it
  answer = true;
  window.close();
  EXPECT_FALSE(window.isVisible());
  winIni.reload();
  EXPECT_TRUE(winIni.contains("TfrmRevivo", "Top"));
}
