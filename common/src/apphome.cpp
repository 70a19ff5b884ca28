#include "apphome.h"

#include <QCoreApplication>
#include <QDir>

namespace porvali {
namespace {
QString g_home;
}

CommandLine CommandLine::parse(const QStringList &args) {
  CommandLine cmd;
  for (int i = 0; i < args.size(); ++i) {
    const QString &a = args[i];
    if (a == QLatin1String("--headless")) {
      cmd.headless = true;
    } else if (a == QLatin1String("--home") && i + 1 < args.size()) {
      cmd.home = args[++i];
    } else if (a.startsWith(QLatin1String("--home="))) {
      cmd.home = a.mid(7);
    } else {
      cmd.rest << a;
    }
  }
  return cmd;
}

void AppHome::init(const CommandLine &cmd) {
  setHome(cmd.home.isEmpty() ? QCoreApplication::applicationDirPath() : cmd.home);
}

void AppHome::setHome(const QString &dir) { g_home = QDir(dir).absolutePath(); }

QString AppHome::home() {
  if (g_home.isEmpty() && QCoreApplication::instance()) setHome(QCoreApplication::applicationDirPath());
  return g_home;
}

QString AppHome::file(const QString &name) { return QDir(home()).filePath(name); }

}  // namespace porvali
