/*
 * Shows one card in a tabbed window and turns the user's edits into calls on a CardDesk, which
 * holds the card, its holder and the right being edited. Field handlers pass values to the desk,
 * and showDesk() or showRightFields() paint the widgets back from it; filling_ is raised meanwhile
 * so that painting is not taken for editing. Saving, visiting and removing give a DeskOutcome,
 * whose messages are shown. The holder page embeds a CustomerWindow with a record of its own, tied
 * to the desk through holderShown_ and guarded by holderMayBeLeft(). Pictures and work entries go
 * straight to the database functions, keyed by the desk's holder or short number.
 */
#include "cardwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "clock.h"
#include "customers.h"
#include "recordeditor.h"
#include "finnishnumber.h"
#include "localize.h"
#include "lookup.h"
#include "table.h"
#include "widgetnames.h"
#include "values.h"
#include "windowmsg.h"

namespace porvali {

using namespace admin;

namespace {

// A QDateEdit cannot be empty, so this date stands for "no date" in the work page's fields;
// dateOf() turns it back into an invalid QDate.
const QDate kNoDate(1900, 1, 1);

QDateEdit *dateEdit(const char *name, const QString &label) {
  auto *d = named(new QDateEdit, name, label);
  d->setDisplayFormat(QStringLiteral("d.M.yyyy"));
  d->setCalendarPopup(true);
  d->setMinimumDate(kNoDate);  // the lowest date shows as empty
  // Qt shows this text in place of the minimum date. It is a space because an empty string would
  // switch the special text off.
  d->setSpecialValueText(QStringLiteral(" "));
  d->setDate(kNoDate);
  return d;
}
// An untouched field holds 1.1.1900 and gives QDate(); 2.1.1900 or later is given as it is.
QDate dateOf(const QDateEdit *d) { return d->date() == kNoDate ? QDate() : d->date(); }
QDate dateOf(const DateField *d) { return d->date(); }
void setDateOf(DateField *d, const QDate &v) { d->setDate(v); }

DateField *dateField(const char *name, const QString &label) { return named(new DateField, name, label); }

QLineEdit *readOnly(QLineEdit *e) {
  e->setReadOnly(true);
  // Tab passes the field by, but a click still gives it the focus, so its text can be selected and
  // copied.
  e->setFocusPolicy(Qt::ClickFocus);
  return e;
}

// A message without a key is shown as it stands; one with a key goes through Tr() together with
// its own text.
QString text(const UiText &t) { return t.key.isEmpty() ? t.text : Tr(t.key, t.text); }

// The position is the type number: showRightFields() selects the row by RightEdit::type and
// rightEdited() stores the row back as the type.
const QStringList kTypeNames = {QStringLiteral("Ei käytössä"), QStringLiteral("Kausikortti"), QStringLiteral("Määräkortti"),
                                QStringLiteral("Saldokortti")};

}  // namespace

// The desk is made before the pages, since buildCardPage() reads its settings, time groups and
// quick buttons. The pages in turn must all exist before showDesk(), which paints fields of the
// card page and opens the holder editor.
CardWindow::CardWindow(db::Database &db, CardDeskSettings settings, Options options, QWidget *parent)
    : QWidget(parent), db_(db), desk_(std::make_unique<CardDesk>(db, std::move(settings))), options_(std::move(options)) {
  setObjectName(QStringLiteral("MdiCUpdKortti"));
  setWindowTitle(QStringLiteral("Kortin määrittely"));
  // A "|" in a question marks a line break, so "Poistetaanko kortti |123" takes two lines. Any
  // answer but Yes counts as no.
  ask = [this](const QString &t) {
    QMessageBox box(QMessageBox::Question, windowTitle(), QString(t).replace(QLatin1Char('|'), QLatin1Char('\n')),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Yes;
  };
  inform = [this](const QString &t) {
    QMessageBox box(QMessageBox::Information, windowTitle(), QString(t).replace(QLatin1Char('|'), QLatin1Char('\n')),
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
  };

  // The label given with the name drops the mnemonic sign: "&Sulje" becomes "Sulje".
  auto tool = [this](const char *name, const QString &caption) {
    auto *b = named(new QPushButton(caption), name, QString(caption).remove(QLatin1Char('&')));
    return b;
  };
  close_ = tool("BBtnSulje", QStringLiteral("&Sulje"));
  save_ = tool("BBtnTalleta", QStringLiteral("&Talleta"));
  new_ = tool("BBtnUusi", QStringLiteral("&Uusi"));
  delete_ = tool("BBtnPoista", QStringLiteral("&Poista"));
  search_ = tool("BBtnHaku", QStringLiteral("&Haku"));
  swiped_ = tool("BBtnVedetty", QStringLiteral("&Vedetty"));
  // The window does not close itself; it asks about unsaved holder data and then leaves the
  // closing to whoever listens to the signal.
  connect(close_, &QPushButton::clicked, this, [this] {
    if (holderMayBeLeft()) emit closeRequested();
  });
  connect(save_, &QPushButton::clicked, this, &CardWindow::save);
  connect(new_, &QPushButton::clicked, this, &CardWindow::newCard);
  connect(delete_, &QPushButton::clicked, this, &CardWindow::removeCard);
  connect(search_, &QPushButton::clicked, this, &CardWindow::searchCard);
  connect(swiped_, &QPushButton::clicked, this, &CardWindow::lastSwiped);
  auto *tools = new QHBoxLayout;
  for (QPushButton *b : {close_, save_, new_, delete_, search_, swiped_}) tools->addWidget(b);
  tools->addStretch();

  pages_ = named(new QTabWidget, "PageControl", QStringLiteral("Sivut"));
  pages_->addTab(cardPage_ = buildCardPage(), QStringLiteral("&Kortti"));
  pages_->addTab(holderPage_ = buildHolderPage(), QStringLiteral("&Asiakas"));
  pages_->addTab(picturePage_ = buildPicturePage(), QStringLiteral("&Kuva"));
  pages_->addTab(historyPage_ = buildHistoryPage(), QStringLiteral("&Historia"));
  pages_->addTab(workPage_ = buildWorkPage(), QStringLiteral("&Työseuranta"));
  pages_->addTab(balancePage_ = buildBalancePage(), QStringLiteral("&Saldon käyttö"));
  pages_->setTabVisible(pages_->indexOf(historyPage_), desk_->historyAllowed());
  // This tab stays hidden until visit() meets a balance right and calls showBalancePage();
  // newCard() hides it again.
  pages_->setTabVisible(pages_->indexOf(balancePage_), false);
  // Connected after the tabs are added, because adding the first one makes it current and emits
  // this signal. pageChanged() would then run before the holder page's widgets exist.
  connect(pages_, &QTabWidget::currentChanged, this, &CardWindow::pageChanged);

  // The pages are wider than the main window's default 1024×720: they scroll.
  auto *content = new QWidget;
  auto *inner = new QVBoxLayout(content);
  inner->addLayout(tools);
  inner->addWidget(pages_);
  auto *scroll = named(new QScrollArea, "ScrollKortti", QStringLiteral("Kortin määrittely"));
  scroll->setWidget(content);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll);
  // Set by hand, as the first page became current before pageChanged() was connected.
  shownPage_ = cardPage_;
  showDesk();
  resize(1000, 600);
}

CardWindow::~CardWindow() = default;

// Compares captions without the mnemonic sign. Buttons on tabs not in front fail isVisibleTo(),
// which also works before the window itself is shown. Several buttons share a caption such as
// "Talleta"; the first match in child order is returned, or null when there is none.
QPushButton *CardWindow::button(const QString &caption) const {
  for (QPushButton *b : findChildren<QPushButton *>())
    if (b->text().remove(QLatin1Char('&')) == caption && b->isVisibleTo(this)) return b;
  return nullptr;
}

// ---------------------------------------------------------------- pages

QWidget *CardWindow::buildCardPage() {
  // Makes the widgets, lays them out and connects the editing signals last. Filling the type and
  // time group lists emits currentIndexChanged, which must not reach rightEdited() while later
  // fields are still unmade.
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("TabKortti"));

  cardNo_ = named(new QLineEdit, "EdtKorttiNro", QStringLiteral("Korttinumero"));
  cardNo_->setMaxLength(17);
  shortNo_ = readOnly(named(new QLineEdit, "EdtKorttiLyh", QStringLiteral("Lyhytnumero")));
  asNo_ = named(new QLineEdit, "EdtAsNo", QStringLiteral("Asiakas"));
  asNo_->setMaxLength(15);
  yrNo_ = named(new QLineEdit, "EdtYrNo", QStringLiteral("Yritys"));
  yrNo_->setMaxLength(15);
  pin_ = named(new QLineEdit, "EdtPinKoodi", QStringLiteral("Pin-Koodi"));
  pin_->setMaxLength(8);
  holderName_ = new QLabel;
  holderGroup_ = new QLabel;
  holderNotes_ = new QLabel;
  companyName_ = new QLabel;
  companyGroup_ = new QLabel;
  companyNotes_ = new QLabel;
  // Names and notes are data, so they are shown as plain text and not tested for markup.
  for (QLabel *l : {holderName_, holderGroup_, holderNotes_, companyName_, companyGroup_, companyNotes_})
    l->setTextFormat(Qt::PlainText);
  showBalance_ = named(new QCheckBox(QStringLiteral("Saldo näytölle")), "ChkBoxNaytaSaldo",
                       QStringLiteral("Saldo näytölle"));
  cardLamp_ = named(new QLabel, "LedKortti", QStringLiteral("Kortti muutettu"));
  placeLamp_ = named(new QLabel, "LedPaikka", QStringLiteral("Paikka muutettu"));

  // The field given here also tells chooseCustomer() whether the holder or the company is being
  // picked.
  auto lookupButton = [this](const char *name, QLineEdit *into) {
    auto *b = named(new QPushButton(QStringLiteral("...")), name, QStringLiteral("Asiakkaan haku"));
    b->setFixedWidth(30);
    connect(b, &QPushButton::clicked, this, [this, into] { chooseCustomer(into); });
    return b;
  };
  auto withButton = [](QLineEdit *e, QPushButton *b) {
    auto *row = new QHBoxLayout;
    row->addWidget(e);
    row->addWidget(b);
    return row;
  };
  auto *register_ = named(new QPushButton(QStringLiteral("Asiakasrekisteri")), "BBtnAsiakasRek",
                          QStringLiteral("Asiakasrekisterin päivitys."));
  register_->setToolTip(QStringLiteral("Asiakasrekisterin päivitys."));
  // The callback may be unset, in which case the button does nothing.
  connect(register_, &QPushButton::clicked, this, [this] {
    if (openCustomerRegister) openCustomerRegister(asNo_->text().trimmed());
  });

  auto *cardBox = new QGroupBox(QStringLiteral("Kortti"));
  auto *cf = new QFormLayout(cardBox);
  cf->addRow(QStringLiteral("Korttinumero"), cardNo_);
  cf->addRow(QStringLiteral("Lyhytnumero"), shortNo_);
  cf->addRow(QStringLiteral("Asiakas"), withButton(asNo_, lookupButton("BBtnAsHaku", asNo_)));
  cf->addRow(QStringLiteral("Nimi"), holderName_);
  cf->addRow(QStringLiteral("Ryhmä"), holderGroup_);
  cf->addRow(QStringLiteral("Huom."), holderNotes_);
  cf->addRow(QString(), register_);
  cf->addRow(QStringLiteral("Yritys"), withButton(yrNo_, lookupButton("BBtnYrHaku", yrNo_)));
  cf->addRow(QStringLiteral("Yrityksen nimi"), companyName_);
  cf->addRow(QStringLiteral("Yrityksen ryhmä"), companyGroup_);
  cf->addRow(QStringLiteral("Yrityksen huom."), companyNotes_);
  pinLabel_ = new QLabel(QStringLiteral("Pin-Koodi"));
  pinLabel_->setBuddy(pin_);
  cf->addRow(pinLabel_, pin_);
  cf->addRow(QString(), showBalance_);
  auto *lamps = new QHBoxLayout;
  lamps->addWidget(new QLabel(QStringLiteral("Kortti")));
  lamps->addWidget(cardLamp_);
  lamps->addSpacing(20);
  lamps->addWidget(new QLabel(QStringLiteral("Paikka")));
  lamps->addWidget(placeLamp_);
  lamps->addStretch();
  cf->addRow(QStringLiteral("Muutokset"), lamps);
  pinLabel_->setVisible(options_.usePinCode);
  pin_->setVisible(options_.usePinCode);

  place_ = named(new QComboBox, "CBPaikka", QStringLiteral("Paikka"));
  type_ = named(new QComboBox, "CBTyyppi", QStringLiteral("Tyyppi"));
  type_->addItems(kTypeNames);
  timeGroup_ = named(new QComboBox, "CBAikaRyhma", QStringLiteral("Aikaryhmä"));
  for (const CodeName &g : desk_->timeGroups()) timeGroup_->addItem(g.name, g.code);
  from_ = dateField("EdtVoimAlkaen", QStringLiteral("Voimassa alkaen"));
  until_ = dateField("EdtVoimAsti", QStringLiteral("Voimassa asti"));
  // One setting changes what the panel edits. With prices, count_ takes a price of up to 10
  // characters, the visited field is hidden and the remaining field can be typed in. Without them,
  // count_ and visited_ are whole numbers and the remaining field is for reading.
  const bool price = desk_->settings().cardPrice;
  count_ = named(new QLineEdit, "EdtKayntiLkm", price ? QStringLiteral("Hinta") : QStringLiteral("Määrä"));
  // A price such as "12,50" would not pass a whole number validator, so the price field has none.
  if (!price) count_->setValidator(new QIntValidator(0, 999999, count_));
  count_->setMaxLength(price ? 10 : 6);
  visited_ = named(new QLineEdit, "EdtKaytyLkm", QStringLiteral("Käyty"));
  visited_->setValidator(new QIntValidator(0, 999999, visited_));
  remaining_ = named(new QLineEdit, "EdtJaljella", QStringLiteral("Jäljellä"));
  // The range reaches below zero, so a negative remainder can be typed where the field is open.
  remaining_->setValidator(new QIntValidator(-999999, 999999, remaining_));
  remaining_->setReadOnly(!price);
  lastVisit_ = readOnly(named(new QLineEdit, "EdtKayPvm", QStringLiteral("Viimeksi käyty")));
  changed_ = readOnly(named(new QLineEdit, "EdtMuutettu", QStringLiteral("Tietoja muutettu")));
  finger_ = named(new QCheckBox(QStringLiteral("Sormenjälki")), "ChkBoxSormi", QStringLiteral("Sormenjälki"));
  finger_->setVisible(options_.fingerprint);

  auto *rightBox = new QGroupBox(QStringLiteral("Paikkaoikeus"));
  auto *rf = new QFormLayout(rightBox);
  rf->addRow(QStringLiteral("Paikka"), place_);
  rf->addRow(QStringLiteral("Tyyppi"), type_);
  rf->addRow(QStringLiteral("Voimassa alkaen"), from_);
  rf->addRow(QStringLiteral("Voimassa asti"), until_);
  rf->addRow(QStringLiteral("Aikaryhmä"), timeGroup_);
  countLabel_ = new QLabel(price ? Tr(QStringLiteral("MdiCUpdKortti.C01"), QStringLiteral("Hinta"))
                                 : QStringLiteral("Määrä"));
  countLabel_->setBuddy(count_);
  rf->addRow(countLabel_, count_);
  visitedLabel_ = new QLabel(QStringLiteral("Käyty"));
  visitedLabel_->setBuddy(visited_);
  rf->addRow(visitedLabel_, visited_);
  visitedLabel_->setVisible(!price);
  visited_->setVisible(!price);
  rf->addRow(QStringLiteral("Jäljellä"), remaining_);
  rf->addRow(QString(), finger_);
  rf->addRow(QStringLiteral("Viimeksi käyty"), lastVisit_);
  rf->addRow(QStringLiteral("Tietoja muutettu"), changed_);
  auto *quickRow = new QHBoxLayout;
  for (int i = 0; i < desk_->quickButtons().size(); ++i) {
    const QuickButton &q = desk_->quickButtons()[i];
    auto *b = named(new QPushButton(q.caption.isEmpty() ? QString::number(i + 1) : q.caption),
                    QStringLiteral("BBtnPika%1").arg(i + 1).toLatin1().constData(),
                    q.caption.isEmpty() ? QString::number(i + 1) : q.caption);
    b->setToolTip(q.hint);
    b->setVisible(q.visible);
    // The desk applies the button to its own right, not to the widgets. Typed values therefore
    // have to reach it through rightEdited() first, and the outcome is painted back here.
    connect(b, &QPushButton::clicked, this, [this, i] {
      desk_->pressQuickButton(i);
      showRightFields();
    });
    quick_ << b;
    quickRow->addWidget(b);
  }
  quickRow->addStretch();
  rf->addRow(QStringLiteral("Pikajatko"), quickRow);
  visit_ = named(new QPushButton(QStringLiteral("&Käyty")), "BBtnKayty", QStringLiteral("Käyty"));
  saveRight_ = named(new QPushButton(QStringLiteral("&Talleta")), "BBtnPaTalleta", QStringLiteral("Talleta paikka"));
  deleteRight_ = named(new QPushButton(QStringLiteral("&Poista")), "BBtnPaPoista", QStringLiteral("Poista paikka"));
  auto *rightButtons = new QHBoxLayout;
  for (QPushButton *b : {visit_, saveRight_, deleteRight_}) rightButtons->addWidget(b);
  rightButtons->addStretch();
  rf->addRow(rightButtons);
  connect(visit_, &QPushButton::clicked, this, &CardWindow::visit);
  connect(saveRight_, &QPushButton::clicked, this, &CardWindow::saveRight);
  connect(deleteRight_, &QPushButton::clicked, this, &CardWindow::removeRight);

  // editingFinished comes on Enter and on leaving the field. Once a card is loaded its number is
  // fixed, so the field no longer starts a search.
  connect(cardNo_, &QLineEdit::editingFinished, this, [this] {
    if (!filling_ && !desk_->loaded()) enterCardNumber(cardNo_->text());
  });
  connect(asNo_, &QLineEdit::editingFinished, this, [this] {
    if (!filling_) enterHolderNumber(asNo_->text());
  });
  // A new company number changes the name, group and notes beside it as well, hence the full
  // repaint and not just the lamps.
  connect(yrNo_, &QLineEdit::editingFinished, this, [this] {
    if (filling_) return;
    desk_->setCompanyNumber(yrNo_->text());
    showDesk();
  });
  connect(pin_, &QLineEdit::editingFinished, this, [this] {
    if (filling_) return;
    desk_->setPin(pin_->text());
    showLamps();
  });
  connect(showBalance_, &QCheckBox::toggled, this, [this](bool on) {
    if (filling_) return;
    desk_->setShowBalance(on);
    showLamps();
  });
  // The index is -1 when the list is emptied; that is no choice of a place.
  connect(place_, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (!filling_ && i >= 0) selectPlace(place_->itemData(i).toString());
  });
  // The type decides which other fields are open, so the fields are enabled anew after the desk
  // has the new type.
  connect(type_, &QComboBox::currentIndexChanged, this, [this] {
    if (filling_) return;
    rightEdited();
    enableByType();
  });
  connect(timeGroup_, &QComboBox::currentIndexChanged, this, [this] { rightEdited(); });
  connect(finger_, &QCheckBox::toggled, this, [this] { rightEdited(); });
  for (DateField *d : {from_, until_}) connect(d, &QLineEdit::editingFinished, this, [this] { rightEdited(); });
  for (QLineEdit *e : {count_, visited_, remaining_})
    connect(e, &QLineEdit::editingFinished, this, [this] { rightEdited(); });

  auto *layout = new QHBoxLayout(page);
  layout->addWidget(cardBox, 1);
  layout->addWidget(rightBox, 1);
  return page;
}

QWidget *CardWindow::buildHolderPage() {
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("TabAsiakas"));
  // The customer register's basic page itself, on the card's holder.
  CustomerWindow::Setup setup = options_.holder;
  // Set on a copy of the setup, so options_.holder keeps its own value.
  setup.holderPage = true;
  holderEditor_ = new CustomerWindow(db_, setup, page);
  holderEditor_->setObjectName(QStringLiteral("AsiakasSivu"));
  // The editor's messages and questions go through this window's own functions. They are looked up
  // at each call, so an inform or ask replaced later is used here too.
  holderEditor_->inform = [this](const QString &t, const QString &) { inform(t); };
  holderEditor_->confirm = [this](const QString &q) { return ask(q); };
  // The editor has to offer AsNo as a line edit: the register button and pageChanged() read the
  // typed number straight from this widget.
  holderNo_ = qobject_cast<QLineEdit *>(holderEditor_->fieldWidget(QStringLiteral("AsNo")));
  auto *register_ = named(new QPushButton(QStringLiteral("Asiakasrekisterin päivitys.")), "BBtnAsRekisteri",
                          QStringLiteral("Asiakasrekisterin päivitys."));
  connect(register_, &QPushButton::clicked, this, [this] {
    if (openCustomerRegister) openCustomerRegister(holderNo_->text().trimmed());
  });
  auto *row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(register_);
  auto *layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(holderEditor_, 1);
  layout->addLayout(row);
  return page;
}

QWidget *CardWindow::buildPicturePage() {
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("TabKuva"));
  pictureOwner_ = new QLabel;
  pictureOwner_->setTextFormat(Qt::PlainText);
  picture_ = named(new QLabel, "ImgKuva", QStringLiteral("Kuva"));
  picture_->setMinimumSize(320, 240);
  picture_->setAlignment(Qt::AlignCenter);
  picture_->setFrameShape(QFrame::StyledPanel);
  auto *fromFile = named(new QPushButton(QStringLiteral("&Tiedostosta")), "BBtnTiedostosta", QStringLiteral("Tiedostosta"));
  auto *camera = named(new QPushButton(QStringLiteral("K&uvaa")), "BBtnKuvaa", QStringLiteral("Kuvaa"));
  auto *remove = named(new QPushButton(QStringLiteral("&Poista kuva")), "BBtnPoistaKuva", QStringLiteral("Poista kuva"));
  connect(fromFile, &QPushButton::clicked, this, &CardWindow::pictureFromFile);
  connect(camera, &QPushButton::clicked, this, &CardWindow::takePicture);
  connect(remove, &QPushButton::clicked, this, &CardWindow::deletePicture);
  auto *buttons = new QHBoxLayout;
  for (QPushButton *b : {fromFile, camera, remove}) buttons->addWidget(b);
  buttons->addStretch();
  auto *layout = new QVBoxLayout(page);
  layout->addWidget(pictureOwner_);
  layout->addWidget(picture_, 1);
  layout->addLayout(buttons);
  return page;
}

QWidget *CardWindow::buildHistoryPage() {
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("TabHistoria"));
  history_ = named(new QTableWidget, "GridHistoria", QStringLiteral("Historia"));
  history_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  history_->verticalHeader()->hide();
  auto *layout = new QVBoxLayout(page);
  layout->addWidget(history_);
  return page;
}

QWidget *CardWindow::buildBalancePage() {
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("TabSaldo"));
  balanceCard_ = readOnly(named(new QLineEdit, "EdtSaKorttiNro", QStringLiteral("Korttinumero")));
  balanceShort_ = readOnly(named(new QLineEdit, "EdtSaKorttiLyh", QStringLiteral("Lyhytnumero")));
  balance_ = readOnly(named(new QLineEdit, "EdtSaldo", QStringLiteral("Saldo (Eur)")));
  share_ = readOnly(named(new QLineEdit, "EdtOsuus", QStringLiteral("As.osuus %")));
  product_ = named(new QComboBox, "CBTuote", QStringLiteral("Tuote"));
  price_ = readOnly(named(new QLineEdit, "EdtHinta", QStringLiteral("Hinta")));
  customerPart_ = readOnly(named(new QLineEdit, "EdtAsOsuus", QStringLiteral("Asiakkaan osuus")));
  companyPart_ = readOnly(named(new QLineEdit, "EdtYrOsuus", QStringLiteral("Yrityksen osuus")));
  balanceSave_ = named(new QPushButton(QStringLiteral("&Talleta")), "BBtnSaTalleta",
                       QStringLiteral("Talleta saldon käyttö"));
  balanceNote_ = new QLabel;
  balanceNote_->setTextFormat(Qt::PlainText);
  // showBalancePage() fills this list with filling_ raised, so quoteProduct() skips the signals
  // sent meanwhile.
  connect(product_, &QComboBox::currentIndexChanged, this, &CardWindow::quoteProduct);
  connect(balanceSave_, &QPushButton::clicked, this, &CardWindow::useBalance);
  auto *form = new QFormLayout;
  form->addRow(QStringLiteral("Korttinumero"), balanceCard_);
  form->addRow(QStringLiteral("Lyhytnumero"), balanceShort_);
  form->addRow(QStringLiteral("Saldo (Eur)"), balance_);
  form->addRow(QStringLiteral("As.osuus %"), share_);
  form->addRow(QStringLiteral("Tuote"), product_);
  form->addRow(QStringLiteral("Hinta"), price_);
  form->addRow(QStringLiteral("Asiakkaan osuus"), customerPart_);
  form->addRow(QStringLiteral("Yrityksen osuus"), companyPart_);
  form->addRow(QString(), balanceNote_);
  form->addRow(QString(), balanceSave_);
  auto *layout = new QVBoxLayout(page);
  layout->addLayout(form);
  layout->addStretch();
  return page;
}

QWidget *CardWindow::buildWorkPage() {
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("TabTyoseuranta"));
  workFrom_ = dateEdit("EdtTyoAlkaen", QStringLiteral("Alkaen"));
  workTo_ = dateEdit("EdtTyoAsti", QStringLiteral("Asti"));
  workDate_ = dateEdit("EdtTyoPvm", QStringLiteral("Päivämäärä"));
  workDate_->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
  workTime_ = named(new QLineEdit, "EdtTyoAika", QStringLiteral("Kellonaika"));
  // With the mask an empty field reads "::", not an empty string; saveWork() gets an invalid QTime
  // from that.
  workTime_->setInputMask(QStringLiteral("99:99:99"));
  workCode_ = named(new QLineEdit, "EdtTyoMaare", QStringLiteral("Työmääre"));
  workCode_->setMaxLength(3);
  workCodeText_ = new QLabel;
  workCodeText_->setTextFormat(Qt::PlainText);
  workNote_ = named(new QLineEdit, "EdtTyoSelite", QStringLiteral("Selite"));
  workNote_->setMaxLength(100);
  workList_ = named(new QTableWidget, "GridTyoseuranta", QStringLiteral("Työseuranta"));
  workLog_ = named(new QTableWidget, "GridTyoMuutokset", QStringLiteral("Muutokset"));
  for (QTableWidget *g : {workList_, workLog_}) {
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->verticalHeader()->hide();
  }
  workList_->setColumnCount(4);
  workList_->setHorizontalHeaderLabels(
      {QStringLiteral("Pvm"), QStringLiteral("Aika"), QStringLiteral("Koodi"), QStringLiteral("Selite")});
  workLog_->setColumnCount(6);
  workLog_->setHorizontalHeaderLabels({QStringLiteral("Pvm"), QStringLiteral("Aika"), QStringLiteral("Koodi"),
                                       QStringLiteral("Selite"), QStringLiteral("Käyttäjä"), QStringLiteral("Huom")});
  auto *newButton = named(new QPushButton(QStringLiteral("&Uusi")), "BBtnTyoUusi", QStringLiteral("Uusi työseuranta"));
  auto *saveButton = named(new QPushButton(QStringLiteral("&Talleta")), "BBtnTyoTalleta",
                           QStringLiteral("Talleta työseuranta"));
  workDelete_ = named(new QPushButton(QStringLiteral("&Poista")), "BBtnTyoPoista", QStringLiteral("Poista työseuranta"));
  // Only a double-clicked entry can be deleted; newWork() disables the button again.
  workDelete_->setEnabled(false);
  connect(newButton, &QPushButton::clicked, this, &CardWindow::newWork);
  connect(saveButton, &QPushButton::clicked, this, &CardWindow::saveWork);
  connect(workDelete_, &QPushButton::clicked, this, &CardWindow::deleteWork);
  connect(workList_, &QTableWidget::currentCellChanged, this, [this] { showWorkLog(); });
  // Takes the row into the form for editing. workLoaded_ keeps the entry as it was stored, and
  // saveWork() and deleteWork() use it to tell which entry is meant even if the date or time in
  // the form has been changed.
  connect(workList_, &QTableWidget::cellDoubleClicked, this, [this](int row) {
    if (row < 0 || row >= workEntries_.size()) return;
    workLoaded_ = workEntries_[row];
    workDate_->setDate(workLoaded_->date);
    workTime_->setText(workLoaded_->time.toString(QStringLiteral("hh:mm:ss")));
    workCode_->setText(workLoaded_->code);
    workCodeText_->setText(workLoaded_->codeText);
    workDelete_->setEnabled(true);
  });
  // The list is read when an edit is finished, not at every step of the date.
  for (QDateEdit *d : {workFrom_, workTo_}) connect(d, &QDateEdit::editingFinished, this, &CardWindow::fillWork);

  auto *range = new QHBoxLayout;
  range->addWidget(new QLabel(QStringLiteral("Alkaen")));
  range->addWidget(workFrom_);
  range->addWidget(new QLabel(QStringLiteral("Asti")));
  range->addWidget(workTo_);
  range->addStretch();
  auto *form = new QFormLayout;
  form->addRow(QStringLiteral("Päivämäärä"), workDate_);
  form->addRow(QStringLiteral("Kellonaika"), workTime_);
  auto *codeRow = new QHBoxLayout;
  codeRow->addWidget(workCode_);
  codeRow->addWidget(workCodeText_, 1);
  form->addRow(QStringLiteral("Työmääre"), codeRow);
  form->addRow(QStringLiteral("Selite"), workNote_);
  auto *buttons = new QHBoxLayout;
  for (QPushButton *b : {newButton, saveButton, workDelete_}) buttons->addWidget(b);
  buttons->addStretch();
  form->addRow(buttons);
  auto *lists = new QHBoxLayout;
  lists->addWidget(workList_, 2);
  lists->addWidget(workLog_, 3);
  auto *layout = new QVBoxLayout(page);
  layout->addLayout(range);
  layout->addLayout(lists, 1);
  layout->addLayout(form);
  return page;
}

// ---------------------------------------------------------------- showing the core

void CardWindow::showDesk() {
  // Clearing and filling the place list and setting the check box emit signals. With the flag up,
  // their handlers do not send half-painted values back to the desk.
  filling_ = true;
  const CardDesk &d = *desk_;
  cardNo_->setText(d.cardNumber());
  // A loaded card keeps its number; typing one is possible only on a screen without a loaded card.
  cardNo_->setReadOnly(d.loaded());
  shortNo_->setText(d.shortNumber());
  asNo_->setText(d.holderNumber());
  yrNo_->setText(d.companyNumber());
  pin_->setText(d.pin());
  showBalance_->setChecked(d.showBalance());
  holderName_->setText(d.holder().name);
  holderGroup_->setText(d.holder().group);
  holderNotes_->setText(d.holder().notes);
  companyName_->setText(d.company().name);
  companyGroup_->setText(d.company().group);
  companyNotes_->setText(d.company().notes);
  showHolder();
  place_->clear();
  // When the selected place is not in the list, the first row is shown.
  int at = 0;
  for (int i = 0; i < d.places().size(); ++i) {
    place_->addItem(d.places()[i].label(), d.places()[i].code);
    if (d.places()[i].code == d.selectedPlace()) at = i;
  }
  place_->setCurrentIndex(at);
  // Lowered here because showRightFields() raises and lowers the flag for its own part.
  filling_ = false;
  showRightFields();
  const bool hasNumber = !d.shortNumber().isEmpty();
  // A card can be saved once it has a short number, loaded or not, while the two deletions need a
  // loaded card.
  save_->setEnabled(hasNumber);
  saveRight_->setEnabled(hasNumber);
  deleteRight_->setEnabled(d.loaded());
  delete_->setEnabled(d.loaded());
  swiped_->setEnabled(d.cardNumber().isEmpty());
  // Warnings come last: a modal box may open here, and by then the whole screen shows the new
  // state.
  for (const QString &w : d.rightWarnings()) inform(w);
}

void CardWindow::showRightFields() {
  // Paints the place panel from the desk's right without touching the card's own fields or the
  // place list, so it can follow a change of place or a quick button.
  filling_ = true;
  const RightEdit &r = desk_->right();
  // A type outside 0 to 3 is shown as the first row: 4 or -1 gives "Ei käytössä".
  type_->setCurrentIndex(r.type >= 0 && r.type <= 3 ? r.type : 0);
  setDateOf(from_, r.from);
  setDateOf(until_, r.until);
  // findData() gives -1 for a group that is not in the list, which leaves the box without a
  // choice; rightEdited() then keeps the group the right already has.
  const int group = timeGroup_->findData(r.timeGroup);
  timeGroup_->setCurrentIndex(group);
  if (desk_->settings().cardPrice) count_->setText(r.priceText);
  else count_->setText(QString::number(r.count));
  visited_->setText(QString::number(r.visited));
  // Only a count right has a remainder to show. For the other types the field is blank, not 0.
  remaining_->setText(cardrules::cardTypeFromValue(r.type) == cardrules::CardType::Count ? QString::number(r.remaining)
                                                                                         : QString());
  finger_->setChecked(r.finger);
  lastVisit_->setText(r.lastVisitDate.isValid() ? r.lastVisitDate.toString(QStringLiteral("d.M.yyyy")) + QLatin1Char(' ') +
                                                      r.lastVisitTime.toString(QStringLiteral("hh:mm:ss"))
                                                : QString());
  changed_->setText(r.changedText);
  filling_ = false;
  // The type's own handler was held back by filling_, so the fields are enabled here.
  enableByType();
  showLamps();
}

// Opens the fields that mean something for the chosen type. A period right opens the dates and the
// time group; a count right also opens count and visited. With prices, count_ is open as the price
// for every type above 0, visited stays closed, and remaining is open for a count right.
void CardWindow::enableByType() {
  const int type = type_->currentIndex();
  const bool price = desk_->settings().cardPrice;
  for (QWidget *w : std::initializer_list<QWidget *>{from_, until_, timeGroup_}) w->setEnabled(type > 0);
  count_->setEnabled(cardrules::cardTypeFromValue(type) == cardrules::CardType::Count || (price && type > 0));
  visited_->setEnabled(cardrules::cardTypeFromValue(type) == cardrules::CardType::Count && !price);
  remaining_->setEnabled(cardrules::cardTypeFromValue(type) == cardrules::CardType::Count && price);
  // quick_ was built from the same list in the same order, so one index serves both.
  for (int i = 0; i < quick_.size(); ++i) quick_[i]->setEnabled(desk_->quickButtons()[i].enabledFor(type));
  // A visit is recorded on a loaded card with a right in use; a typed but unsaved card has to be
  // saved first.
  visit_->setEnabled(!desk_->shortNumber().isEmpty() && desk_->loaded() && type > 0);
}

// The lamps show the desk's own view of what has changed, so this is called after an edit has been
// handed to the desk.
void CardWindow::showLamps() {
  auto lamp = [](QLabel *l, bool on) {
    l->setText(QStringLiteral("●"));
    l->setStyleSheet(on ? QStringLiteral("color: red;") : QStringLiteral("color: gray;"));
  };
  lamp(cardLamp_, desk_->cardChanged());
  lamp(placeLamp_, desk_->rightChanged());
}

void CardWindow::rightEdited() {
  if (filling_) return;
  // Starts from the desk's right and overwrites what the panel edits, so values that have no input
  // field here, such as the last visit, survive.
  RightEdit r = desk_->right();
  r.type = type_->currentIndex();
  r.from = dateOf(from_);
  r.until = dateOf(until_);
  if (timeGroup_->currentIndex() >= 0) r.timeGroup = timeGroup_->currentData().toString();  // a hidden group stays
  r.finger = finger_->isChecked();
  // The two modes edit different numbers. With prices the price text is kept as typed and the
  // remainder is read; without them the count and the visits are read. An empty number field gives
  // 0.
  if (desk_->settings().cardPrice) {
    r.priceText = count_->text();
    r.remaining = remaining_->text().toInt();
  } else {
    r.count = count_->text().toInt();
    r.visited = visited_->text().toInt();
  }
  desk_->setRight(r);
  // The remainder is painted from the desk after setRight(), not worked out here, so the field
  // shows what the desk now holds.
  filling_ = true;
  remaining_->setText(cardrules::cardTypeFromValue(desk_->right().type) == cardrules::CardType::Count
                          ? QString::number(desk_->right().remaining)
                          : QString());
  filling_ = false;
  showLamps();
}

void CardWindow::showOutcome(const DeskOutcome &out) {
  // Gathers field differences first and messages after them into one text, joined with "|", which
  // inform() turns into line breaks. An outcome with neither opens no box.
  QStringList lines;
  for (const FieldDifference &d : out.differences)
    lines << d.text(Tr(QStringLiteral("MdiCUpdKortti.C10"), QStringLiteral("Indeksi: ")),
                    Tr(QStringLiteral("MdiCUpdKortti.C11"), QStringLiteral(" Virhe:")));
  for (const UiText &m : out.messages) lines << text(m);
  if (!lines.isEmpty()) inform(lines.join(QLatin1Char('|')));
}

// ---------------------------------------------------------------- actions

void CardWindow::enterCardNumber(const QString &typed) {
  // Unsaved holder changes are settled before typeNumber() can bring in another card and holder; a
  // refusal leaves the desk as it was.
  if (!holderMayBeLeft() || desk_->loaded()) return;
  const CardDesk::Lookup r = desk_->typeNumber(typed);
  showDesk();
  // Has to follow showDesk(), which sets the same button by the short number.
  if (r == CardDesk::Lookup::Empty) save_->setEnabled(false);
}

void CardWindow::enterHolderNumber(const QString &number) {
  // Leaving the field without a change also ends here, so the question is not asked for the same
  // number.
  if (number.trimmed() == desk_->holderNumber()) return;
  if (auto question = desk_->holderChangeQuestion(number)) {
    // Swaps the question's text up to its first "|" for the translated wording: "A|B ?" keeps "B
    // ?". Without a "|", indexOf() gives -1, mid(0) takes the whole question, and all of it
    // follows the translated part.
    const QString q = Tr(QStringLiteral("MdiCUpdKortti.C02"), QStringLiteral("Olet muuttamassa kortin asiakasta |")) +
                      question->mid(question->indexOf(QLatin1Char('|')) + 1);
    if (!ask(q)) {
      // The field still shows the refused number; the repaint brings back the one the desk holds.
      showDesk();
      return;
    }
  }
  desk_->setHolderNumber(number);
  showDesk();
}

void CardWindow::selectPlace(const QString &code) {
  desk_->selectPlace(code);
  // Only the panel is repainted. showDesk() would empty and refill the place list from within that
  // list's own signal.
  showRightFields();
  for (const QString &w : desk_->rightWarnings()) inform(w);
}

void CardWindow::save() {
  // The toolbar button follows the page in front: the balance page books the use of the balance,
  // the holder page saves the customer, and the other pages save the card.
  if (pages_->currentWidget() == balancePage_) {
    useBalance();
    return;
  }
  if (pages_->currentWidget() == holderPage_) {
    saveHolder();
    return;
  }
  // Checked before rightEdited(), so that an unreadable date is reported and not handed on to the
  // desk.
  if (const auto bad = UnreadableDateMessage({from_, until_})) {
    inform(*bad);
    return;
  }
  // A field that still has the focus, as when the button is used by its shortcut key, has not
  // reported its value yet.
  rightEdited();
  // The questions are asked one at a time, and the first No ends the save with the screen
  // unchanged. A card without a holder name and with a period end in the past can thus ask twice
  // before desk_->save() runs.
  if (desk_->holderNameMissing() &&
      !ask(Tr(QStringLiteral("MdiCUpdKortti.C28"), QStringLiteral("Asiakkaan nimi puuttuu !"))))
    return;
  if (desk_->rightLacksDates() &&
      !ask(QStringLiteral("Kausikortin voimassaoloaika puuttuu, ovi ei päästä korttia sisään. |Tallennetaanko ?")))
    return;
  if (desk_->rightEndPassed() &&
      !ask(QStringLiteral("Kausikortin voimassaoloaika on jo päättynyt (") + DateText(desk_->right().until) +
           QStringLiteral("), ovi ei päästä korttia sisään. |Tallennetaanko ?")))
    return;
  try {
    const DeskOutcome out = desk_->save();
    showOutcome(out);
    // A finished save empties the screen for the next card; any other outcome leaves what was
    // typed in place for correction.
    if (out.kind == DeskOutcome::Done) newCard();
  } catch (const std::exception &e) {
    inform(QString::fromUtf8(e.what()));
  }
}

void CardWindow::saveRight() {
  // The place panel's own save keeps the card on the screen.
  const QString shortNo = desk_->shortNumber(), place = desk_->selectedPlace();
  // The number and the place were noted above because a finished save empties the desk through
  // newCard(). An empty number afterwards is therefore the sign of success, and the card is looked
  // up again at the same place. After a refused save the desk is still filled, and nothing is
  // reloaded.
  save();
  if (desk_->shortNumber().isEmpty() && !shortNo.isEmpty()) {
    desk_->lookUp(QStringLiteral("KorttiLyh"), shortNo, place);
    showDesk();
  }
}

void CardWindow::newCard() {
  // If the holder's changes are neither saved nor given up, nothing is cleared and the window
  // stays as it is.
  if (!holderMayBeLeft()) return;
  desk_->clear();
  // The holder page is cleared first: arriving on the card page copies its number.
  holderShown_.clear();
  // holderShown_ is emptied together with the editor; the two have to agree, or showHolder() would
  // take the old number as still shown.
  holderEditor_->clearScreen();
  pages_->setTabVisible(pages_->indexOf(balancePage_), false);
  pages_->setCurrentWidget(cardPage_);
  showDesk();
  cardNo_->setFocus();
}

void CardWindow::lastSwiped() {
  desk_->lastSwiped();
  showDesk();
  // With no card brought in, the cursor goes to the number field so that it can be typed.
  if (!desk_->loaded()) cardNo_->setFocus();
}

void CardWindow::visit() {
  // Takes over a field that still has the focus, so the visit is judged by the type now on the
  // screen.
  rightEdited();
  // Using a balance needs a product and its price, so the balance page opens and useBalance() does
  // the booking.
  if (cardrules::cardTypeFromValue(desk_->right().type) == cardrules::CardType::Balance) {
    showBalancePage();
    return;
  }
  try {
    const DeskOutcome out = desk_->manualVisit();
    showOutcome(out);
    if (out.kind == DeskOutcome::Done) newCard();
  } catch (const std::exception &e) {
    inform(QString::fromUtf8(e.what()));
  }
}

void CardWindow::removeCard() {
  // On the holder page the same button removes the customer, not the card.
  if (pages_->currentWidget() == holderPage_) {
    removeHolder();
    return;
  }
  if (!desk_->loaded()) return;
  const QString q = Tr(QStringLiteral("MdiCUpdKortti.C07"), QStringLiteral("Poistetaanko kortti |")) + desk_->shortNumber() +
                    QStringLiteral(", ") + desk_->holder().name + QStringLiteral(" ?");
  if (!ask(q)) return;
  try {
    const DeskOutcome out = desk_->removeCard();
    showOutcome(out);
    // Any outcome but Done leaves the card on the screen, with its messages shown just before.
    if (out.kind == DeskOutcome::Done) newCard();
  } catch (const std::exception &e) {
    inform(QString::fromUtf8(e.what()));
  }
}

void CardWindow::removeRight() {
  if (!desk_->loaded()) return;
  // Starts as the code and becomes the name when the place is found, so the question shows the
  // code for a place that is not in the list.
  QString placeName = desk_->selectedPlace();
  for (const PlaceEntry &p : desk_->places())
    if (p.code == placeName) placeName = p.name;
  const QString q = Tr(QStringLiteral("MdiCUpdKortti.C13"), QStringLiteral("Poistetaanko korttin |")) +
                    desk_->shortNumber() + QStringLiteral("|") + desk_->holder().name +
                    Tr(QStringLiteral("MdiCUpdKortti.C14"), QStringLiteral("|paikka ")) + placeName + QStringLiteral(" ?");
  if (!ask(q)) return;
  showOutcome(desk_->removeRight());
  // The card itself remains, so the desk is painted again and not cleared as after removeCard().
  showDesk();
}

void CardWindow::showBalancePage() {
  const int index = pages_->indexOf(balancePage_);
  // The tab is made visible before it is selected further down.
  pages_->setTabVisible(index, true);
  balanceCard_->setText(desk_->cardNumber());
  balanceShort_->setText(desk_->shortNumber());
  const QString preferred = desk_->defaultProduct();
  // The first item added to an empty list becomes current and emits a signal; the flag holds back
  // quotes until the list is complete, and one is made at the end.
  filling_ = true;
  product_->clear();
  // Without a preferred product in the list nothing is selected, so quoteProduct() leaves the save
  // button disabled until the user picks one.
  int at = -1;
  for (const Product &p : desk_->products()) {
    product_->addItem(p.name, p.code);
    if (p.code == preferred) at = product_->count() - 1;
  }
  product_->setCurrentIndex(at);
  filling_ = false;
  pages_->setCurrentIndex(index);
  quoteProduct();
}

// Asks the desk for the figures of the chosen product and paints them. With no product the code
// passed is empty.
void CardWindow::quoteProduct() {
  if (filling_) return;
  const BalanceQuote q = desk_->quote(product_->currentData().toString());
  balance_->setText(q.balance.text());
  share_->setText(QString::number(q.shownShare, 'f', 0));
  price_->setText(q.price.text());
  customerPart_->setText(q.customer.text());
  companyPart_->setText(q.company.text());
  balanceSave_->setEnabled(q.allowed && product_->currentIndex() >= 0);
  // The note needs a price above zero, so a refused quote with a zero price, for instance, does
  // not claim that the card is not valid.
  balanceNote_->setText(!q.allowed && q.price > Money()
                            ? Tr(QStringLiteral("MdiCUpdKortti.C30"), QStringLiteral("Kortti ei ole voimassa!"))
                            : QString());
}

void CardWindow::useBalance() {
  try {
    const DeskOutcome out = desk_->useBalance(product_->currentData().toString());
    showOutcome(out);
    if (out.kind == DeskOutcome::Done) newCard();
    else quoteProduct();
  } catch (const std::exception &e) {
    inform(QString::fromUtf8(e.what()));
  }
}

void CardWindow::fillHistory() {
  // The price setting adds one column after the amount, making ten in place of nine. The headings,
  // the widths and the order of the put() calls below have to change together.
  const bool price = desk_->settings().cardPrice;
  QStringList heads = {Tr(QStringLiteral("MdiCUpdKortti.C16"), QStringLiteral("Aika")),
                       Tr(QStringLiteral("MdiCUpdKortti.C17"), QStringLiteral("Ty")),
                       Tr(QStringLiteral("MdiCUpdKortti.C18"), QStringLiteral("Voimassa")),
                       Tr(QStringLiteral("MdiCUpdKortti.C19"), QStringLiteral("Määrä"))};
  QList<int> widths = {120, 20, 155, 45};
  if (price) {
    heads << Tr(QStringLiteral("MdiCUpdKortti.C20"), QStringLiteral("Hinta"));
    widths << 60;
  }
  heads << Tr(QStringLiteral("MdiCUpdKortti.C21"), QStringLiteral("Paikka"))
        << Tr(QStringLiteral("MdiCUpdKortti.C22"), QStringLiteral("Jäljellä"))
        << Tr(QStringLiteral("MdiCUpdKortti.C23"), QStringLiteral("Tunnus"))
        << Tr(QStringLiteral("MdiCUpdKortti.C24"), QStringLiteral("Huom"))
        << Tr(QStringLiteral("MdiCUpdKortti.C25"), QStringLiteral("AsNo"));
  widths << 60 << 40 << 50 << 180 << 80;
  // Empties cells and headings from the earlier card; the sizes are set anew below.
  history_->clear();
  history_->setColumnCount(heads.size());
  history_->setHorizontalHeaderLabels(heads);
  for (int i = 0; i < widths.size(); ++i) history_->setColumnWidth(i, widths[i]);
  const auto page = desk_->history();
  // With no history to show, the headings stay over an empty table, without a total row.
  if (!page) {
    history_->setRowCount(0);
    return;
  }
  // One row more than there are lines, for the totals: five lines give six rows, and the totals go
  // to row 5.
  history_->setRowCount(page->lines.size() + 1);
  auto put = [this](int row, int col, const QString &t, bool right = false) {
    auto *item = new QTableWidgetItem(t);
    if (right) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The table takes ownership of the item and deletes the one it replaces.
    history_->setItem(row, col, item);
  };
  for (int row = 0; row < page->lines.size(); ++row) {
    const HistoryLine &l = page->lines[row];
    int c = 0;
    put(row, c++, l.when.toString(QStringLiteral("dd.MM.yyyy hh:mm")));
    put(row, c++, l.letter);
    put(row, c++, l.validity);
    put(row, c++, QString::number(l.amount), true);
    if (price) put(row, c++, l.price.text(), true);
    put(row, c++, l.place);
    put(row, c++, QString::number(l.remaining), true);
    put(row, c++, l.user);
    put(row, c++, l.note);
    put(row, c++, l.asNo);
  }
  const int last = page->lines.size();
  put(last, 0, Tr(QStringLiteral("MdiCUpdKortti.C26"), QStringLiteral("Yhteensä")));
  // Columns 3 and 4 are the amount and, with prices, the price; the other cells of the total row
  // stay empty.
  put(last, 3, QString::number(page->totalAmount), true);
  if (price) put(last, 4, page->totalPrice.text(), true);
  // The usual widths, wider where a text would be cut.
  history_->resizeColumnsToContents();
  // Fitting to contents has overwritten the usual widths, so the larger of the two is set. The
  // note column, usually 180, stays 180 for a text needing 90 and grows to 220 for one needing
  // 220.
  for (int i = 0; i < widths.size(); ++i) history_->setColumnWidth(i, std::max(widths[i], history_->columnWidth(i)));
}

void CardWindow::fillWork() {
  // Row n of the table is entry n of this list, which the double click and showWorkLog() rely on.
  // The list is replaced before the table is resized, because resizing can move the current cell
  // and call showWorkLog(). An empty limit is passed as an invalid date.
  workEntries_ = workEntries(db_, desk_->shortNumber(), dateOf(workFrom_), dateOf(workTo_));
  workList_->setRowCount(workEntries_.size());
  for (int row = 0; row < workEntries_.size(); ++row) {
    const WorkEntry &e = workEntries_[row];
    const QStringList cells = {e.date.toString(QStringLiteral("dd.MM.yyyy")), e.time.toString(QStringLiteral("hh:mm:ss")),
                               e.code, e.codeText};
    for (int c = 0; c < cells.size(); ++c) workList_->setItem(row, c, new QTableWidgetItem(cells[c]));
  }
  workList_->resizeColumnsToContents();
  // The current row may stay the same while its entry has changed, and then no signal comes, so
  // the log is refreshed here.
  showWorkLog();
}

void CardWindow::showWorkLog() {
  const int row = workList_->currentRow();
  // Stays empty when no row is current, which clears the log of the entry shown before.
  QList<WorkChange> changes;
  if (row >= 0 && row < workEntries_.size())
    changes = workChanges(db_, desk_->shortNumber(), workEntries_[row].date, workEntries_[row].time);
  workLog_->setRowCount(changes.size());
  for (int r = 0; r < changes.size(); ++r) {
    const WorkChange &c = changes[r];
    const QStringList cells = {c.date.toString(QStringLiteral("dd.MM.yyyy")),
                               c.time.toString(QStringLiteral("hh:mm:ss")),
                               c.code,
                               c.codeText,
                               c.user,
                               c.note};
    for (int col = 0; col < cells.size(); ++col) workLog_->setItem(r, col, new QTableWidgetItem(cells[col]));
  }
  workLog_->resizeColumnsToContents();
}

void CardWindow::newWork() {
  // Without a loaded entry the next save is a new one, not a change to an old one.
  workLoaded_.reset();
  workDate_->setDate(kNoDate);
  workTime_->clear();
  workCode_->clear();
  workCodeText_->clear();
  workNote_->clear();
  workDelete_->setEnabled(false);
}

void CardWindow::saveWork() {
  WorkEdit e;
  // Empty for a new entry; for a change it holds the stored entry, while the fields below carry
  // the new values.
  e.original = workLoaded_;
  e.date = dateOf(workDate_);
  // An incomplete time gives an invalid QTime, which is passed on as such.
  e.time = QTime::fromString(workTime_->text(), QStringLiteral("hh:mm:ss"));
  e.code = workCode_->text();
  e.holder = desk_->holderNumber();
  e.user = desk_->settings().userId;
  e.note = workNote_->text();
  try {
    // Both a false return and an exception leave the form as typed; only the exception has a text
    // to show.
    if (!saveWorkEntry(db_, desk_->shortNumber(), e)) return;
  } catch (const std::exception &ex) {
    inform(QString::fromUtf8(ex.what()));
    return;
  }
  newWork();
  fillWork();
}

void CardWindow::deleteWork() {
  if (!workLoaded_ || !ask(Tr(QStringLiteral("MdiCUpdKortti.C27"), QStringLiteral("Poistetaanko työseuranta?")))) return;
  // The date and time of the loaded entry are used, not those in the form, which may have been
  // edited since the double click.
  removeWorkEntry(db_, desk_->shortNumber(), workLoaded_->date, workLoaded_->time);
  newWork();
  fillWork();
}

void CardWindow::showPicture() {
  pictureOwner_->setText(desk_->holderNumber() + QStringLiteral("  ") + desk_->holder().name);
  QImage image;
  const QByteArray bytes = readPicture(db_, desk_->holderNumber());
  // A holder without a picture and bytes that do not decode both end with an empty frame, so the
  // earlier holder's picture does not stay.
  if (bytes.isEmpty() || !image.loadFromData(bytes)) {  // decoded in memory: no temporary file
    picture_->clear();
    return;
  }
  const QPixmap pix = QPixmap::fromImage(image);
  // Stretching fills the frame whatever the shape. Otherwise the ratio is kept: 800×400 in a
  // 320×240 frame becomes 320×160.
  picture_->setPixmap(options_.stretchPicture ? pix.scaled(picture_->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                              : pix.scaled(picture_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void CardWindow::pictureFromFile() {
  const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Asiakaskuva."), options_.kinexDir,
                                                    QStringLiteral("Kuvat (*.jpg *.jpeg *.bmp *.png)"));
  if (file.isEmpty()) return;
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return;
  // The file's bytes are stored as read; whether they form a picture shows when showPicture()
  // decodes them.
  storePicture(db_, desk_->holderNumber(), f.readAll());
  showPicture();
}

void CardWindow::takePicture() {
  const QString file = options_.kinexFile + QStringLiteral(".jpg");
  // The camera program is found by its window name. Without it there is nobody to write the file,
  // so the failure is told at once and not after the wait.
  if (!WindowExists(QStringLiteral("KinexServeri"))) {
    inform(Tr(QStringLiteral("MdiCUpdKortti.C15"), QStringLiteral("Kuvan haku ei onnistunut!")));
    return;
  }
  // A file left from an earlier shot is removed first, so that it is not taken for the new one
  // when the timer fires.
  QFile::remove(file);
  PostWindowMessage(QStringLiteral("KinexServeri"), WindowMsg::KinexPicture);
  // Noted now, because another card may be on the screen when the picture arrives; it is stored
  // for the holder it was taken of.
  const QString owner = desk_->holderNumber();
  // The file is looked for once, after the set interval in milliseconds. With this window as the
  // timer's context, the call is dropped if the window is gone by then.
  QTimer::singleShot(options_.kinexInterval, this, [this, file, owner] {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
      inform(Tr(QStringLiteral("MdiCUpdKortti.C15"), QStringLiteral("Kuvan haku ei onnistunut!")));
      return;
    }
    storePicture(db_, owner, f.readAll());
    showPicture();
  });
}

void CardWindow::deletePicture() {
  removePicture(db_, desk_->holderNumber());
  picture_->clear();
}

void CardWindow::chooseCustomer(QLineEdit *into) {
  LookUpDialog dlg(CustomerLookUp(db_));
  if (!dlg.execute(this)) return;
  const QString number = db::shownNumber(dlg.value());
  // Setting the text by code does not emit editingFinished, so the desk is told directly below.
  // The holder goes through enterHolderNumber(), whose question can still turn the change down and
  // bring the old number back.
  into->setText(number);
  if (into == yrNo_) {
    desk_->setCompanyNumber(number);
    showDesk();
  } else {
    enterHolderNumber(number);
  }
}

void CardWindow::searchCard() {
  // On the holder page the button searches for a customer, and the card on the desk stays.
  if (pages_->currentWidget() == holderPage_) {
    holderEditor_->search();
    return;
  }
  LookUpSetup setup = CardLookUp(db_, QStringLiteral("KorttiLyh"));
  setup.caption = QStringLiteral("Kortin haku");
  setup.width = 640;
  LookUpDialog dlg(setup);
  // A cancelled search returns before the desk is cleared, so the card on the screen stays.
  if (!dlg.execute(this)) return;
  desk_->clear();
  desk_->lookUp(QStringLiteral("KorttiLyh"), dlg.value());
  showDesk();
}

void CardWindow::pageChanged(int index) {
  QWidget *page = pages_->widget(index);
  // The tabs have already moved when this is called, so a refusal has to move them back. The
  // blocker keeps that move from calling this method again, and shownPage_ still names the holder
  // page.
  if (page != holderPage_ && !holderMayBeLeft()) {
    const QSignalBlocker quiet(pages_);
    pages_->setCurrentWidget(holderPage_);
    return;
  }
  // Updated only after the check above, since holderMayBeLeft() reads it as the page being left.
  shownPage_ = page;
  if (page == holderPage_) {
    showHolder();
  } else if (page == cardPage_) {
    const QString typed = holderNo_->text().trimmed();
    // A number typed on the holder page becomes the card's holder. With holder 120, typing 125
    // passes 125 on; an empty field, 120 itself, and "U" or "u", which saveHolder() takes as a
    // request for the next number, change nothing.
    if (typed != desk_->holderNumber() && !typed.isEmpty() && typed.compare(QLatin1String("U"), Qt::CaseInsensitive) != 0) {
      holderShown_ = typed;  // the editor keeps what was typed for this number
      enterHolderNumber(typed);
    }
    swiped_->setEnabled(desk_->cardNumber().isEmpty());
  } else if (page == picturePage_ || page == historyPage_ || page == workPage_) {
    if (desk_->holderNumber().isEmpty()) {  // these pages need a holder
      // Emits currentChanged again, so the card page gets its own pass through this method before
      // the return.
      pages_->setCurrentWidget(cardPage_);
      return;
    }
    // These pages are read again on each arrival, so they show the card and holder of that moment.
    if (page == historyPage_) fillHistory();
    else if (page == workPage_) fillWork();
    else showPicture();
  }
}

bool CardWindow::holderUnsaved() {
  RecordEditor &e = holderEditor_->editor();
  // A customer not yet stored counts as unsaved once a name has been typed; a number alone does
  // not hold the user on the page.
  if (!e.loaded()) return !e.value(QStringLiteral("AsNimi")).trimmed().isEmpty();
  return holderEditor_->unsaved();
}

// Whatever leaves the holder page (another page, "Uusi", "Sulje", another card)
// asks for its changes first: Yes saves them and stays when the save fails; No
// stays on the holder page with what was typed, which must be saved first.
bool CardWindow::holderMayBeLeft() {
  // Tests shownPage_ and not the current tab, because pageChanged() calls this when another tab is
  // already in front.
  if (shownPage_ != holderPage_ || !holderUnsaved()) return true;
  if (!ask(Tr(QStringLiteral("MdiCUpdKortti.C29"),
              QStringLiteral("Asiakkaan tiedot tallennettava ensin ! |Tellennetaanko ?"))))
    return false;
  saveHolder();
  return !holderUnsaved();
}

void CardWindow::removeHolder() {
  RecordEditor &e = holderEditor_->editor();
  // Only a stored customer can be removed; a half-typed new one is left as it is.
  if (!e.loaded()) return;
  const QString number = e.value(QStringLiteral("AsNo")).trimmed();
  const QString q = Tr(QStringLiteral("MdiCUpdKortti.C08"), QStringLiteral("Poistetaanko asiakas|")) + number +
                    QStringLiteral(" / ") + e.value(QStringLiteral("AsNimi")) + QStringLiteral(" ?");
  if (!ask(q)) return;
  try {
    DeleteHolder(db_, number);
  } catch (const std::exception &ex) {
    inform(QString::fromUtf8(ex.what()));
    return;
  }
  // Forgetting the number lets showHolder() open the editor again even for the same number.
  holderShown_.clear();
  holderEditor_->clearScreen();
}

void CardWindow::showHolder() {
  const QString number = desk_->holderNumber();
  // The same number is not opened again: showDesk() runs after many small edits, and a reload each
  // time would replace what is typed in the editor.
  if (number == holderShown_) return;
  holderShown_ = number;
  if (number.isEmpty()) holderEditor_->clearScreen();
  else holderEditor_->openCustomer(number);
}

void CardWindow::saveHolder() {
  RecordEditor &e = holderEditor_->editor();
  const QString typed = e.value(QStringLiteral("AsNo")).trimmed();
  try {
    // "U", or no number but a name: the next number from the counter.
    if (typed.compare(QLatin1String("U"), Qt::CaseInsensitive) == 0 ||
        (typed.isEmpty() && !e.value(QStringLiteral("AsNimi")).trimmed().isEmpty())) {
      // The number is set in the editor's record, and refresh() then brings it to the screen, so
      // the number read below is the new one.
      e.setValue(QStringLiteral("AsNo"), NextCustomerNumber(db_));
      e.leaveKey();
      holderEditor_->refresh();
    }
    if (e.value(QStringLiteral("AsNimi")).trimmed().isEmpty()) {
      ask(Tr(QStringLiteral("MdiCUpdKortti.C28"), QStringLiteral("Asiakkaan nimi puuttuu !")));  // nothing saved either way
      return;
    }
    if (!holderEditor_->unsaved()) return;
    // Noted before save(), which empties the editor when it succeeds.
    const QString number = e.value(QStringLiteral("AsNo")).trimmed();
    holderEditor_->save();
    if (!e.value(QStringLiteral("AsNo")).trimmed().isEmpty()) return;  // refused: the screen keeps what was typed
    // Saved (the editor cleared itself): shown again, and the card's holder when it has none or is this one.
    holderShown_.clear();
    // With card holder 100, saving customer 100 repaints the desk, and showHolder() opens the
    // stored record again since holderShown_ is empty. Saving customer 200 leaves the card with
    // 100 and shows 200 in the editor.
    if (desk_->holderNumber().isEmpty() || desk_->holderNumber() == number) {
      desk_->setHolderNumber(number);
      showDesk();
    } else {
      holderShown_ = number;
      holderEditor_->openCustomer(number);
    }
  } catch (const std::exception &ex) {
    inform(QString::fromUtf8(ex.what()));
  }
}

}  // namespace porvali
