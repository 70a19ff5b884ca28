// The visit report from the menu: the selection window's defaults, the card
// field, and "Muodosta" through the main window's report timer to the report.
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "clock.h"
#include "localize.h"
#include "mainwindow.h"
#include "reportwindows.h"
#include "shellfixture.h"
#include "table.h"
#include "testsupport.h"
#include "texthelpers.h"

using namespace porvali;

namespace {

// Seeds one customer with one card and two visits today, with the defaults the selection window
// reads from the ini file. loggedIn() then gives a main window over that home, with its error
// texts gathered in errors_.
class ReportWindowTest : public test::ShellHome {
 protected:
  void SetUp() override {
    ShellHome::SetUp();
    addUser("admin", "Kaarna-2026", true);
    // A position counted from zero: 1 picks OPI, the second group. The customer below belongs to
    // AIK, so a report made with this default would leave him out.
    ini_->writeString("Defaults", "CustomerGroup", "1");
    ini_->writeString("Defaults", "CompanyNumbers", "1234");
    // Counted from one: in 0000000012340001 eight zeros come first and the company number 1234
    // begins at the ninth digit.
    ini_->writeString("Defaults", "CompanyNumberPosition", "9");
    add("PANIMI", {{"Koodi", "SALI1"}, {"Selite", "Kuntosali"}});
    add("ASIRYHMA", {{"Koodi", "AIK"}, {"Selite", "Aikuinen"}});
    add("ASIRYHMA", {{"Koodi", "OPI"}, {"Selite", "Opiskelija"}});
    add("ASIAKAS", {{"AsNo", KeyNumber("7")}, {"AsNimi", "Virtanen Aino"}, {"AsRyhma", "AIK"}});
    add("KORTTI", {{"KorttiNro", "0000000012340001"}, {"KorttiLyh", "1234/0001"}, {"AsNo", KeyNumber("7")}});
    // The loop value serves both as the minute and as TapVara, giving visits at 10:01 and 10:03
    // with quantities 1 and 3, which sum to 4 in the report.
    for (int quantity : {1, 3})
      add("TILASTO", {{"TapPvm", Clock::today()},
                      {"TapAika", QTime(10, quantity)},
                      {"TapPaikka", "SALI1"},
                      {"TapKortti", "0000000012340001"},
                      {"TapAsiNro", KeyNumber("7")},
                      {"TapTyyppi", 1},
                      {"TapNode", "11"},
                      {"TapVara", quantity}});
  }
  // The Localizer defaults are static and outlive the test, so they are put back for the next one.
  void TearDown() override { Localizer::setDefaults(nullptr, QStringLiteral("FIN")); }
  void add(const QString &table, const QList<QPair<QString, QVariant>> &values) {
    db::Table t(*db_, table);
    db::Row r = t.newRow();
    for (const auto &[f, v] : values) r.set(f, v);
    t.append(r);
  }
  // The message callbacks and the login prompt are set before start() and the login, so that no
  // dialog waits for a user. The window is handed to the test body, which destroys it before the
  // fixture's ini_ and db_ go.
  std::unique_ptr<MainWindow> loggedIn() {
    auto w = std::make_unique<MainWindow>(*ini_);
    w->errorBox = [this](const QString &t, const QString &) { errors_ << t; };
    w->infoBox = [](const QString &, const QString &) {};
    w->setLoginPrompt([](const QString &) -> std::optional<Credentials> { return Credentials{"admin", "Kaarna-2026"}; });
    QString error;
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed start is recorded
    // and the function goes on.
    EXPECT_TRUE(w->start(&error)) << error.toStdString();
    w->loginOrLogoff();
    return w;
  }
  QStringList errors_;
};

TEST_F(ReportWindowTest, MuodostaRunsTheReportAfterTheWindowHasGone) {
  auto w = loggedIn();
  QList<reports::Report> shown;
  w->showReport = [&](const reports::Report &r) { shown << r; };
  w->action("mnuKayntiraportti")->trigger();
  auto *sel = w->mdiArea()->findChild<VisitReportWindow *>();
  ASSERT_NE(sel, nullptr);
  // Checks that each input field has a name for screen readers. Combo boxes and date fields
  // contain a line edit of their own, and those inner ones are passed over because the outer field
  // carries the name.
  for (QWidget *field : sel->findChildren<QWidget *>())
    if (qobject_cast<QComboBox *>(field) || qobject_cast<QLineEdit *>(field) || qobject_cast<QDateEdit *>(field))
      if (!field->parent()->inherits("QComboBox") && !field->parent()->inherits("QAbstractSpinBox")) {
        EXPECT_FALSE(field->accessibleName().isEmpty()) << field->objectName().toStdString();
      }

  // CustomerGroup 1: the second group of the list until the user clears it.
  EXPECT_EQ(sel->groupBox()->currentText(), "Opiskelija");
  EXPECT_EQ(sel->criteria().group, "OPI");
  EXPECT_EQ(sel->fromEdit()->date(), Clock::today());
  // Clears the default group; with OPI still chosen, the AIK customer's visits would not reach the
  // report.
  sel->groupBox()->setCurrentIndex(0);

  // The card as typed becomes the stored full number.
  sel->cardEdit()->setText("A1234/0001");
  // Called directly instead of by leaving the field. The leading letter is dropped, and 1234/0001
  // becomes 1234 and 0001 behind eight zeros.
  sel->normaliseCard();
  EXPECT_EQ(sel->cardEdit()->text(), "0000000012340001");

  sel->placeBox()->setCurrentIndex(sel->placeBox()->findData("SALI1"));
  sel->modeButton(reports::VisitMode::PerCustomer)->setChecked(true);
  sel->buildButton()->click();
  // The click only asks for the report, and a timer builds it later, so the event loop must run
  // here for up to three seconds. The selection window closes meanwhile, so sel must not be used
  // after this point.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 3000));
  EXPECT_TRUE(w->mdiArea()->subWindowList().isEmpty());  // the selection window closed first
  ASSERT_EQ(shown.size(), 1);
  const reports::Report &r = shown[0];
  EXPECT_EQ(r.criteriaLines.value(0), "Summattu asiakkaittain");
  ASSERT_EQ(r.rows.size(), 1);
  EXPECT_EQ(r.rows[0].value(1), "Virtanen Aino");
  // Quantities 1 and 3 of the same customer are summed into one row: 4.
  EXPECT_EQ(r.rows[0].value(5), 4);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join("\n").toStdString();
}

// Packs the criteria into a request and unpacks them again. The text fields have different values,
// so two that changed places on the way would be noticed.
TEST_F(ReportWindowTest, TheRequestCarriesEveryCriterion) {
  reports::VisitCriteria c;
  c.mode = reports::VisitMode::PerDay;
  c.from = QDate(2026, 1, 2);
  c.to = QDate(2026, 1, 31);
  c.place = "SALI1";
  c.customer = KeyNumber("7");
  c.card = "0000000012340001";
  c.group = "OPI";
  c.classCode = "HARR";
  c.subclassCode = "UINTI";
  const ReportRequest r = VisitRequest(c);
  EXPECT_EQ(r.kind, 5);
  const reports::VisitCriteria back = VisitCriteriaOf(r);
  EXPECT_EQ(back.mode, c.mode);
  EXPECT_EQ(QStringList({back.place, back.customer, back.card, back.group, back.classCode, back.subclassCode}),
            QStringList({c.place, c.customer, c.card, c.group, c.classCode, c.subclassCode}));
  EXPECT_EQ(back.from, c.from);
  EXPECT_EQ(back.to, c.to);
}

}  // namespace

namespace {

TEST_F(ReportWindowTest, DeletionWindowStopsBetweenBatchesAndRestoresItsButtons) {
  // One transaction spares a commit for each of the 1200 rows. The remainder i % 3 spreads them
  // evenly, 400 on each of 1, 2 and 3 January, and the seconds keep their times apart.
  inTransaction(*db_, [&] {
    for (int i = 0; i < 1200; ++i)
      add("TILASTO", {{"TapPvm", QDate(2025, 1, 1 + i % 3)},
                      {"TapAika", QTime(0, 0).addSecs(i)},
                      {"TapPaikka", "SALI1"},
                      {"TapKortti", "C"},
                      {"TapAsiNro", KeyNumber("7")},
                      {"TapTyyppi", 1},
                      {"TapNode", "11"}});
  });
  // Opened after the rows are in, because the deletion window takes its first date from the oldest
  // visit when it is created.
  auto w = loggedIn();
  auto *del = qobject_cast<StatisticsDeletionWindow *>(w->createWindow(37));
  ASSERT_NE(del, nullptr);
  EXPECT_EQ(del->fromEdit()->date(), QDate(2025, 1, 1));  // the oldest visit's day
  EXPECT_FALSE(del->stopButton()->isEnabled());
  del->toEdit()->setDate(QDate(2025, 1, 2));
  bool buttonsDuringRun = false;
  // The worker waits at its first report until the stop click has been seen.
  del->job().workerHook = [](admin::JobControl &c) { c.waitForStop(30000); };
  del->onProgress = [&](int) {
    // The state of the buttons is read before the click below, as the stop itself may change it.
    // The click also needs the stop button enabled, since a disabled button ignores click().
    buttonsDuringRun = del->stopButton()->isEnabled() && !del->deleteButton()->isEnabled() &&
                       !del->closeButton()->isEnabled();
    del->stopButton()->click();
  };
  del->deleteButton()->click();
  test::waitForJob(del->job());
  EXPECT_TRUE(buttonsDuringRun);
  // 1 and 2 January hold 800 visits; one batch of 500 went before the stop.
  EXPECT_EQ(db::Table(*db_, "TILASTO").count(), 700 + 2);  // + the fixture's two of today
  // 500 of 800 visits is 62.5 per cent, shown rounded up to 63.
  EXPECT_EQ(del->meter()->value(), 63);
  EXPECT_TRUE(del->deleteButton()->isEnabled());
  EXPECT_TRUE(del->closeButton()->isEnabled());
  EXPECT_FALSE(del->stopButton()->isEnabled());
  // Run again to the end: the rest of the range goes, 3 January stays.
  del->onProgress = nullptr;
  // Both hooks are taken off before the second run; otherwise it would wait for a stop and be
  // stopped again at its first report. The 300 visits left in the range then go, and the meter
  // reaches 100.
  del->job().workerHook = nullptr;
  del->deleteButton()->click();
  test::waitForJob(del->job());
  EXPECT_EQ(db::Table(*db_, "TILASTO").count(), 400 + 2);
  EXPECT_EQ(del->meter()->value(), 100);
}

TEST_F(ReportWindowTest, DeletionIsRefusedToAUserWithoutTheRight) {
  addUser("pekka", "oikea", false);
  add("TILASTO", {{"TapPvm", QDate(2025, 1, 1)},
                  {"TapAika", QTime(8, 0)},
                  {"TapPaikka", "SALI1"},
                  {"TapKortti", "C"},
                  {"TapAsiNro", KeyNumber("7")},
                  {"TapTyyppi", 1},
                  {"TapNode", "11"}});
  auto w = std::make_unique<MainWindow>(*ini_);
  w->errorBox = [](const QString &, const QString &) {};
  w->setLoginPrompt([](const QString &) -> std::optional<Credentials> { return Credentials{"pekka", "oikea"}; });
  QString error;
  ASSERT_TRUE(w->start(&error));
  w->loginOrLogoff();
  EXPECT_FALSE(w->action("mnuTilastonPoisto")->isEnabled());
  // The menu item is disabled for this user, so the window is created directly to show that the
  // deletion itself is refused too.
  auto *del = qobject_cast<StatisticsDeletionWindow *>(w->createWindow(37));
  ASSERT_NE(del, nullptr);
  QStringList shown;
  del->showError = [&](const QString &t) { shown << t; };
  del->deleteButton()->click();
  // Returns at once if the refusal came before a job was started, so the test does not depend on
  // where the right is checked.
  test::waitForJob(del->job());
  EXPECT_EQ(shown, QStringList({"Vain pääkäyttäjä voi poistaa tilastotapahtumia."}));
  EXPECT_EQ(db::Table(*db_, "TILASTO").count(), 1 + 2);  // the fixture's two visits and this one
}

}  // namespace
