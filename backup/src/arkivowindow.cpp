#include "arkivowindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "arkivocore.h"
#include "ziparchive.h"

namespace porvali::backup {

namespace {

// A field with its label; the label is also the field's accessible name.
template <typename W>
W *labelled(QFormLayout *form, const QString &label, W *field) {
  // Both the row label and the accessible name come from one string, so they cannot drift apart.
  // The field is handed back so that a caller can create it, add it to the form and keep the
  // pointer in one statement.
  field->setAccessibleName(label);
  form->addRow(label, field);
  return field;
}

// Used for the three logs only. The two file lists on the settings page are plain QPlainTextEdits
// instead, because the user must be able to edit them.
QPlainTextEdit *logView(const QString &name) {
  auto *v = new QPlainTextEdit;
  v->setReadOnly(true);
  v->setAccessibleName(name);
  v->setMaximumBlockCount(800);
  return v;
}

QProgressBar *meter(const QString &name) {
  auto *p = new QProgressBar;
  p->setAccessibleName(name);
  // The signals deliver percentages, so the range is fixed here and values go to setValue
  // unscaled.
  p->setRange(0, 100);
  p->setValue(0);
  return p;
}

QLineEdit *secretEdit() {
  auto *e = new QLineEdit;
  e->setEchoMode(QLineEdit::Password);  // never shown in the clear
  return e;
}

}  // namespace

// The window keeps a reference to the core, which must therefore outlive it. The page builders
// have to run before loadFromSettings, which dereferences the widgets they create.
ArkivoWindow::ArkivoWindow(ArkivoCore &core, QWidget *parent) : QWidget(parent), core_(core), pages_(new QTabWidget) {
  setWindowTitle(kCaption);
  // The order of the tabs matters beyond their looks: onRunning finds the CD-R page at index 3 and
  // loadFromSettings the FTP page at index 4. A tab inserted before them means changing those
  // numbers too.
  pages_->addTab(backupPage(), QStringLiteral("Varmuuskopio"));
  pages_->addTab(restorePage(), QStringLiteral("Palautus"));
  pages_->addTab(settingsPage(), QStringLiteral("Asetukset"));
  pages_->addTab(cdPage(), QStringLiteral("CD-R"));
  pages_->addTab(ftpPage(), QStringLiteral("FTP"));
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(pages_);
  resize(1280, 800);
  loadFromSettings();

  // Connected after the pages exist, since the receivers are widgets made by the page builders.
  // Each log has its own signal, so FTP and CD lines do not mix with the main log.
  connect(&core_, &ArkivoCore::logAdded, log_, &QPlainTextEdit::appendPlainText);
  connect(&core_, &ArkivoCore::ftpLogAdded, ftpLog_, &QPlainTextEdit::appendPlainText);
  connect(&core_, &ArkivoCore::cdLogAdded, cdLog_, &QPlainTextEdit::appendPlainText);
  // One signal feeds two pages: the burn's percentage shows both on the CD-R page and as "Levy" on
  // the backup page. A negative buffer value carries no reading, so that bar keeps its last one.
  connect(&core_, &ArkivoCore::burnProgress, this, [this](int percent, int buffer) {
    burnt_->setValue(percent);
    disk_->setValue(percent);
    if (buffer >= 0) buffer_->setValue(buffer);
  });
  connect(&core_, &ArkivoCore::beep, this, [] { QApplication::beep(); });
  connect(&core_, &ArkivoCore::taskChanged, taskName_, &QLabel::setText);
  connect(&core_, &ArkivoCore::progressChanged, task_, &QProgressBar::setValue);
  connect(&core_, &ArkivoCore::transferred, this,
          [this](qint64 kb) { kilobytes_->setText(QString::number(kb) + QStringLiteral(" kt")); });
  connect(&core_, &ArkivoCore::runningChanged, this, &ArkivoWindow::onRunning);
  // done_ has just two positions: 0 from a click on the start button and 100 when the run reports
  // its end. The steps in between show on task_.
  connect(&core_, &ArkivoCore::runFinished, this, [this](bool) { done_->setValue(100); });
}

QWidget *ArkivoWindow::backupPage() {
  auto *page = new QWidget;
  // The form has no parent yet. Adding it to the page's layout further down gives its widgets to
  // the page, which then deletes them; the other pages are built the same way.
  auto *form = new QFormLayout;
  disk_ = labelled(form, QStringLiteral("Levy"), meter(QStringLiteral("Levy")));
  done_ = labelled(form, QStringLiteral("Varmistettu"), meter(QStringLiteral("Varmistettu")));
  task_ = labelled(form, QStringLiteral("Tehtävä"), meter(QStringLiteral("Tehtävä")));
  taskName_ = new QLabel;
  // A QLabel otherwise guesses whether its text is rich text. A task name holding something like
  // "<b>" is shown letter for letter this way.
  taskName_->setTextFormat(Qt::PlainText);
  form->addRow(QString(), taskName_);
  start_ = new QPushButton(QStringLiteral("Aloita varmistus"));
  connect(start_, &QPushButton::clicked, &core_, [this] {
    // Reset before the start, so that a signal sent from within start() is not overwritten by the
    // zero.
    done_->setValue(0);
    core_.start();
  });
  log_ = logView(QStringLiteral("Loki"));
  // Lines logged before the window existed are copied here, because logAdded is connected only
  // later in the constructor and does not repeat them.
  for (const QString &line : core_.logLines()) log_->appendPlainText(line);
  auto *layout = new QVBoxLayout(page);
  layout->addLayout(form);
  layout->addWidget(start_, 0, Qt::AlignLeft);
  layout->addWidget(log_, 1);
  return page;
}

QWidget *ArkivoWindow::restorePage() {
  auto *page = new QWidget;
  auto *form = new QFormLayout;
  zipPath_ = labelled(form, QStringLiteral("Zip-tiedosto"), new QLineEdit);
  zipPath_->setReadOnly(true);
  restoreDir_ = labelled(form, QStringLiteral("Palautushakemisto"), new QLineEdit);
  entries_ = new QListWidget;
  entries_->setAccessibleName(QStringLiteral("Tiedostot"));
  entries_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  auto *chooseZip = new QPushButton(QStringLiteral("Zip-tiedosto"));
  auto *chooseDir = new QPushButton(QStringLiteral("Valitse hakemisto"));
  auto *restore = new QPushButton(QStringLiteral("Palauta varmistus"));
  connect(chooseZip, &QPushButton::clicked, this, [this] {
    const QString start = core_.settings().backupDir;
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Varmistustiedoston valinta"), start,
                                                      QStringLiteral("Zip -tiedostot (*.zip *.Zip)"));
    if (!path.isEmpty()) showZip(path);
  });
  connect(chooseDir, &QPushButton::clicked, this, [this] {
    const QString dir = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Valitse hakemisto, johon varmistus palautetaan."), restoreDir_->text());
    if (dir.isEmpty()) return;
    restoreDir_->setText(QDir::toNativeSeparators(dir));
    core_.saveRestoreDir(dir);
  });
  connect(restore, &QPushButton::clicked, this, [this] {
    QStringList chosen;
    for (const QListWidgetItem *item : entries_->selectedItems()) chosen << item->text();
    core_.restoreZip(zipPath_->text(), chosen, QDir::fromNativeSeparators(restoreDir_->text()));
  });
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(chooseZip);
  buttons->addWidget(chooseDir);
  buttons->addWidget(restore);
  buttons->addStretch();
  auto *layout = new QVBoxLayout(page);
  layout->addLayout(form);
  layout->addLayout(buttons);
  layout->addWidget(entries_, 1);
  return page;
}

// Also public, so a caller outside the restore page can put a zip on show; the file dialog takes
// the same path through here.
void ArkivoWindow::showZip(const QString &path) {
  zipPath_->setText(QDir::toNativeSeparators(path));
  // Cleared before the opening is tried. If it fails, the list stays empty beside the new path
  // instead of showing the entries of the previous zip.
  entries_->clear();
  ZipReader zip;
  QString error;
  if (!zip.open(path, QString(), &error)) {
    core_.log(QStringLiteral("Zip-tiedosto ei aukea: ") + error);
    return;
  }
  // The item text is the entry's name exactly as the zip has it, because the restore button sends
  // the same text back as the choice. Decorating it here would break the match.
  for (const ZipEntry &e : zip.entries()) entries_->addItem(e.name);
}

QWidget *ArkivoWindow::settingsPage() {
  auto *page = new QWidget;
  auto *form = new QFormLayout;
  backupDir_ = labelled(form, QStringLiteral("Varmistushakemisto"), new QLineEdit);
  auto *browse = new QPushButton(QStringLiteral("Hakemisto..."));
  connect(browse, &QPushButton::clicked, this, [this] {
    QFileDialog dialog(this, QStringLiteral("Hakemiston valinta."), backupDir_->text());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Valitse hakemisto, johon varmistukset tehdään."));
    if (dialog.exec() == QDialog::Accepted) backupDir_->setText(QDir::toNativeSeparators(dialog.selectedFiles().value(0)));
  });
  form->addRow(QString(), browse);
  alias_ = labelled(form, QStringLiteral("Varmistuskanta"), new QLineEdit);

  auto listBox = [this](const QString &title, QPlainTextEdit *&list, const QString &dialogTitle) {
    auto *box = new QGroupBox(title);
    list = new QPlainTextEdit;
    list->setAccessibleName(title);
    auto *add = new QPushButton(QStringLiteral("Lisää tiedosto"));
    add->setAccessibleName(QStringLiteral("Lisää tiedosto: ") + title);
    connect(add, &QPushButton::clicked, this, [this, &list, dialogTitle] { addFiles(list, dialogTitle); });
    auto *l = new QVBoxLayout(box);
    l->addWidget(list, 1);
    l->addWidget(add, 0, Qt::AlignLeft);
    return box;
  };
  auto *lists = new QHBoxLayout;
  lists->addWidget(
      listBox(QStringLiteral("Varmistettavat tiedostot"), fileList_, QStringLiteral("Varmistustiedostojen valinta")), 1);
  lists->addWidget(
      listBox(QStringLiteral("Ei varmisteta"), exclusionList_, QStringLiteral("Ei varmistettavien tiedostojen valinta")), 1);

  auto *options = new QVBoxLayout;
  removeBurnt_ = new QCheckBox(QStringLiteral("Poista poltettu tiedosto"));
  burn_ = new QCheckBox(QStringLiteral("Polta CD-R -levylle"));
  ownAspi_ = new QCheckBox(QStringLiteral("Oma ASPI -ajuri"));
  online_ = new QCheckBox(QStringLiteral("On line backup"));
  ftpEnable_ = new QCheckBox(QStringLiteral("Siirrä FTP-palvelimelle"));
  for (QCheckBox *b : {removeBurnt_, burn_, ownAspi_, online_, ftpEnable_}) {
    b->setAccessibleName(b->text());
    options->addWidget(b);
  }
  auto *save = new QPushButton(QStringLiteral("Tallenna"));
  save->setAccessibleName(QStringLiteral("Tallenna asetukset"));
  connect(save, &QPushButton::clicked, this, &ArkivoWindow::saveSettingsPage);
  options->addWidget(save, 0, Qt::AlignLeft);
  options->addStretch();

  auto *layout = new QVBoxLayout(page);
  layout->addLayout(form);
  auto *middle = new QHBoxLayout;
  middle->addLayout(lists, 1);
  middle->addLayout(options);
  layout->addLayout(middle, 1);
  return page;
}

void ArkivoWindow::addFiles(QPlainTextEdit *list, const QString &title) {
  QFileDialog dialog(this, title, core_.settings().backupDir);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setNameFilters({QStringLiteral("Tietokantatiedostot (*.sqlite)"), QStringLiteral("Määrittelytiedostot (*.ini)"),
                         QStringLiteral("Kaikki tiedostot (*)")});
  // The wide filter is listed last but selected first, so the dialog opens with no file hidden.
  dialog.selectNameFilter(QStringLiteral("Kaikki tiedostot (*)"));
  if (dialog.exec() != QDialog::Accepted) return;
  // Picked files are added below the lines already there, one per line, and are stored only when
  // the page is saved.
  for (const QString &f : dialog.selectedFiles()) list->appendPlainText(QDir::toNativeSeparators(f));
}

QWidget *ArkivoWindow::cdPage() {
  auto *page = new QWidget;
  auto *form = new QFormLayout;
  device_ = labelled(form, QStringLiteral("Poltin"), new QComboBox);
  // No devices are listed, so the name is typed in or comes from the settings; setEditText in
  // loadFromSettings relies on this.
  device_->setEditable(true);
  device_->setToolTip(QStringLiteral("CD-aseman laite, esimerkiksi /dev/sr0, tai levykuva muodossa stdio:/polku/levy.iso"));
  speed_ = labelled(form, QStringLiteral("Nopeus"), new QComboBox);
  // A fixed choice. For a combo box that is not editable, setCurrentText selects a matching item
  // only: a stored "8" selects "8", while a stored "24" leaves the first item, "Max".
  speed_->addItems({QStringLiteral("Max"), QStringLiteral("4"), QStringLiteral("8"), QStringLiteral("16")});
  buffer_ = labelled(form, QStringLiteral("Puskuri"), meter(QStringLiteral("Puskuri")));
  burnt_ = labelled(form, QStringLiteral("Edistyminen"), meter(QStringLiteral("Edistyminen")));
  auto *buttons = new QHBoxLayout;
  auto button = [buttons](const QString &caption, const QString &hint) {
    auto *b = new QPushButton(caption);
    b->setToolTip(hint);
    buttons->addWidget(b);
    return b;
  };
  eject_ = button(QStringLiteral("Poista"), QStringLiteral("Avaa aseman luukku"));
  load_ = button(QStringLiteral("Lataa"), QStringLiteral("Sulje aseman luukku"));
  ready_ = button(QStringLiteral("Valmis"), QStringLiteral("Näytä levyn tila"));
  abort_ = button(QStringLiteral("Abort"), QStringLiteral("Keskeytä poltto"));
  // Nothing is burning when the window opens; onRunning enables it for the length of a run.
  abort_->setEnabled(false);
  buttons->addStretch();
  auto *save = new QPushButton(QStringLiteral("Tallenna"));
  save->setAccessibleName(QStringLiteral("Tallenna CD-asetukset"));
  buttons->addWidget(save);
  connect(save, &QPushButton::clicked, this, [this] { core_.saveCdPage(device_->currentText(), speed_->currentText()); });
  // The buttons work on the writer as typed, saved or not.
  auto withDevice = [this](void (ArkivoCore::*action)()) {
    // The handler copies this and the member pointer, since withDevice is a local that is gone
    // when a button is clicked. Writing the settings comes before the action, which takes no
    // arguments and so cannot be told the device otherwise.
    return [this, action] {
      core_.settings().device = device_->currentText().trimmed();
      core_.settings().speed = speed_->currentText().trimmed();
      (core_.*action)();
    };
  };
  connect(eject_, &QPushButton::clicked, this, withDevice(&ArkivoCore::ejectDisc));
  connect(load_, &QPushButton::clicked, this, withDevice(&ArkivoCore::loadDisc));
  connect(ready_, &QPushButton::clicked, this, withDevice(&ArkivoCore::showDiscStatus));
  // Goes straight to the core without withDevice: a burn in progress already has its device, and
  // the settings must not change under it.
  connect(abort_, &QPushButton::clicked, &core_, &ArkivoCore::abortBurn);
  cdLog_ = logView(QStringLiteral("CD-loki"));
  auto *layout = new QVBoxLayout(page);
  layout->addLayout(form);
  layout->addLayout(buttons);
  layout->addWidget(cdLog_, 1);
  return page;
}

QWidget *ArkivoWindow::ftpPage() {
  auto *page = new QWidget;
  auto *form = new QFormLayout;
  ftpHost_ = labelled(form, QStringLiteral("FTP-palvelin"), new QLineEdit);
  ftpUser_ = labelled(form, QStringLiteral("Käyttäjä"), new QLineEdit);
  ftpPassword_ = labelled(form, QStringLiteral("Salasana"), secretEdit());
  ftpDir_ = labelled(form, QStringLiteral("Palvelimen hakemisto"), new QLineEdit);
  ftpLogDir_ = labelled(form, QStringLiteral("Lokihakemisto"), new QLineEdit);
  zipPassword_ = labelled(form, QStringLiteral("Zip-salasana"), secretEdit());
  sendFiles_ = new QCheckBox(QStringLiteral("Lähetä tiedostot"));
  sendStatistics_ = new QCheckBox(QStringLiteral("Siirrä myös Tilasto -taulu"));
  for (QCheckBox *b : {sendFiles_, sendStatistics_}) {
    b->setAccessibleName(b->text());
    form->addRow(QString(), b);
  }
  saveCount_ = labelled(form, QStringLiteral("Säilytettäviä varmistuksia"), new QSpinBox);
  // The spin box clamps what it is given: a stored 150 shows as 99 and a stored -3 as 0. Zero may
  // be chosen, and keepCount() counts it as 1.
  saveCount_->setRange(0, 99);
  kilobytes_ = labelled(form, QStringLiteral("Siirretty"), new QLabel(QStringLiteral("0 kt")));
  auto *save = new QPushButton(QStringLiteral("Tallenna"));
  save->setAccessibleName(QStringLiteral("Tallenna FTP-asetukset"));
  connect(save, &QPushButton::clicked, this, &ArkivoWindow::saveFtpPage);
  ftpLog_ = logView(QStringLiteral("FTP-loki"));
  auto *layout = new QVBoxLayout(page);
  layout->addLayout(form);
  layout->addWidget(save, 0, Qt::AlignLeft);
  layout->addWidget(ftpLog_, 1);
  return page;
}

void ArkivoWindow::loadFromSettings() {
  const ArkivoSettings &s = core_.settings();
  restoreDir_->setText(QDir::toNativeSeparators(s.restoreDir));
  backupDir_->setText(QDir::toNativeSeparators(s.backupDir));
  alias_->setText(s.aliasBackup);
  // One name per line; saveSettingsPage splits the text at the same character.
  fileList_->setPlainText(core_.fileList().join(QLatin1Char('\n')));
  exclusionList_->setPlainText(core_.exclusionList().join(QLatin1Char('\n')));
  removeBurnt_->setChecked(s.removeZipFromDisk);
  burn_->setChecked(s.burn);
  ownAspi_->setChecked(s.ownAspi);
  online_->setChecked(s.onlineBackup);
  ftpEnable_->setChecked(s.ftpEnable);
  device_->setEditText(s.device);
  speed_->setCurrentText(s.speed);
  ftpHost_->setText(s.ftpHost);
  ftpUser_->setText(s.ftpUser);
  ftpPassword_->setText(s.ftpPassword);
  ftpDir_->setText(s.ftpHostDir);
  ftpLogDir_->setText(s.ftpHostLogDir);
  zipPassword_->setText(s.zipPassword);
  sendFiles_->setChecked(s.sendFiles);
  sendStatistics_->setChecked(s.sendStatistics);
  saveCount_->setValue(s.backupSaveCount);
  // Without the online copy there is no FTP backup: its page stays closed.
  pages_->setTabEnabled(4, s.ftpEnable && s.onlineBackup);
}

// The reference is to the core's live settings, so the fields must all be copied before the core
// is asked to store them.
void ArkivoWindow::saveSettingsPage() {
  ArkivoSettings &s = core_.settings();
  s.backupDir = QDir::fromNativeSeparators(backupDir_->text().trimmed());
  s.aliasBackup = alias_->text().trimmed();
  s.removeZipFromDisk = removeBurnt_->isChecked();
  s.burn = burn_->isChecked();
  s.ownAspi = ownAspi_->isChecked();
  s.onlineBackup = online_->isChecked();
  s.ftpEnable = ftpEnable_->isChecked();
  // Empty lines are dropped, so "a", an empty line and "b" give two names. A line of spaces is not
  // empty and stays.
  core_.setFileList(fileList_->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts));
  core_.setExclusionList(exclusionList_->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts));
  core_.saveSettingsPage();
}

void ArkivoWindow::saveFtpPage() {
  ArkivoSettings &s = core_.settings();
  s.ftpHost = ftpHost_->text().trimmed();
  s.ftpUser = ftpUser_->text().trimmed();
  // Unlike the host, user and folders, the two passwords are not trimmed: a space at either end
  // may belong to them.
  s.ftpPassword = ftpPassword_->text();
  s.ftpHostDir = ftpDir_->text().trimmed();
  s.ftpHostLogDir = ftpLogDir_->text().trimmed();
  s.zipPassword = zipPassword_->text();
  s.sendFiles = sendFiles_->isChecked();
  s.sendStatistics = sendStatistics_->isChecked();
  s.backupSaveCount = saveCount_->value();
  core_.saveFtpPage();
}

void ArkivoWindow::onRunning(bool running) {
  start_->setEnabled(!running);
  // The CD-R page stays open during a run for its abort button; nothing else on it works then.
  const QWidget *cd = pages_->widget(3);
  // Starts at 1 because the backup page stays live for its log and bars; only its start button is
  // turned off, above. Disabling a page widget also disables the fields in it.
  for (int i = 1; i < pages_->count(); ++i)
    if (pages_->widget(i) != cd) pages_->widget(i)->setEnabled(!running);
  // The list type is spelled out because the pointers are of two widget classes, from which the
  // compiler could not deduce a common type.
  for (QWidget *w : std::initializer_list<QWidget *>{device_, speed_, eject_, load_, ready_}) w->setEnabled(!running);
  abort_->setEnabled(running);
}

}  // namespace porvali::backup
