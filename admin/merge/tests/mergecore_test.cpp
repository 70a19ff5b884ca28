// The first steps of the customer register merge: rows from the physiotherapy
// program's files and the proposal of which customers are the same.
#include <gtest/gtest.h>

#include "mergecore.h"

using namespace porvali::merge;

namespace {

// Pads the number to 15 characters, so "500" becomes twelve spaces and "500". The tests compare
// copied rows with rows from terapoRow, which pads its terAsNo to the same width.
MergeRow copied(const QString &asNo, const QString &name, const QString &postCode, const QString &street) {
  MergeRow row;
  row.type = kCopiedRow;
  row.asNo = asNo.rightJustified(15);
  row.name = name, row.postCode = postCode, row.street1 = street;
  return row;
}

// Goes through terapoRow so that the type and the padded terAsNo come from the real code, then
// overwrites the name and address. The given texts therefore bypass the cutting and formatting
// terapoRow does.
MergeRow terapo(int number, const QString &name, const QString &postCode, const QString &street) {
  MergeRow row = terapoRow({number, name, QString()}, TerapoCustomer{});
  row.name = name, row.postCode = postCode, row.street1 = street;
  return row;
}

// Each expectation pins one conversion. The number 42 is right-justified to 15 characters. 30
// letters, a space and "Bertta" make 37 characters, and the cut to 35 leaves "Bert". Post code
// 1230 gets its leading zero back, and the post office of 9 + 20 = 29 characters is cut to 25.
TEST(MergeCore, TerapoRowFromTheFiles) {
  TerapoCustomer c{QStringLiteral("150582-111C"),
                   1982,
                   2,
                   QStringLiteral("Koulutie 1"),
                   1230,
                   QStringLiteral("ÄÄNEKOSKI") + QString(20, QLatin1Char('X')),
                   QString(),
                   QStringLiteral("09 55"),
                   QDate(1982, 5, 15)};
  const MergeRow row = terapoRow({42, QString(30, QLatin1Char('A')), QStringLiteral("Bertta")}, c);
  EXPECT_EQ(row.type, kTerapoRow);
  EXPECT_EQ(row.terAsNo, QString(13, QLatin1Char(' ')) + QStringLiteral("42"));
  EXPECT_EQ(row.name, QString(30, QLatin1Char('A')) + QStringLiteral(" Bert"));  // cut to 35
  EXPECT_EQ(row.postCode, QStringLiteral("01230"));
  EXPECT_EQ(row.postOffice.size(), 25);
  EXPECT_EQ(row.phone, QStringLiteral("09 55"));  // the phone is empty: the second one
  EXPECT_EQ(row.birthDate, QDate(1982, 5, 15));
  EXPECT_EQ(row.street1, QStringLiteral("Koulutie 1"));

  // Without its customer record only the name and number are known.
  const MergeRow bare = terapoRow({7, QStringLiteral("Eino"), QStringLiteral("Esimerkki")}, std::nullopt);
  EXPECT_EQ(bare.name, QStringLiteral("Eino Esimerkki"));
  EXPECT_TRUE(bare.postCode.isEmpty() && bare.street1.isEmpty() && bare.birthDate.isNull());
}

// The three compared fields have different rules: name and post code must be equal to the letter,
// while the street ignores case for a-z alone. The cases change one field at a time against the
// same row, so a failing case names the rule that broke.
TEST(MergeCore, SameCustomer) {
  struct Case {
    const char *what;
    QString name, postCode, street;
    bool same;
  };
  const MergeRow t = terapo(5, QStringLiteral("Virtanen Ville"), QStringLiteral("00100"), QStringLiteral("Mäkitie 3 a"));
  const Case cases[] = {
      {"identical", QStringLiteral("Virtanen Ville"), QStringLiteral("00100"), QStringLiteral("Mäkitie 3 a"), true},
      {"street differs in case of a-z", QStringLiteral("Virtanen Ville"), QStringLiteral("00100"),
       QStringLiteral("MäKITIE 3 A"), true},
      {"street differs in case of ä", QStringLiteral("Virtanen Ville"), QStringLiteral("00100"),
       QStringLiteral("MÄKITIE 3 A"), false},
      {"name differs in case", QStringLiteral("VIRTANEN VILLE"), QStringLiteral("00100"), QStringLiteral("Mäkitie 3 a"),
       false},
      {"other post code", QStringLiteral("Virtanen Ville"), QStringLiteral("00101"), QStringLiteral("Mäkitie 3 a"), false},
      {"other street", QStringLiteral("Virtanen Ville"), QStringLiteral("00100"), QStringLiteral("Mäkitie 4 a"), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(sameCustomer(copied(QStringLiteral("1"), c.name, c.postCode, c.street), t), c.same);
  }
}

// Rows 0 and 1 both match row 3, because their streets differ only in the case of a-z. The earlier
// one wins, so the order of the list decides the proposal. Row 4 fails on the house number.
TEST(MergeCore, ProposalTakesTheFirstTerapoMatch) {
  QList<MergeRow> rows = {
      terapo(10, QStringLiteral("Aho Anna"), QStringLiteral("33100"), QStringLiteral("Koskikatu 1")),
      terapo(11, QStringLiteral("Aho Anna"), QStringLiteral("33100"), QStringLiteral("KOSKIKATU 1")),
      terapo(12, QStringLiteral("Berg Bo"), QStringLiteral("65100"), QStringLiteral("Strandgatan 2")),
      copied(QStringLiteral("500"), QStringLiteral("Aho Anna"), QStringLiteral("33100"), QStringLiteral("koskikatu 1")),
      copied(QStringLiteral("501"), QStringLiteral("Berg Bo"), QStringLiteral("65100"), QStringLiteral("Strandgatan 3")),
      // A copied row never matches another copied row.
      copied(QStringLiteral("502"), QStringLiteral("Aho Anna"), QStringLiteral("33100"), QStringLiteral("Other 1")),
      copied(QStringLiteral("503"), QStringLiteral("Aho Anna"), QStringLiteral("33100"), QStringLiteral("Other 1")),
  };
  // The return value is the number of rows that got a proposal, here just row 3.
  EXPECT_EQ(proposeNumbers(rows), 1);
  // The proposed number is plain "10", without the padding that terAsNo carries.
  EXPECT_EQ(rows[3].uusiAsNo, QStringLiteral("10"));
  for (int i : {0, 1, 2, 4, 5, 6}) EXPECT_TRUE(rows[i].uusiAsNo.isEmpty()) << i;
}

// Letters outside a-z must pass through unchanged. Upper-casing ä or å here would make the "case
// of ä" pair in SameCustomer match.
TEST(MergeCore, StreetKeyUpperCasesOnlyAToZ) {
  EXPECT_EQ(streetKey(QStringLiteral("äijäntie 5 b, åbo öö")), QStringLiteral("äIJäNTIE 5 B, åBO öö"));
}

}  // namespace
