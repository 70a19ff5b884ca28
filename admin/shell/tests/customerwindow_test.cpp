// The customer window, the agreed contacts list and the last-card view as the
// main window opens them: the hand-over from the list to the register, the
// customer's pages, and the view following the card server's message.
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>

#include "clock.h"
#include "customerwindow.h"
#include "followwindows.h"
#include "param.h"
#include "shellfixture.h"
#include "table.h"
#include "testsupport.h"
#include "values.h"
#include "windowmsg.h"

using namespace porvali;

namespace {

// Adds table rows directly through the database, so each test sets up just the customers, classes
// and cards it needs before it opens a window.
class CustomerWindows : public test::LoggedInMain {
 protected:
  void add(const QString &table, const QList<QPair<QString, QVariant>> &values) {
    db::Table t(*db_, table);
    db::Row r = t.newRow();
    for (const auto &[f, v] : values) r.set(f, v);
    t.append(r);
  }
  // Customer numbers go through db::storedNumber here and in every later lookup. A key built from
  // the plain text "5" might not match the stored form.
  void customer(const char *no, const char *name) {
    add("ASIAKAS", {{"AsNo", db::storedNumber(no)}, {"AsNimi", QString::fromUtf8(name)}});
  }
};

TEST_F(CustomerWindows, PagesNeedACustomerAndEveryFieldIsNamed) {
  customer("5", "Korhonen Eino");
  auto *w = qobject_cast<CustomerWindow *>(window_->createWindow(10));
  ASSERT_TRUE(w);
  QTabWidget *tabs = w->pages();
  ASSERT_EQ(tabs->count(), 7);
  EXPECT_EQ(tabs->tabText(0), "Perustiedot");
  // Starts from 1 because the first page, "Perustiedot", is where a customer is chosen or entered;
  // the other six wait until one is loaded.
  for (int i = 1; i < tabs->count(); ++i) EXPECT_FALSE(tabs->isTabEnabled(i)) << tabs->tabText(i).toStdString();
  // Names beginning with "qt_" belong to Qt's own inner widgets, such as the line edit inside a
  // spin box, so they are left out of the check.
  for (QWidget *child : w->findChildren<QWidget *>())
    if ((qobject_cast<QLineEdit *>(child) || qobject_cast<QTableWidget *>(child)) &&
        !child->objectName().startsWith("qt_")) {
      EXPECT_FALSE(child->accessibleName().isEmpty()) << child->objectName().toStdString();
    }

  w->openCustomer("5");
  EXPECT_TRUE(w->editor().loaded());
  for (int i = 1; i < tabs->count(); ++i) EXPECT_TRUE(tabs->isTabEnabled(i));
  EXPECT_FALSE(w->findChild<QPushButton *>("BBtnUusiNumero")->isEnabled());
  w->clearScreen();
  EXPECT_FALSE(tabs->isTabEnabled(1));

  // "Uusi asiakasnumero" while the number is empty takes the counter's next number.
  db::WriteParamInt(*db_, "AsiNo", 41);
  // The counter holds the last number given: from 41 the button gives 42. The number only fills
  // the field, so the editor still reports no loaded customer.
  w->findChild<QPushButton *>("BBtnUusiNumero")->click();
  EXPECT_EQ(w->editor().value("AsNo"), "42");
  EXPECT_FALSE(w->editor().loaded());
}

TEST_F(CustomerWindows, AContactPersonSavedOnItsPageAndTheClassificationTicks) {
  customer("5", "Korhonen Eino");
  // Monivalinta false allows one ticked item in the class, so ticking the second item must clear
  // the first.
  add("LUOKAT01", {{"Koodi", "IKA"}, {"Selite", QString::fromUtf8("Ikäryhmä")}, {"Monivalinta", false}});
  add("LUOKAT02", {{"Luokka01", "IKA"}, {"Koodi", "NUORI"}, {"Selite", "Alle 25"}});
  add("LUOKAT02", {{"Luokka01", "IKA"}, {"Koodi", "SENIO"}, {"Selite", "Yli 65"}});
  auto *w = qobject_cast<CustomerWindow *>(window_->createWindow(10));
  w->openCustomer("5");
  // In the window's own tree the classes are the top-level items and their choices the children.
  // The chooser dialog has one more level, a common root above the classes.
  QTreeWidgetItem *cls = w->classTree()->topLevelItem(0);
  ASSERT_TRUE(cls);
  cls->child(0)->setCheckState(0, Qt::Checked);
  cls->child(1)->setCheckState(0, Qt::Checked);  // one at a time in this class
  EXPECT_EQ(cls->child(0)->checkState(0), Qt::Unchecked);
  w->save();
  // Giving only Asno, the first of the three key fields, returns all the class rows of the
  // customer. A single row shows that the cleared "NUORI" was not saved beside "SENIO".
  const auto ticks = db::Table(*db_, "ASLUOKKA").rowsWithKey("Asno;Luokka01;Luokka02", {db::storedNumber("5")});
  ASSERT_EQ(ticks.size(), 1);
  EXPECT_EQ(ticks[0].text("Luokka02"), "SENIO");

  w->openCustomer("5");
  CustomerRowsPage *persons = w->contactPersons();
  persons->newRow();
  persons->setValue("Nimi", "Liisa Korhonen");
  ASSERT_TRUE(persons->save());
  EXPECT_EQ(persons->list()->rowCount(), 1);
  // The test sets only the name, so the page itself must supply YHNo, and the first person gets 1.
  // The second argument of storedNumber has to suit the field: 6 here, 8 for the contact entries.
  const auto row = db::Table(*db_, "ASIYHTHE").findKey("No;YHNo", {db::storedNumber("5"), db::storedNumber("1", 6)});
  ASSERT_TRUE(row);
  EXPECT_EQ(row->text("Nimi"), "Liisa Korhonen");
}

TEST_F(CustomerWindows, TheClassificationChooserTicksAnyItemsAndTheSaveWritesThem) {
  customer("5", "Korhonen Eino");
  add("LUOKAT01", {{"Koodi", "HARR"}, {"Selite", "Harrastus"}, {"Monivalinta", true}});
  add("LUOKAT01", {{"Koodi", "IKA"}, {"Selite", QString::fromUtf8("Ikäryhmä")}, {"Monivalinta", false}});
  add("LUOKAT02", {{"Luokka01", "HARR"}, {"Koodi", "UINTI"}, {"Selite", "Uinti"}});
  add("LUOKAT02", {{"Luokka01", "HARR"}, {"Koodi", "SALI"}, {"Selite", "Sali"}});
  add("LUOKAT02", {{"Luokka01", "IKA"}, {"Koodi", "NUORI"}, {"Selite", "Alle 25"}});
  // One item is already stored, so the chooser has something to show as ticked and the save has a
  // row to remove.
  add("ASLUOKKA", {{"Asno", db::storedNumber("5")}, {"Luokka01", "HARR"}, {"Luokka02", "UINTI"}});
  auto *w = qobject_cast<CustomerWindow *>(window_->createWindow(10));
  w->openCustomer("5");
  // Reads the database and not the window, which lets the test tell a choice still waiting for the
  // save from one already written.
  auto ticks = [this] {
    QStringList out;
    for (const db::Row &r : db::Table(*db_, "ASLUOKKA").rowsWithKey("Asno;Luokka01;Luokka02", {db::storedNumber("5")}))
      out << r.text("Luokka01") + ";" + r.text("Luokka02");
    return out;
  };

  // "Keskeytä" changes nothing, even with boxes ticked.
  w->runChooser = [](ClassChooser &d) {
    // Ticks the root, the widest change possible, and then rejects it. If the window took over the
    // tree regardless of the result, unsaved() would turn true.
    d.tree()->topLevelItem(0)->setCheckState(0, Qt::Checked);
    return int(QDialog::Rejected);
  };
  w->findChild<QPushButton *>("BBtnLuokitus")->click();
  EXPECT_FALSE(w->unsaved());

  // "Hyväksy": the whole class "Harrastus" ticked at once, "Uinti" taken off again, "Alle 25" on.
  QString shownRoot;
  w->runChooser = [&shownRoot](ClassChooser &d) {
    QTreeWidgetItem *root = d.tree()->topLevelItem(0);
    shownRoot = root->text(0);
    // Searches all levels by the exact text. With no match, value(0) gives a null pointer, so the
    // texts must agree with the Selite values seeded above.
    auto item = [&d](const char *text) { return d.tree()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive).value(0); };
    EXPECT_EQ(item("Uinti")->checkState(0), Qt::Checked);  // the customer's own item
    EXPECT_EQ(item("Sali")->checkState(0), Qt::Unchecked);
    // A tick on a class spreads to its items, so "Sali" comes on without being touched. "Uinti"
    // can then be taken off alone, leaving the class partly chosen.
    item("Harrastus")->setCheckState(0, Qt::Checked);
    EXPECT_EQ(item("Sali")->checkState(0), Qt::Checked);
    item("Uinti")->setCheckState(0, Qt::Unchecked);
    item("Alle 25")->setCheckState(0, Qt::Checked);
    // Each chosen item is written as class;item and closed with "#". With "Uinti" off again,
    // "Harrastus" gives only HARR;SALI, and "Alle 25" adds IKA;NUORI.
    EXPECT_EQ(d.choice(), "HARR;SALI#IKA;NUORI#");
    return int(QDialog::Accepted);
  };
  // The replacement runChooser is called during the click, so shownRoot and the new ticks can be
  // checked straight after it.
  w->findChild<QPushButton *>("BBtnLuokitus")->click();
  EXPECT_EQ(shownRoot, "Valinnat");
  EXPECT_TRUE(w->unsaved());
  EXPECT_EQ(ticks(), QStringList{"HARR;UINTI"});  // written by the save, not by the chooser
  auto shown = [w](const char *text) {
    return w->classTree()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive).value(0);
  };
  EXPECT_EQ(shown("Uinti")->checkState(0), Qt::Unchecked);
  EXPECT_EQ(shown("Sali")->checkState(0), Qt::Checked);
  w->save();
  // The save replaces the old rows and does not just add to them: UINTI is gone although it was in
  // the table before. The rows come in key order, so HARR precedes IKA.
  EXPECT_EQ(ticks(), (QStringList{"HARR;SALI", "IKA;NUORI"}));
}

TEST_F(CustomerWindows, ADoubleClickInTheContactListOpensTheCustomerOnTheEntry) {
  customer("7", "Nieminen");
  // The two entries differ in number, time (11:00 and 12:00) and note, so the note shown later
  // tells which of them was opened.
  for (int no : {1, 2})
    add("ASIYHTEYS", {{"AsNo", db::storedNumber("7")},
                      {"No", db::storedNumber(QString::number(no), 8)},
                      {"Aika", QDateTime(Clock::today(), QTime(10 + no, 0))},
                      {"YHOttajaTunnus", "admin"},
                      {"YHOttaja", "Admin"},
                      {"YHTila", 0},
                      {"YHTapa", 0},
                      {"Muistio", QString("asia %1").arg(no)}});
  auto *list = qobject_cast<ContactListWindow *>(window_->createWindow(44));
  ASSERT_TRUE(list);
  ASSERT_EQ(list->grid()->rowCount(), 2);
  // The signal is emitted directly, which needs no mouse position. Row 1 is the second entry, the
  // one with the note "asia 2"; opening the first entry by default would be noticed.
  emit list->grid()->cellDoubleClicked(1, 0);
  CustomerWindow *w = nullptr;
  // The double click returns no pointer to the window it opened, so the customer window is looked
  // for among the MDI subwindows.
  for (auto *sub : window_->mdiArea()->subWindowList())
    if (auto *c = qobject_cast<CustomerWindow *>(sub->widget())) w = c;
  ASSERT_TRUE(w);
  EXPECT_EQ(w->editor().value("AsNimi"), "Nieminen");
  EXPECT_EQ(w->pages()->currentWidget(), w->contacts());
  ASSERT_TRUE(w->contacts()->fetched());
  EXPECT_EQ(w->contacts()->value("Muistio"), "asia 2");
  // Both hand-over values must be used up by the opening, so that they cannot steer a customer
  // window opened later.
  EXPECT_TRUE(window_->customerHandOver.isEmpty());
  EXPECT_TRUE(window_->contactHandOver.isEmpty());
}

TEST_F(CustomerWindows, TheLastCardViewFollowsTheCardServersMessageAndClearsItself) {
  customer("3", "Mäkinen Helmi");
  add("PANIMI", {{"Koodi", "UIMA"}, {"Selite", "Uimahalli"}});
  add("KORTTI", {{"KorttiNro", "1234567812340003"}, {"KorttiLyh", "1234/0003"}, {"AsNo", db::storedNumber("3")}});
  add("KORTTIPA", {{"KorttiLyh", "1234/0003"}, {"Paikka", "UIMA"}, {"Tyyppi", 3}, {"AikaRyhma", "KAIK"}});
  // Set before the view is created, so that the view has the short time from the start and the
  // clearing can be awaited within the test.
  window_->settings().lastCardDisplayTime = 1;
  auto *view = qobject_cast<LastCardWindow *>(window_->createWindow(26));
  ASSERT_TRUE(view);
  EXPECT_EQ(window_->createWindow(26), view);  // one view at a time
  EXPECT_EQ(view->field("Kortti")->text(), "");

  // The card server's write after a card, then its message to "PORVALI".
  db::WriteParamStr(*db_, window_->settings().lastCardParamKey(), "1234/0003~1234567812340003~UIMA");
  // The message carries no card data, only the notice. The parameter must therefore be written
  // first, because the view reads the card from it when the message arrives.
  ASSERT_TRUE(PostWindowMessage("PORVALI", WindowMsg::LastCard));
  // The message is handled in the event loop some time after the post returns, so the field is
  // polled for up to 5 seconds.
  ASSERT_TRUE(test::waitFor([&] { return view->field("Kortti")->text() == "1234/0003"; }, 5000));
  EXPECT_EQ(view->field("Nimi")->text(), QString::fromUtf8("Mäkinen Helmi"));
  // Both parts are looked up from the card's row for this place: UIMA gives the name "Uimahalli"
  // through PANIMI, and Tyyppi 3 is shown as "Saldokortti".
  EXPECT_EQ(view->field("Paikka")->text(), "Uimahalli / Saldokortti");
  // LastCardDisplayTime (1 s here) is handed to the timer that clears it again.
  EXPECT_EQ(view->clearTimer().interval(), 1000);
  EXPECT_TRUE(test::waitFor([&] { return view->field("Kortti")->text().isEmpty(); }, 5000));
}

}  // namespace
