/*
 * Checks the message window, the progress meter and the LED by driving the real widgets and
 * reading back what they show. Questions that would block are answered from code, by a timer for
 * the modal dialog and by a replaced confirmAbort for the progress window.
 */
#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "led.h"
#include "msgdialog.h"
#include "pbar.h"
#include "testsupport.h"

using namespace porvali;

TEST(MessageDialog, SplitsAtBarsAndKeepsEmptyLines) {
  TfrmMsg dlg(QStringLiteral("Poistetaanko käyttäjä||admin / Pääkäyttäjä ?"));
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Viesti"));
  EXPECT_EQ(dlg.shownText().split(QLatin1Char('\n')), (QStringList{"Poistetaanko käyttäjä", "", "admin / Pääkäyttäjä ?"}));
  EXPECT_TRUE(dlg.okButton()->isDefault());
}

TEST(MessageDialog, OkAndCancel) {
  for (bool ok : {true, false}) {
    // The timer fires inside the event loop that exec starts below; activeModalWidget then finds
    // the dialog, which ShowMessageDialog does not hand out.
    QTimer::singleShot(0, [ok] {
      auto *dlg = qobject_cast<TfrmMsg *>(QApplication::activeModalWidget());
      ASSERT_NE(dlg, nullptr);
      ok ? dlg->accept() : dlg->reject();
    });
    EXPECT_EQ(ShowMessageDialog(QStringLiteral("Kysymys?")), ok);
  }
}

TEST(ProgressBar, PercentStepAndAbort) {
  ProgressMeter bar;
  bar.Min = 10;
  bar.Max = 10;
  bar.show();
  EXPECT_EQ(bar.percent(), 0);  // max = min
  // Max changes after show has put the position at 10; one step of 5 gives 15, and (15 - 10) * 100
  // / 20 is 25 percent.
  bar.Max = 30;
  bar.Increment = 5;
  EXPECT_TRUE(bar.step());
  EXPECT_EQ(bar.position(), 15);
  EXPECT_EQ(bar.percent(), 25);
  EXPECT_EQ(bar.form()->meter()->value(), 25);

  int asked = 0;
  bar.confirmAbort = [&] { return ++asked == 2; };  // first "No", then "Yes"
  bar.form()->abortButton()->click();
  EXPECT_FALSE(bar.aborted());
  EXPECT_TRUE(bar.form()->abortButton()->isEnabled());
  bar.form()->close();  // closing asks the same question
  EXPECT_TRUE(bar.aborted());
  EXPECT_FALSE(bar.form()->abortButton()->isEnabled());
  ASSERT_NE(bar.form(), nullptr);  // the window stays until Close
  EXPECT_FALSE(bar.step());
  EXPECT_EQ(bar.position(), 15);
  bar.close();
  EXPECT_EQ(bar.form(), nullptr);
}

TEST(ProgressBar, WithoutAbortHidesTheButton) {
  ProgressMeter bar;
  bar.AllowAbort = false;
  bar.show();
  // isHidden tells the button's own state, whatever the visibility of its window.
  EXPECT_TRUE(bar.form()->abortButton()->isHidden());
  bar.setCaption(QStringLiteral("Lasketaan"));
  EXPECT_EQ(bar.form()->windowTitle(), QStringLiteral("Lasketaan"));
  bar.close();
}

TEST(Led, ValueAndBlink) {
  ThhALed led;
  led.setInterval(20);
  EXPECT_EQ(led.shownColor(), led.FalseColor);
  led.setValue(true);
  EXPECT_EQ(led.shownColor(), led.TrueColor);
  EXPECT_TRUE(test::waitFor([&] { return led.shownColor() == led.FalseColor; }, 1000));  // blinks
  led.setBlink(false);
  EXPECT_EQ(led.shownColor(), led.TrueColor);
  // 60 is three times the interval of 20, so a blink still running would have time to show.
  test::spin(60);
  EXPECT_EQ(led.shownColor(), led.TrueColor);
  led.setValue(false);
  EXPECT_EQ(led.shownColor(), led.FalseColor);
}
