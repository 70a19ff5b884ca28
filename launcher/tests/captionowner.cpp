// Test helper: a program that owns a window caption. Usage: captionowner
// CAPTION RECORDFILE. Appends "started" and then every message number it
// receives to RECORDFILE; exits on the close message.
#include <QCoreApplication>
#include <QFile>

#include "windowmsg.h"

namespace {
void record(const QString &path, const QByteArray &line) {
  QFile f(path);
  if (f.open(QIODevice::Append)) f.write(line + '\n');
}
}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 3) return 2;
  const QString caption = args[1], recordFile = args[2];
  porvali::WindowMessageListener listener;
  if (!listener.listen(caption)) return 3;
  record(recordFile, "started");
  QObject::connect(&listener, &porvali::WindowMessageListener::received, [&](int number) {
    record(recordFile, QByteArray::number(number));
    if (number == porvali::WindowMsg::Close) QCoreApplication::quit();
  });
  return app.exec();
}
