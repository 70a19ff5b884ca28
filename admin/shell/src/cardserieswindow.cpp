/*
 * Builds a two-page window that defines a numbered series of cards or moves the end date of period
 * rights, and runs either job on a background worker. define() and extend() read their fields on
 * the window's thread and hand a callable to start(), which runs it against a CardSeries made on
 * the worker. Progress and the end come back as signals of the job; ended() then publishes the
 * result and tells of errors and conflicts. The result object is shared between the window and the
 * worker: the worker fills it, and ended() copies it out. The buttons follow setRunning(), so a
 * second run is not offered while one goes on.
 */
#include "cardserieswindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "cardrules.h"
#include "clock.h"
#include "table.h"
#include "widgetnames.h"

namespace porvali {

using namespace admin;

namespace {

DateField *dateField(const char *name, const QString &label) { return named(new DateField, name, label); }

}  // namespace

CardSeriesWindow::CardSeriesWindow(db::Database &db, const CardNumberSettings &numbers, bool saveData, int cardReDrawTime,
                                   const QString &userId, int defaultPlace, int defaultTimeGroup, QWidget *parent)
    : QWidget(parent),
      db_(db),
      numbers_(numbers),
      saveData_(saveData),
      reDrawTime_(cardReDrawTime),
      userId_(userId),
      job_(new admin::BackgroundJob(this)) {
  setObjectName(QStringLiteral("MdiCKorttiSarja"));
  setWindowTitle(QStringLiteral("Kortti sarjan määrittely."));
  // The default way to tell something is a modal box; the member is public, so a caller may put
  // its own function here.
  inform = [this](const QString &t) {
    QMessageBox box(QMessageBox::Information, windowTitle(), t, QMessageBox::Ok, this);
    // Exception texts and card numbers come through here, and plain text keeps a "<" in them from
    // being read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
  };
  // The buttons below keep their index into this list, and quick() looks the button up by it, so
  // the list must stay as it is after the constructor.
  buttons_ = readQuickButtons(db);

  place_ = named(new QComboBox, "CBPaikka", QStringLiteral("Paikka"));
  for (const db::Row &r : db::Table(db, QStringLiteral("PANIMI")).range(QStringLiteral("Koodi"), {}, {}))
    place_->addItem(r.text(QStringLiteral("Selite")), r.text(QStringLiteral("Koodi")));
  // The default is a position in the list, not a place code. With three places, 2 picks the last
  // one, while 3 or -1 falls back to the first.
  place_->setCurrentIndex(defaultPlace >= 0 && defaultPlace < place_->count() ? defaultPlace : 0);
  type_ = named(new QComboBox, "CBTyyppi", QStringLiteral("Tyyppi"));
  // define() and quick() pass the row number on as the type, so the order of the rows carries
  // meaning.
  for (const auto t : {cardrules::CardType::None, cardrules::CardType::Period, cardrules::CardType::Count})
    type_->addItem(cardrules::cardTypeName(t));  // balance rights are not made here
  timeGroup_ = named(new QComboBox, "CBAikaRyhma", QStringLiteral("Aikaryhmä"));
  for (const db::Row &r : db::Table(db, QStringLiteral("ARNIMI")).range(QStringLiteral("Koodi"), {}, {}))
    timeGroup_->addItem(r.text(QStringLiteral("Selite")), r.text(QStringLiteral("Koodi")));
  timeGroup_->setCurrentIndex(defaultTimeGroup >= 0 && defaultTimeGroup < timeGroup_->count() ? defaultTimeGroup : 0);
  from_ = dateField("EdtVoimAlkaen", QStringLiteral("Voimassa alkaen"));
  until_ = dateField("EdtVoimAsti", QStringLiteral("Voimassa asti"));
  count_ = named(new QLineEdit(QStringLiteral("0")), "EdtMaara", QStringLiteral("Määrä"));
  // An emptied field is not blocked by the validator; toInt() then reads it as 0.
  count_->setValidator(new QIntValidator(0, 999999, count_));
  first_ = named(new QLineEdit, "EdtEnsimmainen", QStringLiteral("Kortit alkaen"));
  last_ = named(new QLineEdit, "EdtViimeinen", QStringLiteral("Kortit asti"));
  prefix_ = named(new QLineEdit(CardSeries::defaultPrefix(numbers)), "EdtSali", QStringLiteral("Sali"));
  prefix_->setMaxLength(10);
  customer_ = named(new QLineEdit, "EdtAsiakas", QStringLiteral("Asiakas"));
  company_ = named(new QLineEdit, "EdtYritys", QStringLiteral("Yritys"));
  onlyValid_ = named(new QCheckBox(QStringLiteral("Vain voimassa olevat")), "ChkBoxVainVoimassa",
                     QStringLiteral("Vain voimassa olevat"));
  meter_ = named(new QProgressBar, "PBarSarja", QStringLiteral("Eteneminen"));
  meter_->setRange(0, 100);
  meter_->setValue(0);
  save_ = named(new QPushButton(QStringLiteral("&Talleta")), "BBtnTalleta", QStringLiteral("Talleta"));
  stop_ = named(new QPushButton(QStringLiteral("&Keskeytä")), "BBtnKeskeyta", QStringLiteral("Keskeytä"));
  // There is nothing to stop until start() has a run going.
  stop_->setEnabled(false);
  auto *close = named(new QPushButton(QStringLiteral("&Sulje")), "BBtnSulje", QStringLiteral("Sulje"));
  connect(save_, &QPushButton::clicked, this, &CardSeriesWindow::define);
  connect(stop_, &QPushButton::clicked, this, &CardSeriesWindow::stop);
  connect(close, &QPushButton::clicked, this, &CardSeriesWindow::closeRequested);

  auto *definition = new QWidget;
  auto *form = new QFormLayout(definition);
  form->addRow(QStringLiteral("Paikka"), place_);
  form->addRow(QStringLiteral("Tyyppi"), type_);
  form->addRow(QStringLiteral("Voimassa alkaen"), from_);
  form->addRow(QStringLiteral("Voimassa asti"), until_);
  form->addRow(QStringLiteral("Aikaryhmä"), timeGroup_);
  form->addRow(QStringLiteral("Määrä"), count_);
  auto *quickRow = new QHBoxLayout;
  for (int i = 0; i < buttons_.size(); ++i) {
    const QuickButton &q = buttons_[i];
    // Captions and names count from 1 while quick() counts from 0: the button without a caption at
    // index 0 shows "1", is named BBtnPika1 and calls quick(0).
    auto *b = named(new QPushButton(q.caption.isEmpty() ? QString::number(i + 1) : q.caption),
                    QStringLiteral("BBtnPika%1").arg(i + 1).toLatin1().constData(),
                    q.caption.isEmpty() ? QString::number(i + 1) : q.caption);
    b->setToolTip(q.hint);
    b->setVisible(q.visible);
    b->setEnabled(q.mode != QuickButton::Off);
    connect(b, &QPushButton::clicked, this, [this, i] { quick(i); });
    quickRow->addWidget(b);
  }
  quickRow->addStretch();
  form->addRow(QStringLiteral("Pikajatko"), quickRow);
  form->addRow(QStringLiteral("Kortit alkaen"), first_);
  form->addRow(QStringLiteral("Kortit asti"), last_);
  form->addRow(QStringLiteral("Sali"), prefix_);
  form->addRow(QStringLiteral("Asiakas"), customer_);
  form->addRow(QStringLiteral("Yritys"), company_);
  form->addRow(QString(), onlyValid_);
  form->addRow(QStringLiteral("Eteneminen"), meter_);

  auto *extendPage = new QWidget;
  newEnd_ = dateField("EdtUusiAsti", QStringLiteral("Voimassa asti"));
  extendMeter_ = named(new QProgressBar, "PBarJatka", QStringLiteral("Eteneminen"));
  extendMeter_->setRange(0, 100);
  extendMeter_->setValue(0);
  extend_ = named(new QPushButton(QStringLiteral("&Jatka")), "BBtnJatka", QStringLiteral("Jatka"));
  connect(extend_, &QPushButton::clicked, this, &CardSeriesWindow::extend);
  auto *ef = new QFormLayout(extendPage);
  ef->addRow(QStringLiteral("Voimassa asti"), newEnd_);
  ef->addRow(QStringLiteral("Eteneminen"), extendMeter_);
  ef->addRow(QString(), extend_);
  auto *note = new QLabel(
      QStringLiteral("Huom. Muutokset viedään historiatietoihin, mutta ei ZNetKoPa siirtotietoihin !!!"));
  note->setWordWrap(true);
  ef->addRow(note);

  pages_ = named(new QTabWidget, "PageControl", QStringLiteral("Sivut"));
  pages_->addTab(definition, QStringLiteral("Määrittely"));
  pages_->addTab(extendPage, QStringLiteral("Jatka aikaa"));
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton *b : {save_, stop_, close}) buttons->addWidget(b);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(pages_);
  layout->addLayout(buttons);
  resize(560, 600);

  connect(job_, &admin::BackgroundJob::progressed, this, [this](int percent) {
    // Both pages share one job, so the percent goes to the meter that start() noted for this run;
    // it is null before the first run.
    if (runMeter_) runMeter_->setValue(percent);
    if (onProgress) onProgress(percent);
  });
  connect(job_, &admin::BackgroundJob::finished, this, &CardSeriesWindow::ended);
}

void CardSeriesWindow::closeEvent(QCloseEvent *e) {
  // The buttons are put back here without waiting for ended(), and the base class comes last, so
  // the close goes through after stopAndWait() has returned.
  if (job_->stopAndWait()) setRunning(false);
  QWidget::closeEvent(e);
}

// These three search the window's descendants by object name and give null when no widget of that
// type bears the name.
QLineEdit *CardSeriesWindow::field(const QString &objectName) const { return findChild<QLineEdit *>(objectName); }
QComboBox *CardSeriesWindow::list(const QString &objectName) const { return findChild<QComboBox *>(objectName); }
DateField *CardSeriesWindow::date(const QString &objectName) const { return findChild<DateField *>(objectName); }

// Feeds the form to the quick button's rule as a right and writes the dates and the count back.
// The type is input only, and nothing is saved before define().
void CardSeriesWindow::quick(int index) {
  RightEdit r;
  r.type = type_->currentIndex();
  r.from = from_->date();
  r.until = until_->date();
  r.count = count_->text().toInt();
  r = applyQuickButton(r, buttons_[index], false, Clock::today());
  from_->setDate(r.from);
  until_->setDate(r.until);
  count_->setText(QString::number(r.count));
}

void CardSeriesWindow::define() {
  if (running()) return;
  // A date that cannot be read stops the run here, before any field is copied, and the message
  // names the reason in place of a start.
  if (const auto bad = UnreadableDateMessage({from_, until_})) {
    inform(*bad);
    return;
  }
  SeriesDefinition d;
  d.place = place_->currentData().toString();
  d.type = type_->currentIndex();
  d.from = from_->date();
  d.until = until_->date();
  d.count = count_->text().toInt();
  d.timeGroup = timeGroup_->currentData().toString();
  d.first = first_->text();
  d.last = last_->text();
  d.prefix = prefix_->text().trimmed();
  d.customer = customer_->text();
  d.company = company_->text();
  d.onlyValid = onlyValid_->isChecked();
  // The definition is captured by value because the run goes on after this method has returned;
  // later typing in the form does not reach it.
  start([d](admin::CardSeries &series, const admin::SeriesProgress &progress) { return series.define(d, progress); }, meter_,
        true);
}

void CardSeriesWindow::extend() {
  if (running()) return;
  if (const auto bad = UnreadableDateMessage({newEnd_})) {
    inform(*bad);
    return;
  }
  const QDate end = newEnd_->date();
  // An empty or past end date ends the call without a message. Today itself is accepted: on 5
  // March, 4 March does nothing and 5 March starts the run.
  if (!end.isValid() || end < Clock::today()) return;
  start([end](admin::CardSeries &series, const admin::SeriesProgress &progress) { return series.extend(end, progress); },
        extendMeter_, false);
}

// The core runs on the worker with the worker's connection: it writes what it
// wrote from the window, batch by batch, and looks at a stop between batches.
void CardSeriesWindow::start(Run run, QProgressBar *meter, bool showConflicts) {
  // The worker's callable and pending_ both hold this object, so it lives until the last of them
  // lets go.
  auto result = std::make_shared<SeriesResult>();
  // Local copies let the callable below capture values; naming the members there would capture the
  // window and read it from the worker's thread.
  const CardNumberSettings numbers = numbers_;
  const bool saveData = saveData_;
  const int reDrawTime = reDrawTime_;
  const QString userId = userId_;
  const bool started = job_->start(db_, [=](db::Database &db, admin::JobControl &control) {
    // Here db is the worker's connection, hiding nothing of the window's db_ but never touching
    // it. What control.report() returns goes back to the series as the answer to each progress
    // call.
    CardSeries series(db, numbers, saveData, reDrawTime, userId);
    *result = run(series, [&control](int percent) { return control.report(percent); });
  });
  // When the job does not take the run, the meter, the pending result and the buttons stay as they
  // were, so a run already going keeps its own.
  if (!started) return;
  pending_ = result;
  runMeter_ = meter;
  showConflicts_ = showConflicts;
  setRunning(true);
}

void CardSeriesWindow::ended() {
  setRunning(false);
  // The result is published before any box opens, so lastResult() already answers for this run
  // while a message is on the screen.
  result_ = pending_ ? *pending_ : SeriesResult{};
  pending_.reset();
  try {
    // The worker's exception is carried over as a pointer and thrown again here, on the window's
    // thread, to get at its text.
    if (job_->error()) std::rethrow_exception(job_->error());
  } catch (const std::exception &e) {
    inform(QString::fromUtf8(e.what()));
  }
  // If the run threw, its result was never assigned, so the conflict list is empty and the error
  // alone is told. extend() asks for no conflict list.
  if (showConflicts_ && !result_.conflicts.isEmpty())
    inform(QStringLiteral("Tietuetta päivitetty muualta! Näiden korttien oikeutta ei muutettu: ") +
           result_.conflicts.join(QStringLiteral(", ")));
}

// One run at a time: neither start button is taken while one goes on.
void CardSeriesWindow::setRunning(bool running) {
  save_->setEnabled(!running);
  extend_->setEnabled(!running);
  stop_->setEnabled(running);
}

}  // namespace porvali
