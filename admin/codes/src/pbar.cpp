/*
 * Shows how far a long job has come and lets the user ask to stop it. The job calls show, then
 * step as it advances, and close at the end; ProgressMeter holds the position and texts, and
 * ProgressWindow copies them to its widgets in refresh. The abort button and the window's close
 * button both lead to requestAbort, which after a yes sets the flag that makes step return false.
 * Stopping the work is left to the job.
 */
#include "pbar.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace porvali {

ProgressMeter::ProgressMeter(QObject *parent) : QObject(parent) {
  // The job may end while the question is open (it runs on a worker) and its
  // bar and progress window go then, the question with them: the box is
  // watched, not owned by this stack frame, and nothing of the bar is read
  // after it has been answered.
  confirmAbort = [this] {
    const QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Question, Caption,
                                                      QStringLiteral("Haluatko varmasti keskeyttää?"),
                                                      QMessageBox::Yes | QMessageBox::No, form_);
    box->setDefaultButton(QMessageBox::No);
    // exec runs first and box is tested after it, so a box deleted along with its parent counts as
    // no; deleting a null pointer then does nothing.
    const bool yes = box->exec() == QMessageBox::Yes && box;
    delete box;
    return yes;
  };
}

ProgressMeter::~ProgressMeter() { close(); }

void ProgressMeter::show() {
  // A second show replaces the first window and keeps the cursor overrides in pairs.
  close();
  aborted_ = false;
  if (ResetPosition) position_ = Min;
  if (!AllowAbort) QApplication::setOverrideCursor(Qt::WaitCursor);
  form_ = new ProgressWindow(*this, MDIChild ? MdiParent : nullptr);
  form_->show();
  form_->raise();
  form_->activateWindow();
}

bool ProgressMeter::step() {
  if (aborted_) return false;
  setPosition(position_ + Increment);
  return true;
}

void ProgressMeter::close() {
  if (!form_) return;
  // Undoes the override made in show, so AllowAbort must have the same value in both calls.
  if (!AllowAbort) QApplication::restoreOverrideCursor();
  delete form_;
}

void ProgressMeter::setPosition(int position) {
  position_ = position;
  if (form_) form_->refresh();
}

int ProgressMeter::percent() const {
  if (Max == Min) return 0;
  // The product is formed in 64 bits so that a large range does not overflow it. With Min 10, Max
  // 30 and position 15 it is 5 * 100 / 20 = 25. A position past Max gives more than 100; only the
  // drawn bar is limited, in refresh.
  return int(qint64(position_ - Min) * 100 / (Max - Min));
}

void ProgressMeter::setCaption(const QString &text) {
  Caption = text;
  if (form_) form_->refresh();
}
void ProgressMeter::setInfo1Caption(const QString &text) {
  Info1Caption = text;
  if (form_) form_->refresh();
}
void ProgressMeter::setInfo2Caption(const QString &text) {
  Info2Caption = text;
  if (form_) form_->refresh();
}

void ProgressMeter::requestAbort() {
  if (aborted_) return;
  const QPointer<ProgressMeter> alive(this);
  const std::function<bool()> confirm = confirmAbort;  // this bar may be gone when it returns
  if (!confirm() || !alive) return;
  aborted_ = true;
  if (form_) form_->abortButton()->setEnabled(false);
  emit abortRequested();
}

ProgressWindow::ProgressWindow(ProgressMeter &bar, QWidget *parent) : QWidget(parent, Qt::Dialog), bar_(bar) {
  setObjectName(QStringLiteral("ProgressForm"));
  setAttribute(Qt::WA_DeleteOnClose, false);
  info1_ = new QLabel(this);
  info2_ = new QLabel(this);
  meter_ = new QProgressBar(this);
  meter_->setRange(0, 100);
  abort_ = new QPushButton(QStringLiteral("Keskeytä"), this);
  connect(abort_, &QPushButton::clicked, this, [this] { bar_.requestAbort(); });
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(info1_);
  layout->addWidget(info2_);
  layout->addWidget(meter_);
  layout->addWidget(abort_, 0, Qt::AlignHCenter);
  info1_->setVisible(bar_.ShowInfo1);
  info2_->setVisible(bar_.ShowInfo2);
  meter_->setVisible(bar_.PBarVisible);
  abort_->setVisible(bar_.AllowAbort);
  setWindowFlag(Qt::WindowCloseButtonHint, bar_.AllowAbort);
  setWindowFlag(Qt::WindowMinimizeButtonHint, bar_.AllowMinimize);
  setMinimumWidth(320);
  // Hidden widgets do not count in sizeHint, so the height is fixed only after the visibilities
  // are set.
  if (!bar_.AllowMinimize) setFixedHeight(sizeHint().height());
  refresh();
}

void ProgressWindow::refresh() {
  setWindowTitle(bar_.Caption);
  info1_->setText(bar_.Info1Caption);
  info2_->setText(bar_.Info2Caption);
  meter_->setValue(qBound(0, bar_.percent(), 100));
}

void ProgressWindow::closeEvent(QCloseEvent *e) {
  // Closing asks like the button; the window stays until the job calls close.
  e->ignore();
  // This stays the last statement: the bar, and this window with it, may be gone when the question
  // returns.
  if (bar_.AllowAbort) bar_.requestAbort();
}

void ProgressWindow::changeEvent(QEvent *e) {
  if (e->type() == QEvent::ActivationChange && !isActiveWindow() && !bar_.AllowFocusOut && isVisible()) raise();
  QWidget::changeEvent(e);
}

}  // namespace porvali
