#pragma once
// The CD step's writer: xorriso drives the disc (a real writer, or a disc
// image file given as "stdio:" + path). Every session is written open
// (multi-session, not finalised) with Joliet names and without a test write.
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace porvali::backup {

// What the drive reports of the disc in it, with the space a zip would take.
struct DiscState {
  bool blank = false;
  bool appendable = false;
  QString status;           // the drive's own words ("is blank", "is written , is closed", ...)
  QString volumeId;         // of the newest session; empty on a blank disc
  qint64 freeBlocks = 0;    // 2048-byte blocks left on the disc
  qint64 neededBlocks = 0;  // the zip's session, file system included
  bool fits() const { return neededBlocks <= freeBlocks; }
};

// Whole megabytes: what a session needs rounded up, what a disc holds rounded down.
qint64 neededMegabytes(qint64 blocks);
qint64 freeMegabytes(qint64 blocks);

// The volume label of a disc: "Backup" + the counter with at least three digits.
QString volumeLabel(int volumeNumber);

// The speed setting as the writer takes it: "Max" (or anything not a number)
// the drive's best, a number the CD speed factor ("16" or "16x").
QString writerSpeed(const QString &setting);

// Reads a writer's report: the disc status, the newest volume id and the space
// lines of "-tell_media_space". nullopt when the report has no disc status.
std::optional<DiscState> parseDiscReport(const QString &report);

class CdBurner {
 public:
  CdBurner(QString device, QString speed) : device_(std::move(device)), speed_(std::move(speed)) {}

  // The writer program; tests may point it elsewhere.
  QString program = QStringLiteral("xorriso");
  // Called with each progress line while a write goes on: percent written and
  // percent of the drive's buffer in use (-1 when the line tells none).
  std::function<void(int percent, int buffer)> progress;
  // Called often while the writer runs, to keep the window alive; returns
  // true when the user asked to abort.
  std::function<bool()> keepAlive;

  // Empty, or why the device cannot be used (no device set, an option-like name).
  QString deviceError() const;
  // The disc in the drive, with the space the zip `zipPath` (when given) would
  // take as `rootName` in the root. nullopt with `error` when the drive gives no answer.
  std::optional<DiscState> inspect(const QString &zipPath, const QString &rootName, QString *error);
  // Writes the zip as `rootName` into the root of the disc as a new open
  // session labelled `label`, then ejects the disc.
  bool write(const QString &zipPath, const QString &rootName, const QString &label, QString *error);
  // Closes the tray (a drive that takes the disc in by itself; a disc image has none).
  void loadTray();
  void ejectTray();

 private:
  bool runWriter(const QStringList &args, QString *output, QString *error);
  bool isImage() const;

  QString device_;
  QString speed_;
};

}  // namespace porvali::backup
