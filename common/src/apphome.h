#pragma once
// Where a program finds Porvali.ini and its other files, and the command-line
// switches that every program shares.
#include <QString>
#include <QStringList>

namespace porvali {

// What one program accepts besides the switches that every program shares.
struct ProgramOptions {
  QString summary;           // one line: what the program is
  QStringList flags;         // its own switches without a value ("--show-messages")
  QStringList valueOptions;  // its own switches that take the next argument ("--name")
  // Forms that the sites use, compared without regard to case: one ending in
  // "=" is accepted anywhere in an argument and carries a value ("/SRVNO="),
  // any other must be the whole argument ("/AUTO").
  QStringList siteForms;
  bool checkConfig = false;  // accepts --check-config
  bool positional = false;   // takes arguments that are not options (commands, names)
  QString help;              // lines describing its own switches, for --help
};

struct CommandLine {
  QString home;              // --home DIR, empty when not given
  bool headless = false;     // --headless
  bool help = false;         // --help (also -h)
  bool version = false;      // --version
  bool checkConfig = false;  // --check-config
  QStringList rest;          // everything else, in order
  QString error;             // set by the strict parse: the first argument not accepted

  // Lenient: whatever is not a shared switch goes to `rest`.
  static CommandLine parse(const QStringList &args);  // args without the program name
  // Strict: an argument that neither the shared switches nor `known` accept
  // sets `error`; the accepted ones of the program go to `rest`.
  static CommandLine parse(const QStringList &args, const ProgramOptions &known);
  // The --help text of a program.
  static QString helpText(const QString &program, const ProgramOptions &known);
};

// Prints help, version or a refusal (exit status 2) when the command line asks
// for them; true when the program ends there, with `*exitCode`. Called before
// any application object exists, so nothing is opened or connected.
bool AnswerCommandLine(const CommandLine &cmd, const QString &name, const QString &version, const ProgramOptions &options,
                       int *exitCode);

class AppHome {
 public:
  // Home folder: --home DIR when given, else $PORVALI_HOME when set, else
  // defaultHome() of the executable's folder. Also sets the file mode mask 0007.
  static void init(const CommandLine &cmd);
  // The site folder (/var/lib/porvali) for a program that lies where the build
  // installs its programs (/usr/bin for the package); any other folder, such
  // as the build tree's bin/, is its own home.
  static QString defaultHome(const QString &programDir);
  static void setHome(const QString &dir);
  static QString home();
  static QString iniPath() { return file(QStringLiteral("Porvali.ini")); }
  static QString winIniPath() { return file(QStringLiteral("PoWin.ini")); }
  static QString file(const QString &name);
};

}  // namespace porvali
