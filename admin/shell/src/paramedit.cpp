/*
 * Loads the program's parameters into a form and saves what the user changed, part of it to the
 * PARAM table and part to the ini file. load() has to run first: it keeps the values as read, and
 * save() uses them both to find changed fields and to notice changes made at another desk. Most
 * table values go through CompareAndSetParam(), which writes only over the value the caller
 * expects. A conflict becomes a message in the returned list, and the remaining fields are still
 * saved. Ini settings go through settingsEntries(), which also updates the settings in memory.
 */
#include "paramedit.h"

#include <QFileInfo>

#include "database.h"
#include "ini.h"
#include "settingkeys.h"
#include "localize.h"
#include "param.h"
#include "settings.h"
#include "table.h"

namespace porvali {
namespace {

// Reported for a key whose stored value is no longer the one load() saw, or whose checked write
// was turned down.
const QString kChanged = QStringLiteral("Tietuetta päivitetty muualta!");

struct IntKey {
  const char *key;
  const char *fallback;  // shown when there is no row
  // Goes into ArvoStr when the row is first created; later saves of the number leave that text
  // alone.
  const char *description;
};
const IntKey kIntKeys[] = {
    {"KausiVrk", "-1", "Määrä, jonka pääsee kausikortilla/vuorokausi."},
    {"KAikaRaja", "0", "Aikaraja, jona kausikortilla ei pääse uudelleen sisään."},
    {"VuoroNo", "0", "Varauksen vuoronumero."},
    {"VuoroEnnen", "1", "Päälekkäisen vuoron etsiminen aloitetaan x päivää ennen perustettavaa vuoroa."},
    {"VuoroAsNo", "0", "Varauskirjan oletusasiakasnumero (ei vakio asiakas)."},
    {"KaynPv", "14", "Huomio, käynnistä x päivää."},
};
// The key must be in the table above: for any other the end of the function is undefined
// behaviour. "AsiNo" is not there, so storedInt() handles it before coming here.
const IntKey &intKey(const QString &key) {
  for (const IntKey &k : kIntKeys)
    if (key == QLatin1String(k.key)) return k;
  Q_UNREACHABLE();
}

struct ButtonDefault {
  int mode;
  const char *caption, *helpKey, *help, *value;
};
// Used for a button with nothing usable stored, by its place 0 to 2. The help text is the fallback
// for the translation key beside it.
const ButtonDefault kButtons[3] = {
    {1, "1KK", "MdiCUpdParam.C02", "Aikaa lisätään yksi kuukausi.", "1"},
    {1, "3KK", "MdiCUpdParam.C03", "Aikaa lisätään 3 kuukautta.", "3"},
    {3, "K10", "MdiCUpdParam.C04", "Määrään lisätän 10 kpl.", "10"},
};

// Counts from 1 where the arrays count from 0: button 0 is stored under CrdBtn01, button 2 under
// CrdBtn03.
QString buttonKey(int i) { return QStringLiteral("CrdBtn0%1").arg(i + 1); }

// Keeps "no number" apart from 0, so each caller chooses its own fallback: " 12 " gives 12, while
// an empty text and "12a" give nothing.
std::optional<int> toInt(const QString &text) {
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  return ok ? std::optional<int>(v) : std::nullopt;
}

}  // namespace

// Builds the text that parse() splits again, so the order of the parts must stay the same in both.
// The first default button gives 1KK~Aikaa lisätään yksi kuukausi.~1~N~N. The caption is cut to 4
// characters and the help to 30, and a value that is not a number is stored as 0.
QString QuickButton::storedText() const {
  // Indexed by a bool: false picks N, true picks Y.
  const QString yn[2] = {QStringLiteral("N"), QStringLiteral("Y")};
  return QStringList{caption.left(4), help.left(30), QString::number(toInt(value).value_or(0)), yn[moveStart],
                     yn[resetVisits]}
      .join(QLatin1Char('~'))
      .left(80);
}

QuickButton QuickButton::parse(int mode, const QString &text, int number) {
  QuickButton b;
  b.mode = mode;
  const QStringList parts = text.split(QLatin1Char('~'));
  // An empty text splits into one part, so a button never saved gets its defaults here. Three
  // parts are enough; the flags may be missing.
  if (parts.size() < 3) {
    const ButtonDefault &d = kButtons[number];
    b.caption = QString::fromUtf8(d.caption);
    b.help = Tr(QString::fromLatin1(d.helpKey), QString::fromUtf8(d.help));
    b.value = QString::fromLatin1(d.value);
    return b;
  }
  b.caption = parts[0];
  b.help = parts[1];
  b.value = parts[2];
  // value() gives an empty string for a part that is not there, so a text without the flags reads
  // as both off.
  b.moveStart = parts.value(3) == QLatin1String("Y");
  b.resetVisits = parts.value(4) == QLatin1String("Y");
  return b;
}

bool CompareAndSetParam(db::Database &db, const QString &key, const std::optional<int> &expected, int value,
                        const QString &description, const std::optional<QString> &text) {
  // The checked save of the registers: compared and written in one write
  // transaction, so two desks cannot both pass; a real failure (a lost
  // connection) is thrown and shown as what it is, never as "changed elsewhere".
  const QString k = db::paramKey(key);
  db::Table params(db, QStringLiteral("PARAM"));
  db::Transaction tx(db);
  // Read inside the transaction, so the comparison and the write see the same row.
  const std::optional<db::Row> stored = params.findKey(QStringLiteral("Avain"), {k});
  if (expected) {
    // A missing row or a null number counts as a conflict, just like another number: expected 14
    // against a stored 20 returns false. Returning here leaves the transaction without a commit.
    if (!stored || stored->isNull(QStringLiteral("ArvoInt32")) || stored->toInt(QStringLiteral("ArvoInt32")) != *expected)
      return false;  // changed or deleted meanwhile
    db::Row edited = *stored;
    edited.set(QStringLiteral("ArvoInt32"), value);
    // Without a text of its own the caller changes the number only, and the row's ArvoStr stays as
    // it was.
    if (text) edited.set(QStringLiteral("ArvoStr"), *text);
    if (params.saveChecked(*stored, edited) != db::SaveResult::Saved) return false;
  } else {
    // No expected value means that the caller saw no row, so one that exists now was added by
    // someone else.
    if (stored) return false;  // appeared meanwhile
    db::Row row = params.newRow();
    row.set(QStringLiteral("Avain"), k).set(QStringLiteral("ArvoInt32"), value);
    // A new row always gets a text: the caller's own if given, else the description.
    row.set(QStringLiteral("ArvoStr"), text.value_or(description));
    if (params.appendNew(QStringLiteral("Avain"), row) != db::SaveResult::Saved) return false;
  }
  tx.commit();
  return true;
}

ParamEditor::ParamEditor(db::Database &db, IniStore &ini, AdminSettings &settings, bool &fingerFlag)
    : db_(db), ini_(ini), settings_(settings), finger_(fingerFlag) {}

// The form holds a position in this list and the ini file the name, so changing the order changes
// what a position means.
const QStringList &ParamEditor::printerNodeVias() {
  static const QStringList v{QStringLiteral("TesseraServeri"), QStringLiteral("PontexServeri")};
  return v;
}

QString ParamEditor::storedInt(const QString &key) const {
  const QString v = db::ReadParamInt(db_, key);
  // An empty answer is replaced by the fallback, so KaynPv without a row reads "14". AsiNo has no
  // fallback and stays empty, which save() takes as a missing row.
  if (!v.isEmpty() || key == QLatin1String("AsiNo")) return v;
  return QString::fromLatin1(intKey(key).fallback);
}

ParamForm ParamEditor::load() {
  ParamForm f;
  // These texts are kept as the comparison values for saveInt() and save(). Saving does not renew
  // them, so call load() again before a second save; otherwise the editor's own earlier write
  // looks like a change from elsewhere.
  for (const char *key : {"AsiNo", "KausiVrk", "KAikaRaja", "VuoroNo", "VuoroEnnen", "VuoroAsNo", "KaynPv"})
    readInts_[QString::fromLatin1(key)] = storedInt(QString::fromLatin1(key));
  f.asiNo = readInts_[QStringLiteral("AsiNo")];
  f.kausiVrk = readInts_[QStringLiteral("KausiVrk")];
  f.kAikaRaja = readInts_[QStringLiteral("KAikaRaja")];
  f.vuoroNo = readInts_[QStringLiteral("VuoroNo")];
  f.vuoroEnnen = readInts_[QStringLiteral("VuoroEnnen")];
  f.vuoroAsNo = readInts_[QStringLiteral("VuoroAsNo")];
  f.kaynPv = readInts_[QStringLiteral("KaynPv")];
  f.color01 = toInt(db::ReadParamInt(db_, QStringLiteral("Color01"))).value_or(255);
  f.finger = db::ReadParamInt(db_, QStringLiteral("Finger")) == QLatin1String("1");
  for (int i = 0; i < 3; ++i) {
    const QString stored = db::ReadParamInt(db_, buttonKey(i));
    // Mode and text share one key: the mode is its number, the rest of the button its text. The
    // raw text is kept, not the parsed button, because save() compares it with storedText().
    readModes_[i] = toInt(stored).value_or(kButtons[i].mode);
    readButtonTexts_[i] = db::ReadParamStr(db_, buttonKey(i));
    f.buttons[i] = QuickButton::parse(readModes_[i], readButtonTexts_[i], i);
  }
  f.cashCard = db::ReadParamStr(db_, QStringLiteral("CashCard")).left(16);

  const AdminSettings &s = settings_;
  // A port number is shown with a prefix, 1 as Com1, while a device path with a slash is shown
  // unchanged. settingsEntries() undoes this.
  f.commPort = s.commPort.contains(QLatin1Char('/')) ? s.commPort : QStringLiteral("Com") + s.commPort;
  f.soundCard = s.soundCard;
  f.soundDir = s.soundDir;
  f.eKirjeFile = s.eKirjeFile;
  f.labelFile = s.labelFile;
  f.eKirjeFont = s.eKirjeFont;
  f.eKirjeCharacterSet = s.eKirjeCharacterSet;
  f.eMailSend = s.eMailSend;
  f.stretch = s.kinexStretch;
  f.company = s.kinexCompany;
  f.externalInfo = s.kinexExternalInfo;
  f.maxPictures = QString::number(s.maxPictures);
  f.picturesPerSeries = QString::number(s.picturesPerSeries);
  f.timeBetweenPictures = QString::number(s.timeBetweenPictures);
  f.lastCardId = s.lastCardId.left(5);
  f.cardChanges = s.cardChanges;
  f.cardPrice = s.cardPrice;
  f.cashCustomerName = s.cashCustomerName;
  f.printerNode = s.printerNode;
  // Only the second name, in any letter case, selects position 1; every other text falls back to
  // position 0.
  f.printerNodeVia = qMax(0, printerNodeVias().indexOf(s.printerNodeVia.toUpper() == QLatin1String("PONTEXSERVERI")
                                                           ? printerNodeVias()[1]
                                                           : printerNodeVias()[0]));
  f.maxReservations = QString::number(s.maxReservations);
  f.maxTimeForward = QString::number(s.maxTimeForward);
  // The whole form is kept too, for the fields that save() and writeSettings() compare with the
  // form itself.
  read_ = f;
  return f;
}

void ParamEditor::saveInt(const QString &key, const QString &field, std::optional<int> nonNumber, QList<ParamMessage> &out) {
  std::optional<int> value = toInt(field);
  // nonNumber says what an unreadable text means. For VuoroNo it is 0, so an emptied field saves
  // 0; for KausiVrk it is nothing, so the field is skipped without a message. Values below -1 are
  // skipped as well.
  if (!value) value = nonNumber;
  if (!value || *value < -1) return;
  const QString read = readInts_.value(key);
  // The number is compared, not the typed text, so "014" counts as unchanged when "14" was read.
  if (QString::number(*value) == read) return;  // not changed here: nothing to save
  // The fallback in read may stand for a row that does not exist. The table is asked again, and
  // with no row the save becomes an insert: KaynPv changed from its default 14 to 20 creates the
  // row with 20.
  const std::optional<int> expected = db::ReadParamInt(db_, key).isEmpty() ? std::nullopt : toInt(read);
  // The first test finds a change made since load(); the second finds one made between that test
  // and the write.
  if (storedInt(key) != read || !CompareAndSetParam(db_, key, expected, *value, QString::fromUtf8(intKey(key).description)))
    out << ParamMessage{key, kChanged};
}

QList<ParamMessage> ParamEditor::save(const ParamForm &f) {
  QList<ParamMessage> out;
  // 1. The last customer number: an existing row only.
  const std::optional<int> asiNo = toInt(f.asiNo);
  const QString asiKey = QStringLiteral("AsiNo");
  if (!asiNo || *asiNo < 0) {
    out << ParamMessage{asiKey, Tr(QStringLiteral("MdiCUpdParam.C05"), QStringLiteral("Virheellinen asiakasnumero!"))};
  } else if (QString::number(*asiNo) != readInts_.value(asiKey)) {
    // An empty answer gets a message of its own and no row is created, which is why the
    // description passed below is empty.
    const QString stored = db::ReadParamInt(db_, asiKey);
    if (stored.isEmpty())
      out << ParamMessage{asiKey, Tr(QStringLiteral("Gen.C02"), QStringLiteral("Hakuavainta ei löydy!"))};
    else if (stored != readInts_.value(asiKey) || !CompareAndSetParam(db_, asiKey, toInt(stored), *asiNo, QString()))
      out << ParamMessage{asiKey, kChanged};
  }
  // 2. Visit limits and the reservation book.
  saveInt(QStringLiteral("KausiVrk"), f.kausiVrk, std::nullopt, out);
  saveInt(QStringLiteral("KAikaRaja"), f.kAikaRaja, std::nullopt, out);
  saveInt(QStringLiteral("VuoroNo"), f.vuoroNo, 0, out);
  saveInt(QStringLiteral("VuoroEnnen"), f.vuoroEnnen, 0, out);
  saveInt(QStringLiteral("VuoroAsNo"), f.vuoroAsNo, 0, out);
  // 3. Settings.
  writeSettings(f, out);
  // 4. Highlight colour: no check.
  if (f.color01 != read_.color01) {
    const QString stored = db::ReadParamInt(db_, QStringLiteral("Color01"));
    // The checked save is tried first because it gives a new row its description. If it is turned
    // down, the plain write below stores the colour anyway, so the last desk to save wins.
    if (!CompareAndSetParam(db_, QStringLiteral("Color01"), toInt(stored), f.color01,
                            QStringLiteral("Seurantaikkunan huomioväri.")))
      db::WriteParamInt(db_, QStringLiteral("Color01"), f.color01);
  }
  // 5. Highlight days.
  saveInt(QStringLiteral("KaynPv"), f.kaynPv, std::nullopt, out);
  // 6. Fingerprints.
  if (f.finger != read_.finger) {
    const QString stored = db::ReadParamInt(db_, QStringLiteral("Finger"));
    const bool storedOn = stored == QLatin1String("1");
    // Compares on and off, not the raw number, so a missing row and a stored 0 both count as off.
    if (storedOn != read_.finger ||
        !CompareAndSetParam(db_, QStringLiteral("Finger"), stored.isEmpty() ? std::nullopt : toInt(stored), f.finger ? 1 : 0,
                            QStringLiteral("Sormenjälkitunnistus.")))
      out << ParamMessage{QStringLiteral("Finger"), kChanged};
    else finger_ = f.finger;
  }
  // 7. Quick buttons: written when mode or text differs from what is stored.
  for (int i = 0; i < 3; ++i) {
    const QuickButton &b = f.buttons[i];
    const QString text = b.storedText();
    if (b.mode == readModes_[i] && text == readButtonTexts_[i]) continue;
    const QString stored = db::ReadParamInt(db_, buttonKey(i));
    const int storedMode = toInt(stored).value_or(kButtons[i].mode);
    // The text is passed both as description and as text, so it is written whether the row is new
    // or already there.
    if (storedMode != readModes_[i] ||
        !CompareAndSetParam(db_, buttonKey(i), stored.isEmpty() ? std::nullopt : toInt(stored), b.mode, text, text))
      out << ParamMessage{buttonKey(i), kChanged};
  }
  // 8. The cash customer's card.
  if (f.cashCard.left(16) != db::ReadParamStr(db_, QStringLiteral("CashCard"))) {
    db::WriteParamStr(db_, QStringLiteral("CashCard"), f.cashCard.left(16));
    db::WriteParamInt(db_, QStringLiteral("CashCard"), 0);
  }
  return out;
}

// Only the keys whose value differs from what the window showed at load are
// written: saving one field never rewrites another key, which keeps a value
// that the window cannot show as it was, and a change made elsewhere meanwhile.
void ParamEditor::writeSettings(const ParamForm &f, QList<ParamMessage> &out) {
  // settingsEntries() writes into the settings it is given. The form from load() is therefore run
  // against a copy, and only the new form changes the live settings. Both forms pass the same
  // conversions, so a difference in notation alone is not taken for a change.
  AdminSettings scratch = settings_;
  const QList<IniEntry> loaded = settingsEntries(read_, scratch);
  const QList<IniEntry> wanted = settingsEntries(f, settings_);
  bool ok = true;
  for (qsizetype i = 0; i < wanted.size(); ++i) {
    const IniEntry &e = wanted[i];
    if (i < loaded.size() && loaded[i].value == e.value) continue;
    // The write stands before "&& ok" so that it is still carried out after an earlier one has
    // failed. However many fail, one message is added.
    ok = ini_.writeString(e.section, e.key, e.value) && ok;
  }
  if (!ok) out << ParamMessage{QStringLiteral("Porvali.ini"), kIniWriteError};
}

QList<ParamEditor::IniEntry> ParamEditor::settingsEntries(const ParamForm &f, AdminSettings &s) {
  QList<IniEntry> entries;
  auto put = [&](const SettingKey &k, const QString &v) { entries << IniEntry{k.section, k.key, v}; };
  auto yesNo = [](bool b) { return b ? QStringLiteral("Yes") : QStringLiteral("No"); };
  // Text that is not a number stores the setting's default.
  auto num = [](const QString &text, const SettingKey &k) { return toInt(text).value_or(toIntOr(k.fallback, 0)); };
  // A numbered port, or a device path kept as it was typed.
  if (f.commPort.trimmed().contains(QLatin1Char('/'))) {
    s.commPort = f.commPort.trimmed();
    put(key::SerialLine::CommPort.arg(QStringLiteral("RS232C")), s.commPort);
  } else if (f.commPort.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) {
    // Takes off the prefix that load() put on, in any letter case: "Com3" and "COM3" both store 3.
    // Without a number after it, the key's default port is stored.
    s.commPort = QString::number(num(f.commPort.mid(3), key::SerialLine::CommPort));
    put(key::SerialLine::CommPort.arg(QStringLiteral("RS232C")), s.commPort);
  }
  s.soundCard = f.soundCard;
  put(key::Sound::SoundCard, yesNo(s.soundCard));
  // The folder is normalised before it goes to the settings and the ini file, so both hold the
  // same form.
  s.soundDir = normalisedFolder(f.soundDir);
  put(key::Sound::SoundDir, s.soundDir);
  s.labelFile = f.labelFile.trimmed();
  put(key::Label::File, s.labelFile);
  s.eKirjeFile = f.eKirjeFile.trimmed();
  put(key::EKirje::File, s.eKirjeFile);
  s.eKirjeFont = f.eKirjeFont;
  put(key::EKirje::Font, QString::number(s.eKirjeFont));
  s.eKirjeCharacterSet = f.eKirjeCharacterSet;
  put(key::EKirje::CharacterSet, QString::number(s.eKirjeCharacterSet));
  s.kinexStretch = f.stretch;
  put(key::Kinex::Stretch, yesNo(f.stretch));
  s.kinexCompany = f.company;
  put(key::Kinex::Company, yesNo(f.company));
  s.kinexExternalInfo = f.externalInfo;
  put(key::Kinex::ExternalInfo, yesNo(f.externalInfo));
  s.eMailSend = f.eMailSend;
  put(key::Internet::EMailSend, yesNo(f.eMailSend));
  s.maxPictures = num(f.maxPictures, key::Kinex::MaxPictures);
  put(key::Kinex::MaxPictures, QString::number(s.maxPictures));
  s.picturesPerSeries = num(f.picturesPerSeries, key::Kinex::PicturesPerSeries);
  put(key::Kinex::PicturesPerSeries, QString::number(s.picturesPerSeries));
  // Here a typed non-number has always stored 1, not the 700 a missing key reads as.
  s.timeBetweenPictures = toInt(f.timeBetweenPictures).value_or(1);
  put(key::Kinex::TimeBetweenPictures, QString::number(s.timeBetweenPictures));
  s.cashCustomerName = f.cashCustomerName;
  put(key::Defaults::CashCustomerName, s.cashCustomerName);
  s.printerNode = f.printerNode;
  put(key::Defaults::PrinterNode, s.printerNode);
  // A position outside the list, such as -1 for no selection, stores the first name.
  s.printerNodeVia = printerNodeVias().value(f.printerNodeVia, printerNodeVias()[0]);
  put(key::Defaults::PrinterNodeVia, s.printerNodeVia);
  s.maxReservations = num(f.maxReservations, key::Defaults::MaxReservations);
  put(key::Defaults::MaxReservations, QString::number(s.maxReservations));
  s.maxTimeForward = num(f.maxTimeForward, key::Defaults::MaxTimeForward);
  put(key::Defaults::MaxTimeForward, QString::number(s.maxTimeForward));
  // Cut to 5 characters as in load(), so an untouched field gives the same value and is not
  // written.
  s.lastCardId = f.lastCardId.left(5);
  put(key::Defaults::LastCardID, s.lastCardId);
  s.cardChanges = f.cardChanges;
  put(key::Defaults::CardChanges, yesNo(f.cardChanges));
  s.cardPrice = f.cardPrice;
  put(key::Defaults::CardPrice, yesNo(f.cardPrice));
  return entries;
}

}  // namespace porvali
