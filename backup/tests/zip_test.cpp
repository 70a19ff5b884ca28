// Zip archives: AES-256 on writing, the traditional encryption still read,
// and extraction that never writes outside its folder.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zip.h>

#include "testsupport.h"
#include "ziparchive.h"

using namespace porvali::backup;

namespace {

// A file that cannot be opened gives empty bytes, so a missing file fails a comparison with
// expected content. For an expected empty file the tests must check existence instead.
QByteArray readAll(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns void because the ASSERT macros need that; a failure here leaves only this helper, not
// the calling test. The file is flushed and closed when f goes out of scope.
void writeFile(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// An archive with raw entry names as given, written with libzip itself.
void writeRawZip(const QString &path, const QList<QPair<QByteArray, QByteArray>> &entries, bool linkFirst = false) {
  int code = 0;
  zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(za, nullptr);
  bool first = true;
  for (const auto &[name, data] : entries) {
    // libzip reads the buffer only in zip_close, after the loop has moved on, so each entry needs
    // its own copy. The last argument 1 hands the copy to libzip, which releases it with free(),
    // hence malloc. The extra byte keeps the size above zero for an empty entry.
    auto *copy = static_cast<char *>(malloc(size_t(data.size()) + 1));
    memcpy(copy, data.constData(), size_t(data.size()));
    zip_source_t *src = zip_source_buffer(za, copy, zip_uint64_t(data.size()), 1);
    const zip_int64_t idx = zip_file_add(za, name.constData(), src, 0);
    ASSERT_GE(idx, 0);
    // The upper 16 bits of the external attributes hold the Unix mode: octal 0120000 marks a
    // symbolic link and 0777 its rights. The entry's data is then the link's target.
    if (first && linkFirst) zip_file_set_external_attributes(za, zip_uint64_t(idx), 0, ZIP_OPSYS_UNIX, (0120777u) << 16);
    first = false;
  }
  ASSERT_EQ(zip_close(za), 0);
}

}  // namespace

// The accepted names show that "." parts are dropped and backslashes count as separators. Refused
// are names that climb above the folder, begin at a root, hold a colon, or have nothing left, as
// "./" does.
TEST(ZipNames, OnlyNamesBelowTheFolder) {
  const struct {
    const char *stored;
    const char *safe;  // nullptr: refused
  } cases[] = {
      {"a.ini", "a.ini"},
      {"Data/./b.sqlite", "Data/b.sqlite"},
      {"Data\\sub\\c.txt", "Data/sub/c.txt"},
      {"../evil.txt", nullptr},
      {"Data/../../evil.txt", nullptr},
      {"/etc/passwd", nullptr},
      {"\\Windows\\x.dll", nullptr},
      {"C:/x.txt", nullptr},
      {"c:x.txt", nullptr},
      {"a/b:c", nullptr},
      {"./", nullptr},
  };
  for (const auto &c : cases) {
    const auto got = safeEntryPath(QString::fromUtf8(c.stored));
    // value_or puts a readable word in place of a missing result, so a wrongly refused name shows
    // up as a mismatch instead of reading an empty optional.
    if (c.safe) EXPECT_EQ(got.value_or("<refused>"), QString::fromUtf8(c.safe)) << c.stored;
    else EXPECT_FALSE(got.has_value()) << c.stored;
  }
  // The writing side: drive, leading slash and "." parts go, and backslashes become slashes, so
  // the stored name is relative and fits the rules checked above.
  EXPECT_EQ(storedPathOf("C:\\Porvali\\.\\Porvali.ini"), "Porvali/Porvali.ini");
  EXPECT_EQ(storedPathOf("/srv/porvali/data/x.sqlite"), "srv/porvali/data/x.sqlite");
}

TEST(Zip, AesArchiveOpensOnlyWithItsPassword) {
  QTemporaryDir dir;
  writeFile(dir.filePath("in/asiakas.txt"), "Äijälä;12345\n");
  const QString zipPath = dir.filePath("b.Zip");
  ZipWriter w;
  QString error;
  ASSERT_TRUE(w.open(zipPath, "oikea", &error)) << error.toStdString();
  ASSERT_TRUE(w.addFile(dir.filePath("in/asiakas.txt"), "asiakas.txt", &error));
  // A missing source file makes addFile fail but does not spoil the archive: it still closes, and
  // the readers below find exactly one entry.
  EXPECT_FALSE(w.addFile(dir.filePath("in/puuttuu.txt"), "puuttuu.txt", &error));
  ASSERT_TRUE(w.close(&error)) << error.toStdString();
  // The customer's name is nowhere in the file as it is.
  EXPECT_FALSE(readAll(zipPath).contains("Äijälä"));
  EXPECT_FALSE(readAll(zipPath).contains("12345"));

  // Only the data is encrypted, so an archive opens and lists its entries with a wrong password
  // too. The refusal comes at extraction, which must not leave a partial out.txt behind.
  for (const char *password : {"", "väärä"}) {
    ZipReader r;
    ASSERT_TRUE(r.open(zipPath, password, &error));
    ASSERT_EQ(r.entries().size(), 1);
    EXPECT_TRUE(r.entries()[0].aes);
    EXPECT_FALSE(r.extractTo(r.entries()[0], dir.filePath("out.txt"), &error)) << password;
    EXPECT_FALSE(QFile::exists(dir.filePath("out.txt"))) << password;
  }
  ZipReader r;
  ASSERT_TRUE(r.open(zipPath, "oikea", &error));
  ASSERT_TRUE(r.extractTo(r.entries()[0], dir.filePath("out.txt"), &error)) << error.toStdString();
  EXPECT_EQ(readAll(dir.filePath("out.txt")), "Äijälä;12345\n");
}

TEST(Zip, TraditionalEncryptionIsStillRead) {
  QTemporaryDir dir;
  writeFile(dir.filePath("vanha.txt"), "vanha varmistus");
  QProcess zip;
  // Running in the folder lets the bare name be stored as the entry name, without a path.
  zip.setWorkingDirectory(dir.path());
  zip.start("zip", {"-q", "-P", "salasana", "vanha.Zip", "vanha.txt"});
  ASSERT_TRUE(zip.waitForFinished(10000));
  ASSERT_EQ(zip.exitCode(), 0);
  QString error;
  ZipReader r;
  ASSERT_TRUE(r.open(dir.filePath("vanha.Zip"), "salasana", &error));
  ASSERT_EQ(r.entries().size(), 1);
  EXPECT_TRUE(r.entries()[0].encrypted);
  EXPECT_FALSE(r.entries()[0].aes);
  ASSERT_TRUE(r.extractTo(r.entries()[0], dir.filePath("ulos.txt"), &error)) << error.toStdString();
  EXPECT_EQ(readAll(dir.filePath("ulos.txt")), "vanha varmistus");
}

// One bad entry refuses the whole archive: nothing is written, inside or out.
TEST(Zip, UnsafeEntriesWriteNothing) {
  // In the first three cases the good entry comes before the bad one, so an extractor that checked
  // names while writing would already have left ok.txt behind. In the link case the bad entry is
  // first, because writeRawZip can mark only the first entry as a link.
  const struct {
    const char *name;
    QList<QPair<QByteArray, QByteArray>> entries;
    bool link;
  } cases[] = {
      {"dot-dot", {{"ok.txt", "ok"}, {"../pako.txt", "x"}}, false},
      {"absolute", {{"ok.txt", "ok"}, {"/tmp/porvali-pako.txt", "x"}}, false},
      {"drive", {{"ok.txt", "ok"}, {"C:/pako.txt", "x"}}, false},
      {"link", {{"linkki", "/etc"}, {"ok.txt", "ok"}}, true},
  };
  for (const auto &c : cases) {
    QTemporaryDir dir;
    const QString zipPath = dir.filePath("paha.zip");
    writeRawZip(zipPath, c.entries, c.link);
    ZipReader r;
    QString error;
    ASSERT_TRUE(r.open(zipPath, "", &error));
    QDir(dir.path()).mkpath("kohde");
    EXPECT_FALSE(extractBelow(r, dir.filePath("kohde"), {}, &error)) << c.name;
    EXPECT_TRUE(QDir(dir.filePath("kohde")).isEmpty()) << c.name;
    // This is where "../pako.txt" would land when unpacked from kohde.
    EXPECT_FALSE(QFile::exists(dir.filePath("pako.txt"))) << c.name;
  }
  EXPECT_FALSE(QFile::exists("/tmp/porvali-pako.txt"));
}

TEST(Zip, ExtractionRecreatesStoredFolders) {
  QTemporaryDir dir;
  writeRawZip(dir.filePath("a.zip"), {{"Porvali/Porvali.ini", "[DataBase]"}, {"Porvali/data/x.txt", "x"}, {"y.txt", "y"}});
  ZipReader r;
  QString error;
  ASSERT_TRUE(r.open(dir.filePath("a.zip"), "", &error));
  // The list picks entries by their stored names; the empty list further down means the whole
  // archive.
  ASSERT_TRUE(extractBelow(r, dir.filePath("kohde"), {"Porvali/data/x.txt"}, &error)) << error.toStdString();
  EXPECT_EQ(readAll(dir.filePath("kohde/Porvali/data/x.txt")), "x");
  EXPECT_FALSE(QFile::exists(dir.filePath("kohde/y.txt")));  // only the chosen entry
  // The second extraction goes into the same folder, so the x.txt already there must not stop it.
  ASSERT_TRUE(extractBelow(r, dir.filePath("kohde"), {}, &error));
  EXPECT_EQ(readAll(dir.filePath("kohde/Porvali/Porvali.ini")), "[DataBase]");
  EXPECT_EQ(readAll(dir.filePath("kohde/y.txt")), "y");
}

namespace {

// The archiver of the tests (Debian's 7zip package names it 7zz, p7zip-full 7z).
QString sevenZip() {
  for (const char *name : {"7z", "7zz"}) {
    const QString path = QStandardPaths::findExecutable(name);
    if (!path.isEmpty()) return path;
  }
  return {};
}

// A timeout or a crash gives -1, so neither can be taken for the archiver's success code 0.
int runSevenZip(const QStringList &args, const QString &workDir = {}) {
  QProcess p;
  p.setWorkingDirectory(workDir);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(sevenZip(), args);
  p.closeWriteChannel();  // a password prompt reads end of input
  if (!p.waitForFinished(60000)) return -1;
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Text that deflates, large enough for several blocks of data.
QByteArray sampleTable(int lines) {
  QByteArray out;
  for (int i = 0; i < lines; ++i)
    out += "KORTTI;" + QByteArray::number(i * 7919) + ";Asiakas " + QByteArray::number(i) + "\n";
  return out;
}

}  // namespace

// Our AES archives are AE-2 as the format defines it (no CRC of the plain
// text) and open in the usual archivers with the password, and only with it.
TEST(ZipAes, OursOpenInAnotherArchiverOnlyWithThePassword) {
  ASSERT_FALSE(sevenZip().isEmpty()) << "7z puuttuu: scripts/install-deps.sh asentaa sen";
  QTemporaryDir dir;
  writeFile(dir.filePath("in/KORTTI.sqlite"), sampleTable(20000));
  // An entry without data must survive encryption as well.
  writeFile(dir.filePath("in/tyhja.txt"), "");
  const QString zipPath = dir.filePath("FtpBck_20261214_220000.Zip");
  ZipWriter w;
  QString error;
  ASSERT_TRUE(w.open(zipPath, "oikea-salasana", &error));
  ASSERT_TRUE(w.addFile(dir.filePath("in/KORTTI.sqlite"), "KORTTI.sqlite", &error));
  ASSERT_TRUE(w.addFile(dir.filePath("in/tyhja.txt"), "tyhja.txt", &error));
  ASSERT_TRUE(w.close(&error)) << error.toStdString();
  ZipReader r;
  ASSERT_TRUE(r.open(zipPath, "", &error));
  // Listing needs no password. AE-2 stores zero in the CRC field, since a checksum of the plain
  // text would tell something about the content; damage is found by the authentication code
  // instead.
  for (const ZipEntry &e : r.entries()) EXPECT_EQ(e.crc, 0u) << e.name.toStdString();

  EXPECT_NE(runSevenZip({"t", zipPath}), 0);             // no password
  EXPECT_NE(runSevenZip({"t", "-pväärä", zipPath}), 0);  // a wrong one
  ASSERT_EQ(runSevenZip({"x", "-poikea-salasana", "-o" + dir.filePath("out"), zipPath}), 0);
  EXPECT_EQ(readAll(dir.filePath("out/KORTTI.sqlite")), sampleTable(20000));
  // Existence is checked here, since readAll gives empty bytes for a missing file too.
  EXPECT_TRUE(QFile::exists(dir.filePath("out/tyhja.txt")));

  // And we read our own back.
  ZipReader back;
  ASSERT_TRUE(back.open(zipPath, "oikea-salasana", &error));
  ASSERT_TRUE(extractBelow(back, dir.filePath("back"), {}, &error)) << error.toStdString();
  EXPECT_EQ(readAll(dir.filePath("back/KORTTI.sqlite")), sampleTable(20000));
}

// An AE-2 archive of another archiver opens with the password, its entries
// deflated or stored; a wrong password or a damaged byte leaves nothing.
TEST(ZipAes, TheirsOpenWithThePasswordAndDamageIsRefused) {
  ASSERT_FALSE(sevenZip().isEmpty()) << "7z puuttuu: scripts/install-deps.sh asentaa sen";
  // Level 5 deflates the data before encryption and level 0 stores it as it is, so both ways of
  // reading an AES entry are covered.
  for (const char *level : {"-mx=5", "-mx=0"}) {
    SCOPED_TRACE(level);
    QTemporaryDir dir;
    writeFile(dir.filePath("KORTTI.sqlite"), sampleTable(20000));
    writeFile(dir.filePath("pieni.txt"), "pieni");
    // The archiver runs inside the folder, so the entries get bare names and unpack directly under
    // the target.
    ASSERT_EQ(runSevenZip({"a", "-tzip", "-mem=AES256", level, "-psalasana", "theirs.zip", "KORTTI.sqlite", "pieni.txt"},
                          dir.path()),
              0);
    const QString zipPath = dir.filePath("theirs.zip");
    QString error;
    {
      ZipReader r;
      ASSERT_TRUE(r.open(zipPath, "salasana", &error));
      for (const ZipEntry &e : r.entries()) EXPECT_TRUE(e.aes) << e.name.toStdString();
      ASSERT_TRUE(extractBelow(r, dir.filePath("out"), {}, &error)) << error.toStdString();
      EXPECT_EQ(readAll(dir.filePath("out/KORTTI.sqlite")), sampleTable(20000));
      EXPECT_EQ(readAll(dir.filePath("out/pieni.txt")), "pieni");
    }
    {
      ZipReader r;
      ASSERT_TRUE(r.open(zipPath, "arvaus", &error));
      EXPECT_FALSE(extractBelow(r, dir.filePath("wrong"), {}, &error));
      EXPECT_FALSE(QFile::exists(dir.filePath("wrong/KORTTI.sqlite")));
    }
    QByteArray bytes = readAll(zipPath);
    // One flipped bit is enough. The table is far larger than the five bytes of pieni.txt, so a
    // third of the way into the file lies within its data, and the headers and directory stay
    // whole: the archive still opens below.
    bytes[bytes.size() / 3] = char(bytes[bytes.size() / 3] ^ 0x01);  // inside the large entry's data
    writeFile(dir.filePath("damaged.zip"), bytes);
    ZipReader r;
    ASSERT_TRUE(r.open(dir.filePath("damaged.zip"), "salasana", &error));
    // The password is right this time, so the refusal can come only from the damage. AE-2 has no
    // CRC to compare, which leaves the authentication code to notice it.
    EXPECT_FALSE(extractBelow(r, dir.filePath("damaged"), {}, &error));
    EXPECT_FALSE(QFile::exists(dir.filePath("damaged/KORTTI.sqlite")));
  }
}
