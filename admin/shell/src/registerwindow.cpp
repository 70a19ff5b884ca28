/*
 * Builds an edit window for one register from its RegisterDef and keeps it in step with a
 * RecordEditor, which holds the values. Input goes from a widget to the editor, mostly through
 * fieldEdited() and fieldLeft(), and refresh() copies the editor's state back to the widgets;
 * refreshing_ keeps that copying from being taken for input. The search, a double-click in the
 * grid and the browse buttons load other records through the editor, and save() and remove()
 * report through showOutcome(). build() must run before refresh() and refreshGrid(), because it
 * creates the widgets, buttons and grid model they use.
 */
#include "registerwindow.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QVBoxLayout>

#include "localize.h"
#include "lookup.h"
#include "lookupquery.h"
#include "msgdialog.h"
#include "table.h"

namespace porvali {

namespace {

// Strips the shortcut marks from a caption, for accessible names and object names: "S&euraava"
// gives "Seuraava".
QString plain(const QString &label) { return QString(label).remove(QLatin1Char('&')); }

// The widget name of a field: the one given in the definition, or "Edt" and the field name without
// dots, so "A.B" gives "EdtAB". build() cuts the first three characters off to name the label and
// buttons, which makes "LblAB"; a given name is cut in the same way.
QString objectNameFor(const FieldSpec &f) {
  if (!f.objectName.isEmpty()) return f.objectName;
  QString n = f.name;
  n.remove(QLatin1Char('.'));
  return QStringLiteral("Edt") + n;
}

}  // namespace

// Takes ownership of the editor and builds the window from its definition. confirm and inform get
// dialogs as defaults and can be replaced afterwards.
RegisterWindow::RegisterWindow(std::unique_ptr<RecordEditor> editor, QWidget *parent)
    : QWidget(parent), editor_(std::move(editor)) {
  const RegisterDef &d = editor_->def();
  setObjectName(d.name);
  setWindowTitle(d.caption.text);
  confirm = [this](const QString &q) { return ShowMessageDialog(q, this); };
  inform = [this](const QString &text, const QString &caption) {
    AppMessage(text, caption, QMessageBox::Information, QMessageBox::Ok, this);
  };
  build();
  refresh();
  refreshGrid();
}

RegisterWindow::~RegisterWindow() = default;

// A text without a key is shown as it stands; one with a key goes through Tr() along with its own
// text.
QString RegisterWindow::tr_(const UiText &t) const { return t.key.isEmpty() ? t.text : Tr(t.key, t.text); }

QString RegisterWindow::statusText() const { return status_->text(); }

// A database failure (a lost connection) is shown as what it is, never as a conflict.
void RegisterWindow::guarded(const std::function<void()> &action) {
  try {
    action();
  } catch (const std::exception &e) {
    // The error also stays in the status line after the message box is closed.
    status_->setText(QString::fromUtf8(e.what()));
    inform(QString::fromUtf8(e.what()), windowTitle());
  }
  // Runs after success and failure alike, so the widgets show what the editor really holds even
  // when the action stopped halfway.
  refresh();
}

// Creates the widget for one field, wires it to the editor and enters it in widgets_. The kind
// decides the widget, and refresh() recognises it again by its class, so a new kind of widget
// needs a branch there too.
QWidget *RegisterWindow::makeField(const FieldSpec &f) {
  const QString name = objectNameFor(f);
  QWidget *w = nullptr;
  switch (f.kind) {
    case FieldKind::Check: {
      auto *box = new QCheckBox(f.label.text, this);
      // Stored as "1" or "0"; refresh() ticks the box for "1" alone. fieldEdited() ignores the
      // signal while refresh() is setting the box.
      connect(box, &QCheckBox::toggled, this,
              [this, n = f.name](bool on) { fieldEdited(n, on ? QStringLiteral("1") : QStringLiteral("0")); });
      w = box;
      break;
    }
    case FieldKind::Choice:
    case FieldKind::Code: {
      auto *combo = new QComboBox(this);
      // The user sees `shown`, while `stored` travels as the item's data and is what the editor
      // receives.
      for (const ChoiceItem &item : editor_->items(f.name)) combo->addItem(item.shown, item.stored);
      combo->setMinimumContentsLength(qMin(30, f.kind == FieldKind::Code ? 30 : 14));
      combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
      // activated comes from a choice by the user and not from setCurrentIndex(), so refresh()
      // does not trigger it. Choosing an item finishes the field as well, hence the edit and the
      // leave together.
      connect(combo, &QComboBox::activated, this, [this, combo, n = f.name] {
        fieldEdited(n, combo->currentData().toString());
        fieldLeft(n);
      });
      w = combo;
      break;
    }
    case FieldKind::Bits: {
      auto *group = new QGroupBox(f.label.text, this);
      auto *box = new QVBoxLayout(group);
      for (const BitBox &b : f.bits) {
        // refresh() finds the box by this name and builds it in the same way, so the two places
        // must stay alike. Without a given name the label "&Oma koodi" yields "ChkBoxOmakoodi".
        const QString boxName = b.name.isEmpty() ? QStringLiteral("ChkBox") + plain(b.label).remove(QLatin1Char(' '))
                                                 : b.name;
        if (b.altLabel.isEmpty()) {
          auto *c = new QCheckBox(b.label, group);
          c->setObjectName(boxName);
          c->setAccessibleName(plain(b.label));
          box->addWidget(c);
          connect(c, &QCheckBox::toggled, this, [this, c, n = f.name, b] {
            if (!refreshing_) {
              // An inverted box shows the opposite of its bit: ticking it makes true != true,
              // which is false, and clears the bit. refresh() applies the same comparison in the
              // other direction.
              editor_->setBit(n, b.value, c->isChecked() != b.inverted);
              refresh();
            }
          });
        } else {  // a choice of two: clear bit / set bit
          auto *row = new QHBoxLayout;
          auto *off = new QRadioButton(b.label, group), *on = new QRadioButton(b.altLabel, group);
          // The suffix tells the state a button stands for, "0" for a clear bit and "1" for a set
          // one; refresh() picks the button to check by it.
          off->setObjectName(boxName + QStringLiteral("0"));
          on->setObjectName(boxName + QStringLiteral("1"));
          off->setAccessibleName(plain(b.label));
          on->setAccessibleName(plain(b.altLabel));
          // Radio buttons with the same parent exclude each other, so without a group of its own
          // each pair would switch off the other pairs in the box.
          auto *buttons = new QButtonGroup(group);
          buttons->addButton(off);
          buttons->addButton(on);
          row->addWidget(off);
          row->addWidget(on);
          row->addStretch();
          box->addLayout(row);
          // Listening to one button is enough: whichever of the pair is clicked, `on` changes
          // state.
          connect(on, &QRadioButton::toggled, this, [this, on, n = f.name, v = b.value] {
            if (!refreshing_) {
              editor_->setBit(n, v, on->isChecked());
              refresh();
            }
          });
        }
      }
      w = group;
      break;
    }
    case FieldKind::CodeSet: {
      auto *list = new QListWidget(this);
      for (const ChoiceItem &item : editor_->items(f.name)) {
        auto *it = new QListWidgetItem(item.shown, list);
        it->setData(Qt::UserRole, item.stored);
        it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        // A list item shows no check box until it has a check state. The list is connected
        // afterwards, so this raises no edit.
        it->setCheckState(Qt::Unchecked);
      }
      list->setMaximumHeight(110);
      // One changed tick sends the whole set of ticked codes, read anew from the list, so the
      // editor gets a full list and not a difference.
      connect(list, &QListWidget::itemChanged, this, [this, list, n = f.name] {
        if (refreshing_) return;
        QStringList codes;
        for (int i = 0; i < list->count(); ++i)
          if (list->item(i)->checkState() == Qt::Checked) codes << list->item(i)->data(Qt::UserRole).toString();
        editor_->setTicked(n, codes);
      });
      w = list;
      break;
    }
    // Other kinds become a line edit that differs in its validator, alignment or placeholder.
    default: {
      auto *edit = new QLineEdit(this);
      // A dot in the field name means that the column belongs to the register's second table.
      const db::FieldDef *col = db::findTable(f.name.contains(QLatin1Char('.')) ? editor_->def().secondTable
                                                                                : editor_->def().table)
                                    ->field(ColumnOf(f));
      // The width comes from the definition, then from the column's length, then 12. A definition
      // width of 0 on a column of length 8 gives 8.
      const int width = f.width > 0 ? f.width : (col && col->length > 0 ? col->length : 12);
      if (f.kind == FieldKind::Text) edit->setMaxLength(width);
      // The minus sign is left out only when the field has a minimum of 0 or more. Both patterns
      // accept an empty text, so the field can be cleared.
      if (f.kind == FieldKind::Integer)
        edit->setValidator(new QRegularExpressionValidator(
            QRegularExpression(f.min && *f.min >= 0 ? QStringLiteral("\\d*") : QStringLiteral("-?\\d*")), edit));
      if (f.kind == FieldKind::Number) edit->setAlignment(Qt::AlignRight);
      if (f.kind == FieldKind::Date) edit->setPlaceholderText(QStringLiteral("pp.kk.vvvv"));
      if (f.kind == FieldKind::Time) edit->setPlaceholderText(QStringLiteral("hh:mm"));
      // The visible width is held between 4 and 40 characters: a text of 60 is shown 40 wide and
      // one of 2 is shown 4 wide, while other kinds use 12. The limit on typing is still the full
      // width.
      const int chars = qBound(4, f.kind == FieldKind::Text ? width : 12, 40);
      // An average character is taken as three quarters of an "M". With an "M" of 10 pixels and 12
      // characters this gives 10 * 12 * 3 / 4 + 12 = 102 pixels, and at most 142.
      edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QLatin1Char('M')) * chars * 3 / 4 + 12);
      edit->setMaximumWidth(edit->minimumWidth() + 40);
      // textEdited comes from typing and not from setText(), so what refresh() writes does not
      // return as an edit.
      connect(edit, &QLineEdit::textEdited, this, [this, n = f.name](const QString &t) { fieldEdited(n, t); });
      connect(edit, &QLineEdit::editingFinished, this, [this, n = f.name] { fieldLeft(n); });
      w = edit;
    }
  }
  w->setObjectName(name);
  w->setAccessibleName(plain(f.label.text));
  if (!f.hint.isEmpty()) w->setToolTip(f.hint);
  // Keyed by field name, which is how refresh(), save() and clearScreen() find the widget. Hidden
  // fields get no entry, so a lookup can give null.
  widgets_.insert(f.name, w);
  return w;
}

// Creates the whole window from the definition: the button bar, the fields in their forms, boxes
// and tabs, the grid if the register has one, and the status line. Runs once, from the
// constructor.
void RegisterWindow::build() {
  const RegisterDef &d = editor_->def();
  auto *layout = new QVBoxLayout(this);

  auto *bar = new QHBoxLayout;
  // The first text is the key in buttons_ and the end of the object name, the second the caption
  // with its shortcut. The rest of the code looks buttons up by the first, so captions can change
  // freely.
  QList<QPair<QString, QString>> names{{QStringLiteral("Haku"), QStringLiteral("&Haku")},
                                       {QStringLiteral("Talleta"), QStringLiteral("&Talleta")},
                                       {QStringLiteral("Uusi"), QStringLiteral("&Uusi")},
                                       {QStringLiteral("Poista"), QStringLiteral("&Poista")}};
  if (!d.browseIndex.isEmpty())
    names << QPair{QStringLiteral("Edellinen"), QStringLiteral("&Edellinen")}
          << QPair{QStringLiteral("Seuraava"), QStringLiteral("S&euraava")};
  names << QPair{QStringLiteral("Sulje"), QStringLiteral("&Sulje")};
  for (const auto &[key, text] : names) {
    auto *b = new QPushButton(text, this);
    b->setObjectName(QStringLiteral("BBtn") + key);
    // Inside a dialog an auto-default button would be pressed by Enter, which here should just
    // finish the field being edited.
    b->setAutoDefault(false);
    bar->addWidget(b);
    buttons_.insert(key, b);
  }
  bar->addStretch();
  layout->addLayout(bar);
  connect(buttons_[QStringLiteral("Haku")], &QPushButton::clicked, this, [this] { guarded([this] { search(); }); });
  connect(buttons_[QStringLiteral("Talleta")], &QPushButton::clicked, this, [this] { guarded([this] { save(); }); });
  connect(buttons_[QStringLiteral("Uusi")], &QPushButton::clicked, this, [this] { guarded([this] { clearScreen(); }); });
  connect(buttons_[QStringLiteral("Poista")], &QPushButton::clicked, this, [this] { guarded([this] { remove(); }); });
  // The window does not close itself; it tells its owner, as save() does when the definition asks
  // for closing.
  connect(buttons_[QStringLiteral("Sulje")], &QPushButton::clicked, this, &RegisterWindow::closeRequested);
  // The browse buttons exist only when the register has a browse index, so they must be tested for
  // before being connected.
  if (buttons_.contains(QStringLiteral("Seuraava"))) {
    connect(buttons_[QStringLiteral("Edellinen")], &QPushButton::clicked, this,
            [this] { guarded([this] { browse(false); }); });
    connect(buttons_[QStringLiteral("Seuraava")], &QPushButton::clicked, this,
            [this] { guarded([this] { browse(true); }); });
  }
  if (d.lookup.orders.isEmpty()) buttons_[QStringLiteral("Haku")]->hide();
  if (!d.singleKey.isEmpty()) {  // one row: only "Talleta" and "Sulje"
    buttons_[QStringLiteral("Uusi")]->hide();
    buttons_[QStringLiteral("Poista")]->hide();
  }

  // The top form, group boxes beside it, and tab pages ("&" names) below.
  auto *body = new QHBoxLayout;
  auto *top = new QFormLayout;
  top->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
  body->addLayout(top);
  QTabWidget *tabs = nullptr;
  // Fields with the same page name share one form, which is made when the first of them comes up.
  // The order of the fields thus also sets the order of the tabs and boxes.
  QHash<QString, QFormLayout *> pages;
  for (const FieldSpec &f : d.fields) {
    // A hidden field gets no widget here, though its value can still live in the editor.
    if (f.hidden) continue;
    QFormLayout *form = top;
    if (!f.page.isEmpty()) {
      form = pages.value(f.page);
      if (!form) {
        auto *page = new QWidget;
        form = new QFormLayout(page);
        form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
        // A name starting with "&" makes a tab, and the tab widget itself is made at the first of
        // these. Any other name makes a titled box beside the top form.
        if (f.page.startsWith(QLatin1Char('&'))) {
          if (!tabs) tabs = new QTabWidget(this);
          tabs->addTab(page, f.page);
        } else {
          auto *group = new QGroupBox(f.page, this);
          auto *g = new QVBoxLayout(group);
          g->addWidget(page);
          body->addWidget(group, 0, Qt::AlignTop);
        }
        pages.insert(f.page, form);
      }
    }
    QWidget *w = makeField(f);
    // `w` is the field itself and `shown` is what goes into the form: the same widget, or a row
    // that holds it and its button.
    QWidget *shown = w;
    if (!f.fileFolder.isEmpty()) {  // the field with its "Valintalista." button
      shown = new QWidget(this);
      auto *row = new QHBoxLayout(shown);
      row->setContentsMargins(0, 0, 0, 0);
      auto *pickButton = new QPushButton(QStringLiteral("..."), shown);
      pickButton->setObjectName(QStringLiteral("BBtnValitse") + objectNameFor(f).mid(3));
      pickButton->setToolTip(QStringLiteral("Valintalista."));
      pickButton->setAccessibleName(QStringLiteral("Valintalista: ") + plain(f.label.text));
      pickButton->setFixedWidth(pickButton->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
      row->addWidget(w);
      row->addWidget(pickButton);
      // The field description is copied into the handler, so the handler does not depend on the
      // loop's reference.
      connect(pickButton, &QPushButton::clicked, this, [this, f] {
        const QString file = QFileDialog::getOpenFileName(this, plain(f.label.text), f.fileFolder, f.fileFilter);
        if (file.isEmpty()) return;
        editor_->setValue(f.name, QFileInfo(file).fileName());  // a name only: the card server joins its folder
        // This handler does not go through guarded(), so it brings the widgets up to date itself.
        refresh();
      });
    }
    if (!f.search.orders.isEmpty()) {  // the field with its search button
      shown = new QWidget(this);
      auto *row = new QHBoxLayout(shown);
      row->setContentsMargins(0, 0, 0, 0);
      auto *searchButton = new QPushButton(QStringLiteral("..."), shown);
      searchButton->setObjectName(QStringLiteral("BBtnHae") + objectNameFor(f).mid(3));
      searchButton->setToolTip(f.search.caption);
      searchButton->setAccessibleName(f.search.caption);
      searchButton->setFixedWidth(searchButton->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
      row->addWidget(w);
      row->addWidget(searchButton);
      row->addStretch();
      connect(searchButton, &QPushButton::clicked, this, [this, f] { guarded([this, f] { searchInto(f); }); });
    }
    // Check boxes and bit groups carry their own caption, so they take the full row without a
    // label.
    if (f.kind == FieldKind::Check || f.kind == FieldKind::Bits) {
      form->addRow(w);
    } else {
      auto *label = new QLabel(f.label.text, this);
      label->setObjectName(QStringLiteral("Lbl") + objectNameFor(f).mid(3));
      // The label's shortcut must lead to the edit itself, also when the form holds a row with a
      // button around it.
      label->setBuddy(w);
      form->addRow(label, shown);
    }
  }
  body->addStretch();
  layout->addLayout(body);
  if (tabs) layout->addWidget(tabs);
  // Null when no field asks for a tab page.
  tabs_ = tabs;

  // gridModel_ is made only for a register with a grid; refreshGrid() and loadGridRow() use it as
  // the sign that there is one.
  if (d.grid) {
    grid_ = new RowGrid(this);
    grid_->setObjectName(QStringLiteral("TblRivit"));
    gridModel_ = new RowTableModel(editor_->database(), this);
    gridModel_->setColumns(d.grid->columns, d.grid->titles);
    grid_->setModel(gridModel_);
    grid_->setAccessibleName(d.caption.text);
    grid_->setMinimumHeight(160);
    connect(grid_, &QTableView::doubleClicked, this,
            [this](const QModelIndex &i) { guarded([this, i] { loadGridRow(i.row()); }); });
    layout->addWidget(grid_, 1);
  } else {
    layout->addStretch();
  }
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("StatusLine"));
  // Messages may hold characters such as "<", which must appear as text and not be read as markup.
  status_->setTextFormat(Qt::PlainText);
  layout->addWidget(status_);
}

// Passes each change to the editor at once and redraws, since a value can enable or lock other
// fields. Signals raised by refresh() itself are dropped.
void RegisterWindow::fieldEdited(const QString &field, const QString &text) {
  if (refreshing_) return;
  editor_->setValue(field, text);
  refresh();
}

// Completes a field when the user leaves it. On a key field with no record loaded this also looks
// the key up, so typing an existing key brings its record to the screen.
void RegisterWindow::fieldLeft(const QString &field) {
  if (refreshing_) return;
  guarded([this, field] {
    editor_->leaveField(field);
    const FieldSpec *f = editor_->def().field(field);
    if (f && f->key && !editor_->loaded()) {
      const auto found = editor_->leaveKey();
      // A key that is not found starts a new record and says so; other results clear the status
      // line.
      status_->setText(found == RecordEditor::Lookup::New ? QStringLiteral("Uusi tietue.") : QString());
    }
    // The grid may be filtered by key values, so it is read again after a key field is left.
    if (f && f->key && editor_->def().grid) refreshGrid();
  });
}

// Copies values, ticks and enabled states from the editor to the widgets, never the other way. It
// runs after practically every action, so it must raise no edits of its own.
void RegisterWindow::refresh() {
  // setChecked() and setCheckState() raise the same signals as a click; the handlers look at this
  // flag and ignore them.
  refreshing_ = true;
  const RegisterDef &d = editor_->def();
  for (const FieldSpec &f : d.fields) {
    QWidget *w = widgets_.value(f.name);
    if (!w) continue;
    const QString v = editor_->value(f.name);
    const bool enabled = !f.enabledWhen || f.enabledWhen(*editor_);
    if (auto *edit = qobject_cast<QLineEdit *>(w)) {
      // setText() moves the cursor to the end, so an unchanged text is left alone; otherwise
      // typing in the middle of a word would throw the cursor away at each key.
      if (edit->text() != v) edit->setText(v);
      // Locked either by the definition or because the editor does not allow this key to change
      // now.
      const bool ro = f.readOnly || !editor_->keyEditable(f.name);
      edit->setReadOnly(ro);
      SetReadOnlyLook(edit, ro);
      edit->setEnabled(enabled);
    } else if (auto *box = qobject_cast<QCheckBox *>(w)) {
      box->setChecked(v == QLatin1String("1"));
      box->setEnabled(enabled && !f.readOnly);
    } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
      // A value that is not among the items gives -1, which leaves the box with nothing chosen.
      combo->setCurrentIndex(combo->findData(v));
      combo->setEnabled(enabled && !f.readOnly && editor_->keyEditable(f.name));
    } else if (auto *list = qobject_cast<QListWidget *>(w)) {
      const QStringList ticked = editor_->ticked(f.name);
      for (int i = 0; i < list->count(); ++i)
        list->item(i)->setCheckState(ticked.contains(list->item(i)->data(Qt::UserRole).toString()) ? Qt::Checked
                                                                                                   : Qt::Unchecked);
      list->setEnabled(enabled);
    } else if (auto *group = qobject_cast<QGroupBox *>(w)) {
      for (const BitBox &b : f.bits) {
        const bool set = editor_->bit(f.name, b.value);
        const QString boxName = b.name.isEmpty() ? QStringLiteral("ChkBox") + plain(b.label).remove(QLatin1Char(' '))
                                                 : b.name;
        if (auto *c = group->findChild<QCheckBox *>(boxName)) c->setChecked(set != b.inverted);
        // Checking the right button is enough, as its partner goes off by itself. For a plain
        // check box no radio button has this name, and the lookup gives null.
        if (auto *r = group->findChild<QRadioButton *>(boxName + (set ? QStringLiteral("1") : QStringLiteral("0"))))
          r->setChecked(true);
      }
    }
  }
  // In a register of one row the save button stays usable even when the editor reports nothing to
  // save and nothing loaded.
  buttons_[QStringLiteral("Talleta")]->setEnabled(editor_->canSave() || editor_->loaded() || !d.singleKey.isEmpty());
  buttons_[QStringLiteral("Poista")]->setEnabled(editor_->canDelete() && d.singleKey.isEmpty());
  refreshing_ = false;
  // Sent after the flag is down, so a listener that changes a field is treated like any other
  // input.
  emit refreshed();
}

// Reads the grid again for the current filter values, for example the contents of the class chosen
// in the form. Does nothing in a register without a grid.
void RegisterWindow::refreshGrid() {
  if (!gridModel_) return;
  const GridSpec &g = *editor_->def().grid;
  LookupQuery q;
  q.table = editor_->def().table;
  q.orderFields = g.index.split(QLatin1Char(';'));
  q.searchEnabled = false;
  // Each filter field becomes a fixed key value taken from the editor, so the grid follows what is
  // on the screen and not the record saved last.
  for (const QString &f : g.filterFields) {
    q.keyRangeFields << f;
    q.keyRangeValues << editor_->value(f);
  }
  gridModel_->setQuery(q);
  grid_->resizeColumnsToContents();
}

void RegisterWindow::loadGridRow(int row) {
  if (!gridModel_ || row < 0 || row >= gridModel_->rowCount()) return;
  QStringList key;
  // The key is collected from the grid row before anything is cleared, in the order of
  // keyFields(), which is the order load() is given elsewhere too.
  for (const QString &k : editor_->def().keyFields()) key << ShownFieldValue(gridModel_->row(row), k);
  editor_->clear();
  editor_->load(key);
  status_->clear();
  refresh();
}

namespace {

// The look-up dialog of a look-up's description; its headers name the shown
// fields only when there is one for each. Orders are index names ("A;B").
LookUpSetup describe(db::Database &db, const LookupSpec &l, const QString &table, const QString &returnField) {
  LookUpSetup s;
  s.database = &db;
  s.table = table;
  s.valueField = returnField;
  // Three shown fields with two headers would put titles over the wrong columns, so then none is
  // passed on.
  const bool titled = l.headers.size() == l.display.size();
  for (int i = 0; i < l.display.size(); ++i) s.columns << LookUpColumn{l.display[i], titled ? l.headers[i] : QString()};
  for (const QString &order : l.orders) s.orders << order.split(QLatin1Char(';'), Qt::SkipEmptyParts);
  s.orderNames = l.orderNames;
  s.order = l.preselected;
  s.caption = l.caption;
  s.width = l.width;
  s.search = l.search;
  return s;
}

}  // namespace

// Puts the value chosen in the dialog into the field and then leaves the field, as if it had been
// typed. Cancelling changes nothing. The caller's guarded() redraws the window.
void RegisterWindow::searchInto(const FieldSpec &f) {
  LookUpDialog dlg(describe(editor_->database(), f.search, f.search.table, f.search.returnField));
  if (!dlg.execute(this)) return;
  editor_->setValue(f.name, dlg.value().trimmed());
  editor_->leaveField(f.name);
}

// Lets the user pick a record and loads it by its complete key. The dialog returns all the key
// fields, in the order of keyFields().
void RegisterWindow::search() {
  const RegisterDef &d = editor_->def();
  LookUpSetup setup = describe(editor_->database(), d.lookup, d.table, d.keyFields().last());
  setup.returnFields = d.keyFields();
  // Key fields before the last limit the list (class contents of the chosen class).
  const QStringList keys = d.keyFields();
  // Stops before the last key: with keys A, B and C, only A and B can limit the list. Of these,
  // only fields chosen from a code list count, with their current value on the screen.
  for (int i = 0; i + 1 < keys.size(); ++i) {
    if (!d.field(keys[i]) || d.field(keys[i])->kind != FieldKind::Code) continue;
    setup.keyRangeFields << keys[i];
    setup.keyRangeValues << editor_->value(keys[i]);
  }
  LookUpDialog dlg(setup);
  if (!dlg.execute(this)) return;
  QStringList key;
  for (const QString &v : dlg.returnValues()) key << v.trimmed();
  editor_->clear();
  editor_->load(key);
  refresh();
}

// Tells the user how a save or a removal went. Conflicts and refusals appear in the status line
// and in a message box; success appears in the status line alone, and Nothing leaves the line as
// it was.
void RegisterWindow::showOutcome(const EditorOutcome &out) {
  switch (out.kind) {
    case EditorOutcome::Conflict: {
      // Registers whose conflict text has a key with this prefix get their own caption; others use
      // the window title.
      const QString caption = editor_->def().conflict.key.startsWith(QLatin1String("MDICUpdValuutat"))
                                  ? Tr(QStringLiteral("MDICUpdValuutat.C02"), QStringLiteral("Valuutan tallennus"))
                                  : windowTitle();
      status_->setText(tr_(out.message));
      inform(tr_(out.message), caption);
      break;
    }
    case EditorOutcome::Refused:
      status_->setText(tr_(out.message));
      inform(tr_(out.message), windowTitle());
      break;
    case EditorOutcome::Done: status_->setText(QStringLiteral("Tallennettu.")); break;
    case EditorOutcome::Nothing: break;
  }
}

// Saves the record and shows the result. When the save starts while the focus is still in an edit,
// that edit has sent no editingFinished, so its field is left here first and the editor has the
// completed value.
void RegisterWindow::save() {
  // The field being typed into counts as left.
  if (auto *focused = qobject_cast<QLineEdit *>(focusWidget()))
    for (auto it = widgets_.cbegin(); it != widgets_.cend(); ++it)
      if (it.value() == focused) editor_->leaveField(it.key());
  const EditorOutcome out = editor_->save();
  showOutcome(out);
  refresh();
  // After a conflict or a refusal the grid is not read again and the window stays open, so the
  // user can continue from the values on the screen.
  if (out.kind == EditorOutcome::Done) {
    refreshGrid();
    if (editor_->def().closeAfterSave) emit closeRequested();
  }
}

void RegisterWindow::clearScreen() {
  editor_->clear();
  status_->clear();
  refresh();
  // The filter values were emptied with the editor, so the grid must be read again.
  refreshGrid();
  // The focus goes to the first field that is visible and not read-only by definition.
  for (const FieldSpec &f : editor_->def().fields)
    if (!f.hidden && !f.readOnly) {
      if (QWidget *w = widgets_.value(f.name)) w->setFocus();
      break;
    }
}

void RegisterWindow::remove() {
  if (!editor_->loaded()) return;
  // A removal that is not allowed is explained before any question is asked.
  if (const auto refusal = editor_->deleteRefusal()) {
    inform(tr_(*refusal), windowTitle());
    return;
  }
  const RegisterDef &d = editor_->def();
  QString question = editor_->deleteQuestion();
  // The editor's question begins with the untranslated text, so exactly that many characters are
  // replaced and the rest, which the editor added, is kept.
  if (!d.deleteQuestion.key.isEmpty()) question.replace(0, d.deleteQuestion.text.size(), tr_(d.deleteQuestion));
  if (!confirm(question)) return;
  showOutcome(editor_->remove());
  refresh();
  refreshGrid();
}

// Moves to the next or the previous record. When the editor reports that there is none in that
// direction, the register's own end text is shown.
void RegisterWindow::browse(bool forward) {
  if (!editor_->browse(forward)) {
    const UiText &end = editor_->def().browseEnd;
    inform(tr_(end), Tr(QStringLiteral("MDICUpdValuutat.C07"), QStringLiteral("Valuuttarekisterin selaus")));
  }
  refresh();
}

}  // namespace porvali
