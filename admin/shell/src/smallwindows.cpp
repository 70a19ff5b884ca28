#include "smallwindows.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFontDialog>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTextBlock>
#include <QToolBar>
#include <QVBoxLayout>
#include <cmath>

#include "clock.h"
#include "codepage.h"

namespace porvali {

TMdiCAbout::TMdiCAbout(const QString &organisation, const QString &alias, const QString &userName, QWidget *parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("MdiCAbout"));
  setWindowTitle(QStringLiteral("About"));
  auto *title = new QLabel(QStringLiteral("PORVALI"), this);
  title->setObjectName(QStringLiteral("LblOhjelma"));
  QFont f = title->font();
  f.setPointSize(f.pointSize() * 2);
  f.setBold(true);
  title->setFont(f);
  auto plain = [this](const QString &text) {
    auto *l = new QLabel(text, this);
    l->setTextFormat(Qt::PlainText);
    return l;
  };
  auto *form = new QFormLayout;
  form->addRow(QStringLiteral("Versio"), plain(QApplication::applicationVersion()));
  form->addRow(QString(), plain(QStringLiteral("Kulunvalvonta ja asiakaskortit liikuntapaikoille.")));
  form->addRow(QString(), plain(organisation));
  form->addRow(QStringLiteral("Kanta"), plain(alias));
  form->addRow(QStringLiteral("Käyttäjä"), plain(userName));
  auto *ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("BBtnOK"));
  connect(ok, &QPushButton::clicked, this, &QWidget::close);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(title, 0, Qt::AlignHCenter);
  layout->addLayout(form);
  layout->addWidget(ok, 0, Qt::AlignRight);
  resize(360, 220);
}

ClockFace::ClockFace(QWidget *parent) : QWidget(parent) {
  setMinimumSize(160, 160);
  connect(&timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
  timer_.start(1000);
}

void ClockFace::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int side = qMin(width(), height());
  p.translate(width() / 2.0, height() / 2.0);
  p.scale(side / 200.0, side / 200.0);
  p.setPen(QPen(palette().color(QPalette::WindowText), 2));
  p.drawEllipse(QPointF(0, 0), 95, 95);
  for (int i = 0; i < 12; ++i) {
    p.drawLine(QPointF(0, -88), QPointF(0, -95));
    p.rotate(30);
  }
  const QTime t = Clock::now().time();
  // Hands of 60, 80 and 90 per cent of the radius.
  auto hand = [&p](double degrees, double length, double width) {
    p.save();
    p.rotate(degrees);
    p.setPen(QPen(p.pen().color(), width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0, 0), QPointF(0, -length));
    p.restore();
  };
  hand(30.0 * ((t.hour() % 12) + t.minute() / 60.0), 57, 5);
  hand(6.0 * (t.minute() + t.second() / 60.0), 76, 3);
  p.setPen(Qt::red);
  hand(6.0 * t.second(), 85, 1);
}

TMdiCClock::TMdiCClock(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MdiCClock"));
  setWindowTitle(QStringLiteral("Kello"));
  auto *close = new QPushButton(QStringLiteral("&Sulje"), this);
  close->setObjectName(QStringLiteral("BBtnSulje"));
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(new ClockFace(this), 1);
  layout->addWidget(close, 0, Qt::AlignRight);
  resize(220, 260);
}

PlaceholderWindow::PlaceholderWindow(const QString &className, const QString &caption, QWidget *parent)
    : QWidget(parent) {
  setObjectName(className.mid(1));
  setWindowTitle(caption);
  auto *label = new QLabel(QStringLiteral("Ei vielä käytettävissä"), this);
  label->setObjectName(QStringLiteral("LblEiVielaKaytettavissa"));
  label->setAlignment(Qt::AlignCenter);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(label);
  resize(360, 160);
}

FileViewer::FileViewer(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FileView"));
  setWindowTitle(QStringLiteral("File View"));
  text_ = new QPlainTextEdit(this);
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  auto *tools = new QToolBar(this);
  auto add = [&](const QString &caption, const QKeySequence &key, auto slot) {
    QAction *a = tools->addAction(caption, this, slot);
    a->setShortcut(key);
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  };
  add(QStringLiteral("Avaa"), QKeySequence::Open, [this] {
    const QString path = QFileDialog::getOpenFileName(this);
    if (!path.isEmpty()) openFile(path);
  });
  add(QStringLiteral("Tulosta"), QKeySequence::Print, [this] {
    QPrinter printer;
    QPrintDialog dlg(&printer, this);
    if (dlg.exec() == QDialog::Accepted) text_->print(&printer);
  });
  add(QStringLiteral("Kopioi"), QKeySequence(Qt::CTRL | Qt::Key_Insert), [this] { text_->copy(); });
  add(QStringLiteral("Valitse kaikki"), QKeySequence::SelectAll, [this] { text_->selectAll(); });
  add(QStringLiteral("Etsi"), QKeySequence::Find, [this] {
    const QString what = QInputDialog::getText(this, windowTitle(), QStringLiteral("Etsi"), QLineEdit::Normal, lastFind_);
    if (!what.isEmpty()) find(what);
  });
  add(QStringLiteral("Etsi seuraava"), QKeySequence(Qt::Key_F3), [this] { find(lastFind_); });
  add(QStringLiteral("Rivi"), QKeySequence(Qt::Key_F4), [this] {
    bool ok = false;
    const int line = QInputDialog::getInt(this, windowTitle(), QStringLiteral("Rivi"), 1, 1, 1 << 30, 1, &ok);
    if (ok) goToLine(line);
  });
  add(QStringLiteral("Fontti"), QKeySequence(), [this] {
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, text_->font(), this);
    if (ok) text_->setFont(f);
  });
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(tools);
  layout->addWidget(text_);
  resize(640, 480);
}

bool FileViewer::openFile(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  text_->setPlainText(fromCp1252(file.readAll()));
  setWindowTitle(QStringLiteral("File View - ") + path);
  return true;
}

bool FileViewer::find(const QString &text) {
  if (text.isEmpty()) return false;
  lastFind_ = text;
  return text_->find(text);
}

void FileViewer::goToLine(int line) {
  QTextCursor c(text_->document()->findBlockByNumber(qMax(0, line - 1)));
  text_->setTextCursor(c);
  text_->centerCursor();
}

}  // namespace porvali
