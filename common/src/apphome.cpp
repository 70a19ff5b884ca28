#include "apphome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

// Set by the build for this file: where `cmake --install` puts the programs,
// and the site folder that programs installed there use.
#ifndef PORVALI_INSTALL_BINDIR
#define PORVALI_INSTALL_BINDIR ""
#endif
#ifndef PORVALI_SITE_HOME
#define PORVALI_SITE_HOME "/var/lib/porvali"
#endif

namespace porvali {
namespace {
// Absolute path of the home folder; empty until setHome() runs, directly or through init() or
// home().
QString g_home;

// Switches that the window system reads itself (QApplication takes them out of
// the arguments); a window program started with them must not refuse them.
const QStringList kQtValueOptions{"-platform",    "-platformpluginpath", "-platformtheme", "-plugin",     "-qwindowgeometry",
                                  "-qwindowicon", "-qwindowtitle",       "-style",         "-stylesheet", "-session",
                                  "-display"};
const QStringList kQtFlags{"-reverse"};

// Reads one shared switch at args[i]; false when it is none of them.
bool takeShared(const QStringList &args, int &i, CommandLine &cmd) {
  const QString &a = args[i];
  if (a == QLatin1String("--headless")) {
    cmd.headless = true;
  } else if (a == QLatin1String("--home") && i + 1 < args.size()) {
    // Moves the caller's index past the folder, so its loop does not read it as another argument.
    // A --home in last place has no folder and is not taken here.
    cmd.home = args[++i];
  } else if (a.startsWith(QLatin1String("--home="))) {
    // Skips the seven characters of "--home="; with nothing after them home stays empty and counts
    // as not given.
    cmd.home = a.mid(7);
  } else {
    return false;
  }
  return true;
}

bool isSiteForm(const QString &a, const QStringList &forms) {
  for (const QString &form : forms) {
    if (form.endsWith(QLatin1Char('=')) ? a.contains(form, Qt::CaseInsensitive) : a.compare(form, Qt::CaseInsensitive) == 0)
      return true;
  }
  return false;
}

}  // namespace

CommandLine CommandLine::parse(const QStringList &args) {
  CommandLine cmd;
  for (int i = 0; i < args.size(); ++i)
    if (!takeShared(args, i, cmd)) cmd.rest << args[i];
  return cmd;
}

CommandLine CommandLine::parse(const QStringList &args, const ProgramOptions &known) {
  CommandLine cmd;
  // Keeps the first error only; parsing goes on, so later switches are still recorded.
  const auto refuse = [&cmd](const QString &text) {
    if (cmd.error.isEmpty()) cmd.error = text;
  };
  for (int i = 0; i < args.size(); ++i) {
    const QString &a = args[i];
    if (takeShared(args, i, cmd)) continue;
    if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
      cmd.help = true;
    } else if (a == QLatin1String("--version")) {
      cmd.version = true;
    } else if (a == QLatin1String("--check-config") && known.checkConfig) {
      cmd.checkConfig = true;
    } else if (a == QLatin1String("--home")) {
      // Reached only when --home is the last argument, as takeShared handles it otherwise.
      refuse(QStringLiteral("--home vaatii kansion"));
    } else if (known.flags.contains(a) || isSiteForm(a, known.siteForms)) {
      cmd.rest << a;
    } else if (known.valueOptions.contains(a)) {
      if (i + 1 >= args.size()) {
        refuse(a + QStringLiteral(" vaatii arvon"));
        continue;
      }
      // Switch and value stay next to each other in rest. The value is taken unseen, so one that
      // looks like a switch, such as --help, is still a value here.
      cmd.rest << a << args[++i];
    } else if (kQtValueOptions.contains(a) && i + 1 < args.size()) {
      ++i;  // the window system's own, read by QApplication
    } else if (kQtFlags.contains(a)) {
    } else if (known.positional && !a.startsWith(QLatin1Char('-'))) {
      cmd.rest << a;
    } else {
      // Also catches a window system option that comes last without its value, and --check-config
      // in a program that does not offer it.
      refuse(QStringLiteral("tuntematon valinta: ") + a);
    }
  }
  return cmd;
}

QString CommandLine::helpText(const QString &program, const ProgramOptions &known) {
  QString text = QStringLiteral("Käyttö: %1 [valinnat]\n").arg(program);
  if (!known.summary.isEmpty()) text += known.summary + QLatin1Char('\n');
  text += QStringLiteral(
      "\n"
      "  --home KANSIO    Porvali.ini ja muut tiedostot tästä kansiosta (muuten $PORVALI_HOME,\n"
      "                   asennetulla ohjelmalla " PORVALI_SITE_HOME
      ", muuten ohjelman oma kansio)\n"
      "  --headless       ilman ikkunaa: loki vakiotulosteeseen, SIGTERM tai Ctrl-C pysäyttää\n");
  if (known.checkConfig)
    text += QStringLiteral(
        "  --check-config   näyttää voimassa olevat asetukset ja kokeilee sarjalinjan, tietokannan\n"
        "                   ja viestipalvelimen; paluuarvo 1, jos jokin ei toimi\n");
  text += known.help;
  text += QStringLiteral(
      "  --help           tämä ohje\n"
      "  --version        ohjelman versio\n");
  return text;
}

bool AnswerCommandLine(const CommandLine &cmd, const QString &name, const QString &version, const ProgramOptions &options,
                       int *exitCode) {
  if (!cmd.error.isEmpty()) {
    std::fprintf(stderr, "%s: %s\n(%s --help näyttää valinnat)\n", qPrintable(name), cmd.error.toLocal8Bit().constData(),
                 qPrintable(name));
    *exitCode = 2;
    return true;
  }
  if (cmd.help) {
    std::fputs(CommandLine::helpText(name, options).toLocal8Bit().constData(), stdout);
    *exitCode = 0;
    return true;
  }
  if (cmd.version) {
    std::printf("%s %s\n", qPrintable(name), qPrintable(version));
    *exitCode = 0;
    return true;
  }
  return false;
}

namespace {
// Folders compared as the file system sees them (/bin and /usr/bin are one
// folder on a merged system).
QString canonical(const QString &dir) {
  const QString c = QFileInfo(dir).canonicalFilePath();
  return c.isEmpty() ? QDir::cleanPath(dir) : c;
}
}  // namespace

QString AppHome::defaultHome(const QString &programDir) {
  const QString installed = QStringLiteral(PORVALI_INSTALL_BINDIR);
  if (!installed.isEmpty() && canonical(programDir) == canonical(installed)) return QStringLiteral(PORVALI_SITE_HOME);
  return programDir;
}

void AppHome::init(const CommandLine &cmd) {
#ifdef Q_OS_UNIX
  // Files and folders the programs make belong to the site's group too, and
  // to nobody else: the services set the same with UMask=0007.
  ::umask(007);
#endif
  QString dir = cmd.home;
  if (dir.isEmpty()) dir = qEnvironmentVariable("PORVALI_HOME");
  if (dir.isEmpty()) dir = defaultHome(QCoreApplication::applicationDirPath());
  setHome(dir);
}

// Made absolute at once, so a later change of the working directory does not move a relative home.
void AppHome::setHome(const QString &dir) { g_home = QDir(dir).absolutePath(); }

QString AppHome::home() {
  // Before an application object exists nothing is stored and the result is empty, so a later call
  // can still find the folder.
  if (g_home.isEmpty() && QCoreApplication::instance()) setHome(QCoreApplication::applicationDirPath());
  return g_home;
}

QString AppHome::file(const QString &name) { return QDir(home()).filePath(name); }

}  // namespace porvali
