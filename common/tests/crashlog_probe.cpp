// Test helper: configures the crash log as told and then fails as told.
// usage: crashlog_probe LOGFILE|- segv|abort|throw|qfatal|exit
#include <QCoreApplication>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "crashlog.h"

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Koetin"));
  if (argc < 3) return 2;
  porvali::crashlog::Configure(std::strcmp(argv[1], "-") == 0 ? QString() : QString::fromLocal8Bit(argv[1]));
  const char *how = argv[2];
  // Raised rather than caused: a null write is undefined behaviour, which the
  // sanitizer builds would report and stop on before the signal.
  if (std::strcmp(how, "segv") == 0) std::raise(SIGSEGV);
  if (std::strcmp(how, "abort") == 0) std::abort();
  if (std::strcmp(how, "throw") == 0) throw std::runtime_error("kortin tietue puuttuu");
  if (std::strcmp(how, "qfatal") == 0) qFatal("sarjaportti katosi");
  return 0;
}
