// The physiotherapy program's customer files: what the writer writes the reader
// gives back, the bytes lie where the other program expects them, and broken or
// hostile files are refused with the file, the record and the reason.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "terapofiles.h"

using namespace porvali::merge;

namespace {

// ASSERT_TRUE leaves just this helper when it fails, and the calling test goes on. The file is
// flushed and closed as f goes out of scope, so it can be read as soon as the call returns.
void writeFile(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// Puts one error on each line, for the message of a failed expectation.
QString allErrors(const QList<TerapoFileError> &errors) {
  QStringList lines;
  for (const auto &e : errors) lines << e.text();
  return lines.join(QLatin1Char('\n'));
}

// What one TerapoWriter::write call takes: both halves of a customer, stored under name.number in
// the name list and in the customer file.
struct Row {
  TerapoName name;
  TerapoCustomer customer;
};

// Gives each test a temporary folder of its own. googletest builds a new fixture object for each
// test, so no files carry over from one to the next.
class TerapoFilesTest : public ::testing::Test {
 protected:
  QString path(const QString &name) const { return QDir(dir_.path()).filePath(name); }

  // Runs the writer in its required order: create, the writes, then close. Calling it again in the
  // same test starts both files afresh, which HostileCustomerNumbersAreRefused relies on in its
  // loop.
  void writeRows(const QList<Row> &rows) {
    TerapoWriter writer;
    ASSERT_TRUE(writer.create(dir_.path())) << allErrors(writer.errors()).toStdString();
    for (const auto &r : rows) ASSERT_TRUE(writer.write(r.name, r.customer)) << allErrors(writer.errors()).toStdString();
    ASSERT_TRUE(writer.close());
  }

  // Removes the folder and the files in it when the fixture is destroyed.
  QTemporaryDir dir_;
};

// The rows are the edge cases of the format: customer number 0, letters outside ASCII, fields
// filled to the last character and a gap in the numbering.
TEST_F(TerapoFilesTest, RoundTripKeepsNamesAddressesAndNumbers) {
  // The lengths are exactly the widths of the fields: 30 and 20 for the two name parts, 30 for
  // street and post office, 15 for the phones.
  const QString thirty(30, QLatin1Char('K')), twenty(20, QLatin1Char('L')), fifteen(15, QLatin1Char('5'));
  const QList<Row> rows = {
      {{0, QStringLiteral("Nolla"), QString()}, {}},
      {{1, QStringLiteral("Äijälä"), QStringLiteral("Åke Öhman")},
       {QStringLiteral("010203-123A"),
        1903,
        1,
        QStringLiteral("Kätkäläntie 5 B 12"),
        1230,
        QStringLiteral("ÄÄNEKOSKI"),
        QStringLiteral("040-123 4567"),
        QString(),
        {}}},
      // Every field full to its last character.
      {{7, thirty, twenty}, {QStringLiteral("311299-999X"), 1999, 2, thirty, 99999, thirty, fifteen, fifteen, {}}},
      // Number far from the others: the records in between stay empty slots.
      {{250, QStringLiteral("Viimeinen"), QStringLiteral("Rivi")},
       {QStringLiteral("1234"), 0, 0, QString(), 0, QString(), QString(), QStringLiteral("09 876"), {}}},
  };
  writeRows(rows);

  const NameListRead names = readNameList(path(kNameListFile));
  EXPECT_TRUE(names.opened);
  EXPECT_TRUE(names.errors.isEmpty()) << allErrors(names.errors).toStdString();
  TerapoCustomerFile customers;
  ASSERT_TRUE(customers.open(path(kCustomerFile)));
  // The record's position is the customer number, so the highest number, 250, gives records 0 to
  // 250, which is 251.
  EXPECT_EQ(customers.recordCount(), 251);
  // The empty slots between the numbers must not come back as names: 251 records, but four
  // customers. The assertion also guards the indexing in the loop below.
  ASSERT_EQ(names.names.size(), rows.size());
  // Names come back in file order. Comparing by index works because the rows above are listed in
  // rising number order; a new row has to keep that order.
  for (int i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    const TerapoName &n = names.names[i];
    EXPECT_EQ(n.number, rows[i].name.number);
    EXPECT_EQ(n.firstPart, rows[i].name.firstPart);
    EXPECT_EQ(n.secondPart, rows[i].name.secondPart);
    // Looks the customer up by the number read from the name list, the way the two files are
    // joined.
    const auto c = customers.read(n.number);
    ASSERT_TRUE(c.has_value()) << allErrors(customers.errors()).toStdString();
    const TerapoCustomer &want = rows[i].customer;
    EXPECT_EQ(c->identityCode, want.identityCode);
    EXPECT_EQ(c->birthYear, want.birthYear);
    EXPECT_EQ(c->sex, want.sex);
    EXPECT_EQ(c->street, want.street);
    EXPECT_EQ(c->postCode, want.postCode);
    EXPECT_EQ(c->postOffice, want.postOffice);
    EXPECT_EQ(c->phone, want.phone);
    EXPECT_EQ(c->secondPhone, want.secondPhone);
  }
  // The code "1234" with year 0 adds no error, as a code that short gives no date at all.
  EXPECT_TRUE(customers.errors().isEmpty()) << allErrors(customers.errors()).toStdString();
  // The birth date is left out of the loop because the rows leave it empty while the reader works
  // it out. Here "010203" and the year 1903 give 1 February 1903.
  const auto second = customers.read(1);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->birthDate, QDate(1903, 2, 1));
}

// Texts that are too long are cut, not refused: writeRows would fail if write returned false. The
// lengths go 40 to 30, 25 to 20, 14 to 11 for the identity code, 35 to 30 and 20 to 15.
TEST_F(TerapoFilesTest, WriterCutsTextsToTheirFields) {
  writeRows({{{3, QString(40, QLatin1Char('a')), QString(25, QLatin1Char('b'))},
              {QStringLiteral("010203-123AXYZ"),
               1990,
               0,
               QString(35, QLatin1Char('c')),
               0,
               QString(),
               QString(20, QLatin1Char('9')),
               QString(),
               {}}}});
  const NameListRead names = readNameList(path(kNameListFile));
  ASSERT_EQ(names.names.size(), 1);
  EXPECT_EQ(names.names[0].firstPart, QString(30, QLatin1Char('a')));
  EXPECT_EQ(names.names[0].secondPart, QString(20, QLatin1Char('b')));
  TerapoCustomerFile customers;
  ASSERT_TRUE(customers.open(path(kCustomerFile)));
  const auto c = customers.read(3);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->identityCode, QStringLiteral("010203-123A"));
  EXPECT_EQ(c->street, QString(30, QLatin1Char('c')));
  EXPECT_EQ(c->phone, QString(15, QLatin1Char('9')));
}

// The record is a 4-byte number, a length byte with 30 bytes of text, and a length byte with 20
// bytes of text: 4 + 31 + 21 = 56. The comparison covers all 56 bytes, so the unused ends of the
// fields must be zero too.
TEST(TerapoRecords, NameRecordBytesInTheDosCodePage) {
  const QByteArray record = encodeNameRecord({258, QStringLiteral("ÄITI"), QStringLiteral("Ö")});
  QByteArray want(kNameRecordSize, '\0');
  want[0] = char(2), want[1] = char(1);  // 258 little-endian
  want[4] = char(4);                     // length of "ÄITI"
  // One byte for each letter: "ÄITI" is 4 bytes here but would be 5 in UTF-8, which would break
  // both the length byte and the text.
  want[5] = char(142), want[6] = char(73), want[7] = char(84), want[8] = char(73);
  want[35] = char(1), want[36] = char(153);  // "Ö"
  EXPECT_EQ(record.toHex(' '), want.toHex(' '));
}

TEST(TerapoRecords, CustomerRecordLayoutAgainstHandMadeFixture) {
  // Built byte by byte from the layout of the other program's file.
  QByteArray fixture(kCustomerRecordSize, '\0');
  // Overwrites as many bytes as it is given, so the record keeps its size and whatever is not put
  // stays zero.
  auto put = [&](int at, const QByteArray &bytes) { fixture.replace(at, bytes.size(), bytes); };
  // The literal is split after the length byte because a hex escape takes in all the hex digits
  // that follow it; in one piece, the digits of the code would become part of the escape.
  put(0, QByteArray("\x0b"
                    "150582-111C"));
  // Numbers are little-endian: be 07 is 0x07be = 1982. They go through fromHex because a
  // QByteArray made from a plain literal ends at the first zero byte, which would cut the post
  // code below to two bytes.
  put(12, QByteArray::fromHex("be07"));  // 1982
  put(14, QByteArray::fromHex("02"));
  put(15, QByteArray("\x0a"
                     "Koulutie 1"));
  // A text field takes its length byte and its full width whatever the text: the street starts at
  // 15 and holds 30, so the post code is at 15 + 31 = 46.
  put(46, QByteArray::fromHex("39300000"));  // 12345
  put(50, QByteArray("\x05"
                     "TURKU"));
  // The post office ends at 50 + 31 = 81. The unused text takes the 31 bytes from there, which
  // puts the phone at 112.
  put(112, QByteArray("\x03"
                      "123"));
  put(128, QByteArray("\x02"
                      "45"));

  const TerapoCustomer customer{QStringLiteral("150582-111C"),
                                1982,
                                2,
                                QStringLiteral("Koulutie 1"),
                                12345,
                                QStringLiteral("TURKU"),
                                QStringLiteral("123"),
                                QStringLiteral("45"),
                                {}};
  EXPECT_EQ(encodeCustomerRecord(customer).toHex(' '), fixture.toHex(' '));

  // Bytes the program does not read (the unused text, the tail) do not matter.
  fixture[81] = char(30);
  // Lies in the tail, well past the second phone, which ends at 128 + 16 = 144.
  fixture[200] = char(0x7f);
  QList<TerapoFileError> errors;
  const auto read = decodeCustomerRecord(fixture, 5, errors);
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(errors.isEmpty()) << allErrors(errors).toStdString();
  // Day and month come from the code, "1505", and the year from its own field.
  EXPECT_EQ(read->birthDate, QDate(1982, 5, 15));
  EXPECT_EQ(read->postCode, 12345);
  // The number is padded to five digits. A negative number or one of more than five digits has no
  // post code text and gives an empty string.
  EXPECT_EQ(terapoPostCodeText(read->postCode), QStringLiteral("12345"));
  EXPECT_EQ(terapoPostCodeText(1230), QStringLiteral("01230"));
  EXPECT_EQ(terapoPostCodeText(-5), QString());
  EXPECT_EQ(terapoPostCodeText(123456), QString());
}

// A length byte beyond its field refuses the record; nothing past the field is read.
TEST(TerapoRecords, LengthByteBeyondItsFieldIsRefused) {
  // Offset is the place of a length byte in the record and length the value put there. Most of the
  // values are one over the field's width, the smallest that must be refused.
  struct Case {
    bool nameRecord;
    int offset;
    int length;
    const char *reason;
  };
  const Case cases[] = {
      {true, 4, 31, "kentän nimen 1. osa pituus on 31, kenttään mahtuu enintään 30"},
      {true, 35, 21, "kentän nimen 2. osa pituus on 21, kenttään mahtuu enintään 20"},
      {true, 35, 255, "kentän nimen 2. osa pituus on 255"},
      {false, 0, 12, "kentän henkilötunnus pituus on 12, kenttään mahtuu enintään 11"},
      {false, 15, 31, "kentän katuosoite pituus on 31"},
      {false, 50, 200, "kentän postitoimipaikka pituus on 200"},
      {false, 112, 16, "kentän puhelin pituus on 16, kenttään mahtuu enintään 15"},
      {false, 128, 255, "kentän puhelin 2 pituus on 255"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reason);
    // Starts from a valid record, so the changed length byte is the one thing wrong and exactly
    // one error is expected.
    QByteArray record = c.nameRecord ? encodeNameRecord({9, QStringLiteral("A"), QStringLiteral("B")})
                                     : encodeCustomerRecord({});
    // Lengths of 200 and 255 are negative where char is signed. The expected texts show that the
    // reader has to take the byte as unsigned; otherwise they would slip under the upper limit.
    record[c.offset] = char(c.length);
    QList<TerapoFileError> errors;
    const bool read = c.nameRecord ? decodeNameRecord(record, 9, errors).has_value()
                                   : decodeCustomerRecord(record, 9, errors).has_value();
    EXPECT_FALSE(read);
    ASSERT_EQ(errors.size(), 1);
    // The record number in the error is the one passed to the decoder, not something read from the
    // bytes.
    EXPECT_EQ(errors[0].record, 9);
    EXPECT_TRUE(errors[0].text().contains(QString::fromUtf8(c.reason))) << errors[0].text().toStdString();
    EXPECT_TRUE(errors[0].text().startsWith(c.nameRecord ? "NIMILIST.DAT, tietue 9: " : "ASIAKAS1.DAT, tietue 9: "));
  }
}

// Records have a fixed size, so the reader finds the next one even when a length inside the broken
// one is nonsense. Afterwards the index in names no longer equals the record number: names[1]
// comes from record 2.
TEST_F(TerapoFilesTest, BadRecordInTheNameListLosesOnlyThatRecord) {
  QByteArray file = encodeNameRecord({0, QStringLiteral("Eka"), QString()});
  QByteArray broken = encodeNameRecord({1, QStringLiteral("Toka"), QString()});
  broken[4] = char(99);
  file += broken + encodeNameRecord({2, QStringLiteral("Kolmas"), QString()});
  writeFile(path(kNameListFile), file);
  const NameListRead read = readNameList(path(kNameListFile));
  ASSERT_EQ(read.names.size(), 2);
  EXPECT_EQ(read.names[0].firstPart, QStringLiteral("Eka"));
  EXPECT_EQ(read.names[1].firstPart, QStringLiteral("Kolmas"));
  ASSERT_EQ(read.errors.size(), 1);
  EXPECT_EQ(read.errors[0].record, 1);
}

// Two whole records of 56 bytes and 10 loose bytes make 122. The whole ones are read, and the
// error points at record 2, the one the loose bytes would have started.
TEST_F(TerapoFilesTest, TruncatedFilesAreReportedAndNotReadPastTheEnd) {
  writeFile(path(kNameListFile), encodeNameRecord({0, QStringLiteral("A"), {}}) +
                                     encodeNameRecord({1, QStringLiteral("B"), {}}) + QByteArray(10, 'x'));
  const NameListRead names = readNameList(path(kNameListFile));
  EXPECT_EQ(names.names.size(), 2);
  ASSERT_EQ(names.errors.size(), 1);
  EXPECT_EQ(names.errors[0].text(),
            QStringLiteral("NIMILIST.DAT, tietue 2: tiedostossa on 122 tavua, mikä ei ole 56 tavun tietueiden monikerta; "
                           "viimeiset 10 tavua jäävät lukematta"));

  // Customer 1's record is cut short: customer 0 stays readable, customer 1 does not exist.
  writeFile(path(kCustomerFile), encodeCustomerRecord({QString(), 0, 0, QStringLiteral("Tie"), 0, {}, {}, {}, {}}) +
                                     encodeCustomerRecord({}).left(100));
  TerapoCustomerFile customers;
  ASSERT_TRUE(customers.open(path(kCustomerFile)));
  // 259 + 100 = 359 bytes hold one whole record, and only whole records count.
  EXPECT_EQ(customers.recordCount(), 1);
  ASSERT_EQ(customers.errors().size(), 1);
  EXPECT_TRUE(customers.errors()[0].text().startsWith("ASIAKAS1.DAT, tietue 1: tiedostossa on 359 tavua"));
  ASSERT_TRUE(customers.read(0).has_value());
  EXPECT_EQ(customers.read(0)->street, QStringLiteral("Tie"));
  EXPECT_FALSE(customers.read(1).has_value());
  // Errors pile up in the same list: the one from open stays first and the refused read adds its
  // own at the end.
  EXPECT_TRUE(customers.errors().last().text().contains("tietuetta ei ole"));
}

// The valid range is 0 to 999999. The numbers tried are far above it, just below it, the smallest
// 32-bit value and the first one above the limit.
TEST_F(TerapoFilesTest, HostileCustomerNumbersAreRefused) {
  const qint32 numbers[] = {999999999, -1, std::numeric_limits<qint32>::min(), kMaxTerapoNumber + 1};
  for (qint32 number : numbers) {
    SCOPED_TRACE(number);
    // Reading: a name record with the number is refused, and the number never
    // becomes a seek into the customer file.
    QList<TerapoFileError> errors;
    // encodeNameRecord stores the number as it is, without a range check, which is what lets the
    // test make such a record. The decoder does the refusing.
    EXPECT_FALSE(decodeNameRecord(encodeNameRecord({number, QStringLiteral("X"), {}}), 0, errors).has_value());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].reason.contains(QStringLiteral("asiakasnumero %1 ei ole välillä 0..999999").arg(number)));

    // Writing customer 1 makes records 0 and 1, hence "0..1" in the message below. From the second
    // round on this also shows that create empties the files, since the round before left three
    // records.
    writeRows({{{1, QStringLiteral("Oikea"), {}}, {}}});
    TerapoCustomerFile customers;
    ASSERT_TRUE(customers.open(path(kCustomerFile)));
    EXPECT_FALSE(customers.read(number).has_value());
    EXPECT_TRUE(customers.errors().last().text().contains("tietuetta ei ole: tiedostossa on tietueet 0..1"));

    // Writing: refused, and the files stay as small as the numbers written.
    TerapoWriter writer;
    ASSERT_TRUE(writer.create(dir_.path()));
    EXPECT_TRUE(writer.write({2, QStringLiteral("Hyvä"), {}}, {}));
    // A refused write returns false and adds an error, but the writer stays usable and close still
    // succeeds.
    EXPECT_FALSE(writer.write({number, QStringLiteral("Paha"), {}}, {}));
    ASSERT_EQ(writer.errors().size(), 1);
    EXPECT_TRUE(writer.errors()[0].reason.contains("ei kirjoitettu"));
    // Close before measuring: until then, written bytes may still be in a buffer.
    ASSERT_TRUE(writer.close());
    // Customer 2 is the highest one written, so records 0 to 2 exist. Had the refused number moved
    // the end of the file, the size would show it.
    EXPECT_EQ(QFileInfo(path(kNameListFile)).size(), 3 * kNameRecordSize);
    EXPECT_EQ(QFileInfo(path(kCustomerFile)).size(), 3 * kCustomerRecordSize);
  }
}

// Tells three outcomes apart: a date, no date without a problem (the code is too short), and no
// date with a problem (the numbers name no real day). Parts that are not numbers become 1, but
// "00" is a number and is not replaced.
TEST(TerapoRecords, BirthDateFromIdentityCodeAndYear) {
  struct Case {
    const char *code;
    int year;
    QDate want;
    bool problem;
  };
  const Case cases[] = {
      {"150582-111C", 1982, QDate(1982, 5, 15), false},
      {"290200-1234", 2000, QDate(2000, 2, 29), false},
      {"xx05", 1990, QDate(), false},                   // five characters or fewer: no date
      {"xx0590-123", 1990, QDate(1990, 5, 1), false},   // day not a number: 1
      {"15xx90-123", 1990, QDate(1990, 1, 15), false},  // month not a number: 1
      {"290201-1234", 2001, QDate(), true},             // no 29 February in 2001
      {"320190-123A", 1990, QDate(), true},
      {"011390-123A", 1990, QDate(), true},
      {"000190-123A", 1990, QDate(), true},
      {"010190-123A", 0, QDate(), true},  // no year 0
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    QString problem;
    // The year always comes from the argument; the digits for the year in the code are not used.
    EXPECT_EQ(terapoBirthDate(QString::fromLatin1(c.code), c.year, &problem), c.want);
    EXPECT_EQ(!problem.isEmpty(), c.problem) << problem.toStdString();
  }
}

// An error in the list does not mean the record was refused: here the customer comes back with the
// date emptied and the rest intact. Callers have to look at the return value for that.
TEST(TerapoRecords, ImpossibleBirthDateIsEmptiedAndReported) {
  QList<TerapoFileError> errors;
  const auto c = decodeCustomerRecord(
      encodeCustomerRecord({QStringLiteral("310290-123A"), 1990, 1, QStringLiteral("Tie 1"), 100, {}, {}, {}, {}}), 12,
      errors);
  ASSERT_TRUE(c.has_value());  // the customer is kept
  EXPECT_TRUE(c->birthDate.isNull());
  EXPECT_EQ(c->street, QStringLiteral("Tie 1"));
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors[0].text(), QStringLiteral("ASIAKAS1.DAT, tietue 12: syntymäaikaa 31.2.1990 ei ole; jätetty tyhjäksi"));
}

// Each class reports a failed open in its own way: readNameList by opened, the others by returning
// false.
TEST(TerapoRecords, MissingFilesAreReported) {
  QTemporaryDir dir;
  const NameListRead names = readNameList(QDir(dir.path()).filePath(kNameListFile));
  EXPECT_FALSE(names.opened);
  ASSERT_EQ(names.errors.size(), 1);
  EXPECT_TRUE(names.errors[0].text().startsWith("NIMILIST.DAT: ei voi avata"));
  TerapoCustomerFile customers;
  EXPECT_FALSE(customers.open(QDir(dir.path()).filePath(kCustomerFile)));
  // Reading after a failed open must return nothing rather than fail in some other way.
  EXPECT_FALSE(customers.read(0).has_value());
  TerapoWriter writer;
  EXPECT_FALSE(writer.create(QDir(dir.path()).filePath("no/such/folder")));
  ASSERT_FALSE(writer.errors().isEmpty());
  // The name list is the first file create tries, so its error comes first.
  EXPECT_TRUE(writer.errors()[0].text().startsWith("NIMILIST.DAT: ei voi luoda"));
}

}  // namespace
