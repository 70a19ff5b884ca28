/*
 * Runs the disc writing program as a child process and turns its text output into disc facts,
 * progress and error texts. The inspect and write methods build argument lists, runWriter starts
 * the process and gathers what it prints, and parseDiscReport picks the figures out of that text
 * for inspect. The public calls that start the writer test deviceError first, because the device
 * name goes into the argument list. Each run blocks until its process ends, and the callbacks run
 * inside that wait on the caller's thread. Nothing about the disc is remembered between calls.
 */
#include "cdburner.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

namespace porvali::backup {

namespace {

constexpr qint64 kBlock = 2048;
constexpr qint64 kMegabyte = 1024 * 1024;

// A writer that neither answers nor ends within this time is stopped.
constexpr int kInspectTimeoutMs = 120000;

// Cuts the decimals off: "57.9" gives 57, so 100 is not reported before the writer itself says
// 100.
int percentOf(const QRegularExpressionMatch &m) { return int(m.captured(1).toDouble()); }

}  // namespace

// Adding one byte less than a megabyte before the division rounds up: 512 blocks are exactly one
// megabyte and give 1, 513 give 2.
qint64 neededMegabytes(qint64 blocks) { return (blocks * kBlock + kMegabyte - 1) / kMegabyte; }
// The division rounds down, so 1023 blocks give 1; a negative count gives 0.
qint64 freeMegabytes(qint64 blocks) { return blocks > 0 ? blocks * kBlock / kMegabyte : 0; }

// Shorter numbers are padded with zeros and longer ones kept whole: 7 gives "Backup007", 1000
// gives "Backup1000".
QString volumeLabel(int volumeNumber) {
  return QStringLiteral("Backup") + QStringLiteral("%1").arg(volumeNumber, 3, 10, QLatin1Char('0'));
}

// "16x" and " 16 " both become "16c"; "0", "2.4" and a number of four digits fall back to "max".
QString writerSpeed(const QString &setting) {
  static const QRegularExpression factor(QStringLiteral("^\\s*(\\d{1,3})\\s*[xX]?\\s*$"));
  const QRegularExpressionMatch m = factor.match(setting);
  if (!m.hasMatch() || m.captured(1).toInt() == 0) return QStringLiteral("max");
  return m.captured(1) + QLatin1Char('c');  // a CD speed factor
}

std::optional<DiscState> parseDiscReport(const QString &report) {
  static const QRegularExpression status(QStringLiteral("^Media status\\s*:\\s*(.*)$"), QRegularExpression::MultilineOption);
  static const QRegularExpression volume(QStringLiteral("^Volume id\\s*:\\s*'(.*)'\\s*$"),
                                         QRegularExpression::MultilineOption);
  static const QRegularExpression space(QStringLiteral("^Media space\\s*:\\s*(-?\\d+)s"),
                                        QRegularExpression::MultilineOption);
  static const QRegularExpression after(QStringLiteral("^After commit\\s*:\\s*(-?\\d+)s"),
                                        QRegularExpression::MultilineOption);
  // The last of each: a report may show the drive more than once.
  auto last = [&report](const QRegularExpression &re) {
    QString found;
    for (auto it = re.globalMatch(report); it.hasNext();) found = it.next().captured(1).trimmed();
    return found;
  };
  DiscState d;
  d.status = last(status);
  if (d.status.isEmpty()) return std::nullopt;
  d.blank = d.status.contains(QLatin1String("is blank"));
  d.appendable = d.status.contains(QLatin1String("is appendable"));
  if (!d.blank) d.volumeId = last(volume);
  // Without a space line the text is empty and converts to 0, so the disc counts as full.
  d.freeBlocks = last(space).toLongLong();
  const QString afterText = last(after);
  // With 1000 blocks free and 800 left after the commit, the session takes 200. A zip that is too
  // big leaves a negative rest: 1000 - (-500) = 1500, and fits() is false.
  d.neededBlocks = afterText.isEmpty() ? 0 : d.freeBlocks - afterText.toLongLong();
  return d;
}

QString CdBurner::deviceError() const {
  if (device_.trimmed().isEmpty()) return QStringLiteral("CD-asemaa ei ole valittu.");
  // The device is one argument of the writer; a name that reads as an option never is.
  if (device_.trimmed().startsWith(QLatin1Char('-'))) return QStringLiteral("Virheellinen CD-aseman nimi: ") + device_;
  return {};
}

bool CdBurner::isImage() const { return device_.trimmed().startsWith(QLatin1String("stdio:")); }

// After a failed start or a timeout, output is left as it was. After an abort or an error status
// it is filled, which lets inspect read the report of a run that returned false.
bool CdBurner::runWriter(const QStringList &args, QString *output, QString *error) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  // Plain words and no dialogue: the report is read by this program.
  p.start(program, QStringList{QStringLiteral("-abort_on"), QStringLiteral("FAILURE"), QStringLiteral("-dialog"),
                               QStringLiteral("off")} +
                       args);
  if (!p.waitForStarted()) {
    *error = program + QStringLiteral(": ") + p.errorString();
    return false;
  }
  static const QRegularExpression writing(QStringLiteral("Writing:\\s+\\d+s\\s+(\\d+(?:\\.\\d+)?)%"));
  static const QRegularExpression buffer(QStringLiteral("buf\\s+(\\d+)%"));
  QString text, pending;
  QElapsedTimer quiet;
  quiet.start();
  bool aborted = false;
  while (p.state() != QProcess::NotRunning) {
    // The short wait lets keepAlive run about twenty times a second even while the writer prints
    // nothing.
    p.waitForReadyRead(50);
    const QString chunk = QString::fromLocal8Bit(p.readAll());
    // The limit measures silence, not the whole run, so a long write goes on as long as it keeps
    // printing.
    if (!chunk.isEmpty()) quiet.restart();
    text += chunk;
    pending += chunk;
    // A chunk may end in the middle of a line; the rest stays in pending until its line break
    // arrives.
    for (qsizetype nl; (nl = pending.indexOf(QLatin1Char('\n'))) >= 0; pending.remove(0, nl + 1)) {
      const QString line = pending.left(nl);
      const auto w = writing.match(line);
      if (w.hasMatch() && progress) {
        const auto b = buffer.match(line);
        progress(percentOf(w), b.hasMatch() ? percentOf(b) : -1);
      }
    }
    // keepAlive is called before aborted is tested, so the window stays alive while the writer
    // winds down, yet the signal is sent just once.
    if (keepAlive && keepAlive() && !aborted) {
      aborted = true;
      p.terminate();  // the writer ends its session cleanly on a signal
    }
    if (quiet.elapsed() > kInspectTimeoutMs) {
      p.kill();
      p.waitForFinished();
      *error = program + QStringLiteral(": ei vastausta");
      return false;
    }
  }
  // Output that came between the last read in the loop and the end of the process.
  text += QString::fromLocal8Bit(p.readAll());
  *output = text;
  // An abort counts as a failure even when the writer ends with status 0.
  if (aborted) {
    *error = QStringLiteral("Keskeytetty");
    return false;
  }
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    // The writer's own words of the failure.
    QStringList why;
    for (const QString &line : text.split(QLatin1Char('\n')))
      if (line.contains(QLatin1String("FAILURE")) || line.contains(QLatin1String("SORRY"))) why << line.trimmed();
    *error = why.isEmpty() ? program + QStringLiteral(" päättyi koodiin %1").arg(p.exitCode())
                           : why.join(QStringLiteral(" / "));
    return false;
  }
  return true;
}

std::optional<DiscState> CdBurner::inspect(const QString &zipPath, const QString &rootName, QString *error) {
  if (const QString e = deviceError(); !e.isEmpty()) {
    *error = e;
    return std::nullopt;
  }
  QString output;
  // A zip that does not fit makes the writer answer with an error status, and
  // the report still tells the space: it is read either way.
  QStringList args{QStringLiteral("-dev"), device_.trimmed()};
  if (!zipPath.isEmpty()) args << QStringLiteral("-map") << zipPath << QLatin1Char('/') + rootName;
  // Only a look: the mapped zip is dropped again, nothing is written.
  args << QStringLiteral("-toc_of") << QStringLiteral("out:short") << QStringLiteral("-tell_media_space")
       << QStringLiteral("-rollback_end");
  runWriter(args, &output, error);
  const auto state = parseDiscReport(output);
  // The run ended without an error but showed no disc status: its last line of output serves as
  // the reason.
  if (!state && error->isEmpty()) *error = output.trimmed().section(QLatin1Char('\n'), -1);
  if (state) error->clear();
  return state;
}

bool CdBurner::write(const QString &zipPath, const QString &rootName, const QString &label, QString *error) {
  if (const QString e = deviceError(); !e.isEmpty()) {
    *error = e;
    return false;
  }
  QString output;
  // The writer carries out its arguments in order: the settings and the mapping must stand before
  // the commit, and the eject after it. Leaving the disc unclosed is what lets a later session be
  // added.
  return runWriter({QStringLiteral("-dev"), device_.trimmed(), QStringLiteral("-joliet"), QStringLiteral("on"),
                    QStringLiteral("-volid"), label, QStringLiteral("-close"), QStringLiteral("off"),
                    QStringLiteral("-dummy"), QStringLiteral("off"), QStringLiteral("-speed"), writerSpeed(speed_),
                    QStringLiteral("-map"), zipPath, QLatin1Char('/') + rootName, QStringLiteral("-commit"),
                    QStringLiteral("-eject"), QStringLiteral("all")},
                   &output, error);
}

void CdBurner::loadTray() {
  // Both tray calls are best effort: with an unusable device or a disc image they do nothing, and
  // an error of the writer is dropped.
  if (!deviceError().isEmpty() || isImage()) return;
  // Taking hold of a drive closes its tray.
  QString output, error;
  runWriter({QStringLiteral("-dev"), device_.trimmed()}, &output, &error);
}

void CdBurner::ejectTray() {
  if (!deviceError().isEmpty() || isImage()) return;
  QString output, error;
  runWriter({QStringLiteral("-dev"), device_.trimmed(), QStringLiteral("-eject"), QStringLiteral("all")}, &output, &error);
}

}  // namespace porvali::backup
