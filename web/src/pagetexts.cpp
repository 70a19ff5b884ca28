/*
 * Gives a page its texts in the site's language, with the Finnish catalogue as the base. The
 * catalogue is read once from the resources; PageTextKeys lists a page's keys from it, and
 * PageTexts has them translated and builds the JSON the page loads. Both walk the common group
 * before the page's own. The resources must be registered before the first call, because what that
 * call reads is kept.
 */
#include "pagetexts.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>

#include "localize.h"

namespace porvali::web {

namespace {

const QString kCommon = QStringLiteral("common");

// The catalogue as read from the program's resources: group -> [(id, Finnish)].
const QHash<QString, QList<std::pair<QString, QString>>> &catalogue() {
  // Built at the first call and kept. If the file cannot be opened the catalogue stays empty, and
  // PageTextKeys then knows no page.
  static const auto groups = [] {
    QHash<QString, QList<std::pair<QString, QString>>> out;
    QFile f(QStringLiteral(":/web/texts.json"));
    if (!f.open(QIODevice::ReadOnly)) return out;
    const QJsonObject doc = QJsonDocument::fromJson(f.readAll()).object();
    for (auto group = doc.begin(); group != doc.end(); ++group) {
      const QJsonObject texts = group->toObject();
      for (auto it = texts.begin(); it != texts.end(); ++it) out[group.key()].append({it.key(), it->toString()});
    }
    return out;
  }();
  return groups;
}

// The language's code for the page's lang attribute, so a screen reader speaks it right.
QString htmlLanguage(const QString &code) {
  static const QHash<QString, QString> codes{{QStringLiteral("FIN"), QStringLiteral("fi")},
                                             {QStringLiteral("SWE"), QStringLiteral("sv")},
                                             {QStringLiteral("ENG"), QStringLiteral("en")},
                                             {QStringLiteral("SPA"), QStringLiteral("es")}};
  // A code outside the table gives an empty string.
  return codes.value(code.toUpper());
}

QString keyOf(const QString &group, const QString &id) {
  return kTextApplication + QLatin1Char('.') + group + QLatin1Char('.') + id;
}

}  // namespace

QList<std::pair<QString, QString>> PageTextKeys(const QString &page) {
  // The common group is part of a page and cannot be asked for as one.
  if (page == kCommon || !catalogue().contains(page)) return {};
  QList<std::pair<QString, QString>> out;
  for (const QString &group : {kCommon, page})
    for (const auto &[id, text] : catalogue().value(group)) out.append({keyOf(group, id), text});
  return out;
}

PageTextsResult PageTexts(db::Database &db, const QString &language, const QString &page) {
  Localizer loc;
  loc.Database = &db;
  loc.Language = language;
  loc.Sovellus = kTextApplication;
  const QHash<QString, QString> translated = loc.Texts(PageTextKeys(page));
  QJsonObject texts;
  // The JSON uses the bare id without its group, so a page's own text replaces a common one of the
  // same id. A key without a translation keeps its Finnish text.
  for (const QString &group : {kCommon, page})
    for (const auto &[id, text] : catalogue().value(group)) texts.insert(id, translated.value(keyOf(group, id), text));
  PageTextsResult r;
  r.error = loc.LastError;
  r.json = QJsonObject{{QStringLiteral("language"), language.toUpper()},
                       {QStringLiteral("lang"), htmlLanguage(language)},
                       {QStringLiteral("texts"), texts}};
  return r;
}

}  // namespace porvali::web
