#pragma once
// Pages for the sub-stations' two-line displays, in their 7-bit alphabet.
#include <QDate>
#include <QString>

namespace porvali {

// Ä Ö Å ä ö å become [ \ ] { | }; everything else stays.
QString ToLcdCharset(const QString &text);

struct LcdPageInput {
  int cardType = 0;
  QString line1;
  QString balanceText;  // "12.50", or empty
  QString lcdAddress;   // at most 3 characters, put in front of the page
  int width = 20;       // 20 or 40 characters a line
  QString lcdTime = QStringLiteral("15");
  int remaining = 0;
  QString placeName;
  QDate date;        // period end, or invalid
  QString workLine;  // replaces line 2 when the event carried a work-time code
};

// address + "@" + line 1 + "~" + line 2 + "^" + LcdTime + "$".
QString BuildLcdPage(const LcdPageInput &in);
// Line 2 of a page by card type and width.
QString LcdSecondLine(const LcdPageInput &in);

}  // namespace porvali
