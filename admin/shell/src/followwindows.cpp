/*
 * Builds three desk windows that only show data: the agreed contacts with their filters, the last
 * card with its lamp and picture, and the newest visits. Each constructor lays out its widgets
 * first and loads the data once they exist. After that the contact list is read again when a
 * filter changes or its button is pressed, the last card on each refreshData() until a timer
 * blanks it, and the visits not at all. The close buttons don't close anything themselves but pass
 * the click on as closeRequested.
 */
#include "followwindows.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "clock.h"
#include "finnishnumber.h"
#include "led.h"
#include "localize.h"
#include "msgdialog.h"

namespace porvali {

namespace {

// For captions with letters such as ä, which are several bytes in UTF-8; fromLatin1(), used for
// the object names, would turn each byte into a character of its own.
QString S(const char *utf8) { return QString::fromUtf8(utf8); }

QTableWidget *makeGrid(const QStringList &headers, const QList<int> &widths, QWidget *parent) {
  auto *grid = new QTableWidget(0, int(headers.size()), parent);
  grid->setObjectName(QStringLiteral("TblRivit"));
  grid->setHorizontalHeaderLabels(headers);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->verticalHeader()->hide();
  for (int i = 0; i < widths.size(); ++i) grid->setColumnWidth(i, widths[i]);
  return grid;
}

// The row must already exist, so callers set the row count first. The grid takes over each item
// and deletes the one it replaces, so filling the same row again leaks nothing.
void setRow(QTableWidget *grid, int row, const QStringList &cells) {
  for (int c = 0; c < cells.size(); ++c) {
    auto *item = new QTableWidgetItem(cells[c]);
    grid->setItem(row, c, item);
  }
}

QPushButton *closeButton(QWidget *w) {
  auto *b = new QPushButton(QStringLiteral("&Sulje"), w);
  b->setObjectName(QStringLiteral("BBtnSulje"));
  b->setAutoDefault(false);
  return b;
}

QComboBox *choiceBox(const char *name, const QStringList &items, int current, QWidget *parent) {
  auto *box = new QComboBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->addItems(items);
  box->setCurrentIndex(current);
  return box;
}

}  // namespace

// ---------------------------------------------------------------- agreed contacts

ContactListWindow::ContactListWindow(db::Database &db, DeskUser user, int maxRows, QWidget *parent)
    : QWidget(parent), db_(db), user_(std::move(user)), maxRows_(maxRows) {
  setObjectName(QStringLiteral("MdiCUpdYhtLista"));
  setWindowTitle(S("Sovitut yhteydenotot"));
  auto *layout = new QVBoxLayout(this);
  auto *filters = new QHBoxLayout;
  auto *form = new QFormLayout;
  // fill() casts the positions in this box and the next straight to ContactPeriod and
  // ContactStateFilter, so the entries must stay in the order of those values.
  period_ = choiceBox("RGAikajakso", {S("Kuluva päivä"), S("Viikko"), S("Kuukausi"), S("Kaikki")}, 0, this);
  state_ = choiceBox("RGTila", {S("Kesken"), S("Valmis"), S("Kaikki")}, 0, this);
  QStringList ways = ContactWays();
  // "Kaikki" must stay last: fill() takes the last position as no choice of way and passes -1.
  // With three ways it stands at position 3 of 4 entries and gives -1, while position 1 is passed
  // on as 1.
  ways << S("Kaikki");
  way_ = choiceBox("RGTapa", ways, int(ways.size()) - 1, this);
  for (auto [label, box] : {std::pair{S("Aikajakso"), period_}, std::pair{S("Tila"), state_}, std::pair{S("Tapa"), way_}}) {
    box->setAccessibleName(label);
    auto *l = new QLabel(label, this);
    l->setBuddy(box);
    form->addRow(l, box);
    // Connected after choiceBox() has set the starting position, so building the boxes doesn't
    // call fill() while grid_ is still missing.
    connect(box, &QComboBox::currentIndexChanged, this, &ContactListWindow::fill);
  }
  filters->addLayout(form);
  filters->addStretch();
  auto *buttons = new QVBoxLayout;
  auto *refresh = new QPushButton(S("&Päivitä"), this);
  refresh->setObjectName(QStringLiteral("BBtnPaivita"));
  auto *close = closeButton(this);
  buttons->addWidget(refresh);
  buttons->addWidget(close);
  buttons->addStretch();
  filters->addLayout(buttons);
  layout->addLayout(filters);
  connect(refresh, &QPushButton::clicked, this, &ContactListWindow::fill);
  connect(close, &QPushButton::clicked, this, &ContactListWindow::closeRequested);

  const QString k = QStringLiteral("MdiCUpdYhtLista.");
  // Headers, widths and the cells given to setRow() in fill() are matched by position alone, so a
  // new column must be added to all three. "No" has no translation key, so from there on the key
  // numbers run one behind the columns: C03 is the fourth.
  grid_ = makeGrid({Tr(k + "C01", S("Yhteydenottoaika")), Tr(k + "C02", S("AsiNo")), QStringLiteral("No"),
                    Tr(k + "C03", S("Asiakas")), Tr(k + "C04", S("Puhelin")), Tr(k + "C05", S("Tila")),
                    Tr(k + "C06", S("Tapa")), Tr(k + "C07", S("Yhteydenottaja"))},
                   {110, 64, 34, 200, 84, 54, 84, 170}, this);
  grid_->setAccessibleName(S("Sovitut yhteydenotot"));
  layout->addWidget(grid_, 1);
  // The grid isn't sorted by itself, so a grid row and its entry in rows_ have the same index.
  connect(grid_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
    if (row >= 0 && row < rows_.size()) emit openCustomer(rows_[row].customer, rows_[row].number);
  });
  resize(880, 420);
  // Comes last because fill() reads all three boxes and writes to grid_.
  fill();
}

void ContactListWindow::fill() {
  const ContactListCriteria criteria{ContactPeriod(period_->currentIndex()), ContactStateFilter(state_->currentIndex()),
                                     way_->currentIndex() < way_->count() - 1 ? way_->currentIndex() : -1, maxRows_};
  try {
    rows_ = ReadContactList(db_, criteria, user_, Clock::today());
  } catch (const std::exception &e) {
    // With the rows dropped, the grid is emptied below instead of keeping lines that belong to the
    // earlier filters.
    rows_.clear();
    AppMessage(QString::fromUtf8(e.what()), windowTitle(), QMessageBox::Critical, QMessageBox::Ok, this);
  }
  grid_->setRowCount(int(rows_.size()));
  for (int i = 0; i < rows_.size(); ++i) {
    const ContactListRow &r = rows_[i];
    setRow(grid_, i,
           {r.time.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")), r.customer, r.number, r.name, r.phone, r.state, r.way,
            r.taker});
  }
  grid_->resizeColumnsToContents();
  grid_->resizeRowsToContents();
}

// ---------------------------------------------------------------- the last card

LastCardWindow::LastCardWindow(db::Database &db, Setup setup, QWidget *parent)
    : QWidget(parent), db_(db), setup_(std::move(setup)) {
  setObjectName(QStringLiteral("MdiCVeto"));
  setWindowTitle(S("Viimeinen veto"));
  auto *layout = new QVBoxLayout(this);
  auto *top = new QHBoxLayout;
  auto *form = new QFormLayout;
  // The first of each pair is also the key in fields_. showView() looks the fields up by these
  // names and uses the result without a null check, so a name must be changed in both places.
  for (auto [name, label] :
       {std::pair{"Kortti", "Kortti"}, std::pair{"AsNo", "Asiakas"}, std::pair{"Nimi", "Nimi"}, std::pair{"Ryhma", "Ryhmä"},
        std::pair{"Paikka", "Paikka"}, std::pair{"Voimassa", "Voimassa"}}) {
    auto *edit = new QLineEdit(this);
    edit->setObjectName(QStringLiteral("Edt") + QString::fromLatin1(name));
    edit->setReadOnly(true);
    edit->setAccessibleName(S(label));
    edit->setMinimumWidth(240);
    auto *l = new QLabel(S(label), this);
    l->setBuddy(edit);
    form->addRow(l, edit);
    fields_.insert(QString::fromLatin1(name), edit);
  }
  top->addLayout(form, 1);
  picture_ = new QLabel(this);
  picture_->setObjectName(QStringLiteral("ImgKuva"));
  picture_->setAccessibleName(S("Kuva"));
  picture_->setFixedSize(150, 180);
  picture_->setAlignment(Qt::AlignCenter);
  picture_->setScaledContents(setup_.stretch);
  top->addWidget(picture_, 0, Qt::AlignTop);
  layout->addLayout(top);

  auto *lampRow = new QHBoxLayout;
  lamp_ = new ThhALed(this);
  lamp_->setObjectName(QStringLiteral("LedKayty"));
  lamp_->setAccessibleName(S("Käyntivaroitus"));
  lamp_->setBlink(false);
  lampLine_ = new QLabel(this);
  lampLine_->setObjectName(QStringLiteral("LblKayty"));
  lampLine_->setTextFormat(Qt::PlainText);
  lampRow->addWidget(lamp_);
  lampRow->addWidget(lampLine_, 1);
  layout->addLayout(lampRow);

  remarks_ = new QPlainTextEdit(this);
  remarks_->setObjectName(QStringLiteral("MemoLisatiedot"));
  remarks_->setAccessibleName(S("Lisätiedot"));
  remarks_->setReadOnly(true);
  remarks_->setMaximumHeight(90);
  // The box is shown if either option is on; showView() fills it in any case.
  remarks_->setVisible(setup_.options.company || setup_.options.externalInfo);
  layout->addWidget(remarks_);
  layout->addStretch();
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  auto *close = closeButton(this);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  connect(close, &QPushButton::clicked, this, &LastCardWindow::closeRequested);

  // One shot per start: the screen is blanked once and stays so until the next refreshData().
  clear_.setSingleShot(true);
  connect(&clear_, &QTimer::timeout, this, &LastCardWindow::clearScreen);
  resize(520, 430);
  refreshData();
}

QLineEdit *LastCardWindow::field(const QString &name) const { return fields_.value(name); }

void LastCardWindow::clearScreen() {
  view_ = {};
  for (QLineEdit *e : std::as_const(fields_)) e->clear();
  remarks_->clear();
  lamp_->setValue(false);
  lampLine_->clear();
  picture_->clear();
  // Hidden until showView() has a picture that loads, so a card without one, or with bytes that
  // QPixmap can't read, shows none.
  picture_->hide();
}

void LastCardWindow::refreshData() {
  // Clearing before the read means that a failed read leaves an empty window, not the former
  // customer's data.
  clearScreen();
  try {
    view_ = reports::ReadLastCardView(db_, setup_.options, Clock::today());
  } catch (const std::exception &e) {
    // A refresh comes from another program's message: a failed read shows nothing.
    qWarning("Viimeinen veto: %s", e.what());
    return;
  }
  showView();
  // Starting a running timer begins its time anew, so a card read while another is on screen gets
  // its full time. Zero or negative seconds count as one; at zero the view would be blanked as
  // soon as the event loop ran.
  if (view_.read) clear_.start(qMax(1, setup_.displaySeconds) * 1000);
}

void LastCardWindow::showView() {
  fields_.value(QStringLiteral("Kortti"))->setText(view_.card);
  fields_.value(QStringLiteral("AsNo"))->setText(view_.customerNumber);
  fields_.value(QStringLiteral("Nimi"))->setText(view_.customerName);
  fields_.value(QStringLiteral("Ryhma"))->setText(view_.groupText);
  fields_.value(QStringLiteral("Paikka"))->setText(view_.place);
  fields_.value(QStringLiteral("Voimassa"))->setText(view_.validity);
  QStringList remarks = view_.remarks;
  if (view_.lamp) remarks << view_.lampLine;
  remarks_->setPlainText(remarks.join(QLatin1Char('\n')));
  const int c = view_.lampColour;  // a Windows colour: 0x00BBGGRR
  // Red is in the lowest byte, the reverse of Qt's own packed colours: 0x000080FF comes apart as
  // red 255, green 128 and blue 0.
  lamp_->TrueColor = QColor(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff);
  lamp_->setValue(view_.lamp);
  // The line goes with the remarks; without the remarks box it stands beside the lamp.
  lampLine_->setText(view_.lamp && !remarks_->isVisible() ? view_.lampLine : QString());
  QPixmap pixmap;
  if (!view_.picture.isEmpty() && pixmap.loadFromData(view_.picture)) {
    // With stretch the label scales the picture to its whole 150 x 180 area, whatever its shape.
    // Otherwise the picture is fitted inside with its proportions kept: 300 x 300 becomes 150 x
    // 150.
    picture_->setPixmap(setup_.stretch ? pixmap
                                       : pixmap.scaled(picture_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    picture_->show();
  }
}

// ---------------------------------------------------------------- the newest visits

VisitListWindow::VisitListWindow(db::Database &db, int gridMaxCount, const CardNumberSettings &cards, QWidget *parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("MdiCKaynnit"));
  setWindowTitle(S("Käyntilista."));
  auto *layout = new QVBoxLayout(this);
  const QString k = QStringLiteral("MdiCKaynnit.");
  grid_ = makeGrid({Tr(k + "C01", S("Kortti")), Tr(k + "C02", S("AsNo")), Tr(k + "C03", S("Nimi")),
                    Tr(k + "C04", S("Päivä")), Tr(k + "C05", S("Aika")), Tr(k + "C06", S("Node")),
                    Tr(k + "C07", S("Paikka")), Tr(k + "C08", S("Kpl")), Tr(k + "C09", S("AsHinta")),
                    Tr(k + "C10", S("YrHinta"))},
                   {74, 64, 294, 70, 60, 40, 100, 35, 60, 60}, this);
  grid_->setAccessibleName(S("Käyntilista."));
  layout->addWidget(grid_, 1);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  auto *close = closeButton(this);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  connect(close, &QPushButton::clicked, this, &VisitListWindow::closeRequested);
  // Read once when the window opens; it is not refreshed while it stays open.
  const auto lines = reports::LatestVisits(db, QString(), qMax(0, gridMaxCount - 1), cards);
  // The rows must be there before setRow() runs, since setItem() doesn't add any.
  grid_->setRowCount(int(lines.size()));
  for (int i = 0; i < lines.size(); ++i) {
    const auto &v = lines[i];
    // The cells follow the order of the ten headers. The count is padded to four characters, so 12
    // gets two blanks in front, and both sums are written with two decimals.
    setRow(grid_, i,
           {v.card, v.customer, v.name, v.day.toString(QStringLiteral("dd.MM.yyyy")),
            v.time.toString(QStringLiteral("hh:mm:ss")), v.node, v.place, QString::asprintf("%4d", v.count),
            FormatScaled(ToScaled(v.customerSum, 2), 2), FormatScaled(ToScaled(v.companySum, 2), 2)});
  }
  grid_->resizeColumnsToContents();
  resize(900, 420);
}

}  // namespace porvali
