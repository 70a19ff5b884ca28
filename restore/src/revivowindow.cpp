/*
 * Shows the restore program as two tabs, a log with a fetch button and a settings form, and keeps
 * no restore logic of its own. Buttons call RevivoCore, and its signals bring back log lines,
 * progress and the name of the received backup. The settings form is filled once by load() and
 * goes back to the core's settings only through save(). After construction start() decides how the
 * window first appears, and an accepted close ends the whole program.
 */
#include "revivowindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include "ini.h"
#include "msgdialog.h"
#include "revivocore.h"

namespace porvali::restore {

namespace {

// Gives the field the row's label as its accessible name too, and returns it with its own type so
// that a member can be set in the same statement.
template <typename W>
W *labelled(QFormLayout *form, const QString &label, W *field) {
  field->setAccessibleName(label);
  form->addRow(label, field);
  return field;
}

const QString kWinSection = QStringLiteral("TfrmRevivo");

}  // namespace

RevivoWindow::RevivoWindow(RevivoCore &core, IniStore &winIni, QWidget *parent)
    : QWidget(parent), core_(core), winIni_(winIni), pages_(new QTabWidget) {
  setWindowTitle(kCaption);
  // The pages are built first because they create the widgets that load() and the connections
  // below use through member pointers.
  pages_->addTab(logPage(), QStringLiteral("Logi"));
  pages_->addTab(settingsPage(), QStringLiteral("Asetukset"));
  auto *close = new QPushButton(QStringLiteral("Sulje"));
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(pages_, 1);
  layout->addWidget(close, 0, Qt::AlignRight);
  resize(1280, 800);
  const int top = winIni_.readInt(kWinSection, QStringLiteral("Top"), -1);
  const int left = winIni_.readInt(kWinSection, QStringLiteral("Left"), -1);
  // -1 stands for a position not stored yet. Both values must be zero or more, otherwise the
  // window system places the window.
  if (top >= 0 && left >= 0) move(left, top);
  // closeEvent() asks through this function; false keeps the window open.
  ask_ = [this] { return ShowMessageDialog(kCloseQuestion, this); };
  load();
  // The log is written only while the window is shown.
  connect(&core_, &RevivoCore::logAdded, this, [this](const QString &line) {
    // Lines that come while the window is hidden in the tray are not added later; the core's
    // logLines() still has them.
    if (isVisible()) log_->appendPlainText(line);
  });
  connect(&core_, &RevivoCore::logCleared, log_, &QPlainTextEdit::clear);
  connect(&core_, &RevivoCore::transferred, this,
          [this](qint64 kb) { kilobytes_->setText(QString::number(kb) + QStringLiteral(" kt")); });
  connect(&core_, &RevivoCore::received, this, [this](const QString &file, const QString &when) {
    lastFile_->setText(file);
    lastTime_->setText(when);
  });
}

QWidget *RevivoWindow::logPage() {
  auto *page = new QWidget;
  log_ = new QPlainTextEdit;
  log_->setReadOnly(true);
  log_->setAccessibleName(QStringLiteral("Logi"));
  auto *form = new QFormLayout;
  kilobytes_ = labelled(form, QStringLiteral("Siirretty"), new QLabel(QStringLiteral("0 kt")));
  auto *clear = new QPushButton(QStringLiteral("Tyhjennä"));
  auto *fetch = new QPushButton(QStringLiteral("Nouda"));
  // The button empties the core's log, and the logCleared signal then empties the text box, so the
  // two stay in step.
  connect(clear, &QPushButton::clicked, &core_, &RevivoCore::clearLog);
  connect(fetch, &QPushButton::clicked, this, [this, fetch] {
    // fetch() returns only when the restore has ended. The button is grey for that time and comes
    // back whatever the result.
    fetch->setEnabled(false);
    core_.fetch();
    fetch->setEnabled(true);
  });
  auto *buttons = new QHBoxLayout;
  buttons->addLayout(form);
  buttons->addStretch();
  buttons->addWidget(clear);
  buttons->addWidget(fetch);
  auto *layout = new QVBoxLayout(page);
  layout->addWidget(log_, 1);
  layout->addLayout(buttons);
  return page;
}

// Builds empty fields only; load() fills them. The fields have no parent at first and pass to the
// page when the form joins its layout.
QWidget *RevivoWindow::settingsPage() {
  auto *page = new QWidget;
  auto *form = new QFormLayout;
  host_ = labelled(form, QStringLiteral("FTP-palvelin"), new QLineEdit);
  user_ = labelled(form, QStringLiteral("Käyttäjä"), new QLineEdit);
  password_ = labelled(form, QStringLiteral("Salasana"), new QLineEdit);
  password_->setEchoMode(QLineEdit::Password);
  dir_ = labelled(form, QStringLiteral("Palvelimen hakemisto"), new QLineEdit);
  logDir_ = labelled(form, QStringLiteral("Lokihakemisto"), new QLineEdit);
  zipPassword_ = labelled(form, QStringLiteral("Zip-salasana"), new QLineEdit);
  zipPassword_->setEchoMode(QLineEdit::Password);
  receive_ = new QCheckBox(QStringLiteral("Vastaanota tiedostot"));
  statistics_ = new QCheckBox(QStringLiteral("Siirrä myös Tilasto -taulu"));
  for (QCheckBox *b : {receive_, statistics_}) {
    // The box carries its own text, so the row's label stays empty and the accessible name is set
    // by hand.
    b->setAccessibleName(b->text());
    form->addRow(QString(), b);
  }
  zipFolder_ = labelled(form, QStringLiteral("Zip-hakemisto"), new QLineEdit);
  // This field and the two below only show values; save() does not read them back.
  zipFolder_->setReadOnly(true);
  lastFile_ = labelled(form, QStringLiteral("Siirretty tiedosto"), new QLineEdit);
  lastFile_->setReadOnly(true);
  lastTime_ = labelled(form, QStringLiteral("Siirtoaika"), new QLineEdit);
  lastTime_->setReadOnly(true);
  auto *when = new QHBoxLayout;
  recvTime_ = new QTimeEdit;
  recvTime_->setDisplayFormat(QStringLiteral("HH:mm"));
  // Two fields share one row label, so each needs an accessible name that tells time from day.
  recvTime_->setAccessibleName(QStringLiteral("Tietojen vastaanotto: kello"));
  recvDate_ = new QDateEdit;
  recvDate_->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  recvDate_->setAccessibleName(QStringLiteral("Tietojen vastaanotto: päivä"));
  when->addWidget(recvTime_);
  when->addWidget(recvDate_);
  when->addStretch();
  form->addRow(QStringLiteral("Tietojen vastaanotto"), when);
  auto *save = new QPushButton(QStringLiteral("Tallenna"));
  connect(save, &QPushButton::clicked, this, &RevivoWindow::save);
  auto *layout = new QVBoxLayout(page);
  layout->addLayout(form);
  layout->addWidget(save, 0, Qt::AlignLeft);
  layout->addStretch();
  return page;
}

void RevivoWindow::load() {
  const backup::ArkivoSettings &s = core_.settings();
  host_->setText(s.ftpHost);
  user_->setText(s.ftpUser);
  password_->setText(s.ftpPassword);
  dir_->setText(s.ftpHostDir);
  logDir_->setText(s.ftpHostLogDir);
  zipPassword_->setText(s.zipPassword);
  receive_->setChecked(s.sendFiles);
  statistics_->setChecked(s.sendStatistics);
  zipFolder_->setText(QDir::toNativeSeparators(s.backupDir));
  lastFile_->setText(s.lastRecvFile);
  lastTime_->setText(s.lastRecvTime);
  recvTime_->setTime(QTime::fromString(s.recvTime, QStringLiteral("H:mm")));
  recvDate_->setDate(s.recvDate);
}

void RevivoWindow::save() {
  // A reference to the core's live settings, not a copy: a changed server or fetch time counts
  // from the next fetch or timer check, without a restart. The receive box is different, as the
  // core reads it only in startUp().
  backup::ArkivoSettings &s = core_.settings();
  s.ftpHost = host_->text().trimmed();
  s.ftpUser = user_->text().trimmed();
  // Unlike the other texts, the passwords are not trimmed, because a space at either end may
  // belong to them.
  s.ftpPassword = password_->text();
  s.ftpHostDir = dir_->text().trimmed();
  s.ftpHostLogDir = logDir_->text().trimmed();
  s.zipPassword = zipPassword_->text();
  s.sendFiles = receive_->isChecked();
  s.sendStatistics = statistics_->isChecked();
  s.recvTime = recvTime_->time().toString(QStringLiteral("HH:mm"));
  s.recvDate = recvDate_->date();
  core_.saveSettings();
}

// With a tray the window stays hidden until the icon is activated. Without one it starts
// minimised, since a hidden window could not be reached at all.
void RevivoWindow::start() {
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    // The window is the icon's parent, so the icon goes away with it.
    tray_ = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_DriveNetIcon), this);
    tray_->setToolTip(kCaption);
    connect(tray_, &QSystemTrayIcon::activated, this, [this] {
      showNormal();
      raise();
      activateWindow();
    });
    tray_->show();
  } else {
    showMinimized();
  }
}

// Closing does not hide the window back to the tray: once the question is accepted, the program
// ends.
void RevivoWindow::closeEvent(QCloseEvent *event) {
  if (!ask_()) {
    event->ignore();
    return;
  }
  // x() and y() include the window frame, as move() in the constructor does, so the window does
  // not creep from one start to the next. A refused close stores nothing.
  winIni_.writeString(kWinSection, QStringLiteral("Top"), QString::number(y()));
  winIni_.writeString(kWinSection, QStringLiteral("Left"), QString::number(x()));
  event->accept();
  QApplication::quit();
}

}  // namespace porvali::restore
