/*
 * Checks the file viewer in two layers: the plain functions that make a hex dump and expand tabs,
 * and the window that uses them on a real file. The window tests share a fixture that writes a
 * small Windows-1252 file and opens it before each test. They then drive the viewer through its
 * actions, its methods or key events sent to the text widget, and read the result back from the
 * document and the cursor. Lines and columns in the expected cursor positions count from 0.
 */
#include <QAction>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

#include "codepage.h"
#include "fileviewer.h"
#include "testsupport.h"

using namespace porvali;

namespace {

TEST(FileViewerText, HexDump) {
  struct Case {
    QByteArray data;
    QString expected;
  };
  // A short row is padded so that the text column stays in place, and bytes such as 0D, 0A and E4
  // appear there as dots. Seventeen bytes need a second row, whose offset is 00000010 in hex.
  // Empty data gives no row at all.
  const Case cases[] = {
      {QByteArray(), QString()},
      {QByteArray("Hi\r\n\xE4", 5), QStringLiteral("00000000  48 69 0D 0A E4                                    |Hi...|\n")},
      {QByteArray("0123456789abcdefX"),
       QStringLiteral("00000000  30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66  |0123456789abcdef|\n"
                      "00000010  58                                                |X|\n")},
  };
  for (const Case &c : cases) EXPECT_EQ(HexDumpText(c.data), c.expected) << c.data.toHex().toStdString();
}

TEST(FileViewerText, TabExpansion) {
  struct Case {
    const char *in;
    int size;
    const char *out;
  };
  // A tab fills up to the next multiple of the size and is never empty: after "abcd" with size 4
  // the column is already on a stop, so four spaces follow. With size 3, "a" and two tabs reach
  // columns 3 and then 6. The column starts from 0 again after a line break.
  const Case cases[] = {
      {"a\tb", 8, "a       b"},  {"\t", 4, "    "},        {"abcd\tx", 4, "abcd    x"},
      {"ab\n\tc", 2, "ab\n  c"}, {"a\t\tb", 3, "a     b"}, {"ei sarkaimia", 8, "ei sarkaimia"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ExpandTabs(QString::fromLatin1(c.in), c.size), QString::fromLatin1(c.out)) << c.in << " / " << c.size;
}

class FileViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.filePath(QStringLiteral("Tarra.txt"));
    QFile f(path_);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Windows-1252 on disk, as the label print writes it.
    f.write(
        toCp1252(QStringLiteral("Virtanen\tAino\r\nMäkinen\tHelmi\r\nKorhonen Eino\r\nÄäri Öllö\r\nLehtonen Siiri\r\n")));
    f.close();
    ASSERT_TRUE(viewer_.openFile(path_));
  }
  // sendEvent delivers the key at once and straight to the text widget, so the viewer needs
  // neither focus nor to be visible, and the cursor can be checked on the next line.
  void key(int k, Qt::KeyboardModifiers mods = Qt::ControlModifier) {
    QKeyEvent press(QEvent::KeyPress, k, mods);
    QCoreApplication::sendEvent(viewer_.text(), &press);
  }
  // Both values count from 0. The column must fit the line, because moving right past its end
  // continues on the next line.
  void placeAt(int line, int column) {
    QTextCursor c(viewer_.text()->document()->findBlockByNumber(line));
    c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, column);
    viewer_.text()->setTextCursor(c);
  }
  std::pair<int, int> where() const {
    const QTextCursor c = viewer_.text()->textCursor();
    return {c.blockNumber(), c.positionInBlock()};
  }

  // Declared before viewer_ and therefore destroyed after it, so the viewer is gone before the
  // directory and its file are removed.
  QTemporaryDir dir_;
  QString path_;
  FileViewer viewer_;
};

TEST_F(FileViewerTest, OpensTheFileAsTextWithTabsExpandedAndClosingClosesIt) {
  EXPECT_EQ(viewer_.windowTitle(), QStringLiteral("File View - ") + path_);
  // "Virtanen" fills 8 columns exactly, so with tab size 8 the tab becomes eight spaces, up to
  // column 16.
  EXPECT_EQ(viewer_.text()->document()->findBlockByNumber(0).text(), QStringLiteral("Virtanen        Aino"));
  EXPECT_EQ(viewer_.text()->document()->findBlockByNumber(3).text(), QStringLiteral("Ääri Öllö"));
  viewer_.setTabSize(4);
  // The open text is expanded again from its tabs: "Mäkinen" has 7 letters, and the next stop with
  // size 4 is column 8, so one space is left.
  EXPECT_EQ(viewer_.text()->document()->findBlockByNumber(1).text(), QStringLiteral("Mäkinen Helmi"));
  viewer_.setTabExpansion(false);
  EXPECT_EQ(viewer_.text()->document()->findBlockByNumber(1).text(), QStringLiteral("Mäkinen\tHelmi"));

  // Shown first, since a window that was never visible would pass the isVisible() check below
  // without being closed.
  viewer_.show();
  viewer_.action("ActLopeta")->trigger();
  EXPECT_FALSE(viewer_.isVisible());
  EXPECT_EQ(viewer_.windowTitle(), QStringLiteral("File View"));
  EXPECT_TRUE(viewer_.fileName().isEmpty());
  EXPECT_TRUE(viewer_.text()->toPlainText().isEmpty());
  EXPECT_FALSE(viewer_.openFile(dir_.filePath(QStringLiteral("puuttuu.txt"))));
}

TEST_F(FileViewerTest, F8SwitchesToTheBytesOfTheFileAndBack) {
  QAction *hex = viewer_.action("ActHeksa");
  ASSERT_NE(hex, nullptr);
  EXPECT_EQ(hex->shortcut(), QKeySequence(Qt::Key_F8));
  hex->trigger();
  EXPECT_TRUE(viewer_.hexMode());
  // "ä" is one byte E4 on disk, the line end CR LF.
  EXPECT_TRUE(viewer_.text()->toPlainText().startsWith(
      QStringLiteral("00000000  56 69 72 74 61 6E 65 6E  09 41 69 6E 6F 0D 0A 4D  |Virtanen.Aino..M|")));
  // The first row ends with the "M" of "Mäkinen", the sixteenth byte, so the second row begins
  // with its "ä". In UTF-8 that letter would take two bytes, which tells that the dump comes from
  // the file and not from the decoded text.
  EXPECT_TRUE(viewer_.text()->toPlainText().contains(QStringLiteral("\n00000010  E4 6B 69 6E 65 6E 09 48")));
  hex->trigger();
  EXPECT_FALSE(viewer_.hexMode());
  EXPECT_EQ(viewer_.text()->document()->findBlockByNumber(0).text(), QStringLiteral("Virtanen        Aino"));
}

TEST_F(FileViewerTest, FindWrapsToTheTopAndGoToLineStaysInTheFile) {
  EXPECT_EQ(viewer_.action("ActEtsiSeuraava")->shortcut(), QKeySequence(Qt::Key_F3));
  EXPECT_EQ(viewer_.action("ActSiirryRiville")->shortcut(), QKeySequence(Qt::Key_F4));
  EXPECT_EQ(viewer_.action("ActKopioi")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Insert));
  viewer_.goToLine(4);
  EXPECT_EQ(where().first, 3);
  EXPECT_TRUE(viewer_.find(QStringLiteral("Eino")));  // above the cursor: found after wrapping
  EXPECT_EQ(where().first, 2);
  EXPECT_FALSE(viewer_.find(QStringLiteral("Nieminen")));
  EXPECT_EQ(where().first, 2);  // a failed search leaves the cursor alone
  // Numbers outside the file are brought to its nearest end: 999 goes to the last block and -3 to
  // the first.
  viewer_.goToLine(999);
  EXPECT_EQ(where().first, 5);  // the empty line after the last line end
  viewer_.goToLine(-3);
  EXPECT_EQ(where().first, 0);
}

TEST_F(FileViewerTest, WordStarKeysMoveTheCursor) {
  struct Case {
    std::vector<int> keys;  // all with Ctrl
    std::pair<int, int> expected;
  };
  const Case cases[] = {
      {{Qt::Key_E}, {1, 3}},
      {{Qt::Key_X}, {3, 3}},
      {{Qt::Key_S}, {2, 2}},
      {{Qt::Key_D}, {2, 4}},
      {{Qt::Key_A}, {2, 0}},
      {{Qt::Key_F}, {2, 9}},
      {{Qt::Key_Q, Qt::Key_R}, {0, 0}},
      {{Qt::Key_Q, Qt::Key_C}, {5, 0}},
      {{Qt::Key_Q, Qt::Key_S}, {2, 0}},
      {{Qt::Key_Q, Qt::Key_D}, {2, 13}},
  };
  for (const Case &c : cases) {
    placeAt(2, 3);
    for (int k : c.keys) key(k);
    EXPECT_EQ(where(), c.expected) << "keys " << c.keys.size() << " first " << c.keys.front();
  }
  // Ctrl+Q waits for its second key, even one given without Ctrl.
  placeAt(2, 3);
  key(Qt::Key_Q);
  // Without the Ctrl+Q before it, a plain R would be typed into the text or ignored; here it must
  // complete the pair and move to the top.
  key(Qt::Key_R, Qt::NoModifier);
  EXPECT_EQ(where(), std::make_pair(0, 0));

  // Ctrl+L repeats the last search.
  placeAt(0, 0);
  viewer_.find(QStringLiteral("en"));
  const int first = where().first;
  key(Qt::Key_L);
  EXPECT_GT(where().first * 100 + where().second, first * 100);

  // Switched off, the keys are the editor's own again.
  viewer_.setWordStarKeys(false);
  placeAt(2, 3);
  key(Qt::Key_E);
  EXPECT_EQ(where(), std::make_pair(2, 3));
}

}  // namespace
