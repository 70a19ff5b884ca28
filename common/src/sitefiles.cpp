#include "sitefiles.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QFile>
#endif

namespace porvali {

bool MakeSiteFolder(const QString &path) {
  // The folders that are missing, the outermost last.
  QStringList missing;
  for (QString dir = QDir::cleanPath(QDir(path).absolutePath()); !QFileInfo::exists(dir); dir = QFileInfo(dir).path()) {
    missing << dir;
    if (QFileInfo(dir).path() == dir) break;
  }
  if (!QDir().mkpath(path)) return false;
#ifdef Q_OS_UNIX
  for (const QString &dir : missing) ::chmod(QFile::encodeName(dir).constData(), 02770);
#endif
  return QFileInfo(path).isDir();
}

bool MakeSiteFile(const QString &path) {
  if (QFileInfo::exists(path)) return true;
#ifdef Q_OS_UNIX
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
  if (fd < 0) return QFileInfo::exists(path);  // made by another program meanwhile
  ::fchmod(fd, 0660);                          // whatever the file mode mask of the caller
  ::close(fd);
  return true;
#else
  QFile f(path);
  return f.open(QIODevice::WriteOnly);
#endif
}

#ifdef Q_OS_UNIX
int OpenSiteLog(const char *path) {
  // Without blocking: a FIFO in the file's place would hold the open.
  constexpr int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  int fd = ::open(path, flags | O_CREAT | O_EXCL, 0640);
  const bool made = fd >= 0;
  if (fd < 0 && errno == EEXIST) fd = ::open(path, flags);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  if (made) ::fchmod(fd, 0640);  // whatever the file mode mask of the caller
  ::fcntl(fd, F_SETFL, O_APPEND);
  return fd;
}
#endif

}  // namespace porvali
