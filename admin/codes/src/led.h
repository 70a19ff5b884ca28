/*
 * Declares a lamp widget that combines an on/off value, a blink flag and a timer to decide which
 * colour is painted, and passes the mouse entering and leaving on as signals.
 */
#pragma once
// A small round or square indicator lamp that can blink.
#include <QColor>
#include <QTimer>
#include <QWidget>

namespace porvali {

class ThhALed : public QWidget {
  Q_OBJECT
 public:
  enum LEDStyle { LEDSmall, LEDLarge, LEDSqSmall, LEDSqLarge, LEDVertical, LEDHorizontal };
  explicit ThhALed(QWidget *parent = nullptr);

  void setValue(bool on);
  bool value() const { return value_; }
  void setBlink(bool on);
  bool blink() const { return blink_; }
  void setInterval(int ms);
  void setLedStyle(LEDStyle style);
  // update() only schedules a repaint, so several changes made in one go are painted together.
  void setBordered(bool on) {
    bordered_ = on;
    update();
  }
  // These are plain fields: assigning one schedules no repaint by itself, unlike setBordered.
  QColor TrueColor = Qt::green, FalseColor = QColor(192, 192, 192);
  QColor BorderColor;
  // The colour painted now (blinking alternates it).
  QColor shownColor() const;

 signals:
  void mouseEntered();
  void mouseLeft();

 protected:
  void paintEvent(QPaintEvent *) override;
  void enterEvent(QEnterEvent *) override { emit mouseEntered(); }
  void leaveEvent(QEvent *) override { emit mouseLeft(); }

 private:
  void sync();
  LEDStyle style_ = LEDSmall;
  bool bordered_ = true, value_ = false, blink_ = true, phase_ = true;
  QTimer timer_;
};

}  // namespace porvali
