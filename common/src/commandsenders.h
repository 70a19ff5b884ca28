#pragma once
// Bus names and who may give the bus commands that act on the site.
//
// One rule compares bus names everywhere (the message server's logins,
// delivery and name bindings, and every sender check): without regard to
// case. The message server keeps every name, in any case, to one connection,
// so a sender field names who really sent the message.
#include <QString>
#include <QStringList>

namespace porvali {

class IniStore;

bool sameBusName(QStringView a, QStringView b);
bool busNameStartsWith(QStringView name, QStringView prefix);
inline bool sameBusName(const QString &a, const QString &b) { return sameBusName(QStringView(a), QStringView(b)); }
inline bool busNameStartsWith(const QString &name, const QString &prefix) {
  return busNameStartsWith(QStringView(name), QStringView(prefix));
}
// The form of a name under which names that sameBusName() takes as one are
// equal (every character case-folded, as the comparison does): a key for
// looking names up in a hash.
QString busNameKey(QStringView name);
// A name a program may log in with: not empty, not "-", no blanks, control
// characters or "&" (which joins two receivers).
bool isUsableBusName(const QString &name);

// A list of bus names: exact names, or prefixes ending in "*" ("Kassa01, Tillo*").
class BusNameList {
 public:
  BusNameList() = default;
  explicit BusNameList(const QStringList &entries) : entries_(entries) {}
  void add(const QString &list);
  void addName(const QString &name);  // one exact name; an empty one is skipped
  bool contains(const QString &name) const;
  const QStringList &entries() const { return entries_; }

 private:
  QStringList entries_;
};

// Who may pull a relay ("RLY") and read, switch or clear a program's log: the
// monitor ("Snoopra", the name its window starts with) and the administration
// program ("Porvali"), by exact name; a site adds its own senders, such as its
// cash desk, in [MessageSrv] CommandSenders (names, or prefixes ending in "*").
class CommandSenders {
 public:
  CommandSenders();  // the monitor and the administration program
  static CommandSenders read(const IniStore &ini);
  void add(const QString &list) { names_.add(list); }
  bool allows(const QString &sender) const { return names_.contains(sender); }
  // "Backup" "Shutdown User" closes the user programs' windows: only from the
  // backup program ("Arkivo") and these senders.
  bool allowsBackup(const QString &sender) const;
  const QStringList &entries() const { return names_.entries(); }
  // The log line of a refused command.
  static QString refusal(const QString &kind, const QString &sender);

 private:
  BusNameList names_;
};

// Who may hand card events ("Crd" … "OK") to a card server or a bridge: the
// fingerprint program of the settings ("Digito" + [Defaults] Digito) and the
// bridges and reservation programs the site lists in [MessageSrv]
// CardSenders. A card event decides a door, records a visit and charges a
// balance, so nobody else may send one.
BusNameList ReadCardSenders(const IniStore &ini, const QString &fingerprintName);
QString CardSenderRefusal(const QString &sender);

}  // namespace porvali
