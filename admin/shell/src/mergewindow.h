#pragma once
// "Asiakasrekisterien yhdistäminen": the customer register merge with the
// physiotherapy program in either direction, over the merge core. "&Rakenna"
// fills the work table and proposes; the grid shows the proposal for checking
// and correcting; "&Yhdistä" merges as proposed.
#include <QAbstractTableModel>
#include <QWidget>
#include <functional>

#include "customermerge.h"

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
  enum class Column { Name, Street1, Street2, PostCode, PostOffice, AsNo, TerAsNo, NewNumber, Phone, Born, Sex, Note1, Note2 };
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
  void build();
  void merge();

  QPushButton *buildButton() const { return build_; }
  QPushButton *mergeButton() const { return merge_; }
  QTableView *grid() const { return grid_; }
  MergeRowsModel *rows() const { return model_; }
  QRadioButton *firstNameFirst() const { return firstLast_; }
  QString statusText() const;

 signals:
  void closeRequested();

 private:
  merge::MergeProgress progress();
  void finishProgress();
  void showRows();
  QString dataFolder() const;

  merge::CustomerMerge core_;
  QString terapoFolder_;
  bool toPorvali_;
  MergeRowsModel *model_;
  QTableView *grid_;
  QPushButton *build_, *merge_, *close_;
  QRadioButton *lastFirst_ = nullptr, *firstLast_ = nullptr;
  QLabel *status_;
  class TPBar *bar_ = nullptr;
};

}  // namespace porvali
