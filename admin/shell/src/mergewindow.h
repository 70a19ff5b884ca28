#pragma once
// "Asiakasrekisterien yhdistäminen": the customer register merge with the
// physiotherapy program in either direction, over the merge core. "&Rakenna"
// fills the work table and proposes; the grid shows the proposal for checking
// and correcting; "&Yhdistä" merges as proposed.
#include <QAbstractTableModel>
#include <QWidget>
#include <functional>

#include "backgroundjob.h"
#include "customermerge.h"

class QCloseEvent;
class QLabel;
class QPushButton;
class QRadioButton;
class QTableView;

namespace porvali {

namespace db {
class Database;
}

// The rows of the work table for the grid; edits go through the merge core.
class MergeRowsModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum class Column {
    Name,
    Street1,
    Street2,
    PostCode,
    PostOffice,
    AsNo,
    TerAsNo,
    NewNumber,
    Phone,
    Born,
    Sex,
    Note1,
    Note2
  };
  MergeRowsModel(merge::CustomerMerge &core, bool toPorvali, QObject *parent = nullptr);

  void reload();
  // Shown when an edit is refused.
  std::function<void(const QString &text)> refused;

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;
  bool setData(const QModelIndex &index, const QVariant &value, int role) override;
  Column column(int section) const { return columns_[section]; }

 private:
  merge::CustomerMerge &core_;
  bool toPorvali_;
  QList<Column> columns_;
  QList<merge::GridRow> rows_;
};

class MergeWindow : public QWidget {
  Q_OBJECT
 public:
  // `toPorvali`: Terapo -> Porvali, else Porvali -> Terapo. `terapoFolder`:
  // the setting Directory/Terapo; the files lie in its sub-folder DATA.
  MergeWindow(db::Database &db, QString userId, QString terapoFolder, bool toPorvali, QWidget *parent = nullptr);

  // Message boxes; replaceable so that tests and the walkthrough answer.
  std::function<void(const QString &text, const QString &caption)> inform;
  std::function<void(const QString &text, const QString &caption)> showError;

  // The reminder about the AsiNo counter (Terapo -> Porvali), on opening.
  void remind();
  // "&Rakenna" and "&Yhdistä": the step starts on a worker and these return
  // at once; the window shows the outcome when job().finished() comes.
  void build();
  void merge();
  bool running() const { return job_->running(); }
  // The step in the background (tests hold its worker through workerHook).
  admin::BackgroundJob &job() { return *job_; }
  class ProgressMeter *progressBar() const {
    return bar_;
  }

  QPushButton *buildButton() const { return build_; }
  QPushButton *mergeButton() const { return merge_; }
  QTableView *grid() const { return grid_; }
  MergeRowsModel *rows() const { return model_; }
  QRadioButton *firstNameFirst() const { return firstLast_; }
  QString statusText() const;

 signals:
  void closeRequested();

 protected:
  // A step still going is aborted (nothing of it stays) and waited for.
  void closeEvent(QCloseEvent *e) override;

 private:
  // A step of the core on the worker's own connection, with the progress it reports.
  using Work = std::function<void(merge::CustomerMerge &core, const merge::MergeProgress &progress)>;
  // Starts `work`; on the window's thread afterwards `succeeded` shows what
  // it did (when it threw nothing) and `after` sets the buttons.
  void runStep(Work work, std::function<void()> succeeded, std::function<void(bool ok)> after);
  void ended();
  void showProgress();
  void finishProgress();
  void showRows();
  QString dataFolder() const;

  db::Database &db_;
  merge::CustomerMerge core_;
  QString userId_;
  admin::BackgroundJob *job_;
  std::function<void()> succeeded_;
  std::function<void(bool ok)> after_;
  QString terapoFolder_;
  bool toPorvali_;
  MergeRowsModel *model_;
  QTableView *grid_;
  QPushButton *build_, *merge_, *close_;
  QRadioButton *lastFirst_ = nullptr, *firstLast_ = nullptr;
  QLabel *status_;
  class ProgressMeter *bar_ = nullptr;
};

}  // namespace porvali
