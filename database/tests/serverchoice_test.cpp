// The server-choice dialog (the build with windows only).
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "serverselectdialog.h"

using namespace porvali;
using namespace porvali::db;

TEST(ServerChoice, DialogFollowsTheRules) {
  ServerSelectionDialog dlg({"porvali@halli1", "porvali@halli2"});
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(), "Tietokantapalvelimen valinta");
  EXPECT_FALSE(dlg.selectButton()->isEnabled());
  dlg.accept();  // OK without a selection: the dialog stays open
  EXPECT_TRUE(dlg.isVisible());
  // The button follows the list's selection both ways: picking a row enables it, clearing the
  // selection disables it again.
  dlg.list()->setCurrentRow(0);
  EXPECT_TRUE(dlg.selectButton()->isEnabled());
  dlg.list()->clearSelection();
  EXPECT_FALSE(dlg.selectButton()->isEnabled());
  // Double-clicking a name presses the select button.
  QListWidgetItem *item = dlg.list()->item(1);
  dlg.list()->setCurrentItem(item);
  // No mouse is involved: the signal is emitted by hand, and the result is read straight after it.
  emit dlg.list()->itemDoubleClicked(item);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(dlg.core().chosen(), "porvali@halli2");
}

TEST(ServerChoice, ModalChooseCancelGivesNoName) {
  // choose() blocks until its dialog closes, so the timer must be set first. It fires while the
  // dialog is up and finds it among the top-level widgets, because the test holds no pointer to
  // it.
  QTimer::singleShot(50, [] {
    for (QWidget *w : QApplication::topLevelWidgets())
      if (auto *d = qobject_cast<ServerSelectionDialog *>(w)) d->reject();
  });
  EXPECT_FALSE(ServerSelectionDialog::choose({"a", "b"}).has_value());
}
