/*
 * Asks for the login id and password in a modal dialog, and lets users be added, changed and
 * deleted in a child window. The dialog reaches the login module as a prompt function and does no
 * checking itself. In the users window an id is loaded by the search or by leaving the id field;
 * the row read then is kept and compared with the database again at saving. The rights follow from
 * the login and the id shown: an administrator may edit any row, others only their own. A finished
 * save or delete empties the window for the next user.
 */
#include "loginwindows.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "localizewindow.h"
#include "lookup.h"
#include "msgdialog.h"
#include "users.h"

namespace porvali {
namespace {
const QString kChanged = QStringLiteral("Tietuetta päivitetty muualta!");
constexpr int kPasswordMax = 64;
}  // namespace

// `alias` names the database in the header and is cut to 50 characters. The id limit of 30 is the
// same one LoginModule applies to what it gets back.
TformPasswd::TformPasswd(const QString &alias, const QString &userId, QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("formPasswd"));
  setWindowTitle(QStringLiteral("Login"));
  auto *header = new QLabel(QStringLiteral("Tietokanta : ") + alias.left(50), this);
  header->setObjectName(QStringLiteral("LblTietokanta"));
  header->setTextFormat(Qt::PlainText);
  id_ = new QLineEdit(userId, this);
  id_->setObjectName(QStringLiteral("EdtTunnus"));
  id_->setMaxLength(30);
  password_ = new QLineEdit(this);
  password_->setObjectName(QStringLiteral("EdtSalasana"));
  password_->setEchoMode(QLineEdit::Password);
  password_->setMaxLength(kPasswordMax);
  auto *idLabel = new QLabel(QStringLiteral("&Käyttäjätunnus"), this);
  idLabel->setObjectName(QStringLiteral("LblTunnus"));
  idLabel->setBuddy(id_);
  auto *pwLabel = new QLabel(QStringLiteral("&Salasana"), this);
  pwLabel->setObjectName(QStringLiteral("LblSalasana"));
  pwLabel->setBuddy(password_);
  auto *ok = new QPushButton(QStringLiteral("Hyväksy"), this);
  ok->setObjectName(QStringLiteral("BBtnHyvaksy"));
  ok->setDefault(true);
  auto *cancel = new QPushButton(QStringLiteral("Keskeytä"), this);
  cancel->setObjectName(QStringLiteral("BBtnKeskeyta"));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto *form = new QFormLayout;
  form->addRow(idLabel, id_);
  form->addRow(pwLabel, password_);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(header);
  layout->addLayout(form);
  layout->addLayout(buttons);
  (userId.isEmpty() ? id_ : password_)->setFocus();
  resize(320, sizeHint().height());
}

// Blanks around the id are dropped, but a password is passed on as typed, since a blank may belong
// to it.
Credentials TformPasswd::credentials() const { return {id_->text().trimmed(), password_->text()}; }

// The returned function builds a new dialog at each call, so no password stays behind in a hidden
// one. It keeps the bare `parent` pointer, which must outlive the login module that holds the
// function.
LoginModule::Prompt TformPasswd::prompt(const QString &alias, QWidget *parent) {
  return [alias, parent](const QString &id) -> std::optional<Credentials> {
    TformPasswd dlg(alias, id, parent);
    LocalizeWindow(&dlg);
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return dlg.credentials();
  };
}

// Keeps references to the database and the login module, so both must outlive the window. The two
// message functions are members so that a caller can put its own in their place.
UsersWindow::UsersWindow(db::Database &db, const LoginModule &login, QWidget *parent)
    : QWidget(parent), db_(db), login_(login) {
  setObjectName(QStringLiteral("MdiCUpdUsr"));
  setWindowTitle(QStringLiteral("Käyttäjän päivitys."));
  showMessage = [this](const QString &t) { QMessageBox::information(this, windowTitle(), t); };
  askYesNo = [this](const QString &t) { return ShowMessageDialog(t, this); };
  auto button = [this](const char *name, const QString &caption) {
    auto *b = new QPushButton(caption, this);
    b->setObjectName(QString::fromLatin1(name));
    return b;
  };
  auto *find = button("BBtnHaku", QStringLiteral("&Haku"));
  save_ = button("BBtnTalleta", QStringLiteral("&Talleta"));
  auto *fresh = button("BBtnUusi", QStringLiteral("&Uusi"));
  delete_ = button("BBtnPoista", QStringLiteral("&Poista"));
  auto *close = button("BBtnSulje", QStringLiteral("&Sulje"));
  id_ = new QLineEdit(this);
  id_->setObjectName(QStringLiteral("EdtTunnus"));
  id_->setMaxLength(25);
  name_ = new QLineEdit(this);
  name_->setObjectName(QStringLiteral("EdtNimi"));
  name_->setMaxLength(32);
  password_ = new QLineEdit(this);
  password_->setObjectName(QStringLiteral("EdtSalasana"));
  password_->setEchoMode(QLineEdit::Password);
  password_->setMaxLength(kPasswordMax);
  password_->setPlaceholderText(QStringLiteral("(ennallaan)"));
  date_ = new QLineEdit(this);
  date_->setObjectName(QStringLiteral("EdtPaiva"));
  time_ = new QLineEdit(this);
  time_->setObjectName(QStringLiteral("EdtAika"));
  SetReadOnlyLook(date_, true);
  SetReadOnlyLook(time_, true);
  admin_ = new QCheckBox(QStringLiteral("Pääkäyttäjä"), this);
  admin_->setObjectName(QStringLiteral("ChkBoxAdmin"));
  auto *tools = new QHBoxLayout;
  for (QPushButton *b : {find, save_, fresh, delete_, close}) tools->addWidget(b);
  tools->addStretch();
  auto *form = new QFormLayout;
  form->addRow(QStringLiteral("Tunnus"), id_);
  form->addRow(QStringLiteral("Nimi"), name_);
  form->addRow(QStringLiteral("Salasana"), password_);
  form->addRow(QStringLiteral("Päivä"), date_);
  form->addRow(QStringLiteral("Aika"), time_);
  form->addRow(QString(), admin_);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(tools);
  layout->addLayout(form);
  layout->addStretch();
  connect(find, &QPushButton::clicked, this, &UsersWindow::search);
  connect(save_, &QPushButton::clicked, this, [this] { save(); });
  connect(fresh, &QPushButton::clicked, this, [this] {
    clearWindow();
    id_->setFocus();
  });
  connect(delete_, &QPushButton::clicked, this, [this] { remove(false); });
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  // Signalled both on Enter and when the field loses the focus. The comparison with loadedId_
  // stops a second lookup of the same id, and a read-only field means a row is already loaded.
  connect(id_, &QLineEdit::editingFinished, this, [this] {
    if (!id_->isReadOnly() && !id_->text().trimmed().isEmpty() && loadedId_ != id_->text().trimmed())
      loadUser(id_->text().trimmed());
  });
  NameFormLabels(this);
  clearWindow();
  resize(420, 300);
}

void UsersWindow::search() {
  LookUpDialog dlg(UserLookUp(db_), this);
  dlg.setObjectName(QStringLiteral("LUKayttaja"));
  LocalizeWindow(this);
  if (dlg.execute(this)) loadUser(dlg.value());
}

// Back to the state where a new id can be typed. applyRights() comes last because it works from
// the id field and loaded_, both just emptied; for an ordinary user Save is therefore off until
// the own id has been loaded.
void UsersWindow::clearWindow() {
  loaded_.reset();
  loadedId_.clear();
  for (QLineEdit *e : {id_, name_, password_, date_, time_}) e->clear();
  id_->setReadOnly(false);
  admin_->setChecked(false);
  delete_->setEnabled(false);
  applyRights();
}

// Ids are compared without regard to case, as "matti" and "MATTI" mean the same user here.
// Deleting also needs a loaded row, while saving does not, since an administrator may be adding a
// user.
void UsersWindow::applyRights() {
  admin_->setEnabled(login_.isAdmin());
  const QString shown = id_->text().trimmed();
  const bool own = !shown.isEmpty() && shown.compare(login_.userId(), Qt::CaseInsensitive) == 0;
  save_->setEnabled(login_.isAdmin() || own);
  delete_->setEnabled(loaded_.has_value() && (login_.isAdmin() || own));
}

// An unknown id is kept in loadedId_ too, with loaded_ empty: that is the state for adding a user.
// The id field then stays open, whereas a found row locks it, because the id is the key the row is
// saved under.
void UsersWindow::loadUser(const QString &id) {
  loaded_ = db::findUser(db_, id);
  loadedId_ = loaded_ ? loaded_->text(QStringLiteral("Tunnus")) : id;
  id_->setText(loadedId_);
  password_->clear();  // a stored password is never shown; typing one replaces it
  if (loaded_) {
    name_->setText(loaded_->text(QStringLiteral("Nimi")));
    date_->setText(shownValue(*loaded_, QStringLiteral("LoginPvm")));
    time_->setText(shownValue(*loaded_, QStringLiteral("LoginAika")));
    admin_->setChecked(loaded_->toBool(QStringLiteral("Admin")));
    id_->setReadOnly(true);
  }
  applyRights();
}

// The result is also empty when nothing was written because the id is empty or the row belongs to
// somebody else.
QString UsersWindow::save() {
  const QString id = id_->text().trimmed();
  if (id.isEmpty()) return {};
  if (!login_.isAdmin() && id.compare(login_.userId(), Qt::CaseInsensitive) != 0)
    return {};  // ordinary users keep to their own row
  db::Table users(db_, QStringLiteral("KAYTTAJA"));
  std::optional<db::Row> now = db::findUser(db_, id);
  // An existing row counts as changed when it was never loaded here, as when another desk adds the
  // id meanwhile, or when a field differs from the copy read. A login stamps LoginPvm and
  // LoginAika in the same row, so a user who logs in between loading and saving also brings up the
  // message.
  const bool changedElsewhere = now && (!loaded_ || [&] {
                                  for (int i = 0; i < now->def().fields.size(); ++i)
                                    if (now->at(i) != loaded_->at(i)) return true;
                                  return false;
                                }());
  if (changedElsewhere) {
    showMessage(kChanged);
    return kChanged;
  }
  // Starting from the fresh row keeps the fields this window does not set, such as the login date
  // and time.
  db::Row row = now ? *now : users.newRow();
  if (!now) row.set(QStringLiteral("Tunnus"), id);  // an existing user keeps its id as written
  row.set(QStringLiteral("Nimi"), name_->text());
  // An empty field keeps the stored password; a new user without one stays empty and cannot log in
  // until a password is set (a hash of "" would let anyone in with an empty password).
  if (!password_->text().isEmpty()) row.set(QStringLiteral("Salasana"), db::hashPassword(password_->text()));
  else if (!now) row.set(QStringLiteral("Salasana"), QString());
  // An ordinary user's save carries the stored flag over and ignores the box; a row not yet stored
  // gets false.
  row.set(QStringLiteral("Admin"), login_.isAdmin() ? admin_->isChecked() : (now && now->toBool(QStringLiteral("Admin"))));
  row.set(QStringLiteral("Oikeus"), 0);
  try {
    if (now) users.post(row);
    else users.append(row);
  } catch (const db::DbError &e) {
    // The fields are left filled in, so the save can be tried again.
    showMessage(e.text());
    return e.text();
  }
  clearWindow();
  return {};
}

// The state of the button doubles as the check of rights, since this can be called without a
// click. With `confirmed` the question is left out.
void UsersWindow::remove(bool confirmed) {
  if (!loaded_ || !delete_->isEnabled()) return;
  const QString question = Tr(QStringLiteral("MdiCUpdUsr.C01"), QStringLiteral("Poistetaanko käyttäjä|")) + loadedId_ +
                           QStringLiteral(" / ") + loaded_->text(QStringLiteral("Nimi")) + QStringLiteral(" ?");
  if (!confirmed && !askYesNo(question)) return;
  db::Table users(db_, QStringLiteral("KAYTTAJA"));
  // Looked up again, so a row already deleted elsewhere is passed over and the window is just
  // cleared.
  if (auto row = db::findUser(db_, loadedId_)) users.remove(*row);
  clearWindow();
}

}  // namespace porvali
