/*
 * Turns typed text into a date and back through TypedDate() and DateText(), and words the message
 * for a field whose text gives no valid date.
 */
#include "datefield.h"

#include "recordeditor.h"

namespace porvali {

DateField::DateField() {
  setPlaceholderText(QStringLiteral("pp.kk.vvvv"));
  setMaxLength(10);
  connect(this, &QLineEdit::editingFinished, this, [this] {
    if (const QDate d = date(); d.isValid()) setText(DateText(d));
  });
}

QDate DateField::date() const { return TypedDate(text()); }

std::optional<QString> UnreadableDateMessage(std::initializer_list<const DateField *> fields) {
  // The order of the list decides which field is named; a disabled field is passed over.
  for (const DateField *d : fields)
    if (d->isEnabled() && d->unreadable())
      return d->accessibleName() + QStringLiteral(": \"") + d->text().trimmed() +
             QStringLiteral("\" ei ole päivämäärä. |Päivämäärä kirjoitetaan pp.kk.vvvv.");
  return std::nullopt;
}

void DateField::setDate(const QDate &date) { setText(DateText(date)); }

}  // namespace porvali
