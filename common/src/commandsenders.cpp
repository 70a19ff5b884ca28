#include "commandsenders.h"

#include <QRegularExpression>

#include "ini.h"

namespace porvali {

CommandSenders::CommandSenders() : entries_{QStringLiteral("Snoopra*"), QStringLiteral("Porvali*")} {}

CommandSenders CommandSenders::read(const IniStore &ini) {
  CommandSenders s;
  s.add(ini.readString(QStringLiteral("MessageSrv"), QStringLiteral("CommandSenders")));
  return s;
}

void CommandSenders::add(const QString &list) {
  static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
  for (const QString &entry : list.split(separators, Qt::SkipEmptyParts))
    if (entry != QLatin1String("*")) entries_ << entry;  // "*" alone would let anyone in
}

bool CommandSenders::allows(const QString &sender) const {
  if (sender.isEmpty() || sender == QLatin1String("-")) return false;
  for (const QString &entry : entries_) {
    if (entry.endsWith('*') ? sender.startsWith(entry.chopped(1), Qt::CaseInsensitive)
                            : sender.compare(entry, Qt::CaseInsensitive) == 0)
      return true;
  }
  return false;
}

QString CommandSenders::refusal(const QString &kind, const QString &sender) {
  return QStringLiteral("Torjuttu: %1 lähettäjältä %2, jolla ei ole lupaa ([MessageSrv] CommandSenders)").arg(kind, sender);
}

}  // namespace porvali
