#pragma once
// The about window, the clock, the file viewer and the stand-in for windows
// that later work will bring.
#include <QTimer>
#include <QWidget>

namespace porvali {

class AboutWindow : public QWidget {
  Q_OBJECT
 public:
  AboutWindow(const QString &organisation, const QString &alias, const QString &userName, QWidget *parent = nullptr);
};

class ClockFace : public QWidget {
  Q_OBJECT
 public:
  explicit ClockFace(QWidget *parent = nullptr);

 protected:
  void paintEvent(QPaintEvent *) override;

 private:
  QTimer timer_;
};

class ClockWindow : public QWidget {
  Q_OBJECT
 public:
  explicit ClockWindow(QWidget *parent = nullptr);
};

// A window kind that is not available yet: its caption and a clear notice.
class PlaceholderWindow : public QWidget {
  Q_OBJECT
 public:
  PlaceholderWindow(const QString &className, const QString &caption, QWidget *parent = nullptr);
};

}  // namespace porvali
