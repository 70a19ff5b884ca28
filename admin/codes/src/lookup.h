#pragma once
// Lookup dialogs over the shared tables: a searchable list over one table or
// a master list with its detail rows (LookUpDialog), a whole code
// table loaded into lists (CodeTable) and a grid that reports right clicks.
// Table and field names come from the program; the search text is a bound value.
#include <QDialog>
#include <QObject>
#include <QPointer>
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
// reports right clicks. Over rows read page by page (RowTableModel) Ctrl+End
// jumps to the last row without reading the rows between, Ctrl+Home back to
// the first, and scrolling up from the end reads the earlier rows.
class RowGrid : public QTableView {
  Q_OBJECT
 public:
  explicit RowGrid(QWidget *parent = nullptr);
  int rowCount() const { return model() ? model()->rowCount() : 0; }
  QString text(int row, int column) const;
  QString headerText(int column) const;
  int currentRow() const { return currentIndex().isValid() ? currentIndex().row() : -1; }
  void setCurrentCell(int row, int column);
 signals:
  void rightMouseClick(const QPoint &pos);

 protected:
  void mouseReleaseEvent(QMouseEvent *e) override;
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  void verticalScrollbarValueChanged(int value) override;

 private:
  RowTableModel *rows() const;
  // Reads the page before the first row held, keeping the rows in sight where they were.
  void fetchEarlier();
};

class LookUpWindow;

// A column of a look-up grid; without a title the field's name is shown.
struct LookUpColumn {
  QString field, title;
};

// Everything a look-up shows and returns, set up in one place.
struct LookUpSetup {
  db::Database *database = nullptr;
  QString caption = QStringLiteral("Tietokantahaku");
  QString table;
  QString valueField;           // the chosen row's value
  QList<LookUpColumn> columns;  // the grid's columns (the master grid's, with a detail)
  QList<QStringList> orders;    // the index fields of each order
  QStringList orderNames;       // the order buttons; "N&umero" and "&Nimi" when none
  QString orderCaption = QStringLiteral("Järjestys");
  int order = 0;                               // the order chosen first; after a look-up, the one used last
  QStringList keyRangeFields, keyRangeValues;  // leading key fields held to values
  QStringList returnFields;                    // fields whose values the chosen row also returns
  bool search = true;                          // the search box and the order buttons are shown
  int width = 342, height = 370, orderWidth = 110;

  // A master/detail look-up: the rows of `table` for the current master row;
  // the value and the return fields come from the detail row.
  struct Detail {
    QString table;
    QStringList indexFields;  // a detail index whose leading fields take the master fields
    QStringList masterFields;
    QString valueField;
    QList<LookUpColumn> columns;
  };
  std::optional<Detail> detail;
};

// A look-up dialog over one table (or a master table and its detail rows).
// The form it opens is a child of the parent widget given; the dialog deletes
// it when done and watches it meanwhile, so a parent that goes first takes the
// form with it.
class LookUpDialog : public QObject {
  Q_OBJECT
 public:
  explicit LookUpDialog(LookUpSetup setup = {}, QObject *parent = nullptr);
  ~LookUpDialog() override;

  LookUpSetup &setup() { return setup_; }
  const LookUpSetup &setup() const { return setup_; }

  // Shows the dialog modally; true when a value was chosen.
  bool execute(QWidget *parent = nullptr);
  // The two halves of execute, for windows and tests that drive the form.
  LookUpWindow *open(QWidget *parent = nullptr);
  bool finish(bool accepted);
  LookUpWindow *form() const { return form_; }

  // The chosen value, empty when none was chosen.
  const QString &value() const { return value_; }
  // The return fields' values of the row current at the end, in their order
  // (empty for a field the table lacks).
  const QStringList &returnValues() const { return returnValues_; }
  QString returnValue(int i) const { return returnValues_.value(i); }

 private:
  void closeForm();

  LookUpSetup setup_;
  QPointer<LookUpWindow> form_;
  QString value_;
  QStringList returnValues_;
};

// The customer look-up that every window opens ("Asiakkaan haku": number, name and
// address, by number or by name, name first). The chosen number is the value (stored form).
LookUpSetup CustomerLookUp(db::Database &db);
// Customers with their cards: a card of the current customer is chosen, its
// `valueField` (KorttiNro or KorttiLyh) is the value.
LookUpSetup CardLookUp(db::Database &db, const QString &valueField);
// The users by their id ("Käyttäjän haku."); returns Tunnus and Nimi.
LookUpSetup UserLookUp(db::Database &db);

class LookUpWindow : public QDialog {
  Q_OBJECT
 public:
  LookUpWindow(const LookUpSetup &setup, QWidget *parent);
  void setup();
  QLineEdit *searchBox() const { return search_; }
  QGroupBox *orderGroup() const { return orders_; }
  RowGrid *grid() const { return grid_; }
  RowGrid *detailGrid() const { return detail_; }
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

  const LookUpSetup setup_;  // its own copy: the form may outlive its dialog until deleted
  const LookUpSetup::Detail *md_;
  QLineEdit *search_;
  QGroupBox *orders_;
  QList<QRadioButton *> orderButtons_;
  RowGrid *grid_, *detail_ = nullptr;
  RowTableModel *rows_ = nullptr, *detailRows_ = nullptr;
  int order_ = 0;
};

// A code table loaded into three lists (code, description, third field).
class CodeTable {
 public:
  db::Database *Database = nullptr;
  QString TableName, IndexFieldNames;
  int FldCount = 2;
  bool Transliterate = false;
  QStringList RetVal0List, RetVal1List, RetVal2List;
  bool execute();
};

// A field's value as shown in a grid.
inline QString shownValue(const db::Row &row, const QString &field) { return ShownFieldValue(row, field); }

}  // namespace porvali
