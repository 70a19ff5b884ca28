// The merge window over a real SQLite home: the buttons as the work table
// allows, the proposal in the grid and its one editable column, the merge, and
// a user who is not an administrator.
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

#include "mergewindow.h"
#include "param.h"
#include "shellfixture.h"
#include "table.h"
#include "terapofiles.h"
#include "values.h"

using namespace porvali;
using namespace porvali::test;

namespace {

class MergeWindowTest : public ShellHome {
 protected:
  // Prepares both sides of a merge. The files hold customer 7, and the database holds customer 5
  // with the same name and address plus customer 6 with no counterpart, so the proposal has one
  // match and one customer left over. The writer must be closed before a merge window reads the
  // files.
  void SetUp() override {
    ShellHome::SetUp();
    addUser(QStringLiteral("admin"), QStringLiteral("x"), true);
    addUser(QStringLiteral("desk"), QStringLiteral("x"), false);
    terapo_ = dir_.filePath(QStringLiteral("Terapo"));
    const QString data = QDir(terapo_).filePath(QStringLiteral("DATA"));
    QDir().mkpath(data);
    merge::TerapoWriter w;
    ASSERT_TRUE(w.create(data));
    merge::TerapoCustomer c;
    // The files keep the postal code as a number, so 100 here is the same place as the text
    // "00100" in the database rows below.
    c.street = QStringLiteral("Tie 1"), c.postCode = 100;
    ASSERT_TRUE(w.write({7, QStringLiteral("Virtanen"), QStringLiteral("Ville")}, c));
    ASSERT_TRUE(w.close());
    db::Table customers(*db_, QStringLiteral("ASIAKAS"));
    for (const auto &[number, name] : {std::pair{"5", "Virtanen Ville"}, std::pair{"6", "Aho Anna"}}) {
      db::Row r = customers.newRow();
      // Customer numbers have a stored form that differs from the shown one. storedNumber()
      // converts on the way in, and cardHolderOf() turns it back with shownNumber().
      r.set(QStringLiteral("AsNo"), db::storedNumber(QString::fromLatin1(number)))
          .set(QStringLiteral("AsNimi"), QString::fromUtf8(name))
          .set(QStringLiteral("PostiNo"), QStringLiteral("00100"))
          .set(QStringLiteral("KatuOsoite1"), QStringLiteral("Tie 1"));
      customers.append(r);
    }
    // The counter for customer numbers stands above the numbers 5 and 6 already in use.
    db::WriteParamInt(*db_, QStringLiteral("AsiNo"), 10);
  }

  // toPorvali chooses the direction: true merges into the database, false writes the files. All
  // windows opened here share the database and both message lists.
  std::unique_ptr<MergeWindow> open(const QString &user, bool toPorvali) {
    auto w = std::make_unique<MergeWindow>(*db_, user, terapo_, toPorvali);
    w->inform = [this](const QString &t, const QString &) { messages_ << t; };
    w->showError = [this](const QString &t, const QString &) { errors_ << t; };
    return w;
  }
  // Finds a column by its header text, because the two directions show different columns. It
  // returns -1 when there is none, which one test uses to prove that a column is absent.
  int column(MergeWindow &w, const QString &header) {
    for (int c = 0; c < w.rows()->columnCount(); ++c)
      if (w.rows()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() == header) return c;
    return -1;
  }
  // Searches by name because the merge changes the number: the name is the one thing that stays
  // the same before and after it.
  QString cardHolderOf(const QString &customerName) {
    const auto r = db::Table(*db_, QStringLiteral("ASIAKAS")).findKey(QStringLiteral("AsNimi"), {customerName});
    return r ? db::shownNumber(r->text(QStringLiteral("AsNo"))) : QString();
  }

  QString terapo_;
  QStringList messages_, errors_;
};

TEST_F(MergeWindowTest, BuildProposeCorrectAndMerge) {
  auto w = open(QStringLiteral("admin"), true);
  EXPECT_TRUE(w->buildButton()->isEnabled());
  EXPECT_FALSE(w->mergeButton()->isEnabled());  // nothing built yet
  w->remind();
  ASSERT_EQ(messages_.size(), 1);
  EXPECT_TRUE(messages_[0].startsWith(QStringLiteral("Muista tarkistaa parametritiedoista")));

  w->build();

  // build() and merge() only start a job. The grid, the buttons and the error list may be read
  // once the job has ended, not before.
  waitForJob(w->job());
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(w->mergeButton()->isEnabled());
  EXPECT_EQ(w->rows()->rowCount(), 3);
  const int newNumber = column(*w, QStringLiteral("Uusi Asno")), porNumber = column(*w, QStringLiteral("PorAsno"));
  ASSERT_GE(newNumber, 0);
  // Only "Uusi Asno" can be edited; the proposal gives customer 5 Terapo's 7.
  for (int c = 0; c < w->rows()->columnCount(); ++c)
    EXPECT_EQ(bool(w->rows()->flags(w->rows()->index(0, c)) & Qt::ItemIsEditable), c == newNumber) << c;
  // The order of the rows is not assumed; the row of customer 6 is found through its PorAsno
  // value.
  int aho = -1;
  for (int r = 0; r < w->rows()->rowCount(); ++r) {
    const QString por = w->rows()->index(r, porNumber).data().toString();
    if (por == QLatin1String("5")) {
      EXPECT_EQ(w->rows()->index(r, newNumber).data().toString(), QStringLiteral("7"));
    }
    if (por == QLatin1String("6")) aho = r;
  }
  ASSERT_GE(aho, 0);
  // The user gives Aho a number of his choosing.
  EXPECT_TRUE(w->rows()->setData(w->rows()->index(aho, newNumber), QStringLiteral("50"), Qt::EditRole));

  // A window opened later shows the build and can merge it.
  auto again = open(QStringLiteral("admin"), true);
  EXPECT_TRUE(again->mergeButton()->isEnabled());
  EXPECT_EQ(again->rows()->rowCount(), 3);

  w->merge();

  waitForJob(w->job());
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('\n')).toStdString();
  // A finished merge uses up the proposal, so neither button can be pressed again. The numbers
  // went as proposed and as typed: 5 became 7 and 6 became 50.
  EXPECT_FALSE(w->buildButton()->isEnabled());
  EXPECT_FALSE(w->mergeButton()->isEnabled());
  EXPECT_EQ(cardHolderOf(QStringLiteral("Virtanen Ville")), QStringLiteral("7"));
  EXPECT_EQ(cardHolderOf(QStringLiteral("Aho Anna")), QStringLiteral("50"));
}

// The job itself refuses a user without administrator rights: it ends with one error, and the work
// table ASIAKAS1 stays empty, which also keeps the merge button disabled.
TEST_F(MergeWindowTest, SomebodyElseIsRefusedAndNothingChanges) {
  auto w = open(QStringLiteral("desk"), true);
  w->build();
  waitForJob(w->job());
  ASSERT_EQ(errors_.size(), 1);
  EXPECT_TRUE(errors_[0].contains(QStringLiteral("pääkäyttäjä")));
  EXPECT_EQ(db::Table(*db_, QStringLiteral("ASIAKAS1")).count(), 0);
  EXPECT_FALSE(w->mergeButton()->isEnabled());
}

TEST_F(MergeWindowTest, TheOtherWayWritesTheFilesAndShowsItsOwnColumns) {
  auto w = open(QStringLiteral("admin"), false);
  EXPECT_EQ(column(*w, QStringLiteral("Uusi Asno")), -1);
  ASSERT_NE(w->firstNameFirst(), nullptr);
  EXPECT_EQ(w->firstNameFirst()->accessibleName(), QStringLiteral("Etunimi + sukunimi"));
  w->build();
  waitForJob(w->job());
  EXPECT_EQ(w->rows()->rowCount(), 2);
  for (const char *editable : {"TerAsno", "SukuPuoli", "Syntymäaika"}) {
    const int c = column(*w, QString::fromUtf8(editable));
    ASSERT_GE(c, 0) << editable;
    EXPECT_TRUE(w->rows()->flags(w->rows()->index(0, c)) & Qt::ItemIsEditable) << editable;
  }
  // A sex that is no number is refused in the grid.
  EXPECT_FALSE(
      w->rows()->setData(w->rows()->index(0, column(*w, QStringLiteral("SukuPuoli"))), QStringLiteral("m"), Qt::EditRole));
  // The refused cell reports through showError. The list is cleared afterwards so that the check
  // after merge() speaks of the merge alone.
  EXPECT_EQ(errors_.size(), 1);
  errors_.clear();
  w->firstNameFirst()->setChecked(true);
  w->merge();
  waitForJob(w->job());
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join(QLatin1Char('\n')).toStdString();
  // Reads the result back from the disk. The matched customer now carries the database's number 5
  // instead of 7, and the checked box turned the two name parts round: SetUp wrote the surname
  // first, and here the first name is.
  const merge::NameListRead names = merge::readNameList(QDir(terapo_).filePath(QStringLiteral("DATA/NIMILIST.DAT")));
  ASSERT_EQ(names.names.size(), 2);
  EXPECT_EQ(names.names[0].number, 5);
  EXPECT_EQ(names.names[0].firstPart, QStringLiteral("Ville"));
  EXPECT_EQ(names.names[0].secondPart, QStringLiteral("Virtanen"));
}

}  // namespace
