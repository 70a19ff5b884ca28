#pragma once
// The text-file viewer "File View": shows a produced file (labels, letters)
// read-only, as text with tab expansion or as a hex dump, with find, go to
// line, copy, print and the WordStar cursor keys.
#include <QByteArray>
#include <QPrinter>
#include <QWidget>

class QAction;
class QKeyEvent;
class QPlainTextEdit;

namespace porvali {

// "00000010  48 65 6C 6C 6F 0D 0A ...  |Hello..|", 16 bytes a line.
QString HexDumpText(const QByteArray &data);
// Tabs replaced by spaces up to the next multiple of `tabSize` (column 0 based).
QString ExpandTabs(const QString &text, int tabSize);

class FileViewer : public QWidget {
  Q_OBJECT
 public:
  explicit FileViewer(QWidget *parent = nullptr);
  bool openFile(const QString &path);
  void closeFile();
  QString fileName() const { return path_; }

  bool find(const QString &text);
  void goToLine(int line);
  void setHexMode(bool on);
  bool hexMode() const { return hexMode_; }
  void setTabExpansion(bool on);
  void setTabSize(int size);  // 1..32
  int tabSize() const { return tabSize_; }
  void setWordStarKeys(bool on);

  QPlainTextEdit *text() const { return text_; }
  QAction *action(const char *objectName) const;

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void closeEvent(QCloseEvent *event) override;

 private:
  void buildMenus();
  void render();
  bool wordStarKey(QKeyEvent *key);

  QPlainTextEdit *text_;
  QPrinter printer_;
  QByteArray data_;
  QString path_, lastFind_;
  bool hexMode_ = false, expandTabs_ = true, wordStar_ = true;
  bool quickPrefix_ = false;  // Ctrl+Q pressed, waiting for the second key
  int tabSize_ = 8;
};

}  // namespace porvali
