/*
 * Draws the lamp and runs its blinking. The setters keep the state, sync starts or stops the timer
 * from it, and each tick flips the phase that shownColor reads when painting.
 */
#include "led.h"

#include <QPainter>

namespace porvali {

ThhALed::ThhALed(QWidget *parent) : QWidget(parent) {
  BorderColor = palette().color(QPalette::Button);
  setFixedSize(16, 16);
  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, [this] {
    phase_ = !phase_;
    update();
  });
}

void ThhALed::setValue(bool on) {
  value_ = on;
  sync();
}

void ThhALed::setBlink(bool on) {
  blink_ = on;
  sync();
}

void ThhALed::setInterval(int ms) { timer_.setInterval(ms); }

void ThhALed::setLedStyle(LEDStyle style) {
  style_ = style;
  // Indexed by LEDStyle, so the order must follow the enum.
  static const QSize sizes[] = {{16, 16}, {24, 24}, {16, 16}, {24, 24}, {10, 24}, {24, 10}};
  setFixedSize(sizes[style]);
  update();
}

void ThhALed::sync() {
  // Starting in the lit phase makes a lamp that is switched on light at once, not after a tick.
  phase_ = true;
  if (value_ && blink_) timer_.start();
  else timer_.stop();
  update();
}

QColor ThhALed::shownColor() const { return value_ && phase_ ? TrueColor : FalseColor; }

void ThhALed::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(bordered_ ? QPen(BorderColor.darker(150), 1) : Qt::NoPen);
  p.setBrush(shownColor());
  const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
  if (style_ == LEDSmall || style_ == LEDLarge) p.drawEllipse(r);
  else p.drawRect(r);
}

}  // namespace porvali
