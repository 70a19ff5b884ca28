#pragma once
// The login dialog and the users window.
#include <QDialog>
#include <QWidget>
#include <optional>

#include "login.h"
#include "table.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace porvali {

class TformPasswd : public QDialog {
  Q_OBJECT
 public:
  TformPasswd(const QString &alias, const QString &userId, QWidget *parent = nullptr);
  QLineEdit *idEdit() const { return id_; }
  QLineEdit *passwordEdit() const { return password_; }
  Credentials credentials() const;
  // The prompt of the login module: shows this dialog modally.
  static LoginModule::Prompt prompt(const QString &alias, QWidget *parent);

 private:
  QLineEdit *id_, *password_;
};

class UsersWindow : public QWidget {
  Q_OBJECT
 public:
  UsersWindow(db::Database &db, const LoginModule &login, QWidget *parent = nullptr);
  void loadUser(const QString &id);
  // Returns the message shown, empty when saved.
  QString save();
  void remove(bool confirmed);
  void clearWindow();
  std::function<void(const QString &)> showMessage;
  std::function<bool(const QString &)> askYesNo;

  QLineEdit *idEdit() const { return id_; }
  QLineEdit *nameEdit() const { return name_; }
  QLineEdit *passwordEdit() const { return password_; }
  QCheckBox *adminBox() const { return admin_; }
  QPushButton *saveButton() const { return save_; }
  QPushButton *deleteButton() const { return delete_; }

 private:
  void search();
  void applyRights();

  db::Database &db_;
  const LoginModule &login_;
  std::optional<db::Row> loaded_;  // the row as read, for the check at saving
  QString loadedId_;
  QLineEdit *id_, *name_, *password_, *date_, *time_;
  QCheckBox *admin_;
  QPushButton *save_, *delete_;
};

}  // namespace porvali
