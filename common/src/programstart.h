#pragma once
// The start every program shares: the command line, an application with or
// without windows (--headless), its name and version, and the home folder.
// Header only: the programs link QtWidgets, the common library does not.
#include <QApplication>
#include <memory>

#include "apphome.h"

namespace porvali {

struct Program {
  CommandLine cmd;
  std::unique_ptr<QCoreApplication> app;
};

// `argc` must live as long as the application (pass main's own).
inline Program StartProgram(int &argc, char **argv, const QString &name, const QString &version) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  Program p{CommandLine::parse(args), nullptr};
  if (p.cmd.headless)
    p.app = std::make_unique<QCoreApplication>(argc, argv);
  else
    p.app = std::make_unique<QApplication>(argc, argv);
  QCoreApplication::setApplicationName(name);
  QCoreApplication::setApplicationVersion(version);
  AppHome::init(p.cmd);
  return p;
}

}  // namespace porvali
