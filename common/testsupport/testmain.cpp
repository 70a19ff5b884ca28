// Test entry point: GoogleTest inside a Qt application, so sockets and timers work.
#ifdef PORVALI_HEADLESS
#include <QGuiApplication>  // the reports draw pages; no widgets in the build without windows
#else
#include <QApplication>
#endif
#include <QDir>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
#ifdef PORVALI_HEADLESS
  QGuiApplication app(argc, argv);
#else
  QApplication app(argc, argv);
#endif
  // Window-message sockets in a folder of this build's own (run/ beside tests/),
  // so that test runs of other build trees on the computer hold other captions.
  if (qEnvironmentVariableIsEmpty("PORVALI_RUN_DIR")) {
    const QString run = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../run"));
    QDir().mkpath(run);
    qputenv("PORVALI_RUN_DIR", QFile::encodeName(QDir::cleanPath(run)));
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
