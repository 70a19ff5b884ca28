#include "lcdpages.h"

namespace porvali {

QString ToLcdCharset(const QString &text) {
  QString out = text;
  static const QString from = QString::fromUtf8("ÄÖÅäöå"), to = QStringLiteral("[\\]{|}");
  // The order of the pairs does not matter, since no replacement character is itself one of the
  // letters replaced.
  for (int i = 0; i < from.size(); ++i) out.replace(from[i], to[i]);
  return out;
}

QString LcdSecondLine(const LcdPageInput &in) {
  const bool narrow = in.width < 21;
  const QString date = in.date.isValid() ? in.date.toString(QStringLiteral("ddMMyyyy")) : QString();
  const bool hasDate = in.date.isValid();
  QString line;
  switch (in.cardType) {
    case 1:
      line = narrow ? QStringLiteral("K:") + date + ' ' + in.placeName
                    : QStringLiteral("Kausik.voimassa:") + date + '/' + in.placeName;
      break;
    case 2:
      // Literals written with { are already in the display alphabet, where { shows as ä, so
      // ToLcdCharset leaves them as they are. A negative remainder shows as 0.
      line = (narrow ? QStringLiteral("M:") : QString::fromUtf8("M{{r{k. j{ljell{:")) +
             QString::number(std::max(in.remaining, 0)) + (hasDate ? '/' + date : QString()) + '/' + in.placeName;
      break;
    case 3:
      if (narrow) {
        // A date counts here only when it is a real one (the old rule: "above 10").
        line = hasDate ? QStringLiteral("K:") + date + ' ' + in.placeName : QStringLiteral("K: ") + in.placeName;
      } else {
        line = !in.balanceText.isEmpty() ? QStringLiteral("Saldo: ") + in.balanceText + ' '
                                         : QStringLiteral("Saldok.voimassa:");
        line += hasDate ? date + '/' + in.placeName : ' ' + in.placeName;
      }
      break;
    default: line = QString::fromUtf8("*Ei m{{ritelty*");
  }
  // 40 is the widest line; BuildLcdPage cuts again to the real width.
  return line.left(40);
}

QString BuildLcdPage(const LcdPageInput &in) {
  const QString line2 = in.workLine.isEmpty() ? LcdSecondLine(in) : in.workLine;
  // The cut comes before framing, so a long line cannot push out the marks that end it.
  const QString page = '@' + in.line1.left(in.width) + '~' + line2.left(in.width) + '^' + in.lcdTime + '$';
  return in.lcdAddress.left(3) + ToLcdCharset(page);
}

}  // namespace porvali
