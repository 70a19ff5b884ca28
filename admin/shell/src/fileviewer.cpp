/*
 * Keeps the bytes of one file in data_ and shows them in a read-only text box, as a hex dump or as
 * Windows-1252 text. Opening a file and changing the hex mode, tab expansion, tab width or font
 * all end in render(), which rebuilds the text from data_ without reading the file again. The menu
 * items and the public setters work on the same state. Key presses in the text box pass through
 * eventFilter() first, where the WordStar keys are taken while they are switched on.
 */
#include "fileviewer.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

#include "codepage.h"

namespace porvali {

QString HexDumpText(const QByteArray &data) {
  QString out;
  out.reserve(data.size() * 4 + 16);
  for (qsizetype at = 0; at < data.size(); at += 16) {
    const QByteArray row = data.mid(at, 16);
    QString hex, chars;
    for (qsizetype i = 0; i < 16; ++i) {
      if (i == 8) hex += QLatin1Char(' ');
      if (i < row.size()) {
        // Where char is signed, a byte such as 0xE4 would be negative without the cast and would
        // not print as two hex digits.
        const auto b = static_cast<unsigned char>(row[i]);
        hex += QStringLiteral("%1 ").arg(b, 2, 16, QLatin1Char('0')).toUpper();
        chars += (b >= 32 && b < 127) ? QChar(b) : QChar('.');
      } else {
        // A short last row gets three blanks for each missing byte, so its character column lines
        // up: 5 bytes leave 11 missing, that is 33 blanks.
        hex += QStringLiteral("   ");
      }
    }
    // The hex and character parts go in with one arg() call, which replaces both in a single pass.
    // In chained calls, a "%1" among the file's own characters could be taken for a place marker.
    out += QStringLiteral("%1  %2 |%3|\n").arg(at, 8, 16, QLatin1Char('0')).arg(hex, chars);
  }
  return out;
}

QString ExpandTabs(const QString &text, int tabSize) {
  if (!text.contains(QLatin1Char('\t'))) return text;
  QString out;
  out.reserve(text.size() + text.size() / 4);
  int column = 0;
  for (QChar c : text) {
    if (c == QLatin1Char('\t')) {
      // With width 8, a tab at column 3 gives 5 spaces, and one at column 8, already on a stop,
      // gives a full 8. The width must not be zero because of the remainder; setTabSize() keeps
      // the viewer's own at 1 to 32.
      const int spaces = tabSize - column % tabSize;
      out += QString(spaces, QLatin1Char(' '));
      column += spaces;
    } else {
      out += c;
      column = (c == QLatin1Char('\n')) ? 0 : column + 1;
    }
  }
  return out;
}

FileViewer::FileViewer(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FileView"));
  setWindowTitle(QStringLiteral("File View"));
  text_ = new QPlainTextEdit(this);
  text_->setObjectName(QStringLiteral("Viewer"));
  text_->setReadOnly(true);
  text_->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  text_->installEventFilter(this);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The menu bar is put into layout(), so the layout must have been set on the widget before this
  // call.
  buildMenus();
  layout->addWidget(text_);
  resize(720, 520);
}

QAction *FileViewer::action(const char *objectName) const { return findChild<QAction *>(QString::fromLatin1(objectName)); }

void FileViewer::buildMenus() {
  auto *bar = new QMenuBar(this);
  layout()->setMenuBar(bar);
  auto add = [this](QMenu *menu, const char *name, const QString &caption, const QKeySequence &key, auto slot) {
    QAction *a = menu->addAction(caption, this, slot);
    a->setObjectName(QString::fromLatin1(name));
    a->setShortcut(key);
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    return a;
  };
  QMenu *file = bar->addMenu(QStringLiteral("&Tiedosto"));
  add(file, "ActAvaa", QStringLiteral("&Avaa..."), QKeySequence(Qt::CTRL | Qt::Key_O), [this] {
    const QString path = QFileDialog::getOpenFileName(this, windowTitle(), path_);
    if (!path.isEmpty()) openFile(path);
  });
  add(file, "ActTulosta", QStringLiteral("&Tulosta..."), QKeySequence(Qt::CTRL | Qt::Key_P), [this] {
    QPrintDialog dlg(&printer_, this);
    if (dlg.exec() == QDialog::Accepted) text_->print(&printer_);
  });
  add(file, "ActTulostinasetukset", QStringLiteral("Tulostimen a&setukset..."), {},
      [this] { QPageSetupDialog(&printer_, this).exec(); });
  file->addSeparator();
  add(file, "ActLopeta", QStringLiteral("&Lopeta"), {}, [this] { close(); });

  QMenu *edit = bar->addMenu(QStringLiteral("&Muokkaa"));
  add(edit, "ActKopioi", QStringLiteral("&Kopioi"), QKeySequence(Qt::CTRL | Qt::Key_Insert), [this] { text_->copy(); });
  add(edit, "ActValitseKaikki", QStringLiteral("&Valitse kaikki"), {}, [this] { text_->selectAll(); });
  edit->addSeparator();
  add(edit, "ActEtsi", QStringLiteral("&Etsi..."), {}, [this] {
    const QString what = QInputDialog::getText(this, windowTitle(), QStringLiteral("Etsi"), QLineEdit::Normal, lastFind_);
    if (!what.isEmpty()) find(what);
  });
  // Before the first search lastFind_ is empty, and find() then returns without moving the cursor.
  add(edit, "ActEtsiSeuraava", QStringLiteral("Etsi &seuraava"), QKeySequence(Qt::Key_F3), [this] { find(lastFind_); });
  add(edit, "ActSiirryRiville", QStringLiteral("Siirry &riville..."), QKeySequence(Qt::Key_F4), [this] {
    bool ok = false;
    const int line = QInputDialog::getInt(this, windowTitle(), QStringLiteral("Rivi"), text_->textCursor().blockNumber() + 1,
                                          1, 1 << 30, 1, &ok);
    if (ok) goToLine(line);
  });

  QMenu *view = bar->addMenu(QStringLiteral("&Näytä"));
  QAction *hex = add(view, "ActHeksa", QStringLiteral("&Heksamuoto"), QKeySequence(Qt::Key_F8),
                     [this](bool on) { setHexMode(on); });
  hex->setCheckable(true);
  QAction *tabs = add(view, "ActSarkaimet", QStringLiteral("&Laajenna sarkaimet"), {},
                      [this](bool on) { setTabExpansion(on); });
  tabs->setCheckable(true);
  tabs->setChecked(expandTabs_);
  add(view, "ActSarkainLeveys", QStringLiteral("Sarkaimen &leveys..."), {}, [this] {
    bool ok = false;
    const int size = QInputDialog::getInt(this, windowTitle(), QStringLiteral("Sarkaimen leveys"), tabSize_, 1, 32, 1, &ok);
    if (ok) setTabSize(size);
  });
  QAction *ws = add(view, "ActWordStar", QStringLiteral("&WordStar-näppäimet"), {},
                    [this](bool on) { setWordStarKeys(on); });
  ws->setCheckable(true);
  ws->setChecked(wordStar_);
  view->addSeparator();
  add(view, "ActFontti", QStringLiteral("&Fontti..."), {}, [this] {
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, text_->font(), this);
    if (ok) {
      text_->setFont(f);
      render();
    }
  });
}

bool FileViewer::openFile(const QString &path) {
  QFile file(path);
  // When the file can't be opened, the former file stays on screen with its path and title.
  if (!file.open(QIODevice::ReadOnly)) return false;
  data_ = file.readAll();
  path_ = path;
  setWindowTitle(QStringLiteral("File View - ") + path);
  render();
  return true;
}

void FileViewer::closeFile() {
  data_.clear();
  path_.clear();
  text_->clear();
  setWindowTitle(QStringLiteral("File View"));
}

void FileViewer::closeEvent(QCloseEvent *event) {
  // Closing a widget merely hides it unless it is set to be deleted on close, so the content is
  // dropped here and a window shown again starts empty. The view settings and the last search text
  // are kept.
  closeFile();
  QWidget::closeEvent(event);
}

// Keeps the reader at the same line when the view changes form.
void FileViewer::render() {
  const int line = text_->textCursor().blockNumber();
  if (hexMode_) {
    text_->setPlainText(HexDumpText(data_));
  } else {
    const QString plain = fromCp1252(data_);
    text_->setPlainText(expandTabs_ ? ExpandTabs(plain, tabSize_) : plain);
    // Matters when tabs are left in the text: they then stand tabSize_ blanks apart. The distance
    // is in pixels of the current font, which is why choosing a font calls render() too.
    text_->setTabStopDistance(text_->fontMetrics().horizontalAdvance(QLatin1Char(' ')) * tabSize_);
  }
  if (line > 0) goToLine(line + 1);
}

bool FileViewer::find(const QString &text) {
  if (text.isEmpty()) return false;
  lastFind_ = text;
  // The search runs down from the cursor and selects its hit, so calling again with the same text
  // goes on to the next one.
  if (text_->find(text)) return true;
  // Not found below the cursor: wrap to the top once.
  const QTextCursor here = text_->textCursor();
  text_->moveCursor(QTextCursor::Start);
  if (text_->find(text)) return true;
  // The jump to the top lost the reader's place and selection; a search without a hit gives both
  // back.
  text_->setTextCursor(here);
  return false;
}

void FileViewer::goToLine(int line) {
  // Lines count from 1 for the caller and from 0 in the document. A number below 1 goes to the
  // first line and one past the end to the last.
  const QTextBlock block = text_->document()->findBlockByNumber(qBound(0, line - 1, text_->blockCount() - 1));
  text_->setTextCursor(QTextCursor(block));
  text_->centerCursor();
}

void FileViewer::setHexMode(bool on) {
  hexMode_ = on;
  // The menu items are connected to triggered(), which setChecked() doesn't emit, so ticking the
  // item here doesn't call this setter again.
  if (QAction *a = action("ActHeksa")) a->setChecked(on);
  render();
}

void FileViewer::setTabExpansion(bool on) {
  expandTabs_ = on;
  if (QAction *a = action("ActSarkaimet")) a->setChecked(on);
  render();
}

void FileViewer::setTabSize(int size) {
  tabSize_ = qBound(1, size, 32);
  render();
}

void FileViewer::setWordStarKeys(bool on) {
  wordStar_ = on;
  // Drops a half-typed Ctrl+Q, so that it can't swallow a key after the keys are switched on
  // again.
  quickPrefix_ = false;
  if (QAction *a = action("ActWordStar")) a->setChecked(on);
}

bool FileViewer::eventFilter(QObject *watched, QEvent *event) {
  // The filter sees the key before the text box does: true from wordStarKey() ends it here, false
  // leaves it to the box's own handling.
  if (watched == text_ && event->type() == QEvent::KeyPress && wordStar_)
    return wordStarKey(static_cast<QKeyEvent *>(event));
  return QWidget::eventFilter(watched, event);
}

// The WordStar diamond: Ctrl+E/X/S/D line up/down, character left/right,
// Ctrl+A/F word left/right, Ctrl+R/C page up/down, Ctrl+Q R/C top/end of the
// file, Ctrl+Q S/D start/end of the line, Ctrl+Q F find, Ctrl+L find again.
bool FileViewer::wordStarKey(QKeyEvent *key) {
  const bool ctrl = key->modifiers() & Qt::ControlModifier;
  const int k = key->key();
  if (quickPrefix_) {
    // Ctrl and Shift arrive as key presses of their own. They must not use up the prefix, or
    // Ctrl+Q followed by Ctrl+R would end at the second Ctrl. The second key itself works with or
    // without Ctrl.
    if (k == Qt::Key_Control || k == Qt::Key_Shift) return false;
    quickPrefix_ = false;
    switch (k) {
      case Qt::Key_R: text_->moveCursor(QTextCursor::Start); return true;
      case Qt::Key_C: text_->moveCursor(QTextCursor::End); return true;
      case Qt::Key_S: text_->moveCursor(QTextCursor::StartOfLine); return true;
      case Qt::Key_D: text_->moveCursor(QTextCursor::EndOfLine); return true;
      case Qt::Key_F: action("ActEtsi")->trigger(); return true;
      default: return true;  // an unknown second key is swallowed, as the prefix promised
    }
  }
  if (!ctrl) return false;
  const auto move = [this](QTextCursor::MoveOperation op) {
    text_->moveCursor(op);
    return true;
  };
  const auto page = [this](int direction) {
    QScrollBar *bar = text_->verticalScrollBar();
    // A page is one line less than fits, so a line of the old page stays in sight: a height of 400
    // with 16 to a line gives 25 - 1 = 24. The inner qMax() guards the division, the outer one
    // makes each step at least a line.
    const int lines = qMax(1, text_->viewport()->height() / qMax(1, text_->fontMetrics().lineSpacing()) - 1);
    QTextCursor c = text_->textCursor();
    c.movePosition(direction < 0 ? QTextCursor::Up : QTextCursor::Down, QTextCursor::MoveAnchor, lines);
    text_->setTextCursor(c);
    // The vertical scroll bar of a QPlainTextEdit counts lines, not pixels, so the same number
    // serves the cursor and the bar.
    bar->setValue(bar->value() + direction * lines);
    return true;
  };
  switch (k) {
    case Qt::Key_E: return move(QTextCursor::Up);
    case Qt::Key_X: return move(QTextCursor::Down);
    case Qt::Key_S: return move(QTextCursor::Left);
    case Qt::Key_D: return move(QTextCursor::Right);
    case Qt::Key_A: return move(QTextCursor::PreviousWord);
    case Qt::Key_F: return move(QTextCursor::NextWord);
    case Qt::Key_R: return page(-1);
    case Qt::Key_C: return page(+1);
    case Qt::Key_L: find(lastFind_); return true;
    case Qt::Key_Q: quickPrefix_ = true; return true;
    default: return false;
  }
}

}  // namespace porvali
