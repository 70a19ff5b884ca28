#pragma once
// A pseudo-terminal pair that stands in for a serial line: programs open
// slavePath() as their port; the holder reads and writes the other end.
// Header-only, for tests and for the sub-station simulator.
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace porvali {

class PtyPair {
 public:
  // Neither end is passed on to the programs a test starts: a program holds
  // only the line it opens itself.
  PtyPair() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) return;
    const char *name = nullptr;
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || !(name = ::ptsname(master_))) {
      close();
      return;
    }
    slavePath_ = QString::fromLocal8Bit(name);
    // Keep one slave handle open in raw mode: the line passes bytes unchanged
    // (no echo, no CR/LF mapping) and the master never reads an end of file
    // while the program on the other side reopens its port.
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
      close();
      return;
    }
    termios t{};
    if (::tcgetattr(slave_, &t) == 0) {
      ::cfmakeraw(&t);
      ::tcsetattr(slave_, TCSANOW, &t);
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~PtyPair() { close(); }
  PtyPair(const PtyPair &) = delete;
  PtyPair &operator=(const PtyPair &) = delete;

  bool ok() const { return master_ >= 0 && slave_ >= 0; }
  int masterFd() const { return master_; }
  const QString &slavePath() const { return slavePath_; }

  // Writes every byte to the master end (the other side reads them).
  bool write(const QByteArray &bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(master_, bytes.constData() + done, size_t(bytes.size() - done));
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        pollFor(POLLOUT, 100);
        continue;
      }
      if (n <= 0) return false;
      done += n;
    }
    return true;
  }

  // Whatever the other side has written so far, waiting up to timeoutMs for
  // the first byte.
  QByteArray read(int timeoutMs = 0) {
    QByteArray out;
    if (!pollFor(POLLIN, timeoutMs)) return out;
    char buf[512];
    for (;;) {
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, n);
    }
    return out;
  }

  // Reads until `done(received)` holds or timeoutMs passes; returns all read.
  template <typename Pred>
  QByteArray readUntil(Pred done, int timeoutMs) {
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (!done(got) && t.elapsed() < timeoutMs) got += read(20);
    return got;
  }

  void close() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
    slave_ = master_ = -1;
  }

 private:
  bool pollFor(short events, int timeoutMs) {
    pollfd p{master_, events, 0};
    return ::poll(&p, 1, timeoutMs) > 0 && (p.revents & events);
  }
  int master_ = -1;
  int slave_ = -1;
  QString slavePath_;
};

}  // namespace porvali
