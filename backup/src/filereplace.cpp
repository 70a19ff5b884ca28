#include "filereplace.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace porvali::backup {

namespace {

struct Done {
  bool asideMoved = false;  // the old target is in the aside folder
  bool placed = false;      // the new file is at the target
};

// Undoes the moves of `done` (the first moves of `moves`), last first; the
// targets that could not be put back.
QStringList undo(const QList<FileMove> &moves, const QList<Done> &done, const QTemporaryDir &aside) {
  QStringList left;
  for (qsizetype i = done.size() - 1; i >= 0; --i) {
    const FileMove &m = moves[i];
    bool ok = true;
    if (done[i].placed) ok = QFile::rename(m.to, m.from);
    if (ok && done[i].asideMoved) ok = QFile::rename(aside.filePath(QString::number(i)), m.to);
    if (!ok) left << m.to;
  }
  return left;
}

}  // namespace

bool replaceFiles(const QList<FileMove> &moves, const QString &asideIn, QString *error, QStringList *left) {
  left->clear();
  QTemporaryDir aside(QDir(asideIn).filePath(QStringLiteral(".vanhat-XXXXXX")));
  if (!aside.isValid()) {
    *error = QStringLiteral("kansiota ei voi luoda ") + QDir::toNativeSeparators(aside.path());
    return false;
  }
  QList<Done> done;
  for (qsizetype i = 0; i < moves.size(); ++i) {
    const FileMove &m = moves[i];
    done.append(Done{});
    if (QFile::exists(m.to)) {
      if (!QFile::rename(m.to, aside.filePath(QString::number(i)))) {
        *error = QStringLiteral("tiedostoa ei voi korvata ") + QDir::toNativeSeparators(m.to);
        done.removeLast();
        *left = undo(moves, done, aside);
        return false;
      }
      done.last().asideMoved = true;
    }
    if (!QFile::rename(m.from, m.to)) {
      *error = QStringLiteral("tiedostoa ei voi korvata ") + QDir::toNativeSeparators(m.to);
      *left = undo(moves, done, aside);
      return false;
    }
    done.last().placed = true;
  }
  return true;  // the old files go with the aside folder
}

}  // namespace porvali::backup
