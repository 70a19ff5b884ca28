/*
 * Gathers what one reference's slip shows into a plain Slip, then draws it. ReadSlip does all the
 * database work; painting reads only the Slip, so it needs no connection. PaintSlip hands the Slip
 * to a SlipPainter, which repeats header, rows and bank form page by page until the rows run out
 * and adds the totals on the last page. WriteSlipPdf sets up an A4 PDF without margins around that
 * and turns a page count of 0 or an empty file into an error message. Amounts stay in whole cents
 * until SlipMoney formats them.
 */
#include "slip.h"

#include <QFile>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>

#include "clock.h"
#include "database.h"
#include "references.h"
#include "table.h"
#include "values.h"

namespace porvali::bank {

// Without orgName1 the second name stands alone, with no leading blank. With both empty the result
// is empty, and bankForm drops the line through nonEmpty.
QString Slip::orgNameLine() const { return orgName1.isEmpty() ? orgName2 : orgName1 + QLatin1Char(' ') + orgName2; }

// Cuts groups from the left, so a short reference simply ends early: "12345678" gives "1234 5678".
// Characters beyond the 19th form one last group of their own.
QString GroupedReference(const QString &reference) {
  const QString r = reference.trimmed();
  QStringList groups;
  int at = 0;
  for (int size : {4, 5, 5, 5}) {
    if (at >= r.size()) break;
    groups << r.mid(at, size);
    at += size;
  }
  if (at < r.size()) groups << r.mid(at);
  return groups.join(QLatin1Char(' '));
}

// The sign is taken off first because the remainder of a negative number is negative too: -5
// becomes "-" plus 0 and 05, "-0.05".
QString SlipMoney(Cents cents) {
  const QString sign = cents < 0 ? QStringLiteral("-") : QString();
  const Cents a = cents < 0 ? -cents : cents;
  return sign + QString::number(a / 100) + QLatin1Char('.') + QString::number(a % 100).rightJustified(2, QLatin1Char('0'));
}

namespace {

// A float as the user typed it: no trailing zeros, no blanks.
QString plainNumber(double v) { return QString::number(v, 'g', 12).remove(QLatin1Char(' ')); }

// Needs s.total already summed. A missing YRITYS or LASPARA row leaves its fields at their
// defaults, and the slip is printed without them.
void readOrganisation(db::Database &db, Slip &s) {
  if (const auto y = db::Table(db, QStringLiteral("YRITYS")).findKey(QStringLiteral("Vakio"), {QStringLiteral("1")})) {
    auto t = [&](const char *f) { return y->text(QString::fromLatin1(f)); };
    s.orgName1 = t("YritysNimi");
    s.orgName2 = t("YritysNimi2");
    s.orgStreet1 = t("KatuOsoite1");
    s.orgStreet2 = t("KatuOsoite2");
    s.orgPostNo = t("PostiNo");
    s.orgPostOffice = t("PostiToimiPaikka");
    s.bold = y->toBool(QStringLiteral("Lihavointi"));
    // The order here is the printing order. Empty contacts are skipped, so the split after four
    // lines in bankForm counts only those that have a value.
    const QList<QPair<const char *, const char *>> contacts = {{"Puh.", "PuhNo"},         {"Fax", "FaxNo"},
                                                               {"Matkap.", "MatkaPuhNo"}, {"Sähköposti", "Email1"},
                                                               {"Krnro", "Krnro"},        {"Kotipaikka", "Kotipaikka"},
                                                               {"Y-tunnus", "LyTunnus"}};
    for (const auto &[caption, field] : contacts)
      if (!t(field).isEmpty()) s.contactLines << QString::fromUtf8(caption) + QLatin1Char(' ') + t(field);
    // A null percentage hides the text, but a percentage of zero is a value and prints as "0 %".
    if (!t("AlvEhto").isEmpty() && !y->isNull(QStringLiteral("AlvProsentti")))
      s.vatText = t("AlvEhto") + QLatin1Char(' ') + plainNumber(y->toDouble(QStringLiteral("AlvProsentti"))) +
                  QStringLiteral(" %");
    db::Table currencies(db, QStringLiteral("VALUUTTA"));
    if (const auto c = currencies.findKey(QStringLiteral("ValuuttaNo"), {t("ValuuttaNo1")}))
      s.currency1 = c->text(QStringLiteral("ValuuttaNimi"));
    if (const auto c = currencies.findKey(QStringLiteral("ValuuttaNo"), {t("ValuuttaNo2")})) {
      s.currency2 = c->text(QStringLiteral("ValuuttaNimi"));
      // A null or zero factor leaves total2 unset, and totals() then prints no second amount.
      // Otherwise cents are multiplied directly and halves round away from zero: 1001 cents at 0.5
      // is 500.5, stored as 501.
      if (!c->isNull(QStringLiteral("ValuuttaKerroin")) && c->toDouble(QStringLiteral("ValuuttaKerroin")) != 0.0)
        s.total2 = std::llround(static_cast<double>(s.total) * c->toDouble(QStringLiteral("ValuuttaKerroin")));
    }
  }
  if (const auto l = db::Table(db, QStringLiteral("LASPARA")).findKey(QStringLiteral("Vakio"), {QStringLiteral("1")})) {
    // A bank name or an account alone is enough to keep the pair.
    for (int i = 1; i <= 3; ++i) {
      const QString bank = l->text(QStringLiteral("Pankki%1").arg(i)), account = l->text(QStringLiteral("Tili%1").arg(i));
      if (!bank.isEmpty() || !account.isEmpty()) s.banks << qMakePair(bank, account);
    }
  }
}

}  // namespace

// Only a missing VIITES row gives nullopt. When the card or its customer is not found, the payer
// fields stay empty and the slip can still be printed.
std::optional<Slip> ReadSlip(db::Database &db, const QString &reference) {
  const auto ref = db::Table(db, QStringLiteral("VIITES")).findKey(QStringLiteral("ViiteNo"), {reference});
  if (!ref) return std::nullopt;
  Slip s;
  s.reference = reference;
  // The day of printing, so the same reference printed later carries a later date.
  s.date = Clock::today();
  const QString cardShort = ref->text(QStringLiteral("KorttiLyh"));
  if (const auto card = db::Table(db, QStringLiteral("KORTTI")).findKey(QStringLiteral("KorttiLyh"), {cardShort})) {
    const QString asNo = card->text(QStringLiteral("AsNo"));
    // Only the slip's copy is converted; the lookup in ASIAKAS below uses asNo as the card stores
    // it. The number is set before that lookup, so it is shown even when the customer row is
    // missing.
    s.customerNo = db::shownNumber(asNo);
    if (const auto c = db::Table(db, QStringLiteral("ASIAKAS")).findKey(QStringLiteral("AsNo"), {asNo})) {
      s.payerName = c->text(QStringLiteral("AsNimi"));
      s.payerContact = c->text(QStringLiteral("YhteysHenkilo"));
      s.payerStreet1 = c->text(QStringLiteral("KatuOsoite1"));
      s.payerStreet2 = c->text(QStringLiteral("KatuOsoite2"));
      s.payerPostNo = c->text(QStringLiteral("PostiNo"));
      s.payerPostOffice = c->text(QStringLiteral("PostiToimiPaikka"));
    }
  }
  ReferenceBook book(db, QString());
  for (const ReferenceRow &r : book.rows(reference)) {
    // A row without a price is listed as 0.00 and adds nothing to the total.
    s.rows << SlipRow{r.rowNo, r.placeName, r.quantity, r.price.value_or(0)};
    // The price is for the whole row and is not multiplied by the quantity: rows of 1 at 40.00 and
    // 10 at 60.00 total 100.00.
    s.total += r.price.value_or(0);
  }
  readOrganisation(db, s);  // after the total: the second currency converts it
  return s;
}

// ------------------------------------------------------------------ painting

namespace {

// Works in millimetres from the top left corner of the page. It keeps references to the device and
// the slip, so both must outlive it, and its page count makes each object good for one paint()
// only.
class SlipPainter {
 public:
  SlipPainter(QPagedPaintDevice &device, const Slip &slip) : device_(device), s_(slip) {}

  // Returns 0 when the painter cannot start on the device, which WriteSlipPdf reports as a failed
  // write.
  int paint() {
    if (!p_.begin(&device_)) return 0;
    // At 300 dpi an A4 page is about 2480 units wide, so a millimetre is about 11.8 units. A
    // device with margins would shrink the whole layout.
    mm_ = device_.width() / 210.0;  // the page is A4 without margins
    body_ = QFont(QStringLiteral("DejaVu Sans"));
    body_.setPointSizeF(9);
    caption_ = body_;
    caption_.setPointSizeF(7);
    caption_.setBold(s_.bold);
    title_ = body_;
    title_.setPointSizeF(14);
    title_.setBold(true);
    int at = 0;
    // The body runs at least once, so a slip without rows still gets a page with its total and
    // form. Each pass places at least one remaining row, so the loop ends.
    do {
      if (page_ > 0) device_.newPage();
      ++page_;
      header();
      at = rows(at);
      if (at >= s_.rows.size()) totals();
      bankForm();
    } while (at < s_.rows.size());
    p_.end();
    return page_;
  }

 private:
  // Used for heights and vertical positions as well, which takes the resolution to be the same in
  // both directions.
  double x(double mm) const { return mm * mm_; }
  // Right-aligned text ends at left + width: the price column at 155 with width 40 ends at 195,
  // where the header's rule ends.
  void text(double left, double top, const QString &t, const QFont &f, double width = 90, Qt::Alignment a = Qt::AlignLeft) {
    p_.setFont(f);
    p_.drawText(QRectF(x(left), x(top), x(width), x(6)), a | Qt::AlignTop, t);
  }
  // An empty string would still take up a step, so address lists go through nonEmpty first.
  void lines(double left, double top, const QStringList &list, double step = 4.2) {
    for (const QString &l : list) {
      text(left, top, l, body_);
      top += step;
    }
  }
  void box(double left, double top, double width, double height) {
    p_.drawRect(QRectF(x(left), x(top), x(width), x(height)));
  }
  static QStringList nonEmpty(const QStringList &in) {
    QStringList out;
    for (const QString &s : in)
      if (!s.trimmed().isEmpty()) out << s;
    return out;
  }
  QStringList orgAddress() const {
    return nonEmpty({s_.orgStreet1, s_.orgStreet2, (s_.orgPostNo + QLatin1Char(' ') + s_.orgPostOffice).trimmed()});
  }
  QStringList payerAddress() const {
    return nonEmpty({s_.payerName, s_.payerContact, s_.payerStreet1, s_.payerStreet2,
                     (s_.payerPostNo + QLatin1Char(' ') + s_.payerPostOffice).trimmed()});
  }

  void header() {
    QFont name = body_;
    name.setBold(true);
    name.setPointSizeF(11);
    text(15, 12, s_.orgName1, name);
    lines(15, 17.5, nonEmpty({s_.orgName2}) + orgAddress());
    text(110, 12, QStringLiteral("Viitesiirto"), title_);
    text(110, 18, QStringLiteral("Invoice"), body_);
    text(170, 12, QStringLiteral("Sivu %1").arg(page_), body_, 25, Qt::AlignRight);
    const QList<QPair<QString, QString>> fields = {
        {QStringLiteral("Laskupvm / Date of Invoice"), s_.date.toString(QStringLiteral("d.M.yyyy"))},
        {QStringLiteral("Laskunumero / Invoice Number"), s_.reference},
        {QStringLiteral("Asiakasnumero / Customer Number"), s_.customerNo}};
    double y = 26;
    for (const auto &[caption, value] : fields) {
      text(110, y, caption, caption_);
      text(155, y, value, body_, 45);
      y += 5;
    }
    text(15, 44, QStringLiteral("Laskutusosoite / Invoice Address"), caption_);
    lines(15, 48.5, payerAddress());
    // The rule lies at 81 and rows() starts at 83; move them together.
    const double top = 76;
    text(15, top, QStringLiteral("Tuote / Product"), caption_);
    text(40, top, QStringLiteral("Nimike / Description"), caption_);
    text(120, top, QStringLiteral("Määrä / Quantity"), caption_, 30, Qt::AlignRight);
    text(155, top, QStringLiteral("Yhteensä / Total"), caption_, 40, Qt::AlignRight);
    p_.drawLine(QPointF(x(15), x(top + 5)), QPointF(x(195), x(top + 5)));
  }

  // Rows from `from` as far as the room above the bank form goes.
  int rows(int from) {
    double y = 83;
    int i = from;
    // Rows stop before 178, leaving room for the contact lines above the form. From 83 in steps of
    // 5 that is 19 rows a page, so a 20th starts a second page.
    for (; i < s_.rows.size() && y < kFormTop - 22; ++i, y += 5) {
      const SlipRow &r = s_.rows[i];
      text(15, y, QString::number(r.rowNo), body_, 20);
      text(40, y, r.description, body_, 80);
      text(120, y, QString::number(r.quantity), body_, 30, Qt::AlignRight);
      text(155, y, SlipMoney(r.price), body_, 40, Qt::AlignRight);
    }
    // The first free position, read by totals(), which must therefore run after rows() on the same
    // page. Two rows leave 93.
    rowsEnd_ = y;
    return i;
  }

  void totals() {
    const double y = rowsEnd_ + 2;
    p_.drawLine(QPointF(x(120), x(y)), QPointF(x(195), x(y)));
    QFont bold = body_;
    bold.setBold(true);
    text(100, y + 2, QStringLiteral("Yhteensä / Total"), caption_, 50);
    text(135, y + 2, SlipMoney(s_.total) + QLatin1Char(' ') + s_.currency1, bold, 60, Qt::AlignRight);
    if (s_.total2) text(135, y + 7, SlipMoney(*s_.total2) + QLatin1Char(' ') + s_.currency2, body_, 60, Qt::AlignRight);
  }

  // The bank transfer form at the foot of the page.
  void bankForm() {
    const double top = kFormTop;
    p_.setPen(QPen(Qt::black, x(0.3)));
    p_.drawLine(QPointF(x(5), x(top - 4)), QPointF(x(205), x(top - 4)));
    lines(15, top - 20, s_.contactLines.mid(0, 4));
    // With seven contacts the right column gets the last three and the VAT text; with four or
    // fewer it gets only the VAT text.
    lines(80, top - 20, s_.contactLines.mid(4) + nonEmpty({s_.vatText}));
    // Left column: payee's accounts, payee, payer.
    box(5, top, 100, 22);
    text(6, top + 1, QStringLiteral("Saajan"), caption_, 20);
    text(6, top + 4, QStringLiteral("tilitiedot"), caption_, 20);
    QStringList accounts;
    for (const auto &[bank, account] : s_.banks) accounts << bank + QStringLiteral("  ") + account;
    lines(27, top + 2, accounts, 5);
    box(5, top + 22, 100, 20);
    text(6, top + 23, QStringLiteral("Saaja"), caption_, 20);
    lines(27, top + 24, nonEmpty({s_.orgNameLine()}) + orgAddress());
    box(5, top + 42, 100, 26);
    text(6, top + 43, QStringLiteral("Maksaja"), caption_, 20);
    // Five lines at most: the last starts 60.8 below the form's top, inside the box that ends at
    // 68.
    lines(27, top + 44, payerAddress());
    box(5, top + 68, 100, 10);
    text(6, top + 69, QStringLiteral("Tililtä"), caption_, 20);
    // Right column: the message, reference, due date and amount.
    box(105, top, 100, 42);
    text(107, top + 2, QStringLiteral("VIITESIIRTO"), title_, 80);
    text(107, top + 12, QStringLiteral("Asiakasnumero ") + s_.customerNo, body_, 95);
    text(107, top + 17, QStringLiteral("Laskunumero ") + s_.reference, body_, 95);
    // Without a currency name the repeated blanks trim to an empty string and nothing is printed.
    text(107, top + 30, (s_.currency1 + QLatin1Char(' ')).repeated(16).trimmed(), caption_, 95);
    box(105, top + 42, 100, 13);
    text(106, top + 43, QStringLiteral("Viite"), caption_, 20);
    QFont refFont = body_;
    refFont.setPointSizeF(11);
    refFont.setBold(true);
    text(125, top + 46, GroupedReference(s_.reference), refFont, 78);
    box(105, top + 55, 50, 13);
    text(106, top + 56, QStringLiteral("Eräpäivä"), caption_, 20);
    box(155, top + 55, 50, 13);
    text(156, top + 56, QStringLiteral("Yhteensä"), caption_, 20);
    // The total of the whole slip, also on pages that show only some of its rows.
    text(156, top + 61, SlipMoney(s_.total), refFont, 47, Qt::AlignRight);
  }

  // In millimetres. It also sets the row limit in rows(), so moving the form changes how many rows
  // fit on a page.
  static constexpr double kFormTop = 200;
  QPagedPaintDevice &device_;
  const Slip &s_;
  QPainter p_;
  QFont body_, caption_, title_;
  double mm_ = 1;
  double rowsEnd_ = 0;
  int page_ = 0;
};

}  // namespace

int PaintSlip(QPagedPaintDevice &device, const Slip &slip) { return SlipPainter(device, slip).paint(); }

bool WriteSlipPdf(const Slip &slip, const QString &path, QString *error) {
  int pages = 0;
  {
    // The inner block destroys the writer before the size check, so the file is finished and
    // closed by then.
    QPdfWriter pdf(path);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    // paint() takes the device width as 210 mm, so the margins must be zero before painting
    // starts.
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    pdf.setResolution(300);
    pdf.setTitle(QStringLiteral("Viitesiirto ") + slip.reference);
    pdf.setCreator(QStringLiteral("Porvali"));
    pages = PaintSlip(pdf, slip);
  }
  // A missing file has size 0 as well. The caller may pass a null error and rely on the result
  // alone.
  if (pages == 0 || QFile(path).size() == 0) {
    if (error) *error = QStringLiteral("Tiedostoa %1 ei voi kirjoittaa.").arg(path);
    return false;
  }
  return true;
}

}  // namespace porvali::bank
