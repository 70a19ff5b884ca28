#pragma once
// What every server program writes besides its log window: the error log file
// and the headless log on standard output.
#include <QString>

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
// by a new file of the same name at the next line.
class ErrorLogFile {
 public:
  void setPath(const QString &path) { path_ = path; }
  const QString &path() const { return path_; }
  // The program's header: its name and a rule, as each start begins.
  bool writeHeader(const QString &program);
  // One line with the date and time in front.
  bool append(const QString &text);

 private:
  bool write(const QByteArray &bytes);
  QString path_;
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

}  // namespace porvali
