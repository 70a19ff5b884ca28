#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "ini.h"
#include "pontexsettings.h"
#include "testsupport.h"

using namespace porvali;

namespace {

// The caller owns the folder, because the returned settings are compared with its path afterwards.
// The file is closed before the IniStore is built, since bytes still in QFile's buffer would not
// be seen by the reader.
PontexSettings readFrom(const QByteArray &iniText, QTemporaryDir &home) {
  QFile f(home.filePath("Porvali.ini"));
  f.open(QIODevice::WriteOnly);
  f.write(iniText);
  f.close();
  return PontexSettings::read(IniStore(home.filePath("Porvali.ini")), home.path());
}

}  // namespace

TEST(PontexSettings, DefaultsWithAnEmptyFile) {
  QTemporaryDir home;
  const PontexSettings s = readFrom("", home);
  EXPECT_EQ(s.serverNo, "");
  EXPECT_EQ(s.busName(), "Pontex");
  EXPECT_EQ(s.serial.statusText(), "Com2,9600,None,8,1");
  EXPECT_EQ(s.masterReceivers(), "Tessera");
  EXPECT_EQ(s.recheckServer(), "");
  EXPECT_EQ(s.lcdIntervalMs(), 14000);
  EXPECT_EQ(s.lcdTimeDelay, 1500);
  EXPECT_EQ(s.digitoName(), "Digito01");
  EXPECT_EQ(s.kinexSrvName(), "KinexSrv01");
  EXPECT_FALSE(s.busUse);
  EXPECT_EQ(s.busPort, 40201);
  EXPECT_EQ(s.pingTime, 180);
  EXPECT_EQ(s.logDir, home.path());
}

TEST(PontexSettings, ServerNumberFromPontexOrPoSrv) {
  struct Case {
    QByteArray ini;
    QString serverNo;
  };
  const Case cases[] = {
      {"[Pontex]\r\nPontex=12345\r\n[Defaults]\r\nPoSrv=9\r\n", "123"},  // at most 3 characters
      {"[Pontex]\r\nPontex=*\r\n[Defaults]\r\nPoSrv=9\r\n", "9"},        // "*" counts as none
      {"[Pontex]\r\nPontex=\r\n[Defaults]\r\nPoSrv=4\r\n", "4"},
      {"[Pontex]\r\nPontex=2\r\n[Defaults]\r\nPoSrv=4\r\n", "2"},
  };
  for (const Case &c : cases) {
    QTemporaryDir home;
    EXPECT_EQ(readFrom(c.ini, home).serverNo, c.serverNo) << c.ini.toStdString();
  }
}

TEST(PontexSettings, LineCardServersTimesSensorsAndBus) {
  QTemporaryDir home, logs;
  const PontexSettings s = readFrom(
      "[Pontex]\r\nPontex=1\r\nCommPort=/dev/pts/77\r\nBaud=19200\r\nParity=even\r\n"
      "MasterTessera=1\r\nLocalTessera=2\r\nMasterSndTessera=3\r\n"
      "[Directory]\r\nLog=" +
          logs.path().toLocal8Bit() +
          "\r\n"
          "[Defaults]\r\nLcdTime=abc\r\nLcdTimeDelay=800\r\nPrinterNode=P\r\nDigito=02\r\n"
          "[Kinex]\r\nKinexSrv=04\r\n"
          "[Kinex_Sensors]\r\nSensor_1=1G,PIR1,KinexSrv05,3,Ovi\r\nSensor_2=vajaa,2\r\nSensor_3=1H,X,KinexSrv06,1,Piha\r\n"
          "Sensor_5=1J,Y,KinexSrv07,1,Ei luettu\r\n"
          "[MessageSrv]\r\nUse=yes\r\nServerAddress=10.0.0.5\r\nServerPort=40300\r\nPingTime=x\r\n",
      home);
  EXPECT_EQ(s.serial.portName(), "/dev/pts/77");
  EXPECT_EQ(s.serial.statusText(), "Com/dev/pts/77,19200,Even,8,1");
  EXPECT_EQ(s.masterReceivers(), "Tessera1&Tessera2");
  EXPECT_EQ(s.recheckServer(), "Tessera3");
  EXPECT_EQ(s.logDir, logs.path());
  EXPECT_EQ(s.lcdIntervalMs(), 14000);  // not a number: 15 seconds
  EXPECT_EQ(s.lcdTimeDelay, 800);
  EXPECT_EQ(s.printerNode, "P");
  EXPECT_EQ(s.digitoName(), "Digito02");
  EXPECT_EQ(s.kinexSrvName(), "KinexSrv04");
  // A short value is skipped and the reading goes on; it stops at the first gap.
  ASSERT_EQ(s.sensors.size(), 2);
  ASSERT_NE(s.findSensor("1G_PIR1"), nullptr);
  EXPECT_EQ(s.findSensor("1G_PIR1")->busName, "KinexSrv05");
  EXPECT_EQ(s.findSensor("1H_X")->text, "Piha");
  EXPECT_EQ(s.findSensor("1J_Y"), nullptr);
  EXPECT_TRUE(s.busUse);
  EXPECT_EQ(s.busAddress, "10.0.0.5");
  EXPECT_EQ(s.busPort, 40300);
  EXPECT_EQ(s.pingTime, 180);
}

TEST(PontexSettings, MissingLogFolderFallsBackToHome) {
  QTemporaryDir home;
  const PontexSettings s = readFrom("[Directory]\r\nLog=/no/such/folder\r\n", home);
  EXPECT_EQ(s.logDir, home.path());
  EXPECT_EQ(s.logFile("Pontex_Virhe.log"), home.filePath("Pontex_Virhe.log"));
}
