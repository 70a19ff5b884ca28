#pragma once
// The run-time parameters edited by the parameters window: PARAM rows shared
// with the other programs and settings of Porvali.ini. Loading remembers what
// was read; saving refuses a key that another user changed meanwhile.
#include <QMap>
#include <QString>
#include <QStringList>
#include <array>

namespace porvali {

class IniStore;
struct AdminSettings;
namespace db {
class Database;
}

struct QuickButton {
  int mode = 0;  // 0 not in use, 1 months, 2 days, 3 count
  QString caption, help, value;
  bool moveStart = false, resetVisits = false;
  QString storedText() const;  // caption~help~value~Y/N~Y/N, at most 80 characters
  static QuickButton parse(int mode, const QString &text, int number);
};

struct ParamForm {
  // PARAM integers as texts
  QString asiNo, kausiVrk, kAikaRaja, vuoroNo, vuoroEnnen, vuoroAsNo, kaynPv;
  int color01 = 255;
  bool finger = false;
  std::array<QuickButton, 3> buttons;
  QString cashCard;
  // Settings
  QString commPort = QStringLiteral("Com2");
  bool soundCard = false;
  QString soundDir, eKirjeFile, labelFile;
  int eKirjeFont = 0, eKirjeCharacterSet = 0;
  bool eMailSend = false, stretch = false, company = false, externalInfo = false;
  QString maxPictures, picturesPerSeries, timeBetweenPictures, lastCardId;
  bool cardChanges = false, cardPrice = false;
  QString cashCustomerName, printerNode;
  int printerNodeVia = 0;  // 0 TesseraServeri, 1 PontexServeri
  QString maxReservations, maxTimeForward;
};

struct ParamMessage {
  QString key;
  QString text;
};

class ParamEditor {
 public:
  ParamEditor(db::Database &db, IniStore &ini, AdminSettings &settings, bool &fingerFlag);
  ParamForm load();
  // Saves in the fixed order; returns the messages to show, one per refused key.
  QList<ParamMessage> save(const ParamForm &form);

  static const QStringList &printerNodeVias();

 private:
  // Writes an integer key when its field changed and the stored value is still
  // the one read; `nonNumber` is the value of a non-number (nullopt: skip).
  void saveInt(const QString &key, const QString &field, std::optional<int> nonNumber, QList<ParamMessage> &out);
  QString storedInt(const QString &key) const;  // the default shown when there is no row
  void writeSettings(const ParamForm &form, QList<ParamMessage> &out);
  struct IniEntry {
    QString section, key, value;
  };
  // The Porvali.ini keys a form stands for, in a fixed order; `s` takes the values.
  static QList<IniEntry> settingsEntries(const ParamForm &form, AdminSettings &s);

  db::Database &db_;
  IniStore &ini_;
  AdminSettings &settings_;
  bool &finger_;
  ParamForm read_;
  QMap<QString, QString> readInts_;
  std::array<QString, 3> readButtonTexts_;
  std::array<int, 3> readModes_{};
};

// Writes ArvoInt32 of a PARAM key only when it still holds `expected`
// (nullopt: the row must not exist yet; it is then appended with `description`).
// False when another user changed it first.
bool CompareAndSetParam(db::Database &db, const QString &key, const std::optional<int> &expected, int value,
                        const QString &description, const std::optional<QString> &text = std::nullopt);

}  // namespace porvali
