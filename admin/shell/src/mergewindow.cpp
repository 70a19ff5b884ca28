/*
 * Lets the user build, check and carry out the merge of two customer registers, in a direction
 * fixed when the window is made. A cell edit passes through the merge core before the grid's own
 * copy of the row changes. Building and merging share one path: runStep() hands the work to the
 * background job and puts two callbacks aside, and ended() later reports the outcome, reloads the
 * rows and calls them. The worker gets a merge core of its own, while the window's core serves the
 * grid. One step runs at a time, and the grid is locked until it ends.
 */
#include "mergewindow.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

#include "database.h"
#include "pbar.h"
#include "widgetnames.h"

namespace porvali {

using merge::GridRow;
using Column = MergeRowsModel::Column;

namespace {

// With no default branch in the switch, a compiler can warn when a Column is added without a
// caption; cell() below is built the same way and needs the same new case.
QString header(Column c) {
  switch (c) {
    case Column::Name: return QStringLiteral("Nimi");
    case Column::Street1: return QStringLiteral("Osoite1");
    case Column::Street2: return QStringLiteral("Osoite2");
    case Column::PostCode: return QStringLiteral("Postino");
    case Column::PostOffice: return QStringLiteral("Postitoimipaikka");
    case Column::AsNo: return QStringLiteral("PorAsno");
    case Column::TerAsNo: return QStringLiteral("TerAsno");
    case Column::NewNumber: return QStringLiteral("Uusi Asno");
    case Column::Phone: return QStringLiteral("Puhelinnumero");
    case Column::Born: return QStringLiteral("Syntymäaika");
    case Column::Sex: return QStringLiteral("SukuPuoli");
    case Column::Note1: return QStringLiteral("Huomioitavaa1");
    case Column::Note2: return QStringLiteral("Huomioitavaa2");
  }
  return {};
}

QString cell(const GridRow &r, Column c) {
  switch (c) {
    case Column::Name: return r.name;
    case Column::Street1: return r.street1;
    case Column::Street2: return r.street2;
    case Column::PostCode: return r.postCode;
    case Column::PostOffice: return r.postOffice;
    case Column::AsNo: return r.asNo;
    case Column::TerAsNo: return r.terAsNo;
    case Column::NewNumber: return r.uusiAsNo;
    case Column::Phone: return r.phone;
    // The same pattern as setData() parses, so a shown date can be edited and read back: 5 March
    // 1960 shows as 5.3.1960. An invalid date stands for "not known" and shows as an empty cell.
    case Column::Born: return r.birthDate.isValid() ? r.birthDate.toString(QStringLiteral("d.M.yyyy")) : QString();
    // sexSet keeps a stored 0 apart from no value: the first shows "0", the second an empty cell.
    case Column::Sex: return r.sexSet ? QString::number(r.sex) : QString();
    case Column::Note1: return r.note1;
    case Column::Note2: return r.note2;
  }
  return {};
}

}  // namespace

// ---------------------------------------------------------------- the grid

MergeRowsModel::MergeRowsModel(merge::CustomerMerge &core, bool toPorvali, QObject *parent)
    : QAbstractTableModel(parent), core_(core), toPorvali_(toPorvali) {
  // The list decides both which columns exist and where they stand; the other methods look a
  // section up here. Both directions end up with 12 columns, but section 7 is NewNumber towards
  // Porvali and Phone towards Terapo, so code must ask column() and not count on a fixed number.
  columns_ = {Column::Name,       Column::Street1, Column::Street2, Column::PostCode,
              Column::PostOffice, Column::AsNo,    Column::TerAsNo};
  if (toPorvali_) columns_ << Column::NewNumber;
  columns_ << Column::Phone << Column::Born;
  if (!toPorvali_) columns_ << Column::Sex;
  columns_ << Column::Note1 << Column::Note2;
}

// Replaces every row under a model reset, so indexes the view held before are void afterwards.
void MergeRowsModel::reload() {
  beginResetModel();
  rows_ = core_.gridRows(toPorvali_);
  endResetModel();
}

// A table has no child rows, so a valid parent has to answer 0, here and in columnCount().
int MergeRowsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(rows_.size()); }
int MergeRowsModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(columns_.size()); }

QVariant MergeRowsModel::data(const QModelIndex &index, int role) const {
  // Display and edit roles give the same text, so the cell editor opens with what the cell showed.
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
  return cell(rows_[index.row()], columns_[index.column()]);
}

QVariant MergeRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal) return header(columns_[section]);
  return section + 1;
}

Qt::ItemFlags MergeRowsModel::flags(const QModelIndex &index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  const Column c = columns_[index.column()];
  // Towards Porvali only the new number can be corrected; towards Terapo the Terapo number, the
  // sex and the birth date can. This is where the direction limits editing: setData() looks at the
  // column alone.
  const bool editable = toPorvali_ ? c == Column::NewNumber
                                   : (c == Column::TerAsNo || c == Column::Sex || c == Column::Born);
  return editable ? f | Qt::ItemIsEditable : f;
}

// In each case the core is called first and the local row is changed after it. When the core
// throws, the row keeps its old value and the grid goes on showing what is stored.
bool MergeRowsModel::setData(const QModelIndex &index, const QVariant &value, int role) {
  if (role != Qt::EditRole || !index.isValid()) return false;
  GridRow &r = rows_[index.row()];
  const QString text = value.toString().trimmed();
  try {
    switch (columns_[index.column()]) {
      case Column::NewNumber:
        core_.setNewNumber(r.rowId, text);
        r.uusiAsNo = text;
        break;
      case Column::TerAsNo:
        core_.setTerapoNumber(r.rowId, text);
        r.terAsNo = text;
        break;
      case Column::Sex: {
        bool ok = text.isEmpty();
        const int sex = text.toInt(&ok);
        // toInt() clears ok for an empty text too, so emptiness is tested on its own: an empty
        // cell removes the value, "0" and "255" pass, "256" and "x" are refused.
        if (!text.isEmpty() && (!ok || sex < 0 || sex > 255))
          throw merge::MergeRefused(QStringLiteral("Sukupuoli on luku 0 - 255."));
        core_.setSex(r.rowId, text);
        r.sexSet = !text.isEmpty();
        r.sex = sex;
        break;
      }
      case Column::Born: {
        const QDate date = QDate::fromString(text, QStringLiteral("d.M.yyyy"));
        // An empty text also gives an invalid date, and that one is let through to clear the
        // field. Only a typed text that is no date, such as 31.2.2000, is refused.
        if (!text.isEmpty() && !date.isValid()) throw merge::MergeRefused(QStringLiteral("Päiväys muodossa p.k.vvvv."));
        core_.setBirthDate(r.rowId, date);
        r.birthDate = date;
        break;
      }
      default: return false;
    }
  } catch (const merge::MergeNotAllowed &e) {
    // Refusals and database errors end here as a message and a false return, so they do not travel
    // on into the view that asked for the edit.
    if (refused) refused(e.text);
    return false;
  } catch (const merge::MergeRefused &e) {
    if (refused) refused(e.text);
    return false;
  } catch (const db::DbError &e) {
    if (refused) refused(e.text());
    return false;
  }
  emit dataChanged(index, index);
  return true;
}

// ---------------------------------------------------------------- the window

MergeWindow::MergeWindow(db::Database &db, QString userId, QString terapoFolder, bool toPorvali, QWidget *parent)
    : QWidget(parent),
      db_(db),
      core_(db, userId),
      userId_(userId),
      job_(new admin::BackgroundJob(this)),
      terapoFolder_(std::move(terapoFolder)),
      toPorvali_(toPorvali) {
  setObjectName(toPorvali ? QStringLiteral("TMdiTerapoToPorvaliAsiakas") : QStringLiteral("TMdiPorvaliToTerapoAsiakas"));
  setWindowTitle(toPorvali ? QStringLiteral("Asiakasrekisterien yhdistäminen, Terapo -> Porvali")
                           : QStringLiteral("Asiakasrekisterien yhdistäminen, Porvali -> Terapo"));
  // The hooks take the text first and the caption second, while QMessageBox wants the title first;
  // hence the swapped arguments.
  inform = [this](const QString &t, const QString &c) { QMessageBox::information(this, c, t); };
  showError = [this](const QString &t, const QString &c) { QMessageBox::critical(this, c, t); };

  build_ = named(new QPushButton(QStringLiteral("&Rakenna")), "BBtnRakenna", QStringLiteral("Rakenna"));
  build_->setToolTip(QStringLiteral("Rakennetaan asiakasrekisterien yhdistämiseen tarvittavat tiedot"));
  merge_ = named(new QPushButton(QStringLiteral("&Yhdistä")), "BBtnYhdista", QStringLiteral("Yhdistä"));
  merge_->setToolTip(QStringLiteral("Yhdistetään asiakasrekisterin annettujen ohjeiden mukaan"));
  close_ = named(new QPushButton(QStringLiteral("&Sulje")), "BBtnSulje", QStringLiteral("Sulje"));
  auto *tools = new QHBoxLayout;
  for (QPushButton *b : {build_, merge_, close_}) tools->addWidget(b);
  if (!toPorvali) {
    auto *names = named(new QGroupBox(QStringLiteral("Nimi")), "RGNimi", QStringLiteral("Nimi"));
    lastFirst_ = named(new QRadioButton(QStringLiteral("&Sukunimi + etunimi")), "RBSukunimiEtunimi",
                       QStringLiteral("Sukunimi + etunimi"));
    firstLast_ = named(new QRadioButton(QStringLiteral("&Etunimi + sukunimi")), "RBEtunimiSukunimi",
                       QStringLiteral("Etunimi + sukunimi"));
    // One choice is set from the start, so merge() finds a name order even if the user touches
    // neither button. Towards Porvali the buttons are not made and both pointers stay null.
    lastFirst_->setChecked(true);
    auto *row = new QHBoxLayout(names);
    row->addWidget(lastFirst_);
    row->addWidget(firstLast_);
    tools->addSpacing(16);
    tools->addWidget(names);
  }
  tools->addStretch();

  model_ = new MergeRowsModel(core_, toPorvali, this);
  // showError is looked up when an edit is refused, not now, so a replacement set after
  // construction is used here as well.
  model_->refused = [this](const QString &t) { showError(t, QStringLiteral("Virhe!")); };
  grid_ = named(new QTableView, "DBGrid", QStringLiteral("Asiakkaat"));
  grid_->setModel(model_);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->verticalHeader()->setDefaultSectionSize(22);
  grid_->horizontalHeader()->setStretchLastSection(true);
  status_ = named(new QLabel, "LblTila", QStringLiteral("Tila"));

  auto *layout = new QVBoxLayout(this);
  layout->addLayout(tools);
  layout->addWidget(grid_, 1);
  layout->addWidget(status_);

  connect(build_, &QPushButton::clicked, this, &MergeWindow::build);
  connect(merge_, &QPushButton::clicked, this, &MergeWindow::merge);
  connect(close_, &QPushButton::clicked, this, &MergeWindow::closeRequested);

  // A build left from before is shown and can be merged.
  qint64 rows = 0;
  try {
    // If the count cannot be read, rows stays 0 and the window still opens, with an empty grid and
    // merging switched off.
    rows = core_.workRows();
  } catch (const db::DbError &) {
  }
  merge_->setEnabled(rows > 0);
  if (rows > 0) showRows();
  resize(1000, 560);

  connect(job_, &admin::BackgroundJob::progressed, this, [this](int percent, const QString &info) {
    // A progress report may arrive when the meter is already gone, for example after closeEvent()
    // has removed it.
    if (!bar_) return;
    // The bar itself is hidden during renumbering, while the caption goes on telling what is being
    // done.
    bar_->PBarVisible = info != merge::kRenumbering;
    bar_->setInfo1Caption(info);
    bar_->setPosition(percent);
  });
  connect(job_, &admin::BackgroundJob::finished, this, &MergeWindow::ended);
}

void MergeWindow::closeEvent(QCloseEvent *e) {
  if (job_->stopAndWait()) finishProgress();  // the step's transaction is rolled back: nothing of it stays
  QWidget::closeEvent(e);
}

void MergeWindow::remind() {
  // Also called after each successful build, through the callback that build() leaves for ended().
  if (toPorvali_) inform(merge::CustomerMerge::counterReminder(), QStringLiteral("Tarkista parametrit!"));
}

QString MergeWindow::dataFolder() const { return QDir(terapoFolder_).filePath(QStringLiteral("DATA")); }

QString MergeWindow::statusText() const { return status_->text(); }

void MergeWindow::showProgress() {
  // Only one meter exists at a time; deleting a null pointer does nothing, so the first call needs
  // no test.
  delete bar_;
  bar_ = new ProgressMeter(this);
  bar_->Info2Caption = QStringLiteral("Tämä saattaa kestää useita minuutteja...");
  connect(bar_, &ProgressMeter::abortRequested, job_, &admin::BackgroundJob::requestStop);
  bar_->show();
}

// The core's steps run on the worker with a connection of its own, each in
// its transaction as before; an abort is seen at the step's next report.
void MergeWindow::runStep(Work work, std::function<void()> succeeded, std::function<void(bool ok)> after) {
  if (job_->running()) return;
  // The worker's function takes copies of the user id and the work, so it does not read this
  // window's members from another thread.
  const QString userId = userId_;
  const bool started = job_->start(db_, [userId, work](db::Database &db, admin::JobControl &control) {
    merge::CustomerMerge core(db, userId);
    work(core, [&control](const QString &info, qint64 done, qint64 total) {
      // Multiplied before dividing, in 64 bits: 250 of 1000 gives 25. A total of 0 reports 0 and
      // avoids a division by zero. The answer of report() is passed back to the core as the
      // progress function's result.
      return control.report(total > 0 ? int(done * 100 / total) : 0, info);
    });
  });
  if (!started) return;
  // Kept only once the step has started, so a start that failed changes neither the callbacks nor
  // the buttons.
  succeeded_ = std::move(succeeded);
  after_ = std::move(after);
  build_->setEnabled(false);
  merge_->setEnabled(false);
  grid_->setEnabled(false);  // no edits of the work table while a step rewrites it
  showProgress();
}

void MergeWindow::ended() {
  bool ok = false;
  try {
    // The worker's exception is thrown again here, so one set of handlers covers both a failed
    // step and an error raised while its result is shown.
    if (job_->error()) std::rethrow_exception(job_->error());
    // The meter goes before the result is shown, because succeeded_ may open message boxes.
    finishProgress();
    if (succeeded_) succeeded_();
    ok = true;
  } catch (const merge::MergeAborted &) {
    status_->setText(QStringLiteral("Keskeytetty; mitään ei muutettu."));
  } catch (const merge::MergeNotAllowed &e) {
    showError(e.text, QStringLiteral("Virhe!"));
  } catch (const merge::MergeRefused &e) {
    showError(e.text, QStringLiteral("Virhe!"));
  } catch (const db::DbError &e) {
    showError(e.text(), QStringLiteral("Virhe!"));
  } catch (const std::exception &e) {
    showError(QString::fromUtf8(e.what()), QStringLiteral("Virhe!"));
  }
  // Needed for the paths that threw before the first call; after a success it finds bar_ null and
  // does nothing.
  finishProgress();
  grid_->setEnabled(true);
  // The rows are read again before after_ runs, since the callback of build() decides on the merge
  // button by the row count.
  showRows();
  if (after_) after_(ok);
}

void MergeWindow::finishProgress() {
  delete bar_;
  bar_ = nullptr;
}

void MergeWindow::showRows() {
  try {
    model_->reload();
  } catch (const db::DbError &e) {
    showError(e.text(), QStringLiteral("Virhe!"));
  }
  grid_->resizeColumnsToContents();
}

void MergeWindow::build() {
  // Shared between the worker, which fills it, and the callback, which reads it after the step has
  // ended; build() itself has returned long before.
  auto result = std::make_shared<merge::BuildResult>();
  const bool toPorvali = toPorvali_;
  const QString folder = dataFolder();
  runStep(
      [=](merge::CustomerMerge &core, const merge::MergeProgress &progress) {
        *result = toPorvali ? core.buildFromTerapo(folder, progress) : core.buildForTerapo(progress);
      },
      [this, result] {
        const merge::BuildResult &r = *result;
        // A build can succeed and still have messages; each is shown in a box of its own before
        // the status line is set.
        for (const QString &m : r.messages) showError(m, QStringLiteral("Virhe!"));
        status_->setText(toPorvali_ ? QStringLiteral("Terapon asiakkaita %1, Porvalin asiakkaita %2, samoja %3.")
                                          .arg(r.terapoRows)
                                          .arg(r.copiedRows)
                                          .arg(r.matched)
                                    : QStringLiteral("Porvalin asiakkaita %1.").arg(r.copiedRows));
      },
      [this](bool built) {
        build_->setEnabled(true);
        // After a failed or aborted build, merging stays possible if the reloaded work table still
        // has rows.
        merge_->setEnabled(built || model_->rowCount() > 0);
        if (built) remind();
      });
}

void MergeWindow::merge() {
  auto merged = std::make_shared<merge::MergeResult>();
  auto written = std::make_shared<merge::WriteResult>();
  const bool toPorvali = toPorvali_;
  const QString folder = dataFolder();
  // firstLast_ is null towards Porvali, so the pointer is tested first; the order is then
  // LastFirst and is not used.
  const merge::NameOrder order = firstLast_ && firstLast_->isChecked() ? merge::NameOrder::FirstLast
                                                                       : merge::NameOrder::LastFirst;
  runStep(
      [=](merge::CustomerMerge &core, const merge::MergeProgress &progress) {
        // Only one of the two results is filled, and the callback below picks it by the same
        // direction.
        if (toPorvali) *merged = core.mergeIntoPorvali(progress);
        else *written = core.writeTerapoFiles(folder, order, progress);
      },
      [this, merged, written] {
        if (toPorvali_) {
          status_->setText(
              QStringLiteral("Yhdistetty: asiakkaita %1, uusia asiakasnumeroita %2, numeroita vaihdettu %3 riviltä.")
                  .arg(merged->customers)
                  .arg(merged->newNumbers)
                  .arg(merged->renumbered));
        } else {
          status_->setText(
              QStringLiteral("Kirjoitettu %1 asiakasta, ohitettu %2.").arg(written->written).arg(written->skipped.size()));
          // The box lists at most 20 customers, while the status line gives the full count: with
          // 35 skipped it says 35.
          if (!written->skipped.isEmpty())
            inform(written->skipped.mid(0, 20).join(QLatin1Char('\n')), QStringLiteral("Ohitetut asiakkaat"));
        }
      },
      [this](bool ok) {
        // After a merge both buttons stay off until the window is opened anew.
        build_->setEnabled(!ok);
        // When the merge failed or was aborted, both buttons come back so that it can be tried
        // again.
        merge_->setEnabled(!ok);
      });
}

}  // namespace porvali
