#include "commandsenders.h"

#include <QRegularExpression>

#include "ini.h"
#include "settingkeys.h"

namespace porvali {

bool sameBusName(QStringView a, QStringView b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

bool busNameStartsWith(QStringView name, QStringView prefix) { return name.startsWith(prefix, Qt::CaseInsensitive); }

// Folded by code point, as the comparison folds: a letter outside the basic
// plane is a pair of QChars that folds only as a whole.
QString busNameKey(QStringView name) { return name.toString().toCaseFolded(); }

bool isUsableBusName(const QString &name) {
  if (name.isEmpty() || name == QLatin1String("-")) return false;
  for (const QChar ch : name)
    if (ch.isSpace() || ch.unicode() < 32 || ch.unicode() == 127 || ch.category() == QChar::Other_Control || ch == '&')
      return false;
  return true;
}

void BusNameList::add(const QString &list) {
  static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
  for (const QString &entry : list.split(separators, Qt::SkipEmptyParts))
    if (entry != QLatin1String("*")) entries_ << entry;  // "*" alone would let anyone in
}

void BusNameList::addName(const QString &name) {
  if (!name.trimmed().isEmpty()) entries_ << name.trimmed();
}

bool BusNameList::contains(const QString &name) const {
  if (name.isEmpty() || name == QLatin1String("-")) return false;
  for (const QString &entry : entries_) {
    if (entry.endsWith('*') ? busNameStartsWith(name, entry.chopped(1)) : sameBusName(name, entry)) return true;
  }
  return false;
}

CommandSenders::CommandSenders() : names_({QStringLiteral("Snoopra"), QStringLiteral("Porvali")}) {}

bool CommandSenders::allowsBackup(const QString &sender) const {
  return sameBusName(sender, QStringLiteral("Arkivo")) || allows(sender);
}

CommandSenders CommandSenders::read(const IniStore &ini) {
  CommandSenders s;
  s.add(ini.read(key::MessageSrv::CommandSenders));
  return s;
}

QString CommandSenders::refusal(const QString &kind, const QString &sender) {
  return QStringLiteral("Torjuttu: %1 lähettäjältä %2, jolla ei ole lupaa ([MessageSrv] CommandSenders)").arg(kind, sender);
}

BusNameList ReadCardSenders(const IniStore &ini, const QString &fingerprintName) {
  BusNameList list;
  list.addName(fingerprintName);
  list.add(ini.read(key::MessageSrv::CardSenders));
  // The bridge of the same settings file: a site whose programs share one
  // computer (or one settings file) needs no list for it.
  const QString bridge = ini.read(key::Pontex::Pontex).trimmed();
  if (!bridge.isEmpty() && bridge != QLatin1String("*")) list.addName(QStringLiteral("Pontex") + bridge.left(3));
  return list;
}

QString CardSenderRefusal(const QString &sender) {
  return QStringLiteral("Torjuttu: Crd OK lähettäjältä %1, jolla ei ole lupaa ([MessageSrv] CardSenders)").arg(sender);
}

}  // namespace porvali
