/*
 * Builds the customer window: the basic data in two columns beside a tree of classes, then tab
 * pages for the rows that belong to one customer. A change of record reaches customerChanged(),
 * which hands the new number to the rows pages and clears the list of visits. Each rows page lists
 * its customer's rows, fetches one into its form and saves it together with the copy first
 * fetched, so that a change made elsewhere is noticed. The window sets the differences between
 * those pages through hooks such as beforeSave and listRows. The ticks live in one Classification
 * shared with the record editor, and the tree is only a picture of it.
 */
#include "customerwindow.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include "clock.h"
#include "finnishnumber.h"
#include "lastcard.h"
#include "localize.h"
#include "lookup.h"
#include "msgdialog.h"
#include "values.h"

namespace porvali {

namespace {

// For literals with letters such as ä and ö, which the source holds as UTF-8. L() reads one byte
// as one character, so it suits plain ASCII only: "ä" passed through it would come out as two
// characters.
QString S(const char *utf8) { return QString::fromUtf8(utf8); }
QString L(const char *latin) { return QString::fromLatin1(latin); }

// Shown to the minute: a DateTime field that goes through show() and collect() carries no seconds
// unless the user types them.
const QString kDateTimeShown = QStringLiteral("d.M.yyyy hh:mm");

// Tries the forms in order, and the first that fits the whole text wins. "5.3.2024 9:07" fits the
// first; "5.3.2024" fails the first two and gives midnight of that day. Empty text fits none and
// gives an invalid time, which collect() stores as null.
QDateTime readDateTime(const QString &text) {
  for (const char *form : {"d.M.yyyy h:mm", "d.M.yyyy h:mm:ss", "d.M.yyyy"}) {
    const QDateTime t = QDateTime::fromString(text.trimmed(), QString::fromLatin1(form));
    if (t.isValid()) return t;
  }
  return {};
}

// Selects whole rows and allows no editing in the cells. Sorting stays off, and must: loadRow()
// uses the row number of the table as an index into listed_.
QTableWidget *makeList(const QStringList &headers, QWidget *parent) {
  auto *list = new QTableWidget(0, int(headers.size()), parent);
  list->setHorizontalHeaderLabels(headers);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->verticalHeader()->hide();
  list->horizontalHeader()->setStretchLastSection(true);
  return list;
}

// The row must exist already, so callers set the row count first. Cells beyond the last column are
// dropped. setItem() deletes the item it replaces, so a list can be refilled without clearing it.
void setCells(QTableWidget *list, int row, const QStringList &cells) {
  for (int c = 0; c < cells.size() && c < list->columnCount(); ++c) list->setItem(row, c, new QTableWidgetItem(cells[c]));
}

// Contact person numbers (YHNo) are stored right-aligned in 6.
void storeContactPersonNumber(db::Row &row) {
  // The form shows the number without its padding, so it is put back before the row is stored. A
  // field left empty bypasses storedNumber() and stays empty.
  const QString no = row.text(QStringLiteral("YHNo")).trimmed();
  row.set(QStringLiteral("YHNo"), no.isEmpty() ? QString() : db::storedNumber(no, 6));
}

}  // namespace

// ---------------------------------------------------------------- a page of numbered rows

CustomerRowsPage::CustomerRowsPage(db::Database &db, CustomerRowsDef def, QList<Field> fields, QStringList headers,
                                   std::function<QStringList(const db::Row &)> cells, QWidget *parent)
    : QWidget(parent), db_(db), rows_(db, std::move(def)), spec_(std::move(fields)), cells_(std::move(cells)) {
  // These defaults can be replaced by the owner after construction, as the contacts page does with
  // listRows. proposeNew and beforeSave get no default here and are tested before each call. A
  // hook that affects the list has to be in place before setCustomer() fills it.
  listRows = [this](const QString &customer) { return rows_.rows(customer); };
  confirm = [this](const QString &q) { return ShowMessageDialog(q, this); };
  inform = [this](const QString &t) {
    AppMessage(t, window()->windowTitle(), QMessageBox::Information, QMessageBox::Ok, this);
  };

  auto *layout = new QHBoxLayout(this);
  list_ = makeList(headers, this);
  list_->setAccessibleName(headers.value(0));
  list_->setMinimumWidth(360);
  layout->addWidget(list_, 2);
  connect(list_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { loadRow(row); });

  auto *side = new QVBoxLayout;
  bar_ = new QHBoxLayout;
  // The object name made here is the key by which button() finds each button, so the connections
  // and enableButtons() depend on these exact words.
  for (const char *name : {"Uusi", "Talleta", "Poista"}) {
    auto *b = new QPushButton(L(name), this);
    b->setObjectName(QStringLiteral("BBtn") + L(name));
    // Inside a dialog, an auto-default button would be pressed by Enter in a text field.
    b->setAutoDefault(false);
    bar_->addWidget(b);
  }
  bar_->addStretch();
  side->addLayout(bar_);
  connect(button(QStringLiteral("Uusi")), &QPushButton::clicked, this, &CustomerRowsPage::newRow);
  connect(button(QStringLiteral("Talleta")), &QPushButton::clicked, this, &CustomerRowsPage::save);
  connect(button(QStringLiteral("Poista")), &QPushButton::clicked, this, &CustomerRowsPage::remove);

  form_ = new QFormLayout;
  auto *number = new QLineEdit(this);
  number->setObjectName(QStringLiteral("EdtNumero"));
  number->setReadOnly(true);
  SetReadOnlyLook(number, true);
  number->setMaximumWidth(90);
  number->setAccessibleName(QStringLiteral("Numero"));
  auto *numberLabel = new QLabel(QStringLiteral("Numero"), this);
  numberLabel->setBuddy(number);
  form_->addRow(numberLabel, number);
  // The number sits under the empty key, outside spec_. setValue(QString(), ...) can reach it,
  // while the loops over spec_, collect() among them, pass it by.
  fields_.insert(QString(), number);
  const db::TableDef *table = db::findTable(rows_.def().table);
  for (const Field &f : spec_) {
    QWidget *w = nullptr;
    if (f.kind == Field::Memo) {
      auto *memo = new QPlainTextEdit(this);
      memo->setMinimumHeight(90);
      w = memo;
    } else if (f.kind == Field::Choice) {
      auto *combo = new QComboBox(this);
      combo->addItems(f.choices);
      w = combo;
    } else {
      auto *edit = new QLineEdit(this);
      const db::FieldDef *col = table->field(f.column);
      // Typing stops at the length of the database column. A column without a length, or one not
      // found in the table, leaves Qt's own limit in force.
      if (f.kind == Field::Text && col && col->length > 0) edit->setMaxLength(col->length);
      if (f.kind == Field::DateTime) edit->setPlaceholderText(QStringLiteral("pp.kk.vvvv hh:mm"));
      if (f.kind == Field::ReadOnly) {
        edit->setReadOnly(true);
        SetReadOnlyLook(edit, true);
      }
      w = edit;
    }
    w->setObjectName(QStringLiteral("Edt") + f.column);
    // The ampersand marks the shortcut letter in the label and would be noise in a name read
    // aloud.
    w->setAccessibleName(QString(f.label).remove(QLatin1Char('&')));
    auto *label = new QLabel(f.label, this);
    label->setBuddy(w);
    // Each editor gets a small row widget of its own, so that addPicker() can later append a
    // button beside it without touching the form layout. shown_ finds that widget by column.
    auto *holder = new QWidget(this);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(w);
    form_->addRow(label, holder);
    fields_.insert(f.column, w);
    shown_.insert(f.column, holder);
  }
  side->addLayout(form_);
  side->addStretch();
  layout->addLayout(side, 3);
  enableButtons();
}

// Searches the children by object name and gives null when there is none. Picker buttons are named
// "BBtnHae" plus the column, so the one for YHNo is found as "HaeYHNo".
QPushButton *CustomerRowsPage::button(const QString &name) const {
  return findChild<QPushButton *>(QStringLiteral("BBtn") + name);
}

// The column must be one of the fields given to the constructor, since its row widget is used
// without a test. The callback gets no arguments; it writes its result back through setValue().
QPushButton *CustomerRowsPage::addPicker(const QString &column, const QString &caption, std::function<void()> pick) {
  auto *b = new QPushButton(QStringLiteral("..."), this);
  b->setObjectName(QStringLiteral("BBtnHae") + column);
  b->setToolTip(caption);
  b->setAccessibleName(caption);
  // Follows the font: the width of the three dots plus 24 pixels for the frame.
  b->setFixedWidth(b->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
  b->setAutoDefault(false);
  qobject_cast<QHBoxLayout *>(shown_.value(column)->layout())->addWidget(b);
  connect(b, &QPushButton::clicked, this, std::move(pick));
  return b;
}

// A choice is returned as its index in text form, so the second entry gives "1"; collect() turns
// that back into a number. An unknown column gives an empty string.
QString CustomerRowsPage::value(const QString &column) const {
  QWidget *w = fields_.value(column);
  if (auto *e = qobject_cast<QLineEdit *>(w)) return e->text();
  if (auto *m = qobject_cast<QPlainTextEdit *>(w)) return m->toPlainText();
  if (auto *c = qobject_cast<QComboBox *>(w)) return QString::number(c->currentIndex());
  return {};
}

// For a choice the text has to be an index. Empty text converts to 0, so clearing the form selects
// the first entry instead of leaving the box blank.
void CustomerRowsPage::setValue(const QString &column, const QString &text) {
  QWidget *w = fields_.value(column);
  if (auto *e = qobject_cast<QLineEdit *>(w)) e->setText(text);
  else if (auto *m = qobject_cast<QPlainTextEdit *>(w)) m->setPlainText(text);
  else if (auto *c = qobject_cast<QComboBox *>(w)) c->setCurrentIndex(text.toInt());
}

// Also called with the customer already shown, as remove() does, to empty the form and read the
// list again. Dropping both the fetched row and the number matters: save() would otherwise write
// to a row of the previous customer.
void CustomerRowsPage::setCustomer(const QString &customer) {
  customer_ = customer;
  fetched_.reset();
  number_.clear();
  for (const Field &f : spec_) setValue(f.column, QString());
  setValue(QString(), QString());
  fillList();
}

// Keeps listed_ and the table in step, row for row, as loadRow() needs. Without a customer no
// query is made and the list is emptied.
void CustomerRowsPage::fillList() {
  listed_ = customer_.isEmpty() ? QList<db::Row>() : listRows(customer_);
  list_->setRowCount(int(listed_.size()));
  for (int i = 0; i < listed_.size(); ++i) setCells(list_, i, cells_(listed_[i]));
  list_->resizeColumnsToContents();
  list_->resizeRowsToContents();
  enableButtons();
}

// Deleting needs a row that was read from the database; a proposal from newRow() has none. Call
// this after any change to customer_ or fetched_.
void CustomerRowsPage::enableButtons() {
  const bool any = !customer_.isEmpty();
  button(QStringLiteral("Uusi"))->setEnabled(any);
  button(QStringLiteral("Talleta"))->setEnabled(any);
  button(QStringLiteral("Poista"))->setEnabled(any && fetched_.has_value());
}

// The date test goes by the type of the column and not by the kind of field, so the read-only Aika
// of the memo page is formatted too. A choice is handled first because its box needs an index.
void CustomerRowsPage::show(const db::Row &row) {
  number_ = db::shownNumber(row.text(rows_.def().numberField));
  setValue(QString(), number_);
  for (const Field &f : spec_) {
    QString text;
    if (f.kind == Field::Choice) text = QString::number(row.toInt(f.column));
    else if (row.def().field(f.column)->type == db::FieldType::DateTime)
      text = row.isNull(f.column) ? QString() : row.dateTime(f.column).toString(kDateTimeShown);
    else if (f.column == QLatin1String("YHNo")) text = db::shownNumber(row.text(f.column));
    else text = row.text(f.column);
    setValue(f.column, text);
  }
}

// Read-only fields are skipped, so the row keeps the value it came with. Whatever such a column
// should hold for a new row must come from fresh() or from beforeSave.
void CustomerRowsPage::collect(db::Row &row) const {
  for (const Field &f : spec_) {
    if (f.kind == Field::ReadOnly) continue;
    const QString v = value(f.column);
    if (f.kind == Field::Choice) row.set(f.column, v.toInt());
    else if (f.kind == Field::DateTime) {
      const QDateTime t = readDateTime(v);
      row.set(f.column, t.isValid() ? QVariant(t) : QVariant());
    } else row.set(f.column, v);
  }
}

// Writes nothing to the table. The proposed row only fills the form and is then dropped; save()
// builds another one from fresh() and the fields. A proposed value in a column that has no
// editable field is therefore lost unless beforeSave sets it again.
void CustomerRowsPage::newRow() {
  if (customer_.isEmpty()) return;
  number_ = rows_.nextNumber(customer_);
  db::Row row = rows_.fresh(customer_, number_);
  if (proposeNew) proposeNew(row);
  fetched_.reset();
  show(row);
  enableButtons();
  // Focus goes to the first field that can be edited. On the memo page this passes over Aika and
  // KirjoittajaNimi and stops at YHNo.
  for (const Field &f : spec_)
    if (f.kind != Field::ReadOnly) {
      fields_.value(f.column)->setFocus();
      break;
    }
}

// Returns true only when the row was written. Failures are told through inform and leave the typed
// text in the form, so the user can try again.
bool CustomerRowsPage::save() {
  if (customer_.isEmpty()) {
    inform(Tr(QStringLiteral("MdiCUpdAsi.C05"), S("Asiakasnumero tyhjä!")));
    return false;
  }
  try {
    // No number means that the form was filled without pressing "Uusi" first; it is then saved as
    // a new row.
    if (number_.isEmpty()) number_ = rows_.nextNumber(customer_);
    // Starting from the fetched copy keeps the columns that have no field on the page. fetched_
    // itself stays untouched, because save() needs it as the state to compare with.
    db::Row row = fetched_ ? *fetched_ : rows_.fresh(customer_, number_);
    collect(row);
    // Has to come after collect(): the hook puts typed values into stored form and sets the
    // stamps, which collecting later would overwrite.
    if (beforeSave) beforeSave(row, fetched_);
    if (rows_.save(fetched_, row) != db::SaveResult::Saved) {
      inform(Tr(QStringLiteral("Gen.C01"), S("Tietuetta päivitetty muualta!")));
      return false;
    }
    // Read back so that the form shows what the table holds and the next save compares with the
    // row as it is now. With the old copy, a second save would look like a change made elsewhere.
    fetched_ = rows_.find(customer_, number_);
    if (fetched_) show(*fetched_);
    fillList();
    return true;
  } catch (const std::exception &e) {
    inform(QString::fromUtf8(e.what()));
    return false;
  }
}

void CustomerRowsPage::remove() {
  // The order of the tests matters: without a fetched row the question is not asked at all.
  if (!fetched_ || !confirm(deleteQuestion)) return;
  try {
    if (rows_.remove(*fetched_) != db::SaveResult::Saved) {
      inform(Tr(QStringLiteral("Gen.C01"), S("Tietuetta päivitetty muualta!")));
      return;
    }
  } catch (const std::exception &e) {
    inform(QString::fromUtf8(e.what()));
    return;
  }
  setCustomer(customer_);
}

void CustomerRowsPage::loadRow(int index) {
  if (index < 0 || index >= listed_.size()) return;
  // Read again: the list may be older than the row.
  fetched_ = rows_.find(customer_, db::shownNumber(listed_[index].text(rows_.def().numberField)));
  if (fetched_) show(*fetched_);
  enableButtons();
}

// ---------------------------------------------------------------- the classification chooser

ClassChooser::ClassChooser(const QList<CustomerClass> &classes, const QStringList &ticked, QWidget *parent)
    : QDialog(parent), classes_(classes), tree_(new QTreeWidget(this)) {
  setObjectName(QStringLiteral("frmLuokka"));
  setWindowTitle(S("Luokituksen valinta"));
  tree_->setObjectName(QStringLiteral("TreeValinnat"));
  tree_->setAccessibleName(S("Luokitus"));
  tree_->setHeaderHidden(true);
  auto *root = new QTreeWidgetItem(tree_, {Tr(QStringLiteral("frmLuokka.C01"), S("Valinnat"))});
  // With this flag a tick on the parent spreads to its children, and the parent's own box shows
  // whether all, some or none of them are ticked.
  root->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
  for (const CustomerClass &c : classes_) {
    auto *node = new QTreeWidgetItem(root, {c.text});
    node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
    for (const ClassItem &i : c.items) {
      auto *item = new QTreeWidgetItem(node, {i.text});
      // Class and item code together, in the same form as the entries of ticked: item 5 of class
      // 02 is "02;5". The item code alone would not do, as two classes may use the same one.
      item->setData(0, Qt::UserRole, c.code + QLatin1Char(';') + i.code);
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
      item->setCheckState(0, ticked.contains(c.code + QLatin1Char(';') + i.code) ? Qt::Checked : Qt::Unchecked);
    }
    // There are no items to derive a state from, so the box is given one of its own. A tick here
    // has no effect: the node carries no code and choice() drops it.
    if (c.items.isEmpty()) node->setCheckState(0, Qt::Unchecked);
  }
  tree_->expandAll();
  root->setHidden(classes_.isEmpty());  // no classes: nothing to choose
  auto *ok = new QPushButton(S("Hyväksy"), this);
  auto *cancel = new QPushButton(S("Keskeytä"), this);
  ok->setObjectName(QStringLiteral("BBtnHyvaksy"));
  cancel->setObjectName(QStringLiteral("BBtnKeskeyta"));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(tree_);
  layout->addLayout(buttons);
  resize(360, 420);
}

// Counts only nodes without children, since the state of a parent merely sums up its items. A
// class without items also counts as such a node but has no code; it adds an empty string, which
// is removed before the text is made.
QString ClassChooser::choice() const {
  QSet<QString> chosen;
  for (QTreeWidgetItemIterator it(tree_); *it; ++it)
    if ((*it)->childCount() == 0 && (*it)->checkState(0) == Qt::Checked)
      chosen.insert((*it)->data(0, Qt::UserRole).toString());
  chosen.remove(QString());
  return ClassChoiceText(classes_, chosen);
}

// ---------------------------------------------------------------- the window

CustomerWindow::CustomerWindow(db::Database &db, const Setup &setup, QWidget *parent)
    : CustomerWindow(db, setup, std::make_shared<Classification>(Classification::read(db)), parent) {}

// The base class is built first and copies the pointer, so the editor's register and the window
// share one Classification. The last initializer then moves the parameter away: the body must use
// classes_, not classes.
CustomerWindow::CustomerWindow(db::Database &db, const Setup &setup, std::shared_ptr<Classification> classes,
                               QWidget *parent)
    : RegisterWindow(std::make_unique<RecordEditor>(db, CustomerRegister(setup.context, classes)), parent),
      db_(db),
      setup_(setup),
      classes_(std::move(classes)) {
  buildBasicPage();
  if (setup.holderPage) {
    // Inside the card window: its own tool bar saves and searches.
    for (const char *name : {"Haku", "Talleta", "Uusi", "Poista", "Sulje", "Edellinen", "Seuraava"})
      if (QPushButton *b = button(QString::fromLatin1(name))) b->hide();
    newNumber_->setText(S("Seuraava vapaa asiakasnumero."));
  } else {
    // Not called inside the card window, so the page pointers stay unset there; customerChanged()
    // tests persons_ for this reason.
    buildPages();
  }
  connect(this, &RegisterWindow::refreshed, this, &CustomerWindow::customerChanged);
  // "&Uusi" (after the register's own clearing): the first page, ready for a new number.
  connect(button(QStringLiteral("Uusi")), &QPushButton::clicked, this, [this] {
    pages()->setCurrentIndex(0);
    if (newNumber_->isEnabled()) newNumber_->setFocus();
  });
  // Sets the starting state of the tabs, the ticks and the number button without waiting for a
  // signal. It must follow the building of the pages, which it reaches into.
  customerChanged();
}

// The basic data in two columns and the classification tree beside them.
void CustomerWindow::buildBasicPage() {
  QTabWidget *tabs = pages();
  QWidget *first = tabs->widget(0);
  // Removing a tab does not delete its page, so the form can be placed again in the new layout
  // below.
  tabs->removeTab(0);
  auto *form = qobject_cast<QFormLayout *>(first->layout());
  auto *second = new QWidget;
  auto *secondForm = new QFormLayout(second);
  secondForm->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
  const int split = 10;  // from the notes on
  // Takes the row at the same index each time, because the rows after it move up. With 14 rows
  // this runs four times and moves the old rows 10 to 13 in their order.
  while (form->rowCount() > split) {
    const QFormLayout::TakeRowResult r = form->takeRow(split);
    QWidget *label = r.labelItem ? r.labelItem->widget() : nullptr;
    QWidget *field = r.fieldItem ? r.fieldItem->widget() : nullptr;
    // takeRow() hands over the layout items but leaves the widgets alive. The widgets are picked
    // out first; the items then belong to this code and must be deleted.
    delete r.labelItem;
    delete r.fieldItem;
    if (label) secondForm->addRow(label, field);
    else secondForm->addRow(field);
  }
  newNumber_ = new QPushButton(S("Uusi asiakasnumero"), this);
  newNumber_->setObjectName(QStringLiteral("BBtnUusiNumero"));
  newNumber_->setAutoDefault(false);
  secondForm->addRow(newNumber_);
  connect(newNumber_, &QPushButton::clicked, this, &CustomerWindow::takeNewNumber);

  auto *page = new QWidget;
  auto *row = new QHBoxLayout(page);
  first->show();  // the tab page was hidden when its tab went
  row->addWidget(first, 0, Qt::AlignTop);
  row->addWidget(second, 0, Qt::AlignTop);
  // Sets tree_, whose parent is the group box placed on the page below, so it has to run before
  // the next two lines.
  buildTree();
  tree_->parentWidget()->setMaximumWidth(380);
  row->addWidget(tree_->parentWidget(), 1);
  // The basic data must stay at index 0: customerChanged() locks the tabs from 1 on and returns to
  // 0 when no customer is loaded.
  tabs->insertTab(0, page, S("Perustiedot"));
  tabs->setCurrentIndex(0);
}

void CustomerWindow::buildTree() {
  auto *box = new QGroupBox(S("Luokitus"));
  box->setObjectName(QStringLiteral("GrpLuokitus"));
  auto *layout = new QVBoxLayout(box);
  tree_ = new QTreeWidget(box);
  tree_->setObjectName(QStringLiteral("TreeLuokitus"));
  tree_->setAccessibleName(S("Luokitus"));
  tree_->setHeaderHidden(true);
  tree_->setMinimumWidth(220);
  layout->addWidget(tree_);
  auto *buttons = new QHBoxLayout;
  auto *open = new QPushButton(S("Avaa kaikki luokat."), box);
  auto *close = new QPushButton(S("Sulje kaikki luokat."), box);
  open->setObjectName(QStringLiteral("BBtnAvaaLuokat"));
  close->setObjectName(QStringLiteral("BBtnSuljeLuokat"));
  buttons->addWidget(open);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  connect(open, &QPushButton::clicked, tree_, &QTreeWidget::expandAll);
  connect(close, &QPushButton::clicked, tree_, &QTreeWidget::collapseAll);
  auto *choose = new QPushButton(S("Luokituksen valinta"), box);
  choose->setObjectName(QStringLiteral("BBtnLuokitus"));
  choose->setAutoDefault(false);
  layout->addWidget(choose);
  connect(choose, &QPushButton::clicked, this, &CustomerWindow::chooseClasses);
  for (const CustomerClass &c : classes_->classes()) {
    auto *node = new QTreeWidgetItem(tree_, {c.text});
    node->setData(0, Qt::UserRole, c.code);
    // A class only groups its items here and gets no box to tick, unlike in ClassChooser.
    node->setFlags(Qt::ItemIsEnabled);
    for (const ClassItem &i : c.items) {
      auto *item = new QTreeWidgetItem(node, {i.text});
      item->setData(0, Qt::UserRole, i.code);
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
      item->setCheckState(0, Qt::Unchecked);
      // One item at a time in a single-choice class: shown as a choice.
      if (!c.multiple) item->setData(0, Qt::AccessibleDescriptionRole, S("valinta"));
    }
  }
  if (setup_.expandAll) tree_->expandAll();
  // Connected after the tree is filled, so the first states do not count as ticks. The signal also
  // comes from setCheckState() in showTicks(); ticking_ keeps that from being taken for the user's
  // own tick. The whole tree is redrawn afterwards because one tick may clear another in a
  // single-choice class.
  connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item) {
    if (ticking_ || !item->parent()) return;
    classes_->tick(item->parent()->data(0, Qt::UserRole).toString(), item->data(0, Qt::UserRole).toString(),
                   item->checkState(0) == Qt::Checked);
    showTicks();
  });
  box->setVisible(!classes_->classes().isEmpty());  // no classes: no tree
}

// Copies the state of the Classification to the tree, never the other way. Call it after every
// change to the ticks that did not come from here.
void CustomerWindow::showTicks() {
  ticking_ = true;
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
    QTreeWidgetItem *node = tree_->topLevelItem(i);
    for (int j = 0; j < node->childCount(); ++j) {
      QTreeWidgetItem *item = node->child(j);
      const bool on = classes_->isTicked(node->data(0, Qt::UserRole).toString(), item->data(0, Qt::UserRole).toString());
      item->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    }
  }
  ticking_ = false;
}

void CustomerWindow::buildPages() {
  using F = CustomerRowsPage::Field;
  QTabWidget *tabs = pages();

  // Headers and cells are matched by position, so a column added to one list must be added at the
  // same place in the other.
  persons_ = new CustomerRowsPage(
      db_, CustomerRowsDef::contactPersons(),
      {{L("Nimi"), L("Nimi")},
       {L("Osasto"), L("Osasto")},
       {L("Osoite1"), L("Osoite")},
       {L("Osoite2"), S("Osoite (2. rivi)")},
       {L("PostiNo"), L("Postinumero")},
       {L("PostiToimipaikka"), L("Postitoimipaikka")},
       {L("Teksti1"), L("Teksti")},
       {L("Teksti2"), S("Teksti (2. rivi)")}},
      {S("Yhteyshenkilöt"), L("Nimi"), L("Osasto")}, [](const db::Row &r) {
        return QStringList{db::shownNumber(r.text(L("YHNo"))), r.text(L("Nimi")), r.text(L("Osasto"))};
      });
  persons_->deleteQuestion = Tr(QStringLiteral("MdiCUpdAsi.C07"), S("Poistetaanko yhteyshenkilön tiedot?"));
  persons_->addPicker(L("PostiNo"), S("Postinumeron valinta"), [this] {
    LookUpSetup setup;
    setup.database = &db_;
    setup.table = QStringLiteral("POSTINRO");
    setup.valueField = QStringLiteral("PostiNo");
    setup.columns = {{QStringLiteral("PostiNo"), QStringLiteral("Numero")},
                     {QStringLiteral("PostiToimiPaikka"), QStringLiteral("Nimi")}};
    setup.orders = {{QStringLiteral("PostiNo")}, {QStringLiteral("PostiToimiPaikka")}};
    setup.orderNames = {S("N&umero"), S("&Toimipaikka")};
    setup.returnFields = {QStringLiteral("PostiNo"), QStringLiteral("PostiToimiPaikka")};
    setup.caption = S("Postinumeron valinta");
    LookUpDialog dlg(setup);
    if (!dlg.execute(this)) return;
    persons_->setValue(L("PostiNo"), dlg.returnValue(0).trimmed());
    // The post code table spells this column PostiToimiPaikka and the page PostiToimipaikka.
    // Fields are looked up by exact case, so the two must not be mixed.
    persons_->setValue(L("PostiToimipaikka"), dlg.returnValue(1).trimmed());
  });
  // Leaving a changed post code fills the post office (or clears it for an unknown code).
  auto *post = qobject_cast<QLineEdit *>(persons_->field(L("PostiNo")));
  // textEdited comes only from typing, not from setText(), so a loaded row or a picked code does
  // not set the mark. Without the mark, merely passing through the field would replace an office
  // name written by hand.
  connect(post, &QLineEdit::textEdited, this, [post] { post->setProperty("changed", true); });
  connect(post, &QLineEdit::editingFinished, this, [this, post] {
    if (!post->property("changed").toBool()) return;
    post->setProperty("changed", false);
    QString office;
    if (auto r = db::Table(db_, QStringLiteral("POSTINRO")).findKey(QStringLiteral("PostiNo"), {post->text().trimmed()}))
      office = r->text(QStringLiteral("PostiToimiPaikka"));
    persons_->setValue(L("PostiToimipaikka"), office);
  });
  tabs->addTab(persons_, S("Yhteyshenkilöt"));

  memo_ = new CustomerRowsPage(db_, CustomerRowsDef::memoPages(),
                               {{L("Aika"), L("Aika"), F::ReadOnly},
                                {L("KirjoittajaNimi"), L("Kirjoittaja"), F::ReadOnly},
                                {L("YHNo"), S("Yhteyshenkilö")},
                                {L("YHNimi"), S("Yhteyshenkilön nimi")},
                                {L("Muistio"), L("Muistio"), F::Memo}},
                               {L("Aika"), L("Muistio")}, [](const db::Row &r) {
                                 return QStringList{
                                     r.dateTime(L("Aika")).toString(kDateTimeShown),
                                     r.text(L("Muistio")).left(40).replace(QLatin1Char('\n'), QLatin1Char(' '))};
                               });
  memo_->deleteQuestion = Tr(QStringLiteral("MdiCUpdAsi.C06"), S("Poistetaanko muutosrivin tiedot?"));
  // Only for the form to show: both columns are read-only there, and the hook below sets them
  // again when the row is saved.
  memo_->proposeNew = [this](db::Row &r) {
    r.set(L("Aika"), Clock::now());
    r.set(L("KirjoittajaNimi"), setup_.user.name);
  };
  // Runs for old rows as well, so changing a note gives it the time and the name of the user who
  // saved it last. Tunnus has no field on the page and is set only here.
  memo_->beforeSave = [this](db::Row &r, const std::optional<db::Row> &) {
    storeContactPersonNumber(r);
    r.set(L("Aika"), Clock::now());
    r.set(L("KirjoittajaNimi"), setup_.user.name);
    r.set(L("Tunnus"), setup_.user.id);
  };
  memo_->addPicker(L("YHNo"), S("Yhteyshenkilön haku"), [this] { pickContactPerson(memo_); });
  auto *stamp = new QPushButton(S("Lisää aika tekstiin"), memo_);
  stamp->setObjectName(QStringLiteral("BBtnLisaaAika"));
  stamp->setAutoDefault(false);
  // Position 2 is after "Uusi" and "Talleta" and before "Poista".
  memo_->buttonBar()->insertWidget(2, stamp);
  connect(stamp, &QPushButton::clicked, this, [this] {
    auto *text = qobject_cast<QPlainTextEdit *>(memo_->field(L("Muistio")));
    // Goes in at the cursor and replaces any selected text. Nothing is stored until the row is
    // saved.
    text->insertPlainText(Clock::now().toString(QStringLiteral("d.M.yyyy hh:mm:ss")));
    text->setFocus();
  });
  tabs->addTab(memo_, S("Laskutusmuistio"));

  contacts_ = new CustomerRowsPage(db_, CustomerRowsDef::agreedContacts(),
                                   {{L("Aika"), S("Seuraava yhteysaika."), F::DateTime},
                                    {L("YHPuh"), L("Puhelin")},
                                    {L("YHNo"), S("Yhteyshenkilö")},
                                    {L("YHNimi"), S("Yhteyshenkilön nimi")},
                                    {L("YHOttajaTunnus"), L("Yhteydenottaja")},
                                    {L("YHOttaja"), S("Yhteydenottajan nimi")},
                                    {L("YHTapa"), L("Tapa"), F::Choice, ContactWays()},
                                    {L("YHTila"), L("Tila"), F::Choice, ContactStates()},
                                    {L("Muistio"), L("Muistio"), F::Memo}},
                                   {L("Aika"), L("Puhelin"), L("Tila"), L("Tapa")}, [](const db::Row &r) {
                                     return QStringList{r.dateTime(L("Aika")).toString(kDateTimeShown), r.text(L("YHPuh")),
                                                        ContactStateText(r.toInt(L("YHTila"))),
                                                        ContactWayText(r.toInt(L("YHTapa")))};
                                   });
  contacts_->deleteQuestion = Tr(QStringLiteral("MdiCUpdAsi.C08"), S("Poistetaanko yhteysrivin tiedot?"));
  // An ordinary user sees only the contacts he is to make.
  contacts_->listRows = [this](const QString &customer) { return VisibleContacts(db_, customer, setup_.user); };
  contacts_->proposeNew = [this](db::Row &r) {
    // Copies the whole proposal column by column, the ones without a field included, over the row
    // made by fresh().
    const db::Row proposed = NewAgreedContact(db_, contacts_->customer(), setup_.user, Clock::now());
    for (const db::FieldDef &f : r.def().fields) r.set(f.name, proposed.value(f.name));
  };
  contacts_->beforeSave = [this](db::Row &r, const std::optional<db::Row> &fetched) {
    storeContactPersonNumber(r);
    // Passes the state the row had before this save, with 0 standing for a new row, so the old
    // state can be compared with the one just collected. The customer's name comes from the record
    // editor.
    CompleteAgreedContact(r, fetched ? fetched->toInt(L("YHTila")) : 0, editor().value(L("AsNimi")), setup_.user,
                          Clock::now());
  };
  contacts_->addPicker(L("YHNo"), S("Yhteyshenkilön haku"), [this] { pickContactPerson(contacts_); });
  contacts_->addPicker(L("YHOttajaTunnus"), S("Käyttäjän haku."), [this] { pickUser(contacts_); });
  tabs->addTab(contacts_, L("Yhteys"));

  for (const char *empty : {"Ohjaaja", "Myyjä"}) {
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("Page") + S(empty));
    tabs->addTab(page, S(empty));
  }

  visits_ = makeList(
      {L("Kortti"), L("AsNo"), S("Päivä"), L("Aika"), L("Node"), L("Paikka"), L("Kpl"), L("AsHinta"), L("YrHinta")}, this);
  visits_->setObjectName(QStringLiteral("TblKaynnit"));
  visits_->setAccessibleName(S("Käynnit"));
  int column = 0;
  for (int width : {74, 74, 64, 60, 35, 140, 35, 100, 100}) visits_->setColumnWidth(column++, width);
  // Undoes the stretching set by makeList(), so the last sum keeps its own width.
  visits_->horizontalHeader()->setStretchLastSection(false);
  tabs->addTab(visits_, S("Käynnit"));
  // The visits are read only when their tab is opened. customerChanged() empties the list, and
  // reads it at once only if that tab is already in front.
  connect(tabs, &QTabWidget::currentChanged, this, [this, tabs](int) {
    if (tabs->currentWidget() == visits_) showVisits();
  });
}

void CustomerWindow::pickContactPerson(CustomerRowsPage *page) {
  LookUpSetup setup;
  setup.database = &db_;
  setup.table = QStringLiteral("ASIYHTHE");
  setup.valueField = QStringLiteral("YHNo");
  setup.columns = {{QStringLiteral("No"), QStringLiteral("Asiakasnumero")},
                   {QStringLiteral("Nimi"), S("Yhteyshenkilö")},
                   {QStringLiteral("Osasto"), QStringLiteral("Osasto")}};
  setup.orders = {{QStringLiteral("No"), QStringLiteral("YHNo")}};
  setup.keyRangeFields = {QStringLiteral("No")};
  // Limits the list to the page's own customer. The page holds the number trimmed, while the key
  // range needs it in stored form.
  setup.keyRangeValues = {StoredCustomerNumber(page->customer())};
  setup.returnFields = {QStringLiteral("YHNo"), QStringLiteral("Nimi")};
  setup.caption = S("Yhteyshenkilön haku");
  setup.search = false;
  setup.width = 420;
  LookUpDialog dlg(setup);
  if (!dlg.execute(this)) return;
  // Only the form changes here. The trimmed number gets its padding back in beforeSave when the
  // row is saved.
  page->setValue(QStringLiteral("YHNo"), dlg.returnValue(0).trimmed());
  page->setValue(QStringLiteral("YHNimi"), dlg.returnValue(1));
}

void CustomerWindow::pickUser(CustomerRowsPage *page) {
  LookUpDialog dlg(UserLookUp(db_));
  if (!dlg.execute(this)) return;
  page->setValue(QStringLiteral("YHOttajaTunnus"), dlg.returnValue(0));
  page->setValue(QStringLiteral("YHOttaja"), dlg.returnValue(1));
}

// The dialog works on its own ticks, so cancelling leaves the Classification as it was. On
// acceptance the choice goes there first and the tree is drawn from it.
void CustomerWindow::chooseClasses() {
  ClassChooser chooser(classes_->classes(), classes_->ticked(), this);
  if (runChooser(chooser) != QDialog::Accepted) return;
  classes_->choose(ParseClassChoice(chooser.choice()));
  showTicks();
}

// The ticks are kept outside the editor's fields, so a change to them alone would go unnoticed if
// only the editor were asked.
bool CustomerWindow::unsaved() { return editor().changed() || classes_->changed(); }

void CustomerWindow::customerChanged() {
  showTicks();
  // A number that is typed but has no loaded record counts as no customer, which keeps the further
  // pages locked.
  const QString number = editor().loaded() ? editor().value(QStringLiteral("AsNo")).trimmed() : QString();
  newNumber_->setEnabled(editor().value(QStringLiteral("AsNo")).trimmed().isEmpty());
  // A refresh with the same customer stops here, so a half-written row on a page is not wiped. The
  // ticks and the number button are updated before this, as they can change within one customer.
  // shownOnce_ lets the first call through, when both numbers may be empty.
  if (shownOnce_ && number == shownCustomer_) return;
  shownOnce_ = true;
  shownCustomer_ = number;
  if (!persons_) return;  // the holder page has no further pages
  persons_->setCustomer(number);
  memo_->setCustomer(number);
  contacts_->setCustomer(number);
  visits_->setRowCount(0);
  QTabWidget *tabs = pages();
  for (int i = 1; i < tabs->count(); ++i) tabs->setTabEnabled(i, !number.isEmpty());
  if (number.isEmpty()) tabs->setCurrentIndex(0);
  else if (tabs->currentWidget() == visits_) showVisits();
}

void CustomerWindow::showVisits() {
  // Asks for one less than the grid maximum and never for a negative count: 100 gives 99, and both
  // 1 and 0 give 0.
  const auto lines = reports::LatestVisits(db_, shownCustomer_, qMax(0, setup_.gridMaxCount - 1), setup_.cards);
  visits_->setRowCount(int(lines.size()));
  for (int i = 0; i < lines.size(); ++i) {
    const auto &v = lines[i];
    // The count is padded to four characters, so 12 gets two blanks before it. Both sums are shown
    // with two decimals.
    setCells(visits_, i,
             {v.card, db::shownNumber(v.customer), v.day.toString(QStringLiteral("dd.MM.yyyy")),
              v.time.toString(QStringLiteral("hh:mm:ss")), v.node, v.place, QString::asprintf("%4d", v.count),
              FormatScaled(ToScaled(v.customerSum, 2), 2), FormatScaled(ToScaled(v.companySum, 2), 2)});
  }
  visits_->resizeColumnsToContents();
}

void CustomerWindow::takeNewNumber() {
  // A number already in the field is never replaced, even if this is called while the button
  // should be disabled.
  if (!editor().value(QStringLiteral("AsNo")).trimmed().isEmpty()) return;
  try {
    editor().setValue(QStringLiteral("AsNo"), NextCustomerNumber(db_));
    editor().leaveKey();
  } catch (const std::exception &e) {
    inform(QString::fromUtf8(e.what()), windowTitle());
  }
  // Also runs after a failure, so the window shows whatever state the editor was left in.
  refresh();
}

void CustomerWindow::openCustomer(const QString &customer, const QString &contact) {
  try {
    editor().clear();
    editor().load({customer.trimmed()});
  } catch (const std::exception &e) {
    inform(QString::fromUtf8(e.what()), windowTitle());
  }
  // Must come before the contact is looked for: it leads to customerChanged(), which sets
  // shownCustomer_ and fills the contacts page.
  refresh();
  // Without a contact number, or when the customer was not found, the window stays as the refresh
  // left it.
  if (contact.trimmed().isEmpty() || !editor().loaded()) return;
  pages()->setCurrentWidget(contacts_);
  // The page lists the same rows in the same order: the entry by its number.
  const auto rows = VisibleContacts(db_, shownCustomer_, setup_.user);
  for (int r = 0; r < rows.size(); ++r)
    if (db::shownNumber(rows[r].text(QStringLiteral("No"))) == contact.trimmed()) contacts_->loadRow(r);
}

}  // namespace porvali
