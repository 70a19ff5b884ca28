/*
 * Appends a crash report to a log file when the process dies. Configure turns the path and program
 * name into plain byte buffers and, the first time the path is not empty, installs the signal,
 * terminate and Qt message handlers. onQtMessage stores the text of a fatal message, which
 * onSignal adds to the report of the SIGABRT that follows. onSignal and onTerminate both write
 * through writeReport, and g_reporting lets in the first of them, so one death gives at most one
 * report.
 */
#include "crashlog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <string>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fcntl.h>

#include "sitefiles.h"

#ifdef _WIN32
#include <io.h>
#define CRASH_OPEN(p) _open((p), _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY, 0640)
#define CRASH_WRITE _write
#define CRASH_CLOSE _close
#else
#include <execinfo.h>
#include <unistd.h>
#define CRASH_OPEN(p) porvali::OpenSiteLog(p)
#define CRASH_WRITE ::write
#define CRASH_CLOSE ::close
#endif

namespace porvali::crashlog {
namespace {

// Everything the handlers read is prepared beforehand: a signal handler may
// not allocate, format with locale or touch Qt.
char g_path[4096];
char g_program[128];
// Set by the first handler that gets in and not cleared again: a fault while the report is being
// written goes straight to the default action.
std::atomic<bool> g_reporting{false};
// A second install() would get onQtMessage back as the previous handler, and onQtMessage would
// then call itself without end.
bool g_installed = false;
char g_fatalText[512];  // Qt's fatal message, shown with the abort that follows it
QtMessageHandler g_previousHandler = nullptr;

constexpr int kSignals[] = {
    SIGSEGV, SIGFPE, SIGILL, SIGABRT,
#ifndef _WIN32
    SIGBUS,
#endif
};

const char *signalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
#ifndef _WIN32
    case SIGBUS: return "SIGBUS";
#endif
  }
  return "?";
}

// Small async-signal-safe text building.
struct Line {
  char buf[1024] = {};
  size_t len = 0;
  Line &add(const char *s) {
    while (*s && len < sizeof buf - 1) buf[len++] = *s++;
    buf[len] = 0;
    return *this;
  }
  // Digits come out lowest first, are padded with zeros and then added in reverse: 7 with width 2
  // gives "07". Twenty digits hold the largest 64-bit value; the sign is not counted in the width.
  Line &num(long long v, int width = 0) {
    char digits[24];
    int n = 0;
    const bool neg = v < 0;
    unsigned long long u = neg ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    do {
      digits[n++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u && n < 20);
    while (n < width && n < 20) digits[n++] = '0';
    if (neg) add("-");
    while (n) {
      const char c[2] = {digits[--n], 0};
      add(c);
    }
    return *this;
  }
  // UTC from the epoch without the C library's locale-bound, non-reentrant calls.
  Line &utc(long long t) {
    long long days = t / 86400, secs = t % 86400;
    // Division rounds towards zero, so times before 1970 need this: -1 gives day 0 and second -1,
    // which becomes day -1, 23:59:59.
    if (secs < 0) secs += 86400, --days;
    days += 719468;  // civil-from-days, days since 0000-03-01
    // Years start in March here, so the leap day is the last of its year. Day 11016 becomes
    // 730484: era 4, day 146096 of it, year 399, day 365, month index 11. That comes out as
    // 2000-02-29, because January and February belong to the next calendar year.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1;
    const long long m = mp < 10 ? mp + 3 : mp - 9;
    const long long y = yoe + era * 400 + (m <= 2);
    num(y).add("-").num(m, 2).add("-").num(d, 2).add(" ");
    return num(secs / 3600, 2).add(":").num(secs / 60 % 60, 2).add(":").num(secs % 60, 2).add(" UTC");
  }
};

void writeReport(const char *cause, const char *detail) {
  if (!g_path[0]) return;
  const int fd = CRASH_OPEN(g_path);
  if (fd < 0) return;
  Line head;
  head.add("==== ").utc(static_cast<long long>(std::time(nullptr))).add(" ").add(g_program).add(" kaatui: ").add(cause);
  if (detail && *detail) head.add(": ").add(detail);
  head.add("\n");
  (void)!CRASH_WRITE(fd, head.buf, static_cast<unsigned>(head.len));
#ifndef _WIN32
  void *frames[64];
  const int n = backtrace(frames, 64);
  // Writes straight to the descriptor; backtrace_symbols would call malloc, which a signal handler
  // may not do.
  backtrace_symbols_fd(frames, n, fd);
#endif
  (void)!CRASH_WRITE(fd, "\n", 1);
  CRASH_CLOSE(fd);
}

void onSignal(int sig) {
  if (!g_reporting.exchange(true)) {
    Line cause;
    cause.add("signaali ").num(sig).add(" (").add(signalName(sig)).add(")");
    writeReport(cause.buf, sig == SIGABRT ? g_fatalText : nullptr);
  }
  // With the default action restored, the raised signal ends the process as it would have without
  // the handler, so the parent still sees the true cause.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void onTerminate() {
  if (!g_reporting.exchange(true)) {
    std::string what = "tuntematon poikkeus";
    if (const std::exception_ptr e = std::current_exception()) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception &ex) {
        what = ex.what();
      } catch (...) {
      }
    } else {
      what = "std::terminate";
    }
    writeReport("käsittelemätön poikkeus", what.c_str());
  }
  std::signal(SIGABRT, SIG_DFL);
  std::abort();
}

void onQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &text) {
  // Qt aborts once the handler of a fatal message returns, so the text must be stored here for
  // onSignal to find.
  if (type == QtFatalMsg) {
    const QByteArray utf8 = text.toUtf8();
    const size_t n = std::min(sizeof g_fatalText - 1, static_cast<size_t>(utf8.size()));
    std::memcpy(g_fatalText, utf8.constData(), n);
    g_fatalText[n] = 0;
  }
  if (g_previousHandler) g_previousHandler(type, context, text);
}

void install() {
#ifndef _WIN32
  // A stack of its own lets the handler run after a stack overflow.
  static char altStack[64 * 1024];
  stack_t ss{};
  ss.ss_sp = altStack;
  ss.ss_size = sizeof altStack;
  sigaltstack(&ss, nullptr);
  for (int sig : kSignals) {
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
  void *warmUp[1];
  backtrace(warmUp, 1);  // loads the unwinder now, not inside the handler
#else
  for (int sig : kSignals) std::signal(sig, onSignal);
#endif
  std::set_terminate(onTerminate);
  g_previousHandler = qInstallMessageHandler(onQtMessage);
  g_installed = true;
}

void copyInto(char *dst, size_t size, const QByteArray &src) {
  // Longer text is cut to leave room for the closing zero; size must be at least 1, or size - 1
  // would wrap.
  const size_t n = std::min(size - 1, static_cast<size_t>(src.size()));
  std::memcpy(dst, src.constData(), n);
  dst[n] = 0;
}

}  // namespace

// Set the application name before this call, or reports carry "Porvali". Both buffers are filled
// before install(), so a handler finds them ready; later calls can change them while the handlers
// stay.
void Configure(const QString &filePath) {
  const QString program = QCoreApplication::applicationName().isEmpty() ? QStringLiteral("Porvali")
                                                                        : QCoreApplication::applicationName();
  copyInto(g_program, sizeof g_program, program.toUtf8());
  copyInto(g_path, sizeof g_path, QFile::encodeName(QDir::toNativeSeparators(filePath)));
  if (!filePath.isEmpty() && !g_installed) install();
}

QString CurrentPath() { return QFile::decodeName(QByteArray(g_path)); }

QString PathFor(const QString &folder, const QString &fallbackFolder, const QString &program) {
  QString dir = folder.isEmpty() ? fallbackFolder : folder;
  if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
  return dir + program + QStringLiteral("_virhe.log");
}

}  // namespace porvali::crashlog
