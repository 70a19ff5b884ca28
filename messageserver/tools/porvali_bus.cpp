// porvali-bus: a small bus client for trying the message bus by hand.
//   porvali-bus [--home DIR] --name NAME [--to RECEIVER --kind KIND --data TEXT] [--wait SECONDS]
// Logs in as NAME through the server of Porvali.ini ([MessageSrv] ServerAddress,
// ServerPort), sends one message when --to is given, and prints every message
// it receives until --wait seconds have passed (default 3; 0 waits forever).
#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include "apphome.h"
#include "busmessage.h"
#include "ini.h"
#include "settingkeys.h"
#include "msgclient.h"

using namespace porvali;

int main(int argc, char **argv) {
  ProgramOptions options;
  options.summary = QStringLiteral(
      "porvali-bus: kirjautuu väylään nimellä NAME, lähettää yhden viestin (--to) ja\n"
      "näyttää saapuvat viestit --wait sekuntia (0: pysäyttämiseen asti).");
  options.valueOptions = {QStringLiteral("--name"), QStringLiteral("--to"), QStringLiteral("--kind"),
                          QStringLiteral("--data"), QStringLiteral("--wait")};
  options.help = QStringLiteral(
      "  --name NAME      väylänimi (oletus Snoopra)\n"
      "  --to VASTAANOTTAJA --kind LAJI --data TEKSTI   lähetettävä viesti (oletus Show, OK^Hei^)\n"
      "  --wait SEKUNTIA  kuinka kauan kuunnellaan (oletus 3)\n");
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  const CommandLine cmd = CommandLine::parse(args, options);
  int status = 0;
  if (AnswerCommandLine(cmd, QStringLiteral("porvali-bus"), QStringLiteral(PORVALI_VERSION), options, &status))
    return status;
  QCoreApplication app(argc, argv);
  AppHome::init(cmd);
  const auto opt = [&](const QString &name, const QString &def = {}) {
    const int i = cmd.rest.indexOf(name);
    return i >= 0 && i + 1 < cmd.rest.size() ? cmd.rest[i + 1] : def;
  };
  const QString name = opt("--name", "Snoopra");
  const QString to = opt("--to");
  IniStore ini(AppHome::iniPath());
  const WireCodec codec(WireCodec::passPhraseFromSettings(ini));
  TMsgClient client(codec);
  client.setTls(BusTls::read(ini));
  client.Configure(name, ini.read(key::MessageSrv::ServerAddress), quint16(ini.readNumber(key::MessageSrv::ServerPort)),
                   true, 180);
  QTextStream out(stdout);
  QObject::connect(&client, &TMsgClient::OnLog, [&](const QString &line) { out << name << ": " << line << Qt::endl; });
  if (!to.isEmpty()) {
    // Sent once the server has taken the login, which follows its greeting.
    QObject::connect(&client, &TMsgClient::OnLog, [&, sent = false](const QString &line) mutable {
      if (sent || !line.startsWith("Snd: Moi^")) return;
      sent = true;
      client.Send(BuildMessage(opt("--kind", "Show"), to, name, "-", "0", opt("--data", "OK^Hei^")));
    });
  }
  client.Connect();
  const int wait = opt("--wait", "3").toInt();
  if (wait > 0) QTimer::singleShot(wait * 1000, &app, &QCoreApplication::quit);
  return app.exec();
}
