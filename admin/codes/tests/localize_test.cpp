/*
 * Localises a small window against a real KAANNOS table and checks both the rows written and the
 * texts shown. The first opening in English stores the Finnish texts under keys built from object
 * names; setRow then plays the translator, and a new window picks up the rows that are in use. The
 * other tests cover single texts, Finnish and a lost connection. Language and database are given
 * to Localizer::setDefaults first, as the calls made without a Localizer rely on them.
 */
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "dbfixture.h"
#include "localizewindow.h"
#include "lookup.h"
#include "testsupport.h"

using namespace porvali;
using namespace porvali::db;
using namespace porvali::db::test;

namespace {

// A small window with one control of each kind the localisation knows.
struct Window : QWidget {
  // The controls belong to the window through Qt's parent links; these pointers only let the tests
  // read texts back and are valid as long as the Window lives.
  QLabel *label;
  QPushButton *button;
  QAction *action;
  QTabWidget *tabs;
  QComboBox *combo;
  QLineEdit *edit;
  LookUpDialog *lookup;
  Window() {
    setObjectName("MdiCTesti");
    setWindowTitle("Testi-ikkuna");
    label = new QLabel("Nimi", this);
    label->setObjectName("LblNimi");
    label->setToolTip("Asiakkaan nimi");
    button = new QPushButton("&Talleta", this);
    button->setObjectName("BBtnTalleta");
    auto *menu = new QMenu(this);
    menu->setObjectName("mnuTiedosto");
    menu->setTitle("&Tiedosto");
    action = menu->addAction("&Sulje");
    action->setObjectName("mnuSulje");
    action->setStatusTip("Sulje lomake.");
    tabs = new QTabWidget(this);
    tabs->setObjectName("NBSivut");
    // Created without a parent, since addTab hands the page over to the tab widget.
    auto *page = new QWidget;
    page->setObjectName("TSYleiset");
    tabs->addTab(page, "&Yleiset");
    combo = new QComboBox(this);
    combo->setObjectName("CBKieli");
    combo->addItems({"Suomi", "Ruotsi"});
    edit = new QLineEdit(this);
    edit->setObjectName("EdtNimi");  // no hint: nothing to add
    LookUpSetup setup;
    // One column title and one order name, so only index 0 of Headers and of RGNameList is
    // expected.
    setup.columns = {{"AsNo", "Numero"}};
    setup.orderNames = {"N&umero"};
    lookup = new LookUpDialog(setup, this);
    lookup->setObjectName("LUAsiakas");
    auto *unnamed = new QLabel("Ei nimeä", this);  // no object name: no key
    Q_UNUSED(unnamed);
  }
};

// A key is the window's object name, the control's name and the property, so the tab of page
// TSYleiset in NBSivut becomes MdiCTesti.NBSivut.TSYleiset.Caption; list texts end in their index.
// The order follows the window, not the alphabet, so a copy is sorted before comparing.
const QStringList kExpectedKeys = {"MdiCTesti.Title",
                                   "MdiCTesti.LblNimi.Caption",
                                   "MdiCTesti.LblNimi.Hint",
                                   "MdiCTesti.BBtnTalleta.Caption",
                                   "MdiCTesti.mnuTiedosto.Caption",
                                   "MdiCTesti.mnuSulje.Caption",
                                   "MdiCTesti.mnuSulje.Hint",
                                   "MdiCTesti.NBSivut.TSYleiset.Caption",
                                   "MdiCTesti.CBKieli.Items_0",
                                   "MdiCTesti.CBKieli.Items_1",
                                   "MdiCTesti.LUAsiakas.FormCaption",
                                   "MdiCTesti.LUAsiakas.RGCaption",
                                   "MdiCTesti.LUAsiakas.Headers_0",
                                   "MdiCTesti.LUAsiakas.RGNameList_0"};

class LocalizeTest : public DbTest {
 protected:
  // Returns the keys stored for one language under the application name Porvali, sorted so that
  // the read order of the table does not matter.
  QStringList keys(const QString &language) {
    QStringList out;
    Table t(*db_, QStringLiteral("KAANNOS"));
    for (const Row &r : t.rowsWithKey(QStringLiteral("LGKieli;LGSovellus;LGAvain"), {language, QStringLiteral("Porvali")}))
      out << r.text("LGAvain");
    out.sort();
    return out;
  }
  // Edits a row that the localisation has already added; a missing row fails the test, so the text
  // must have been asked for once before.
  void setRow(const QString &key, const QString &text, bool inUse) {
    Table t(*db_, QStringLiteral("KAANNOS"));
    auto row = t.findKey(QStringLiteral("LGKieli;LGSovellus;LGAvain"),
                         {QStringLiteral("ENG"), QStringLiteral("Porvali"), key});
    ASSERT_TRUE(row.has_value()) << key.toStdString();
    row->set("LGTeksti", text).set("LGKaytossa", inUse).set("LGKaannetty", 1);
    t.post(*row);
  }
};

TEST_P(LocalizeTest, FirstOpeningInEnglishAddsOneRowPerText) {
  Localizer::setDefaults(db_.get(), QStringLiteral("ENG"));
  Window w;
  LocalizeWindow(&w);
  QStringList expected = kExpectedKeys;
  expected.sort();
  EXPECT_EQ(keys("ENG"), expected);
  // The rows hold the Finnish texts, in use, not yet translated; texts stay Finnish.
  auto row = Table(*db_, QStringLiteral("KAANNOS"))
                 .findKey(QStringLiteral("LGKieli;LGSovellus;LGAvain"), {"ENG", "Porvali", "MdiCTesti.mnuSulje.Hint"});
  ASSERT_TRUE(row);
  EXPECT_EQ(row->text("LGTeksti"), QStringLiteral("Sulje lomake."));
  EXPECT_TRUE(row->toBool("LGKaytossa"));
  EXPECT_EQ(row->toInt("LGKaannetty"), 0);
  EXPECT_EQ(w.action->statusTip(), QStringLiteral("Sulje lomake."));

  // A second opening adds nothing and uses the translations in use only.
  setRow("MdiCTesti.Title", "Test window", true);
  setRow("MdiCTesti.mnuSulje.Caption", "&Close", true);
  setRow("MdiCTesti.CBKieli.Items_1", "Swedish", true);
  setRow("MdiCTesti.NBSivut.TSYleiset.Caption", "&General", true);
  setRow("MdiCTesti.LUAsiakas.Headers_0", "Number", true);
  setRow("MdiCTesti.LblNimi.Caption", "Name", false);  // not in use: Finnish stays
  // A new window starts with Finnish texts again, so each English text checked below must come
  // from the table.
  Window again;
  LocalizeWindow(&again);
  EXPECT_EQ(keys("ENG").size(), kExpectedKeys.size());
  EXPECT_EQ(again.windowTitle(), QStringLiteral("Test window"));
  EXPECT_EQ(again.action->text(), QStringLiteral("&Close"));
  EXPECT_EQ(again.combo->itemText(1), QStringLiteral("Swedish"));
  EXPECT_EQ(again.combo->itemText(0), QStringLiteral("Suomi"));
  EXPECT_EQ(again.tabs->tabText(0), QStringLiteral("&General"));
  EXPECT_EQ(again.lookup->setup().columns.value(0).title, "Number");
  EXPECT_EQ(again.label->text(), QStringLiteral("Nimi"));
}

TEST_P(LocalizeTest, TextAddsItsKeyOnceAndHonoursTheInUseFlag) {
  Localizer::setDefaults(db_.get(), QStringLiteral("ENG"));
  EXPECT_EQ(Tr("Gen.C02", "Hakuavainta ei löydy!"), QStringLiteral("Hakuavainta ei löydy!"));
  EXPECT_EQ(keys("ENG"), QStringList{"Gen.C02"});
  setRow("Gen.C02", "Key not found!", true);
  EXPECT_EQ(Tr("Gen.C02", "Hakuavainta ei löydy!"), QStringLiteral("Key not found!"));
  setRow("Gen.C02", "Key not found!", false);
  EXPECT_EQ(Tr("Gen.C02", "Hakuavainta ei löydy!"), QStringLiteral("Hakuavainta ei löydy!"));
  Localizer loc;
  // At this point the row exists but is not in use, and find reports that as status 2; for a key
  // without a row, found is false.
  EXPECT_EQ(loc.find("Gen.C02").status, 2);
  EXPECT_FALSE(loc.find("Gen.C99").found);
}

TEST_P(LocalizeTest, FinnishNeverOpensTheTable) {
  QSqlQuery drop(db_->sql());
  ASSERT_TRUE(drop.exec(QStringLiteral("DROP TABLE KAANNOS")));  // any read would now fail
  // The lower-case code must count as Finnish too, or the dropped table would be read.
  Localizer::setDefaults(db_.get(), QStringLiteral("fin"));
  Window w;
  Localizer loc;
  LocalizeWindow(&w, loc);
  EXPECT_EQ(loc.text("Gen.C01", "Teksti"), QStringLiteral("Teksti"));
  EXPECT_TRUE(loc.LastError.isEmpty()) << loc.LastError.toStdString();
  // Collecting Finnish keys does open it (and here records the failure).
  loc.SaveFin = true;
  EXPECT_EQ(loc.text("Gen.C01", "Teksti"), QStringLiteral("Teksti"));
  EXPECT_FALSE(loc.LastError.isEmpty());
}

TEST_P(LocalizeTest, WithoutAConnectionTextsStay) {
  Localizer::setDefaults(db_.get(), QStringLiteral("ENG"));
  // The localiser now has a database it cannot read. The texts given in code must come back
  // unchanged, for a whole window and for a single Tr call.
  db_->disconnect();
  Window w;
  LocalizeWindow(&w);
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Testi-ikkuna"));
  EXPECT_EQ(Tr("Gen.C01", "Teksti"), QStringLiteral("Teksti"));
  // The defaults are set by a static call and outlast this test, so they are put back to no
  // database and Finnish.
  Localizer::setDefaults(nullptr, QStringLiteral("FIN"));
}

PORVALI_DB_ENGINES(LocalizeTest);

}  // namespace
