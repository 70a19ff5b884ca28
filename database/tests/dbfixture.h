#pragma once
// A scratch database per test, on each engine: a SQLite file in a temporary
// folder, and a PostgreSQL database of its own name on the loopback server
// (skipped unless PORVALI_TEST_PG is set), dropped afterwards.
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

#include "database.h"
#include "testsupport.h"  // readable QString values in test failures

namespace porvali::db {
inline void PrintTo(Engine e, std::ostream *os) { *os << engineText(e).toStdString(); }
}  // namespace porvali::db

namespace porvali::db::test {

inline bool pgWanted() { return !qEnvironmentVariable("PORVALI_TEST_PG").isEmpty(); }

// Connection settings of the test server (role and password from PGUSER/PGPASSWORD).
inline DbSettings pgServer(const QString &alias) {
  DbSettings s;
  s.engine = Engine::TcpIp;
  s.serverAddress = qEnvironmentVariable("PGHOST", QStringLiteral("127.0.0.1"));
  if (s.serverAddress.startsWith(QLatin1Char('/'))) s.serverAddress = QStringLiteral("127.0.0.1");
  s.port = qEnvironmentVariable("PGPORT", QStringLiteral("5432")).toInt();
  s.alias = alias;
  return s;
}

inline QString scratchName() {
  return QStringLiteral("porvali_t_%1_%2")
      .arg(QCoreApplication::applicationPid())
      .arg(QRandomGenerator::global()->generate() % 1000000000u);
}

inline std::string engineName(const ::testing::TestParamInfo<Engine> &info) {
  return info.param == Engine::Com ? "SQLite" : "PostgreSQL";
}

// A scratch database on one engine; open() in SetUp, dropped in TearDown.
class ScratchDb {
 protected:
  void open(Engine engine) {
    if (engine == Engine::Com) {
      settings_.engine = Engine::Com;
      settings_.alias = QStringLiteral("TESTI");
      settings_.dataDir = dir_.path();
    } else {
      if (!pgWanted()) GTEST_SKIP() << "PORVALI_TEST_PG not set";
      settings_ = pgServer(scratchName());
      dropAfter_ = true;
    }
    db_ = std::make_unique<Database>(settings_);
    db_->create();
    db_->createSchema();
  }
  void close() {
    db_.reset();
    if (dropAfter_) Database::dropPgDatabase(pgServer(QStringLiteral("postgres")), settings_.pgDatabaseName());
    dropAfter_ = false;
  }
  // A second connection to the same database.
  std::unique_ptr<Database> another() {
    auto d = std::make_unique<Database>(settings_);
    d->connect();
    return d;
  }

  QTemporaryDir dir_;
  DbSettings settings_;
  std::unique_ptr<Database> db_;
  bool dropAfter_ = false;
};

// The same test on both engines.
class DbTest : public ::testing::TestWithParam<Engine>, public ScratchDb {
 protected:
  void SetUp() override { open(GetParam()); }
  void TearDown() override { close(); }
};

// Tests of one engine only.
class SqliteDb : public ::testing::Test, public ScratchDb {
 protected:
  void SetUp() override { open(Engine::Com); }
  void TearDown() override { close(); }
};
class PostgresDb : public ::testing::Test, public ScratchDb {
 protected:
  void SetUp() override { open(Engine::TcpIp); }
  void TearDown() override { close(); }
};

#define PORVALI_DB_ENGINES(Suite) \
  INSTANTIATE_TEST_SUITE_P(Engines, Suite, ::testing::Values(Engine::Com, Engine::TcpIp), engineName)

}  // namespace porvali::db::test
