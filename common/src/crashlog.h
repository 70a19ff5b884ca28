#pragma once
// Crash log: when a program dies from a fatal signal or an exception nobody
// caught, a report (time, program, cause and, where the platform offers one,
// the call stack) is appended to a log file before the program ends as it
// would have without the log.
#include <QString>

namespace porvali::crashlog {

// Installs the handlers once and points them at `filePath`; an empty path
// switches the log off (the crash then ends the program unreported).
void Configure(const QString &filePath);

// The file the next crash report goes to, empty while the log is off.
QString CurrentPath();

// The usual place: `folder` + program + "_virhe.log"; an empty folder means `fallbackFolder`.
QString PathFor(const QString &folder, const QString &fallbackFolder, const QString &program);

}  // namespace porvali::crashlog
