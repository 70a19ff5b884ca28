// Porvali, the administration program.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>

#include "apphome.h"
#include "ini.h"
#include "mainwindow.h"

using namespace porvali;

int main(int argc, char **argv) {
  // Checked before the window system is needed.
  for (int i = 1; i < argc; ++i)
    if (qstrcmp(argv[i], "--headless") == 0) {
      std::fputs("Porvali: the administration program needs a window; --headless is not supported.\n", stderr);
      return 2;
    }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Porvali"));
  QApplication::setApplicationVersion(QStringLiteral(PORVALI_VERSION));
  const CommandLine cmd = CommandLine::parse(QApplication::arguments().mid(1));
  AppHome::init(cmd);

  auto *splash = new QLabel(QStringLiteral("Porvali ") + QApplication::applicationVersion(), nullptr,
                            Qt::SplashScreen | Qt::FramelessWindowHint);
  splash->setAlignment(Qt::AlignCenter);
  splash->setMinimumSize(320, 140);
  QFont f = splash->font();
  f.setPointSize(f.pointSize() * 2);
  splash->setFont(f);
  splash->show();
  app.processEvents();

  IniStore ini(AppHome::iniPath());
  TMdiMain window(ini);
  QString error;
  if (!window.start(&error)) {
    delete splash;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Porvali"), error, QMessageBox::Abort);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return 1;
  }
  window.showMaximized();
  QTimer::singleShot(0, splash, [splash] { delete splash; });
  return app.exec();
}
