#include "serverlog.h"

#include <QFile>
#include <QTextStream>
#include <cstdio>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "clock.h"
#include "crashlog.h"
#include "ini.h"

namespace porvali {

QString ServerLogFolder(const IniStore &ini, const QString &home) {
  const QString dir = ini.readString(QStringLiteral("Directory"), QStringLiteral("Log"));
  return !dir.isEmpty() && QFileInfo(dir).isDir() ? QDir(dir).absolutePath() : home;
}

void ConfigureCrashLog(const IniStore &ini, const QString &home, const QString &program) {
  crashlog::Configure(crashlog::PathFor(ServerLogFolder(ini, home), home, program));
}

bool ErrorLogFile::writeHeader(const QString &program) {
  return write((program + QStringLiteral(" Log\n") + QString(60, '=') + '\n').toUtf8());
}

bool ErrorLogFile::append(const QString &text) {
  return write((Clock::now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + ' ' + text + '\n').toUtf8());
}

bool ErrorLogFile::write(const QByteArray &bytes) {
  if (path_.isEmpty()) return false;
  QFile f(path_);
  if (!f.open(QIODevice::Append | QIODevice::Text)) return false;
  return f.write(bytes) == bytes.size();
}

namespace {

// systemd names the stream it reads as "device:inode" in JOURNAL_STREAM; the
// prefixes are used only when standard output is that stream.
bool stdoutIsJournal() {
#ifndef Q_OS_UNIX
  return false;
#else
  const QByteArray stream = qgetenv("JOURNAL_STREAM");
  if (stream.isEmpty()) return false;
  struct stat st {};
  if (fstat(fileno(stdout), &st) != 0) return false;
  const QList<QByteArray> parts = stream.split(':');
  return parts.size() == 2 && parts[0].toULongLong() == st.st_dev && parts[1].toULongLong() == st.st_ino;
#endif
}

}  // namespace

HeadlessLog::HeadlessLog() : journal_(stdoutIsJournal()) {}

QString HeadlessLog::format(const QString &line, bool error) const {
  // The log window's lines begin with the time; the program's own notes do not.
  static const QRegularExpression timeFirst(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d"));
  const QString stamp = timeFirst.match(line).hasMatch() ? QStringLiteral("yyyy-MM-dd ") : QStringLiteral("yyyy-MM-dd hh:mm:ss ");
  const QString dated = Clock::now().toString(stamp) + line;
  if (!journal_) return dated;
  return (error ? QStringLiteral("<3>") : QStringLiteral("<6>")) + dated;
}

void HeadlessLog::print(const QString &line, bool error) const {
  const QByteArray bytes = format(line, error).toLocal8Bit() + '\n';
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
  std::fflush(stdout);
}

}  // namespace porvali
