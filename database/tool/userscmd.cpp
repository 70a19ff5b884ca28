/*
 * Checks the arguments, reads the password and only then connects and saves the user, so a refused
 * password never opens the database. Whether standard input is a terminal decides the prompt, the
 * hidden typing and the second entry. Database errors are not caught here but pass to the caller.
 */
#include "userscmd.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "database.h"
#include "users.h"

namespace {

// One line from standard input; on a terminal the typing is not echoed.
std::string readSecret(const char *prompt, bool terminal) {
  termios old{};
  if (terminal) {
    std::fputs(prompt, stderr);
    tcgetattr(STDIN_FILENO, &old);
    termios quiet = old;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string line;
  std::getline(std::cin, line);
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &old);
    // The user's Enter is not echoed either, so the line is ended here.
    std::fputs("\n", stderr);
  }
  // getline removes only "\n"; from input with Windows line ends the "\r" would become part of the
  // password.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

int runUserCommand(const QStringList &args, porvali::db::Database &db, QTextStream &out, QTextStream &err) {
  QStringList rest = args;
  const bool admin = rest.removeAll(QStringLiteral("--admin")) > 0;
  // "--admin" was removed wherever it stood, so exactly "add" and a name must remain.
  if (rest.size() != 2 || rest[0] != QLatin1String("add") || rest[1].trimmed().isEmpty()) return 2;
  const QString id = rest[1].trimmed().left(25);
  const bool terminal = isatty(STDIN_FILENO);
  // The prompt goes to stderr through stdio, past this stream's own buffer; flushing first keeps
  // the output in order.
  err << Qt::flush;
  const std::string password = readSecret("Salasana: ", terminal);
  if (terminal && readSecret("Salasana uudelleen: ", terminal) != password) {
    err << "Salasanat eivät täsmää.\n";
    return 1;
  }
  if (password.empty()) {
    err << "Tyhjä salasana ei kelpaa.\n";
    return 1;
  }
  db.connect();
  // Without --admin an existing user keeps its right: a reset password must not lock out the administrator.
  const bool added = porvali::db::saveUser(db, id, QString(), QString::fromStdString(password),
                                           admin ? std::optional<bool>(true) : std::nullopt);
  out << (added ? "Käyttäjä lisätty: " : "Käyttäjän salasana vaihdettu: ") << id << (admin ? " (pääkäyttäjä)" : "") << "\n";
  return 0;
}
