// substation-sim: sub-stations on a serial line, for trying the card server
// and the bridge without hardware. See simscript.h for the commands.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QTextStream>
#include <cstdio>
#include <unistd.h>

#include "simulator.h"
#include "windowmsg.h"

using namespace porvali::sim;

// Turns the command line into one open line, a list of commands and a running simulator. The line
// is either a new pseudo-terminal or a serial device, and SubstationSim gets it together with the
// function that prints its output. Commands are only queued here; they run once the event loop
// turns, and more can arrive from standard input meanwhile. Bad options end with status 2 and a
// device or file that cannot be opened with 1; otherwise the status is the one the simulator's
// finished signal carries.
int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("substation-sim"));
  QCoreApplication::setApplicationVersion(QStringLiteral(PORVALI_VERSION));

  QCommandLineParser cli;
  cli.setApplicationDescription(
      QStringLiteral("Emulates sub-stations on a serial line. Commands (one a line, from the command line, "
                     "--script or standard input):\n"
                     "  station B [lcd=L] [printer=P]\n"
                     "  card B 12345678 [seq=3] [type=D] [receiver=0] [V=..] [R=..] [N=..] [P=..] [T=..]\n"
                     "       [prefix=..] [badxor] [badtrack] [nowait]\n"
                     "  motion G PIR1 [seq=2] [badxor]\n"
                     "  raw <bytes>\n"
                     "  wait <ms>"));
  const QCommandLineOption help = cli.addHelpOption();
  const QCommandLineOption version = cli.addVersionOption();
  const QCommandLineOption device(QStringLiteral("device"), QStringLiteral("Serial device to open."),
                                  QStringLiteral("path"));
  const QCommandLineOption pty(QStringLiteral("pty"),
                               QStringLiteral("Create a pseudo-terminal and print its path (give it to the server "
                                              "as CommPort)."));
  const QCommandLineOption baud(QStringLiteral("baud"), QStringLiteral("Line speed (default 9600)."), QStringLiteral("n"),
                                QStringLiteral("9600"));
  const QCommandLineOption stationOpt(QStringLiteral("station"),
                                      QStringLiteral("Emulate a sub-station: B or B,lcd=L,printer=P (repeatable)."),
                                      QStringLiteral("spec"));
  const QCommandLineOption script(QStringLiteral("script"), QStringLiteral("Run the commands of a file."),
                                  QStringLiteral("file"));
  const QCommandLineOption report(QStringLiteral("report"), QStringLiteral("Also write every output line to a file."),
                                  QStringLiteral("file"));
  const QCommandLineOption timeout(QStringLiteral("answer-timeout"),
                                   QStringLiteral("How long a card waits for its answer (ms, default 3000)."),
                                   QStringLiteral("ms"), QStringLiteral("3000"));
  const QCommandLineOption linger(QStringLiteral("linger"),
                                  QStringLiteral("How long to keep listening after the last command (ms, default 500)."),
                                  QStringLiteral("ms"), QStringLiteral("500"));
  const QCommandLineOption stay(QStringLiteral("stay"),
                                QStringLiteral("Keep listening after the commands end, until stopped (SIGTERM, Ctrl-C)."));
  cli.addOptions({device, pty, baud, stationOpt, script, report, timeout, linger, stay});
  cli.addPositionalArgument(QStringLiteral("commands"), QStringLiteral("Commands to run, each one argument."));
  // An unknown option ends with status 2, as in every program of the system.
  if (!cli.parse(app.arguments())) {
    // parse() only reports the error, whereas process() would end the program itself with status
    // 1. The price is that help and version have to be acted on by hand below; both calls end the
    // program.
    std::fprintf(stderr, "substation-sim: %s\n(substation-sim --help shows the options)\n", qPrintable(cli.errorText()));
    return 2;
  }
  if (cli.isSet(help)) cli.showHelp(0);
  if (cli.isSet(version)) cli.showVersion();

  // Declared outside the condition because the output function below keeps a reference to it for
  // the whole run. It stays closed without --report, and that is what the function tests.
  QFile reportFile;
  if (cli.isSet(report)) {
    reportFile.setFileName(cli.value(report));
    if (!reportFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(cli.value(report)));
      return 1;
    }
  }
  // Flushes after every line, so that a program reading the output through a pipe, or following
  // the report, sees a line when it happens and not when a buffer fills.
  auto out = [&reportFile](const QString &line) {
    const QByteArray utf8 = line.toUtf8() + '\n';
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    std::fflush(stdout);
    if (reportFile.isOpen()) {
      reportFile.write(utf8);
      reportFile.flush();
    }
  };

  SimLine *line = nullptr;
  QSerialPort serial;
  // The two values are equal when both options are given and when neither is, so this one test
  // refuses both cases.
  if (cli.isSet(pty) == cli.isSet(device)) {
    std::fprintf(stderr, "give either --device PATH or --pty\n");
    return 1;
  }
  if (cli.isSet(pty)) {
    auto *p = new PtySimLine(&app);
    if (!p->ok()) {
      std::fprintf(stderr, "cannot create a pseudo-terminal\n");
      return 1;
    }
    // Goes out before any command can run, so whoever started the simulator can read the path from
    // the first line and open the other end.
    out(QStringLiteral("PTY ") + p->slavePath());
    line = p;
  } else {
    serial.setPortName(cli.value(device));
    if (!serial.open(QIODevice::ReadWrite)) {
      std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(cli.value(device)), qPrintable(serial.errorString()));
      return 1;
    }
    // toInt() gives 0 for text that is not a number, so "abc", "0" and "-5" all fall back to 9600.
    serial.setBaudRate(cli.value(baud).toInt() > 0 ? cli.value(baud).toInt() : 9600);
    serial.setDataBits(QSerialPort::Data8);
    serial.setParity(QSerialPort::NoParity);
    serial.setStopBits(QSerialPort::OneStop);
    serial.setFlowControl(QSerialPort::NoFlowControl);
    line = new SerialSimLine(&serial, &app);
  }

  SubstationSim sim(line, out);
  sim.setAnswerTimeout(cli.value(timeout).toInt());
  sim.setLinger(cli.value(linger).toInt());
  // exit() makes app.exec() return the code, which main then hands on as the program's status.
  QObject::connect(&sim, &SubstationSim::finished, &app, [](int code) { QCoreApplication::exit(code); });
  porvali::InstallStopHandler([&sim] { sim.stop(); });

  QStringList commands;
  // Rewrites the option into the script language, so one parser serves both: "B,lcd=L,printer=P"
  // becomes "station B lcd=L printer=P". These come first in the list, so the LCD and printer
  // addresses are known before a script or argument sends a card.
  for (const QString &spec : cli.values(stationOpt))
    commands << QStringLiteral("station ") + QString(spec).replace(',', ' ');
  if (cli.isSet(script)) {
    QFile f(cli.value(script));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
      std::fprintf(stderr, "cannot read %s\n", qPrintable(cli.value(script)));
      return 1;
    }
    commands << QString::fromUtf8(f.readAll()).split('\n');
  }
  commands << cli.positionalArguments();
  sim.addCommands(commands);

  QByteArray partialLine;  // standard input's unfinished line; lives as long as the loop
  // A script or a command argument means standard input is not read; --station alone still leads
  // to the interactive branch. With --stay the end of input is not announced, so the simulator
  // does not finish when its queue runs empty.
  if (cli.isSet(script) || !cli.positionalArguments().isEmpty()) {
    if (!cli.isSet(stay)) sim.endOfInput();
  } else {
    // Interactive: commands from standard input until it ends.
    auto *stdinNotifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
    QByteArray *partial = &partialLine;
    QObject::connect(stdinNotifier, &QSocketNotifier::activated, &app,
                     [&sim, stdinNotifier, partial, stayOn = cli.isSet(stay)] {
                       char buf[1024];
                       const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
                       // Zero is the end of input and a negative value a failed read; both end the
                       // reading. The notifier must be switched off, because a descriptor at its
                       // end stays readable and would fire again without pause.
                       if (n <= 0) {
                         stdinNotifier->setEnabled(false);
                         // A last line without a line feed is still a command, so it is queued
                         // before the end is announced.
                         if (!partial->isEmpty()) sim.addCommands({QString::fromUtf8(*partial)});
                         if (!stayOn) sim.endOfInput();
                         return;
                       }
                       partial->append(buf, n);
                       QStringList lines;
                       // Takes out the finished lines and keeps the rest: "wait 5\ncar" gives
                       // "wait 5" and leaves "car" for the next read. Decoding whole lines only
                       // also keeps together a UTF-8 letter whose bytes came in two reads.
                       for (int nl; (nl = partial->indexOf('\n')) >= 0; partial->remove(0, nl + 1))
                         lines << QString::fromUtf8(partial->left(nl));
                       if (!lines.isEmpty()) sim.addCommands(lines);
                     });
  }
  return app.exec();
}
