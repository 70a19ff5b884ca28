/*
 * Gathers the criteria of a visit report, deletes old statistics over a range of days, and
 * previews or saves a finished report. The selection window builds nothing itself: it reads its
 * widgets into a criteria object and emits it, and two converters carry the same criteria through
 * the general report request and back. The deletion window starts a background job, shows its
 * progress and settles result, errors and buttons when the job ends. The preview keeps its own
 * report and uses it both for painting pages and for writing files.
 */
#include "reportwindows.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPrinter>
#include <QProgressBar>
#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <QVBoxLayout>

#include "clock.h"
#include "columns.h"
#include "lookup.h"
#include "mainwindow.h"
#include "reportwriters.h"
#include "statisticsdeletion.h"
#include "table.h"
#include "widgetnames.h"
#include "texthelpers.h"

namespace porvali {

using reports::VisitCriteria;
using reports::VisitMode;

// The filters are positional: card, class, subclass at 0, 1 and 2. VisitCriteriaOf() reads them
// back by the same positions and the same kind numbers, so change both functions together.
ReportRequest VisitRequest(const VisitCriteria &c) {
  ReportRequest r;
  r.kind = c.mode == VisitMode::AllEvents ? 4 : c.mode == VisitMode::PerDay ? 5 : 6;
  r.firstKey = c.place;
  r.lastKey = c.customer;
  r.group = c.group;
  r.startDate = c.from;
  r.endDate = c.to;
  r.filters = {c.card, c.classCode, c.subclassCode};
  return r;
}

// The inverse of VisitRequest(). A kind other than 5 or 6 is read as AllEvents, and a filter list
// shorter than three gives empty strings for what is absent.
VisitCriteria VisitCriteriaOf(const ReportRequest &r) {
  VisitCriteria c;
  c.mode = r.kind == 5 ? VisitMode::PerDay : r.kind == 6 ? VisitMode::PerCustomer : VisitMode::AllEvents;
  c.place = r.firstKey;
  c.customer = r.lastKey;
  c.group = r.group;
  c.from = r.startDate;
  c.to = r.endDate;
  c.card = r.filters.value(0);
  c.classCode = r.filters.value(1);
  c.subclassCode = r.filters.value(2);
  return c;
}

VisitReportWindow::VisitReportWindow(db::Database &db, const CardNumberSettings &cards, int customerGroupPosition,
                                     QWidget *parent)
    : QWidget(parent), db_(db), cards_(cards) {
  setObjectName(QStringLiteral("MdiCPrTila"));
  setWindowTitle(QStringLiteral("Tapahtumatilaston tulostus"));
  auto *form = new QFormLayout;

  place_ = named(new QComboBox, "CBPaikka", QStringLiteral("Paikka"));
  // The blank first entry carries no data, so criteria() reads it as an empty place. The other
  // entries show the description but carry the code.
  place_->addItem(QString());
  for (const db::Row &r : db::Table(db, QStringLiteral("PANIMI")).range(QStringLiteral("Koodi"), {}, {}))
    place_->addItem(r.text(QStringLiteral("Selite")), r.text(QStringLiteral("Koodi")));
  form->addRow(QStringLiteral("Paikka"), place_);

  customerNo_ = named(new QLineEdit, "EdtAsNo", QStringLiteral("Asiakas"));
  // Read-only, so that number and name change only through setCustomer(), which keeps customerKey_
  // in step with what is shown.
  customerNo_->setReadOnly(true);
  customerNo_->setMaximumWidth(120);
  customerName_ = named(new QLineEdit, "EdtAsNimi", QStringLiteral("Asiakkaan nimi"));
  customerName_->setReadOnly(true);
  auto *search = named(new QPushButton(QStringLiteral("...")), "BBtnAsiakas", QStringLiteral("Asiakkaan haku"));
  search->setMaximumWidth(36);
  connect(search, &QPushButton::clicked, this, &VisitReportWindow::chooseCustomer);
  auto *clear = named(new QPushButton(QStringLiteral("X")), "BBtnAsiakasPois", QStringLiteral("Asiakas pois"));
  clear->setMaximumWidth(36);
  connect(clear, &QPushButton::clicked, this, [this] { setCustomer({}, {}); });
  auto *customerRow = new QHBoxLayout;
  customerRow->addWidget(customerNo_);
  customerRow->addWidget(customerName_, 1);
  customerRow->addWidget(search);
  customerRow->addWidget(clear);
  form->addRow(QStringLiteral("Asiakas"), customerRow);

  card_ = named(new QLineEdit, "EdtKortti", QStringLiteral("Kortti"));
  card_->setMaxLength(17);
  // Runs on Enter or when the field loses focus, not on each keystroke, so a half-typed number is
  // not looked up.
  connect(card_, &QLineEdit::editingFinished, this, &VisitReportWindow::normaliseCard);
  form->addRow(QStringLiteral("Kortti"), card_);

  from_ = named(new QDateEdit(Clock::today()), "EdtAlkaen", QStringLiteral("Alkaen"));
  to_ = named(new QDateEdit(Clock::today()), "EdtAsti", QStringLiteral("Asti"));
  for (QDateEdit *d : {from_, to_}) {
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("d.M.yyyy"));
  }
  auto *dates = new QHBoxLayout;
  dates->addWidget(from_);
  dates->addWidget(new QLabel(QStringLiteral("Asti")));
  dates->addWidget(to_);
  dates->addStretch();
  form->addRow(QStringLiteral("Alkaen"), dates);

  group_ = named(new QComboBox, "CBAsiakasryhma", QStringLiteral("Asiakasryhmä"));
  // The blank entry shifts every group by one, hence the +1 below: position 0 selects index 1.
  // With three groups the box has four entries, so position 3 is out of range and the blank one
  // stays selected, as it does for a negative position.
  group_->addItem(QString());
  for (const db::Row &r : db::Table(db, QStringLiteral("ASIRYHMA")).range(QStringLiteral("Koodi"), {}, {}))
    group_->addItem(r.text(QStringLiteral("Selite")), r.text(QStringLiteral("Koodi")));
  // The default group narrows the report until the user clears it.
  if (customerGroupPosition >= 0 && customerGroupPosition + 1 < group_->count())
    group_->setCurrentIndex(customerGroupPosition + 1);
  form->addRow(QStringLiteral("Asiakasryhmä"), group_);

  class_ = named(new QComboBox, "CBLuokka", QStringLiteral("Luokka"));
  class_->addItem(QString());
  // Subclass rows hold only the code of their class, so the class names are collected first. A
  // code without a class row shows an empty name.
  QHash<QString, QString> classNames;
  for (const db::Row &r : db::Table(db, QStringLiteral("LUOKAT01")).range(QStringLiteral("PrimaryKey"), {}, {}))
    classNames.insert(r.text(QStringLiteral("Koodi")), r.text(QStringLiteral("Selite")));
  // One entry per subclass; a class without subclasses gets none. The entry's data is both codes
  // joined by a semicolon, which criteria() splits again.
  for (const db::Row &r : db::Table(db, QStringLiteral("LUOKAT02")).range(QStringLiteral("PrimaryKey"), {}, {})) {
    const QString cls = r.text(QStringLiteral("Luokka01")), sub = r.text(QStringLiteral("Koodi"));
    // The four texts go in with a single arg() call, so a percent sign followed by a digit in a
    // description is not taken for a placeholder.
    class_->addItem(
        QStringLiteral("%1 (%2) --> %3 (%4)").arg(classNames.value(cls), cls, r.text(QStringLiteral("Selite")), sub),
        cls + QLatin1Char(';') + sub);
  }
  form->addRow(QStringLiteral("Luokka"), class_);

  auto *modeBox = named(new QGroupBox(QStringLiteral("&Tulostetaan")), "RGTulostetaan", QStringLiteral("Tulostetaan"));
  auto *modeLayout = new QVBoxLayout(modeBox);
  // The order matters: criteria() takes index 1 as per day and 2 as per customer, and modeButton()
  // uses the enum value as the index.
  const char *modeNames[] = {"RBKaikki", "RBPaivittain", "RBAsiakkaittain"};
  const QString modeTexts[] = {QStringLiteral("&Kaikki tapahtumat"), QStringLiteral("&Summattuna päivittäin"),
                               QStringLiteral("Summattuna &asiakkaittain")};
  for (int i = 0; i < 3; ++i) {
    // The accessible name is the label without its mnemonic mark. remove() alters the string in
    // place, so it works on a copy.
    modes_[i] = named(new QRadioButton(modeTexts[i]), modeNames[i], QString(modeTexts[i]).remove(QLatin1Char('&')));
    modeLayout->addWidget(modes_[i]);
  }
  modes_[0]->setChecked(true);

  build_ = named(new QPushButton(QStringLiteral("&Muodosta")), "BBtnMuodosta", QStringLiteral("Muodosta"));
  build_->setDefault(true);
  connect(build_, &QPushButton::clicked, this, [this] { emit built(criteria()); });
  auto *close = named(new QPushButton(QStringLiteral("&Sulje")), "BBtnSulje", QStringLiteral("Sulje"));
  connect(close, &QPushButton::clicked, this, &VisitReportWindow::closeRequested);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(build_);
  buttons->addWidget(close);

  auto *layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(modeBox);
  layout->addStretch();
  layout->addLayout(buttons);
  resize(560, 420);
}

QRadioButton *VisitReportWindow::modeButton(VisitMode mode) const { return modes_[int(mode)]; }

VisitCriteria VisitReportWindow::criteria() const {
  VisitCriteria c;
  c.mode = modes_[1]->isChecked()   ? VisitMode::PerDay
           : modes_[2]->isChecked() ? VisitMode::PerCustomer
                                    : VisitMode::AllEvents;
  c.place = place_->currentData().toString();
  c.customer = customerKey_;
  c.card = card_->text().trimmed();
  c.from = from_->date().isValid() ? from_->date() : Clock::today();
  c.to = to_->date().isValid() ? to_->date() : Clock::today();
  c.group = group_->currentData().toString();
  // Splitting the blank entry's empty string gives one part, not two, so both codes stay empty.
  // Data such as "A;12" gives class A and subclass 12.
  const QStringList cls = class_->currentData().toString().split(QLatin1Char(';'));
  if (cls.size() == 2) {
    c.classCode = cls[0];
    c.subclassCode = cls[1];
  }
  return c;
}

// Keeps two forms of the number: customerKey_ in key form for criteria(), and the ShowNumber()
// form for the eye. A blank number clears the key, which is how the X button removes the customer.
void VisitReportWindow::setCustomer(const QString &number, const QString &name) {
  customerKey_ = number.trimmed().isEmpty() ? QString() : KeyNumber(number.trimmed());
  customerNo_->setText(ShowNumber(number));
  customerName_->setText(name);
}

// Cancelling the search leaves the present customer as it was. If the chosen number has no row,
// the number is still set, with an empty name.
void VisitReportWindow::chooseCustomer() {
  LookUpDialog dlg(CustomerLookUp(db_));
  if (!dlg.execute(this)) return;
  const auto row = db::Table(db_, db::ASIAKAS::table).findKey(db::ASIAKAS::AsNo, {dlg.value()});
  setCustomer(dlg.value(), row ? row->text(db::ASIAKAS::AsNimi) : QString());
}

// Replaces the typed text with the KorttiNro of the first row found. When no lookup matches, the
// number worked out by TypedCardKeys() is shown instead; when that gives nothing, the text stays
// as typed.
void VisitReportWindow::normaliseCard() {
  const QString typed = card_->text().trimmed();
  const std::optional<TypedCard> t = TypedCardKeys(typed, cards_);
  if (!t) return;
  db::Table cards(db_, QStringLiteral("KORTTI"));
  // A stored number as it stands (a placeholder too), then where the desk looks.
  std::optional<db::Row> r = cards.findKey(QStringLiteral("KorttiNro"), {typed.toUpper()});
  if (!r) r = cards.findKey(t->field, {t->value});
  if (!r) r = cards.findKey(QStringLiteral("KorttiLyh"), {t->shortNumber});
  card_->setText(r ? r->text(QStringLiteral("KorttiNro")) : t->cardNumber);
}

// ---------------------------------------------------------------- deletion of old statistics

StatisticsDeletionWindow::StatisticsDeletionWindow(db::Database &db, const QString &userId, QWidget *parent)
    : QWidget(parent), db_(db), userId_(userId), job_(new admin::BackgroundJob(this)) {
  setObjectName(QStringLiteral("MdiCDelTilasto"));
  setWindowTitle(QStringLiteral("Vanhojen tilastotapahtumien poisto"));
  showError = [this](const QString &text) { QMessageBox::warning(this, windowTitle(), text); };
  from_ = named(new QDateEdit, "EdtAlkaen", QStringLiteral("Alkaen"));
  to_ = named(new QDateEdit, "EdtAsti", QStringLiteral("Asti"));
  const auto oldest = reports::OldestStatisticsDay(db);
  for (QDateEdit *d : {from_, to_}) {
    d->setDisplayFormat(QStringLiteral("d.M.yyyy"));
    d->setCalendarPopup(true);
    // The lowest date shows as empty: an empty table leaves both dates empty.
    d->setMinimumDate(QDate(1900, 1, 1));
    // One space rather than an empty string, because Qt treats an empty special text as none and
    // would show the date 1900.
    d->setSpecialValueText(QStringLiteral(" "));
    // Both ends start at the oldest day, so an untouched form covers that single day only.
    d->setDate(oldest.value_or(QDate(1900, 1, 1)));
  }
  meter_ = named(new QProgressBar, "PBar", QStringLiteral("Läpikäytyjen tapahtumien määrä."));
  meter_->setRange(0, 100);
  meter_->setValue(0);
  delete_ = named(new QPushButton(QStringLiteral("&Poista")), "BBtnPoista", QStringLiteral("Poista"));
  delete_->setDefault(true);
  stop_ = named(new QPushButton(QStringLiteral("&Keskeytä")), "BBtnKeskeyta", QStringLiteral("Keskeytä"));
  stop_->setEnabled(false);
  close_ = named(new QPushButton(QStringLiteral("&Sulje")), "BBtnSulje", QStringLiteral("Sulje"));
  connect(delete_, &QPushButton::clicked, this, &StatisticsDeletionWindow::run);
  connect(stop_, &QPushButton::clicked, job_, &admin::BackgroundJob::requestStop);
  connect(close_, &QPushButton::clicked, this, &StatisticsDeletionWindow::closeRequested);

  auto *form = new QFormLayout;
  form->addRow(QStringLiteral("Alkaen"), from_);
  form->addRow(QStringLiteral("Asti"), to_);
  form->addRow(new QLabel(QStringLiteral("Läpikäytyjen tapahtumien määrä.")));
  form->addRow(meter_);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton *b : {delete_, stop_, close_}) buttons->addWidget(b);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addStretch();
  layout->addLayout(buttons);
  resize(420, 220);

  connect(job_, &admin::BackgroundJob::progressed, this, [this](int percent) {
    meter_->setValue(percent);
    if (onProgress) onProgress(percent);
  });
  connect(job_, &admin::BackgroundJob::finished, this, &StatisticsDeletionWindow::ended);
}

// The close button is disabled during a run, but the window can still be closed by other means, so
// the worker is stopped and waited for before the base class handles the event.
void StatisticsDeletionWindow::closeEvent(QCloseEvent *e) {
  if (job_->stopAndWait()) setRunning(false);
  QWidget::closeEvent(e);
}

// The deletion runs on a worker with a connection of its own, batch by batch
// as before; "&Keskeytä" is looked at between batches.
void StatisticsDeletionWindow::run() {
  // Must equal the minimum date set in the constructor, which stands for an empty field. With
  // either end empty, or a run already going, nothing is started.
  const QDate none(1900, 1, 1);
  if (running() || from_->date() == none || to_->date() == none) return;
  // Shared by the worker's lambda and pending_, so the result outlives whichever of them lets go
  // first.
  auto result = std::make_shared<reports::DeletionResult>();
  // Local copies, so that the lambda captures neither this nor the widgets, which belong to the
  // window's thread. Inside it, db is the worker's connection, not db_.
  const QString userId = userId_;
  const QDate from = from_->date(), to = to_->date();
  const bool started = job_->start(db_, [=](db::Database &db, admin::JobControl &control) {
    *result = reports::DeleteStatistics(db, userId, from, to, [&control](int p) { return control.report(p); });
  });
  // A refused start leaves pending_ and the buttons untouched.
  if (!started) return;
  pending_ = result;
  setRunning(true);
}

// The worker stores its result only when the deletion returns, so after an exception result_ holds
// default values. The exception is rethrown here to be shown on the window's thread; the meter
// then stays where the last progress left it. The buttons are released last, on success and
// failure alike.
void StatisticsDeletionWindow::ended() {
  result_ = pending_ ? *pending_ : reports::DeletionResult{};
  pending_.reset();
  try {
    if (job_->error()) std::rethrow_exception(job_->error());
    meter_->setValue(result_.percent);
  } catch (const std::exception &e) {
    showError(QString::fromUtf8(e.what()));
  }
  setRunning(false);
}

// Switches only the buttons; running() asks the job itself. The date fields stay editable, which
// does not affect a run because it works on copies.
void StatisticsDeletionWindow::setRunning(bool running) {
  delete_->setEnabled(!running);
  close_->setEnabled(!running);
  stop_->setEnabled(running);
}

// ---------------------------------------------------------------- preview

ReportPreview::ReportPreview(reports::Report report, QWidget *parent)
    : QPrintPreviewDialog(parent), report_(std::move(report)) {
  setObjectName(QStringLiteral("ReportPreview"));
  setWindowTitle(report_.title);
  printer()->setPageSize(QPageSize(QPageSize::A4));
  printer()->setPageMargins(QMarginsF(15, 12, 12, 12), QPageLayout::Millimeter);
  // Emitted whenever the preview needs its pages, and again for printing, so paper and screen come
  // from the same painting code. The report is a member because this happens long after
  // construction.
  connect(this, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter *p) { reports::PaintReport(*p, report_); });
  // The dialog offers no accessor for its toolbar, so it is searched for among the children.
  // Without one the preview works but has no save action.
  if (auto *bar = findChild<QToolBar *>()) {
    bar->addSeparator();
    QAction *save = bar->addAction(QStringLiteral("Tallenna..."), this, &ReportPreview::saveAs);
    save->setObjectName(QStringLiteral("actTallenna"));
    save->setToolTip(QStringLiteral("Tallenna PDF-, Excel-, CSV- tai tekstitiedostoksi"));
  }
  resize(1000, 760);
}

void ReportPreview::saveAs() {
  QString filter;
  const QString path = QFileDialog::getSaveFileName(
      this, QStringLiteral("Tallenna raportti"), report_.title,
      QStringLiteral("PDF (*.pdf);;Excel (*.xlsx);;CSV (*.csv);;Teksti (*.txt)"), &filter);
  if (path.isEmpty()) return;
  QString file = path;
  // The typed ending decides the format, even if another filter was chosen: "raportti.pdf" is
  // looked up as "pdf".
  auto format = reports::FormatFromName(QFileInfo(file).suffix());
  if (!format) {  // no ending typed: the chosen filter's
    // Cuts the ending out of the filter text: "Excel (*.xlsx)" becomes "xlsx)" and then "xlsx", so
    // "raportti" is saved as "raportti.xlsx".
    const QString ext = filter.section(QStringLiteral("*."), 1).section(QLatin1Char(')'), 0, 0);
    file += QLatin1Char('.') + ext;
    format = reports::FormatFromName(ext);
  }
  QString error;
  // An unknown format skips the writing and leaves error empty, which selects the general message;
  // otherwise the writer's own text is shown if it gave one.
  if (!format || !reports::WriteReport(report_, *format, file, &error))
    QMessageBox::warning(this, windowTitle(), error.isEmpty() ? QStringLiteral("Tuntematon tiedostomuoto.") : error);
}

}  // namespace porvali
