// Portivo, the web program: the doors live, today's visits, the sub-stations'
// health, card and customer look-up and the reports in a browser. It has no
// window of its own (its window is the browser): --headless is accepted as by
// the other servers, and the log goes to standard output either way.
#include <QGuiApplication>
#include <QTextStream>

#include "apphome.h"
#include "configcheck.h"
#include "database.h"
#include "ini.h"
#include "msgclient.h"
#include "serverlog.h"
#include "users.h"
#include "webcore.h"
#include "websettings.h"
#include "webserver.h"
#include "windowmsg.h"
#include "wirecodec.h"

using namespace porvali;

namespace {

ProgramOptions options() {
  ProgramOptions o;
  o.summary = QStringLiteral("Portivo, verkko-ohjelma: ovet, päivän käynnit, ala-asemat, haku ja raportit selaimessa.");
  o.checkConfig = true;
  return o;
}

}  // namespace

// Starts the parts in the order they depend on each other: command line, settings, database, web
// server, bus. A failure of the database or the web server ends the program with 1. The locals are
// destroyed in reverse order, so the server and the core go before the database they use.
int main(int argc, char **argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  const ProgramOptions opts = options();
  const CommandLine cmd = CommandLine::parse(args, opts);
  int exitCode = 0;
  // Answered before the application object exists, so such a call needs neither settings nor a
  // database.
  if (AnswerCommandLine(cmd, QStringLiteral("Portivo"), QStringLiteral(PORVALI_VERSION), opts, &exitCode)) return exitCode;
  // The PDF writer needs fonts but no screen.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Portivo"));
  QCoreApplication::setApplicationVersion(QStringLiteral(PORVALI_VERSION));
  AppHome::init(cmd);

  IniStore ini(AppHome::iniPath());
  const WebSettings settings = WebSettings::read(ini, AppHome::home());
  // Ends here, before the database is connected or a port opened, so a check can run beside a
  // working server.
  if (cmd.checkConfig) return CheckWebConfig(settings).print();
  ConfigureCrashLog(ini, AppHome::home(), QStringLiteral("Portivo"));
  HeadlessLog out;
  // systemd sets this variable when the output goes to its journal.
  out.setJournal(qEnvironmentVariableIsSet("JOURNAL_STREAM"));
  const auto log = [&out](const QString &line) { out.print(line); };
  for (const QString &warning : settings.warnings) out.print(warning);

  db::Database db(settings.database);
  try {
    db.connect();
  } catch (const db::DbError &e) {
    out.print(db::connectFailureText(settings.database.alias, e.text()), true);
    return 1;
  }
  web::WebCore core(settings, db, db::legacyPassPhrase(ini));
  // Connected before the server starts, so that what the core logs from then on is not lost.
  QObject::connect(&core, &web::WebCore::logLine, log);
  web::WebServer server(core);
  QString error;
  if (!server.start(&error)) {
    out.print(error, true);
    return 1;
  }
  out.print(QStringLiteral("Portivo kuuntelee: %1://%2:%3/")
                .arg(settings.tls() ? QStringLiteral("https") : QStringLiteral("http"), settings.listenAddress)
                .arg(server.port()));

  bool defaultPass = false;
  const WireCodec codec(WireCodec::passPhraseFromSettings(ini, &defaultPass));
  TMsgClient bus(codec);
  bus.Configure(settings.busName(), settings.busAddress, settings.busPort, settings.busUse, settings.pingTime);
  // The bus client logs messages as they came; the holder's name is masked here, before the line
  // is printed.
  QObject::connect(&bus, &TMsgClient::OnLog, [&out](const QString &line) { out.print(web::MaskHolderInLog(line)); });
  // The result is not needed: a refused door message is counted in the feed by its reason.
  QObject::connect(&bus, &TMsgClient::received, &core, [&core](const BusMessage &message) { core.feed().take(message); });
  if (settings.busUse) {
    // Warned of just when the bus is in use, as the pass phrase otherwise protects no traffic.
    if (defaultPass) out.print(kDefaultPassPhraseWarning);
    bus.Connect();
  } else {
    out.print(QStringLiteral("Viestipalvelin ei käytössä ([MessageSrv] Use): ovien tapahtumia ei tule."));
  }

  WindowMessageListener caption;
  if (!caption.listen(QStringLiteral("Portivo") + settings.number)) out.print(caption.errorString());
  // Shared by the stop handler and the window message. It captures main's locals by reference,
  // which holds because they live until exec has returned.
  const auto stop = [&] {
    bus.Close();
    QCoreApplication::quit();
  };
  InstallStopHandler(stop);
  QObject::connect(&caption, &WindowMessageListener::received, [&](int n) {
    if (n == WindowMsg::Close) stop();
  });
  return app.exec();
}
