#pragma once
// Progress window for long jobs, with an optional abort button.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QCloseEvent;

namespace porvali {

class ProgressWindow;

class ProgressMeter : public QObject {
  Q_OBJECT
 public:
  explicit ProgressMeter(QObject *parent = nullptr);
  ~ProgressMeter() override;

  QString Caption = QStringLiteral("Odota hetki...");
  QString Info1Caption = QStringLiteral("Käsitellään...");
  QString Info2Caption = QStringLiteral("Odota hetki...");
  // These three are read when the window is built, so set them before Show.
  bool ShowInfo1 = true, ShowInfo2 = true, PBarVisible = true;
  int Min = 0, Max = 100, Increment = 1;
  // With AllowAbort off, the button and close box go away and a wait cursor is shown instead.
  bool AllowAbort = true, ResetPosition = true, AllowMinimize = false, AllowFocusOut = false;
  bool MDIChild = false;
  QWidget *MdiParent = nullptr;  // the MDI area's owner when MDIChild

  void show();
  bool step();  // false once aborted
  bool aborted() const { return aborted_; }
  void close();
  void setPosition(int position);
  int position() const { return position_; }
  int percent() const;
  void setCaption(const QString &text);
  void setInfo1Caption(const QString &text);
  void setInfo2Caption(const QString &text);
  ProgressWindow *form() const { return form_; }
  // Asks "Haluatko varmasti keskeyttää?"; replaceable so that tests answer.
  std::function<bool()> confirmAbort;

 signals:
  // The abort was asked and confirmed (a job on a worker is told to stop).
  void abortRequested();

 private:
  friend class ProgressWindow;
  void requestAbort();
  QPointer<ProgressWindow> form_;
  int position_ = 0;
  bool aborted_ = false;
};

class ProgressWindow : public QWidget {
  Q_OBJECT
 public:
  ProgressWindow(ProgressMeter &bar, QWidget *parent);
  void refresh();
  QPushButton *abortButton() const { return abort_; }
  QProgressBar *meter() const { return meter_; }

 protected:
  void closeEvent(QCloseEvent *e) override;
  void changeEvent(QEvent *e) override;

 private:
  ProgressMeter &bar_;
  QLabel *info1_, *info2_;
  QProgressBar *meter_;
  QPushButton *abort_;
};

}  // namespace porvali
