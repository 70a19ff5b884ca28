#pragma once
// Replacing a set of files all or nothing: the new files are made somewhere
// first (a staging folder), then moved over their targets together.
#include <QList>
#include <QString>
#include <QStringList>

namespace porvali::backup {

struct FileMove {
  QString from;  // the new, whole file
  QString to;    // the target it replaces (may not exist yet)
};

// Moves every `from` onto its `to`. The old targets are first moved aside into
// a work folder made in `asideIn` (on the targets' disk, so that the moves are
// renames); on any failure every move done so far is undone and the old files
// go back. False with the reason in `error`; `left` then names the targets
// that could not be put back as they were (empty: nothing changed).
bool replaceFiles(const QList<FileMove> &moves, const QString &asideIn, QString *error, QStringList *left);

}  // namespace porvali::backup
