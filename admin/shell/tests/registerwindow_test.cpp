// The register window over its editor core: every register opens from the
// main window, fits a 1280x800 screen, names its fields for screen readers,
// shows data as plain text and reports what the core decided.
#include <QAbstractButton>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>

#include "localize.h"
#include "mainwindow.h"
#include "registers.h"
#include "registerwindow.h"
#include "shellfixture.h"
#include "table.h"

using namespace porvali;

namespace {

using RegisterWindowTest = test::LoggedInMain;

// Registers are opened and closed one at a time, so each size is measured alone. An ASSERT that
// fails ends the whole loop, and the trace tells which register it was.
TEST_F(RegisterWindowTest, EveryRegisterOpensFitsTheScreenAndNamesItsFields) {
  for (int kind : RegisterKinds()) {
    SCOPED_TRACE(kind);
    RegisterWindow *w = open(kind);
    ASSERT_NE(w, nullptr);
    // The parent is the MDI subwindow, so the measured size includes its frame and title bar.
    const QSize need = w->parentWidget()->sizeHint();
    EXPECT_LE(need.width(), 1280);
    EXPECT_LE(need.height(), 800 - 90);  // below the menu and tool bars
    for (const FieldSpec &f : w->editor().def().fields) {
      if (f.hidden) continue;
      QWidget *field = w->fieldWidget(f.name);
      ASSERT_NE(field, nullptr) << f.name.toStdString();
      // The ampersand only marks the shortcut key in the label, so it must not be part of the name
      // that is read aloud.
      EXPECT_EQ(field->accessibleName(), QString(f.label.text).remove('&')) << f.name.toStdString();
      // A label in a form layout is the field's buddy, so its shortcut reaches the field.
      if (auto *label = w->findChild<QLabel *>(QStringLiteral("Lbl") + field->objectName().mid(3))) {
        // The label is found by object name: "Lbl" followed by the field's name without its first
        // three characters. Fields without such a label are passed over.
        EXPECT_EQ(label->buddy(), field);
      }
    }
    for (const char *b : {"Haku", "Talleta", "Uusi", "Poista", "Sulje"}) EXPECT_NE(w->button(b), nullptr) << b;
    w->button("Sulje")->click();
  }
  EXPECT_TRUE(window_->mdiArea()->subWindowList().isEmpty());  // "&Sulje" closed each one
}

TEST_F(RegisterWindowTest, TextsFromTheDatabaseArePlainText) {
  db::Table products(*db_, "KASTUOTE");
  db::Row r = products.newRow();
  r.set("TKoodi", "B").set("TNimi", "<b>Lihava</b>");
  products.append(r);
  // The place window is opened after the product was stored, so its product list already contains
  // the row.
  RegisterWindow *place = open(11);
  auto *combo = qobject_cast<QComboBox *>(place->fieldWidget("Tuote"));
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->itemText(0), "<b>Lihava</b>");
  RegisterWindow *product = open(38);
  // Typing the name of an existing product brings up its row, which is why the code field shows B
  // without being typed into.
  type(product, "TNimi", "<b>Lihava</b>");
  EXPECT_EQ(qobject_cast<QLineEdit *>(product->fieldWidget("TKoodi"))->text(), "B");
  EXPECT_EQ(product->findChild<QLabel *>("StatusLine")->textFormat(), Qt::PlainText);
}

TEST_F(RegisterWindowTest, AConflictKeepsTheTypedValuesAndALostConnectionSaysSo) {
  db::Table groups(*db_, "ASIRYHMA");
  // The row is kept in r after the append so that it can be posted again later as the other desk's
  // change.
  db::Row r = groups.newRow();
  r.set("Koodi", "A").set("Selite", "Alku");
  groups.append(r);
  RegisterWindow *w = open(9);
  // Typing an existing code loads that row, and the text typed next is an unsaved change on top of
  // it.
  type(w, "Koodi", "A");
  type(w, "Selite", "Minun");
  r.set("Selite", "Toisen");
  groups.post(r);  // another desk
  // The stored row has changed since the window loaded it. The save is refused with a message, and
  // the typed text stays in the field.
  w->button("Talleta")->click();
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_EQ(messages_[0], QString::fromUtf8("Tietuetta päivitetty muualta!"));
  EXPECT_EQ(qobject_cast<QLineEdit *>(w->fieldWidget("Selite"))->text(), "Minun");

  messages_.clear();
  // A save that fails because the database is gone must not be reported as a conflict, and must
  // keep the typed text too.
  window_->database()->disconnect();
  w->button("Talleta")->click();
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_NE(messages_[0], QString::fromUtf8("Tietuetta päivitetty muualta!"));
  EXPECT_EQ(qobject_cast<QLineEdit *>(w->fieldWidget("Selite"))->text(), "Minun");
}

TEST_F(RegisterWindowTest, DeleteAsksWithTheRowsThatStillUseTheCode) {
  for (const auto &[table, values] : QList<QPair<QString, QList<QPair<QString, QString>>>>{
           {"ARNIMI", {{"Koodi", "AR1"}, {"Selite", "Arki"}}},
           {"KORTTIPA", {{"KorttiLyh", "/1"}, {"Paikka", "P"}, {"Tyyppi", "1"}, {"AikaRyhma", "AR1"}}}}) {
    db::Table t(*db_, table);
    db::Row row = t.newRow();
    // Values are given as text for all columns, including the numeric Tyyppi, so that one loop can
    // fill both tables.
    for (const auto &[f, v] : values) row.set(f, v);
    t.append(row);
  }
  RegisterWindow *w = open(8);
  type(w, "Koodi", "AR1");
  EXPECT_TRUE(w->button("Poista")->isEnabled());
  // The card right that uses AR1 is mentioned in the question but does not prevent the deletion.
  // The fixture answers yes to every question.
  w->button("Poista")->click();
  ASSERT_EQ(questions_.size(), 1);
  EXPECT_EQ(questions_[0], QString::fromUtf8("Poistetaanko aikaryhmä|AR1 / Arki ?|Käytössä vielä: 1 korttioikeutta."));
  EXPECT_FALSE(db::Table(*db_, "ARNIMI").findKey("Koodi", {"AR1"}));
  EXPECT_FALSE(w->button("Poista")->isEnabled());
}

}  // namespace
