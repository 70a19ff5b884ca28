#pragma once
// What every server program writes besides its log window: the error log file
// and the headless log on standard output.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

#include "busmessage.h"

namespace porvali {

class IniStore;

// The folder of [Directory] Log when it exists, else the home folder: where the
// error and crash logs go.
QString ServerLogFolder(const IniStore &ini, const QString &home);

// Points the crash log of a program without an error log of its own at
// <log folder>/<program>_virhe.log.
void ConfigureCrashLog(const IniStore &ini, const QString &home, const QString &program);

// An error log file ("Tessera_virhe.log", ...). It is opened for each write
// and closed again, so that a log rotated away (moved or removed) is followed
// by a new file of the same name at the next line. A new file is made 0640:
// the staff group reads the logs, only the program writes them.
class ErrorLogFile {
 public:
  void setPath(const QString &path) { path_ = path; }
  const QString &path() const { return path_; }
  // The program's header of this start (its name and a rule); written in front
  // of the first line of the start, so a start with nothing to log leaves no trace.
  void setHeader(const QString &program);
  // One line with the date and time in front.
  bool append(const QString &text);

 private:
  bool write(const QByteArray &bytes);
  QString path_;
  QByteArray pendingHeader_;
};

// Standard output of a headless server: each log line with the date in front
// (the log window's lines carry only the time; a line without it gets both). When the output goes to the
// systemd journal, a priority prefix tells errors (<3>) from the rest (<6>).
class HeadlessLog {
 public:
  HeadlessLog();
  // The text as printed, without the line end.
  QString format(const QString &line, bool error) const;
  void print(const QString &line, bool error = false) const;
  void setJournal(bool on) { journal_ = on; }

 private:
  bool journal_ = false;
};

// The log window's lines of a server program. Lines are kept only while the
// log is visible (the window shows it, or a monitor asked with "ShowLog On");
// past `cap` lines the window starts over, and "CLEAR" empties it. Every line
// carries the time of day. The error log file and the headless output are the
// program's own (above).
class LogWindowLines : public QObject {
  Q_OBJECT
 public:
  explicit LogWindowLines(int cap, QObject *parent = nullptr) : QObject(parent), cap_(cap) {}

  bool visible = false;
  void add(const QString &text);
  void clear();  // also while the log is hidden (the bus "ClearLog")
  const QStringList &lines() const { return lines_; }
  // Writes the lines to `path`; the reason when it cannot, else empty.
  QString save(const QString &path) const;
  // The bus "Log" command of a monitor: "GetLog" sends every line back through
  // `reply` ("Error: No log found..." when there is none), "ShowLog" On/Off,
  // "ClearLog"; other commands are ignored.
  void answerLogCommand(const BusMessage &message, const std::function<void(const QString &data)> &reply);

 signals:
  void lineAdded(const QString &line);
  void cleared();

 private:
  int cap_;
  QStringList lines_;
};

// A server without a window: every line of its log window goes to standard
// output, an error line marked as `isErrorLine` tells at the time.
void LogToStandardOutput(LogWindowLines &lines, std::function<bool()> isErrorLine);

// The windows of the user programs on this computer that the servers and the
// backup close before the database is taken away.
const QStringList &UserProgramCaptions();
// Closes every user program that has a window, logging each one closed (or not).
void CloseUserPrograms(const std::function<void(const QString &line)> &log);

}  // namespace porvali
