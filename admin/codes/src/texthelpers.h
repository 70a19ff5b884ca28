#pragma once
// Text helpers shared by the administration windows and the servers: Finnish
// upper-casing, the stored and shown forms of customer numbers, money texts.
#include <QString>
#include <QStringList>

namespace porvali {

// Upper-case with the Finnish letters: ä -> Ä, å -> Å, ö -> Ö.
QString FinUpper(const QString &text);
// First 15 characters, padded with leading blanks to exactly 15.
QString KeyNumber(const QString &text);
// First 15 characters with every blank removed.
QString ShowNumber(const QString &text);
QString RemoveSpaces(const QString &text);
QString TrimLeading(const QString &text);
// Blanks in front up to length n (n kept to 0..255); an empty text stays empty.
QString PadLeft(const QString &text, int n);

struct MoneyResult {
  QString text;  // "0.00" form with the locale's decimal separator, empty when invalid
  double value = 0;
};
// Keeps the first decimal separator ("," or ".") as ",", drops blanks; only
// digits, "," and "-" may remain. The value is rounded to two decimals.
MoneyResult MoneyText(const QString &text);
// As MoneyText without rounding; 0 for an empty or invalid text.
double NumberValue(const QString &text);

// Wraps a message at `width` characters, breaking at tab, blank or "-";
// lines are joined with CR LF.
QString WrapText(const QString &text, int width = 50);
// A message text split at every "|" (empty lines kept).
QStringList MessageLines(const QString &text);

}  // namespace porvali
