/*
 * Checks the import of customers from T2P files: first the birth date worked out from an identity
 * code and a year, then whole files written to a temporary folder, listed by t2pFiles and given
 * one by one to importT2PFile. The outcome is read back from the ASIAKAS table. A successful
 * import deletes its file, while a refused one leaves it in place and adds no customer.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "codepage.h"
#include "shellfixture.h"
#include "t2pimport.h"
#include "table.h"
#include "values.h"

using namespace porvali;

namespace {

class T2PTest : public test::ShellHome {
 protected:
  QString write(const QString &name, const QStringList &lines) {
    QDir(terapo_.path()).mkpath("Porvali");
    const QString path = terapo_.filePath("Porvali/" + name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // Each field is one line ended by CR LF, the last one too, in code page 1252, where "Ä" is a
    // single byte.
    f.write(toCp1252(lines.join("\r\n") + "\r\n"));
    return path;
  }
  std::optional<db::Row> customer(const char *no) {
    return db::Table(*db_, "ASIAKAS").findKey("AsNo", {db::storedNumber(no)});
  }
  QTemporaryDir terapo_;
};

TEST(T2PBirthDate, FromIdentityCodeAndYear) {
  struct Case {
    const char *code, *year;
    QDate expected;
  } cases[] = {
      {"150380-123A", "1980", QDate(1980, 3, 15)},
      {"15038", "1980", QDate()},  // 5 characters: empty
      {"150380-123A", "", QDate()},
      {"xx0380-123A", "1980", QDate(1980, 3, 1)},  // a part that is not a number is 1
      {"310280-123A", "1980", QDate()},            // no such day
  };
  for (const Case &c : cases) EXPECT_EQ(t2pBirthDate(c.code, c.year), c.expected) << c.code << " " << c.year;
}

TEST_F(T2PTest, AddsAndUpdatesCustomersAndDeletesTheFiles) {
  db::Table customers(*db_, "ASIAKAS");
  db::Row old = customers.newRow();
  // Customer 501 exists beforehand with a group that the file does not carry, so this import has
  // to update a row; 502 has to be added.
  old.set("AsNo", db::storedNumber("501")).set("AsNimi", "Vanha Nimi").set("AsRyhma", "PERUS");
  customers.append(old);
  const QString a = write("a.T2P", {"501", "Äino", "Virtanen", "150380-123A", "1980", "x", "Kuja 1", "401009", "Jyväskylä",
                                    "x", "", "0401234567"});
  const QString b = write(
      "b.T2P", {"502", "Eino", "Korhonen", "15038", "1980", "", "Tie\t2", "40100", "Jyväskylä", "", "014-123", "040"});
  ASSERT_EQ(t2pFiles(terapo_.path()), (QStringList{a, b}));
  // The list is made once, before the loop, so deleting files during the import does not disturb
  // it.
  for (const QString &f : t2pFiles(terapo_.path())) importT2PFile(*db_, f);
  EXPECT_TRUE(t2pFiles(terapo_.path()).isEmpty());

  auto c1 = customer("501");
  ASSERT_TRUE(c1);
  EXPECT_EQ(c1->text("AsNimi"), QStringLiteral("Virtanen Äino"));
  EXPECT_EQ(c1->text("AsRyhma"), QStringLiteral("PERUS"));     // untouched fields stay
  EXPECT_EQ(c1->text("PostiNo"), QStringLiteral("40100"));     // cut to 5
  EXPECT_EQ(c1->text("PuhNo"), QStringLiteral("0401234567"));  // the mobile when no phone
  EXPECT_EQ(c1->date("SyntymaAika"), QDate(1980, 3, 15));
  auto c2 = customer("502");
  ASSERT_TRUE(c2);
  EXPECT_TRUE(c2->isNull("SyntymaAika"));  // short identity code
  EXPECT_EQ(c2->text("PuhNo"), QStringLiteral("014-123"));
  EXPECT_EQ(c2->text("KatuOsoite1"), QStringLiteral("Tie 2"));  // a tab in a field is a blank
}

TEST_F(T2PTest, AFileWithoutACustomerNumberStays) {
  // The first line is the customer number; here it is empty.
  const QString path = write("c.T2P", {"", "Eino"});
  EXPECT_THROW(importT2PFile(*db_, path), std::runtime_error);
  EXPECT_TRUE(QFile::exists(path));
  EXPECT_EQ(db::Table(*db_, "ASIAKAS").count(), 0);
}

}  // namespace
