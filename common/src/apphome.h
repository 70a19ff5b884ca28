#pragma once
// Where a program finds Porvali.ini and its other files, and the command-line
// switches that every program shares.
#include <QString>
#include <QStringList>

namespace porvali {

struct CommandLine {
  QString home;        // --home DIR, empty when not given
  bool headless = false;  // --headless
  QStringList rest;    // everything else, in order
  static CommandLine parse(const QStringList &args);  // args without the program name
};

class AppHome {
 public:
  // Home folder: --home DIR when given, else the folder of the executable.
  static void init(const CommandLine &cmd);
  static void setHome(const QString &dir);
  static QString home();
  static QString iniPath() { return file(QStringLiteral("Porvali.ini")); }
  static QString winIniPath() { return file(QStringLiteral("PoWin.ini")); }
  static QString file(const QString &name);
};

}  // namespace porvali
