#pragma once
// A home folder with Porvali.ini and a fresh SQLite database with the base rows.
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>

#include "backgroundjob.h"

#include "apphome.h"
#include "database.h"
#include "ini.h"
#include "localize.h"
#include "login.h"
#include "mainwindow.h"
#include "registerwindow.h"
#include "users.h"

namespace porvali::test {

// Waits until a window's job in the background has ended and the window has
// seen its end (finished() delivered on this thread).
inline void waitForJob(admin::BackgroundJob &job) {
  if (!job.running()) return;
  QSignalSpy ended(&job, &admin::BackgroundJob::finished);
  ASSERT_TRUE(ended.wait(60000)) << "the job did not end";
}

class ShellHome : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test process has a login block of its own.
    SharedLoginBlock::key() = QStringLiteral("PorvaliTest%1").arg(QRandomGenerator::global()->generate());
    // The home must be set before iniPath() is asked for, since the path is inside it.
    AppHome::setHome(dir_.path());
    ini_ = std::make_unique<IniStore>(AppHome::iniPath());
    ini_->writeString("DataBase", "Alias", "TESTI");
    ini_->writeString("DataBase", "DataDir", dir_.filePath("data"));
    // The connection settings are read from the ini file here, so the alias and the data folder
    // have to be written first.
    db_ = std::make_unique<db::Database>(db::DbSettings::fromIni(*ini_, dir_.path()));
    db_->create();
    db_->createSchema();
    db::addBaseRows(*db_);
  }
  void addUser(const QString &id, const QString &password, bool admin, const QString &name = {}) {
    // Without a name the user's identifier is used as the name.
    db::saveUser(*db_, id, name.isEmpty() ? id : name, password, admin);
  }

  // Members are destroyed in reverse order, so declaring the folder first keeps it until the
  // database and the ini store are gone.
  QTemporaryDir dir_;
  std::unique_ptr<IniStore> ini_;
  std::unique_ptr<db::Database> db_;
};

// The main window of that home, logged in as an administrator, with every
// message collected instead of shown; register windows opened and typed into
// as a user does.
class LoggedInMain : public ShellHome {
 protected:
  void SetUp() override;
  void TearDown() override;
  RegisterWindow *open(int kind);
  static void type(RegisterWindow *w, const QString &field, const QString &text);
  static void pick(RegisterWindow *w, const QString &field, const QString &code);

  std::unique_ptr<MainWindow> window_;
  QStringList messages_, questions_;
};

inline void LoggedInMain::SetUp() {
  ShellHome::SetUp();
  addUser("admin", "Kaarna-2026", true);
  window_ = std::make_unique<MainWindow>(*ini_);
  window_->errorBox = [this](const QString &t, const QString &) { messages_ << t; };
  window_->infoBox = [this](const QString &t, const QString &) { messages_ << t; };
  window_->setLoginPrompt([](const QString &) -> std::optional<Credentials> { return Credentials{"admin", "Kaarna-2026"}; });
  QString error;
  ASSERT_TRUE(window_->start(&error)) << error.toStdString();
  window_->loginOrLogoff();
  window_->resize(1280, 800);
}

inline void LoggedInMain::TearDown() {
  window_.reset();
  Localizer::setDefaults(nullptr, QStringLiteral("FIN"));
}

inline RegisterWindow *LoggedInMain::open(int kind) {
  auto *w = qobject_cast<RegisterWindow *>(window_->createWindow(kind));
  // A function that returns a pointer cannot use ASSERT_NE, so a failure is only recorded and the
  // caller gets null.
  EXPECT_NE(w, nullptr) << kind;
  if (w) {
    w->inform = [this](const QString &t, const QString &) { messages_ << t; };
    w->confirm = [this](const QString &q) {
      questions_ << q;
      return true;
    };
  }
  return w;
}

inline void LoggedInMain::type(RegisterWindow *w, const QString &field, const QString &text) {
  auto *edit = qobject_cast<QLineEdit *>(w->fieldWidget(field));
  ASSERT_NE(edit, nullptr) << field.toStdString();
  edit->setFocus();
  edit->setText(text);
  // Setting text from code does not emit textEdited or editingFinished. Both are sent here in the
  // order a user's typing would give, so the window reacts as it does to a person.
  emit edit->textEdited(text);
  emit edit->editingFinished();
}

inline void LoggedInMain::pick(RegisterWindow *w, const QString &field, const QString &code) {
  auto *combo = qobject_cast<QComboBox *>(w->fieldWidget(field));
  ASSERT_NE(combo, nullptr) << field.toStdString();
  // The search is by the stored code, not the text shown, and gives -1 when the list does not have
  // it.
  const int i = combo->findData(code);
  ASSERT_GE(i, 0) << code.toStdString();
  combo->setCurrentIndex(i);
  // Changing the index from code does not emit activated, which Qt sends only for a choice made by
  // the user.
  emit combo->activated(i);
}

}  // namespace porvali::test
