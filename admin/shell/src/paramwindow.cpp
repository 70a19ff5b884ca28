/*
 * Builds the four-tab window in which run-time parameters are edited, and carries their values
 * between the widgets and a ParamEditor. The constructor makes the toolbar and the pages, then
 * fills the widgets from the editor's load(). Pressing Talleta gathers the widgets into a
 * ParamForm, hands it to the editor's save(), shows each message that comes back and closes the
 * window. The page builders set the widget pointers that the filling and gathering code
 * dereferences, so they must run first. Several combo boxes pass their item position as the stored
 * number, which makes the order of their items part of the data.
 */
#include "paramwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include "localizewindow.h"

namespace porvali {
namespace {

// Colours as the follow-up window stores them (blue, green, red bytes).
const std::pair<const char *, int> kColours[] = {{"Punainen", 0x0000FF}, {"Keltainen", 0x00FFFF}, {"Vihreä", 0x008000},
                                                 {"Sininen", 0xFF0000},  {"Oranssi", 0x0080FF},   {"Violetti", 0x800080},
                                                 {"Musta", 0x000000}};

// Puts the unit text right after the field; the trailing stretch takes up the spare width. The
// field's object name must be set before the call, because the label's name is built from it:
// EdtKausiVrk gives LblYksikkoEdtKausiVrk. The layout moves the field from its earlier parent into
// the returned widget, which has no parent until the caller adds it to a form.
QWidget *withUnit(QWidget *field, const QString &unit) {
  auto *w = new QWidget;
  auto *h = new QHBoxLayout(w);
  h->setContentsMargins(0, 0, 0, 0);
  h->addWidget(field);
  auto *unitLabel = new QLabel(unit);
  unitLabel->setObjectName(QStringLiteral("LblYksikko") + field->objectName());
  h->addWidget(unitLabel);
  h->addStretch();
  return w;
}

}  // namespace

// The editor is used here and again by save(), so it must not be null and must outlive the window.
ParamWindow::ParamWindow(ParamEditor *editor, QWidget *parent) : QWidget(parent), editor_(editor) {
  setObjectName(QStringLiteral("MdiCUpdParam"));
  setWindowTitle(QStringLiteral("Parametrien päivitys"));
  // The default way to show a message is a modal box, so several messages appear one after
  // another. The key is added to the title after a dash; an empty key, which save() uses for an
  // exception, leaves the plain window title.
  showMessage = [this](const ParamMessage &m) {
    QMessageBox::information(this, m.key.isEmpty() ? windowTitle() : windowTitle() + QStringLiteral(" - ") + m.key, m.text);
  };
  auto *tools = new QToolBar(this);
  auto *close = new QPushButton(QStringLiteral("&Sulje"), this);
  close->setObjectName(QStringLiteral("BBtnSulje"));
  auto *saveButton = new QPushButton(QStringLiteral("&Talleta"), this);
  saveButton->setObjectName(QStringLiteral("BBtnTalleta"));
  tools->addWidget(close);
  tools->addWidget(saveButton);
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
  pages_ = new QTabWidget(this);
  pages_->setObjectName(QStringLiteral("NBParam"));
  // The tab widget takes ownership of each page, which its builder returns without a parent.
  pages_->addTab(generalPage(), QStringLiteral("&Yleiset"));
  pages_->addTab(followPage(), QStringLiteral("&Seuranta"));
  pages_->addTab(bookPage(), QStringLiteral("&Varauskirja"));
  pages_->addTab(buttonPage(), QStringLiteral("&Kortinmäärittely"));
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(tools);
  layout->addWidget(pages_);
  // Needs all four pages, since showValues() writes through pointers that the page builders set.
  // This is the only load in the window, so the values shown are those of the moment it was
  // constructed.
  showValues(editor_->load());
  NameFormLabels(this);
  resize(560, 430);
}

ParamWindow::~ParamWindow() = default;

// The window is only the first parent: adding the field to a page's layout moves it there. A field
// left out of every layout would stay a direct child and be drawn in the window's top left corner.
// A maxLength of 0 keeps Qt's own limit. A limit also cuts text set from code, so it applies to
// loaded values as well as typed ones.
QLineEdit *ParamWindow::edit(const char *name, int maxLength) {
  auto *e = new QLineEdit(this);
  e->setObjectName(QString::fromLatin1(name));
  if (maxLength > 0) e->setMaxLength(maxLength);
  return e;
}

QCheckBox *ParamWindow::check(const char *name, const QString &caption) {
  auto *c = new QCheckBox(caption, this);
  c->setObjectName(QString::fromLatin1(name));
  return c;
}

// Searches the whole widget tree, so fields nested in pages and group boxes are found too. The
// result is null when no line edit has the name, also when the name belongs to another kind of
// widget, such as CBFont.
QLineEdit *ParamWindow::field(const QString &objectName) const { return findChild<QLineEdit *>(objectName); }

QWidget *ParamWindow::generalPage() {
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("TSYleiset"));
  auto *form = new QFormLayout(page);
  asiNo_ = edit("EdtAsiNo", 10);
  kausiVrk_ = edit("EdtKausiVrk", 6);
  kAikaRaja_ = edit("EdtKAikaRaja", 6);
  commPort_ = new QComboBox(this);
  commPort_->setObjectName(QStringLiteral("CBCommPort"));
  commPort_->addItems({QStringLiteral("Com1"), QStringLiteral("Com2"), QStringLiteral("Com3"), QStringLiteral("Com4")});
  commPort_->setEditable(true);  // any device path, such as /dev/serial/by-id/...
  // Without this, pressing Enter on a typed device path would add it to the list as a new item.
  commPort_->setInsertPolicy(QComboBox::NoInsert);
  soundCard_ = new QComboBox(this);
  soundCard_->setObjectName(QStringLiteral("CBSoundCard"));
  soundCard_->addItems({QStringLiteral("Ei"), QStringLiteral("Kyllä")});
  soundDir_ = edit("EdtSoundDir");
  auto *browse = new QPushButton(QStringLiteral("..."), this);
  browse->setObjectName(QStringLiteral("BBtnSoundDir"));
  browse->setToolTip(QStringLiteral("Hakemiston valinta."));
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString dir = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Valitse hakemisto, jossa äänitiedostot ovat."),
        soundDir_->text().isEmpty() ? QStringLiteral("/") : soundDir_->text());
    // A cancelled dialog returns an empty string, and the directory already in the field then
    // stays.
    if (!dir.isEmpty()) soundDir_->setText(dir);
  });
  auto *dirRow = new QWidget;
  auto *h = new QHBoxLayout(dirRow);
  h->setContentsMargins(0, 0, 0, 0);
  h->addWidget(soundDir_);
  h->addWidget(browse);
  eKirjeFile_ = edit("EdtEKirjeFile");
  labelFile_ = edit("EdtLabelFile");
  font_ = new QComboBox(this);
  font_->setObjectName(QStringLiteral("CBFont"));
  // The position in this list is what ParamForm::eKirjeFont holds, from 0 to 8. Add new fonts at
  // the end: inserting or reordering would make numbers already saved select another font.
  for (const char *name : {"Gothic Text (10-pitch)", "Gothic Text (12-pitch)", "Gothic Text (15-pitch)",
                           "Gothic Text (18-pitch)", "Courier Italic (10-pitch)", "Courier Italic (12-pitch)",
                           "Courier Italic (15-pitch)", "Gothic Bold (10-pitch)", "Gothic Bold (12-pitch)"})
    font_->addItem(QString::fromLatin1(name));
  charset_ = new QComboBox(this);
  charset_->setObjectName(QStringLiteral("CBCharacterSet"));
  // The position is the value of eKirjeCharacterSet: 0 for Dos, 1 for Windows.
  charset_->addItems({QStringLiteral("Dos"), QStringLiteral("Windows")});
  eMail_ = check("ChkBoxEMail", QStringLiteral("e-Mail lähetys."));
  form->addRow(QStringLiteral("Asiakasnumero"), asiNo_);
  form->addRow(QStringLiteral("Kausikortilla sisään"), withUnit(kausiVrk_, QStringLiteral("kpl/vrk.")));
  form->addRow(QStringLiteral("Kausikortin aikaraja"), withUnit(kAikaRaja_, QStringLiteral("minuttia.")));
  form->addRow(QStringLiteral("Sarjaportti"), commPort_);
  form->addRow(QStringLiteral("Äänikortti"), soundCard_);
  form->addRow(QStringLiteral("Äänihakemisto"), dirRow);
  form->addRow(QStringLiteral("eKirjetiedosto"), eKirjeFile_);
  form->addRow(QStringLiteral("Tarratiedosto"), labelFile_);
  form->addRow(QStringLiteral("eKirjeen fontti"), font_);
  form->addRow(QStringLiteral("eKirjeen merkistö"), charset_);
  form->addRow(QString(), eMail_);
  return page;
}

QWidget *ParamWindow::followPage() {
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("TSSeuranta"));
  auto *form = new QFormLayout(page);
  color_ = new QComboBox(this);
  color_->setObjectName(QStringLiteral("CBColor01"));
  // Each item carries its colour number as item data. Loading finds the item by that number and
  // saving reads it back, so unlike the font list this one may be reordered or renamed freely.
  for (const auto &[name, value] : kColours) color_->addItem(QString::fromUtf8(name), value);
  kaynPv_ = edit("EdtKaynPv", 6);
  stretch_ = check("ChkBoxStretch", QStringLiteral("Kutista kuva ikkunaan."));
  company_ = check("ChkBoxCompany", QStringLiteral("Yritystieto"));
  extInfo_ = check("ChkBoxExternalInfo", QStringLiteral("Asiakkaan lisätieto"));
  maxPictures_ = edit("EdtMaxPictures", 6);
  perSeries_ = edit("EdtPicturesPerSeries", 4);
  between_ = edit("EdtTimeBetweenPictures", 6);
  lastCardId_ = edit("EdtLastCardID", 5);
  cardChanges_ = check("ChkBoxCardChanges", QStringLiteral("Näkyviin vain admin oikeuksin"));
  cardPrice_ = check("ChkBoxCardPrice", QStringLiteral("Kortin hinta käytössä"));
  form->addRow(QStringLiteral("Käynnistä"), withUnit(kaynPv_, QStringLiteral("pv, huomioväri")));
  form->addRow(QStringLiteral("Huomioväri"), color_);
  form->addRow(QString(), stretch_);
  form->addRow(QString(), company_);
  form->addRow(QString(), extInfo_);
  form->addRow(QStringLiteral("Seurantarekisterin koko"), maxPictures_);
  form->addRow(QStringLiteral("Kuvien määrä/liike"), perSeries_);
  form->addRow(QStringLiteral("Aika kuvien välillä"), withUnit(between_, QStringLiteral("ms")));
  form->addRow(QStringLiteral("Viimeksi vedetty kortti ID"), lastCardId_);
  auto *cardBox = new QGroupBox(QStringLiteral("Korttihistoria"), this);
  cardBox->setObjectName(QStringLiteral("GBKorttiHistoria"));
  auto *v = new QVBoxLayout(cardBox);
  v->addWidget(cardChanges_);
  v->addWidget(cardPrice_);
  form->addRow(cardBox);
  return page;
}

QWidget *ParamWindow::bookPage() {
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("TSVarauskirja"));
  auto *form = new QFormLayout(page);
  vuoroNo_ = edit("EdtVuoroNo", 10);
  vuoroEnnen_ = edit("EdtVuoroEnnen", 6);
  vuoroAsNo_ = edit("EdtVuoroAsNo", 10);
  cashCard_ = edit("EdtCashCard", 16);
  cashName_ = edit("EdtCashCustomerName", 35);
  printerNode_ = edit("EdtPrinterNode", 5);
  via_ = new QComboBox(this);
  via_->setObjectName(QStringLiteral("CBPrinterNodeVia"));
  // The order must follow ParamForm::printerNodeVia, where 0 is TesseraServeri and 1 is
  // PontexServeri, because the index is loaded and saved as it is.
  via_->addItems({QStringLiteral("TesseraServerin kautta"), QStringLiteral("PontexServerin kautta")});
  maxRes_ = edit("EdtMaxReservations", 6);
  maxForward_ = edit("EdtMaxTimeForward", 6);
  form->addRow(QStringLiteral("Vuoronumero"), vuoroNo_);
  form->addRow(QStringLiteral("Päiviä ennen"), vuoroEnnen_);
  form->addRow(QStringLiteral("Oletusasiakasno"), vuoroAsNo_);
  form->addRow(QStringLiteral("Käteiskortti"), cashCard_);
  form->addRow(QStringLiteral("Kassa-asiakkas"), cashName_);
  form->addRow(QStringLiteral("Lippuprintteri"), printerNode_);
  form->addRow(QStringLiteral("Lippuprintteri kytketty"), via_);
  form->addRow(QStringLiteral("Varauksia enintään"), withUnit(maxRes_, QStringLiteral("kpl")));
  form->addRow(QStringLiteral("Varausaika"), withUnit(maxForward_, QStringLiteral("päivää")));
  return page;
}

// Builds one group box for each of the three quick buttons. Array indexes run from 0 but titles
// and object names from 1, so buttons_[0] holds EdtNappiTeksti1 and its neighbours.
QWidget *ParamWindow::buttonPage() {
  auto *page = new QWidget;
  page->setObjectName(QStringLiteral("TSKortinmaarittely"));
  auto *v = new QVBoxLayout(page);
  finger_ = check("ChkBoxFinger", QStringLiteral("Sormenjälki käytössä"));
  v->addWidget(finger_);
  for (int i = 0; i < 3; ++i) {
    auto *box = new QGroupBox(QStringLiteral("Painonappi #%1").arg(i + 1), this);
    box->setObjectName(QStringLiteral("GBNappi%1").arg(i + 1));
    auto *g = new QGridLayout(box);
    ButtonRow &b = buttons_[i];
    b.mode = new QComboBox(this);
    b.mode->setObjectName(QStringLiteral("CBNappiTila%1").arg(i + 1));
    // The item positions are the values of QuickButton::mode, 0 to 3, in the order given there.
    b.mode->addItems({QStringLiteral("Ei käytössä"), QStringLiteral("Aika kuukausina"), QStringLiteral("Aika päivinä"),
                      QStringLiteral("Määrä kappaleina")});
    // The name is set separately because it includes the button's number. The limits of 4, 30 and
    // 4 characters keep the stored text short: with two Y/N letters and four separators it is at
    // most 4 + 30 + 4 + 2 + 4 = 44 characters, within the 80 allowed.
    b.caption = edit("", 4);
    b.caption->setObjectName(QStringLiteral("EdtNappiTeksti%1").arg(i + 1));
    b.help = edit("", 30);
    b.help->setObjectName(QStringLiteral("EdtNappiOhje%1").arg(i + 1));
    b.value = edit("", 4);
    b.value->setObjectName(QStringLiteral("EdtNappiArvo%1").arg(i + 1));
    b.moveStart = check("", QStringLiteral("Alkupäivä siirretään"));
    b.moveStart->setObjectName(QStringLiteral("ChkBoxSiirto%1").arg(i + 1));
    b.reset = check("", QStringLiteral("Nollaa kortin käynnit"));
    b.reset->setObjectName(QStringLiteral("ChkBoxNollaa%1").arg(i + 1));
    g->addWidget(b.mode, 0, 0, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Napin teksti")), 1, 0);
    g->addWidget(b.caption, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Arvo")), 1, 2);
    g->addWidget(b.value, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("Ohjeteksti")), 2, 0);
    g->addWidget(b.help, 2, 1, 1, 3);
    g->addWidget(b.moveStart, 0, 2);
    g->addWidget(b.reset, 0, 3);
    v->addWidget(box);
  }
  v->addStretch();
  return page;
}

// The counterpart of formValues(): a parameter added to the form needs a line in both, or it is
// shown but not saved, or saved without having been shown.
void ParamWindow::showValues(const ParamForm &f) {
  asiNo_->setText(f.asiNo);
  kausiVrk_->setText(f.kausiVrk);
  kAikaRaja_->setText(f.kAikaRaja);
  vuoroNo_->setText(f.vuoroNo);
  vuoroEnnen_->setText(f.vuoroEnnen);
  vuoroAsNo_->setText(f.vuoroAsNo);
  kaynPv_->setText(f.kaynPv);
  // A stored colour outside the fixed list gets an item of its own, so that saving without
  // touching the box returns the same number. For example 1193046 is added as #123456, while 255
  // finds Punainen. The digits follow the stored blue, green, red order.
  int colour = color_->findData(f.color01);
  if (colour < 0) {
    color_->addItem(QStringLiteral("#%1").arg(f.color01, 6, 16, QLatin1Char('0')), f.color01);
    colour = color_->count() - 1;
  }
  color_->setCurrentIndex(colour);
  finger_->setChecked(f.finger);
  for (int i = 0; i < 3; ++i) {
    const QuickButton &q = f.buttons[i];
    // A mode outside 0 to 3 is moved to the nearest end, so 7 selects the last item and -1 the
    // first.
    buttons_[i].mode->setCurrentIndex(qBound(0, q.mode, 3));
    buttons_[i].caption->setText(q.caption);
    buttons_[i].help->setText(q.help);
    buttons_[i].value->setText(q.value);
    buttons_[i].moveStart->setChecked(q.moveStart);
    buttons_[i].reset->setChecked(q.resetVisits);
  }
  cashCard_->setText(f.cashCard);
  // The match ignores case, so COM3 selects Com3. A text that is not in the list but contains a
  // slash is taken as a device path and put in the edit field. Anything else, including an empty
  // text, falls back to index 1, Com2, and that is what a later save passes on.
  const int port = commPort_->findText(f.commPort, Qt::MatchFixedString);
  if (port >= 0) commPort_->setCurrentIndex(port);
  else if (f.commPort.contains(QLatin1Char('/'))) commPort_->setEditText(f.commPort);
  else commPort_->setCurrentIndex(1);
  soundCard_->setCurrentIndex(f.soundCard ? 1 : 0);
  soundDir_->setText(f.soundDir);
  eKirjeFile_->setText(f.eKirjeFile);
  labelFile_->setText(f.labelFile);
  font_->setCurrentIndex(qBound(0, f.eKirjeFont, font_->count() - 1));
  charset_->setCurrentIndex(qBound(0, f.eKirjeCharacterSet, 1));
  eMail_->setChecked(f.eMailSend);
  stretch_->setChecked(f.stretch);
  company_->setChecked(f.company);
  extInfo_->setChecked(f.externalInfo);
  maxPictures_->setText(f.maxPictures);
  perSeries_->setText(f.picturesPerSeries);
  between_->setText(f.timeBetweenPictures);
  lastCardId_->setText(f.lastCardId);
  cardChanges_->setChecked(f.cardChanges);
  cardPrice_->setChecked(f.cardPrice);
  // An empty name is replaced by a default text in the field itself. formValues() cannot tell it
  // from a typed name, so the next save passes the default on as the customer name.
  cashName_->setText(f.cashCustomerName.isEmpty() ? Tr(QStringLiteral("MdiCUpdParam.C01"), QStringLiteral("Kassa-asiakas"))
                                                  : f.cashCustomerName);
  printerNode_->setText(f.printerNode);
  via_->setCurrentIndex(f.printerNodeVia);
  maxRes_->setText(f.maxReservations);
  maxForward_->setText(f.maxTimeForward);
}

// Reads the widgets as they stand, without checking them: numbers travel as the typed text, and it
// is left to the editor to interpret them.
ParamForm ParamWindow::formValues() const {
  ParamForm f;
  f.asiNo = asiNo_->text();
  f.kausiVrk = kausiVrk_->text();
  f.kAikaRaja = kAikaRaja_->text();
  f.vuoroNo = vuoroNo_->text();
  f.vuoroEnnen = vuoroEnnen_->text();
  f.vuoroAsNo = vuoroAsNo_->text();
  f.kaynPv = kaynPv_->text();
  f.color01 = color_->currentData().toInt();
  f.finger = finger_->isChecked();
  for (int i = 0; i < 3; ++i) {
    QuickButton &q = f.buttons[i];
    q.mode = buttons_[i].mode->currentIndex();
    q.caption = buttons_[i].caption->text();
    q.help = buttons_[i].help->text();
    q.value = buttons_[i].value->text();
    q.moveStart = buttons_[i].moveStart->isChecked();
    q.resetVisits = buttons_[i].reset->isChecked();
  }
  f.cashCard = cashCard_->text();
  // Takes the text and not the index, because a typed device path has no item of its own in the
  // list.
  f.commPort = commPort_->currentText();
  f.soundCard = soundCard_->currentIndex() == 1;
  f.soundDir = soundDir_->text();
  f.eKirjeFile = eKirjeFile_->text();
  f.labelFile = labelFile_->text();
  f.eKirjeFont = font_->currentIndex();
  f.eKirjeCharacterSet = charset_->currentIndex();
  f.eMailSend = eMail_->isChecked();
  f.stretch = stretch_->isChecked();
  f.company = company_->isChecked();
  f.externalInfo = extInfo_->isChecked();
  f.maxPictures = maxPictures_->text();
  f.picturesPerSeries = perSeries_->text();
  f.timeBetweenPictures = between_->text();
  f.lastCardId = lastCardId_->text();
  f.cardChanges = cardChanges_->isChecked();
  f.cardPrice = cardPrice_->isChecked();
  f.cashCustomerName = cashName_->text();
  f.printerNode = printerNode_->text();
  f.printerNodeVia = via_->currentIndex();
  f.maxReservations = maxRes_->text();
  f.maxTimeForward = maxForward_->text();
  return f;
}

// Also runs without the button and returns the messages it has shown. An exception derived from
// std::exception becomes one message without a key, so it does not escape into Qt's event
// handling. The window closes after the last message whether or not every key was accepted.
QList<ParamMessage> ParamWindow::save() {
  QList<ParamMessage> messages;
  try {
    messages = editor_->save(formValues());
  } catch (const std::exception &e) {
    messages << ParamMessage{QString(), QString::fromUtf8(e.what())};
  }
  for (const ParamMessage &m : messages) showMessage(m);
  close();
  return messages;
}

}  // namespace porvali
