#pragma once
// The report that a server program prints for --check-config: the settings in
// force, one per line, and what was tried (the line, the database, the bus),
// with the problems marked so that the exit status can tell them.
#include <QString>
#include <QStringList>

namespace porvali {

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

// Adds the bus settings and, when the bus is in use, whether its server answers.
void CheckBus(ConfigReport &report, bool use, const QString &address, quint16 port, const QString &busName);

}  // namespace porvali
