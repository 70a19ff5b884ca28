#pragma once
// The backup program's window ("Varmistukset"): a thin view over ArkivoCore
// with the pages Varmuuskopio, Palautus, Asetukset, CD-R and FTP.
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QComboBox;

namespace porvali::backup {

class ArkivoCore;

class ArkivoWindow : public QWidget {
  Q_OBJECT
 public:
  static inline const QString kCaption = QStringLiteral("Varmistukset");

  explicit ArkivoWindow(ArkivoCore &core, QWidget *parent = nullptr);

  QTabWidget *pages() const { return pages_; }
  // Fields by their labels, for tests and the walkthrough.
  QLineEdit *ftpPasswordEdit() const { return ftpPassword_; }
  QLineEdit *zipPasswordEdit() const { return zipPassword_; }
  QPushButton *startButton() const { return start_; }
  // Shows a zip's entries on the restore page.
  void showZip(const QString &path);

 private:
  QWidget *backupPage();
  QWidget *restorePage();
  QWidget *settingsPage();
  QWidget *cdPage();
  QWidget *ftpPage();
  void loadFromSettings();
  void saveSettingsPage();
  void saveFtpPage();
  void addFiles(QPlainTextEdit *list, const QString &title);
  void onRunning(bool running);

  ArkivoCore &core_;
  QTabWidget *pages_;
  // Varmuuskopio
  QProgressBar *disk_, *done_, *task_;
  QLabel *taskName_;
  QPushButton *start_;
  QPlainTextEdit *log_;
  // Palautus
  QLineEdit *zipPath_, *restoreDir_;
  QListWidget *entries_;
  // Asetukset
  QLineEdit *backupDir_, *alias_;
  QPlainTextEdit *fileList_, *exclusionList_;
  QCheckBox *removeBurnt_, *burn_, *ownAspi_, *online_, *ftpEnable_;
  // CD-R
  QComboBox *device_, *speed_;
  QProgressBar *buffer_, *burnt_;
  QPushButton *eject_, *load_, *ready_, *abort_;
  QPlainTextEdit *cdLog_;
  // FTP
  QLineEdit *ftpHost_, *ftpUser_, *ftpPassword_, *ftpDir_, *ftpLogDir_, *zipPassword_;
  QCheckBox *sendFiles_, *sendStatistics_;
  QSpinBox *saveCount_;
  QLabel *kilobytes_;
  QPlainTextEdit *ftpLog_;
};

}  // namespace porvali::backup
