// The label window from the menu: which fields the card choice enables, the
// output boxes that exclude each other, and "Muodosta" giving the label sheet
// to print or the written file to the file viewer.
#include <QCheckBox>
#include <QDateEdit>
#include <QFile>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include "customerreportwindows.h"
#include "fileviewer.h"
#include "mainwindow.h"
#include "shellfixture.h"
#include "table.h"
#include "testsupport.h"
#include "values.h"

using namespace porvali;

namespace {

// Seeds a database with two customers, logs an admin in through the main window and opens the
// label window from its menu action, so each test starts with that window ready.
class CustomerLabelWindowTest : public test::ShellHome {
 protected:
  void SetUp() override {
    ShellHome::SetUp();
    addUser("admin", "Kaarna-2026", true);
    add("ASIRYHMA", {{"Koodi", "AIK"}, {"Selite", "Aikuinen"}});
    add("ASIAKAS", {{"AsNo", db::storedNumber("7")},
                    {"AsNimi", "Virtanen Aino"},
                    {"AsRyhma", "AIK"},
                    {"PostiNo", "40100"},
                    {"PostiToimiPaikka", "JYVÄSKYLÄ"},
                    {"Email1", "aino@example.fi"}});
    // This customer has no AsRyhma, unlike the first. A run without a group choice takes both
    // customers, while ticking the group "AIK" leaves only customer 7.
    add("ASIAKAS", {{"AsNo", db::storedNumber("8")},
                    {"AsNimi", "Ääri Öllö"},
                    {"PostiNo", "40100"},
                    {"PostiToimiPaikka", "JYVÄSKYLÄ"},
                    {"Email1", "ollo@example.fi"}});
    main_ = std::make_unique<MainWindow>(*ini_);
    // Message titles are collected in told_ instead of being shown in a box, which would stop the
    // test. An empty told_ at the end therefore means that nothing was reported.
    main_->infoBox = [this](const QString &t, const QString &) { told_ << t; };
    main_->errorBox = [this](const QString &t, const QString &) { told_ << t; };
    // The prompt must be in place before loginOrLogoff(), which asks it for the credentials.
    main_->setLoginPrompt([](const QString &) -> std::optional<Credentials> { return Credentials{"admin", "Kaarna-2026"}; });
    QString error;
    ASSERT_TRUE(main_->start(&error)) << error.toStdString();
    main_->loginOrLogoff();
    main_->action("mnuAsiakastarrat")->trigger();
    window_ = main_->mdiArea()->findChild<CustomerLabelWindow *>();
    ASSERT_NE(window_, nullptr);
  }
  void add(const QString &table, const QList<QPair<QString, QVariant>> &values) {
    db::Table t(*db_, table);
    db::Row r = t.newRow();
    for (const auto &[f, v] : values) r.set(f, v);
    t.append(r);
  }
  template <typename W>
  W *child(const char *name) {
    return window_->findChild<W *>(QString::fromLatin1(name));
  }

  std::unique_ptr<MainWindow> main_;
  // Not owned: the window is found among the children of main_'s MDI area, so it must not be
  // deleted here or used after main_ is gone.
  CustomerLabelWindow *window_ = nullptr;
  QStringList told_;
};

TEST_F(CustomerLabelWindowTest, CardChoiceAndOutputBoxes) {
  EXPECT_EQ(window_->windowTitle(), "Asiakastarrojen tulostus");
  auto *places = child<QListWidget>("ChkLBPaikat");
  auto *lastVisit = child<QDateEdit>("EdtKaytyAlkaen");
  EXPECT_FALSE(places->isEnabled());
  EXPECT_FALSE(lastVisit->isEnabled());
  child<QRadioButton>("RBVoimassa")->setChecked(true);
  EXPECT_TRUE(places->isEnabled());
  EXPECT_TRUE(lastVisit->isEnabled());

  QCheckBox *file = window_->box("ChkBoxTiedostoon"), *phone = window_->box("ChkBoxPuhelin"),
            *letter = window_->box("ChkBoxeKirje"), *email = window_->box("ChkBoxEmail");
  // The order of the ticks matters. File and phone go on first so that the email tick has
  // something to clear, and the letter is ticked while email is still on.
  file->setChecked(true);
  phone->setChecked(true);
  email->setChecked(true);  // clears the plain file and the phone, and disables the phone
  EXPECT_FALSE(file->isChecked());
  EXPECT_FALSE(phone->isChecked());
  EXPECT_FALSE(phone->isEnabled());
  letter->setChecked(true);
  EXPECT_FALSE(email->isChecked());
  file->setChecked(true);  // clears the eKirje boxes, enables the phone
  EXPECT_FALSE(letter->isChecked());
  EXPECT_TRUE(phone->isEnabled());
  // Every check box, date field and list needs an accessible name; a new one without it fails here
  // with its object name in the message.
  for (QWidget *w : window_->findChildren<QWidget *>())
    if (qobject_cast<QCheckBox *>(w) || qobject_cast<QDateEdit *>(w) || qobject_cast<QListWidget *>(w)) {
      EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
    }
}

TEST_F(CustomerLabelWindowTest, MuodostaPrintsLabelsOrShowsTheFile) {
  std::optional<reports::Report> shown;
  // The report is copied out of the callback, so it can be examined after the click has returned.
  main_->showReport = [&](const reports::Report &r) { shown = r; };
  window_->buildButton()->click();
  // Runs the event loop for a moment, so work left for it by the click is done before the result
  // is checked.
  QTest::qWait(50);
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->layout, reports::PageLayout::Labels);
  ASSERT_EQ(shown->rows.size(), 2);
  EXPECT_EQ(shown->rows[1][0].toString(), "Ääri Öllö");

  window_->box("ChkBoxEmail")->setChecked(true);
  auto *groups = child<QListWidget>("ChkLBAsiakasryhmat");
  // The database has one customer group, so item 0 is "AIK". Only customer 7 belongs to it, which
  // gives one address in the file and one EMAILOS row.
  groups->item(0)->setCheckState(Qt::Checked);
  window_->buildButton()->click();
  QTest::qWait(50);
  const QString list = QDir(dir_.path()).filePath("eKirje.eMail");
  EXPECT_EQ(main_->fileViewer()->fileName(), list);
  QFile f(list);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("aino@example.fi\r\n"));
  // Only the first of the two key fields is given, so this counts all the addresses stored under
  // "Ryhma01".
  EXPECT_EQ(db::Table(*db_, "EMAILOS").count("eMRyhma;eMail", {"Ryhma01"}), 1);
  EXPECT_TRUE(told_.isEmpty()) << told_.join("\n").toStdString();
}

}  // namespace
