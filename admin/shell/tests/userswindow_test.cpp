/*
 * Checks what the user window lets an ordinary user and an administrator do to the KAYTTAJA table.
 * Each test logs in through a real LoginModule, hands it to a UsersWindow, fills the fields and
 * calls save() or remove(), then reads the row back from the database. Messages and questions go
 * into lists instead of dialogs, so nothing waits for a click.
 */
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "loginwindows.h"
#include "shellfixture.h"
#include "table.h"
#include "users.h"

using namespace porvali;

namespace {

class UsersWindowTest : public test::ShellHome {
 protected:
  void SetUp() override {
    ShellHome::SetUp();
    addUser("admin", "Kaarna-2026", true, "Pääkäyttäjä");
    addUser("pekka", "oikea", false, "Pekka");
  }
  // The tests hold the returned module in a variable declared before the window, so it outlives
  // the window that was built on it.
  std::unique_ptr<LoginModule> loginAs(const QString &id, const QString &password) {
    auto login = std::make_unique<LoginModule>(*db_, *ini_, id);
    login->setPrompt([=](const QString &) { return Credentials{id, password}; });
    EXPECT_TRUE(login->login());
    return login;
  }
  std::unique_ptr<UsersWindow> window(const LoginModule &login) {
    auto w = std::make_unique<UsersWindow>(*db_, login);
    w->showMessage = [this](const QString &t) { messages_ << t; };
    // Every question is answered with yes; the recorded texts show afterwards what was asked.
    w->askYesNo = [this](const QString &t) {
      questions_ << t;
      return true;
    };
    return w;
  }
  // Reads the row afresh on each call. The user must exist, as the result of the search is
  // dereferenced without a test.
  db::Row row(const QString &id) { return *db::Table(*db_, "KAYTTAJA").findKey("Tunnus", {id}); }
  QStringList messages_, questions_;
};

TEST_F(UsersWindowTest, OrdinaryUserChangesOnlyHisOwnRow) {
  auto login = loginAs("pekka", "oikea");
  auto w = window(*login);
  EXPECT_FALSE(w->adminBox()->isEnabled());
  w->loadUser("admin");
  EXPECT_FALSE(w->saveButton()->isEnabled());
  EXPECT_FALSE(w->deleteButton()->isEnabled());
  EXPECT_TRUE(w->passwordEdit()->text().isEmpty());  // never shown
  w->nameEdit()->setText("Murrettu");
  // Called directly, past the disabled button: the refusal must lie in save() itself and not only
  // in the look of the window.
  w->save();
  EXPECT_EQ(row("admin").text("Nimi"), QStringLiteral("Pääkäyttäjä"));

  w->loadUser("pekka");
  EXPECT_TRUE(w->saveButton()->isEnabled());
  EXPECT_TRUE(w->idEdit()->isReadOnly());
  w->passwordEdit()->setText("uusi-salasana");
  w->adminBox()->setChecked(true);  // the box is disabled; even set, it is not saved
  EXPECT_TRUE(w->save().isEmpty());
  const db::Row saved = row("pekka");
  EXPECT_FALSE(saved.toBool("Admin"));
  // The stored text is tested with checkPassword, since what is stored is a hash and not the typed
  // password.
  EXPECT_EQ(db::checkPassword(saved.text("Salasana"), "uusi-salasana", {}), db::PasswordCheck::Match);
}

TEST_F(UsersWindowTest, AdministratorAddsSavesAndDeletes) {
  auto login = loginAs("admin", "Kaarna-2026");
  auto w = window(*login);
  w->loadUser("liisa");  // a new id: a new user
  EXPECT_FALSE(w->deleteButton()->isEnabled());
  w->nameEdit()->setText("Liisa Lahtinen");
  w->passwordEdit()->setText("liisan");
  w->adminBox()->setChecked(true);
  EXPECT_TRUE(w->save().isEmpty());
  EXPECT_TRUE(row("liisa").toBool("Admin"));
  EXPECT_TRUE(db::isPasswordHash(row("liisa").text("Salasana")));

  // Saving without typing a password keeps the stored one.
  const QString hash = row("pekka").text("Salasana");
  w->loadUser("pekka");
  w->nameEdit()->setText("Pekka Puupää");
  EXPECT_TRUE(w->save().isEmpty());
  EXPECT_EQ(row("pekka").text("Salasana"), hash);
  EXPECT_EQ(row("pekka").text("Nimi"), QStringLiteral("Pekka Puupää"));

  w->loadUser("liisa");
  w->remove(false);
  // Comparing the whole list also proves that the saves before this asked nothing.
  EXPECT_EQ(questions_, QStringList{"Poistetaanko käyttäjä|liisa / Liisa Lahtinen ?"});
  EXPECT_FALSE(db::Table(*db_, "KAYTTAJA").findKey("Tunnus", {"liisa"}));
}

TEST_F(UsersWindowTest, ANewUserSavedWithoutAPasswordCannotLogIn) {
  auto login = loginAs("admin", "Kaarna-2026");
  auto w = window(*login);
  w->loadUser("ville");
  w->nameEdit()->setText("Ville");
  EXPECT_TRUE(w->save().isEmpty());
  EXPECT_TRUE(row("ville").text("Salasana").isEmpty());  // stored empty, never as a hash of ""
  // The second save goes to a row that now exists, a different case from adding it: an empty
  // password box must leave the empty password as it is.
  w->loadUser("ville");
  w->nameEdit()->setText("Ville Virtanen");
  EXPECT_TRUE(w->save().isEmpty());
  EXPECT_TRUE(row("ville").text("Salasana").isEmpty());

  LoginModule villesLogin(*db_, *ini_, "ville");
  // The typed password equals the stored one, both being empty, and the login must still fail.
  villesLogin.setPrompt([](const QString &) { return Credentials{"ville", ""}; });
  EXPECT_FALSE(villesLogin.login());
}

TEST_F(UsersWindowTest, ARowChangedElsewhereIsNotSaved) {
  auto login = loginAs("admin", "Kaarna-2026");
  auto w = window(*login);
  w->loadUser("pekka");
  db::Table users(*db_, "KAYTTAJA");
  // The order matters: the window has loaded pekka already, so posting this separate copy makes
  // the window's copy out of date.
  db::Row other = row("pekka");
  other.set("Nimi", "Toisen muutos");
  users.post(other);
  w->nameEdit()->setText("Minun muutokseni");
  // The same text is returned and shown, and the other change stays in the table.
  EXPECT_EQ(w->save(), QStringLiteral("Tietuetta päivitetty muualta!"));
  EXPECT_EQ(messages_, QStringList{"Tietuetta päivitetty muualta!"});
  EXPECT_EQ(row("pekka").text("Nimi"), QStringLiteral("Toisen muutos"));
}

}  // namespace
