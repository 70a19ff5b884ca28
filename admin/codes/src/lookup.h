#pragma once
// Lookup dialogs over the shared tables: a searchable list over one table
// (TLookUpDlg), a master list with its detail rows (TDBMDHaku), a whole code
// table loaded into lists (TDBKoodisto) and a grid that reports right clicks.
// Table and field names come from the program; the search text is a bound value.
#include <QDialog>
#include <QObject>
#include <QStringList>
#include <QTableView>
#include <optional>

#include "lookupquery.h"
#include "table.h"

class QGroupBox;
class QLineEdit;
class QRadioButton;

namespace porvali {

// A grid over a row model (rows are read as the user scrolls) that also
// reports right clicks.
class TDBMouseGrid : public QTableView {
  Q_OBJECT
 public:
  explicit TDBMouseGrid(QWidget *parent = nullptr);
  int rowCount() const { return model() ? model()->rowCount() : 0; }
  QString text(int row, int column) const;
  QString headerText(int column) const;
  int currentRow() const { return currentIndex().isValid() ? currentIndex().row() : -1; }
  void setCurrentCell(int row, int column);
 signals:
  void rightMouseClick(const QPoint &pos);

 protected:
  void mouseReleaseEvent(QMouseEvent *e) override;
};

class TLookUpForm;

class TLookUpDlg : public QObject {
  Q_OBJECT
 public:
  explicit TLookUpDlg(QObject *parent = nullptr);
  ~TLookUpDlg() override;

  db::Database *Database = nullptr;
  QString TableName;
  QString LookupField;
  QString LookupDisplay;  // fields shown, separated by ";"
  QStringList Headers;     // used only when the count matches LookupDisplay
  QStringList IndexList;   // one index field list per order
  QStringList RGNameList;
  QString RGCaption = QStringLiteral("Järjestys");
  int KeyIndex = 0;
  QStringList KeyRangeFldList, KeyRangeValList;
  QStringList RetFldList, RetValList;
  QString FormCaption = QStringLiteral("Tietokantahaku");
  int FormHeight = 370, FormWidth = 342, RGLeft = 222, RGWidth = 110;
  bool EnableHaku = true;
  bool Transliterate = false;
  QString Value;

  // Shows the dialog modally; true when a value was chosen.
  bool Execute(QWidget *parent = nullptr);
  // The two halves of Execute, for windows and tests that drive the form.
  TLookUpForm *open(QWidget *parent = nullptr);
  bool finish(bool accepted);
  TLookUpForm *form() const { return form_; }

 protected:
  virtual TLookUpForm *makeForm(QWidget *parent);
  TLookUpForm *form_ = nullptr;
};

// The customer look-up that every window opens ("Asiakkaan haku": number, name and
// address, by number or by name, name first). The chosen number is `Value` (stored form).
void SetUpCustomerLookUp(TLookUpDlg &dlg, db::Database &db);

// The master/detail variant: customers with their cards, for example.
class TDBMDHaku : public TLookUpDlg {
  Q_OBJECT
 public:
  explicit TDBMDHaku(QObject *parent = nullptr);
  QString MasterTableName, DetailTableName;
  QString IndexFieldNames;  // detail index whose leading fields take the master fields
  QString MasterFields;     // master fields, ";"-separated
  QString ValueFld;         // detail field returned
  QStringList MasterHeaders, DetailHeaders;  // "field;title" entries

 protected:
  TLookUpForm *makeForm(QWidget *parent) override;
};

class TLookUpForm : public QDialog {
  Q_OBJECT
 public:
  TLookUpForm(TLookUpDlg &dlg, QWidget *parent);
  void setup();
  QLineEdit *searchBox() const { return search_; }
  QGroupBox *orderGroup() const { return orders_; }
  TDBMouseGrid *grid() const { return grid_; }
  TDBMouseGrid *detailGrid() const { return detail_; }
  void setOrder(int index);
  int order() const { return order_; }
  // The row chosen (current row of the grid that returns the value).
  std::optional<db::Row> chosenRow() const;
  QString chosenValue() const;

 protected:
  bool eventFilter(QObject *o, QEvent *e) override;

 private:
  void search();
  void showDetail();
  QStringList indexFields() const;
  LookupQuery query() const;
  const QString &searchTable() const;

  TLookUpDlg &dlg_;
  TDBMDHaku *md_;
  QLineEdit *search_;
  QGroupBox *orders_;
  QList<QRadioButton *> orderButtons_;
  TDBMouseGrid *grid_, *detail_ = nullptr;
  RowTableModel *rows_ = nullptr, *detailRows_ = nullptr;
  int order_ = 0;
};

// A code table loaded into three lists (code, description, third field).
class TDBKoodisto {
 public:
  db::Database *Database = nullptr;
  QString TableName, IndexFieldNames;
  int FldCount = 2;
  bool Transliterate = false;
  QStringList RetVal0List, RetVal1List, RetVal2List;
  bool Execute();
};

// A field's value as shown in a grid.
inline QString shownValue(const db::Row &row, const QString &field) { return ShownFieldValue(row, field); }

}  // namespace porvali
