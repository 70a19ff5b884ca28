#pragma once
// What the benchmarks share: median and 99th-percentile figures, and a
// scratch database on either engine.
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <ctime>
#include <functional>
#include <vector>

#include "database.h"

namespace porvali::bench {

struct Stats {
  double medianUs, p99Us;
};

// "--name value" pairs of the command line; `apply` is called for each known name.
inline void readOptions(const QStringList &args,
                        const std::function<void(const QString &name, const QString &value)> &apply) {
  for (int i = 0; i + 1 < args.size(); i += 2) apply(args[i], args[i + 1]);
}

// Processor time of the calling thread so far, in nanoseconds.
inline qint64 threadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

inline Stats stats(std::vector<qint64> ns) {
  std::sort(ns.begin(), ns.end());
  return {ns[ns.size() / 2] / 1000.0, ns[std::min(ns.size() - 1, ns.size() * 99 / 100)] / 1000.0};
}

// One line per table of the schema: its name, its number of rows and a SHA-1
// of every value of every row in row-id order. Two runs that left the same
// contents print the same lines, whatever their speed.
inline QStringList tableChecksums(db::Database &db) {
  QStringList lines;
  for (const db::TableDef &t : db::schemaTables()) {
    QCryptographicHash hash(QCryptographicHash::Sha1);
    qint64 rows = 0;
    // Names come from the schema's own definitions.
    db::QueryGuard q(db.run(QStringLiteral("SELECT ") + t.columns + QStringLiteral(" FROM ") + t.name +
                            QStringLiteral(" ORDER BY ") + db::kRowIdField));
    const int n = int(t.fields.size()) + 1;
    while (q->next()) {
      ++rows;
      for (int i = 0; i < n; ++i) {
        const QVariant v = q->value(i);
        hash.addData(v.isNull() ? QByteArray("\\N") : v.toString().toUtf8());
        hash.addData(QByteArray(1, '\x1f'));
      }
      hash.addData(QByteArray(1, '\n'));
    }
    lines << QStringLiteral("%1 %2 %3").arg(t.name).arg(rows).arg(QString::fromLatin1(hash.result().toHex()));
  }
  return lines;
}

// Writes `lines` to `path`, one a line; false when it cannot be written.
inline bool writeLines(const QString &path, const QStringList &lines) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) return false;
  QTextStream out(&f);
  for (const QString &l : lines) out << l << '\n';
  return true;
}

// Runs `body` on a new database with the schema: a SQLite file in a temporary
// folder, or (pg) a PostgreSQL database named `name` + this process's id on the
// server of PGHOST/PGPORT, dropped afterwards.
inline void withScratchDatabase(bool pg, const QString &name, const std::function<void(const db::DbSettings &)> &body) {
  QTemporaryDir dir;
  db::DbSettings s;
  if (pg) {
    s.engine = db::Engine::TcpIp;
    s.serverAddress = qEnvironmentVariable("PGHOST", QStringLiteral("127.0.0.1"));
    s.port = qEnvironmentVariable("PGPORT", QStringLiteral("5432")).toInt();
    s.alias = name + QStringLiteral("_%1").arg(QCoreApplication::applicationPid());
  } else {
    s.alias = name.toUpper();
    s.dataDir = dir.path();
  }
  {
    db::Database db(s);
    db.create();
    db.createSchema();
  }
  if (!pg) {
    body(s);
    return;
  }
  db::DbSettings server = s;
  server.alias = QStringLiteral("postgres");
  try {
    body(s);
  } catch (...) {
    db::Database::dropPgDatabase(server, s.pgDatabaseName());
    throw;
  }
  db::Database::dropPgDatabase(server, s.pgDatabaseName());
}

}  // namespace porvali::bench
