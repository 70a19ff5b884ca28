#pragma once
// Choosing one database server out of several: the rules of the selection
// dialog, without widgets (the dialog lives in database/chooser).
#include <QStringList>
#include <optional>

namespace porvali::db {

// The dialog's rules: "Seleziona" is enabled only while a name is selected,
// and OK needs a selection; cancel gives no name.
class ServerSelection {
 public:
  explicit ServerSelection(QStringList names) : names_(std::move(names)) {}
  const QStringList &names() const { return names_; }
  void select(int row);  // -1 or out of range: nothing selected
  int selected() const { return selected_; }
  bool canAccept() const { return selected_ >= 0; }
  // OK: true and the chosen name when a name is selected; false otherwise.
  bool accept();
  void cancel();
  bool result() const { return result_; }
  QString chosen() const { return result_ ? names_[selected_] : QString(); }

 private:
  QStringList names_;
  int selected_ = -1;
  bool result_ = false;
};

}  // namespace porvali::db
