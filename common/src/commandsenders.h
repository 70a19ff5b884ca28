#pragma once
// Who may give the bus commands that act on the site: pull a relay, write an
// answer to a door, read, switch or clear a program's log. The monitor
// ("Snoopra…") and the administration program ("Porvali…") may; a site adds
// its own senders, such as its cash desk, in [MessageSrv] CommandSenders
// ("Kassa01, Tillo*": a name, or a prefix ending in "*"). Names compare
// without regard to case. The message server keeps every name to one
// connection, so the sender field names who really sent the command.
#include <QString>
#include <QStringList>

namespace porvali {

class IniStore;

class CommandSenders {
 public:
  CommandSenders();  // the monitor and the administration program
  static CommandSenders read(const IniStore &ini);
  // Adds the entries of a list ("Kassa01, Tillo*").
  void add(const QString &list);
  bool allows(const QString &sender) const;
  const QStringList &entries() const { return entries_; }
  // The log line of a refused command.
  static QString refusal(const QString &kind, const QString &sender);

 private:
  QStringList entries_;
};

}  // namespace porvali
