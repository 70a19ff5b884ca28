// Test helper: configures the crash log as told and then fails as told.
// usage: crashlog_probe LOGFILE|- segv|abort|throw|qfatal|exit
#include <QCoreApplication>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "crashlog.h"

namespace {
[[gnu::noinline]] void deepFault(volatile int *p) { *p = 1; }
}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Koetin"));
  if (argc < 3) return 2;
  porvali::crashlog::Configure(std::strcmp(argv[1], "-") == 0 ? QString() : QString::fromLocal8Bit(argv[1]));
  const char *how = argv[2];
  if (std::strcmp(how, "segv") == 0) deepFault(nullptr);
  if (std::strcmp(how, "abort") == 0) std::abort();
  if (std::strcmp(how, "throw") == 0) throw std::runtime_error("kortin tietue puuttuu");
  if (std::strcmp(how, "qfatal") == 0) qFatal("sarjaportti katosi");
  return 0;
}
