#pragma once
// The pages' texts: every text a page shows has a key ("Portivo." + page +
// "." + id, or "Portivo.common." + id for the frame all pages share) and its
// Finnish text in the pages' catalogue (texts.json among the pages). The
// texts of the site's language come from the KAANNOS table as for the
// administration windows, and a key without a row is added there with its
// Finnish text.
#include <QJsonObject>
#include <QList>
#include <QString>
#include <utility>

namespace porvali::db {
class Database;
}

namespace porvali::web {

inline const QString kTextApplication = QStringLiteral("Portivo");

// The catalogue's keys and Finnish texts of a page, the common ones first;
// empty for a page it does not know.
QList<std::pair<QString, QString>> PageTextKeys(const QString &page);

struct PageTextsResult {
  QJsonObject json;  // {"language", "lang", "texts": {id: text}}
  QString error;     // why the table could not be read or written (the Finnish texts are given)
};
// The page's texts in `language` (a code of [Defaults] Language).
PageTextsResult PageTexts(db::Database &db, const QString &language, const QString &page);

}  // namespace porvali::web
