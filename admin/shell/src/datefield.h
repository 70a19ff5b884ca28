#pragma once
// The plain date field of the card windows.
#include <QDate>
#include <QLineEdit>
#include <initializer_list>
#include <optional>

namespace porvali {

// A date typed as pp.kk.vvvv into a plain field, empty when there is none. A
// typed date is read when the field is left and shown again in the same form;
// a text that is no date stays as typed, and date() is then invalid.
class DateField : public QLineEdit {
 public:
  DateField();
  QDate date() const;
  void setDate(const QDate &date);
  // A text was typed that is no date.
  bool unreadable() const { return !text().trimmed().isEmpty() && !date().isValid(); }
};
// The message for the first field (in use) whose text is no date, naming the field.
std::optional<QString> UnreadableDateMessage(std::initializer_list<const DateField *> fields);

}  // namespace porvali
