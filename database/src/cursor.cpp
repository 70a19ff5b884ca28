#include "cursor.h"

#include "table.h"

namespace porvali::db {

Cursor::Cursor(Database &db, const QString &sql, const QVariantList &binds) {
  if (!db.isOpen()) throw DbError(QStringLiteral("Tietokantayhteys ei ole auki."));
  query_ = QSqlQuery(db.sql());
  query_.setForwardOnly(true);
  if (!query_.prepare(sql)) throw DbError(query_.lastError());
  for (int i = 0; i < binds.size(); ++i) query_.bindValue(i, binds[i]);
  if (!query_.exec()) {
    const QSqlError error = query_.lastError();
    query_.finish();
    throw DbError(error);
  }
}

Cursor::~Cursor() { query_.finish(); }

bool Cursor::next() {
  if (query_.next()) {
    ++rows_;
    return true;
  }
  // The end of the rows leaves no error; an interrupted step or a result the
  // driver dropped does.
  const QSqlError error = query_.lastError();
  if (error.isValid() && error.type() != QSqlError::NoError) throw DbError(error);
  return false;
}

QVariant Cursor::value(int column, const FieldDef &field) const { return storedFieldValue(field, query_.value(column)); }

}  // namespace porvali::db
