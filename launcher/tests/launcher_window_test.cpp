// The launcher's window over its core.
#include <QCheckBox>
#include <QListWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "launchercore.h"
#include "launcherwindow.h"
#include "testsupport.h"

using namespace porvali;
using porvali::test::waitFor;

TEST(LauncherWindow, TicksTheListAndKeepsOnTopByChoice) {
  QTemporaryDir dir;
  LauncherCore core({{"Tosi", "true", 0, ""}, {"Puuttuu", dir.filePath("none"), 0, ""}});
  LauncherWindow w(core);
  w.show();
  EXPECT_EQ(w.windowTitle(), "Startela");
  ASSERT_EQ(w.checkList()->count(), 2);
  EXPECT_EQ(w.checkList()->item(0)->text(), "Tosi");
  EXPECT_EQ(w.checkList()->item(0)->checkState(), Qt::Unchecked);
  EXPECT_FALSE(w.checkList()->item(0)->flags() & Qt::ItemIsUserCheckable);
  EXPECT_TRUE(w.alwaysOnTop()->isChecked());
  EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
  w.alwaysOnTop()->setChecked(false);
  EXPECT_FALSE(w.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(w.isVisible());

  bool finished = false;
  QObject::connect(&core, &LauncherCore::finished, [&] { finished = true; });
  core.start();
  ASSERT_TRUE(waitFor([&] { return finished; }, 5000));
  EXPECT_EQ(w.checkList()->item(0)->checkState(), Qt::Checked);
  EXPECT_EQ(w.checkList()->item(1)->checkState(), Qt::Unchecked);
}
