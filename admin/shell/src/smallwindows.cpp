/*
 * Builds the about window, the clock and the notice window in code, without form files. The
 * widgets are made as children of their window, so Qt deletes them together with it. The clock
 * window only lays out a clock face and a close button; the face runs its own timer and asks Clock
 * for the time at each paint, so it keeps no time of its own.
 */
#include "smallwindows.h"

#include <QApplication>
#include <QFormLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "clock.h"

namespace porvali {

AboutWindow::AboutWindow(const QString &organisation, const QString &alias, const QString &userName, QWidget *parent)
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
    // Without this, QLabel guesses the format and would show a name that holds tags as rich text.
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
  // QWidget::update has several overloads; the empty qOverload picks the one without arguments,
  // which the timeout signal needs.
  connect(&timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
  timer_.start(1000);
}

void ClockFace::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int side = qMin(width(), height());
  p.translate(width() / 2.0, height() / 2.0);
  // From here the face is 200 units wide with its centre at 0,0, whatever the window's size. A
  // side of 160 pixels gives a scale of 0.8.
  p.scale(side / 200.0, side / 200.0);
  p.setPen(QPen(palette().color(QPalette::WindowText), 2));
  p.drawEllipse(QPointF(0, 0), 95, 95);
  for (int i = 0; i < 12; ++i) {
    p.drawLine(QPointF(0, -88), QPointF(0, -95));
    // Twelve turns of 30 degrees make a full circle, so the painter is upright again when the
    // hands are drawn.
    p.rotate(30);
  }
  const QTime t = Clock::now().time();
  // Hands of 60, 80 and 90 per cent of the radius.
  auto hand = [&p](double degrees, double length, double width) {
    // Saving and restoring keeps the turn and the pen width of one hand from carrying over to the
    // next.
    p.save();
    p.rotate(degrees);
    p.setPen(QPen(p.pen().color(), width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(0, 0), QPointF(0, -length));
    p.restore();
  };
  // The minutes move the hour hand on between the marks: at 15:30 it stands at 30 * 3.5 = 105
  // degrees.
  hand(30.0 * ((t.hour() % 12) + t.minute() / 60.0), 57, 5);
  hand(6.0 * (t.minute() + t.second() / 60.0), 76, 3);
  // A hand takes its colour from the painter's current pen, so this reddens the second hand alone.
  p.setPen(Qt::red);
  hand(6.0 * t.second(), 85, 1);
}

ClockWindow::ClockWindow(QWidget *parent) : QWidget(parent) {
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

PlaceholderWindow::PlaceholderWindow(const QString &className, const QString &caption, QWidget *parent) : QWidget(parent) {
  // Drops the first character of the class name: "TMdiCAbc" becomes "MdiCAbc", the form the other
  // windows use.
  setObjectName(className.mid(1));
  setWindowTitle(caption);
  auto *label = new QLabel(QStringLiteral("Ei vielä käytettävissä"), this);
  label->setObjectName(QStringLiteral("LblEiVielaKaytettavissa"));
  label->setAlignment(Qt::AlignCenter);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(label);
  resize(360, 160);
}

}  // namespace porvali
