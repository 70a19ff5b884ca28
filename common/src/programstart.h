#pragma once
// The start every program shares: the command line, an application with or
// without windows (--headless), its name and version, and the home folder.
// Header only: the programs link QtWidgets, the common library does not. The
// build without windows (PORVALI_HEADLESS) has no QApplication: its programs
// always run as with --headless.
#ifdef PORVALI_HEADLESS
#include <QCoreApplication>
#else
#include <QApplication>
#endif
#include <memory>

#include "apphome.h"
#include "bustls.h"
#include "ini.h"

namespace porvali {

struct Program {
  CommandLine cmd;
  std::unique_ptr<QCoreApplication> app;  // none when the program ends at once
  int exitCode = 0;                       // the status to end with when there is no app
};

// `argc` must live as long as the application (pass main's own).
inline Program StartProgram(int &argc, char **argv, const QString &name, const QString &version,
                            const ProgramOptions &options = {}) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  Program p{CommandLine::parse(args, options), nullptr};
  if (AnswerCommandLine(p.cmd, name, version, options, &p.exitCode)) return p;
#ifdef PORVALI_HEADLESS
  p.cmd.headless = true;
  p.app = std::make_unique<QCoreApplication>(argc, argv);
#else
  // The configuration check shows nothing either.
  if (p.cmd.headless || p.cmd.checkConfig) p.app = std::make_unique<QCoreApplication>(argc, argv);
  else p.app = std::make_unique<QApplication>(argc, argv);
#endif
  QCoreApplication::setApplicationName(name);
  QCoreApplication::setApplicationVersion(version);
  AppHome::init(p.cmd);
  // Every bus client of the program speaks TLS when the site's settings say so.
  BusTls::setProcessDefault(BusTls::read(IniStore(AppHome::iniPath())));
  return p;
}

}  // namespace porvali
