#pragma once
// The report that a server program prints for --check-config: the settings in
// force, one per line, and what was tried (the line, the database, the bus),
// with the problems marked so that the exit status can tell them.
#include <QString>
#include <QStringList>

namespace porvali {

class IniStore;
struct SettingKey;

class ConfigReport {
 public:
  void setting(const QString &name, const QString &value);
  void passed(const QString &what);
  void problem(const QString &what);
  bool hasProblems() const { return problems_ > 0; }
  const QStringList &lines() const { return lines_; }
  // Prints the lines to standard output; the exit status: 0, or 1 on a problem.
  int print() const;

 private:
  QStringList lines_;
  int problems_ = 0;
};

// True when a TCP connection to host:port opens within `timeoutMs`; `error`
// then says why not. Runs its own wait: for a program's start, not its loop.
bool TcpReachable(const QString &host, quint16 port, int timeoutMs, QString *error);

// The settings file itself: a missing or unreadable file, or one that is not
// text, leaves every program on its defaults without a word.
void CheckSettingsFile(ConfigReport &report, const QString &path);
// A TCP port: a whole number 1-65535; nothing else (not 0, not 99999).
bool isPortText(const QString &text);
// A port key that stands in the file must be a port.
void CheckPortSetting(ConfigReport &report, const IniStore &ini, const SettingKey &key);
// The bus pass phrase: the built-in one (or a value that is not hex, which
// falls back to it) lets anyone who knows the programs speak on the bus.
void CheckPassPhrase(ConfigReport &report, const IniStore &ini);
// [MessageSrv] Tls: with it on, the certificate, key and CA files must load.
void CheckBusTls(ConfigReport &report, const IniStore &ini);

// Adds the bus settings and, when the bus is in use, whether its server answers.
void CheckBus(ConfigReport &report, bool use, const QString &address, quint16 port, const QString &busName);

}  // namespace porvali
