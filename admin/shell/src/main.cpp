// Porvali, the administration program.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>

#include "apphome.h"
#include "ini.h"
#include "mainwindow.h"
#include "programstart.h"

using namespace porvali;

int main(int argc, char **argv) {
  // Checked before the window system is needed.
  QStringList args;
  // Starts at 1 to leave out the program's own name.
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  ProgramOptions options;
  options.summary = QStringLiteral("Porvali, hallintaohjelma (tarvitsee ikkunan; --headless ei käy).");
  const CommandLine cmd = CommandLine::parse(args, options);
  int status = 0;
  // True means the command line has been dealt with, and `status` is then the exit code.
  if (AnswerCommandLine(cmd, QStringLiteral("Porvali"), QStringLiteral(PORVALI_VERSION), options, &status)) return status;
  if (cmd.headless) {
    std::fputs("Porvali: the administration program needs a window; --headless is not supported.\n", stderr);
    return 2;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Porvali"));
  QApplication::setApplicationVersion(QStringLiteral(PORVALI_VERSION));
  // Must come before MainWindow, whose constructor asks AppHome for a path.
  AppHome::init(cmd);

  auto *splash = new QLabel(QStringLiteral("Porvali ") + QApplication::applicationVersion(), nullptr,
                            Qt::SplashScreen | Qt::FramelessWindowHint);
  splash->setAlignment(Qt::AlignCenter);
  splash->setMinimumSize(320, 140);
  QFont f = splash->font();
  f.setPointSize(f.pointSize() * 2);
  splash->setFont(f);
  splash->show();
  // No event loop runs yet, so the splash is painted here before start() blocks on the database.
  app.processEvents();

  IniStore ini(AppHome::iniPath());
  // Holds a reference to `ini`, which is declared first and so outlives it.
  MainWindow window(ini);
  QString error;
  if (!window.start(&error)) {
    // Removed first so that it does not cover the error box.
    delete splash;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Porvali"), error, QMessageBox::Abort);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return 1;
  }
  window.showMaximized();
  // Runs on the first turn of the event loop, once the main window has been shown.
  QTimer::singleShot(0, splash, [splash] { delete splash; });
  return app.exec();
}
