/*
 * Writes a server program's log lines to an error log file, to standard output and to the lines
 * kept for its log window. LogWindowLines::add() puts the time in front of a line, keeps it and
 * emits lineAdded; LogToStandardOutput() connects that signal to a HeadlessLog, which adds the
 * date and, for the journal, a priority. ErrorLogFile works apart from this path and needs
 * setPath() before its first append(). The last part posts a close message to user programs that
 * have a window.
 */
#include "serverlog.h"

#include <QFile>
#include <QTextStream>
#include <cstdio>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "busmessage.h"
#include "clock.h"
#include "crashlog.h"
#include "ini.h"
#include "settingkeys.h"

#include "logtext.h"
#include "sitefiles.h"
#include "windowmsg.h"

namespace porvali {

QString ServerLogFolder(const IniStore &ini, const QString &home) {
  const QString dir = ini.read(key::Directory::Log);
  return dir.isEmpty() ? home : dir;
}

void ConfigureCrashLog(const IniStore &ini, const QString &home, const QString &program) {
  crashlog::Configure(crashlog::PathFor(ServerLogFolder(ini, home), home, program));
}

void ErrorLogFile::setHeader(const QString &program) {
  pendingHeader_ = (program + QStringLiteral(" Log\n") + QString(60, '=') + '\n').toUtf8();
}

bool ErrorLogFile::append(const QString &text) {
  const QByteArray line = (Clock::now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + ' ' + text + '\n').toUtf8();
  // Header and line go out in one write, and the header is dropped only once that succeeds, so
  // after a failed open the next append() tries it again.
  if (!write(pendingHeader_ + line)) return false;
  pendingHeader_.clear();
  return true;
}

bool ErrorLogFile::write(const QByteArray &bytes) {
  if (path_.isEmpty()) return false;
#ifdef Q_OS_UNIX
  const int fd = OpenSiteLog(QFile::encodeName(path_).constData());
  if (fd < 0) return false;
  QFile f;
  // From here QFile closes the descriptor when f goes out of scope; if open() fails it has not
  // taken it over, so it is closed by hand.
  if (!f.open(fd, QIODevice::Append, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return false;
  }
#else
  QFile f(path_);
  if (!f.open(QIODevice::Append | QIODevice::Text)) return false;
#endif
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
  // A child process inherits the variable even when its output is redirected, so both numbers must
  // match what fstat() reports.
  return parts.size() == 2 && parts[0].toULongLong() == st.st_dev && parts[1].toULongLong() == st.st_ino;
#endif
}

}  // namespace

HeadlessLog::HeadlessLog() : journal_(stdoutIsJournal()) {}

QString HeadlessLog::format(const QString &line, bool error) const {
  // The log window's lines begin with the time; the program's own notes do not.
  static const QRegularExpression timeFirst(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d"));
  const QString stamp = timeFirst.match(line).hasMatch() ? QStringLiteral("yyyy-MM-dd ")
                                                         : QStringLiteral("yyyy-MM-dd hh:mm:ss ");
  const QString dated = Clock::now().toString(stamp) + line;
  if (!journal_) return dated;
  return (error ? QStringLiteral("<3>") : QStringLiteral("<6>")) + dated;
}

void HeadlessLog::print(const QString &line, bool error) const {
  const QByteArray bytes = format(line, error).toLocal8Bit() + '\n';
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
  // Output to a pipe or file is buffered in blocks, so without the flush a line could wait there
  // unseen.
  std::fflush(stdout);
}

// ---- the log window's lines ----

void LogWindowLines::add(const QString &text) {
  // A hidden log also ignores "CLEAR"; the bus command "ClearLog" calls clear() directly and works
  // either way.
  if (!visible) return;
  if (text == QLatin1String("CLEAR")) {
    clear();
    return;
  }
  // The test comes before the append, so the list can reach cap_ + 1 lines: with a cap of 100, the
  // 102nd line clears 101 and becomes the first.
  if (lines_.size() > cap_) clear();
  const QString line = Clock::now().toString(QStringLiteral("hh:mm:ss")) + QStringLiteral("> ") + showControls(text);
  lines_.append(line);
  emit lineAdded(line);
}

void LogWindowLines::clear() {
  lines_.clear();
  emit cleared();
}

QString LogWindowLines::save(const QString &path) const {
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Text)) return path + QStringLiteral(": ") + out.errorString();
  QTextStream(&out) << lines_.join('\n') << '\n';
  return {};
}

void LogWindowLines::answerLogCommand(const BusMessage &message, const std::function<void(const QString &)> &reply) {
  const QString what = message.logCommand();
  if (what == QLatin1String("GetLog")) {
    if (lines_.isEmpty()) reply(QStringLiteral("Error: No log found..."));
    const QStringList lines = lines_;  // each reply adds its own "Snd:" line to the log
    for (const QString &line : lines) reply(maskCaret(line));
  } else if (what == QLatin1String("ShowLog")) {
    visible = message.command() == QLatin1String("On");
  } else if (what == QLatin1String("ClearLog")) {
    clear();
  }
}

void LogToStandardOutput(LogWindowLines &lines, std::function<bool()> isErrorLine) {
  // add() drops lines while the log is hidden, so without this nothing would be printed.
  lines.visible = true;
  // isErrorLine is asked while add() is still emitting the signal, and is kept as long as the
  // connection; an empty function marks no line as an error.
  QObject::connect(&lines, &LogWindowLines::lineAdded,
                   [out = HeadlessLog(), isErrorLine = std::move(isErrorLine)](const QString &line) {
                     out.print(line, isErrorLine && isErrorLine());
                   });
}

// ---- the user programs ----

const QStringList &UserProgramCaptions() {
  static const QStringList captions{QStringLiteral("PORVALI"), QStringLiteral("TILLO"),  QStringLiteral("KINEX"),
                                    QStringLiteral("TEMPRA"),  QStringLiteral("DIGITO"), QStringLiteral("NUMERA")};
  return captions;
}

void CloseUserPrograms(const std::function<void(const QString &)> &log) {
  for (const QString &caption : UserProgramCaptions()) {
    if (!WindowExists(caption)) continue;
    // True means the message was handed over, not that the program has ended, so a caller may
    // still find it running.
    if (PostWindowMessage(caption, WindowMsg::Close)) log(caption + QStringLiteral("-ohjelma suljettu!"));
    else log(caption + QStringLiteral("-ohjelman sulkeminen ei onnistu!"));
  }
}

}  // namespace porvali
