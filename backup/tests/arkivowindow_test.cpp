// The backup program's window over its core, offscreen. With PORVALI_SHOT_DIR
// set, each page is saved there as a picture.
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <gtest/gtest.h>

#include "arkivocore.h"
#include "arkivohome.h"
#include "arkivowindow.h"
#include "testsupport.h"

using namespace porvali;
using namespace porvali::backup;
using namespace porvali::backup::test;

namespace {

// Does nothing unless the folder is named, so an ordinary run writes no pictures. The file name
// joins the prefix to the tab's text in lower case with its hyphens removed: prefix "arkivo" and
// tab "CD-R" give "arkivo-cdr.png".
void saveShots(QWidget &window, QTabWidget *pages, const QString &prefix) {
  const QString dir = qEnvironmentVariable("PORVALI_SHOT_DIR");
  if (dir.isEmpty()) return;
  for (int i = 0; i < pages->count(); ++i) {
    pages->setCurrentIndex(i);
    // The page just switched to needs a moment to be laid out and painted before it is grabbed.
    porvali::test::spin(50);
    const QString name = prefix + QLatin1Char('-') + pages->tabText(i).toLower().remove(QLatin1Char('-')) + ".png";
    EXPECT_TRUE(window.grab().save(QDir(dir).filePath(name)));
  }
  pages->setCurrentIndex(0);
}

}  // namespace

TEST(ArkivoWindow, FieldsCarryTheirLabelsAndSecretsStayMasked) {
  ArkivoHome home;
  home.makeDemoDatabase();
  home.writeFtpSettings("ftp.example.invalid", "", "varmistaja", "ftp-salainen", "zip-salainen");
  home.writeFile("Arkivo.C01", (home.file("Porvali.ini") + "\n" + home.file("data") + " @ tietokannat\n").toUtf8());
  // The run also writes its zip onto a disc image.
  home.set("CD-R", "Burn", "Yes");
  home.set("CD-R", "Device", "stdio:" + home.file("levy.iso"));
  IniStore arkivoIni(home.file("Arkivo.ini"));
  IniStore porvaliIni(home.file("Porvali.ini"));
  ArkivoCore core(arkivoIni, porvaliIni, home.path(), {});
  core.burnDelayMs = 0;
  core.cleanupDelayMs = 0;
  ASSERT_TRUE(core.startUp());
  ArkivoWindow window(core);
  window.show();
  EXPECT_EQ(window.windowTitle(), "Varmistukset");
  EXPECT_EQ(window.size(), QSize(1280, 800));
  QStringList tabs;
  for (int i = 0; i < window.pages()->count(); ++i) tabs << window.pages()->tabText(i);
  EXPECT_EQ(tabs, (QStringList{"Varmuuskopio", "Palautus", "Asetukset", "CD-R", "FTP"}));

  // Input fields are found by type, so a field added later without an accessible name fails here,
  // and the message gives its class.
  for (QWidget *w : window.findChildren<QWidget *>()) {
    if (qobject_cast<QLineEdit *>(w) && qobject_cast<QAbstractSpinBox *>(w->parentWidget())) continue;  // inside a spin box
    // An editable combo box has a line edit of its own inside; the combo box carries the name and
    // is checked itself.
    if (qobject_cast<QLineEdit *>(w) && qobject_cast<QComboBox *>(w->parentWidget())) continue;
    if (qobject_cast<QLineEdit *>(w) || qobject_cast<QCheckBox *>(w) || qobject_cast<QAbstractSpinBox *>(w) ||
        qobject_cast<QComboBox *>(w) || qobject_cast<QPlainTextEdit *>(w)) {
      EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className();
    }
  }
  EXPECT_EQ(window.ftpPasswordEdit()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(window.zipPasswordEdit()->echoMode(), QLineEdit::Password);
  // Masking changes only what is drawn: text() still returns the real password, here the one
  // written to Arkivo.ini above.
  EXPECT_EQ(window.ftpPasswordEdit()->text(), "ftp-salainen");

  // A changed password is saved enciphered; the log never shows it.
  window.zipPasswordEdit()->setText("uusi-zip-salasana");
  // click() runs directly connected slots before it returns, so the file can be read right after
  // the loop without waiting.
  for (QPushButton *b : window.findChildren<QPushButton *>())
    if (b->accessibleName() == "Tallenna FTP-asetukset") b->click();
  QFile f(home.file("Arkivo.ini"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_FALSE(f.readAll().contains("uusi-zip-salasana"));
  // The store is read again from disk, so the next check sees what was saved and not values held
  // in memory. Reading needs the same pass phrase that the saved password was enciphered with.
  arkivoIni.reload();
  EXPECT_EQ(ArkivoSettings::read(arkivoIni, home.path(), WireCodec::defaultPassPhrase()).zipPassword, "uusi-zip-salasana");
  for (const QString &l : core.logLines()) EXPECT_FALSE(l.contains("salai")) << l.toStdString();

  // The start button stays off while a run goes on.
  // While the disc is written only its abort button works on the CD-R page.
  auto button = [&window](const QString &text) {
    // Finds a button by its visible text and gives null when there is none, so both buttons are
    // asserted before they are used.
    for (QPushButton *b : window.findChildren<QPushButton *>())
      if (b->text() == text) return b;
    return static_cast<QPushButton *>(nullptr);
  };
  ASSERT_TRUE(button("Abort") && button("Valmis"));
  EXPECT_FALSE(button("Abort")->isEnabled());
  bool disabledDuringRun = false, abortDuringBurn = false, statusOffDuringBurn = false;
  // The button states are sampled at the moment a task begins, because after the run they are back
  // to normal and would prove nothing. The flags are captured by reference and keep what was seen.
  QObject::connect(&core, &ArkivoCore::taskChanged, [&](const QString &task) {
    if (!window.startButton()->isEnabled()) disabledDuringRun = true;
    if (task == "CD-R") {
      abortDuringBurn = button("Abort")->isEnabled();
      statusOffDuringBurn = !button("Valmis")->isEnabled();
    }
  });
  // Sending is turned off because the host name above cannot be resolved. It is set after the FTP
  // page was saved, so that save cannot write the old value over it.
  home.set("FTP", "SendFiles", "No");
  window.startButton()->click();
  // The enabled start button marks the end of the run. A button that was never disabled would end
  // this wait at once, which is why disabledDuringRun is checked as well.
  EXPECT_TRUE(porvali::test::waitFor([&] { return window.startButton()->isEnabled(); }, 30000));
  EXPECT_TRUE(disabledDuringRun);
  EXPECT_TRUE(abortDuringBurn);
  EXPECT_TRUE(statusOffDuringBurn);
  EXPECT_FALSE(button("Abort")->isEnabled());
  // "Valmis" tells what is on the disc now.
  QPlainTextEdit *cdLog = nullptr;
  for (QPlainTextEdit *e : window.findChildren<QPlainTextEdit *>())
    if (e->accessibleName() == "CD-loki") cdLog = e;
  ASSERT_TRUE(cdLog);
  EXPECT_TRUE(cdLog->toPlainText().contains(">>> WRITE/BURNCD PROCESS DONE")) << cdLog->toPlainText().toStdString();
  button("Valmis")->click();
  EXPECT_TRUE(cdLog->toPlainText().contains("Levy: is written , is appendable")) << cdLog->toPlainText().toStdString();
  // The home is new, so the disc counter starts at 1 and the label is Backup001; it has to be the
  // last thing in the log.
  EXPECT_TRUE(cdLog->toPlainText().endsWith("Levyn nimi: Backup001")) << cdLog->toPlainText().toStdString();
  saveShots(window, window.pages(), "arkivo");
}
