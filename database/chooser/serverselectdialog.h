#pragma once
// The small dialog over the server choice, for the programs that show windows.
#include <QDialog>
#include <optional>

#include "database.h"
#include "serverselect.h"

class QListWidget;
class QPushButton;

namespace porvali::db {

class ServerSelectionDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ServerSelectionDialog(const QStringList &names, QWidget *parent = nullptr);
  ServerSelection &core() { return core_; }
  QListWidget *list() const { return list_; }
  QPushButton *selectButton() const { return select_; }
  void accept() override;  // stays open without a selection

  // Shows the dialog modally; the chosen name, or nullopt on cancel.
  static std::optional<QString> choose(const QStringList &names, QWidget *parent = nullptr);

 private:
  ServerSelection core_;
  QListWidget *list_;
  QPushButton *select_;
};

// The dialog as a database's server chooser.
ServerChooser dialogServerChooser();

}  // namespace porvali::db
