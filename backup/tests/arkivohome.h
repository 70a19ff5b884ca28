#pragma once
// A program folder for the backup and restore tests: Porvali.ini, a demo
// database on SQLite, Arkivo.ini pointing at a test FTP server, a file list.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "arkivosettings.h"
#include "database.h"
#include "generate.h"
#include "ini.h"
#include "table.h"
#include "values.h"
#include "wirecodec.h"

namespace porvali::backup::test {

class ArkivoHome {
 public:
  ArkivoHome() { QDir(path()).mkpath(QStringLiteral("zips")); }

  QString path() const { return dir_.path(); }
  QString file(const QString &name) const { return QDir(path()).filePath(name); }
  db::DbSettings dbSettings() const {
    IniStore ini(file(QStringLiteral("Porvali.ini")));
    return db::DbSettings::fromIni(ini, path());
  }
  // The demo site, with a customer picture and a row in a temporary table.
  void makeDemoDatabase() {
    db::Database db(dbSettings());
    db.create();
    db.createSchema();
    db::fillDemo(db, QStringLiteral("1234"), QDate(2025, 3, 1));
    db::Table pics(db, QStringLiteral("ASKUVA"));
    db::Row pic = pics.newRow();
    pic.set(QStringLiteral("AsNo"), db::storedNumber(QStringLiteral("1"))).set(QStringLiteral("AsKuva"), QByteArray("kuva"));
    pics.append(pic);
    db::Table tmp(db, QStringLiteral("TMPVISHI"));
    db::Row t = tmp.newRow();
    t.set(QStringLiteral("ViiteNo"), QStringLiteral("1")).set(QStringLiteral("ArkistoTunnus"), QStringLiteral("A"));
    tmp.append(t);
  }
  // Online copy and FTP to `host` (with the server's certificate `caFile`).
  void writeFtpSettings(const QString &host, const QString &caFile, const QString &user, const QString &password,
                        const QString &zipPassword, int saveCount = 2) {
    IniStore ini(file(QStringLiteral("Arkivo.ini")));
    ArkivoSettings s;
    s.aliasBackup = QStringLiteral("BACKUP");
    s.onlineBackup = true;
    s.backupDir = file(QStringLiteral("zips"));
    s.ftpEnable = true;
    s.writeSettingsPage(ini);
    s.ftpHost = host;
    s.ftpUser = user;
    s.ftpPassword = password;
    s.zipPassword = zipPassword;
    s.sendFiles = true;
    s.backupSaveCount = saveCount;
    s.writeFtpPage(ini, WireCodec::defaultPassPhrase());
    writeOwnerOnly(ini, QStringLiteral("FTP"), QStringLiteral("FtpCaFile"), caFile);
  }
  void set(const QString &section, const QString &key, const QString &value) {
    IniStore ini(file(QStringLiteral("Arkivo.ini")));
    writeOwnerOnly(ini, section, key, value);
  }
  void writeFile(const QString &name, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(file(name)).absolutePath());
    QFile f(file(name));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
  }

 private:
  QTemporaryDir dir_;
};

}  // namespace porvali::backup::test
