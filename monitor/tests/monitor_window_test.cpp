// The monitor's window over its core.
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "fakebus.h"
#include "ini.h"
#include "monitorcore.h"
#include "monitorwindow.h"
#include "testsupport.h"

using namespace porvali;
using porvali::test::FakeBusServer;
using porvali::test::waitFor;

TEST(MonitorWindow, ButtonsDriveTheCoreAndTheListsFollow) {
  FakeBusServer srv;
  QTemporaryDir dir;
  IniStore winIni(dir.filePath("PoWin.ini"));
  MonitorSettings settings;
  settings.use = true;
  settings.port = srv.port();
  MonitorCore core(settings, WireCodec::defaultPassPhrase());
  {
    MonitorWindow w(core, winIni);
    w.show();
    EXPECT_EQ(w.windowTitle(), "Viestien etäseuranta");
    for (const char *b :
         {"Kytke", "Tyhjennä", "Yhteydet", "Sulje", "Pyydä logi", "Log On", "Log Off", "Tyhjennä logi", "Näytä logi"})
      ASSERT_NE(w.button(b), nullptr) << b;
    EXPECT_EQ(w.nameEdit()->text(), "Snoopra");
    EXPECT_FALSE(w.toBox()->isEditable());

    w.nameEdit()->setText("SnoopraW");
    w.button("Kytke")->click();
    ASSERT_TRUE(waitFor([&] { return srv.received.contains("Moi^-^SnoopraW^-^0^KRUVE^"); }));
    w.button("Yhteydet")->click();
    ASSERT_TRUE(waitFor([&] { return srv.received.size() == 2; }));
    srv.send("Server^SnoopraW^Nuntio01^-^0^<Tessera01> 127.0.0.1:9^");
    srv.send("Server^SnoopraW^Nuntio01^-^0^-- Visoro02-->Nuntio02^");
    ASSERT_TRUE(waitFor([&] { return w.connectionList()->count() == 2; }));
    EXPECT_EQ(w.toBox()->count(), 2);
    w.toBox()->setCurrentText("Visoro02");
    w.button("Log On")->click();
    ASSERT_TRUE(waitFor([&] { return srv.received.contains("Log^Visoro02^SnoopraW^-^0^On^ShowLog^"); }));
    EXPECT_TRUE(w.logView()->toPlainText().contains("Snd: Log^Visoro02^SnoopraW^-^0^On^ShowLog^"));

    for (int i = 0; i < 450; ++i) core.log(QStringLiteral("filler %1").arg(i));
    EXPECT_EQ(w.logView()->toPlainText(), core.messageLog().join('\n'));  // the view follows the drops
    w.button("Tyhjennä")->click();
    EXPECT_TRUE(w.logView()->toPlainText().isEmpty());
    w.move(33, 44);
    w.button("Sulje")->click();
  }
  winIni.reload();
  EXPECT_EQ(winIni.readInt("TFrmViestiSeuranta", "Left", -1), 33);
  EXPECT_FALSE(core.client().isConnected());
}
