#pragma once
// A home folder with Porvali.ini and a fresh SQLite database with the base rows.
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

#include "apphome.h"
#include "database.h"
#include "ini.h"
#include "login.h"
#include "users.h"

namespace porvali::test {

class ShellHome : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test process has a login block of its own.
    SharedLoginBlock::key() = QStringLiteral("PorvaliTest%1").arg(QRandomGenerator::global()->generate());
    AppHome::setHome(dir_.path());
    ini_ = std::make_unique<IniStore>(AppHome::iniPath());
    ini_->writeString("DataBase", "Alias", "TESTI");
    ini_->writeString("DataBase", "DataDir", dir_.filePath("data"));
    db_ = std::make_unique<db::Database>(db::DbSettings::fromIni(*ini_, dir_.path()));
    db_->create();
    db_->createSchema();
    db::addBaseRows(*db_);
  }
  void addUser(const QString &id, const QString &password, bool admin, const QString &name = {}) {
    db::saveUser(*db_, id, name.isEmpty() ? id : name, password, admin);
  }

  QTemporaryDir dir_;
  std::unique_ptr<IniStore> ini_;
  std::unique_ptr<db::Database> db_;
};

}  // namespace porvali::test
